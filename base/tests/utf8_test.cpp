// Tests of UTF-8 validation, decoding and the lossy conversion (WHATWG replacement of each
// maximal invalid subpart by one U+FFFD).
#include "brenvoria/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brv::base {
namespace {

using namespace std::string_view_literals;

// An encoder written out here so the exhaustive round trip doesn't check utf8_append
// against itself. It encodes surrogates too, to produce the invalid forms.
std::string encode_reference(char32_t cp) {
  // Splits cp into 6-bit groups by division instead of shifts. For U+20AC (8364): 0xE0 + 8364/4096
  // = 0xE2, 0x80 + 130 % 64 = 0x82, 0x80 + 8364 % 64 = 0xAC, giving E2 82 AC.
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 + cp / 64);
    s += static_cast<char>(0x80 + cp % 64);
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 + cp / 4096);
    s += static_cast<char>(0x80 + cp / 64 % 64);
    s += static_cast<char>(0x80 + cp % 64);
  } else {
    // 262144 is 2^18. For U+1F600 (128512): F0, then 0x80 + 31 = 9F, 0x80 + 24 = 98, 0x80 + 0 =
    // 80, the same bytes the lossy test uses for that emoji.
    s += static_cast<char>(0xF0 + cp / 262144);
    s += static_cast<char>(0x80 + cp / 4096 % 64);
    s += static_cast<char>(0x80 + cp / 64 % 64);
    s += static_cast<char>(0x80 + cp % 64);
  }
  return s;
}

// The cases sit at the edges of each sequence length and around the surrogates and U+10FFFF. They
// also cover overlong forms, truncated sequences and a stray extra continuation byte after a
// complete one.
TEST(Utf8, Validity) {
  struct Case {
    std::string_view in;
    bool valid;
  };
  const Case cases[] = {
      {""sv, true},
      {"plain ascii"sv, true},
      {"a\0b"sv, true},
      {"\xC2\x80"sv, true},
      {"\xDF\xBF"sv, true},
      {"\xE0\xA0\x80"sv, true},
      {"\xED\x9F\xBF"sv, true},      // U+D7FF, just below the surrogates
      {"\xEE\x80\x80"sv, true},      // U+E000, just above
      {"\xEF\xBF\xBF"sv, true},
      {"\xF0\x90\x80\x80"sv, true},
      {"\xF4\x8F\xBF\xBF"sv, true},  // U+10FFFF
      {"\xC0\x80"sv, false},         // overlong NUL
      {"\xC1\xBF"sv, false},
      {"\xE0\x80\x80"sv, false},     // overlong
      {"\xE0\x9F\xBF"sv, false},
      {"\xF0\x80\x80\x80"sv, false},
      {"\xF0\x8F\xBF\xBF"sv, false},
      {"\xED\xA0\x80"sv, false},     // U+D800
      {"\xED\xBF\xBF"sv, false},     // U+DFFF
      {"\xF4\x90\x80\x80"sv, false}, // U+110000
      {"\xF5\x80\x80\x80"sv, false},
      {"\xF8\x88\x80\x80\x80"sv, false},
      {"\xFF"sv, false},
      {"\x80"sv, false},
      {"\xC2"sv, false},
      {"\xE2\x82"sv, false},
      {"\xF0\x9F\x98"sv, false},
      {"ok\xC2"sv, false},
      {"\xC2z"sv, false},
      {"\xE2\x82\xAC\xAC"sv, false},
  };
  // The sv literals keep embedded NULs, since the suffix takes the full literal length.
  // PrintToString of the std::string copy shows NUL and high bytes readably in the failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.in), c.valid) << testing::PrintToString(std::string(c.in));
}

