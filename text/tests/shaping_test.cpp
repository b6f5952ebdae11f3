// Character classes, direction runs and visual order with Arabic joining.
#include "brenvoria/text/shaping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"

namespace brv::text {
namespace {

std::string u8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::utf8_append(out, c);
  return out;
}

std::u32string chars_of(const std::vector<VisualChar>& v) {
  std::u32string out;
  for (const auto& c : v) out.push_back(c.ch);
  return out;
}

// "0300-036F, 05BF, ..." as ranges: the sets are written out here as their definition lists
// them, apart from the code's tables.
std::vector<std::pair<char32_t, char32_t>> ranges(const std::string& list) {
  std::vector<std::pair<char32_t, char32_t>> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto b = item.find_first_not_of(' ');
    item = item.substr(b);
    const auto dash = item.find('-');
    const auto lo = static_cast<char32_t>(std::stoul(item.substr(0, dash), nullptr, 16));
    const auto hi = dash == std::string::npos ? lo : static_cast<char32_t>(std::stoul(item.substr(dash + 1), nullptr, 16));
    out.emplace_back(lo, hi);
  }
  return out;
}

struct SetCase {
  const char* name;
  std::function<bool(char32_t)> test;
  std::string list;
};

TEST(CharacterSets, EveryRangeHoldsItsEndsAndNothingOutside) {
  const std::vector<SetCase> sets = {
      {"is_combining_mark", is_combining_mark,
       "0300-036F, 0591-05BD, 05BF, 05C1-05C2, 05C4-05C5, 05C7, 0610-061A, 064B-065F, 0670, 06D6-06DC, 06DF-06E4, "
       "06E7-06E8, 06EA-06ED, 08D3-0902, 093A, 093C, 0941-0948, 094D, 0951-0957, 0962-0963, 0981, 09BC, 09C1-09C4, "
       "09CD, 09E2-09E3, 0A01-0A02, 0A3C, 0A41-0A42, 0A47-0A48, 0A4B-0A4D, 0A51, 0A70-0A71, 0A75, 0A81-0A82, 0ABC, "
       "0AC1-0AC5, 0AC7-0AC8, 0ACD, 0AE2-0AE3, 0B82, 0BC0, 0BCD, 0C00, 0C3E-0C40, 0C46-0C48, 0C4A-0C4D, 0C55-0C56, "
       "0C62-0C63, 0C81, 0CBC, 0CBF, 0CC6, 0CCC-0CCD, 0CE2-0CE3, 0D00-0D01, 0D3B-0D3C, 0D41-0D44, 0D4D, 0D62-0D63, "
       "0DCA, 0DD2-0DD4, 0DD6, 0E31, 0E34-0E3A, 0E47-0E4E, 0EB1, 0EB4-0EBC, 0EC8-0ECD, 102D-1030, 1032-1037, "
       "1039-103A, 103D-103E, 1058-1059, 105E-1060, 1071-1074, 1082, 1085-1086, 108D, 109D, 1712-1714, 1732-1734, "
       "1752-1753, 1772-1773, 17B4-17B5, 17B7-17BD, 17C6, 17C9-17D3, 17DD, 1AB0-1AFF, 1DC0-1DFF, 20D0-20FF, FE20-FE2F"},
      {"is_strong_rtl", is_strong_rtl,
       "0590, 05BE, 05C0, 05C3, 05C6, 05C8-05FF, 0606-060B, 060D-060F, 061B, 061D-064A, 066A, 066D-066F, 0671-06D5, "
       "06DD-06DE, 06E5-06E6, 06E9, 06EE-06EF, 06FA-08D2, FB1D-FDFF, FE70-FEFE"},
      {"is_alnum", is_alnum,
       "0030-0039, 0041-005A, 0061-007A, 00AA, 00B5, 00BA, 00C0-00D6, 00D8-00F6, 00F8-02AF, 0370-058F, 0660-0669, "
       "06F0-06F9, 0900-13FF, 1780-17FF, 1E00-1FFF, 3040-30FF, 3400-9FFF, AC00-D7AF, F900-FAFF, FF10-FF19, FF21-FF3A, "
       "FF41-FF5A, FF66-FFDC"},
      // The word characters as the result of their ordered rules.
      {"is_word_char", is_word_char,
       "0027, 002D, 0030-0039, 0041-005A, 005F, 0061-007A, 00C0-00D6, 00D8-00F6, 00F8-02AF, 0300-052F, 0531-0587, "
       "0590-05FF, 0610-061A, 0620-06FF, 0750-077F, 0860-0DFF, 0E31, 0E33-0E3A, 0E47-0E4E, 0EB1, 0EB3-0EBC, "
       "0EC8-0ECD, 102D-1030, 1032-1037, 1039-103A, 103D-103E, 1058-1059, 105E-1060, 1071-1074, 1082, 1085-1086, "
       "108D, 109D, 10A0-10FF, 1712-1714, 1732-1734, 1752-1753, 1772-1773, 17B4-17B5, 17B7-17BD, 17C6, 17C9-17D3, "
       "17DD, 1AB0-1AFF, 1DC0-1FFF, 2019, 20D0-20FF, AC00-D7AF, FB1D-FDFF, FE20-FE2F, FE70-FEFE"},
      {"is_invisible_format", is_invisible_format, "00AD, 061C, 200B-200F, 202A-202E, 2060-2064, 2066-2069, FEFF"},
      {"is_shaping_control", is_shaping_control, "00AD, 200B, 200E-200F, 202A-202E, 2060, 2066-2069, FEFF"},
      // The complex ranges, the strong right-to-left set and the Hebrew and Arabic marks.
      {"needs_complex_shaping_char", needs_complex_shaping_char,
       "0900-109F, 1780-17FF, A8E0-A8FF, A9E0-A9FF, AA60-AA7F, "
       "0590, 05BE, 05C0, 05C3, 05C6, 05C8-05FF, 0606-060B, 060D-060F, 061B, 061D-064A, 066A, 066D-066F, 0671-06D5, "
       "06DD-06DE, 06E5-06E6, 06E9, 06EE-06EF, 06FA-08D2, FB1D-FDFF, FE70-FEFE, "
       "0591-05BD, 05BF, 05C1-05C2, 05C4-05C5, 05C7, 0610-061A, 064B-065F, 0670, 06D6-06DC, 06DF-06E4, 06E7-06E8, "
       "06EA-06ED, 08D3-08FF"},
  };
  for (const auto& set : sets) {
    const auto rs = ranges(set.list);
    std::set<char32_t> members;
    for (const auto& [lo, hi] : rs) {
      for (char32_t c = lo; c <= hi; ++c) members.insert(c);
    }
    // Every member inside, everything else in the Basic Multilingual Plane and beyond outside.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      if (c >= 0x10000 && c != 0x10000 && c != 0x1F600 && c != 0x10FFFF) continue;
      ASSERT_EQ(set.test(c), members.count(c) == 1) << set.name << " U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

TEST(CharacterSets, EdgeCases) {
  // Arabic comma and number separators are not strong; an Arabic-Indic digit is a letter or digit.
  EXPECT_FALSE(is_strong_rtl(0x060C));
  EXPECT_FALSE(is_strong_rtl(0x066B));
  EXPECT_FALSE(is_strong_rtl(0x066C));
  EXPECT_TRUE(is_alnum(0x0661));
  EXPECT_FALSE(is_strong_rtl(0x0661));
  // Thai breaks between letters, never before a mark.
  EXPECT_TRUE(is_word_char(0x0E31));
  EXPECT_FALSE(is_word_char(0x0E01));
  // Ordered rules: the Devanagari visarga holds although it is no mark; kana, white space and
  // the zero-width space don't.
  EXPECT_TRUE(is_word_char(0x0903));
  EXPECT_FALSE(is_word_char(0x3042));
  EXPECT_FALSE(is_word_char(0x3000));
  EXPECT_FALSE(is_word_char(0x00A0));
  EXPECT_FALSE(is_word_char(0x200B));
}

TEST(CharacterSets, MirrorPairsSwapAndOthersStay) {
  const std::vector<std::pair<char32_t, char32_t>> pairs = {
      {'(', ')'},       {'<', '>'},       {'[', ']'},       {'{', '}'},       {0x00AB, 0x00BB},
      {0x2039, 0x203A}, {0x3008, 0x3009}, {0x300A, 0x300B}, {0x300C, 0x300D}, {0x300E, 0x300F},
      {0x3014, 0x3015}, {0xFF08, 0xFF09}, {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF5D}};
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(mirror_bracket(a), b);
    EXPECT_EQ(mirror_bracket(b), a);
  }
  for (char32_t c : {U'a', U'/', char32_t{0x3010}, char32_t{0x3011}, char32_t{0x2018}}) EXPECT_EQ(mirror_bracket(c), c);

  // Every pair is a pair of the Unicode bidi mirroring data.
  std::ifstream data("/usr/share/unicode/BidiMirroring.txt");
  if (!data) GTEST_SKIP() << "BidiMirroring.txt is not installed";
  std::map<char32_t, char32_t> mirror;
  std::string line;
  while (std::getline(data, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto semi = line.find(';');
    mirror[static_cast<char32_t>(std::stoul(line.substr(0, semi), nullptr, 16))] =
        static_cast<char32_t>(std::stoul(line.substr(semi + 1), nullptr, 16));
  }
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(mirror[a], b) << std::hex << static_cast<std::uint32_t>(a);
    EXPECT_EQ(mirror[b], a) << std::hex << static_cast<std::uint32_t>(b);
  }
}

TEST(ArabicForms, EqualTheUnicodeCompatibilityDecompositions) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  if (!data) GTEST_SKIP() << "UnicodeData.txt is not installed";
  // (letter, form tag) -> presentation form, and the lam-alef ligatures by (alef, tag).
  std::map<std::pair<char32_t, std::string>, char32_t> forms;
  std::map<std::pair<char32_t, std::string>, char32_t> ligatures;
  std::string line;
  while (std::getline(data, line)) {
    std::vector<std::string> f;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ';')) f.push_back(field);
    if (f.size() < 6 || f[5].empty() || f[5][0] != '<') continue;
    const auto close = f[5].find('>');
    const std::string tag = f[5].substr(1, close - 1);
    std::stringstream parts(f[5].substr(close + 1));
    std::vector<char32_t> cps;
    std::string hex;
    while (parts >> hex) cps.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    const auto cp = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
    if (cp < 0xFB50 || cp > 0xFEFC) continue;
    if (cps.size() == 1) forms[{cps[0], tag}] = cp;
    if (cps.size() == 2 && cps[0] == 0x0644) ligatures[{cps[1], tag}] = cp;
  }
  int rows = 0;
  for (char32_t letter = 0x0600; letter <= 0x06FF; ++letter) {
    const ArabicForms* f = arabic_forms(letter);
    if (f == nullptr) continue;
    ++rows;
    const std::pair<const char*, char32_t> columns[] = {
        {"isolated", f->isolated}, {"final", f->final_form}, {"initial", f->initial}, {"medial", f->medial}};
    for (const auto& [tag, form] : columns) {
      if (form == 0) continue;
      EXPECT_EQ((forms[{letter, tag}]), form) << std::hex << static_cast<std::uint32_t>(letter) << " " << tag;
    }
  }
  EXPECT_EQ(rows, 75);
  for (char32_t alef : {0x0622, 0x0623, 0x0625, 0x0627}) {
    EXPECT_EQ(lam_alef_ligature(alef, false), (ligatures[{alef, "isolated"}]));
    EXPECT_EQ(lam_alef_ligature(alef, true), (ligatures[{alef, "final"}]));
  }
  EXPECT_EQ(lam_alef_ligature(0x0628, false), 0u);
}

