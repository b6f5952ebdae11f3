// Tests of operand, operation and expression reading, and of the property and effect names.
#include "brenvoria/qrx/expr.h"

#include <gtest/gtest.h>

#include "brenvoria/tools/qrx_writer.h"

namespace brv::qrx {
namespace {

using base::TextEncoding;
namespace qx = tools::qx;

// Every reader here decodes strings as Shift_JIS.
QrxReader reader_of(const std::vector<std::uint8_t>& b) { return QrxReader(b, TextEncoding::ShiftJis); }

// Tag 1 is Int (little-endian, so FF FF FF FF reads as -1), tag 2 is an 80-bit Float, tag 3 is
// Flag (a nonzero byte such as 2 reads true) and tag 4 is a length-prefixed String. Any other tag,
// 0, 9 and 255 included, reads as a variable name that keeps the tag.
TEST(ReadParam, EveryTag) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    Param want;
  };
  tools::QrxWriter f;
  // The Float case takes its ten bytes from the writer's f80 rather than spelling them out by
  // hand.
  f.u8(2).f80(-2.5);
  const std::vector<Case> cases = {
      {{1, 0xFF, 0xFF, 0xFF, 0xFF}, qx::int_p(-1)},
      {f.bytes(), qx::float_p(-2.5)},
      {{3, 2}, qx::flag_p(true)},
      {{3, 0}, qx::flag_p(false)},
      {{4, 2, 0, 0, 0, 'h', 'i'}, qx::str_p("hi")},
      {{0, 1, 0, 0, 0, 'a'}, qx::var_p("a", 0)},
      {{9, 1, 0, 0, 0, 'b'}, qx::var_p("b", 9)},
      {{255, 0, 0, 0, 0}, qx::var_p("", 255)},
  };
  for (const auto& c : cases) {
    auto r = reader_of(c.bytes);
    auto got = read_param(r);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want) << "tag " << int(c.bytes[0]);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

// A Func carries one id byte after the operand count. Other operators, such as DimTo, read none
// and leave func_id empty.
TEST(ReadOpeData, FuncReadsOneIdByteBetweenCountAndOperands) {
  tools::QrxWriter w;
  w.ope_data(qx::func(42, "____t", {qx::int_p(7)}));
  w.ope_data(qx::op(Operator::DimTo, "x", {qx::int_p(1)}));
  auto r = reader_of(w.bytes());
  const auto f = read_ope_data(r).value();
  EXPECT_EQ(f.op, Operator::Func);
  EXPECT_EQ(f.func_id, std::optional<std::uint8_t>(42));
  EXPECT_EQ(f.target_var, "____t");
  EXPECT_EQ(f.args, std::vector<Param>{qx::int_p(7)});
  const auto d = read_ope_data(r).value();
  EXPECT_EQ(d.op, Operator::DimTo);
  EXPECT_FALSE(d.func_id.has_value());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ReadOpeData, Failures) {
  // Operator 21 at offset 500.
  std::vector<std::uint8_t> b(500, 0);
  b.push_back(21);
  QrxReader r(b, TextEncoding::ShiftJis);
  r.skip(500);
  EXPECT_EQ(read_ope_data(r).error(), QrxError::unknown_operator(21, 500));

  // A Func whose id byte is missing.
  tools::QrxWriter w;
  // The operator byte is at 0, the empty target's length at 1 to 4 and the count at 5 to 8. So the
  // missing id byte is reported at 9, with 0 of 1 bytes present.
  w.u8(11).text("").u32(0);
  auto r2 = reader_of(w.bytes());
  EXPECT_EQ(read_ope_data(r2).error(), QrxError::unexpected_eof(9, 1, 0));

  // A huge operand count fails where the data ends, without reserving for it.
  tools::QrxWriter big;
  // The first operand (tag plus i32) fills offsets 9 to 13. The second operand's tag at 14 is
  // absent, so the read fails there, long before the declared count.
  big.u8(1).text("").u32(0xFFFFFFFF).u8(1).i32(5);
  auto r3 = reader_of(big.bytes());
  EXPECT_EQ(read_ope_data(r3).error(), QrxError::unexpected_eof(14, 1, 0));
}

TEST(ReadOpeList, EmptyAndNested) {
  tools::QrxWriter w;
  w.ope_list({});
  const BrenParser two = qx::expr({qx::op(Operator::Plus, "a", {qx::var_p("b", 5), qx::float_p(0.5)}),
                                  qx::op(Operator::ComboStr, "c", {qx::str_p("x"), qx::flag_p(true)})});
  // An empty inner list sits between two two-operation lists, so list boundaries must be kept
  // exactly.
  w.ope_list_list({two, {}, two});
  auto r = reader_of(w.bytes());
  EXPECT_EQ(read_ope_list(r).value(), BrenParser{});
  const auto list = read_ope_list_list(r).value();
  EXPECT_EQ(list, (std::vector<BrenParser>{two, {}, two}));
  EXPECT_EQ(r.remaining(), 0u);
}

// qrx_property_name gives the PR_ constants, and property_name_of_id gives lowercase names. Ids
// past the table, up to 65535, fall back to "prop_<id>".
TEST(PropertyNames, ConstantsAndCanonicalNames) {
  EXPECT_EQ(qrx_property_name(0), "PR_NAME");
  EXPECT_EQ(qrx_property_name(36), "PR_ONLBTNDOWN");
  EXPECT_EQ(qrx_property_name(172), "PR_PADDINGRIGHT");
  EXPECT_EQ(property_name_of_id(0), "name");
  EXPECT_EQ(property_name_of_id(15), "fontname");
  EXPECT_EQ(property_name_of_id(16), "fontheight");
  EXPECT_EQ(property_name_of_id(172), "paddingright");
  EXPECT_EQ(property_name_of_id(173), "prop_173");
  EXPECT_EQ(property_name_of_id(65535), "prop_65535");
  // Spot checks across the table, so a shifted entry shows.
  EXPECT_EQ(property_name_of_id(50), "text");
  EXPECT_EQ(property_name_of_id(99), "cursor");
  EXPECT_EQ(property_name_of_id(125), "value");
  EXPECT_EQ(property_name_of_id(165), "fontchangeabled");
}

// Codes 1 to 2 are fade, 3 to 6 wipe, 7 to 10 slide, 11 to 14 blinds and 15 to 20 rule. Any code
// outside 0 to 20, including -1 and INT64_MIN, formats as "wipe_<code>".
TEST(EffectNames, Families) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "none"},   {1, "fade"},    {2, "fade"},   {3, "wipe"},       {6, "wipe"},    {7, "slide"},
      {10, "slide"}, {11, "blinds"}, {14, "blinds"}, {15, "rule"},     {20, "rule"},   {21, "wipe_21"},
      {-1, "wipe_-1"}, {INT64_MIN, "wipe_-9223372036854775808"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(effect_name_of_code(code), want) << code;
}

}  // namespace
}  // namespace brv::qrx
