// Tests of path normalisation and lookup keys.
#include "brenvoria/archive/names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"

namespace brv::archive {
namespace {

using namespace std::string_view_literals;

TEST(NormalizeVfsPath, Cases) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"A\\B\\..\\c.PNG"sv, "A/c.PNG"sv},
      {"./x"sv, "x"sv},
      {"/x/"sv, "x"sv},
      {"../x"sv, "x"sv},
      {"x//"sv, "x"sv},
      {""sv, ""sv},
      {"/"sv, ""sv},
      {"."sv, ""sv},
      {".."sv, ""sv},
      {"a/b/../../.."sv, ""sv},
      {"a/../../b"sv, "b"sv},
      {"\\\\server\\share\\.\\f"sv, "server/share/f"sv},
      {"a/.../b"sv, "a/.../b"sv},   // only exactly "." and ".." are special
      {"a/..b/.c"sv, "a/..b/.c"sv},
      {" a / b "sv, " a / b "sv},   // spaces are kept
      {"Dir/File.TXT"sv, "Dir/File.TXT"sv},
      // Shift_JIS-decoded names: "\" never occurs inside a UTF-8 sequence.
      {"\u8868\\\u30BD"sv, "\u8868/\u30BD"sv},
      {"a\0b/c"sv, "a\0b/c"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_vfs_path(c.in), c.want) << testing::PrintToString(std::string(c.in));
    // A normalised name is a fixed point.
    EXPECT_EQ(normalize_vfs_path(c.want), c.want);
  }
}

TEST(LookupKey, NormalisesThenLowerCases) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"Graphic\\BG\\Title.PNG"sv, "graphic/bg/title.png"sv},
      {"./SE/../BGM/Op.OGG"sv, "bgm/op.ogg"sv},
      // U+0130 lower-cases to "i" + U+0307: the key is longer than the name.
      {"\u0130stanbul.txt"sv, "i\u0307stanbul.txt"sv},
      // Capital sigma: final after a cased letter, also before an extension's "."
      // (case-ignorable) when no cased letter follows the dot.
      {"\u039F\u0394\u039F\u03A3"sv, "\u03BF\u03B4\u03BF\u03C2"sv},
      {"\u039F\u0394\u039F\u03A3.PNG"sv, "\u03BF\u03B4\u03BF\u03C3.png"sv},
      {"\u039F\u0394\u039F\u03A3.1"sv, "\u03BF\u03B4\u03BF\u03C2.1"sv},
      {"\u03A3\u039F"sv, "\u03C3\u03BF"sv},
      {"\u03A3"sv, "\u03C3"sv},                       // no cased letter before it
      {"A/\u03A3"sv, "a/\u03C3"sv},                   // "/" is neither cased nor ignorable
      {"\u0391\u03A3/x"sv, "\u03B1\u03C2/x"sv},
      {"\u0391'\u03A3"sv, "\u03B1'\u03C2"sv},          // apostrophe is case-ignorable
      {"\u0391\u03A3'\u0391"sv, "\u03B1\u03C3'\u03B1"sv},
      {"\u0391\u0301\u03A3 x"sv, "\u03B1\u0301\u03C2 x"sv},  // combining mark in between
      {"\uFF21\u00C9\u0100\u0410\u10A0"sv, "\uFF41\u00E9\u0101\u0430\u2D00"sv},
      {"\u1E9E\u2126\u212A"sv, "\u00DF\u03C9k"sv},   // capital sharp s, ohm, kelvin
      {"\u00DF"sv, "\u00DF"sv},                       // no lower-case change (upper is SS)
      {"\U00010400"sv, "\U00010428"sv},               // Deseret
      {"\u3042\u30A2"sv, "\u3042\u30A2"sv},
      // Bytes that are not UTF-8 are kept as they are.
      {"AB\xFF\xC3"sv, "ab\xFF\xC3"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookup_key(c.in), c.want) << testing::PrintToString(std::string(c.in));
  }
}

// The full lower-case mapping of the UCD: UnicodeData.txt field 13, overridden by the
// unconditional entries of SpecialCasing.txt.
std::map<char32_t, std::u32string> load_ucd_lower(bool& ok) {
  std::map<char32_t, std::u32string> lower;
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  std::ifstream special("/usr/share/unicode/SpecialCasing.txt");
  ok = data && special;
  if (!ok) return lower;
  std::string line;
  while (std::getline(data, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) f.push_back(field);
    if (f.size() >= 14 && !f[13].empty()) {
      lower[static_cast<char32_t>(std::stoul(f[0], nullptr, 16))] =
          std::u32string(1, static_cast<char32_t>(std::stoul(f[13], nullptr, 16)));
    }
  }
  while (std::getline(special, line)) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) f.push_back(field);
    if (f.size() < 4) continue;
    if (f.size() >= 5 && f[4].find_first_not_of(' ') != std::string::npos) continue;  // conditional
    std::u32string seq;
    std::stringstream cps(f[1]);
    std::string hex;
    while (cps >> hex) seq.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    lower[static_cast<char32_t>(std::stoul(f[0], nullptr, 16))] = seq;
  }
  return lower;
}

TEST(LookupKey, EqualsUcdFullLowerCaseOfEveryCodePoint) {
  bool ok = false;
  const auto lower = load_ucd_lower(ok);
  if (!ok) GTEST_SKIP() << "UnicodeData.txt / SpecialCasing.txt are not installed";
  ASSERT_EQ(lower.at(0x0130), (std::u32string{0x69, 0x307}));
  int checked = 0, changed = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp == '/' || cp == '\\' || cp == '.') continue;  // path syntax, not letters
    std::string name;
    base::utf8_append(name, cp);
    std::string want;
    const auto it = lower.find(cp);
    if (it == lower.end()) {
      want = name;
    } else {
      for (char32_t c : it->second) base::utf8_append(want, c);
    }
    // A lone capital sigma has no cased letter before it: the non-final form.
    ASSERT_EQ(lookup_key(name), want) << std::hex << static_cast<std::uint32_t>(cp);
    ++checked;
    changed += want != name ? 1 : 0;
  }
  EXPECT_EQ(checked, 0x110000 - 0x800 - 3);
  EXPECT_EQ(changed, 1433);  // 1432 one-to-one mappings and U+0130
}

}  // namespace
}  // namespace brv::archive

namespace brv::archive {
namespace {

TEST(LookupKeyInto, ReusesTheBufferAndMatchesTheKey) {
  std::string buffer = "left over from an earlier, much longer key";
  for (const std::string_view name : {"Graphic\\BG\\Title.PNG", "./SE/../BGM/Op.OGG", "../../A", "a/b/../../c",
                                      "x/..", "//", "", "Mixed\\Case/..\\.\\Dir/File", "\u0130stanbul/A.TXT"}) {
    lookup_key_into(name, buffer);
    EXPECT_EQ(buffer, base::to_lower_full(normalize_vfs_path(name))) << name;
  }
}

}  // namespace
}  // namespace brv::archive
