// Tests of the codec behaviour that the golden data does not show on its own: UTF-8 and UTF-16
// replacement, byte-order marks left alone, re-reading after errors inside longer texts, the
// word-at-a-time ASCII scan, and the Shift_JIS encoder's special cases and round trip.
#include "brenvoria/base/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/utf8.h"

namespace brv::base {
namespace {

using namespace std::string_view_literals;

std::vector<char32_t> decode_cps(Codec codec, std::string_view bytes) {
  std::vector<char32_t> out;
  decode_each(codec, bytes, [&](char32_t cp) { out.push_back(cp); });
  return out;
}

struct DecodeCase {
  Codec codec;
  std::string_view in;
  std::vector<char32_t> want;
};

constexpr char32_t R = 0xFFFD;

TEST(CodecDecode, Cases) {
  const DecodeCase cases[] = {
      // UTF-8: one U+FFFD per maximal subpart, the breaking byte read again.
      {Codec::Utf8, "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"sv, {'a', 0xE9, 0x3042, 0x1F600}},
      {Codec::Utf8, "\xEF\xBB\xBFx"sv, {0xFEFF, 'x'}},  // no BOM handling
      {Codec::Utf8, "\xC0\xAF"sv, {R, R}},
      {Codec::Utf8, "\xE0\x80\x80"sv, {R, R, R}},
      {Codec::Utf8, "\xED\xA0\x80"sv, {R, R, R}},        // encoded surrogate
      {Codec::Utf8, "\xF4\x90\x80\x80"sv, {R, R, R, R}},  // past U+10FFFF
      {Codec::Utf8, "\xF0\x9F\x98"sv, {R}},               // truncated at the end
      {Codec::Utf8, "\xF0\x9F\x98x"sv, {R, 'x'}},
      {Codec::Utf8, "\xE2\x82\x41\xE2\x82\xAC"sv, {R, 'A', 0x20AC}},
      {Codec::Utf8, "\x80\xBF\xFE\xFF"sv, {R, R, R, R}},
      {Codec::Utf8, "\xF5\x80"sv, {R, R}},
      // UTF-16: surrogate pairs, lone surrogates, odd trailing byte.
      {Codec::Utf16Le, "A\0\x3D\xD8\x00\xDE"sv, {'A', 0x1F600}},
      {Codec::Utf16Be, "\0A\xD8\x3D\xDE\x00"sv, {'A', 0x1F600}},
      {Codec::Utf16Le, "\xFF\xFE" "A\0"sv, {0xFEFF, 'A'}},  // no BOM handling
      {Codec::Utf16Be, "\xFE\xFF\0A"sv, {0xFEFF, 'A'}},
      {Codec::Utf16Le, "\x00\xD8" "A\0"sv, {R, 'A'}},          // lead surrogate, then a character
      {Codec::Utf16Le, "\x00\xD8\x00\xD8\x00\xDC"sv, {R, 0x10000}},  // the second lead pairs up
      {Codec::Utf16Le, "\x00\xDC" "A\0"sv, {R, 'A'}},          // lone trail surrogate
      {Codec::Utf16Be, "\xD8\x00"sv, {R}},                      // ends after a lead surrogate
      {Codec::Utf16Be, "\xD8\x00\xDC"sv, {R}},                  // ... and one more byte: one U+FFFD
      {Codec::Utf16Le, "A\0B"sv, {'A', R}},                     // odd trailing byte
      {Codec::Utf16Le, "B"sv, {R}},
      // Shift_JIS.
      {Codec::ShiftJis, "\x82\xA0\xB1\x80\x5C\x7E"sv, {0x3042, 0xFF71, 0x80, '\\', '~'}},
      {Codec::ShiftJis, "\xF0\x40"sv, {0xE000}},               // user-defined area
      {Codec::ShiftJis, "\x82\x20\x82"sv, {R, ' ', R}},        // ASCII trail read again; truncated lead
      {Codec::ShiftJis, "\x82\xFD" "a"sv, {R, 'a'}},           // non-ASCII trail consumed with the lead
      {Codec::ShiftJis, "\xA0\xFD\xFE\xFF"sv, {R, R, R, R}},
      // EUC-KR (CP949): extension pairs, and an ASCII trail after a lead is read again even when
      // the pair has a pointer but no character.
      {Codec::EucKr, "\x81\x41\xB0\xA1"sv, {0xAC02, 0xAC00}},
      {Codec::EucKr, "\xC7\x41\xC7\x7A"sv, {R, 'A', R, 'z'}},
      {Codec::EucKr, "\x81\x20\x80\xFF\x81"sv, {R, ' ', R, R, R}},
      // GBK by the GB18030 decoder.
      {Codec::Gbk, "\x80\xB0\xA1\x81\x30\x81\x30"sv, {0x20AC, 0x554A, 0x80}},
      {Codec::Gbk, "\x90\x30\x81\x30\xE3\x32\x9A\x35"sv, {0x10000, 0x10FFFF}},
      // A well-shaped four-byte sequence without a code point (past U+FFFF below the supplementary
      // planes, or past U+10FFFF) is one U+FFFD for all four bytes; what follows reads afresh.
      {Codec::Gbk, "\x84\x31\xA4\x39\x84\x31\xA5\x30"sv, {0xFFFF, R}},
      {Codec::Gbk, "\x84\x31\xA5\x30" "ab"sv, {R, 'a', 'b'}},
      {Codec::Gbk, "\xE3\x32\x9A\x36\x81\x30\x81\x30"sv, {R, 0x80}},
      {Codec::Gbk, "\x81\x30\x20\x30"sv, {R, '0', ' ', '0'}},  // bad third byte: second and third read again
      {Codec::Gbk, "\x81\x30\x81\x20"sv, {R, '0', R, ' '}},    // bad fourth byte: the last three read again
      {Codec::Gbk, "\x81\x30\x81"sv, {R}},                     // truncated four-byte sequence
      {Codec::Gbk, "\x81\x30"sv, {R}},
      {Codec::Gbk, "\x81\x7F\xFF"sv, {R, 0x7F, R}},
      // Big5 with HKSCS.
      {Codec::Big5, "\xA4\x40\x88\x62\x88\x64\x87\x40"sv, {0x4E00, 0xCA, 0x304, 0xCA, 0x30C, 0x43F0}},
      {Codec::Big5, "\x87\x45"sv, {0x27267}},  // supplementary plane
      {Codec::Big5, "\xA4\x7F\xA4\xA0z\x80"sv, {R, 0x7F, R, 'z', R}},
      // windows-1251.
      {Codec::Windows1251, "\xC0\xFF\x88\x98"sv, {0x410, 0x44F, 0x20AC, 0x98}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << static_cast<int>(c.codec) << " input " << testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(decode_cps(c.codec, c.in), c.want);
    std::string want_utf8;
    for (const char32_t cp : c.want) utf8_append(want_utf8, cp);
    EXPECT_EQ(decode(c.codec, c.in), want_utf8);
  }
}

TEST(CodecDecode, EmptyInput) {
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(decode(static_cast<Codec>(c), std::string_view{}), "");
    EXPECT_TRUE(decode_cps(static_cast<Codec>(c), std::string_view{}).empty());
  }
  EXPECT_EQ(encode_shift_jis(std::string_view{}), "");
}

// The ASCII scan reads eight bytes at a time; a non-ASCII character at every offset of a long
// run must still be found where it is.
TEST(CodecDecode, AsciiRunsAroundMultiByteCharactersAtEveryOffset) {
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t after = 0; after < 20; after += 3) {
      const std::string a(before, 'a'), b(after, 'b');
      EXPECT_EQ(decode(Codec::ShiftJis, a + "\x82\xA0" + b), a + "\xE3\x81\x82" + b);
      EXPECT_EQ(decode(Codec::Utf8, a + "\xE3\x81\x82" + b), a + "\xE3\x81\x82" + b);
      EXPECT_EQ(decode(Codec::Big5, a + "\xA4\x40" + b), a + "\xE4\xB8\x80" + b);
    }
  }
}

