// Tests of the script machine's number texts: integer and float parsing with their error
// texts, and the text form of floats.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brenvoria/base/script_text.h"

namespace brv::base {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A double with all the digits that tell it from its neighbours, and its bits.
std::string describe(double d) {
  return fmt::format("{} ({:#018x})", d, std::bit_cast<std::uint64_t>(d));
}

// Doubles compared bit for bit, so 0.0 and -0.0 differ; a NaN matches any NaN.
testing::AssertionResult same_double(double got, double want) {
  if (std::isnan(got) && std::isnan(want)) return testing::AssertionSuccess();
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "got " << describe(got) << ", want " << describe(want);
}

TEST(ParseIntText, Accepted) {
  struct Case {
    std::string_view text;
    std::int32_t want;
  };
  const Case cases[] = {
      {" 42 ", 42}, {"\u3000" "42\u00A0", 42}, {"$FFFFFFFF", -1}, {"+7", 7}, {"-7", -7},
      {"$1F", 31}, {"$1f", 31}, {"0x1f", 31}, {"0X1F", 31}, {"-$10", -16}, {"$-10", -16},
      {"--5", 5}, {"+-5", -5}, {"-+5", -5}, {"0x+1", 1},
      {"4294967297", 1}, {"2147483648", -2147483648}, {"-2147483648", -2147483648},
      {"2147483647", 2147483647}, {"-2147483649", 2147483647},
      {"9223372036854775807", -1}, {"--9223372036854775808", 0},
      {"$7FFFFFFFFFFFFFFF", -1}, {"0", 0}, {"-0", 0}, {"007", 7}, {"0x0", 0},
      // The digits' own sign allows a magnitude of 2^63; leading zeros never overflow.
      {"$-8000000000000000", 0}, {"-9223372036854775807", 1},
      {"0x000000000000000000000000000000000000007FFFFFFFFFFFFFFF", -1},
  };
  for (const auto& c : cases) {
    const auto got = parse_int_text(c.text);
    ASSERT_TRUE(got.has_value()) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(*got, c.want) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(try_parse_int_text(c.text), c.want) << testing::PrintToString(std::string(c.text));
  }
}

TEST(ParseIntText, Rejected) {
  struct Case {
    std::string_view text;
    std::string_view got;
  };
  const Case cases[] = {
      {"", "empty string"},
      {" \t\u3000", "empty string"},
      {"-", "Str(\"-\")"},
      {"$", "Str(\"$\")"},
      {"0x", "Str(\"0x\")"},
      {"-0x", "Str(\"-0x\")"},
      {"- 7", "Str(\"- 7\")"},
      {"1.5", "Str(\"1.5\")"},
      {"12abc", "Str(\"12abc\")"},
      {"$G", "Str(\"$G\")"},
      {"$0x10", "Str(\"$0x10\")"},
      {"---5", "Str(\"---5\")"},
      {"1 2", "Str(\"1 2\")"},
      {"\uFF11", "Str(\"\uFF11\")"},  // full-width digit
      {"9223372036854775808", "Str(\"9223372036854775808\")"},
      {"-9223372036854775808", "Str(\"-9223372036854775808\")"},  // the outer sign is not the digits'
      {"$8000000000000000", "Str(\"$8000000000000000\")"},
      {"$-8000000000000001", "Str(\"$-8000000000000001\")"},
      {"--9223372036854775809", "Str(\"--9223372036854775809\")"},
      {"92233720368547758070", "Str(\"92233720368547758070\")"},  // one digit too many
      {"$80000000000000000", "Str(\"$80000000000000000\")"},
      {"99999999999999999999999999", "Str(\"99999999999999999999999999\")"},
      // The untrimmed text is quoted, with its escapes.
      {" x\t", "Str(\" x\\t\")"},
      {"a\"b\\c\n\r\0"sv, "Str(\"a\\\"b\\\\c\\n\\r\\0\")"},
      {"\x01\u00AD\u2028\u00A0x\u3000y \uE082\U0010FFFF", "Str(\"\\u{1}\\u{ad}\\u{2028}\\u{a0}x\\u{3000}y \\u{e082}\\u{10ffff}\")"},
      {"\u0378z", "Str(\"\\u{378}z\")"},  // unassigned
      {"\u3042\u00E9'", "Str(\"\u3042\u00E9'\")"},
      {"1\xFF", "Str(\"1\uFFFD\")"},  // bytes that are not UTF-8 show as U+FFFD
  };
  for (const auto& c : cases) {
    const auto got = parse_int_text(c.text);
    ASSERT_FALSE(got.has_value()) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(got.error().expected, "Int");
    EXPECT_EQ(got.error().got, c.got) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(try_parse_int_text(c.text), std::nullopt) << testing::PrintToString(std::string(c.text));
  }
  EXPECT_EQ(parse_int_text("12abc").error().message(), "type mismatch: expected Int, got Str(\"12abc\")");
  EXPECT_EQ(parse_int_text("").error().message(), "type mismatch: expected Int, got empty string");
}

// Runs of leading zeros of every length around the eight-byte steps the parser takes over
// them, ending in digits, in a character that is no digit, or at the end of the text.
TEST(ParseIntText, LeadingZeroRuns) {
  const auto value = [](const std::string& text) -> std::optional<std::int32_t> {
    const auto got = parse_int_text(text);
    if (got) return *got;
    return std::nullopt;
  };
  const auto got_text = [](const std::string& text) {
    const auto got = parse_int_text(text);
    return got ? std::string("(parsed)") : got.error().got;
  };
  for (std::size_t count = 0; count <= 25; ++count) {
    const std::string zeros(count, '0');
    SCOPED_TRACE(count);
    EXPECT_EQ(value(zeros + "12"), 12);
    EXPECT_EQ(value(" -" + zeros + "12 "), -12);
    EXPECT_EQ(value("$" + zeros + "1f"), 31);
    EXPECT_EQ(value("0x" + zeros + "7FFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(value(zeros + "9223372036854775807"), -1);
    EXPECT_EQ(value("$-" + zeros + "8000000000000000"), 0);
    EXPECT_EQ(got_text(zeros + "9223372036854775808"), "Str(\"" + zeros + "9223372036854775808\")");
    EXPECT_EQ(got_text(zeros + "x"), "Str(\"" + zeros + "x\")");
    EXPECT_EQ(got_text("1" + zeros + "x"), "Str(\"1" + zeros + "x\")");
    if (count > 0) {
      EXPECT_EQ(value(zeros), 0);
      EXPECT_EQ(value("$" + zeros), 0);
      EXPECT_EQ(got_text(zeros + "0x1"), "Str(\"" + zeros + "0x1\")");  // the prefix must come first
    }
  }
}

TEST(ParseFloatText, Accepted) {
  struct Case {
    std::string text;
    double want;
  };
  // Which side of the double range a value falls on rests on where its first significant digit
  // sits as much as on the written exponent, however many zeros come before that digit.
  const std::string zeros(1'100'000, '0');
  const Case cases[] = {
      {"1.", 1.0}, {".5", 0.5}, {"1e3", 1000.0}, {"1E+3", 1000.0}, {"25e-1", 2.5},
      {" -2.5 ", -2.5}, {"+0.1", 0.1}, {"\u30001\u3000", 1.0}, {"007", 7.0},
      {"-INF", -kInf}, {"inf", kInf}, {"+Infinity", kInf}, {"iNfInItY", kInf},
      {"1e400", kInf}, {"-1e400", -kInf}, {"123456789e999999999999999999", kInf},
      {"1e-400", 0.0}, {"0.000001e-999999999999999999", 0.0},
      {"0e999999", 0.0}, {"4.9e-324", 4.9e-324}, {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308}, {"1.7976931348623159e308", kInf},
      // Nearest double, ties to even: 2^53 + 1 rounds down to 2^53.
      {"9007199254740993", 9007199254740992.0},
      {"0.30000000000000004", 0.30000000000000004},
      // Zeros keep their sign, a zero from underflow too; NaN in either case, with either sign.
      {"-1e-400", -0.0}, {"-0", -0.0}, {"0.0", 0.0}, {"nan", kNan}, {"-NaN", kNan},
      // Exponents past the 64-bit range.
      {"0.001e99999999999999999999999", kInf}, {"-100e-99999999999999999999999", -0.0},
      // 1e-400 and 1e399, written with 1,100,000 zeros.
      {"1" + zeros + "e-1100400", 0.0}, {"-1" + zeros + "e-1100400", -0.0},
      {"0." + zeros + "1e1100400", kInf}, {"-0." + zeros + "1e1100400", -kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text));
    const auto got = parse_float_text(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(same_double(*got, c.want));
    const auto tried = try_parse_float_text(c.text);
    ASSERT_TRUE(tried.has_value());
    EXPECT_TRUE(same_double(*tried, c.want));
  }
}

TEST(ParseFloatText, Rejected) {
  for (const std::string_view text :
       {""sv, "  "sv, "1e"sv, "1e+"sv, "0x10"sv, "."sv, "-"sv, "+."sv, "1.2.3"sv, "1_000"sv, "1 000"sv,
        "1,5"sv, "e5"sv, ".e5"sv, "infinit"sv, "nan1"sv, "--1"sv, "1e5.5"sv, "\uFF11"sv, "1f"sv}) {
    const auto got = parse_float_text(text);
    ASSERT_FALSE(got.has_value()) << testing::PrintToString(std::string(text));
    EXPECT_EQ(got.error().expected, "Float");
    EXPECT_EQ(got.error().got, "Str(" + quote_script_text(text) + ")");
    EXPECT_EQ(try_parse_float_text(text), std::nullopt) << testing::PrintToString(std::string(text));
  }
  EXPECT_EQ(parse_float_text("").error().message(), "type mismatch: expected Float, got Str(\"\")");
}

// Texts read both as integers and as floats, with what each parse must answer. The two
// grammars share the trimming, the signs and the leading zeros and part at prefixes, points,
// exponents and the words; the runs of 10,000 zeros go through the integer parser's eight-byte
// skipping and the float parser's long mantissas. A float value is written as a literal of the
// same text where C++ has one, so the compiler's rounding is the reference.
TEST(ParseNumberText, OneTextBothWays) {
  // A rejection: the error holds Str("...") with the untrimmed input quoted, except that an
  // integer text of White_Space only is an "empty string".
  enum class Reject { Quoted, Blank };
  using enum Reject;
  struct Row {
    std::string text;
    std::variant<std::int32_t, Reject> as_int;
    std::variant<double, Reject> as_float;
  };
  const std::string zeros(10'000, '0');
  const Row rows[] = {
      // White space only.
      {" ", Blank, Quoted},
      {"\t\u3000", Blank, Quoted},
      {"\v\f\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F", Blank, Quoted},
      // Plain numbers, signs and trimming.
      {"0", 0, 0.0},
      {"-0", 0, -0.0},
      {"+0", 0, 0.0},
      {"42", 42, 42.0},
      {" 42 ", 42, 42.0},
      {"\u3000" "42\u00A0", 42, 42.0},
      {"\v\u00857\u2029\f", 7, 7.0},
      {"+", Quoted, Quoted},
      {"--5", 5, Quoted},
      {"+-5", -5, Quoted},
      {"---5", Quoted, Quoted},
      {"- 7", Quoted, Quoted},
      {"1 2", Quoted, Quoted},
      // Characters that are not White_Space, though other rules count them as space.
      {"7\u200B", Quoted, Quoted},
      {"\u180E" "7", Quoted, Quoted},
      {"\x1F" "7", Quoted, Quoted},
      // Points and exponents: floats only.
      {"1.5", Quoted, 1.5},
      {"-2.5", Quoted, -2.5},
      {".5", Quoted, .5},
      {"1.", Quoted, 1.},
      {".", Quoted, Quoted},
      {"1e3", Quoted, 1e3},
      {"1E+3", Quoted, 1E+3},
      {"25e-1", Quoted, 25e-1},
      {"1e", Quoted, Quoted},
      {"1e+", Quoted, Quoted},
      {"1e5.5", Quoted, Quoted},
      {"1.2.3", Quoted, Quoted},
      // Hexadecimal: integers only.
      {"$1F", 31, Quoted},
      {"$1f", 31, Quoted},
      {"0x1f", 31, Quoted},
      {"0X1F", 31, Quoted},
      {"-$10", -16, Quoted},
      {"$-10", -16, Quoted},
      {"0x+1", 1, Quoted},
      {"0x10", 16, Quoted},
      {"$", Quoted, Quoted},
      {"0x", Quoted, Quoted},
      {"-0x", Quoted, Quoted},
      {"$G", Quoted, Quoted},
      {"$0x10", Quoted, Quoted},
      {"$7FFFFFFFFFFFFFFF", -1, Quoted},
      {"$8000000000000000", Quoted, Quoted},
      {"$-8000000000000000", 0, Quoted},
      {"$-8000000000000001", Quoted, Quoted},
      // Integers keep the low 32 bits of a 64-bit value; floats round to the nearest double.
      {"2147483647", 2147483647, 2147483647.0},
      {"2147483648", INT32_MIN, 2147483648.0},
      {"-2147483649", 2147483647, -2147483649.0},
      {"4294967297", 1, 4294967297.0},
      {"9223372036854775807", -1, 9223372036854775807.0},
      {"9223372036854775808", Quoted, 9223372036854775808.0},
      {"-9223372036854775808", Quoted, -9223372036854775808.0},
      {"--9223372036854775808", 0, Quoted},
      {"--9223372036854775809", Quoted, Quoted},
      {"92233720368547758070", Quoted, 92233720368547758070.0},
      {"99999999999999999999999999", Quoted, 99999999999999999999999999.0},
      // Out of the double range, and the words.
      {"1e400", Quoted, kInf},
      {"-1e400", Quoted, -kInf},
      {"1e-400", Quoted, 0.0},
      {"-1e-400", Quoted, -0.0},
      {"1.7976931348623159e308", Quoted, kInf},
      {"inf", Quoted, kInf},
      {"-INF", Quoted, -kInf},
      {"+Infinity", Quoted, kInf},
      {"infinit", Quoted, Quoted},
      {"nan", Quoted, kNan},
      {"-NaN", Quoted, kNan},
      {"nan1", Quoted, Quoted},
      // Other characters, unprintable ones, bytes that are not UTF-8, and NUL: the whole text
      // counts, not the part before a NUL.
      {"12abc", Quoted, Quoted},
      {"1_000", Quoted, Quoted},
      {"1,5", Quoted, Quoted},
      {"1f", Quoted, Quoted},
      {"1\xFF", Quoted, Quoted},
      {"\xFF", Quoted, Quoted},
      {" \xFF", Quoted, Quoted},
      {"\x01\u00AD\u2028", Quoted, Quoted},
      {"a\"b\\c\n\r\0"s, Quoted, Quoted},
      {"7\0"s, Quoted, Quoted},
      {"\u0378z", Quoted, Quoted},
      {"\uE082", Quoted, Quoted},
      // Long runs of zeros.
      {zeros, 0, 0.0},
      {zeros + "1", 1, 1.0},
      {zeros + "x", Quoted, Quoted},
      {"$" + zeros + "F", 15, Quoted},
      {zeros + ".5", Quoted, 0.5},
      {zeros + "e", Quoted, Quoted},
      {" " + zeros + "9 ", 9, 9.0},
      {"1" + zeros, Quoted, kInf},
      {"-1" + zeros, Quoted, -kInf},
      {"0." + zeros + "1", Quoted, 0.0},
      {"1" + zeros + "e-10000", Quoted, 1.0},
      {zeros + "\u3000\u3000x", Quoted, Quoted},
  };
  for (const Row& row : rows) {
    const std::string& text = row.text;
    SCOPED_TRACE(testing::PrintToString(text.size() > 40 ? text.substr(0, 40) + "..." : text));
    const std::string quoted = "Str(" + quote_script_text(text) + ")";

    const auto as_int = parse_int_text(text);
    if (const auto* want = std::get_if<std::int32_t>(&row.as_int)) {
      ASSERT_TRUE(as_int.has_value()) << as_int.error().message();
      EXPECT_EQ(*as_int, *want);
      EXPECT_EQ(try_parse_int_text(text), *want);
    } else {
      ASSERT_FALSE(as_int.has_value()) << *as_int;
      EXPECT_EQ(as_int.error().expected, "Int");
      EXPECT_EQ(as_int.error().got, std::get<Reject>(row.as_int) == Blank ? "empty string" : quoted);
      EXPECT_EQ(try_parse_int_text(text), std::nullopt);
    }

    const auto as_float = parse_float_text(text);
    if (const auto* want = std::get_if<double>(&row.as_float)) {
      ASSERT_TRUE(as_float.has_value()) << as_float.error().message();
      EXPECT_TRUE(same_double(*as_float, *want));
      const auto tried = try_parse_float_text(text);
      ASSERT_TRUE(tried.has_value());
      EXPECT_TRUE(same_double(*tried, *want));
    } else {
      ASSERT_EQ(std::get<Reject>(row.as_float), Quoted) << "a float error always quotes";
      ASSERT_FALSE(as_float.has_value()) << *as_float;
      EXPECT_EQ(as_float.error().expected, "Float");
      EXPECT_EQ(as_float.error().got, quoted);
      EXPECT_EQ(try_parse_float_text(text), std::nullopt);
    }
  }
}

TEST(FormatScriptFloat, Cases) {
  struct Case {
    double value;
    std::string_view want;
  };
  const Case cases[] = {
      {3.0, "3"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1e23, "99999999999999991611392"},
      {-4294967296.0, "-4294967296"},
      {0.30000000000000004, "0.30000000000000004"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {1e-7, "0.0000001"},
      {123456.789, "123456.789"},
      {4503599627370495.5, "4503599627370495.5"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_script_float(c.value), c.want) << c.value;
  }
  // The extremes: the largest double prints all 309 digits, the smallest subnormal its one
  // significant digit after 323 zeros; neither uses an exponent.
  const std::string max = format_script_float(std::numeric_limits<double>::max());
  EXPECT_EQ(max.size(), 309u);
  EXPECT_TRUE(max.starts_with("17976931348623157"));
  const std::string min = format_script_float(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(min, "0." + std::string(323, '0') + "5");
  EXPECT_EQ(format_script_float(-std::numeric_limits<double>::denorm_min()), "-" + min);
  // Every printed text reads back to the same double.
  for (const double v : {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 5e-324, 1e300, 6.02214076e23, -7.25e-5}) {
    const auto back = parse_float_text(format_script_float(v));
    ASSERT_TRUE(back.has_value()) << v;
    EXPECT_EQ(*back, v);
  }
}

TEST(AsciiHelpers, CaseAndSlices) {
  EXPECT_EQ(to_ascii_lower("AbZ\u00C0\u0130["), "abz\u00C0\u0130[");
  EXPECT_EQ(to_ascii_upper("azB\u00E0`{"), "AZB\u00E0`{");
  EXPECT_EQ(str_slice_checked("a\u3042b", 1, 3), "\u3042");
  EXPECT_EQ(str_slice_checked("a\u3042b", 0, 4), "a\u3042b");
  EXPECT_EQ(str_slice_checked("abc", 2, 2), "c");
  EXPECT_EQ(str_slice_checked("a\u3042b", 2, 3), std::nullopt);  // starts inside a character
  EXPECT_EQ(str_slice_checked("a\u3042b", 1, 2), std::nullopt);  // ends inside a character
  EXPECT_EQ(str_slice_checked("abc", 2, 3), std::nullopt);
  EXPECT_EQ(str_slice_checked("abc", 2, 1), std::nullopt);
  EXPECT_EQ(str_slice_checked("", 0, 0), std::nullopt);
  EXPECT_EQ(str_slice_checked("abc", 0, std::numeric_limits<std::size_t>::max()), std::nullopt);
}

}  // namespace
}  // namespace brv::base
