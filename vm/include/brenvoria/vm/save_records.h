// The compiled-script records that saves carry, each described once for every JSON road (see
// base/json_io.h): expression operands, operations and parsed expressions, and the rich-text
// pages of message streams with their conditions, font styles, links, nodes and node kinds.
// Public so that the runtime's snapshot can hold pages inside its own records; the entry points
// are in vm/save_json.h.
//
// Nothing is checked across members: a node's tag against its kind, a condition index against
// the page's conditions, link or font references against the tables, the page version against
// its lists. Those are data; the consumers of a page look them up with bounds checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "brenvoria/base/json_io.h"
#include "brenvoria/qrx/box.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/qrx/tp_word.h"

namespace brv::vm::save {

// Each name's position is the variant index that io.variant pairs it with, so this list must keep
// Param's alternative order (Int 0 ... Var 4). Reordering or inserting a name changes which
// alternative an existing save reads into.
inline constexpr std::array<std::string_view, 5> kParamVariants = {"Int", "Float", "Flag", "Str", "Var"};
// Both masks are indexed by variant position: the first marks variants with no data, the second
// marks variants whose payload is a record. Here no variant is marked as data-less, and only bit
// 4, Var, is marked as a record.
inline constexpr base::JsonVariantInfo kParamInfo{kParamVariants, 0, 1u << 4};  // Var holds a record
// The op member is written and read as one of these bare names through json_unit_enum, for example
// "Plus" in the header's example. The list therefore has to follow the operator's own order; index
// 0 is "None".
inline constexpr std::array<std::string_view, 21> kOperatorVariants = {
    "None", "To",    "Plus", "Minus", "Mul",  "Div",    "Mod",    "Or",     "And",      "Xor",   "DimTo",
    "Func", "Equal", "Big",  "Small", "EBig", "ESmall", "ShiftL", "ShiftR", "ComboStr", "NEqual"};
// The second text gives the member count. It matches the number of m(...) calls in the describer
// below (two for Var). Adding or removing a member means changing both the describer and this
// text.
inline constexpr base::JsonRecordInfo kVarRefInfo{"struct variant Param::Var",
                                                  "struct variant Param::Var with 2 elements"};
inline constexpr base::JsonRecordInfo kOpeInfo{"struct OpeData", "struct OpeData with 4 elements"};
inline constexpr base::JsonRecordInfo kParserInfo{"struct BrenParser", "struct BrenParser with 1 element"};

// The position is also the variant index: a saved {"Index":3} picks alternative 0, and
// {"Name":"x"} picks alternative 1.
inline constexpr std::array<std::string_view, 2> kTextRefVariants = {"Index", "Name"};
inline constexpr base::JsonVariantInfo kTextRefInfo{kTextRefVariants, 0, 0};
inline constexpr std::array<std::string_view, 2> kNodeExprVariants = {"Name", "Parser"};
inline constexpr base::JsonVariantInfo kNodeExprInfo{kNodeExprVariants, 0, 0};

// Rich text. Node kinds in declaration order; OpeIndent and OpeUndent carry no data, the seven
// others a record.
inline constexpr std::array<std::string_view, 9> kNodeKindVariants = {
    "Char", "OpeDiv", "OpeReturn", "OpeIndent", "OpeUndent", "OpeEvent", "OpeVar", "OpeAlign", "Img"};
// Bits 3 and 4 (0x18) mark OpeIndent and OpeUndent as data-less. The record mask is the nine-bit
// 0x1FF without those bits, 0x1E7, which covers variants 0, 1, 2, 5, 6, 7 and 8.
inline constexpr base::JsonVariantInfo kNodeKindInfo{kNodeKindVariants, (1u << 3) | (1u << 4),
                                                     0x1FFu & ~((1u << 3) | (1u << 4))};
inline constexpr base::JsonRecordInfo kCharInfo{"struct variant WdNodeKind::Char",
                                                "struct variant WdNodeKind::Char with 5 elements"};
inline constexpr base::JsonRecordInfo kDivInfo{"struct variant WdNodeKind::OpeDiv",
                                               "struct variant WdNodeKind::OpeDiv with 2 elements"};
inline constexpr base::JsonRecordInfo kReturnInfo{"struct variant WdNodeKind::OpeReturn",
                                                  "struct variant WdNodeKind::OpeReturn with 1 element"};
inline constexpr base::JsonRecordInfo kEventInfo{"struct variant WdNodeKind::OpeEvent",
                                                 "struct variant WdNodeKind::OpeEvent with 1 element"};
inline constexpr base::JsonRecordInfo kVarInfo{"struct variant WdNodeKind::OpeVar",
                                               "struct variant WdNodeKind::OpeVar with 5 elements"};
inline constexpr base::JsonRecordInfo kAlignInfo{"struct variant WdNodeKind::OpeAlign",
                                                 "struct variant WdNodeKind::OpeAlign with 1 element"};
inline constexpr base::JsonRecordInfo kImgInfo{"struct variant WdNodeKind::Img",
                                               "struct variant WdNodeKind::Img with 6 elements"};
// Each text must match the number of e(...) calls its tuple describer makes: three for DivExtra,
// two for ImgExtra, and the four elements of the image values.
inline constexpr std::string_view kDivExtraText = "a tuple of size 3";
inline constexpr std::string_view kImgExtraText = "a tuple of size 2";
inline constexpr std::string_view kImgExtraValuesText = "an array of length 4";

// A condition's member names in declaration order (its description and the field matcher use
// them).
inline constexpr std::array<std::string_view, 11> kConditionFields = {
    "size",      "argb_or_color", "border_color", "shadow_color", "align", "underline_or_deco",
    "ruby_or_font_flag", "font_name", "ruby_text", "unk_2c", "unk_10"};
inline constexpr base::JsonRecordInfo kConditionInfo{"struct WdCondition", "struct WdCondition with 11 elements"};
inline constexpr base::JsonRecordInfo kNodeInfo{"struct WdNode", "struct WdNode with 3 elements"};
inline constexpr base::JsonRecordInfo kFontStyleInfo{"struct WdFontStyle", "struct WdFontStyle with 2 elements"};
inline constexpr base::JsonRecordInfo kLinkInfo{"struct WdLink", "struct WdLink with 3 elements"};
inline constexpr base::JsonRecordInfo kPageInfo{"struct TpWord", "struct TpWord with 5 elements"};

// The four numbers of an image's extra data: an array of exactly four.
template <class A>
struct ImgExtraValues {
  // Holds only a reference, so the wrapper must not outlive the array it wraps. img_extra_values
  // builds it as a temporary inside the ImgExtra tuple callback, where it is used at once.
  A& ref;
  template <class Io>
  void json_visit_with(Io& io) {
    // Saves the array as a JSON array of its elements in order. Its length comes from ref, so a
    // four-element array gives the four numbers.
    io.tuple(kImgExtraValuesText, [&](auto& e) {
      for (auto& v : ref) e(v);
    });
  }
};
template <class A>
ImgExtraValues<A> img_extra_values(A& a) {
  return {a};
}

}  // namespace brv::vm::save

