// Tests of command reading: every kind in the file versions around each layout change, the
// header fields, opcodes and property bitmaps.
#include "brenvoria/qrx/command.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brenvoria/base/bytes.h"
#include "brenvoria/tools/qrx_writer.h"

namespace brv::qrx {
namespace {

using base::TextEncoding;
using base::Bytes;
namespace qx = tools::qx;
using K = CommandKind;

// A distinct expression for every field, so that a field read into the wrong slot shows.
BrenParser e(int n) {
  // e(n) is one Plus operation whose target is "t<n>" and whose operands are Int n and Float n +
  // 0.5. For example, e(3) targets "t3" with 3 and 3.5, so any two numbers give expressions that
  // compare unequal.
  return qx::expr({qx::op(Operator::Plus, fmt::format("t{}", n), {qx::int_p(n), qx::float_p(n + 0.5)})});
}

// Every component kind gets bits 0, 5 and 100 + k, so no two component bitmaps are equal. The two
// cabinet kinds get their own bits. Every other kind keeps an all-zero bitmap, so it reads no
// property expressions.
PropertyBitmaps test_bitmaps() {
  PropertyBitmaps b{};
  for (std::uint8_t k = 0; k < kCommandKindCount; ++k) {
    const auto kind = static_cast<CommandKind>(k);
    if (is_component_kind(kind)) {
      tools::set_property_bit(b[k], 0);
      tools::set_property_bit(b[k], 5);
      // k stays below kCommandKindCount, and the Opcodes test shows that count ends at 64. So 100
      // + k fits in the uint8_t cast without wrapping.
      tools::set_property_bit(b[k], static_cast<std::uint8_t>(100 + k));
    }
  }
  // The cabinet kinds are not component kinds (NamesAndComponentKinds checks CabinetSave), so the
  // loop above skips them. Bit 172 reaches the last id that property_name_of_id names.
  tools::set_property_bit(b[static_cast<std::size_t>(K::CabinetSave)], 1);
  tools::set_property_bit(b[static_cast<std::size_t>(K::CabinetSave)], 172);
  tools::set_property_bit(b[static_cast<std::size_t>(K::CabinetLoad)], 2);
  return b;
}

// Emits one PropExpr for each set bit, in ascending id order. That is the order the hand-assembled
// BoxNew below expects. Each id gets the distinct expression e(200 + id); for example, id 5 gets
// e(205).
std::vector<PropExpr> props_of(const PropertyBitmaps& b, K kind) {
  std::vector<PropExpr> props;
  // id is 16-bit so the loop can reach kPropertyIdCount and stop, even if that count is 256 and
  // would not fit the 8-bit id.
  for (std::uint16_t id = 0; id < kPropertyIdCount; ++id) {
    if (tools::has_property_bit(b[static_cast<std::size_t>(kind)], static_cast<std::uint8_t>(id))) {
      props.push_back(PropExpr{static_cast<std::uint8_t>(id), e(200 + id)});
    }
  }
  return props;
}

// A two-line ASCII page at TpWord version 105 with a PAUSE event appended. It is passed through
// canonical_tp_word before it serves as part of an expected value.
TpWord sample_page() {
  TpWord p = tools::tw::ascii_page("Hi\nthere", 105);
  p.nodes.push_back(tools::tw::event("PAUSE"));
  return tools::canonical_tp_word(std::move(p));
}

// A command of the kind with every field set, optional ones included.
Command full_command(K kind, const PropertyBitmaps& bitmaps) {
  CommandBody b;
  switch (kind) {
    // The expression numbers run from 1 to 66 across the switch, so no two fields of any kind
    // share one.
    case K::If: b = body::If{e(1)}; break;
    case K::Elseif: b = body::Elseif{e(2)}; break;
    case K::Label: b = body::Label{"start"}; break;
    case K::Jump: b = body::Jump{"other.qrx", 12, e(3)}; break;
    // The Call argument list has an empty expression between two full ones, so an empty inner list
    // must round-trip too.
    case K::Call: b = body::Call{"lib.qrx", 7, "@Result", e(4), {e(5), {}, e(6)}}; break;
    case K::Exit: b = body::Exit{e(7)}; break;
    case K::Wait: b = body::Wait{e(8), e(9), e(10)}; break;
    case K::CabinetSave:
    // CabinetSave and CabinetLoad share one body type. Each takes its property list from its own
    // bitmap: bits 1 and 172 for save, bit 2 for load.
    case K::CabinetLoad: b = body::Cabinet{props_of(bitmaps, kind), e(11), {e(12), e(13)}}; break;
    case K::Flip:
      // Every optional Flip slot is filled, expr10 included. Versions that lack a slot are
      // compared against canonical_for_version, not against this value.
      b = body::Flip{e(14), e(15), e(16), e(17), {e(18), e(19)}, e(20), e(21), e(22), e(23), e(24), e(25)};
      break;
    case K::Calc: b = body::Calc{e(26)}; break;
    case K::VarNew: b = body::VarNew{"v", 2, e(27), 3}; break;
    case K::VarDel: b = body::VarDel{"v"}; break;
    case K::GetProp: b = body::GetProp{e(28), e(29), "dest"}; break;
    case K::SetProp: b = body::SetProp{e(30), e(31), e(32)}; break;
    case K::ObjDel: b = body::ObjDel{e(33)}; break;
    case K::TextIns: b = body::TextIns{sample_page(), e(34), e(35), e(36), e(37)}; break;
    case K::MovieStop: b = body::MovieStop{e(38), e(39), e(40), e(41)}; break;
    case K::MenuClose: b = body::MenuClose{e(42)}; break;
    case K::Comment: b = body::Comment{"a comment"}; break;
    case K::TextClr: b = body::TextClr{e(43)}; break;
    case K::CallHist: b = body::CallHist{e(44), e(45), e(46), e(47), e(48)}; break;
    case K::While: b = body::While{e(49), 99}; break;
    case K::WhileInit: b = body::WhileInit{e(50)}; break;
    case K::WhileLoop: b = body::WhileLoop{e(51), 98}; break;
    case K::Break: b = body::Break{e(52), 97}; break;
    case K::Continue: b = body::Continue{e(53), 96}; break;
    case K::GameSave: b = body::GameSave{e(54), "page", 95, e(55)}; break;
    case K::GameLoad: b = body::GameLoad{e(56)}; break;
    case K::PCReset: b = body::PCReset{"p", 94, 1}; break;
    case K::Reset: b = body::Reset{"r", 93, 255}; break;
    case K::MediaPlay: b = body::MediaPlay{e(57)}; break;
    case K::PropMotion: b = body::PropMotion{e(58), e(59), e(60), e(61), e(62), e(63), e(64)}; break;
    case K::EntryHist: b = body::EntryHist{e(65), e(66)}; break;
    // Component kinds get one expression per bit in their bitmap. Every other kind not listed
    // above has no body.
    default:
      if (is_component_kind(kind)) {
        b = body::NewComponent{props_of(bitmaps, kind)};
      } else {
        b = body::NoBody{};
      }
  }
  // The header fields get fixed non-default values, so the round trip checks them as well as the
  // body.
  return Command{kind, 3, false, true, std::move(b)};
}

// The file versions around every layout change, and the newest.
constexpr std::uint32_t kVersions[] = {103, 104, 105, 106, 107, 108, 110, 111, 116, 117};

// For each kind and each layout version, the test writes the full command, reads it back and
// compares it with the writer's version-specific canonical form.
TEST(ReadCommand, EveryKindInEveryLayoutVersion) {
  const auto bitmaps = test_bitmaps();
  for (std::uint8_t k = 0; k < kCommandKindCount; ++k) {
    const auto kind = static_cast<K>(k);
    const Command full = full_command(kind, bitmaps);
    for (std::uint32_t v : kVersions) {
      tools::QrxWriter w(v);
      w.command(full, bitmaps);
      QrxReader r(w.bytes(), TextEncoding::ShiftJis);
      auto got = read_command(r, v, bitmaps);
      ASSERT_TRUE(got) << command_kind_name(kind) << " v" << v << ": " << got.error().message();
      EXPECT_EQ(*got, tools::canonical_for_version(full, v)) << command_kind_name(kind) << " v" << v;
      // A reader that stops early, for example by skipping a field it thinks the version lacks,
      // leaves bytes behind and fails here.
      EXPECT_EQ(r.remaining(), 0u) << command_kind_name(kind) << " v" << v;
    }
  }
}

// Which optional fields exist in which version, checked on the records read, apart from the
// writer's own idea of the versions.
TEST(ReadCommand, OptionalFieldsByVersion) {
  const auto bitmaps = test_bitmaps();
  // Writes the full command at version v and returns only its body. value() throws if the read
  // fails, which fails the test.
  const auto read = [&](K kind, std::uint32_t v) {
    tools::QrxWriter w(v);
    w.command(full_command(kind, bitmaps), bitmaps);
    QrxReader r(w.bytes(), TextEncoding::ShiftJis);
    return read_command(r, v, bitmaps).value().body;
  };
  for (std::uint32_t v : kVersions) {
    SCOPED_TRACE(v);
    // Each threshold below is written out as a constant, so a wrong version boundary in the writer
    // cannot hide a matching one in the reader.
    EXPECT_EQ(std::get<body::Wait>(read(K::Wait, v)).skippable.has_value(), v >= 107);
    const auto flip = body_of<body::Flip>(read(K::Flip, v));
    EXPECT_TRUE(flip.expr8.has_value());
    EXPECT_EQ(flip.skippable.has_value(), v >= 107);
    EXPECT_EQ(flip.expr10.has_value(), v >= 117);
    EXPECT_EQ(body_of<body::TextIns>(read(K::TextIns, v)).no_wait.has_value(), v >= 107);
    EXPECT_EQ(std::get<body::MovieStop>(read(K::MovieStop, v)).expr4.has_value(), v >= 107);
    EXPECT_EQ(body_of<body::CallHist>(read(K::CallHist, v)).expr5.has_value(), v >= 111);
    const auto save = std::get<body::GameSave>(read(K::GameSave, v));
    EXPECT_EQ(save.target.has_value(), v >= 105);
    // The GameSave title is read at every tested version, unlike target, which first appears at
    // 105.
    EXPECT_EQ(save.title, e(55));
    EXPECT_EQ(body_of<body::PropMotion>(read(K::PropMotion, v)).relative.has_value(), v >= 108);
    EXPECT_EQ(std::get<body::EntryHist>(read(K::EntryHist, v)).expr2.has_value(), v >= 111);
  }
  // Files below 103 are refused whole, but the command layouts still know the older Flip:
  // seven expressions and the list at 100, expr8 from 101.
  EXPECT_FALSE(body_of<body::Flip>(read(K::Flip, 100)).expr8.has_value());
  // 101 is the first version whose Flip carries expr8.
  EXPECT_TRUE(body_of<body::Flip>(read(K::Flip, 101)).expr8.has_value());
}

// Builds records byte by byte to pin the header layout: a 1-byte opcode, a 4-byte indent, a skip
// byte, a keep-running byte and a final 4-byte field, 11 bytes in all.
TEST(ReadCommand, HandAssembledWaitAndComponent) {
  // Wait of version 106: header, cond (empty), time (one To of Int 500); nothing more.
  tools::QrxWriter w(106);
  // The header has opcode 7, indent 2, skip byte 0 and keep-running byte 1.
  w.u8(7).u32(2).u8(0).u8(1).u32(0xFFFFFFFF);
  // The cond list has count 0. The time list holds one operation: count 1, operator byte 1, target
  // "", operand count 1, then operand tag 1 (Int) with i32 500.
  w.u32(0).u32(1).u8(1).text("").u32(1).u8(1).i32(500);
  PropertyBitmaps bitmaps{};
  QrxReader r(w.bytes(), TextEncoding::ShiftJis);
  const auto wait = read_command(r, 106, bitmaps).value();
  EXPECT_EQ(wait.kind, K::Wait);
  EXPECT_EQ(wait.indent, 2u);
  EXPECT_FALSE(wait.skip);
  EXPECT_TRUE(wait.keep_running);
  // At version 106 a Wait has no skippable field, so the third member is nullopt.
  EXPECT_EQ(std::get<body::Wait>(wait.body), (body::Wait{{}, qx::int_e(500), std::nullopt}));
  EXPECT_EQ(r.remaining(), 0u);

  // BoxNew whose bitmap has bits 0 and 5: two expressions, ids 0 and 5, in that order.
  bitmaps[static_cast<std::size_t>(K::BoxNew)][0] = 0b0010'0001;
  tools::QrxWriter b(117);
  // The reader ignores bit 7 of the opcode, so 0x88 names the same kind as 8. A nonzero skip byte
  // reads as skip true, and keep-running 0 as false.
  b.u8(0x88).u32(0).u8(7).u8(0).u32(0);  // opcode with bit 7 set; skip byte 7
  // Id 0 is an empty list (count 0). Id 5 is a list of one operation: operator byte 4, target "",
  // zero operands.
  b.u32(0).u32(1).u8(4).text("").u32(0);
  QrxReader rb(b.bytes(), TextEncoding::ShiftJis);
  const auto box = read_command(rb, 117, bitmaps).value();
  EXPECT_EQ(box.kind, K::BoxNew);
  EXPECT_TRUE(box.skip);
  EXPECT_FALSE(box.keep_running);
  const auto& props = std::get<body::NewComponent>(box.body).props;
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0], (PropExpr{0, {}}));
  EXPECT_EQ(props[1], (PropExpr{5, qx::expr({qx::op(Operator::Mul, "", {})})}));
  EXPECT_EQ(rb.remaining(), 0u);
}