// Covers all 0x110000 code points. ASSERT stops at the first mismatch, so one broken range yields
// one message. Surrogates are encoded only to confirm the validator rejects them, then skipped.
TEST(Utf8, EveryCodePointRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::string ref = encode_reference(cp);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    ASSERT_EQ(is_valid_utf8(ref), !surrogate) << std::hex << static_cast<std::uint32_t>(cp);
    if (surrogate) continue;
    std::string appended;
    utf8_append(appended, cp);
    ASSERT_EQ(appended, ref) << std::hex << static_cast<std::uint32_t>(cp);
    const Utf8Step one = utf8_decode_one(ref);
    ASSERT_TRUE(one.valid && one.cp == cp && one.len == ref.size()) << std::hex << static_cast<std::uint32_t>(cp);
    // The leading "x" forces decode_last to find where the final sequence starts, not just take
    // the whole input, so len must equal the encoding's own length.
    const Utf8Step last = utf8_decode_last("x" + ref);
    ASSERT_TRUE(last.valid && last.cp == cp && last.len == ref.size()) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

// A maximal subpart is the longest prefix that could still begin a valid sequence. F0 9F 98 z
// gives 3. E0 80 gives 1, because E0 only accepts A0..BF next. F4 90 gives 1, because F4 only
// accepts 80..8F.
TEST(Utf8, DecodeOneStopsAtTheMaximalSubpart) {
  struct Case {
    std::string_view in;
    std::size_t len;
  };
  const Case cases[] = {
      {"\xFF"sv, 1},     {"\x80\x80"sv, 1},       {"\xF0\x9F\x98"sv, 3}, {"\xF0\x9F\x98z"sv, 3},
      {"\xE0\x80"sv, 1}, {"\xED\xA0\x80"sv, 1},   {"\xE2\x82"sv, 2},     {"\xF4\x90"sv, 1},
  };
  for (const auto& c : cases) {
    const Utf8Step st = utf8_decode_one(c.in);
    EXPECT_FALSE(st.valid) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(st.cp, kReplacementChar);
    EXPECT_EQ(st.len, c.len) << testing::PrintToString(std::string(c.in));
  }
}

// Unlike decode_one, an invalid tail here always consumes just its final byte. For example, E2 82
// AC AC is a complete euro sign followed by a lone continuation byte, so only that last AC is
// rejected.
TEST(Utf8, DecodeLast) {
  struct Case {
    std::string_view in;
    char32_t cp;
    std::size_t len;
    bool valid;
  };
  const Case cases[] = {
      {"abc"sv, U'c', 1, true},
      {"a\xC3\xA9"sv, 0xE9, 2, true},
      {"\xE2\x82\xAC"sv, 0x20AC, 3, true},
      {"a\xF0\x9F\x98\x80"sv, 0x1F600, 4, true},
      {"a\0"sv, 0, 1, true},
      // Invalid tails give one replacement of one byte.
      {"a\xE2\x82"sv, kReplacementChar, 1, false},
      {"\x80"sv, kReplacementChar, 1, false},
      {"\xC0\x80"sv, kReplacementChar, 1, false},
      {"\xED\xA0\x80"sv, kReplacementChar, 1, false},
      {"\xE2\x82\xAC\xAC"sv, kReplacementChar, 1, false},
      {"\x80\x80\x80\x80\x80"sv, kReplacementChar, 1, false},
      {"a\xC3"sv, kReplacementChar, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Step st = utf8_decode_last(c.in);
    const std::string shown = testing::PrintToString(std::string(c.in));
    EXPECT_EQ(st.cp, c.cp) << shown;
    EXPECT_EQ(st.len, c.len) << shown;
    EXPECT_EQ(st.valid, c.valid) << shown;
  }
}

// E0 80 gives two replacements, since 80 cannot follow E0. ED A0 80 gives three, since ED A0 would
// start a surrogate. E2 82 E2 82 AC gives one replacement for the truncated E2 82, then the euro
// sign.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // Splitting "a\xFF" "b" into two adjacent literals ends the hex escape, which would otherwise
  // absorb the b as a hex digit.
  const Case cases[] = {
      {""sv, ""sv},
      {"h\xC3\xA9llo \xF0\x9F\x98\x80"sv, "h\xC3\xA9llo \xF0\x9F\x98\x80"sv},
      {"a\0b"sv, "a\0b"sv},
      {"a\xFF" "b"sv, "a\uFFFD" "b"sv},
      {"\xF0\x9F\x98"sv, "\uFFFD"sv},
      {"\xF0\x9F\x98z"sv, "\uFFFDz"sv},
      {"\xE0\x80"sv, "\uFFFD\uFFFD"sv},
      {"\xC0\x80"sv, "\uFFFD\uFFFD"sv},
      {"\xED\xA0\x80"sv, "\uFFFD\uFFFD\uFFFD"sv},
      {"\xF4\x90\x80\x80"sv, "\uFFFD\uFFFD\uFFFD\uFFFD"sv},
      {"\xE2\x82\xE2\x82\xAC"sv, "\uFFFD\u20AC"sv},
      {"\x80\xBF"sv, "\uFFFD\uFFFD"sv},
      {"\xFE\xFF"sv, "\uFFFD\uFFFD"sv},
      // The worked example of the Unicode Standard (chapter 3, U+FFFD substitution).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"sv,
       "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"sv},
  };
  for (const auto& c : cases) {
    const std::string got = utf8_lossy(c.in);
    EXPECT_EQ(got, c.want) << testing::PrintToString(std::string(c.in));
    // Whatever the input, the lossy output must itself pass validation.
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

}  // namespace
}  // namespace brv::base
