// Fixture writer for compiled scripts: bytes of every record in any version, the canonical
// records the reader returns for them, and the script builder.
#include "brenvoria/tools/qrx_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "brenvoria/base/float80.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/tools/float80_bytes.h"

namespace brv::tools {

using qrx::BrenParser;
using qrx::Command;
using qrx::CommandKind;
using qrx::TpWord;
namespace body = qrx::body;
namespace wd = qrx::wd;

namespace {

// Combines several lambdas into one visitor whose call operators overload each other, so
// std::visit and visit_body can pick the lambda matching each alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// The deduction guide lets `Overloaded{...}` take its base types from the lambdas it is built
// from, without naming them.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Every misuse check of the writer, the canonical helpers and the builder throws through here,
// with the "qrx writer: " prefix; being [[noreturn]], a failed check never falls through to the
// write after it.
[[noreturn]] void misuse(const std::string& what) { throw std::invalid_argument("qrx writer: " + what); }

}  // namespace

// ---- QrxWriter ----

QrxWriter& QrxWriter::u8(std::uint8_t v) {
  out_.push_back(v);
  // field() takes the offset as the current end minus the size, so it must run after the bytes are
  // appended: a byte pushed into an 10-byte buffer is recorded as {10, 1}.
  field(1);
  return *this;
}
QrxWriter& QrxWriter::u16(std::uint16_t v) {
  // Low byte first: 0x1234 is written as 34 12.
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
  field(2);
  return *this;
}
QrxWriter& QrxWriter::u32(std::uint32_t v) {
  // Shifts of 0, 8, 16 and 24 bits put 0x01020304 out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  field(4);
  return *this;
}
// The conversion to unsigned keeps the two's-complement bits, so -1 is written as FF FF FF FF.
QrxWriter& QrxWriter::i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
QrxWriter& QrxWriter::f80(double v) {
  // Going through raw() records the whole 80-bit value as a single field.
  return raw(extended_bytes(v));
}
// Writes any mantissa and sign/exponent word as given, including patterns that no double converts
// to.
QrxWriter& QrxWriter::f80_raw(std::uint64_t mantissa, std::uint16_t sign_exponent) {
  return raw(extended_bytes(mantissa, sign_exponent));
}
QrxWriter& QrxWriter::raw(std::span<const std::uint8_t> bytes) {
  // The whole span becomes one field; an empty span still records a field of size 0 at the current
  // end.
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  field(bytes.size());
  return *this;
}
QrxWriter& QrxWriter::raw(std::string_view bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  field(bytes.size());
  return *this;
}
// Two fields, length then bytes: "ab" gives 02 00 00 00 61 62, and a prefix that cuts the length
// fails before the text.
QrxWriter& QrxWriter::text(std::string_view bytes) {
  u32(static_cast<std::uint32_t>(bytes.size()));
  return raw(bytes);
}

QrxWriter& QrxWriter::param(const qrx::Param& p) {
  // The tag byte picks the value's form: 1 Int, 2 Float (80-bit), 3 Bool (one byte, 0 or 1), 4
  // String (text); a variable reference writes its own tag instead.
  std::visit(Overloaded{
                 [&](std::int32_t v) { u8(1).i32(v); },
                 [&](double v) { u8(2).f80(v); },
                 [&](bool v) { u8(3).u8(v ? 1 : 0); },
                 [&](const std::string& s) { u8(4).text(s); },
                 [&](const qrx::VarRef& r) {
                   // Tags 1 to 4 would read back as a literal of that type rather than a variable,
                   // so only 0 and tags from 5 up may name a variable.
                   if (r.raw_tag >= 1 && r.raw_tag <= 4) misuse(fmt::format("variable tag {}", r.raw_tag));
                   u8(r.raw_tag).text(r.name);
                 },
             },
             p);
  return *this;
}

QrxWriter& QrxWriter::ope_data(const qrx::OpeData& d) {
  // Layout: operator byte, target text, argument count, then the builtin id byte only for Func,
  // then the arguments; the id comes after the count, not after the operator.
  u8(static_cast<std::uint8_t>(d.op)).text(d.target_var).u32(static_cast<std::uint32_t>(d.args.size()));
  // A Func without an id writes 0, which canon() also fills in, so the expected record matches.
  if (d.op == qrx::Operator::Func) u8(d.func_id.value_or(0));
  for (const auto& p : d.args) param(p);
  return *this;
}

QrxWriter& QrxWriter::ope_list(const BrenParser& e) {
  // An empty expression is just a zero count (00 00 00 00); this is the empty form that
  // version-gated fields fall back to.
  u32(static_cast<std::uint32_t>(e.ops.size()));
  for (const auto& d : e.ops) ope_data(d);
  return *this;
}

QrxWriter& QrxWriter::ope_list_list(const std::vector<BrenParser>& list) {
  // A count-prefixed list of expressions; an empty list is a single zero count.
  u32(static_cast<std::uint32_t>(list.size()));
  for (const auto& e : list) ope_list(e);
  return *this;
}

namespace {

void write_text_ref(QrxWriter& w, const std::optional<qrx::TextRef>& ref, std::uint32_t v) {
  // Block versions up to 104 store the reference as a text, from 105 as a u32 index; an absent
  // reference is written as an empty text or 0, the same values canon_ref puts into the expected
  // record.
  if (v <= 104) {
    if (ref && !std::holds_alternative<std::string>(*ref)) misuse("an index TextRef in a block before 105");
    w.text(ref ? std::get<std::string>(*ref) : std::string());
  } else {
    if (ref && !std::holds_alternative<std::uint32_t>(*ref)) misuse("a name TextRef in a block from 105");
    w.u32(ref ? std::get<std::uint32_t>(*ref) : 0);
  }
}

std::uint8_t tag_of(const qrx::WdNode& n) {
  // History-character variables take tag 10; every other node's tag is its variant index plus one,
  // which gives Char 1, OpeReturn 3, OpeEvent 6 and OpeVar 7, the tags that tw::ch, ret, event and
  // name_var set.
  if (const auto* ov = std::get_if<wd::OpeVar>(&n.kind); ov && ov->is_hist_char) return 10;
  return static_cast<std::uint8_t>(n.kind.index() + 1);
}

}  // namespace

std::vector<std::uint8_t> tp_word_block(const TpWord& page) {
  const std::uint32_t v = page.version;
  QrxWriter w;
  // Version 0 writes no magic and no version digits; the block starts at its condition count.
  if (v != 0) {
    if (v > 999) misuse(fmt::format("TpWord version {} has more than three digits", v));
    // `{:03}` pads with zeros, so version 5 becomes "005" and 105 stays "105".
    w.raw(qrx::kTpWordMagic).raw(fmt::format("{:03}", v));
  }
  w.u32(static_cast<std::uint32_t>(page.conditions.size()));
  for (const auto& c : page.conditions) {
    w.i32(c.size).i32(c.argb_or_color).i32(c.border_color).i32(c.shadow_color).u8(c.align).u8(c.underline_or_deco);
    // From 100 the flag is a u32, before it a single byte holding only its low 8 bits (0x1FF goes
    // out as FF), which canonical_tp_word mirrors with its 0xFF mask.
    if (v >= 100) {
      w.u32(c.ruby_or_font_flag);
    } else {
      w.u8(static_cast<std::uint8_t>(c.ruby_or_font_flag));
    }
    w.text(c.font_name).text(c.ruby_text);
    // These two values exist only from 100; absent ones are written as 0.
    if (v >= 100) w.u32(c.unk_2c.value_or(0)).u32(c.unk_10.value_or(0));
  }
  // Font styles appear from 104 and links from 105; in older blocks the lists are not written at
  // all, whatever the page holds.
  if (v >= 104) {
    w.u32(static_cast<std::uint32_t>(page.font_styles.size()));
    for (const auto& s : page.font_styles) w.u32(s.style_id).text(s.name);
  }
  if (v >= 105) {
    w.u32(static_cast<std::uint32_t>(page.links.size()));
    for (const auto& l : page.links) w.u32(l.link_id).text(l.event_on_click).text(l.name_or_hover);
  }
  w.u32(static_cast<std::uint32_t>(page.nodes.size()));
  for (const auto& n : page.nodes) {
    w.u8(tag_of(n));
    // From 104 every node carries a decoration index after its tag; absent is written as 0.
    if (v >= 104) w.u32(n.decor_idx.value_or(0));
    std::visit(Overloaded{
                   [&](const wd::Char& c) {
                     write_text_ref(w, c.link_ref, v);
                     // `ch` is not written, only the u16 code, so the reader's text for the
                     // character comes from elsewhere and canonical_tp_word leaves it alone.
                     w.u32(c.glyph_param).u16(c.code).u32(c.cond_idx);
                   },
                   [&](const wd::OpeDiv& d) {
                     w.u8(d.mode);
                     if (v >= 105) {
                       // From 105 the divider carries three extra values; a missing extra is
                       // written as a zero DivExtra.
                       const auto x = d.extra.value_or(wd::DivExtra{});
                       w.u32(x.a).u32(x.b).u8(x.c);
                     }
                   },
                   [&](const wd::OpeReturn& r) { w.u8(r.wait_flag); },
                   [&](const wd::OpeIndent&) {},
                   [&](const wd::OpeUndent&) {},
                   [&](const wd::OpeEvent& e) { w.text(e.event); },
                   [&](const wd::OpeVar& ov) {
                     w.u32(ov.cond_idx);
                     // From 101 an auxiliary u32 and a link reference follow the condition index.
                     if (v >= 101) {
                       w.u32(ov.aux_u32.value_or(0));
                       write_text_ref(w, ov.link_ref, v);
                     }
                     // From 102 the variable is stored by name as a text, before that as an
                     // expression; a page holding the other form throws instead of being
                     // converted.
                     if (v >= 102) {
                       if (!std::holds_alternative<std::string>(ov.expr)) misuse("an expression OpeVar from 102");
                       w.text(std::get<std::string>(ov.expr));
                     } else {
                       if (!std::holds_alternative<BrenParser>(ov.expr)) misuse("a name OpeVar before 102");
                       w.ope_list(std::get<BrenParser>(ov.expr));
                     }
                   },
                   [&](const wd::OpeAlign& a) { w.u8(a.align); },
                   [&](const qrx::Box<wd::Img>& box) {
                     // Img is held in a Box, so the visitor unwraps it before reading its fields.
                     const wd::Img& img = *box;
                     write_text_ref(w, img.font_ref, v);
                     w.u32(img.delay).text(img.src).u8(img.align);
                     if (v >= 103) w.text(img.mask_or_hover.value_or(""));
                     if (v >= 105) {
                       const auto x = img.extra_v105.value_or(wd::ImgExtra{});
                       // Each of the extra values is written as a u32 with no count in front of
                       // them, followed by the extra text.
                       for (auto value : x.values) w.u32(value);
                       w.text(x.text);
                     }
                   },
               },
               n.kind);
  }
  // The temporary writer's field list is dropped; only the bytes leave this function.
  return w.take();
}

QrxWriter& QrxWriter::tp_word(const TpWord& page) {
  // A page equal to a default TpWord is written as length 0 with no block at all; any other page
  // gets its byte length, then the block as one field.
  if (page == TpWord{}) return u32(0);
  const auto block = tp_word_block(page);
  u32(static_cast<std::uint32_t>(block.size()));
  return raw(block);
}

QrxWriter& QrxWriter::header(std::uint8_t flag_byte, const qrx::PropertyBitmaps& bitmaps, std::uint32_t n,
                             std::uint32_t s, std::uint32_t command_count) {
  // Header order: version, flag byte, N, S, then N records of S bytes each, then the command
  // count.
  u32(version_).u8(flag_byte).u32(n).u32(s);
  // One buffer of S bytes is reused for every record.
  std::vector<std::uint8_t> record(s);
  // Records of no size take no room; skipping them keeps a huge N cheap.
  for (std::uint32_t i = 0; i < (s == 0 ? 0 : n); ++i) {
    // Each record starts zeroed; slots below kBitmapSlots then take the first min(S, kBitmapBytes)
    // bytes of their bitmap, so an S shorter than kBitmapBytes cuts the bitmap and a longer S pads
    // it with zeros.
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    if (i < qrx::kBitmapSlots) {
      std::copy_n(bitmaps[i].begin(), std::min<std::size_t>(s, qrx::kBitmapBytes), record.begin());
    }
    // Each record is recorded as one field.
    raw(record);
  }
  // The count is written as given; write_qrx_script passes the number of commands it writes next.
  return u32(command_count);
}

namespace {

// Walks the ids in ascending order and writes one expression per set bit, so `props` must hold
// exactly those ids in that order; with bits {3, 7}, props [7] throws "property 3 … missing" and
// props [3, 7, 9] throws "property 9 is not in the kind's bitmap".
void write_props(QrxWriter& w, const std::vector<qrx::PropExpr>& props, const qrx::PropertyBitmap& bits) {
  std::size_t next = 0;
  // The 16-bit counter lets the bound be reached without wrapping an 8-bit value.
  for (std::uint16_t id = 0; id < qrx::kPropertyIdCount; ++id) {
    if (!has_property_bit(bits, static_cast<std::uint8_t>(id))) continue;
    if (next >= props.size() || props[next].id != id) misuse(fmt::format("property {} of the bitmap is missing", id));
    w.ope_list(props[next++].expr);
  }
  if (next != props.size()) misuse(fmt::format("property {} is not in the kind's bitmap", props[next].id));
}

void opt(QrxWriter& w, const std::optional<BrenParser>& e, std::uint32_t v, std::uint32_t since) {
  // Below `since` nothing is written; from `since` on a missing expression is written as the empty
  // one.
  if (v >= since) w.ope_list(e.value_or(BrenParser{}));
}

}  // namespace

QrxWriter& QrxWriter::command(const Command& cmd, const qrx::PropertyBitmaps& bitmaps) {
  // The body alternative must be the one that the kind maps to, checked before any byte is
  // written.
  if (qrx::body_index_of(cmd.kind) != cmd.body.index()) {
    misuse(fmt::format("body {} does not belong to {}", cmd.body.index(), qrx::command_kind_name(cmd.kind)));
  }
  const std::uint32_t v = version_;
  // Bitmaps are indexed by the kind's numeric value.
  const auto& bits = bitmaps[static_cast<std::size_t>(cmd.kind)];
  // Every command starts with: kind byte, indent u32, skip byte, keep-running byte, then a u32
  // written as 0.
  u8(static_cast<std::uint8_t>(cmd.kind)).u32(cmd.indent).u8(cmd.skip ? 1 : 0).u8(cmd.keep_running ? 1 : 0).u32(0);
  auto& w = *this;
  qrx::visit_body(
      Overloaded{
          [&](const body::NoBody&) {},
          [&](const body::If& b) { w.ope_list(b.cond); },
          [&](const body::Elseif& b) { w.ope_list(b.cond); },
          [&](const body::Label& b) { w.text(b.name); },
          [&](const body::Jump& b) { w.text(b.page).u32(b.target).ope_list(b.cond); },
          [&](const body::Call& b) {
            // Call field order: page, target, result variable, condition, then the argument list.
            w.text(b.page).u32(b.target).text(b.result_var).ope_list(b.cond).ope_list_list(b.args);
          },
          [&](const body::Exit& b) { w.ope_list(b.cond); },
          [&](const body::Wait& b) {
            // The condition goes before the time, although ScriptBuilder::wait takes the time
            // first.
            w.ope_list(b.cond).ope_list(b.time);
            opt(w, b.skippable, v, qrx::kVersionSkippable);
          },
          [&](const body::NewComponent& b) { write_props(w, b.props, bits); },
          [&](const body::Cabinet& b) {
            write_props(w, b.props, bits);
            // Cabinet writes its bitmap properties first, then its own expression and expression
            // list.
            w.ope_list(b.expr1).ope_list_list(b.exprs);
          },
          [&](const body::Flip& b) {
            w.ope_list(b.effect).ope_list(b.time).ope_list(b.expr3).ope_list(b.expr4).ope_list_list(b.params);
            w.ope_list(b.expr5).ope_list(b.expr6).ope_list(b.expr7);
            // Each of these three optional fields has its own version gate, so a version can have
            // skippable without expr8 or the reverse; the order in the file stays fixed.
            opt(w, b.expr8, v, qrx::kVersionFlipExpr8);
            opt(w, b.skippable, v, qrx::kVersionSkippable);
            opt(w, b.expr10, v, qrx::kVersionFlipExpr10);
          },
          [&](const body::Calc& b) { w.ope_list(b.expr); },
          [&](const body::VarNew& b) { w.text(b.name).u8(b.var_type).ope_list(b.init).u8(b.scope); },
          [&](const body::VarDel& b) { w.text(b.name); },
          [&](const body::GetProp& b) { w.ope_list(b.object).ope_list(b.property).text(b.var); },
          [&](const body::SetProp& b) { w.ope_list(b.object).ope_list(b.property).ope_list(b.value); },
          [&](const body::ObjDel& b) { w.ope_list(b.object); },
          [&](const body::TextIns& b) {
            // The rich-text page comes first, with its length prefix, then the expressions.
            w.tp_word(b.text).ope_list(b.object).ope_list(b.record_hist).ope_list(b.wait_finish);
            opt(w, b.no_wait, v, qrx::kVersionSkippable);
          },
          [&](const body::MovieStop& b) {
            w.ope_list(b.object).ope_list(b.time).ope_list(b.expr3);
            opt(w, b.expr4, v, qrx::kVersionSkippable);
          },
          [&](const body::MenuClose& b) { w.ope_list(b.object); },
          [&](const body::Comment& b) { w.text(b.text); },
          [&](const body::TextClr& b) { w.ope_list(b.object); },
          [&](const body::CallHist& b) {
            w.ope_list(b.object).ope_list(b.expr2).ope_list(b.expr3).ope_list(b.expr4);
            opt(w, b.expr5, v, qrx::kVersionHistExtra);
          },
          [&](const body::While& b) { w.ope_list(b.cond).u32(b.target); },
          [&](const body::WhileInit& b) { w.ope_list(b.expr); },
          [&](const body::WhileLoop& b) { w.ope_list(b.expr).u32(b.target); },
          [&](const body::Break& b) { w.ope_list(b.cond).u32(b.target); },
          [&](const body::Continue& b) { w.ope_list(b.cond).u32(b.target); },
          [&](const body::GameSave& b) {
            w.ope_list(b.slot).text(b.page);
            // From kVersionGameSaveTarget a target index sits between the page and the title; an
            // absent target is written as 0.
            if (v >= qrx::kVersionGameSaveTarget) w.u32(b.target.value_or(0));
            w.ope_list(b.title);
          },
          [&](const body::GameLoad& b) { w.ope_list(b.slot); },
          [&](const body::PCReset& b) { w.text(b.page).u32(b.target).u8(b.flag); },
          [&](const body::Reset& b) { w.text(b.page).u32(b.target).u8(b.flag); },
          [&](const body::MediaPlay& b) { w.ope_list(b.object); },
          [&](const body::PropMotion& b) {
            w.ope_list(b.name).ope_list(b.object).ope_list(b.property).ope_list(b.value).ope_list(b.duration);
            w.ope_list(b.motion_type);
            opt(w, b.relative, v, qrx::kVersionMotionRelative);
          },
          [&](const body::EntryHist& b) {
            w.ope_list(b.object);
            opt(w, b.expr2, v, qrx::kVersionHistExtra);
          },
      },
      cmd.body);
  return *this;
}

std::vector<std::uint8_t> write_qrx_script(const qrx::QrxScript& script, std::vector<WrittenField>* fields) {
  // The writer takes the record's own version, and the header takes the record's N and S, which
  // need not be the standard kBitmapSlots and kBitmapBytes.
  QrxWriter w(script.version);
  w.header(script.flag_byte, script.property_bitmaps, script.bitmap_count, script.bitmap_size,
           static_cast<std::uint32_t>(script.commands.size()));
  for (const auto& c : script.commands) w.command(c, script.property_bitmaps);
  // The field list is copied before take() empties the writer.
  if (fields) *fields = w.fields();
  return w.take();
}

// ---- Canonical records ----

namespace {

void canon(BrenParser& e) {
  for (auto& d : e.ops) {
    // The expected record holds an id only for Func (0 when absent) and none for other operators,
    // as ope_data writes.
    if (d.op == qrx::Operator::Func) {
      d.func_id = d.func_id.value_or(0);
    } else {
      d.func_id.reset();
    }
    for (auto& p : d.args) {
      if (auto* f = std::get_if<double>(&p)) {
        // Each float is passed through its 80-bit bytes and read back with the script rule, so the
        // expected double is the one decoded from the written bytes rather than the one given.
        const auto b = extended_bytes(*f);
        *f = base::f80_to_double(b, base::F80Rule::ScriptBands);
      }
    }
  }
}

void canon(std::vector<BrenParser>& list) {
  for (auto& e : list) canon(e);
}

void canon(std::vector<qrx::PropExpr>& props) {
  for (auto& p : props) canon(p.expr);
}

void canon_opt(std::optional<BrenParser>& e, std::uint32_t v, std::uint32_t since) {
  // Mirrors opt(): below `since` the field becomes nullopt, from `since` it becomes present (empty
  // when it was absent) and is canonicalised.
  if (v < since) {
    e.reset();
  } else {
    if (!e) e.emplace();
    canon(*e);
  }
}

// The fold calls the canon overload matching each argument's type, so expressions, expression
// lists and property lists can be mixed in one call.
template <class... T>
void canon_all(T&... items) {
  (canon(items), ...);
}

void canon_ref(std::optional<qrx::TextRef>& ref, std::uint32_t v) {
  // Mirrors write_text_ref for absent references only: an empty name up to 104, index 0 from 105;
  // a present reference is kept as it is.
  if (!ref) ref = v <= 104 ? qrx::TextRef(std::string()) : qrx::TextRef(std::uint32_t{0});
}

}  // namespace

TpWord canonical_tp_word(TpWord page) {
  const std::uint32_t v = page.version;
  for (auto& c : page.conditions) {
    // From 100 both values become present (0 when absent); before 100 they are dropped and the
    // flag keeps only its low byte, e.g. 0x1FF becomes 0xFF.
    if (v >= 100) {
      c.unk_2c = c.unk_2c.value_or(0);
      c.unk_10 = c.unk_10.value_or(0);
    } else {
      c.ruby_or_font_flag &= 0xFF;
      c.unk_2c.reset();
      c.unk_10.reset();
    }
  }
  // The lists that the block version does not write are emptied, because the reader cannot return
  // them.
  if (v < 104) page.font_styles.clear();
  if (v < 105) page.links.clear();
  for (auto& n : page.nodes) {
    // The tag is recomputed from the node's kind, so a tag set by hand is replaced by the one
    // tp_word_block writes.
    n.tag = tag_of(n);
    if (v >= 104) {
      n.decor_idx = n.decor_idx.value_or(0);
    } else {
      n.decor_idx.reset();
    }
    std::visit(Overloaded{
                   [&](wd::Char& c) { canon_ref(c.link_ref, v); },
                   [&](wd::OpeDiv& d) {
                     if (v >= 105) {
                       d.extra = d.extra.value_or(wd::DivExtra{});
                     } else {
                       d.extra.reset();
                     }
                   },
                   [&](wd::OpeVar& ov) {
                     if (v >= 101) {
                       ov.aux_u32 = ov.aux_u32.value_or(0);
                       canon_ref(ov.link_ref, v);
                     } else {
                       ov.aux_u32.reset();
                       ov.link_ref.reset();
                     }
                     // Only the expression form carries floats and builtin ids to canonicalise;
                     // the name form is left as it is.
                     if (auto* p = std::get_if<BrenParser>(&ov.expr)) canon(*p);
                   },
                   [&](qrx::Box<wd::Img>& box) {
                     wd::Img& img = *box;
                     canon_ref(img.font_ref, v);
                     if (v >= 103) {
                       img.mask_or_hover = img.mask_or_hover.value_or("");
                     } else {
                       img.mask_or_hover.reset();
                     }
                     if (v >= 105) {
                       img.extra_v105 = img.extra_v105.value_or(wd::ImgExtra{});
                     } else {
                       img.extra_v105.reset();
                     }
                   },
                   [](auto&) {},
               },
               n.kind);
  }
  return page;
}

Command canonical_for_version(Command cmd, std::uint32_t v) {
  // Bodies with only texts, bytes and indices pass through unchanged; the others have their
  // expressions canonicalised and their gated optionals set for `v`.
  qrx::visit_body(Overloaded{
                 [](body::NoBody&) {},
                 [](body::Label&) {},
                 [](body::VarDel&) {},
                 [](body::Comment&) {},
                 [](body::PCReset&) {},
                 [](body::Reset&) {},
                 [](body::If& b) { canon(b.cond); },
                 [](body::Elseif& b) { canon(b.cond); },
                 [](body::Jump& b) { canon(b.cond); },
                 [](body::Call& b) { canon_all(b.cond, b.args); },
                 [](body::Exit& b) { canon(b.cond); },
                 [&](body::Wait& b) {
                   canon_all(b.cond, b.time);
                   canon_opt(b.skippable, v, qrx::kVersionSkippable);
                 },
                 [](body::NewComponent& b) { canon(b.props); },
                 [](body::Cabinet& b) { canon_all(b.props, b.expr1, b.exprs); },
                 [&](body::Flip& b) {
                   canon_all(b.effect, b.time, b.expr3, b.expr4, b.params, b.expr5, b.expr6, b.expr7);
                   canon_opt(b.expr8, v, qrx::kVersionFlipExpr8);
                   canon_opt(b.skippable, v, qrx::kVersionSkippable);
                   canon_opt(b.expr10, v, qrx::kVersionFlipExpr10);
                 },
                 [](body::Calc& b) { canon(b.expr); },
                 [](body::VarNew& b) { canon(b.init); },
                 [](body::GetProp& b) { canon_all(b.object, b.property); },
                 [](body::SetProp& b) { canon_all(b.object, b.property, b.value); },
                 [](body::ObjDel& b) { canon(b.object); },
                 [&](body::TextIns& b) {
                   // The page is made canonical for its own block version, not for the file
                   // version `v`.
                   b.text = canonical_tp_word(std::move(b.text));
                   canon_all(b.object, b.record_hist, b.wait_finish);
                   canon_opt(b.no_wait, v, qrx::kVersionSkippable);
                 },
                 [&](body::MovieStop& b) {
                   canon_all(b.object, b.time, b.expr3);
                   canon_opt(b.expr4, v, qrx::kVersionSkippable);
                 },
                 [](body::MenuClose& b) { canon(b.object); },
                 [](body::TextClr& b) { canon(b.object); },
                 [&](body::CallHist& b) {
                   canon_all(b.object, b.expr2, b.expr3, b.expr4);
                   canon_opt(b.expr5, v, qrx::kVersionHistExtra);
                 },
                 [](body::While& b) { canon(b.cond); },
                 [](body::WhileInit& b) { canon(b.expr); },
                 [](body::WhileLoop& b) { canon(b.expr); },
                 [](body::Break& b) { canon(b.cond); },
                 [](body::Continue& b) { canon(b.cond); },
                 [&](body::GameSave& b) {
                   canon_all(b.slot, b.title);
                   // Mirrors the writer: from kVersionGameSaveTarget the target is present (0 when
                   // absent), below it nullopt.
                   if (v >= qrx::kVersionGameSaveTarget) {
                     b.target = b.target.value_or(0);
                   } else {
                     b.target.reset();
                   }
                 },
                 [](body::GameLoad& b) { canon(b.slot); },
                 [](body::MediaPlay& b) { canon(b.object); },
                 [&](body::PropMotion& b) {
                   canon_all(b.name, b.object, b.property, b.value, b.duration, b.motion_type);
                   canon_opt(b.relative, v, qrx::kVersionMotionRelative);
                 },
                 [&](body::EntryHist& b) {
                   canon(b.object);
                   canon_opt(b.expr2, v, qrx::kVersionHistExtra);
                 },
             },
             cmd.body);
  return cmd;
}

void set_property_bit(qrx::PropertyBitmap& bitmap, std::uint8_t id) {
  if (id >= qrx::kPropertyIdCount) misuse(fmt::format("property id {} is above 172", id));
  // Bits are taken least significant first within each byte: id 10 sets bit 2 (0x04) of byte 1.
  bitmap[id / 8] = static_cast<std::uint8_t>(bitmap[id / 8] | (1u << (id % 8)));
}

bool has_property_bit(const qrx::PropertyBitmap& bitmap, std::uint8_t id) {
  // Ids outside the bitmap report false instead of throwing, so loops can run up to
  // kPropertyIdCount without a check.
  return id < qrx::kPropertyIdCount && ((bitmap[id / 8] >> (id % 8)) & 1) != 0;
}

// ---- Expressions ----

namespace qx {

qrx::OpeData op(qrx::Operator o, std::string target, std::vector<qrx::Param> args) {
  // The builtin id stays unset; only func() gives one.
  qrx::OpeData d;
  d.op = o;
  d.target_var = std::move(target);
  d.args = std::move(args);
  return d;
}

qrx::OpeData func(std::uint8_t id, std::string target, std::vector<qrx::Param> args) {
  auto d = op(qrx::Operator::Func, std::move(target), std::move(args));
  d.func_id = id;
  return d;
}

BrenParser expr(std::vector<qrx::OpeData> ops) { return BrenParser{std::move(ops)}; }

BrenParser value(qrx::Param p, std::string target) {
  // The one-operation form To(target, p), with p as its only argument.
  return expr({op(qrx::Operator::To, std::move(target), {std::move(p)})});
}

BrenParser binary(qrx::Operator o, qrx::Param a, qrx::Param b, std::string target) {
  // The two operands go in as the arguments in the order given.
  return expr({op(o, std::move(target), {std::move(a), std::move(b)})});
}

}  // namespace qx

// ---- Rich text ----

namespace tw {

qrx::WdNode ch(std::uint16_t code, std::string text, std::uint32_t cond_idx) {
  wd::Char c;
  c.code = code;
  c.ch = std::move(text);
  c.cond_idx = cond_idx;
  // Tag 1 with no decoration index; canonical_tp_word fills the fields that the page's block
  // version needs.
  return qrx::WdNode{1, std::nullopt, std::move(c)};
}

qrx::WdNode ret(std::uint8_t wait_flag) { return qrx::WdNode{3, std::nullopt, wd::OpeReturn{wait_flag}}; }

qrx::WdNode event(std::string name) { return qrx::WdNode{6, std::nullopt, wd::OpeEvent{std::move(name)}}; }

qrx::WdNode name_var(std::string var, bool hist_char) {
  wd::OpeVar ov;
  ov.is_hist_char = hist_char;
  ov.expr = std::move(var);
  // The variable goes in by name, the form that blocks from 102 require; tp_word_block throws for
  // this node in older blocks.
  return qrx::WdNode{static_cast<std::uint8_t>(hist_char ? 10 : 7), std::nullopt, std::move(ov)};
}

TpWord ascii_page(std::string_view text, std::uint32_t version) {
  TpWord page;
  page.version = version;
  for (char c : text) {
    if (c == '\n') {
      page.nodes.push_back(ret());
    } else {
      // The cast through uint8_t keeps bytes above 0x7F as codes 0x80 to 0xFF rather than negative
      // values.
      page.nodes.push_back(ch(static_cast<std::uint8_t>(c), std::string(1, c)));
    }
  }
  return canonical_tp_word(std::move(page));
}

TpWord sjis_page(std::string_view sjis, std::uint32_t version) {
  TpWord page;
  page.version = version;
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b == '\n') {
      page.nodes.push_back(ret());
      continue;
    }
    std::uint16_t code = b;
    // A lead byte takes the next byte whatever it is, so bytes 82 A0 give code 0x82A0; a lead byte
    // at the very end stays a one-byte code.
    if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < sjis.size()) {
      code = static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(sjis[++i]));
    }
    page.nodes.push_back(ch(code, base::decode_cp932_char(code)));
  }
  return canonical_tp_word(std::move(page));
}

}  // namespace tw

