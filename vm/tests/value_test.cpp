// Script values: text, integer, truth and double conversions, the checked conversions and the
// coercion to declared types, property naming and the list helpers.
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"

#include <cmath>
#include <limits>

#include "brenvoria/vm/builtins.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {
namespace {

// Short constructors keep each case table to one line per value; S and A move their argument into
// the value.
VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue F(double v) { return VmValue::flt(v); }
VmValue B(bool v) { return VmValue::boolean(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }
VmValue A(std::vector<VmValue> v) { return VmValue::array(std::move(v)); }

TEST(VmValueTest, TextForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { VmValue v; const char* text; };
  // Doubles print in plain decimal with no exponent and no trailing zeros, so 1e20 gives
  // twenty-one digits and 3.0 gives 3. Arrays and structures print as empty text.
  const Case cases[] = {
      {VmValue(), ""}, {I(-42), "-42"}, {I(1ll << 40), "1099511627776"}, {F(3.0), "3"}, {F(-0.0), "-0"},
      {F(1e20), "100000000000000000000"}, {F(0.1), "0.1"}, {F(1e-7), "0.0000001"}, {F(nan), "NaN"},
      {F(-inf), "-inf"}, {B(true), "TRUE"}, {B(false), "FALSE"}, {S("abc"), "abc"}, {A({I(1)}), ""},
      {VmValue::structure({{"k", I(1)}}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.to_text(), c.text) << c.text;
}

TEST(VmValueTest, IntegerRoundsHalfToEvenAndClamps) {
  struct Case { VmValue v; std::int64_t want; };
  // Halves round to the even neighbour (2.5 to 2, 3.5 to 4, -0.5 to 0). Doubles outside the 32-bit
  // range clamp to its bounds, and NaN and infinity give 0. An array gives its element count, 3
  // here.
  const Case cases[] = {
      {F(2.5), 2}, {F(3.5), 4}, {F(-2.5), -2}, {F(-0.5), 0}, {F(0.5), 0}, {F(1.5), 2}, {F(2.4999), 2},
      {F(-3.5), -4}, {F(3e9), 2147483647}, {F(-3e9), -2147483648LL},
      {F(std::numeric_limits<double>::quiet_NaN()), 0}, {F(std::numeric_limits<double>::infinity()), 0},
      {S("abc"), 0}, {S(" 12 "), 12}, {S("$FF"), 255}, {I(1ll << 40), 1ll << 40}, {B(true), 1}, {VmValue(), 0},
      {A({I(1), I(2), I(3)}), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.to_int(), c.want) << c.v.to_text();
}

TEST(VmValueTest, Truth) {
  struct Case { VmValue v; bool want; };
  // Word forms count only when the whole text matches, in any case, so a trailing space makes
  // "true " false. Numeric text is trimmed and may be hex. Text that is not an integer, such as
  // "1.5", is false.
  const Case cases[] = {
      {S("TRUE"), true}, {S("False"), false}, {S("yes"), false}, {S("2"), true}, {S("true "), false},
      {S(" 3 "), true}, {S("0x10"), true}, {S("0"), false}, {S("1.5"), false}, {S(""), false},
      {F(std::numeric_limits<double>::quiet_NaN()), false}, {F(-0.0), false}, {F(0.1), true},
      {VmValue::structure({}), false}, {A({VmValue()}), true}, {I(0), false}, {I(1ll << 40), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.to_bool(), c.want) << c.v.to_text();
}

TEST(VmValueTest, Double) {
  EXPECT_EQ(S(" 1e3 ").to_float(), 1000.0);
  // A comma is not read as a decimal point, so the text does not parse and gives 0.
  EXPECT_EQ(S("1,5").to_float(), 0.0);
  EXPECT_EQ(I(-7).to_float(), -7.0);
  // As with to_int, an array converts to its element count.
  EXPECT_EQ(A({I(1), I(2)}).to_float(), 2.0);
}

TEST(VmValueTest, CheckedConversions) {
  // Integers wrap to 32 bits rather than clamp: 4294967297 is 2^32 + 1 and keeps only the 1, and
  // 2^31 wraps to the lowest negative value.
  EXPECT_EQ(I(4294967297LL).to_int_checked().value(), 1);
  EXPECT_EQ(I(2147483648LL).to_int_checked().value(), -2147483648LL);
  EXPECT_EQ(F(2.5).to_int_checked().value(), 2);
  EXPECT_EQ(S("x").to_int_checked().value(), 0);
  // Arrays and structures make every checked form fail, with an error naming both the wanted kind
  // and the actual one.
  for (const VmValue& bad : {A({}), VmValue::structure({})}) {
    const char* got = bad.is_array() ? "Array" : "Struct";
    EXPECT_EQ(bad.to_int_checked().error(), VmError::type_mismatch("Int", got));
    EXPECT_EQ(bad.to_bool_checked().error(), VmError::type_mismatch("Bool", got));
    EXPECT_EQ(bad.to_float_checked().error(), VmError::type_mismatch("Float", got));
  }
}

TEST(VmValueTest, CoerceToType) {
  // In these cases code 1 gives Int, 2 Float, 3 Bool and 4 text, and code 0 keeps the value
  // unchanged. Integers wrap (2^40 leaves 0) while doubles clamp (1e10 gives 2147483647).
  EXPECT_EQ(I(1ll << 40).coerce_to_type(1).value(), I(0));
  EXPECT_EQ(I(2147483648LL).coerce_to_type(1).value(), I(-2147483648LL));
  EXPECT_EQ(F(1e10).coerce_to_type(1).value(), I(2147483647));
  EXPECT_EQ(S("12").coerce_to_type(1).value(), I(12));
  EXPECT_EQ(S("x").coerce_to_type(1).value(), I(0));
  // Only the Int target rejects an array here; a text target turns it into empty text, matching
  // to_text.
  EXPECT_EQ(A({I(1)}).coerce_to_type(1).error().message(), "type mismatch: expected Int, got Array");
  EXPECT_EQ(A({I(1)}).coerce_to_type(4).value(), S(""));
  EXPECT_EQ(A({I(1)}).coerce_to_type(0).value(), A({I(1)}));
  EXPECT_EQ(I(3).coerce_to_type(2).value(), F(3.0));
  EXPECT_EQ(S("0").coerce_to_type(3).value(), B(false));
  EXPECT_EQ(F(1.5).coerce_to_type(4).value(), S("1.5"));
}

TEST(VmValueTest, CopiesAreIndependentAndKindSensitive) {
  VmValue a = A({S("x"), I(1)});
  VmValue b = a;
  // Assigning a new array to the copy must leave the original list untouched.
  b = A({S("y")});
  EXPECT_EQ(a, A({S("x"), I(1)}));
  // Equality compares kind as well as content, so 1 and 1.0 differ, and so do the text "1" and the
  // integer 1.
  EXPECT_NE(I(1), F(1.0));
  EXPECT_NE(S("1"), I(1));
  EXPECT_EQ(std::move(S("t")).into_text(), "t");
}

TEST(VmValueTest, PropertyNameFromValue) {
  struct Case { VmValue v; const char* want; };
  const Case cases[] = {
      {S(" 16 "), "fontheight"}, {S("PR_FontName"), "fontname"}, {S("pr_left"), "pr_left"}, {S("+3"), "left"},
      {S("-3"), "-3"}, {S("70000"), "70000"}, {I(-1), "prop_65535"}, {I(65536), "name"}, {I(172), "paddingright"},
      {S("173"), "prop_173"}, {S("OnLBtnDown"), "onlbtndown"}, {F(3.0), "left"},
  };
  // Matching ignores case and surrounding spaces. An integer argument of -1 reaches prop_65535,
  // and a number with no name falls back to a prop_ name. Numeric text out of range, such as
  // "70000" or "-3", comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(property_name_from_value(c.v), c.want) << c.v.to_text();
}

TEST(VmValueTest, ListHelpers) {
  EXPECT_EQ(values_to_texts({I(1), B(true), VmValue()}), (std::vector<std::string>{"1", "TRUE", ""}));
  EXPECT_EQ(texts_to_values({"a", "b"}), (std::vector<VmValue>{S("a"), S("b")}));
  EXPECT_EQ(texts_into_values({"c"}), (std::vector<VmValue>{S("c")}));
  const std::vector<BuiltinArg> args = {{std::nullopt, I(-3)}, {std::nullopt, S("5")}, {std::nullopt, F(2.5)},
                                        {std::string("arr"), A({I(1), I(2)})}};
  // Argument names are ignored. The negative value gives 0, the double 2.5 rounds to 2, and the
  // two-element array counts as 2.
  EXPECT_EQ(values_to_ints(args), (std::vector<std::uint64_t>{0, 5, 2, 2}));
}

}  // namespace
}  // namespace brv::vm
