// Reader of single commands: the header, then the body of the command's kind in the file's
// version.
#include "brenvoria/qrx/command.h"

#include <array>

#include "brenvoria/base/try.h"

namespace brv::qrx {
namespace {

using K = CommandKind;

// Names indexed by the numeric kind value, so the order here must follow CommandKind exactly:
// entry 8 is "BoxNew" because BoxNew has the value 8. command_kind_name reads it only after a
// range check.
constexpr std::array<std::string_view, kCommandKindCount> kKindNames = {
    "If", "Elseif", "Else", "Label", "Jump", "Call", "Exit", "Wait",
    "BoxNew", "ImgNew", "MesNew", "Timer", "Movie", "Flip", "Calc", "VarNew",
    "VarDel", "GetProp", "SetProp", "ObjDel", "TextIns", "MovieStop", "ClrHist", "Cinema",
    "Caption", "Menu", "MenuClose", "Comment", "TextClr", "CallHist", "Button", "While",
    "WhileInit", "WhileLoop", "Break", "Continue", "ParticleNew", "FireNew", "GameSave", "GameLoad",
    "PCReset", "Reset", "Sound", "EditNew", "MemoNew", "Terminate", "DoEvent", "ClrRead",
    "MapImgNew", "WaveNew", "TileNew", "SliderNew", "ScrollbarNew", "GaugeNew", "CGCaption", "MediaPlay",
    "PrevMenuNew", "PropMotion", "EntryHist", "CabinetSave", "CabinetLoad", "Ifdef", "Ifndef", "Endif",
};

template <class T>
constexpr std::size_t idx() {
  constexpr std::size_t n = std::variant_size_v<CommandBody>;
  std::size_t found = n;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((std::is_same_v<std::variant_alternative_t<I, CommandBody>, BodySlot<T>> ? (found = I, 0) : 0), ...);
  }(std::make_index_sequence<n>{});
  return found;
}

// The body alternative of every kind.
constexpr std::array<std::size_t, kCommandKindCount> make_body_table() {
  // Zero-filled first, then every kind is set to NewComponent. Only the kinds with their own body
  // are overwritten below. So any kind not named here, such as BoxNew, Timer or Button, reads its
  // body as a component property list.
  std::array<std::size_t, kCommandKindCount> t{};
  for (auto& x : t) x = idx<body::NewComponent>();  // the component kinds; the rest below
  auto set = [&](K k, std::size_t i) { t[static_cast<std::size_t>(k)] = i; };
  // These kinds carry no body bytes; read_body returns NoBody for them without touching the
  // cursor.
  for (K k : {K::Else, K::ClrHist, K::Terminate, K::DoEvent, K::ClrRead, K::Ifdef, K::Ifndef, K::Endif}) {
    set(k, idx<body::NoBody>());
  }
  set(K::If, idx<body::If>());
  set(K::Elseif, idx<body::Elseif>());
  set(K::Label, idx<body::Label>());
  set(K::Jump, idx<body::Jump>());
  set(K::Call, idx<body::Call>());
  set(K::Exit, idx<body::Exit>());
  set(K::Wait, idx<body::Wait>());
  set(K::CabinetSave, idx<body::Cabinet>());
  set(K::CabinetLoad, idx<body::Cabinet>());
  set(K::Flip, idx<body::Flip>());
  set(K::Calc, idx<body::Calc>());
  set(K::VarNew, idx<body::VarNew>());
  set(K::VarDel, idx<body::VarDel>());
  set(K::GetProp, idx<body::GetProp>());
  set(K::SetProp, idx<body::SetProp>());
  set(K::ObjDel, idx<body::ObjDel>());
  set(K::TextIns, idx<body::TextIns>());
  set(K::MovieStop, idx<body::MovieStop>());
  set(K::MenuClose, idx<body::MenuClose>());
  set(K::Comment, idx<body::Comment>());
  set(K::TextClr, idx<body::TextClr>());
  set(K::CallHist, idx<body::CallHist>());
  set(K::While, idx<body::While>());
  set(K::WhileInit, idx<body::WhileInit>());
  set(K::WhileLoop, idx<body::WhileLoop>());
  set(K::Break, idx<body::Break>());
  set(K::Continue, idx<body::Continue>());
  set(K::GameSave, idx<body::GameSave>());
  set(K::GameLoad, idx<body::GameLoad>());
  set(K::PCReset, idx<body::PCReset>());
  set(K::Reset, idx<body::Reset>());
  set(K::MediaPlay, idx<body::MediaPlay>());
  set(K::PropMotion, idx<body::PropMotion>());
  set(K::EntryHist, idx<body::EntryHist>());
  // A kind may be set more than once above; the last set call for it decides its entry.
  return t;
}

// Built once at compile time. It is shared by read_body's fallback, is_component_kind and
// body_index_of, so a change to the table changes all three together.
constexpr auto kBodyOfKind = make_body_table();

// Reads an optional expression present from file version `since`.
QrxResult<std::optional<BrenParser>> read_optional(QrxReader& r, std::uint32_t version, std::uint32_t since) {
  // Older files do not store the expression, so nothing is consumed and the field is an absent
  // optional. A newer file always stores it, even with zero operations, and that gives a present
  // but empty expression.
  if (version < since) return std::optional<BrenParser>();
  BRV_TRY_ASSIGN(BrenParser e, read_ope_list(r));
  return std::optional<BrenParser>(std::move(e));
}

// Reads the body fields in the exact order the file stores them; the cursor only moves forward, so
// swapping two reads misaligns everything after them. The switch returns for each kind with its
// own layout. Kinds not handled there fall through to the table lookup below.
QrxResult<CommandBody> read_body(QrxReader& r, K kind, std::uint32_t v, const PropertyBitmaps& bitmaps) {
  switch (kind) {
    case K::If: {
      body::If b;
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      return b;
    }
    case K::Elseif: {
      body::Elseif b;
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      return b;
    }
    case K::Label: {
      body::Label b;
      BRV_TRY_ASSIGN(b.name, r.read_string());
      return b;
    }
    case K::Jump: {
      body::Jump b;
      BRV_TRY_ASSIGN(b.page, r.read_string());
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      return b;
    }
    case K::Call: {
      body::Call b;
      BRV_TRY_ASSIGN(b.page, r.read_string());
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      BRV_TRY_ASSIGN(b.result_var, r.read_string());
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      BRV_TRY_ASSIGN(b.args, read_ope_list_list(r));
      return b;
    }
    case K::Exit: {
      body::Exit b;
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      return b;
    }
    case K::Wait: {
      body::Wait b;
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      BRV_TRY_ASSIGN(b.time, read_ope_list(r));
      // skippable only appears from kVersionSkippable on; Flip, TextIns (as no_wait) and MovieStop
      // (as expr4) use the same threshold.
      BRV_TRY_ASSIGN(b.skippable, read_optional(r, v, kVersionSkippable));
      return b;
    }
    case K::CabinetSave:
    case K::CabinetLoad: {
      body::Cabinet b;
      // Each of the two Cabinet kinds uses the property bitmap of its own kind, so CabinetSave and
      // CabinetLoad may read different property sets.
      BRV_TRY_ASSIGN(b.props, read_component_props(r, bitmaps, kind));
      BRV_TRY_ASSIGN(b.expr1, read_ope_list(r));
      BRV_TRY_ASSIGN(b.exprs, read_ope_list_list(r));
      return b;
    }
    case K::Flip: {
      body::Flip b;
      BRV_TRY_ASSIGN(b.effect, read_ope_list(r));
      BRV_TRY_ASSIGN(b.time, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr3, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr4, read_ope_list(r));
      BRV_TRY_ASSIGN(b.params, read_ope_list_list(r));
      BRV_TRY_ASSIGN(b.expr5, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr6, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr7, read_ope_list(r));
      // The three trailing Flip expressions each have their own version threshold and are checked
      // in file order. A file between two thresholds gets the earlier ones present and the later
      // ones absent.
      BRV_TRY_ASSIGN(b.expr8, read_optional(r, v, kVersionFlipExpr8));
      BRV_TRY_ASSIGN(b.skippable, read_optional(r, v, kVersionSkippable));
      BRV_TRY_ASSIGN(b.expr10, read_optional(r, v, kVersionFlipExpr10));
      return b;
    }
    case K::Calc: {
      body::Calc b;
      BRV_TRY_ASSIGN(b.expr, read_ope_list(r));
      return b;
    }
    case K::VarNew: {
      body::VarNew b;
      BRV_TRY_ASSIGN(b.name, r.read_string());
      BRV_TRY_ASSIGN(b.var_type, r.read_u8());
      BRV_TRY_ASSIGN(b.init, read_ope_list(r));
      BRV_TRY_ASSIGN(b.scope, r.read_u8());
      return b;
    }
    case K::VarDel: {
      body::VarDel b;
      BRV_TRY_ASSIGN(b.name, r.read_string());
      return b;
    }
    case K::GetProp: {
      body::GetProp b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      BRV_TRY_ASSIGN(b.property, read_ope_list(r));
      BRV_TRY_ASSIGN(b.var, r.read_string());
      return b;
    }
    case K::SetProp: {
      body::SetProp b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      BRV_TRY_ASSIGN(b.property, read_ope_list(r));
      BRV_TRY_ASSIGN(b.value, read_ope_list(r));
      return b;
    }
    case K::ObjDel: {
      body::ObjDel b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      return b;
    }
    case K::TextIns: {
      body::TextIns b;
      // The rich-text page comes first as a length-prefixed block with its own cursor; the
      // expressions after it continue in the command's cursor.
      BRV_TRY_ASSIGN(b.text, read_tp_word(r));
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      BRV_TRY_ASSIGN(b.record_hist, read_ope_list(r));
      BRV_TRY_ASSIGN(b.wait_finish, read_ope_list(r));
      BRV_TRY_ASSIGN(b.no_wait, read_optional(r, v, kVersionSkippable));
      return b;
    }
    case K::MovieStop: {
      body::MovieStop b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      BRV_TRY_ASSIGN(b.time, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr3, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr4, read_optional(r, v, kVersionSkippable));
      return b;
    }
    case K::MenuClose: {
      body::MenuClose b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      return b;
    }
    case K::Comment: {
      body::Comment b;
      BRV_TRY_ASSIGN(b.text, r.read_string());
      return b;
    }
    case K::TextClr: {
      body::TextClr b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      return b;
    }
    case K::CallHist: {
      body::CallHist b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr2, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr3, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr4, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr5, read_optional(r, v, kVersionHistExtra));
      return b;
    }
    case K::While: {
      body::While b;
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      return b;
    }
    case K::WhileInit: {
      body::WhileInit b;
      BRV_TRY_ASSIGN(b.expr, read_ope_list(r));
      return b;
    }
    case K::WhileLoop: {
      body::WhileLoop b;
      BRV_TRY_ASSIGN(b.expr, read_ope_list(r));
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      return b;
    }
    case K::Break: {
      body::Break b;
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      return b;
    }
    case K::Continue: {
      body::Continue b;
      BRV_TRY_ASSIGN(b.cond, read_ope_list(r));
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      return b;
    }
    case K::GameSave: {
      body::GameSave b;
      BRV_TRY_ASSIGN(b.slot, read_ope_list(r));
      BRV_TRY_ASSIGN(b.page, r.read_string());
      // target is stored between page and title only from kVersionGameSaveTarget; older files
      // leave b.target at its default value.
      if (v >= kVersionGameSaveTarget) {
        BRV_TRY_ASSIGN(b.target, r.read_u32());
      }
      BRV_TRY_ASSIGN(b.title, read_ope_list(r));
      return b;
    }
    case K::GameLoad: {
      body::GameLoad b;
      BRV_TRY_ASSIGN(b.slot, read_ope_list(r));
      return b;
    }
    case K::PCReset: {
      body::PCReset b;
      BRV_TRY_ASSIGN(b.page, r.read_string());
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      BRV_TRY_ASSIGN(b.flag, r.read_u8());
      return b;
    }
    case K::Reset: {
      body::Reset b;
      BRV_TRY_ASSIGN(b.page, r.read_string());
      BRV_TRY_ASSIGN(b.target, r.read_u32());
      BRV_TRY_ASSIGN(b.flag, r.read_u8());
      return b;
    }
    case K::MediaPlay: {
      body::MediaPlay b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      return b;
    }
    case K::PropMotion: {
      body::PropMotion b;
      BRV_TRY_ASSIGN(b.name, read_ope_list(r));
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      BRV_TRY_ASSIGN(b.property, read_ope_list(r));
      BRV_TRY_ASSIGN(b.value, read_ope_list(r));
      BRV_TRY_ASSIGN(b.duration, read_ope_list(r));
      BRV_TRY_ASSIGN(b.motion_type, read_ope_list(r));
      BRV_TRY_ASSIGN(b.relative, read_optional(r, v, kVersionMotionRelative));
      return b;
    }
    case K::EntryHist: {
      body::EntryHist b;
      BRV_TRY_ASSIGN(b.object, read_ope_list(r));
      BRV_TRY_ASSIGN(b.expr2, read_optional(r, v, kVersionHistExtra));
      return b;
    }
    default:
      break;
  }
  // Reached only by kinds without a case above. Component kinds read one expression per set bitmap
  // bit, and the NoBody kinds consume no bytes.
  if (kBodyOfKind[static_cast<std::size_t>(kind)] == idx<body::NewComponent>()) {
    body::NewComponent b;
    BRV_TRY_ASSIGN(b.props, read_component_props(r, bitmaps, kind));
    return b;
  }
  return body::NoBody{};
}

}  // namespace