// ---- ScriptBuilder ----

ScriptBuilder::ScriptBuilder(std::uint32_t version, std::uint8_t flag_byte)
    : version_(version), flag_byte_(flag_byte) {}

// Each new command sits at the current indent with both flags off; its index is its position in
// the list.
std::uint32_t ScriptBuilder::add(CommandKind kind, qrx::CommandBody body) {
  if (qrx::body_index_of(kind) != body.index()) {
    misuse(fmt::format("body {} does not belong to {}", body.index(), qrx::command_kind_name(kind)));
  }
  commands_.push_back(Command{kind, indent_, false, false, std::move(body)});
  return static_cast<std::uint32_t>(commands_.size() - 1);
}

std::uint32_t ScriptBuilder::if_(BrenParser cond) {
  const auto i = add(CommandKind::If, body::If{std::move(cond)});
  // Each If pushes its indent, so nested chains resolve to their own If: an If at 0 puts its body
  // at 1, a nested If at 1 puts its body at 2.
  if_indents_.push_back(indent_);
  ++indent_;
  return i;
}

std::uint32_t ScriptBuilder::elseif(BrenParser cond) {
  if (if_indents_.empty()) misuse("Elseif outside an If");
  // Elseif and Else go back to the If's level without popping it; only endif() pops.
  indent_ = if_indents_.back();
  const auto i = add(CommandKind::Elseif, body::Elseif{std::move(cond)});
  ++indent_;
  return i;
}