// The worst case for the output bound: every byte becomes a three-byte UTF-8 character.
TEST(CodecDecode, WorstCaseExpansion) {
  const std::string katakana(4096, '\xB1');
  std::string want;
  for (int i = 0; i < 4096; ++i) want += "\xEF\xBD\xB1";
  EXPECT_EQ(decode(Codec::ShiftJis, katakana), want);
  const std::string invalid(4095, '\xFF');
  const std::string out = decode(Codec::Utf8, invalid);
  EXPECT_EQ(out.size(), 3u * 4095u);
  EXPECT_TRUE(is_valid_utf8(out));
}

TEST(ShiftJisEncode, Characters) {
  struct Case {
    char32_t cp;
    std::optional<std::uint16_t> want;
  };
  const Case cases[] = {
      {0x00, 0x00},     {'A', 'A'},       {0x5C, 0x5C},     {0x7E, 0x7E},     {0x80, 0x80},
      {0xA5, 0x5C},     {0x203E, 0x7E},   {0x2212, 0x817C}, {0xFF0D, 0x817C}, {0xFF61, 0xA1},
      {0xFF9F, 0xDF},   {0x3042, 0x82A0}, {0x2252, 0x81E0}, {0x2235, 0x81E6}, {0xFFE2, 0x81CA},
      {0x2170, 0xFA40}, {0x2160, 0x8754}, {0x7E8A, 0xFA5C}, {0xE000, std::nullopt},
      {0xFFFD, std::nullopt}, {0xA0, std::nullopt}, {0x1F600, std::nullopt}, {0xD800, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shift_jis_encode_char(c.cp), c.want) << "U+" << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

TEST(ShiftJisEncode, Text) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"A\xC2\xA5\xE2\x80\xBE\xE2\x88\x92"sv, "A\x5C\x7E\x81\x7C"sv},
      {"\xE3\x81\x82\xEF\xBD\xB1"sv, "\x82\xA0\xB1"sv},
      {"A\xF0\x9F\x98\x80"sv, "A&#128512;"sv},
      {"\xEF\xBF\xBD"sv, "&#65533;"sv},
      {"\xFF"sv, "&#65533;"sv},
      {"\xE3\x81"sv, "&#65533;"sv},           // truncated sequence: one replacement
      {"\xC0\xAFx"sv, "&#65533;&#65533;x"sv},
      {"\xEE\x80\x80"sv, "&#57344;"sv},      // the user-defined area is not encoded
      {"\xC2\xA0\xC2\x80"sv, "&#160;\x80"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_shift_jis(c.in), std::string(c.want)) << testing::PrintToString(std::string(c.in));
  }
}

