// Tests of the encoding setting, entry-name decoding, name-table detection and resource-string
// decoding, text files by byte-order mark, including where their rules differ from each other on purpose.
#include "brenvoria/base/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/codec.h"

namespace brv::base {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using TE = TextEncoding;

constexpr TE kCodes[] = {TE::ShiftJis, TE::Korean, TE::Chinese, TE::Big5, TE::Cyrillic, TE::Utf8};

// "こんにちは" in Shift_JIS; "Привет" and "мир" in windows-1251; "한국" in EUC-KR.
const std::string kSjisHello = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD";
const std::string kCp1251Privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kCp1251Mir = "\xEC\xE8\xF0";
const std::string kEucKrHanguk = "\xC7\xD1\xB1\xB9";

TEST(ParseTextEncoding, Names) {
  struct Case {
    std::string_view text;
    TE want;
  };
  const Case cases[] = {
      {"Shift_JIS", TE::ShiftJis}, {" SJIS ", TE::ShiftJis}, {"shift-jis", TE::ShiftJis},
      {"Windows-31J", TE::ShiftJis}, {"\u3000cp932\t\n", TE::ShiftJis}, {"MS932", TE::ShiftJis},
      {"EUC-KR", TE::Korean}, {"windows-949", TE::Korean}, {"ko", TE::Korean}, {"CP949", TE::Korean},
      {"GB-18030", TE::Chinese}, {"gbk", TE::Chinese}, {"GB_2312", TE::Chinese}, {"cp936", TE::Chinese},
      {"Big-5", TE::Big5}, {"CP950", TE::Big5},
      {"Win_1251", TE::Cyrillic}, {"Russian", TE::Cyrillic}, {"cyrillic", TE::Cyrillic},
      {"UTF-8", TE::Utf8}, {"u t f 8", TE::Utf8}, {"utf__8", TE::Utf8},
      {"", TE::Auto}, {"latin1", TE::Auto}, {"utf-16", TE::Auto}, {"AUTO", TE::Auto},
      {"   ", TE::Auto}, {"utf8x", TE::Auto}, {"utf.8", TE::Auto},
      // Only ASCII letters fold: the full-width "ｓｊｉｓ" is no name, nor "sjis" with a
      // non-breaking space inside (only U+0020 is deleted).
      {"\uFF53\uFF4A\uFF49\uFF53", TE::Auto}, {"s\u00A0jis", TE::Auto},
      {"sj\0is"sv, TE::Auto},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_text_encoding(c.text), c.want) << testing::PrintToString(std::string(c.text));
  }
}