std::uint32_t ScriptBuilder::else_() {
  if (if_indents_.empty()) misuse("Else outside an If");
  indent_ = if_indents_.back();
  const auto i = add(CommandKind::Else, body::NoBody{});
  ++indent_;
  return i;
}

std::uint32_t ScriptBuilder::endif() {
  if (if_indents_.empty()) misuse("Endif outside an If");
  // Endif returns to the If's level and pops it, so the body after it continues at that level.
  indent_ = if_indents_.back();
  if_indents_.pop_back();
  return add(CommandKind::Endif, body::NoBody{});
}

std::uint32_t ScriptBuilder::while_(BrenParser cond, std::optional<BrenParser> init) {
  // The WhileInit comes just before the While, at the same indent; the While's target stays 0
  // until end_while().
  if (init) add(CommandKind::WhileInit, body::WhileInit{std::move(*init)});
  const auto i = add(CommandKind::While, body::While{std::move(cond), 0});
  // Loops nest as a stack; Break and Continue always attach to the innermost open loop.
  loops_.push_back(Loop{i, {}, {}});
  ++indent_;
  return i;
}

std::uint32_t ScriptBuilder::break_(BrenParser cond) {
  if (loops_.empty()) misuse("Break outside a loop");
  const auto i = add(CommandKind::Break, body::Break{std::move(cond), 0});
  loops_.back().breaks.push_back(i);
  return i;
}