namespace brv::base {

// Each describer takes the object as a template parameter so it can be const when writing and
// mutable when reading. One describer covers every road, so any edit changes writing and reading
// together.
template <>
struct JsonDescribe<qrx::VarRef> {
  template <class Io, class R>
  static void visit(Io& io, R& ref) {
    io.record(vm::save::kVarRefInfo, [&](auto& m) {
      m("raw_tag", ref.raw_tag);
      m("name", ref.name);
    });
  }
};

template <>
struct JsonDescribe<qrx::Param> {
  template <class Io, class P>
  static void visit(Io& io, P& param) {
    // index() is the current alternative, which writers use. The callback's i is the alternative
    // to handle: the stored one when writing, the matched name when reading.
    io.variant(vm::save::kParamInfo, param.index(), [&](auto& p, std::size_t i) {
      switch (i) {
        case 0: p.payload(json_alt<0>(param)); break;
        case 1: p.payload(json_alt<1>(param)); break;
        case 2: p.payload(json_alt<2>(param)); break;
        case 3: p.payload(json_alt<3>(param)); break;
        // default stands for index 4, Var, whose payload is a boxed record saved as
        // {"raw_tag":0,"name":"y"}.
        default: p.payload(json_alt<4>(param)); break;
      }
    });
  }
};

template <>
struct JsonDescribe<qrx::OpeData> {
  template <class Io, class O>
  static void visit(Io& io, O& op) {
    // The members are listed in script-road order: op, target_var, func_id, args. The host road
    // sorts them byte-wise instead.
    io.record(vm::save::kOpeInfo, [&](auto& m) {
      m("op", json_unit_enum(op.op, vm::save::kOperatorVariants));
      m("target_var", op.target_var);
      m("func_id", op.func_id);
      m("args", op.args);
    });
  }
};

template <>
struct JsonDescribe<qrx::BrenParser> {
  template <class Io, class E>
  static void visit(Io& io, E& expr) {
    // A parsed expression is just its operation list, for example {"ops":[...]}.
    io.record(vm::save::kParserInfo, [&](auto& m) { m("ops", expr.ops); });
  }
};

template <>
struct JsonDescribe<qrx::TextRef> {
  template <class Io, class R>
  static void visit(Io& io, R& ref) {
    io.variant(vm::save::kTextRefInfo, ref.index(), [&](auto& p, std::size_t i) {
      if (i == 0) {
        p.payload(json_alt<0>(ref));
      } else {
        p.payload(json_alt<1>(ref));
      }
    });
  }
};

template <>
struct JsonDescribe<qrx::NodeExpr> {
  template <class Io, class E>
  static void visit(Io& io, E& expr) {
    io.variant(vm::save::kNodeExprInfo, expr.index(), [&](auto& p, std::size_t i) {
      if (i == 0) {
        p.payload(json_alt<0>(expr));
      } else {
        p.payload(json_alt<1>(expr));
      }
    });
  }
};

// A boxed record is saved as the record it holds.
template <class T>
struct JsonDescribe<qrx::Box<T>> {
  template <class Io, class B>
  static void visit(Io& io, B& box) {
    // The box adds no JSON level, so the held record is saved directly as the payload.
    json_visit(io, *box);
  }
};

template <>
struct JsonDescribe<qrx::wd::Char> {
  template <class Io, class C>
  static void visit(Io& io, C& c) {
    io.record(vm::save::kCharInfo, [&](auto& m) {
      // The order here is the order of the array form that text readers also accept. link_ref is
      // written first, as in the header's page example.
      m("link_ref", json_required(c.link_ref));
      m("glyph_param", c.glyph_param);
      m("code", c.code);
      m("cond_idx", c.cond_idx);
      m("ch", c.ch);
    });
  }
};

template <>
struct JsonDescribe<qrx::wd::DivExtra> {
  template <class Io, class E>
  static void visit(Io& io, E& x) {
    // Saved as a three-element JSON array [a, b, c], not as an object.
    io.tuple(vm::save::kDivExtraText, [&](auto& e) {
      e(x.a);
      e(x.b);
      e(x.c);
    });
  }
};

template <>
struct JsonDescribe<qrx::wd::OpeDiv> {
  template <class Io, class D>
  static void visit(Io& io, D& d) {
    io.record(vm::save::kDivInfo, [&](auto& m) {
      m("mode", d.mode);
      m("extra", d.extra);
    });
  }
};

template <>
struct JsonDescribe<qrx::wd::OpeReturn> {
  template <class Io, class R>
  static void visit(Io& io, R& r) {
    io.record(vm::save::kReturnInfo, [&](auto& m) { m("wait_flag", r.wait_flag); });
  }
};

template <>
struct JsonDescribe<qrx::wd::OpeEvent> {
  template <class Io, class E>
  static void visit(Io& io, E& e) {
    io.record(vm::save::kEventInfo, [&](auto& m) { m("event", e.event); });
  }
};

template <>
struct JsonDescribe<qrx::wd::OpeVar> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(vm::save::kVarInfo, [&](auto& m) {
      m("is_hist_char", v.is_hist_char);
      m("cond_idx", v.cond_idx);
      m("aux_u32", v.aux_u32);
      m("link_ref", v.link_ref);
      m("expr", v.expr);
    });
  }
};

