// Tests of whole compiled-script files: the container checks in their order, the property
// bitmap walk, truncation at every byte, trailing bytes, hostile counts, and the fixture
// builder's layout of blocks, loops and labels.
#include "brenvoria/qrx/script.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "brenvoria/base/bytes.h"
#include "brenvoria/test_support/alloc_probe.h"
#include "brenvoria/tools/qrx_writer.h"

namespace brv::qrx {
namespace {

using base::TextEncoding;
using base::Bytes;
namespace qx = tools::qx;
namespace tw = tools::tw;
using K = CommandKind;

// Reads with Shift_JIS and no record budget.
QrxResult<QrxScript> read(const Bytes& b) { return read_qrx_script(b, TextEncoding::ShiftJis); }

// The layout is version at 0 to 3, flag byte at 4, N at 5 to 8, S at 9 to 12, record bytes from
// 13, then an optional command count. Record bytes count 1, 2, 3 and wrap at 256, so any misread
// offset shows.
Bytes header_bytes(std::uint32_t version, std::uint32_t n, std::uint32_t s, std::size_t record_bytes,
                   std::optional<std::uint32_t> count) {
  tools::QrxWriter w(version);
  w.u32(version).u8(0x5A).u32(n).u32(s);
  Bytes records(record_bytes);
  for (std::size_t i = 0; i < records.size(); ++i) records[i] = static_cast<std::uint8_t>(i + 1);
  w.raw(records);
  if (count) w.u32(*count);
  return w.take();
}

// The version is checked as soon as its four bytes are read. That is why 102 reports unsupported
// even with bytes after it.
TEST(ReadQrxScript, ContainerChecksInOrder) {
  struct Case {
    const char* what;
    Bytes bytes;
    QrxError want;
  };
  // With N 3 and S 100, record 0 fills 13 to 112 and record 1 starts at 113 with 50 of 100 bytes.
  // With huge N and S, the first record fails at once rather than reserving N times S bytes.
  const std::vector<Case> cases = {
      {"empty", {}, QrxError::unexpected_eof(0, 4, 0)},
      {"three bytes", {103, 0, 0}, QrxError::unexpected_eof(0, 4, 3)},
      {"version 102, 4 bytes", {102, 0, 0, 0}, QrxError::unsupported_version(102)},
      {"version 102 before a short header", {102, 0, 0, 0, 1}, QrxError::unsupported_version(102)},
      {"version 0", {0, 0, 0, 0}, QrxError::unsupported_version(0)},
      {"no flag byte", {103, 0, 0, 0}, QrxError::unexpected_eof(4, 1, 0)},
      {"short N", {103, 0, 0, 0, 0, 1, 0}, QrxError::unexpected_eof(5, 4, 2)},
      {"short S", {103, 0, 0, 0, 0, 1, 0, 0, 0}, QrxError::unexpected_eof(9, 4, 0)},
      {"record 1 of 3 cut", header_bytes(103, 3, 100, 150, std::nullopt), QrxError::unexpected_eof(113, 100, 50)},
      {"record 0 cut", header_bytes(110, 2, 22, 5, std::nullopt), QrxError::unexpected_eof(13, 22, 5)},
      {"no command count", header_bytes(103, 1, 22, 22, std::nullopt), QrxError::unexpected_eof(35, 4, 0)},
      {"huge N with S 0, no count", header_bytes(103, 0xFFFFFFFF, 0, 0, std::nullopt),
       QrxError::unexpected_eof(13, 4, 0)},
      {"huge N and S", header_bytes(103, 0xFFFFFFFF, 0xFFFFFFFF, 3, std::nullopt),
       QrxError::unexpected_eof(13, 0xFFFFFFFF, 3)},
      {"one command declared, none there", header_bytes(103, 0, 0, 0, 1), QrxError::unexpected_eof(17, 1, 0)},
  };
  for (const auto& c : cases) {
    const auto got = read(c.bytes);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.want) << c.what << ": " << got.error().message();
  }
}

// Version 200 is accepted. A huge N with S 0 keeps bitmap_count as read but leaves every bitmap
// zero.
TEST(ReadQrxScript, NoCommands) {
  const auto s = read(header_bytes(103, 0, 0, 0, 0)).value();
  EXPECT_EQ(s.version, 103u);
  EXPECT_EQ(s.flag_byte, 0x5A);
  EXPECT_EQ(s.bitmap_count, 0u);
  EXPECT_EQ(s.property_bitmaps, PropertyBitmaps{});
  EXPECT_TRUE(s.commands.empty());
  const auto big = read(header_bytes(200, 0xFFFFFFFF, 0, 0, 0)).value();
  EXPECT_EQ(big.bitmap_count, 0xFFFFFFFFu);
  EXPECT_EQ(big.property_bitmaps, PropertyBitmaps{});
}

// Record k, byte j fills slot k, byte j. Slots and bytes past the records stay zero, and only the
// first kBitmapSlots records and kBitmapBytes bytes are checked.
TEST(ReadQrxScript, BitmapRecords) {
  // Record bytes are 1, 2, 3, ... in file order.
  const auto slot_byte = [](std::uint32_t s, std::size_t k, std::size_t j) {
    // For example, S 22, slot 1, byte 0 is file byte 22 + 0 + 1 = 23.
    return static_cast<std::uint8_t>(k * s + j + 1);
  };
  struct Case {
    std::uint32_t n, s;
  };
  for (const auto& c : {Case{64, 22}, Case{64, 30}, Case{64, 10}, Case{70, 22}, Case{3, 22}, Case{0, 22}}) {
    // c.n is widened to size_t before multiplying by c.s.
    const auto s = read(header_bytes(117, c.n, c.s, std::size_t{c.n} * c.s, 0)).value();
    EXPECT_EQ(s.bitmap_size, c.s);
    for (std::size_t k = 0; k < kBitmapSlots; ++k) {
      for (std::size_t j = 0; j < kBitmapBytes; ++j) {
        const std::uint8_t want = (k < c.n && j < c.s) ? slot_byte(c.s, k, j) : 0;
        ASSERT_EQ(s.property_bitmaps[k][j], want) << "N " << c.n << " S " << c.s << " slot " << k << " byte " << j;
      }
    }
  }
}

TEST(ReadQrxScript, ComponentPropertiesFollowTheFileBitmaps) {
  // N = 0: no bitmap, so a BoxNew reads no property expressions.
  tools::QrxWriter w(117);
  // The header gives flag 0, no bitmaps, N 0, S 0 and one command, then one BoxNew made only of
  // its 11-byte header.
  w.header(0, PropertyBitmaps{}, 0, 0, 1).u8(static_cast<std::uint8_t>(K::BoxNew)).u32(0).u8(0).u8(0).u32(0);
  const auto s = read(w.bytes()).value();
  EXPECT_TRUE(std::get<body::NewComponent>(s.commands[0].body).props.empty());
}

// A script that uses many layouts: blocks, loops, labels, text, components, cabinets, floats.
tools::ScriptBuilder sample_builder(std::uint32_t version = 117) {
  // The builder assigns indents, loop targets and label indexes, which IndentsTargetsAndLabels
  // checks.
  tools::ScriptBuilder b(version, 1);
  b.var_new("count", 1, qx::int_e(0));
  b.label("top");
  b.component(K::BoxNew, {{0, qx::str_e("box")}, {3, qx::int_e(10)}, {4, qx::value(qx::float_p(2.5))}});
  b.component(K::ImgNew, {{2, qx::str_e("bg.png")}});
  b.component(K::BoxNew, {{0, qx::str_e("box2")}, {11, qx::int_e(128)}});
  b.if_(qx::binary(Operator::Equal, qx::var_p("count"), qx::int_p(3)));
  b.text(tw::ascii_page("Hello\nworld", 105), qx::str_e("msg"));
  b.elseif(qx::binary(Operator::Big, qx::var_p("count"), qx::int_p(5)));
  b.while_(qx::binary(Operator::Small, qx::var_p("i"), qx::int_p(4)), qx::int_e(0));
  b.if_(qx::binary(Operator::Equal, qx::var_p("i"), qx::int_p(2)));
  b.break_();
  b.endif();
  b.continue_(qx::value(qx::flag_p(false)));
  // end_while takes the step expression, here i = i + 1.
  b.end_while(qx::binary(Operator::Plus, qx::var_p("i"), qx::int_p(1), "i"));
  b.else_();
  b.calc(qx::expr({qx::func(17, "x", {qx::str_p("a"), qx::var_p("@Temp", 6)})}));
  b.endif();
  // A Flip with only the required slots and the list set.
  b.add(K::Flip, body::Flip{qx::int_e(1), qx::int_e(500), {}, {}, {qx::int_e(1)}, {}, {}, {}, {}, {}, {}});
  b.add(K::CabinetSave, body::Cabinet{{}, qx::str_e("cab"), {qx::int_e(1)}});
  b.wait(qx::int_e(100));
  b.game_save(qx::int_e(1), "top", qx::str_e("title"));
  b.comment("end");
  b.jump("top", qx::binary(Operator::Small, qx::var_p("count"), qx::int_p(10)));
  b.call("top", {qx::int_e(1)}, "@Result");
  b.add(K::Terminate, body::NoBody{});
  return b;
}

// script() is the expected value, including the bitmaps the builder derived for the version.
TEST(ReadQrxScript, SampleRoundTrips) {
  for (std::uint32_t v : {103u, 104u, 105u, 106u, 107u, 108u, 110u, 111u, 116u, 117u}) {
    const auto b = sample_builder(v);
    const auto got = read(b.bytes());
    ASSERT_TRUE(got) << v << ": " << got.error().message();
    EXPECT_EQ(*got, b.script()) << v;
  }
}

// The whole sample follows the version field, yet the read stops at the version alone.
TEST(ReadQrxScript, VersionsBelowTheMinimumAreRefusedWhole) {
  for (std::uint32_t v : {0u, 100u, 101u, 102u}) {
    const auto got = read(sample_builder(v).bytes());
    ASSERT_FALSE(got) << v;
    EXPECT_EQ(got.error(), QrxError::unsupported_version(v));
    EXPECT_EQ(got.error().message(), fmt::format("unsupported QRX version {}", v));
  }
}

// Each prefix must fail at the first field not wholly inside it, with len - offset bytes present.
// Any cut inside the first four bytes reports the version field: offset 0, size 4.
TEST(ReadQrxScript, EveryPrefixFailsAtTheFieldItCuts) {
  const auto script = sample_builder().script();
  std::vector<tools::WrittenField> fields;
  const Bytes bytes = tools::write_qrx_script(script, &fields);
  ASSERT_TRUE(read(bytes));
  std::size_t next = 0;  // the first field that a prefix of length len cuts
  for (std::size_t len = 0; len < bytes.size(); ++len) {
    while (fields[next].offset + fields[next].size <= len) ++next;
    const auto& f = fields[next];
    const QrxError want = f.offset < 4 || len < 4 ? QrxError::unexpected_eof(0, 4, len)
                                                   : QrxError::unexpected_eof(f.offset, f.size, len - f.offset);
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
    const auto got = read(cut);
    ASSERT_FALSE(got) << len;
    ASSERT_EQ(got.error(), want) << "prefix " << len << ": " << got.error().message();
  }
  // One extra byte is reported as bad_header at the offset where the script should have ended,
  // with the count of commands read.
  Bytes extra = bytes;
  extra.push_back(0);
  const auto got = read(extra);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), QrxError::bad_header(bytes.size(), fmt::format("1 trailing bytes after {} commands",
                                                                        script.commands.size())));
  EXPECT_EQ(got.error().message(),
            fmt::format("invalid QRX/QRY magic or header at offset {}: 1 trailing bytes after {} commands",
                        bytes.size(), script.commands.size()));
}