std::uint32_t ScriptBuilder::continue_(BrenParser cond) {
  if (loops_.empty()) misuse("Continue outside a loop");
  const auto i = add(CommandKind::Continue, body::Continue{std::move(cond), 0});
  loops_.back().continues.push_back(i);
  return i;
}

std::uint32_t ScriptBuilder::end_while(BrenParser step) {
  if (loops_.empty()) misuse("WhileLoop outside a loop");
  // The loop is copied before it is popped, because its indices are needed below.
  const Loop loop = loops_.back();
  loops_.pop_back();
  indent_ = commands_[loop.while_index].indent;
  const auto i = add(CommandKind::WhileLoop, body::WhileLoop{std::move(step), loop.while_index});
  // With the While at 2 and the WhileLoop at 6, the While and every Break target 7, every Continue
  // targets 6 and the WhileLoop targets 2; 7 may equal the command count when nothing follows.
  std::get<body::While>(commands_[loop.while_index].body).target = i + 1;
  for (auto b : loop.breaks) std::get<body::Break>(commands_[b].body).target = i + 1;
  for (auto c : loop.continues) std::get<body::Continue>(commands_[c].body).target = i;
  return i;
}

std::uint32_t ScriptBuilder::label(std::string name) {
  // Jumps to this label resolve to the index of the Label command itself.
  const auto i = add(CommandKind::Label, body::Label{name});
  labels_.emplace(std::move(name), i);  // the first of two equal labels wins, as in the VM
  return i;
}