std::string_view command_kind_name(CommandKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // Values outside the table, which a cast can produce, give "?" instead of indexing past the end.
  return i < kCommandKindCount ? kKindNames[i] : std::string_view("?");
}

bool is_component_kind(CommandKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // True only for kinds whose table entry is NewComponent. The Cabinet kinds also read property
  // lists but are not counted as components.
  return i < kCommandKindCount && kBodyOfKind[i] == idx<body::NewComponent>();
}

std::size_t body_index_of(CommandKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // An out-of-range kind reports the NoBody alternative, matching how read_body would treat a kind
  // with no body entry.
  return i < kCommandKindCount ? kBodyOfKind[i] : idx<body::NoBody>();
}

QrxResult<std::vector<PropExpr>> read_component_props(QrxReader& r, const PropertyBitmaps& bitmaps,
                                                      CommandKind kind) {
  // A kind at or beyond kBitmapSlots has no bitmap and gets an empty list without reading.
  // Otherwise properties come out in ascending id order.
  std::vector<PropExpr> props;
  const auto k = static_cast<std::size_t>(kind);
  if (k >= kBitmapSlots) return props;
  const PropertyBitmap& bits = bitmaps[k];
  for (std::uint16_t id = 0; id < kPropertyIdCount; ++id) {
    // Bit id%8 of byte id/8, lowest bit first: id 10 is bit 2 of byte 1. Ids stop at 172, so bits
    // 5..7 of byte 21 (173..175) and any later bytes are never consulted.
    if ((bits[id / 8] >> (id % 8) & 1) == 0) continue;
    // Each set bit spends one record of the shared budget before its expression is read, so a
    // bitmap with many bits fails on the budget before the expressions are built.
    BRV_TRY(r.take_record());
    BRV_TRY_ASSIGN(BrenParser e, read_ope_list(r));
    props.push_back(PropExpr{static_cast<std::uint8_t>(id), std::move(e)});
  }
  return props;
}