TEST(ShapingNeeds, ComplexRangesRtlAndMarks) {
  EXPECT_FALSE(needs_complex_shaping(""));
  EXPECT_FALSE(needs_complex_shaping("hello, 世界"));
  EXPECT_TRUE(needs_complex_shaping("a\u0915"));     // Devanagari
  EXPECT_TRUE(needs_complex_shaping("\u05B0"));      // a Hebrew point alone
  EXPECT_TRUE(needs_complex_shaping("x\u05D0"));     // a Hebrew letter
  EXPECT_FALSE(needs_complex_shaping("\u060C\u0661"));  // comma and digit only
}

TEST(RtlParagraph, FirstDecidingCharacterWins) {
  const std::vector<std::pair<std::u32string, bool>> cases = {
      {U"", false},
      {U"abc", false},                      // no strong right-to-left character at all
      {U"\u05D0bc", true},
      {U"abc \u05D0", false},              // a Latin letter decides first
      {U"123 \u3042\u4E00 \u05D0", true},  // digits, kana and CJK are passed over
      {U"\u0661\u0662 \u0627", true},
      {U"\u00E9 \u0627", false},
  };
  for (const auto& [text, rtl] : cases) EXPECT_EQ(is_rtl_paragraph(u8(text)), rtl) << u8(text);
}

