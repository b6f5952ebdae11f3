// Tests of script text decoding: the encoding-0 rule with its UTF-8, Cyrillic and Korean
// tests, set against the resource-string and name rules that treat the same bytes otherwise.
#include "brenvoria/base/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/text_encoding.h"

namespace brv::base {
namespace {

using namespace std::string_literals;
using TE = TextEncoding;

const std::string kSjisHello = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD";  // こんにちは
const std::string kCp1251Sentence = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!";  // Привет, мир!
const std::string kEucKrHanguk = "\xC7\xD1\xB1\xB9";                          // 한국

TEST(DecodeScriptText, Cases) {
  struct Case {
    const char* what;
    std::string bytes;
    TE encoding;
    std::string want;
  };
  const Case cases[] = {
      {"ASCII under 0", "abc", TE::ShiftJis, "abc"},
      {"ASCII under 3", "abc", TE::Big5, "abc"},
      {"ASCII keeps NUL", "A\0B"s, TE::ShiftJis, "A\0B"s},
      {"no NUL cut", "\x82\xA0\0\x82\xA0"s, TE::ShiftJis, "\u3042\0\u3042"s},
      {"UTF-8 kana kept", "\xE3\x81\x8B\xE3\x81\xAA", TE::ShiftJis, "\u304B\u306A"},
      {"UTF-8 CJK kept", "\xE6\xBC\xA2\xE5\xAD\x97", TE::ShiftJis, "\u6F22\u5B57"},
      {"UTF-8 Cyrillic kept", "\xD0\xB0\xD0\xB1", TE::ShiftJis, "\u0430\u0431"},
      {"UTF-8 Hangul kept", "\xED\x95\x9C", TE::ShiftJis, "\uD55C"},
      // C3 A9 is valid UTF-8 but holds no listed script: Shift_JIS reads two half-width kana.
      {"UTF-8 e acute is Shift_JIS", "\xC3\xA9", TE::ShiftJis, "\uFF83\uFF69"},
      {"Shift_JIS kana", kSjisHello, TE::ShiftJis, "\u3053\u3093\u306B\u3061\u306F"},
      {"windows-1251 sentence", kCp1251Sentence, TE::ShiftJis,
       "\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440!"},
      {"same bytes under 1", kCp1251Sentence, TE::Korean, decode(Codec::EucKr, kCp1251Sentence)},
      {"EUC-KR words", kEucKrHanguk, TE::ShiftJis, "\uD55C\uAD6D"},
      // Both guesses accept these bytes; script text tests Cyrillic first.
      {"Cyrillic before Korean", "\xC0\xE5\xC8\xE5", TE::ShiftJis, "\u0410\u0435\u0418\u0435"},
      {"FF FE under 2", "\xFF\xFE\x2D\x4E\x87\x65"s, TE::Chinese, "\u4E2D\u6587"},
      {"FF FE under 0", "\xFF\xFE" "A\0B\0"s, TE::ShiftJis, "AB"},
      {"UTF-8 mark under 4", "\xEF\xBB\xBF\xD0\xB0", TE::Cyrillic, "\u0430"},
      {"valid UTF-8 under 5 keeps its mark", "\xEF\xBB\xBF\xC3\xA9", TE::Utf8, "\uFEFF\u00E9"},
      {"invalid UTF-8 under 5", "\xC3(", TE::Utf8, "\uFFFD("},
      {"Big5", "\xA4\xA4\xA4\xE5", TE::Big5, "\u4E2D\u6587"},
      {"unknown encoding uses rule 0", kSjisHello, static_cast<TE>(200), "\u3053\u3093\u306B\u3061\u306F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_script_text(c.bytes, c.encoding), c.want) << c.what;
  }
}

// The three rule sets read the same bytes differently on purpose.
TEST(DecodeScriptText, DiffersFromTheOtherRules) {
  // NUL: script text keeps it, resource strings and names end there.
  EXPECT_EQ(decode_script_text("A\0B"s, TE::ShiftJis), "A\0B"s);
  EXPECT_EQ(decode_text("A\0B"s, TE::ShiftJis), "A");
  EXPECT_EQ(decode_entry_name("A\0B"s, TE::ShiftJis), "A");
  // Valid UTF-8 without a listed script: only resource strings keep it; a name table of it is
  // detected as UTF-8.
  EXPECT_EQ(decode_script_text("\xC3\xA9", TE::ShiftJis), "\uFF83\uFF69");
  EXPECT_EQ(decode_text("\xC3\xA9", TE::ShiftJis), "\u00E9");
  const std::vector<std::string> table = {"\xC3\xA9"};
  EXPECT_EQ(detect_name_encoding(std::span<const std::string>(table)), TE::Utf8);
  // Bytes both guesses accept: script text says Cyrillic, resource strings say Korean.
  const std::string both = "\xC0\xE5\xC8\xE5";
  EXPECT_EQ(decode_script_text(both, TE::ShiftJis), decode(Codec::Windows1251, both));
  EXPECT_EQ(decode_text(both, TE::ShiftJis), decode(Codec::EucKr, both));
}

TEST(LooksLike, Heuristics) {
  EXPECT_FALSE(looks_cyrillic_whole("plain"));
  EXPECT_FALSE(looks_korean_whole("plain"));
  EXPECT_FALSE(looks_cyrillic_whole(kSjisHello));
  EXPECT_FALSE(looks_korean_whole(kSjisHello));
  EXPECT_TRUE(looks_cyrillic_whole(kCp1251Sentence));
  EXPECT_TRUE(looks_korean_whole(kEucKrHanguk));
  EXPECT_FALSE(looks_cyrillic_whole("\xEC\xE8\xF0"));  // three high bytes
  EXPECT_TRUE(looks_korean_whole("\xA0\xA1"));           // one syllable, Shift_JIS broken
  EXPECT_FALSE(looks_korean_whole("\xC7\xD1"));          // one syllable, Shift_JIS clean
  // No NUL cut here: the bytes after a NUL count.
  EXPECT_TRUE(looks_cyrillic_whole("a\0"s + kCp1251Sentence));
}

TEST(DecodeCp932Char, RunsTheWholeEncodingZeroRule) {
  struct Case {
    std::uint16_t code;
    std::string want;
  };
  const Case cases[] = {
      {0x82A0, "\u3042"},
      {0x0041, "A"},
      {0x00B1, "\uFF71"},
      {0x0000, "\0"s},
      {0x889F, "\u4E9C"},
      // D0 B0 is the UTF-8 of Cyrillic a: kept by the encoding-0 UTF-8 test, where Shift_JIS
      // would read two half-width katakana.
      {0xD0B0, "\u0430"},
      // A lone lead byte decodes to U+FFFD here (this is no placeholder codec).
      {0x0082, "\uFFFD"},
      // 82 41 is a valid but unmapped Shift_JIS pair, so the Korean test runs: EUC-KR reads
      // one clean syllable while Shift_JIS met an error.
      {0x8241, "\uAD14"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_cp932_char(c.code), c.want) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace brv::base
