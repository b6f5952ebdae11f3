// Tests of the ASCII helpers: plain decimal numbers at the edges of their types, the
// extension-hint form, case-insensitive equality and the white-space set.
#include "brenvoria/base/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace brv::base {
namespace {

// Each row is parsed as three types at once. A value outside a type's range gives no value, and so
// does a minus sign for an unsigned type or any byte besides one leading sign and digits. Leading
// zeros and a '+' are accepted, so "+7" and "007" both give 7.
TEST(ParseDecimal, AcceptsOnlyPlainNumbersInRange) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> as_i64;
    std::optional<std::uint32_t> as_u32;
    std::optional<std::uint8_t> as_u8;
  };
  constexpr std::optional<std::int64_t> kMin64 = INT64_MIN;
  for (const Case& c : {
           // The rows walk each type's edges: 255 and 256 for the eight-bit type, 4294967295 and
           // 4294967296 for the 32-bit one, and one past the 64-bit maximum and minimum, which
           // must give no value rather than wrap.
           Case{"0", 0, 0u, std::uint8_t{0}},
           Case{"+7", 7, 7u, std::uint8_t{7}},
           Case{"007", 7, 7u, std::uint8_t{7}},
           Case{"-7", -7, std::nullopt, std::nullopt},
           Case{"255", 255, 255u, std::uint8_t{255}},
           Case{"256", 256, 256u, std::nullopt},
           Case{"4294967295", 4294967295, 4294967295u, std::nullopt},
           Case{"4294967296", 4294967296, std::nullopt, std::nullopt},
           Case{"9223372036854775807", INT64_MAX, std::nullopt, std::nullopt},
           Case{"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
           Case{"-9223372036854775808", kMin64, std::nullopt, std::nullopt},
           Case{"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt},
           Case{"99999999999999999999999", std::nullopt, std::nullopt, std::nullopt},
           Case{"", std::nullopt, std::nullopt, std::nullopt},
           Case{"+", std::nullopt, std::nullopt, std::nullopt},
           Case{"-", std::nullopt, std::nullopt, std::nullopt},
           Case{"++1", std::nullopt, std::nullopt, std::nullopt},
           Case{" 1", std::nullopt, std::nullopt, std::nullopt},
           Case{"1 ", std::nullopt, std::nullopt, std::nullopt},
           Case{"0x1", std::nullopt, std::nullopt, std::nullopt},
           Case{"1e3", std::nullopt, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(parse_decimal<std::int64_t>(c.text), c.as_i64) << c.text;
    EXPECT_EQ(parse_decimal<std::uint32_t>(c.text), c.as_u32) << c.text;
    EXPECT_EQ(parse_decimal<std::uint8_t>(c.text), c.as_u8) << c.text;
  }
}

TEST(Ascii, ExtensionHintsCaseAndSpace) {
  // Leading dots are stripped and ASCII letters are lower-cased, so "..Ogg" gives "ogg" and a hint
  // made only of dots becomes empty.
  EXPECT_EQ(normalise_extension_hint(".PNG"), "png");
  EXPECT_EQ(normalise_extension_hint("..Ogg"), "ogg");
  EXPECT_EQ(normalise_extension_hint("wav"), "wav");
  EXPECT_EQ(normalise_extension_hint("..."), "");
  EXPECT_EQ(normalise_extension_hint("a.B"), "a.b");  // only leading dots go
  EXPECT_EQ(normalise_extension_hint("\xC3\x89XE"), "\xC3\x89xe");  // non-ASCII bytes untouched

  EXPECT_TRUE(ascii_iequals("Save.DAT", "save.dat"));
  EXPECT_FALSE(ascii_iequals("save.dat", "save.da"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
  EXPECT_FALSE(ascii_iequals("@", "`"));                // the bytes next to A-Z and a-z

  // All 256 byte values are tried, so high bytes such as 0xA0 or 0x85, which are negative as a
  // signed char, must be rejected too. Only the six listed bytes count as space.
  for (int c = 0; c < 256; ++c) {
    const bool want = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(is_ascii_space(static_cast<char>(c)), want) << c;
  }
}

}  // namespace
}  // namespace brv::base