TEST(DirectionRuns, SplitsAsTheRulesSay) {
  struct Case {
    std::u32string text;
    bool rtl_paragraph;
    std::vector<DirectionRun> runs;
  };
  const std::vector<Case> cases = {
      // The space after the Hebrew letters is not part of the right-to-left run.
      {U"abc \u05D0\u05D1 def", false, {{false, "abc "}, {true, u8(U"\u05D0\u05D1")}, {false, " def"}}},
      // A right-to-left run spans neutrals up to its last strong key; its brackets stay as
      // written (the shaper mirrors them).
      {U"a \u05D0 (\u05D1) b", false, {{false, "a "}, {true, u8(U"\u05D0 (\u05D1")}, {false, ") b"}}},
      // Corner brackets stop the extension over neutrals.
      {U"\u05D0 \u3010\u05D1", false, {{true, u8(U"\u05D0")}, {false, u8(U" \u3010")}, {true, u8(U"\u05D1")}}},
      // Right-to-left paragraph: brackets around Arabic kept as written, the Latin word kept in
      // order, runs reversed.
      {U"(\u0627\u0628) ab cd \u0627",
       true,
       {{true, u8(U" \u0627")}, {false, "ab cd"}, {true, u8(U"(\u0627\u0628) ")}}},
      // Marks and joiner controls stay with their cluster; other invisibles are dropped.
      {U"\u05D0\u05B0\u200D\u200B\u05D1", false, {{true, u8(U"\u05D0\u05B0\u200D\u05D1")}}},
      // Left-to-right text keeps the joiner controls and drops the rest.
      {U"a\u200Cb\u00AD\u200Bc", false, {{false, u8(U"a\u200Cbc")}}},
      // Only invisible characters: no run.
      {U"\u200B", false, {}},
      {U"\u200B\uFEFF", true, {}},
      // Corner brackets stop a left-to-right run in a right-to-left paragraph.
      {U"ab\u3011cd", true, {{false, "cd"}, {true, u8(U"\u3011")}, {false, "ab"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_direction_runs(u8(c.text), c.rtl_paragraph), c.runs) << u8(c.text);
}

TEST(VisualOrder, ArabicJoiningForms) {
  struct Case {
    std::u32string text;
    std::u32string visual;  // drawing order, left to right, in a left-to-right paragraph
  };
  const std::vector<Case> cases = {
      // beh alone: isolated; beh beh: initial then final (drawn reversed).
      {U"\u0628", U"\uFE8F"},
      {U"\u0628\u0628", U"\uFE90\uFE91"},
      {U"\u0628\u0628\u0628", U"\uFE90\uFE92\uFE91"},
      // Before U+200C a letter takes its isolated form, not its initial one.
      {U"\u0628\u200C\u0628", U"\uFE8F\uFE8F"},
      // U+200D and tatweel make the letter before them join.
      {U"\u0628\u200D", U"\uFE91"},
      {U"\u0628\u0640\u0628", U"\uFE90\u0640\uFE91"},
      // Lam + alef: one ligature, isolated or final; the alef is consumed.
      {U"\u0644\u0627", U"\uFEFB"},
      {U"\u0628\u0644\u0627", U"\uFEFC\uFE91"},
      // Marks are skipped by joining and follow their base after reversal.
      {U"\u0628\u064E\u0628", U"\uFE90\uFE91\u064E"},
      {U"\u0644\u064E\u0627", U"\uFEFB\u064E"},
      // An alef never joins forwards: the letter after it starts afresh.
      {U"\u0627\u0628", U"\uFE8F\uFE8D"},
      // Hamza has only an isolated form; a letter before it falls back.
      {U"\u0628\u0621", U"\uFE80\uFE8F"},
      // Latin text around: numbers and letters stop the run, brackets mirror.
      {U"a \u0628 (\u0628) 1", U"a \uFE8F) \uFE8F) 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(chars_of(order_visual_chars(u8(c.text), false)), c.visual) << u8(c.text);
}

TEST(VisualOrder, ParagraphDirectionsAndMarks) {
  // Right-to-left paragraph: groups reversed, a Latin word in its own order, brackets mirrored.
  EXPECT_EQ(chars_of(order_visual_chars(u8(U"(\u05D0) ab cd"), true)), U"ab cd (\u05D0)");
  // No right-to-left character in a left-to-right paragraph: logical order, invisibles gone.
  EXPECT_EQ(chars_of(order_visual_chars(u8(U"a\u200Bb\u0301"), false)), U"ab\u0301");
  // Only U+200B: nothing.
  EXPECT_TRUE(order_visual_chars(u8(U"\u200B"), false).empty());
  EXPECT_TRUE(order_visual_chars(u8(U"\u200B"), true).empty());
  // The mark flag.
  const auto v = order_visual_chars(u8(U"\u05D0\u05B0"), false);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_FALSE(v[0].is_mark);
  EXPECT_TRUE(v[1].is_mark);
  // A leading mark is a cluster of its own and still a mark.
  const auto lead = order_visual_chars(u8(U"\u0301a"), false);
  ASSERT_EQ(lead.size(), 2u);
  EXPECT_TRUE(lead[0].is_mark);
}

}  // namespace
}  // namespace brv::text