// Only the low seven bits of the opcode pick the kind. 0x80 maps to If and 0xBF (63) to Endif.
// 0xC0 and 0x40 both report 64, and 0xFF reports 127, so the error carries the masked value.
TEST(ReadCommand, Opcodes) {
  PropertyBitmaps bitmaps{};
  const auto read = [&](std::uint8_t opcode) {
    tools::QrxWriter w;
    // The trailing u32 zero gives If an empty condition list. The test does not check that the
    // record was consumed in full.
    w.u8(opcode).u32(0).u8(0).u8(0).u32(0).u32(0);
    QrxReader r(w.bytes(), TextEncoding::ShiftJis);
    r.skip(0);
    return read_command(r, 117, bitmaps);
  };
  EXPECT_EQ(read(0x80).value().kind, K::If);
  EXPECT_EQ(read(0xBF).value().kind, K::Endif);
  const auto bad = read(0xC0);
  // The message shows the opcode in decimal and as two-digit lowercase hex.
  EXPECT_EQ(bad.error(), QrxError::unknown_opcode(64, 0));
  EXPECT_EQ(bad.error().message(), "unknown command opcode 64 (0x40) at offset 0");
  EXPECT_EQ(read(0xFF).error(), QrxError::unknown_opcode(127, 0));
  EXPECT_EQ(read(0x40).error(), QrxError::unknown_opcode(64, 0));
}

