// Commands of compiled scripts: the 64 command kinds, the command record with its body, and
// the reader of one command.
//
// A command is an 11-byte header — opcode (bits 0..6 the kind, bit 7 ignored), indent (u32),
// skip (byte), keep_running (byte), an unused u32 — followed at once by the body of its kind.
// Body fields are read in declaration order; a field marked "from version v" exists only in
// files of version v or later and is absent (nullopt) in older ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "brenvoria/qrx/box.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/qrx/reader.h"
#include "brenvoria/qrx/tp_word.h"

namespace brv::qrx {

enum class CommandKind : std::uint8_t {
  If = 0, Elseif = 1, Else = 2, Label = 3, Jump = 4, Call = 5, Exit = 6, Wait = 7,
  BoxNew = 8, ImgNew = 9, MesNew = 10, Timer = 11, Movie = 12, Flip = 13, Calc = 14, VarNew = 15,
  VarDel = 16, GetProp = 17, SetProp = 18, ObjDel = 19, TextIns = 20, MovieStop = 21, ClrHist = 22,
  Cinema = 23, Caption = 24, Menu = 25, MenuClose = 26, Comment = 27, TextClr = 28, CallHist = 29,
  Button = 30, While = 31, WhileInit = 32, WhileLoop = 33, Break = 34, Continue = 35,
  ParticleNew = 36, FireNew = 37, GameSave = 38, GameLoad = 39, PCReset = 40, Reset = 41,
  Sound = 42, EditNew = 43, MemoNew = 44, Terminate = 45, DoEvent = 46, ClrRead = 47,
  MapImgNew = 48, WaveNew = 49, TileNew = 50, SliderNew = 51, ScrollbarNew = 52, GaugeNew = 53,
  CGCaption = 54, MediaPlay = 55, PrevMenuNew = 56, PropMotion = 57, EntryHist = 58,
  CabinetSave = 59, CabinetLoad = 60, Ifdef = 61, Ifndef = 62, Endif = 63,
};
inline constexpr std::uint8_t kCommandKindCount = 64;

// The kind's name as scripts' diagnostics show it ("If", "CGCaption", ...).
[[nodiscard]] std::string_view command_kind_name(CommandKind kind) noexcept;

// True for the 22 kinds that create a component (their body is NewComponent).
[[nodiscard]] bool is_component_kind(CommandKind kind) noexcept;

// The oldest file version the reader accepts, and the versions at which command layouts change.
inline constexpr std::uint32_t kMinQrxVersion = 103;
inline constexpr std::uint32_t kVersionFlipExpr8 = 101;
inline constexpr std::uint32_t kVersionGameSaveTarget = 105;
inline constexpr std::uint32_t kVersionSkippable = 107;   // Wait, Flip skippable; TextIns no_wait; MovieStop expr4
inline constexpr std::uint32_t kVersionMotionRelative = 108;
inline constexpr std::uint32_t kVersionHistExtra = 111;   // CallHist expr5, EntryHist expr2
inline constexpr std::uint32_t kVersionFlipExpr10 = 117;

// The bodies, one per layout, named as the command records name them.
namespace body {

struct NoBody { bool operator==(const NoBody&) const = default; };
struct If { BrenParser cond; bool operator==(const If&) const = default; };
struct Elseif { BrenParser cond; bool operator==(const Elseif&) const = default; };
struct Label { std::string name; bool operator==(const Label&) const = default; };
struct Jump {
  std::string page;  // script name; empty for the running script
  std::uint32_t target = 0;
  BrenParser cond;
  bool operator==(const Jump&) const = default;
};
struct Call {
  std::string page;
  std::uint32_t target = 0;
  std::string result_var;
  BrenParser cond;
  std::vector<BrenParser> args;
  bool operator==(const Call&) const = default;
};
struct Exit { BrenParser cond; bool operator==(const Exit&) const = default; };
struct Wait {
  BrenParser cond;
  BrenParser time;
  std::optional<BrenParser> skippable;  // from version 107
  bool operator==(const Wait&) const = default;
};
struct NewComponent { std::vector<PropExpr> props; bool operator==(const NewComponent&) const = default; };
struct Cabinet {
  std::vector<PropExpr> props;
  BrenParser expr1;
  std::vector<BrenParser> exprs;
  bool operator==(const Cabinet&) const = default;
};
struct Flip {
  BrenParser effect, time, expr3, expr4;
  std::vector<BrenParser> params;
  BrenParser expr5, expr6, expr7;
  std::optional<BrenParser> expr8;      // from version 101
  std::optional<BrenParser> skippable;  // from version 107
  std::optional<BrenParser> expr10;     // from version 117
  bool operator==(const Flip&) const = default;
};
struct Calc { BrenParser expr; bool operator==(const Calc&) const = default; };
struct VarNew {
  std::string name;
  std::uint8_t var_type = 0;  // a VarType code, stored as read
  BrenParser init;
  std::uint8_t scope = 0;     // a VarScope code, stored as read
  bool operator==(const VarNew&) const = default;
};
struct VarDel { std::string name; bool operator==(const VarDel&) const = default; };
struct GetProp {
  BrenParser object, property;
  std::string var;
  bool operator==(const GetProp&) const = default;
};
struct SetProp { BrenParser object, property, value; bool operator==(const SetProp&) const = default; };
struct ObjDel { BrenParser object; bool operator==(const ObjDel&) const = default; };
struct TextIns {
  TpWord text;
  BrenParser object, record_hist, wait_finish;
  std::optional<BrenParser> no_wait;  // from version 107
  bool operator==(const TextIns&) const = default;
};
struct MovieStop {
  BrenParser object, time, expr3;
  std::optional<BrenParser> expr4;  // from version 107
  bool operator==(const MovieStop&) const = default;
};
struct MenuClose { BrenParser object; bool operator==(const MenuClose&) const = default; };
struct Comment { std::string text; bool operator==(const Comment&) const = default; };
struct TextClr { BrenParser object; bool operator==(const TextClr&) const = default; };
struct CallHist {
  BrenParser object, expr2, expr3, expr4;
  std::optional<BrenParser> expr5;  // from version 111
  bool operator==(const CallHist&) const = default;
};
struct While {
  BrenParser cond;
  std::uint32_t target = 0;
  bool operator==(const While&) const = default;
};
struct WhileInit { BrenParser expr; bool operator==(const WhileInit&) const = default; };
struct WhileLoop {
  BrenParser expr;
  std::uint32_t target = 0;
  bool operator==(const WhileLoop&) const = default;
};
struct Break {
  BrenParser cond;
  std::uint32_t target = 0;
  bool operator==(const Break&) const = default;
};
struct Continue {
  BrenParser cond;
  std::uint32_t target = 0;
  bool operator==(const Continue&) const = default;
};
struct GameSave {
  BrenParser slot;
  std::string page;
  std::optional<std::uint32_t> target;  // from version 105
  BrenParser title;
  bool operator==(const GameSave&) const = default;
};
struct GameLoad { BrenParser slot; bool operator==(const GameLoad&) const = default; };
struct PCReset {
  std::string page;
  std::uint32_t target = 0;
  std::uint8_t flag = 0;
  bool operator==(const PCReset&) const = default;
};
struct Reset {
  std::string page;
  std::uint32_t target = 0;
  std::uint8_t flag = 0;
  bool operator==(const Reset&) const = default;
};
struct MediaPlay { BrenParser object; bool operator==(const MediaPlay&) const = default; };
struct PropMotion {
  BrenParser name, object, property, value, duration, motion_type;
  std::optional<BrenParser> relative;  // from version 108
  bool operator==(const PropMotion&) const = default;
};
struct EntryHist {
  BrenParser object;
  std::optional<BrenParser> expr2;  // from version 111
  bool operator==(const EntryHist&) const = default;
};

}  // namespace body

// The five largest bodies are boxed (kept on the heap), so a command takes 128 bytes rather
// than 312: scripts hold hundreds of thousands of commands, and a list of big records costs
// more to build and to grow than a heap value per large command. Use body_if / body_of /
// visit_body to reach a body the same way whether it is boxed or not.
using CommandBody =
    std::variant<body::NoBody, body::If, body::Elseif, body::Label, body::Jump, Box<body::Call>, body::Exit,
                 body::Wait, body::NewComponent, body::Cabinet, Box<body::Flip>, body::Calc, body::VarNew,
                 body::VarDel, body::GetProp, body::SetProp, body::ObjDel, Box<body::TextIns>, body::MovieStop,
                 body::MenuClose, body::Comment, body::TextClr, Box<body::CallHist>, body::While,
                 body::WhileInit, body::WhileLoop, body::Break, body::Continue, body::GameSave,
                 body::GameLoad, body::PCReset, body::Reset, body::MediaPlay, Box<body::PropMotion>,
                 body::EntryHist>;

template <class B>
inline constexpr bool kBoxedBody = std::is_same_v<B, body::Call> || std::is_same_v<B, body::Flip> ||
                                   std::is_same_v<B, body::TextIns> || std::is_same_v<B, body::CallHist> ||
                                   std::is_same_v<B, body::PropMotion>;

// The variant alternative that holds body B.
template <class B>
using BodySlot = std::conditional_t<kBoxedBody<B>, Box<B>, B>;

// The body B of a command, or null when it holds another body.
template <class B>
[[nodiscard]] const B* body_if(const CommandBody& b) noexcept {
  if constexpr (kBoxedBody<B>) {
    const auto* p = std::get_if<Box<B>>(&b);
    return p ? &**p : nullptr;
  } else {
    return std::get_if<B>(&b);
  }
}
template <class B>
[[nodiscard]] B* body_if(CommandBody& b) noexcept {
  return const_cast<B*>(body_if<B>(std::as_const(b)));
}

// The body B of a command; std::bad_variant_access when it holds another body.
template <class B>
[[nodiscard]] const B& body_of(const CommandBody& b) {
  if constexpr (kBoxedBody<B>) {
    return *std::get<Box<B>>(b);
  } else {
    return std::get<B>(b);
  }
}
template <class B>
[[nodiscard]] B& body_of(CommandBody& b) {
  return const_cast<B&>(body_of<B>(std::as_const(b)));
}

namespace detail {
template <class T>
struct Unboxed {
  using type = T;
};
template <class T>
struct Unboxed<Box<T>> {
  using type = T;
};
}  // namespace detail

// std::visit over the unboxed bodies: f is called with body::X& (or const body::X&) whatever
// the alternative's storage.
template <class F>
decltype(auto) visit_body(F&& f, const CommandBody& b) {
  return std::visit(
      [&](const auto& alt) -> decltype(auto) {
        using T = std::remove_cvref_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, typename detail::Unboxed<T>::type>) {
          return f(alt);
        } else {
          return f(*alt);
        }
      },
      b);
}
template <class F>
decltype(auto) visit_body(F&& f, CommandBody& b) {
  return std::visit(
      [&](auto& alt) -> decltype(auto) {
        using T = std::remove_cvref_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, typename detail::Unboxed<T>::type>) {
          return f(alt);
        } else {
          return f(*alt);
        }
      },
      b);
}

