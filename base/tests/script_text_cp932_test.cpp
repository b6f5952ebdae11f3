// Tests of the reversible CP932 form over every one- and two-byte input: which bytes become
// placeholders and come back exactly, which pairs re-encode to another pair (duplicate
// mappings), which valid pairs have no mapping, and the repair of split characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/utf8.h"

namespace brv::base {
namespace {

using namespace std::string_literals;

bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

std::string bytes_of(std::initializer_list<unsigned> bs) {
  std::string s;
  for (unsigned b : bs) s.push_back(static_cast<char>(b));
  return s;
}

std::string utf8_of(char32_t cp) {
  std::string s;
  utf8_append(s, cp);
  return s;
}

// What one byte decodes to when it stands alone.
std::string single_byte_text(unsigned b) {
  if (b < 0x80) return std::string(1, static_cast<char>(b));
  if (b >= 0xA1 && b <= 0xDF) return utf8_of(0xFF61 + (b - 0xA1));
  return utf8_of(kPlaceholderBase + b);
}

TEST(Cp932, SingleBytes) {
  int ascii = 0, katakana = 0, placeholders = 0;
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string in = bytes_of({b});
    const std::string text = decode_cp932(in);
    ASSERT_EQ(text, single_byte_text(b)) << std::hex << b;
    EXPECT_EQ(encode_cp932(text), in) << std::hex << b;
    if (b < 0x80) {
      ++ascii;
    } else if (b >= 0xA1 && b <= 0xDF) {
      ++katakana;
    } else {
      ++placeholders;  // 0x80, 0xA0, 0xFD-0xFF and the 60 lead bytes standing alone
    }
  }
  EXPECT_EQ(ascii, 128);
  EXPECT_EQ(katakana, 63);
  EXPECT_EQ(placeholders, 65);
}

// A lead byte followed by a byte that cannot be its second byte, and every input whose first
// byte is no lead byte: each byte decodes on its own and the text encodes back exactly.
TEST(Cp932, TwoBytesThatAreNoPairRoundTripExactly) {
  int lead_then_invalid = 0, no_lead = 0;
  for (unsigned b0 = 0; b0 < 0x100; ++b0) {
    for (unsigned b1 = 0; b1 < 0x100; ++b1) {
      if (is_lead(b0) && is_trail(b1)) continue;
      const std::string in = bytes_of({b0, b1});
      const std::string text = decode_cp932(in);
      ASSERT_EQ(text, single_byte_text(b0) + single_byte_text(b1)) << std::hex << b0 << ' ' << b1;
      ASSERT_EQ(encode_cp932(text), in) << std::hex << b0 << ' ' << b1;
      ++(is_lead(b0) ? lead_then_invalid : no_lead);
    }
  }
  EXPECT_EQ(lead_then_invalid, 60 * 68);
  EXPECT_EQ(no_lead, 196 * 256);
}

TEST(Cp932, PairsOfLeadAndTrail) {
  int round_trip = 0, duplicate = 0, user_defined = 0, user_defined_alias = 0, unmapped_ascii_trail = 0,
      unmapped_other = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_lead(lead)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!is_trail(trail)) continue;
      const std::string in = bytes_of({lead, trail});
      const std::string text = decode_cp932(in);
      const Utf8Step first = utf8_decode_one(text);
      ASSERT_TRUE(first.valid);
      if (first.cp == kReplacementChar) {
        // Valid but unmapped: U+FFFD, then the second byte's own character when it is ASCII.
        if (trail < 0x80) {
          ASSERT_EQ(text, "\uFFFD"s + static_cast<char>(trail)) << std::hex << lead << ' ' << trail;
          ++unmapped_ascii_trail;
        } else {
          ASSERT_EQ(text, "\uFFFD") << std::hex << lead << ' ' << trail;
          ++unmapped_other;
        }
        continue;
      }
      ASSERT_EQ(first.len, text.size()) << "a mapped pair is one character";
      const std::string back = encode_cp932(text);
      if (first.cp >= kFirstPlaceholder && first.cp <= kLastPlaceholder) {
        // User-defined characters at U+E080..U+E0FF look like placeholders: one byte back.
        ASSERT_EQ(back, bytes_of({first.cp - kPlaceholderBase}));
        ++user_defined_alias;
        continue;
      }
      if (first.cp >= 0xE000 && first.cp <= 0xE757) {
        // The other user-defined characters (lead bytes F0..F9) come back as their pair,
        // which the standard's encoder alone would write as "&#N;".
        ASSERT_FALSE(shift_jis_encode_char(first.cp).has_value());
        ASSERT_EQ(back, in) << std::hex << lead << ' ' << trail;
        ++user_defined;
        continue;
      }
      const std::optional<std::uint16_t> code = shift_jis_encode_char(first.cp);
      ASSERT_TRUE(code.has_value());
      ASSERT_EQ(back, bytes_of({static_cast<unsigned>(*code >> 8), static_cast<unsigned>(*code & 0xFF)}));
      ++(back == in ? round_trip : duplicate);
    }
  }
  EXPECT_EQ(round_trip, 9078 - 1752);
  // NEC-selected IBM extensions (rows ED, EE) encode to the IBM extension rows FA-FC, and
  // characters both in NEC row 13 and elsewhere encode to their first place.
  EXPECT_EQ(duplicate, 398);
  EXPECT_EQ(user_defined, 1752);
  EXPECT_EQ(user_defined_alias, 128);
  EXPECT_EQ(unmapped_ascii_trail, 492);
  EXPECT_EQ(unmapped_other, 1184);
  EXPECT_EQ(round_trip + duplicate + user_defined + user_defined_alias + unmapped_ascii_trail + unmapped_other,
            60 * 188);
}