TEST(DecodeEntryName, EndOfNameAndByteOrderMarks) {
  struct Case {
    std::string raw;
    TE code;
    std::string want;
  };
  const Case cases[] = {
      // A UTF-8 mark is dropped under codes 0-4; under code 5 valid UTF-8 stays as it is.
      {"\xEF\xBB\xBF" "A", TE::ShiftJis, "A"},
      {"\xEF\xBB\xBF" "A", TE::Cyrillic, "A"},
      {"\xEF\xBB\xBF" "A", TE::Utf8, "\uFEFF" "A"},
      {"\xEF\xBB\xBF\xE3\x81\x82", TE::Korean, "\u3042"},
      // FF FE is never valid UTF-8: UTF-16LE under every code, code 5 included.
      {"\xFF\xFE" "A\0"s, TE::ShiftJis, "A"},
      {"\xFF\xFE" "A\0"s, TE::Utf8, "A"},
      {"\xFE\xFF\0A"s, TE::Chinese, "A"},
      // UTF-16 ends at its first aligned 0x0000 unit, not at its first NUL byte.
      {"\xFF\xFE" "A\0B\0\0\0X\0"s, TE::ShiftJis, "AB"},
      {"\xFE\xFF\0A\0B\0\0\0X"s, TE::Big5, "AB"},
      {"\xFF\xFE" "A\0\0\x4E"s, TE::Korean, "A\u4E00"},  // 00 00 across two units is no end
      {"\xFF\xFE" "A"s, TE::ShiftJis, "\uFFFD"},          // odd byte
      // Code 5 with invalid UTF-8: the mark rule with the UTF-8 decoder.
      {"a\xFF" "b", TE::Utf8, "a\uFFFD" "b"},
      {"\xEF\xBB\xBF\xFF", TE::Utf8, "\uFFFD"},
      // The code pages themselves.
      {kSjisHello, TE::ShiftJis, "\u3053\u3093\u306B\u3061\u306F"},
      {kEucKrHanguk, TE::Korean, "\uD55C\uAD6D"},
      {"\xC4\xE3\xBA\xC3", TE::Chinese, "\u4F60\u597D"},
      {"\xA4\xA4\xA4\xE5", TE::Big5, "\u4E2D\u6587"},
      {kCp1251Privet, TE::Cyrillic, "\u041F\u0440\u0438\u0432\u0435\u0442"},
      // Auto and unknown codes read as Shift_JIS, the default code page.
      {kSjisHello, TE::Auto, "\u3053\u3093\u306B\u3061\u306F"},
      {kSjisHello, static_cast<TE>(77), "\u3053\u3093\u306B\u3061\u306F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_entry_name(c.raw, c.code), c.want)
        << testing::PrintToString(c.raw) << " code " << static_cast<int>(c.code);
  }
  for (const TE code : kCodes) {
    EXPECT_EQ(decode_entry_name("abc\0xyz"s, code), "abc");
    EXPECT_EQ(decode_entry_name("", code), "");
    EXPECT_EQ(decode_entry_name("\0abc"s, code), "");
  }
}

TEST(DetectNameEncoding, Tables) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    TE want;
  };
  const Case cases[] = {
      {"empty table", {}, TE::ShiftJis},
      {"all ASCII", {"bg/title.png", "se/click.wav"}, TE::ShiftJis},
      {"non-ASCII only after a NUL", {"a.png\0\xFF\xFF"s}, TE::ShiftJis},
      // C3 A9 read as Shift_JIS is two half-width katakana: not clean enough, and valid UTF-8.
      {"UTF-8 e acute", {"caf\xC3\xA9.png"}, TE::Utf8},
      // The same bytes read as Shift_JIS are clean kanji: Shift_JIS is tried first.
      {"UTF-8 hiragana a i", {"\xE3\x81\x82\xE3\x81\x84"}, TE::ShiftJis},
      {"Shift_JIS kana", {kSjisHello + ".png", "bg.png"}, TE::ShiftJis},
      // Half-width katakana with at least twice as many kana stays Shift_JIS.
      {"kana outweigh half-width", {"\x82\xA0\x82\xA2\xB1"}, TE::ShiftJis},
      // EUC-KR 한 three times: Shift_JIS reads six half-width katakana (score 12), EUC-KR and
      // GBK read it cleanly (0 each); Cyrillic-looking bytes, but a clean EUC-KR reading
      // rules Cyrillic out, and the tie between Korean and Chinese goes to Korean.
      {"EUC-KR, Korean and Chinese score 0", {"\xC7\xD1\xC7\xD1\xC7\xD1"}, TE::Korean},
      {"EUC-KR words", {kEucKrHanguk + ".txt", "\xC0\xCC\xB8\xA7"}, TE::Korean},
      // GBK 你好 and B7 5F: EUC-KR has no pair B7 5F (score 8), GBK reads everything (0),
      // Shift_JIS reads three half-width katakana (6).
      {"GBK", {"\xC4\xE3\xBA\xC3\xB7\x5F.png"}, TE::Chinese},
      // GBK text can look Cyrillic: once EUC-KR and GBK both meet an error (the lone FE), the
      // byte statistics decide (10 high bytes, 8 of them windows-1251 letters).
      {"GBK with Cyrillic-looking bytes", {"\xC4\xE3\xBA\xC3\xB7\x5F.png", "\xD6\xD0\xCE\xC4\xFE"},
       TE::Cyrillic},
      {"windows-1251", {kCp1251Privet + ".png", "\xEC\xE8\xF0\xEE\xE2\xEE\xE9.txt"}, TE::Cyrillic},
      // One undecodable byte everywhere: all three scores are 8, ties go to Shift_JIS.
      {"all scores equal", {"\xFF"}, TE::ShiftJis},
      // UTF-16 names: the mark decides, and the name ends at its 0x0000 unit.
      {"UTF-16LE kana", {"\xFF\xFE\x42\x30\x44\x30\0\0\xFF\xFF"s}, TE::ShiftJis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_name_encoding(std::span<const std::string>(c.names)), c.want) << c.what;
    std::vector<std::string_view> views(c.names.begin(), c.names.end());
    EXPECT_EQ(detect_name_encoding(std::span<const std::string_view>(views)), c.want) << c.what;
  }
}

TEST(DetectNameEncoding, NeverBig5OrAuto) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> names(rng() % 4);
    for (auto& n : names) {
      n.resize(rng() % 12);
      for (char& ch : n) ch = static_cast<char>(round % 3 == 0 ? 0x80 + rng() % 0x80 : rng() % 256);
    }
    const TE got = detect_name_encoding(std::span<const std::string>(names));
    EXPECT_TRUE(got == TE::ShiftJis || got == TE::Korean || got == TE::Chinese || got == TE::Cyrillic ||
                got == TE::Utf8)
        << static_cast<int>(got);
  }
}