// Each file must fail with UnexpectedEof in under a second while live bytes peak below 64 KiB. So
// no reader may reserve memory from a declared count.
TEST(ReadQrxScript, HostileCountsFailFastWithLittleMemory) {
  // Every count in the file is 0xFFFFFFFF where a count can be: commands, a Call's argument list,
  // the expression list in it, its operands, a rich-text page's conditions and nodes.
  std::vector<Bytes> files;
  {
    tools::QrxWriter w(117);
    // N is huge with S 0, and the command count is huge. The first command's opcode is absent.
    w.header(0, PropertyBitmaps{}, 0xFFFFFFFF, 0, 0xFFFFFFFF);
    files.push_back(w.take());
  }
  {
    tools::QrxWriter w(117);
    w.header(0, PropertyBitmaps{}, 64, 22, 0xFFFFFFFF);
    // A Call header and its leading fields, followed by lists and operands whose declared counts
    // are 0xFFFFFFFF but backed by only a few bytes.
    w.u8(static_cast<std::uint8_t>(K::Call)).u32(0).u8(0).u8(0).u32(0).text("").u32(0).text("");
    w.u32(0xFFFFFFFF).u8(1).text("").u32(0xFFFFFFFF).i32(1).i32(2);
    files.push_back(w.take());
  }
  {
    tools::QrxWriter w(117);
    w.header(0, PropertyBitmaps{}, 64, 22, 0xFFFFFFFF);
    w.u8(static_cast<std::uint8_t>(K::Call)).u32(0).u8(0).u8(0).u32(0).text("").u32(0).text("").u32(0);
    w.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u8(2).text("n").u32(0xFFFFFFFF);
    files.push_back(w.take());
  }
  {
    tools::QrxWriter w(117);
    w.header(0, PropertyBitmaps{}, 64, 22, 0xFFFFFFFF);
    w.u8(static_cast<std::uint8_t>(K::TextIns)).u32(0).u8(0).u8(0).u32(0);
    tools::QrxWriter block;
    // The block length is the block's true size, so only the page count inside is hostile.
    block.raw("TpWord105").u32(0xFFFFFFFF);
    w.u32(static_cast<std::uint32_t>(block.size())).raw(block.bytes());
    files.push_back(w.take());
    tools::QrxWriter w2(117);
    w2.header(0, PropertyBitmaps{}, 64, 22, 0xFFFFFFFF);
    w2.u8(static_cast<std::uint8_t>(K::TextIns)).u32(0).u8(0).u8(0).u32(0);
    tools::QrxWriter block2;
    // A page block with several u32 counts of 0xFFFFFFFF ahead of a few trailing bytes.
    block2.raw("TpWord105").u32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u8(4).u32(0);
    w2.u32(static_cast<std::uint32_t>(block2.size())).raw(block2.bytes());
    files.push_back(w2.take());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The probe is made just before the read, so its peak measures the read alone.
    test_support::PeakBytesProbe probe;
    const auto start = std::chrono::steady_clock::now();
    const auto got = read(files[i]);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got) << i;
    EXPECT_EQ(got.error().kind, QrxError::Kind::UnexpectedEof) << i << ": " << got.error().message();
    EXPECT_LT(probe.peak_bytes(), 64u * 1024) << i;
    EXPECT_LT(elapsed, std::chrono::seconds(1)) << i;
  }
}