std::uint32_t ScriptBuilder::jump(std::string label, BrenParser cond) {
  // The page stays empty and the target 0 until script() resolves the label.
  const auto i = add(CommandKind::Jump, body::Jump{"", 0, std::move(cond)});
  fixups_.push_back(Fixup{i, std::move(label)});
  return i;
}

// The target is used as given, with no label lookup.
std::uint32_t ScriptBuilder::jump_to(std::string page, std::uint32_t target, BrenParser cond) {
  return add(CommandKind::Jump, body::Jump{std::move(page), target, std::move(cond)});
}

std::uint32_t ScriptBuilder::call(std::string label, std::vector<BrenParser> args, std::string result_var) {
  const auto i = add(CommandKind::Call, body::Call{"", 0, std::move(result_var), {}, std::move(args)});
  fixups_.push_back(Fixup{i, std::move(label)});
  return i;
}

std::uint32_t ScriptBuilder::game_save(BrenParser slot, std::string resume_label, BrenParser title) {
  const auto i = add(CommandKind::GameSave, body::GameSave{std::move(slot), "", std::nullopt, std::move(title)});
  // Below kVersionGameSaveTarget no fixup is recorded, so the label need not exist and the target
  // stays nullopt.
  if (version_ >= qrx::kVersionGameSaveTarget) fixups_.push_back(Fixup{i, std::move(resume_label)});
  return i;
}