TEST(NameEncodingScore, Weights) {
  const auto score = [](std::vector<std::string> names, TE code) {
    return name_encoding_score(std::span<const std::string>(names), code);
  };
  // GBK AA A1 is the first user-defined character (U+E000): private use weighs 8; EUC-KR
  // reads the same bytes as hiragana small a.
  EXPECT_EQ(score({"\xAA\xA1"}, TE::Chinese), 8u);
  EXPECT_EQ(score({"\xAA\xA1"}, TE::Korean), 0u);
  // Malformed bytes weigh 8 each; ASCII names add nothing; NUL ends a name.
  EXPECT_EQ(score({"\xFF", "abc", "\xFF\xFF", "x\0\xFF"s}, TE::Korean), 24u);
  // Half-width katakana (here after a UTF-8 mark) weigh 2.
  EXPECT_EQ(score({"\xEF\xBB\xBF\xEF\xBD\xB1\xEF\xBD\xB2"}, TE::Korean), 4u);
  // Any code other than Chinese selects EUC-KR.
  EXPECT_EQ(score({"\xAA\xA1\xFF"}, TE::ShiftJis), score({"\xAA\xA1\xFF"}, TE::Korean));
  EXPECT_EQ(score({"\xAA\xA1\xFF"}, TE::Utf8), 8u);
  // A UTF-16 name is read whole up to its 0x0000 unit: U+E000 and U+FF71, then the end.
  EXPECT_EQ(score({"\xFF\xFE\x00\xE0\x71\xFF\0\0\xFF"s}, TE::Chinese), 10u);
}

TEST(DecodeWithEncoding, Cases) {
  struct Case {
    std::string bytes;
    TE code;
    std::string want;
  };
  const Case cases[] = {
      {"A\0B"s, TE::ShiftJis, "A"},
      {"\xEF\xBB\xBF" "A", TE::ShiftJis, "A"},
      {"\xEF\xBB\xBF" "A", TE::Utf8, "\uFEFF" "A"},
      {"\xFF\xFE" "A\0"s, TE::ShiftJis, "A"},
      {"\xFF\xFE" "A\0B\0"s, TE::Cyrillic, "AB"},
      {"\xFE\xFF\x30\x42\0\0\0C"s, TE::Utf8, "\u3042"},
      {"\xC3\xA9", TE::Utf8, "\u00E9"},
      {"\xC3\xA9", TE::Cyrillic, "\u0413\u00A9"},
      {"\xC3", TE::Utf8, "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_with_encoding(c.bytes, c.code), c.want) << testing::PrintToString(c.bytes);
  }
}

TEST(DecodeText, GuessesUnderCodeZero) {
  // 4 windows-1251 letters that EUC-KR also reads as two clean hangul syllables: both
  // guesses say yes, and Korean is tested first.
  const std::string both = "\xC0\xE5\xC8\xE5";
  ASSERT_TRUE(looks_korean_before_nul(both));
  ASSERT_TRUE(looks_cyrillic_before_nul(both));
  struct Case {
    const char* what;
    std::string bytes;
    TE code;
    std::string want;
  };
  const Case cases[] = {
      {"NUL ends the text", "A\0B"s, TE::ShiftJis, "A"},
      {"valid UTF-8 kept with its mark", "\xEF\xBB\xBF" "A", TE::ShiftJis, "\uFEFF" "A"},
      {"valid UTF-8 e acute kept", "\xC3\xA9", TE::ShiftJis, "\u00E9"},
      {"UTF-16LE by its mark", "\xFF\xFE" "A\0"s, TE::ShiftJis, "A"},
      {"UTF-16LE ends at 0x0000", "\xFF\xFE" "A\0B\0\0\0C\0"s, TE::ShiftJis, "AB"},
      {"Shift_JIS kana", kSjisHello, TE::ShiftJis, "\u3053\u3093\u306B\u3061\u306F"},
      {"Korean before Cyrillic", both, TE::ShiftJis, decode(Codec::EucKr, both)},
      {"same bytes, code 4", both, TE::Cyrillic, "\u0410\u0435\u0418\u0435"},
      {"EUC-KR words", kEucKrHanguk, TE::ShiftJis, "\uD55C\uAD6D"},
      {"windows-1251 sentence", kCp1251Privet + " \xEC\xE8\xF0", TE::ShiftJis,
       "\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440"},
      // Three high bytes are too few for the Cyrillic guess.
      {"three windows-1251 letters", kCp1251Mir, TE::ShiftJis, decode(Codec::ShiftJis, kCp1251Mir)},
      {"code 1 does not guess", kCp1251Privet, TE::Korean, decode(Codec::EucKr, kCp1251Privet)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.bytes, c.code), c.want) << c.what;
  }
  for (const TE code : kCodes) {
    EXPECT_EQ(decode_text("", code), "");
    EXPECT_EQ(decode_with_encoding("", code), "");
  }
}

