// Tests of the script machine's number texts: integer and float parsing with their error
// texts, and the text form of floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "brenvoria/base/script_text.h"

namespace brv::base {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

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
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    double want;
  };
  const Case cases[] = {
      {"1.", 1.0}, {".5", 0.5}, {"1e3", 1000.0}, {"1E+3", 1000.0}, {"25e-1", 2.5},
      {" -2.5 ", -2.5}, {"+0.1", 0.1}, {"\u30001\u3000", 1.0}, {"007", 7.0},
      {"-INF", -inf}, {"inf", inf}, {"+Infinity", inf}, {"iNfInItY", inf},
      {"1e400", inf}, {"-1e400", -inf}, {"123456789e999999999999999999", inf},
      {"1e-400", 0.0}, {"0.000001e-999999999999999999", 0.0},
      {"0e999999", 0.0}, {"4.9e-324", 4.9e-324}, {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308}, {"1.7976931348623159e308", inf},
      // Nearest double, ties to even: 2^53 + 1 rounds down to 2^53.
      {"9007199254740993", 9007199254740992.0},
      {"0.30000000000000004", 0.30000000000000004},
  };
  for (const auto& c : cases) {
    const auto got = parse_float_text(c.text);
    ASSERT_TRUE(got.has_value()) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(*got, c.want) << testing::PrintToString(std::string(c.text));
  }
  // Signs of zero and NaN.
  EXPECT_TRUE(std::signbit(*parse_float_text("-1e-400")));
  EXPECT_TRUE(std::signbit(*parse_float_text("-0")));
  EXPECT_FALSE(std::signbit(*parse_float_text("0.0")));
  EXPECT_TRUE(std::isnan(*parse_float_text("nan")));
  EXPECT_TRUE(std::isnan(*parse_float_text("-NaN")));
}

TEST(ParseFloatText, Rejected) {
  for (const std::string_view text :
       {""sv, "  "sv, "1e"sv, "1e+"sv, "0x10"sv, "."sv, "-"sv, "+."sv, "1.2.3"sv, "1_000"sv, "1 000"sv,
        "1,5"sv, "e5"sv, ".e5"sv, "infinit"sv, "nan1"sv, "--1"sv, "1e5.5"sv, "\uFF11"sv, "1f"sv}) {
    const auto got = parse_float_text(text);
    ASSERT_FALSE(got.has_value()) << testing::PrintToString(std::string(text));
    EXPECT_EQ(got.error().expected, "Float");
    EXPECT_EQ(got.error().got, "Str(" + quote_script_text(text) + ")");
  }
  EXPECT_EQ(parse_float_text("").error().message(), "type mismatch: expected Float, got Str(\"\")");
}

// The try_ forms answer exactly as the error-building ones do, value for value and failure
// for failure, whatever the text holds.
TEST(TryParseNumberText, AgreesWithTheQuotingParse) {
  const std::string zeros(10'000, '0');
  const std::string texts[] = {
      "", " ", "\t\u3000", "0", "-0", "+0", "42", " 42 ", "\u3000" "42\u00A0", "-", "+", "--5", "+-5", "---5",
      "- 7", "1 2", "1.5", "-2.5", ".5", "1.", ".", "1e3", "1E+3", "1e", "1e+", "25e-1", "1e5.5", "1.2.3",
      "$1F", "$1f", "0x1f", "0X1F", "-$10", "$-10", "$", "0x", "-0x", "$G", "$0x10", "0x+1", "0x10",
      "2147483647", "2147483648", "-2147483649", "4294967297", "9223372036854775807", "9223372036854775808",
      "-9223372036854775808", "--9223372036854775808", "--9223372036854775809", "92233720368547758070",
      "$7FFFFFFFFFFFFFFF", "$8000000000000000", "$-8000000000000000", "$-8000000000000001",
      "99999999999999999999999999", "1e400", "-1e400", "1e-400", "-1e-400", "1.7976931348623159e308",
      "inf", "-INF", "+Infinity", "infinit", "nan", "-NaN", "nan1", "12abc", "1_000", "1,5", "1f",
      "\uFF11", "1\xFF", "\xFF", "\x01\u00AD\u2028", "a\"b\\c\n\r"s + '\0', "\u0378z", "\uE082",
      zeros, zeros + "1", zeros + "x", "$" + zeros + "F", zeros + ".5", zeros + "e", " " + zeros + "9 ",
      "1" + zeros, "0." + zeros + "1", zeros + "\u3000\u3000x",
  };
  for (const std::string& text : texts) {
    const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    const auto int_quoting = parse_int_text(text);
    const auto int_plain = try_parse_int_text(text);
    ASSERT_EQ(int_quoting.has_value(), int_plain.has_value()) << testing::PrintToString(shown);
    if (int_plain) {
      EXPECT_EQ(*int_quoting, *int_plain) << testing::PrintToString(shown);
    }

    const auto float_quoting = parse_float_text(text);
    const auto float_plain = try_parse_float_text(text);
    ASSERT_EQ(float_quoting.has_value(), float_plain.has_value()) << testing::PrintToString(shown);
    if (float_plain) {
      // Bit for bit, so the signs of zeros and NaNs count too.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*float_quoting), std::bit_cast<std::uint64_t>(*float_plain))
          << testing::PrintToString(shown);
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