QrxResult<void> read_command_into(QrxReader& r, std::uint32_t version, const PropertyBitmaps& bitmaps,
                                  Command& cmd) {
  // Taken before the read so an unknown-opcode error points at the opcode byte itself rather than
  // past it.
  const std::uint64_t opcode_offset = r.position();
  BRV_TRY_ASSIGN(const std::uint8_t opcode, r.read_u8());
  // Only the low seven bits select the kind; bit 7 is dropped here. For example, 0x88 becomes 8
  // (BoxNew). Masked values 64..127 fail as UnknownOpcode carrying the masked value.
  const auto kind = static_cast<std::uint8_t>(opcode & 0x7F);
  if (kind >= kCommandKindCount) return std::unexpected(QrxError::unknown_opcode(kind, opcode_offset));
  cmd.kind = static_cast<CommandKind>(kind);
  // The header is the opcode, indent (u32), skip byte, keep_running byte and an unused u32: 11
  // bytes before the body.
  BRV_TRY_ASSIGN(cmd.indent, r.read_u32());
  BRV_TRY_ASSIGN(const std::uint8_t skip, r.read_u8());
  BRV_TRY_ASSIGN(const std::uint8_t keep_running, r.read_u8());
  BRV_TRY(r.read_u32());  // a value the engine has no use for
  cmd.skip = skip != 0;
  cmd.keep_running = keep_running != 0;
  // If the body read fails, cmd still holds the kind and header fields written above, so a failed
  // call leaves it partly overwritten.
  BRV_TRY_ASSIGN(cmd.body, read_body(r, cmd.kind, version, bitmaps));
  return {};
}

QrxResult<Command> read_command(QrxReader& r, std::uint32_t version, const PropertyBitmaps& bitmaps) {
  // Builds a fresh Command, so on failure no partly filled command reaches the caller.
  Command cmd;
  BRV_TRY(read_command_into(r, version, bitmaps, cmd));
  return cmd;
}

}  // namespace brv::qrx