std::uint32_t ScriptBuilder::calc(BrenParser expr) { return add(CommandKind::Calc, body::Calc{std::move(expr)}); }

std::uint32_t ScriptBuilder::comment(std::string text) {
  return add(CommandKind::Comment, body::Comment{std::move(text)});
}

std::uint32_t ScriptBuilder::var_new(std::string name, std::uint8_t var_type, BrenParser init, std::uint8_t scope) {
  return add(CommandKind::VarNew, body::VarNew{std::move(name), var_type, std::move(init), scope});
}

std::uint32_t ScriptBuilder::set_prop(BrenParser object, BrenParser property, BrenParser value) {
  return add(CommandKind::SetProp, body::SetProp{std::move(object), std::move(property), std::move(value)});
}

std::uint32_t ScriptBuilder::get_prop(BrenParser object, BrenParser property, std::string var) {
  return add(CommandKind::GetProp, body::GetProp{std::move(object), std::move(property), std::move(var)});
}

std::uint32_t ScriptBuilder::text(TpWord page, BrenParser object, BrenParser record_hist, BrenParser wait_finish) {
  // no_wait starts absent; canonical_for_version makes it present from kVersionSkippable.
  return add(CommandKind::TextIns, body::TextIns{std::move(page), std::move(object), std::move(record_hist),
                                                 std::move(wait_finish), std::nullopt});
}