// Each cut names the field it falls in: the field's start, its size, and how many of its bytes
// were present. For example, length 3 cuts the indent at offset 1 with 2 of its 4 bytes, giving
// unexpected_eof(1, 4, 2).
TEST(ReadCommand, HeaderShortReads) {
  PropertyBitmaps bitmaps{};
  // The four 9s at offset 7 fill the last header field. The final four zeros are the Comment text
  // length, 0.
  const Bytes full = {0x1B, 1, 0, 0, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0};  // a Comment with empty text
  const std::vector<QrxError> want = {
      QrxError::unexpected_eof(0, 1, 0), QrxError::unexpected_eof(1, 4, 0), QrxError::unexpected_eof(1, 4, 1),
      QrxError::unexpected_eof(1, 4, 2), QrxError::unexpected_eof(1, 4, 3), QrxError::unexpected_eof(5, 1, 0),
      QrxError::unexpected_eof(6, 1, 0), QrxError::unexpected_eof(7, 4, 0), QrxError::unexpected_eof(7, 4, 1),
      QrxError::unexpected_eof(7, 4, 2), QrxError::unexpected_eof(7, 4, 3), QrxError::unexpected_eof(11, 4, 0),
      QrxError::unexpected_eof(11, 4, 1), QrxError::unexpected_eof(11, 4, 2), QrxError::unexpected_eof(11, 4, 3),
  };
  for (std::size_t len = 0; len < full.size(); ++len) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    QrxReader r(cut, TextEncoding::ShiftJis);
    EXPECT_EQ(read_command(r, 117, bitmaps).error(), want[len]) << len;
  }
  QrxReader r(full, TextEncoding::ShiftJis);
  EXPECT_EQ(std::get<body::Comment>(read_command(r, 117, bitmaps).value().body).text, "");
}

TEST(CommandKind, NamesAndComponentKinds) {
  EXPECT_EQ(command_kind_name(K::If), "If");
  EXPECT_EQ(command_kind_name(K::CGCaption), "CGCaption");
  EXPECT_EQ(command_kind_name(K::PCReset), "PCReset");
  EXPECT_EQ(command_kind_name(K::Endif), "Endif");
  int components = 0;
  for (std::uint8_t k = 0; k < kCommandKindCount; ++k) components += is_component_kind(static_cast<K>(k));
  // 22 of the 64 kinds create components.
  EXPECT_EQ(components, 22);
  EXPECT_TRUE(is_component_kind(K::PrevMenuNew));
  EXPECT_FALSE(is_component_kind(K::CabinetSave));
}

}  // namespace
}  // namespace brv::qrx