// Every two-byte sequence that decodes to a character encodes back to the encoder's bytes for
// that character, which decode to the same character; the pair itself comes back unless the
// character has an earlier pointer or sits in the rows the encoder skips.
TEST(ShiftJisEncode, RoundTripOfEveryPair) {
  std::size_t identical = 0, canonicalised = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const auto cps = decode_cps(Codec::ShiftJis, std::string_view(in, 2));
      if (cps.size() != 1 || cps[0] == 0xFFFD || (cps[0] >= 0xE000 && cps[0] <= 0xF8FF)) continue;
      const auto enc = shift_jis_encode_char(cps[0]);
      ASSERT_TRUE(enc) << std::hex << lead << " " << trail;
      if (*enc == ((lead << 8) | trail)) {
        ++identical;
        continue;
      }
      ++canonicalised;
      ASSERT_GE(*enc, 0x100) << std::hex << lead << " " << trail;
      const char back[2] = {static_cast<char>(*enc >> 8), static_cast<char>(*enc & 0xFF)};
      EXPECT_EQ(decode_cps(Codec::ShiftJis, std::string_view(back, 2)), cps) << std::hex << lead << " " << trail;
    }
  }
  // index jis0208 holds 7724 characters; the duplicates are the NEC and IBM rows.
  EXPECT_EQ(identical + canonicalised, 7724u);
  EXPECT_GT(canonicalised, 300u);
}

}  // namespace
}  // namespace brv::base