std::uint32_t ScriptBuilder::wait(BrenParser time, BrenParser cond) {
  return add(CommandKind::Wait, body::Wait{std::move(cond), std::move(time), std::nullopt});
}

std::uint32_t ScriptBuilder::component(CommandKind kind, std::vector<qrx::PropExpr> props) {
  if (!qrx::is_component_kind(kind)) misuse(fmt::format("{} creates no component", qrx::command_kind_name(kind)));
  // Sorting by id gives the ascending order that write_props needs; a repeated id is refused
  // instead of one silently winning.
  std::stable_sort(props.begin(), props.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (std::size_t i = 1; i < props.size(); ++i) {
    if (props[i].id == props[i - 1].id) misuse(fmt::format("property {} given twice", props[i].id));
  }
  return add(kind, body::NewComponent{std::move(props)});
}

void ScriptBuilder::set_bitmap(CommandKind kind, std::initializer_list<std::uint8_t> ids) {
  qrx::PropertyBitmap bits{};
  for (auto id : ids) set_property_bit(bits, id);
  // A later call for the same kind replaces the earlier bitmap; set_property_bit throws for an id
  // out of range.
  fixed_bitmaps_[static_cast<std::uint8_t>(kind)] = bits;
}

void ScriptBuilder::set_flags(std::uint32_t index, bool skip, bool keep_running) {
  // at() throws std::out_of_range for an index that was never returned by add().
  auto& c = commands_.at(index);
  c.skip = skip;
  c.keep_running = keep_running;
}

qrx::QrxScript ScriptBuilder::script() const {
  // Works on a copy of the commands, so the builder is unchanged and script() can be called
  // repeatedly.
  qrx::QrxScript s;
  s.version = version_;
  s.flag_byte = flag_byte_;
  // The header always uses the standard slot count and record size.
  s.bitmap_count = qrx::kBitmapSlots;
  s.bitmap_size = qrx::kBitmapBytes;
  s.commands = commands_;
  for (const auto& f : fixups_) {
    const auto it = labels_.find(f.label);
    // A missing label throws here, when the script is built, not when the jump is added.
    if (it == labels_.end()) misuse("label '" + f.label + "' is not defined");
    qrx::visit_body(
        [&](auto& b) {
          // Only bodies with an assignable target take the index; Jump and Call take a u32,
          // GameSave's optional target becomes present.
          if constexpr (requires { b.target = it->second; }) b.target = it->second;
        },
        s.commands[f.command].body);
  }
  // Bitmaps: fixed ones, else the union of the ids that the kind's commands use.
  for (const auto& c : s.commands) {
    const auto k = static_cast<std::uint8_t>(c.kind);
    // Kinds with a fixed bitmap get it below, so their commands do not add ids to it.
    if (fixed_bitmaps_.contains(k)) continue;
    const std::vector<qrx::PropExpr>* props = nullptr;
    if (const auto* n = std::get_if<body::NewComponent>(&c.body)) props = &n->props;
    if (const auto* cab = std::get_if<body::Cabinet>(&c.body)) props = &cab->props;
    if (props) {
      // Commands of one kind with ids {1, 4} and {4, 9} give the kind the bitmap {1, 4, 9}; both
      // NewComponent and Cabinet props count.
      for (const auto& p : *props) set_property_bit(s.property_bitmaps[k], p.id);
    }
  }
  // Fixed bitmaps are applied last, so they override any union for their kind.
  for (const auto& [k, bits] : fixed_bitmaps_) s.property_bitmaps[k] = bits;
  // Every command of a kind carries the kind's whole bitmap.
  for (auto& c : s.commands) {
    std::vector<qrx::PropExpr>* props = nullptr;
    if (auto* n = std::get_if<body::NewComponent>(&c.body)) props = &n->props;
    if (auto* cab = std::get_if<body::Cabinet>(&c.body)) props = &cab->props;
    if (!props) continue;
    const auto& bits = s.property_bitmaps[static_cast<std::size_t>(c.kind)];
    std::vector<qrx::PropExpr> full;
    // Each command gets one entry per bit in ascending id order: the {1, 4} command above becomes
    // {1, 4, 9}, with 9 as an empty expression.
    for (std::uint16_t id = 0; id < qrx::kPropertyIdCount; ++id) {
      const auto id8 = static_cast<std::uint8_t>(id);
      if (!has_property_bit(bits, id8)) continue;
      const auto it = std::find_if(props->begin(), props->end(), [&](const auto& p) { return p.id == id8; });
      full.push_back(it != props->end() ? *it : qrx::PropExpr{id8, {}});
    }
    for (const auto& p : *props) {
      // Only a fixed bitmap can lack an id a command uses; under the union every used id is set.
      if (!has_property_bit(bits, p.id)) misuse(fmt::format("property {} is not in the kind's fixed bitmap", p.id));
    }
    *props = std::move(full);
  }
  // Each command is canonicalised for the builder's version, so the record matches what the reader
  // returns for bytes().
  for (auto& c : s.commands) c = canonical_for_version(std::move(c), version_);
  return s;
}

// Each call rebuilds the whole record through script() and writes it.
std::vector<std::uint8_t> ScriptBuilder::bytes() const { return write_qrx_script(script()); }

}  // namespace brv::tools