template <>
struct JsonDescribe<qrx::wd::OpeAlign> {
  template <class Io, class A>
  static void visit(Io& io, A& a) {
    io.record(vm::save::kAlignInfo, [&](auto& m) { m("align", a.align); });
  }
};

template <>
struct JsonDescribe<qrx::wd::ImgExtra> {
  template <class Io, class E>
  static void visit(Io& io, E& x) {
    io.tuple(vm::save::kImgExtraText, [&](auto& e) {
      // The saved form nests to [[v0, v1, v2, v3], text]: the four values first, then the text.
      e(vm::save::img_extra_values(x.values));
      e(x.text);
    });
  }
};

template <>
struct JsonDescribe<qrx::wd::Img> {
  template <class Io, class I>
  static void visit(Io& io, I& img) {
    io.record(vm::save::kImgInfo, [&](auto& m) {
      m("font_ref", json_required(img.font_ref));
      m("delay", img.delay);
      m("src", img.src);
      m("align", img.align);
      m("mask_or_hover", img.mask_or_hover);
      m("extra_v105", img.extra_v105);
    });
  }
};

template <>
struct JsonDescribe<qrx::WdNodeKind> {
  template <class Io, class K>
  static void visit(Io& io, K& kind) {
    io.variant(vm::save::kNodeKindInfo, kind.index(), [&](auto& p, std::size_t i) {
      switch (i) {
        case 0: p.payload(json_alt<0>(kind)); break;
        case 1: p.payload(json_alt<1>(kind)); break;
        case 2: p.payload(json_alt<2>(kind)); break;
        // Data-less alternatives have no payload call that would select them. A reader therefore
        // emplaces them itself; without this, the variant would keep whatever alternative it held
        // before. Writers (const K) skip the emplace.
        case 3:
          if constexpr (!std::is_const_v<K>) kind.template emplace<3>();
          // unit() writes or accepts the bare name, such as "OpeIndent", with no data.
          p.unit();
          break;
        case 4:
          if constexpr (!std::is_const_v<K>) kind.template emplace<4>();
          p.unit();
          break;
        case 5: p.payload(json_alt<5>(kind)); break;
        case 6: p.payload(json_alt<6>(kind)); break;
        case 7: p.payload(json_alt<7>(kind)); break;
        // default stands for index 8, Img.
        default: p.payload(json_alt<8>(kind)); break;
      }
    });
  }
};