TEST(Cp932, DuplicateMappingsByName) {
  struct Case {
    const char* what;
    unsigned lead, trail;
    unsigned want_lead, want_trail;
  };
  const Case cases[] = {
      {"NEC-selected IBM extension (U+7E8A)", 0xED, 0x40, 0xFA, 0x5C},
      {"NEC row 13 approximately equal (U+2252)", 0x87, 0x90, 0x81, 0xE0},
      {"IBM extension Roman numeral one (U+2160)", 0xFA, 0x4A, 0x87, 0x54},
      {"IBM extension not sign (U+FFE2)", 0xFA, 0x54, 0x81, 0xCA},
      {"IBM extension because (U+2235)", 0xFA, 0x5B, 0x81, 0xE6},
  };
  for (const auto& c : cases) {
    const std::string text = decode_cp932(bytes_of({c.lead, c.trail}));
    EXPECT_EQ(encode_cp932(text), bytes_of({c.want_lead, c.want_trail})) << c.what;
  }
}

TEST(Cp932, DecodeAndEncodeCases) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"\x82\xA0", "\u3042"},
      {"\x82", "\uE082"},
      {"\x82 ", "\uE082 "},
      {"\xFF" "A", "\uE0FF" "A"},
      {"\xB1", "\uFF71"},
      {"\x80\xA0\xFD\xFE", "\uE080\uE0A0\uE0FD\uE0FE"},
      {"\xFD\x82\xA0", "\uE0FD\u3042"},  // FD is no lead byte: it does not take 82
      {"\x82\x82", "\uFF42"},            // 82 is a second byte too
      {"\x81\x7F", "\uE081\x7F"},          // 7F is no second byte
      {"\\~", "\\~"},                      // ASCII stays ASCII (no yen sign, no overline)
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_cp932(c.bytes), c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(encode_cp932(c.text), c.bytes) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(decode_cp932("\x82" "A"), "\uFFFD" "A");
  EXPECT_EQ(encode_cp932("A\U0001F600"), "A&#128512;");
  EXPECT_EQ(encode_cp932("\uE0A0"), "\xA0");
  EXPECT_EQ(encode_cp932("\uE0A0\U0001F600"), "\xA0&#128512;");
  // Without placeholders the text goes through the Shift_JIS encoder whole.
  EXPECT_EQ(encode_cp932("\u00A5\u203E\u2212"), "\\~\x81\x7C");
  // Invalid UTF-8 is U+FFFD, with or without placeholders in the text.
  EXPECT_EQ(encode_cp932("a\xFF"), "a&#65533;");
  EXPECT_EQ(encode_cp932("\uE082\xFF"), "\x82&#65533;");
  // U+E000..U+E07F and U+E100..U+E757 are user-defined characters, not placeholders: they
  // encode to their pair, with or without placeholders around; U+E758 has no pair.
  EXPECT_EQ(encode_cp932("\uE07F\uE082"), "\xF0\xC0\x82");
  EXPECT_EQ(encode_cp932("\uE000\uE757"), "\xF0\x40\xF9\xFC");
  EXPECT_EQ(encode_cp932("\uE758"), "&#59224;");
}

TEST(Cp932, RepairJoinsSplitCharacters) {
  const std::string a = decode_cp932("\x82");
  const std::string b = decode_cp932("\xA0");
  ASSERT_EQ(a + b, "\uE082\uFF61"s.substr(0, 3) + "\uE0A0");
  EXPECT_EQ(repair_cp932_text(a + b), "\u3042");
  EXPECT_EQ(encode_cp932(decode_cp932("\x82")), "\x82");
  // A text without placeholders is returned as it is (even characters Shift_JIS lacks).
  EXPECT_EQ(repair_cp932_text("\U0001F600 \u00E9"), "\U0001F600 \u00E9");
  // With placeholders, unmappable characters come back as their character references.
  EXPECT_EQ(repair_cp932_text("\U0001F600\uE082\uE0A0"), "&#128512;\u3042");
  // A split character joined with other text: the lead placeholder swallows the next byte
  // only when that byte can be a second byte.
  EXPECT_EQ(repair_cp932_text("\uE082A"), "\uFFFD" "A");
  EXPECT_EQ(repair_cp932_text("\uE082 "), "\uE082 ");
}

}  // namespace
}  // namespace brv::base