// Checks the indents the builder assigns to nested blocks. While and Break target one past
// WhileLoop, WhileLoop targets While, and Continue targets WhileLoop.
TEST(ScriptBuilder, IndentsTargetsAndLabels) {
  const auto s = sample_builder().script();
  const auto& c = s.commands;
  const auto find = [&](K kind, std::size_t from = 0) {
    for (std::size_t i = from; i < c.size(); ++i) {
      if (c[i].kind == kind) return i;
    }
    ADD_FAILURE() << "no " << command_kind_name(kind);
    return std::size_t{0};
  };
  const auto outer_if = find(K::If);
  const auto elseif = find(K::Elseif);
  const auto wh = find(K::While);
  const auto inner_if = find(K::If, outer_if + 1);
  const auto brk = find(K::Break);
  const auto cont = find(K::Continue);
  const auto loop = find(K::WhileLoop);
  const auto els = find(K::Else);
  const auto endif2 = find(K::Endif, els);
  EXPECT_EQ(c[outer_if].indent, 0u);
  EXPECT_EQ(c[outer_if + 1].indent, 1u);
  EXPECT_EQ(c[elseif].indent, 0u);
  EXPECT_EQ(c[wh - 1].kind, K::WhileInit);
  EXPECT_EQ(c[wh].indent, 1u);
  EXPECT_EQ(c[inner_if].indent, 2u);
  EXPECT_EQ(c[brk].indent, 3u);
  EXPECT_EQ(c[cont].indent, 2u);
  EXPECT_EQ(c[loop].indent, 1u);
  EXPECT_EQ(c[els].indent, 0u);
  EXPECT_EQ(c[endif2].indent, 0u);
  EXPECT_EQ(std::get<body::While>(c[wh].body).target, loop + 1);
  EXPECT_EQ(std::get<body::WhileLoop>(c[loop].body).target, wh);
  EXPECT_EQ(std::get<body::Break>(c[brk].body).target, loop + 1);
  EXPECT_EQ(std::get<body::Continue>(c[cont].body).target, loop);
  const auto top = find(K::Label);
  // Jump, Call and GameSave naming "top" all resolve to the Label command's index.
  EXPECT_EQ(std::get<body::Jump>(c[find(K::Jump)].body).target, top);
  EXPECT_EQ(body_of<body::Call>(c[find(K::Call)].body).target, top);
  EXPECT_EQ(std::get<body::GameSave>(c[find(K::GameSave)].body).target, std::optional<std::uint32_t>(top));
  // The BoxNew bitmap is the union of ids 0, 3, 4 and 11; each BoxNew carries all four.
  const auto& box2 = std::get<body::NewComponent>(c[find(K::BoxNew, find(K::ImgNew))].body).props;
  ASSERT_EQ(box2.size(), 4u);
  // The second BoxNew never set id 3, yet it carries id 3 with an empty expression, because its
  // bitmap is the union.
  EXPECT_EQ(box2[1], (PropExpr{3, {}}));
  EXPECT_EQ(box2[3], (PropExpr{11, qx::int_e(128)}));
  // Unknown labels are a fixture bug.
  tools::ScriptBuilder bad;
  bad.jump("nowhere");
  // script() throws invalid_argument when a jump names a label that was never defined.
  EXPECT_THROW((void)bad.script(), std::invalid_argument);
}

}  // namespace
}  // namespace brv::qrx