template <>
struct JsonDescribe<qrx::WdCondition> {
  template <class Io, class C>
  static void visit(Io& io, C& c) {
    // Names are taken from kConditionFields by position, so this describer and
    // match_wd_condition_field share one spelling. A member added here needs a new name in that
    // table and a new count in kConditionInfo.
    const auto& f = vm::save::kConditionFields;
    io.record(vm::save::kConditionInfo, [&](auto& m) {
      m(f[0], c.size);
      m(f[1], c.argb_or_color);
      m(f[2], c.border_color);
      m(f[3], c.shadow_color);
      m(f[4], c.align);
      m(f[5], c.underline_or_deco);
      m(f[6], c.ruby_or_font_flag);
      m(f[7], c.font_name);
      m(f[8], c.ruby_text);
      m(f[9], c.unk_2c);
      m(f[10], c.unk_10);
    });
  }
};

template <>
struct JsonDescribe<qrx::WdNode> {
  template <class Io, class N>
  static void visit(Io& io, N& n) {
    io.record(vm::save::kNodeInfo, [&](auto& m) {
      // For example {"tag":1,"decor_idx":0,"kind":{"Char":{...}}}. The tag is not checked against
      // the kind.
      m("tag", n.tag);
      m("decor_idx", n.decor_idx);
      m("kind", n.kind);
    });
  }
};

template <>
struct JsonDescribe<qrx::WdFontStyle> {
  template <class Io, class F>
  static void visit(Io& io, F& f) {
    io.record(vm::save::kFontStyleInfo, [&](auto& m) {
      m("style_id", f.style_id);
      m("name", f.name);
    });
  }
};

template <>
struct JsonDescribe<qrx::WdLink> {
  template <class Io, class L>
  static void visit(Io& io, L& l) {
    io.record(vm::save::kLinkInfo, [&](auto& m) {
      m("link_id", l.link_id);
      m("event_on_click", l.event_on_click);
      m("name_or_hover", l.name_or_hover);
    });
  }
};

template <>
struct JsonDescribe<qrx::TpWord> {
  template <class Io, class P>
  static void visit(Io& io, P& page) {
    io.record(vm::save::kPageInfo, [&](auto& m) {
      // The version is saved and read as plain data, and is not compared with the lists that
      // follow.
      m("version", page.version);
      m("conditions", page.conditions);
      m("font_styles", page.font_styles);
      m("links", page.links);
      m("nodes", page.nodes);
    });
  }
};

}  // namespace brv::base