TEST(DecodeText, GuessEdgeCases) {
  // Shift_JIS with hiragana is never taken for Korean or Cyrillic.
  EXPECT_FALSE(looks_korean_before_nul(kSjisHello));
  EXPECT_FALSE(looks_cyrillic_before_nul(kSjisHello));
  // All ASCII.
  EXPECT_FALSE(looks_korean_before_nul("abc"));
  EXPECT_FALSE(looks_cyrillic_before_nul("abcd"));
  // A clean Shift_JIS reading without half-width katakana (kanji only) rules both out.
  EXPECT_FALSE(looks_korean_before_nul("\x88\x9F\x88\xA0"));
  EXPECT_FALSE(looks_cyrillic_before_nul("\x88\x9F\x88\xA0"));
  // Two hangul syllables suffice when Shift_JIS reads only half-width katakana.
  EXPECT_TRUE(looks_korean_before_nul("\xC7\xD1 \xB1\xB9"));
  // One hangul syllable needs a malformed Shift_JIS reading: C7 D1 reads as two clean
  // half-width katakana; A0 A1 (an extended CP949 syllable) breaks Shift_JIS at A0.
  EXPECT_FALSE(looks_korean_before_nul("\xC7\xD1"));
  EXPECT_TRUE(looks_korean_before_nul("\xA0\xA1"));
  EXPECT_FALSE(looks_korean_before_nul("\xC7\xD1\xB1\xB9\xFE"));  // EUC-KR breaks too
  // Cyrillic needs four high bytes, two lower-case letters, a vowel and 80 % letters.
  EXPECT_FALSE(looks_cyrillic_before_nul(kCp1251Mir));
  EXPECT_TRUE(looks_cyrillic_before_nul(kCp1251Privet));
  EXPECT_FALSE(looks_cyrillic_before_nul("\xCF\xD0\xC8\xC2"));  // capitals only: lower is 0
  EXPECT_FALSE(looks_cyrillic_before_nul("\xF2\xF0\xE2\xF2"));  // no vowel
  // The NUL cut applies before the guesses.
  EXPECT_FALSE(looks_cyrillic_before_nul("a\0"s + kCp1251Privet));
}

// A text file: the mark alone chooses the decoder, Shift_JIS otherwise, with no end marker and
// no guessing; malformed input is reported beside the text.
TEST(DecodeTextFile, ByteOrderMarksAndMalformedInput) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
    Codec codec;
    bool malformed;
  };
  const Case cases[] = {
      {""sv, ""sv, Codec::ShiftJis, false},
      {"\xEF\xBB\xBF"sv, ""sv, Codec::Utf8, false},
      {"\xEF\xBB\xBF" "a\0b\xEF\xBB\xBF"sv, "a\0b\xEF\xBB\xBF"sv, Codec::Utf8, false},  // one mark dropped
      {"\xEF\xBB\xBF\xC3"sv, "\xEF\xBF\xBD"sv, Codec::Utf8, true},
      {"\xEF\xBB"sv, "\xEF\xBF\xBD"sv, Codec::ShiftJis, true},  // a short mark is Shift_JIS bytes
      {"\xFF\xFE" "a\0\0\0b\0"sv, "a\0b"sv, Codec::Utf16Le, false},  // no cut at a zero unit
      {"\xFF\xFE" "a\0b"sv, "a\xEF\xBF\xBD"sv, Codec::Utf16Le, true},  // odd byte
      {"\xFF\xFE\x3D\xD8" "a\0"sv, "\xEF\xBF\xBD" "a"sv, Codec::Utf16Le, true},  // lone high surrogate
      {"\xFF\xFE\x3D\xD8\x00\xDE"sv, "\xF0\x9F\x98\x80"sv, Codec::Utf16Le, false},
      {"\xFE\xFF\xDE\x00"sv, "\xEF\xBF\xBD"sv, Codec::Utf16Be, true},  // lone low surrogate
      {"\xFE\xFF\x00" "a"sv, "a"sv, Codec::Utf16Be, false},
      {"\x82\xA0" "a\r\n"sv, "\xE3\x81\x82" "a\r\n"sv, Codec::ShiftJis, false},
      {"\xEF\xBF\xBD"sv, "\xEF\xBF\xBD" "\xEF\xBD\xBD"sv, Codec::ShiftJis, true},  // UTF-8 without a mark
      {"\x82"sv, "\xEF\xBF\xBD"sv, Codec::ShiftJis, true},
  };
  for (const Case& c : cases) {
    const DecodedTextFile d = decode_text_file(c.bytes);
    EXPECT_EQ(d.text, c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.codec, c.codec) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.malformed, c.malformed) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace brv::base