namespace brv::qrx {
namespace {

// The smallest record budget a script reads under (searched upward), checking that one less
// fails with the budget's message.
std::uint64_t smallest_budget(const std::vector<std::uint8_t>& bytes) {
  // A linear search upward: the first budget that reads is the answer. One less must fail with the
  // budget message.
  for (std::uint64_t budget = 0; budget < 1000; ++budget) {
    if (read_qrx_script(bytes, base::TextEncoding::ShiftJis, budget)) {
      if (budget > 0) {
        auto refused = read_qrx_script(bytes, base::TextEncoding::ShiftJis, budget - 1);
        EXPECT_FALSE(refused.has_value());
        if (!refused) {
          EXPECT_NE(refused.error().message().find("more records than its budget allows"), std::string::npos)
              << refused.error().message();
        }
      }
      return budget;
    }
  }
  ADD_FAILURE() << "no budget up to 1000 reads the script";
  return 0;
}

// A Comment followed by a TextIns of an ASCII page at TpWord version 105.
std::vector<std::uint8_t> text_script(std::string_view text) {
  tools::ScriptBuilder b;
  b.comment("a");
  b.text(tools::tw::ascii_page(text, 105), tools::qx::str_e("msg"));
  return b.bytes();
}

TEST(ReadQrxScript, RecordBudgetCountsCommandsOperandsAndPageNodes) {
  const auto short_page = text_script("abcde");
  const auto long_page = text_script("abcdefghijklmnopqrstuvwxy");
  const std::uint64_t short_budget = smallest_budget(short_page);
  const std::uint64_t long_budget = smallest_budget(long_page);
  EXPECT_GE(short_budget, 2u + 5u);  // two commands and the page's five characters at least
  // The long page has 25 characters against the short page's 5, so its budget is 20 records
  // higher.
  EXPECT_EQ(long_budget - short_budget, 20u);  // every further character node is one record
  // Without a budget nothing is counted.
  EXPECT_TRUE(read_qrx_script(long_page, base::TextEncoding::ShiftJis).has_value());
}

}  // namespace
}  // namespace brv::qrx