// The variant alternative index of the body that commands of a kind carry.
[[nodiscard]] std::size_t body_index_of(CommandKind kind) noexcept;

struct Command {
  CommandKind kind = CommandKind::Endif;  // with the default NoBody: a command that does nothing
  std::uint32_t indent = 0;
  bool skip = false;          // passed over by the run loop like a Comment
  bool keep_running = false;  // the run loop may go on within the tick after this command
  CommandBody body;
  bool operator==(const Command&) const = default;
};

// 64 slots of 22 bytes: bit (id % 8) of byte (id / 8) of slot k says that commands of kind k
// carry property id. Only ids 0..172 are consulted.
inline constexpr std::size_t kBitmapSlots = 64;
inline constexpr std::size_t kBitmapBytes = 22;
using PropertyBitmap = std::array<std::uint8_t, kBitmapBytes>;
using PropertyBitmaps = std::array<PropertyBitmap, kBitmapSlots>;

// Reads one command at the reader's position; `version` is the file's version.
[[nodiscard]] QrxResult<Command> read_command(QrxReader& r, std::uint32_t version,
                                              const PropertyBitmaps& bitmaps);

// As read_command, into an existing record (the script reader builds its list in place).
[[nodiscard]] QrxResult<void> read_command_into(QrxReader& r, std::uint32_t version,
                                                const PropertyBitmaps& bitmaps, Command& cmd);

// The properties of a component-creating or cabinet command of `kind`: one expression for every
// id whose bit is set in the kind's slot, in ascending id order.
[[nodiscard]] QrxResult<std::vector<PropExpr>> read_component_props(QrxReader& r,
                                                                    const PropertyBitmaps& bitmaps,
                                                                    CommandKind kind);

}  // namespace brv::qrx
