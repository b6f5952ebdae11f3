// Tests of the White_Space property and trimming by it, the case properties and the
// unprintable set, checked against the installed UCD files where they are present.
#include "brenvoria/base/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/test_support/ucd.h"

namespace brv::base {
namespace {

using namespace std::string_view_literals;

// White_Space in UCD 15.0 PropList.txt.
const std::set<char32_t> kWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

TEST(WhiteSpace, ExactlyTheUcdSet) {
  ASSERT_EQ(kWhiteSpace.size(), 25u);
  for (char32_t cp : kWhiteSpace) EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  // Look-alikes that are not White_Space: zero-width space, Mongolian vowel separator (it
  // left the set in Unicode 6.3), BOM, the C0 separators some runtimes count as space.
  for (char32_t cp : {0x200B, 0x180E, 0xFEFF, 0x1C, 0x1D, 0x1E, 0x1F, 0x00, 0x08, 0x0E, 0x2060, 0x3001}) {
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  }
  int count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += is_white_space(cp) ? 1 : 0;
  EXPECT_EQ(count, 25);
  EXPECT_FALSE(is_white_space(0x110000));
  EXPECT_FALSE(is_white_space(0xFFFFFFFF));
}

TEST(WhiteSpace, MatchesInstalledPropList) {
  std::ifstream in("/usr/share/unicode/PropList.txt");
  if (!in) GTEST_SKIP() << "/usr/share/unicode/PropList.txt is not installed";
  std::set<char32_t> listed;
  std::string line;
  while (std::getline(in, line)) {
    // "<range> ; White_Space # ..." exactly: Pattern_White_Space is a different property.
    const auto semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string prop = line.substr(semi + 1, line.find('#', semi) - semi - 1);
    prop.erase(0, prop.find_first_not_of(' '));
    prop.erase(prop.find_last_not_of(' ') + 1);
    if (prop != "White_Space") continue;
    unsigned lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%x..%x", &lo, &hi) == 2) {
    } else if (std::sscanf(line.c_str(), "%x", &lo) == 1) {
      hi = lo;
    } else {
      continue;
    }
    for (unsigned cp = lo; cp <= hi; ++cp) listed.insert(cp);
  }
  EXPECT_EQ(listed, kWhiteSpace);
}

TEST(TrimWhiteSpace, Cases) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {" \u3000 a b \u00A0"sv, "a b"sv},
      {""sv, ""sv},
      {"a"sv, "a"sv},
      {"\t\n\v\f\r \u0085\u2028\u2029"sv, ""sv},
      {"\u2000x\u200A"sv, "x"sv},
      {"\u200Bx\u200B"sv, "\u200Bx\u200B"sv},
      // ASCII separators that are not White_Space stay, before or after the non-ASCII spaces.
      {"\x1C x\x1F"sv, "\x1C x\x1F"sv},
      {"\u3000 \x1Fx \u3000"sv, "\x1Fx"sv},
      // Undecodable bytes are not white space and stop the trim, even a lone byte that is
      // the tail of an encoded space (U+00A0 is C2 A0; U+0085 is C2 85).
      {" \xFF "sv, "\xFF"sv},
      {"x\xA0"sv, "x\xA0"sv},
      {"\xA0x"sv, "\xA0x"sv},
      {"x \x85"sv, "x \x85"sv},
      {" \xE3\x80 "sv, "\xE3\x80"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.want) << testing::PrintToString(std::string(c.in));
  }
  // The result is a view into the input.
  constexpr std::string_view s = "  name  ";
  const std::string_view t = trim_white_space(s);
  EXPECT_EQ(t.data(), s.data() + 2);
  EXPECT_EQ(t.size(), 4u);
}

// Code points listed for `prop` in a UCD property file ("<range> ; <prop> # ...").
std::set<char32_t> read_property(const char* path, std::string_view prop, bool& ok) {
  const std::vector<bool> listed = test_support::read_ucd_property(path, prop);
  ok = !listed.empty();
  std::set<char32_t> out;
  for (char32_t cp = 0; cp < listed.size(); ++cp) {
    if (listed[cp]) out.insert(cp);
  }
  return out;
}

TEST(CaseProperties, MatchInstalledDerivedCoreProperties) {
  bool ok_cased = false, ok_ignorable = false;
  const auto cased = read_property("/usr/share/unicode/DerivedCoreProperties.txt", "Cased", ok_cased);
  const auto ignorable =
      read_property("/usr/share/unicode/DerivedCoreProperties.txt", "Case_Ignorable", ok_ignorable);
  if (!ok_cased || !ok_ignorable) GTEST_SKIP() << "DerivedCoreProperties.txt is not installed";
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    ASSERT_EQ(is_cased(cp), cased.contains(cp)) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(is_case_ignorable(cp), ignorable.contains(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(Unprintable, GeneralCategories) {
  // Spot checks that hold whatever files are installed.
  for (char32_t cp : {0x00, 0x1F, 0x7F, 0x85, 0xA0, 0xAD, 0x200B, 0x2028, 0x2029, 0x3000, 0xD800, 0xE000,
                      0xF8FF, 0xFEFF, 0xFFFF, 0x0378, 0x10FFFF, 0x110000}) {
    EXPECT_TRUE(is_unprintable(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  }
  for (char32_t cp : {0x20, 0x41, 0x7E, 0xE9, 0x0301, 0x3042, 0xFFFD, 0x1F600}) {
    EXPECT_FALSE(is_unprintable(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  }
  // Against UnicodeData.txt: categories Cc Cf Cs Co Zl Zp, Zs but the space, and every code
  // point the file does not list (Cn).
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  if (!in) GTEST_SKIP() << "UnicodeData.txt is not installed";
  std::vector<std::string> category(0x110000, "Cn");
  std::string line;
  unsigned first = 0;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cp_hex, name, gc;
    std::getline(ss, cp_hex, ';');
    std::getline(ss, name, ';');
    std::getline(ss, gc, ';');
    const unsigned cp = static_cast<unsigned>(std::stoul(cp_hex, nullptr, 16));
    if (name.ends_with(", First>")) {
      first = cp;
      continue;
    }
    const unsigned lo = name.ends_with(", Last>") ? first : cp;
    for (unsigned c = lo; c <= cp; ++c) category[c] = gc;
  }
  const std::set<std::string> escaped = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"};
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const bool want = cp != 0x20 && escaped.contains(category[cp]);
    ASSERT_EQ(is_unprintable(cp), want) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

}  // namespace
}  // namespace brv::base

namespace brv::base {
namespace {

TEST(Alphabetic, MatchesInstalledDerivedCoreProperties) {
  std::ifstream in("/usr/share/unicode/DerivedCoreProperties.txt");
  if (!in) GTEST_SKIP() << "/usr/share/unicode/DerivedCoreProperties.txt is not installed";
  std::vector<bool> listed(0x110000, false);
  std::string line;
  while (std::getline(in, line)) {
    const auto semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string prop = line.substr(semi + 1, line.find('#', semi) - semi - 1);
    prop.erase(0, prop.find_first_not_of(' '));
    prop.erase(prop.find_last_not_of(' ') + 1);
    if (prop != "Alphabetic") continue;
    unsigned lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%x..%x", &lo, &hi) != 2) {
      if (std::sscanf(line.c_str(), "%x", &lo) != 1) continue;
      hi = lo;
    }
    for (unsigned cp = lo; cp <= hi && cp < listed.size(); ++cp) listed[cp] = true;
  }
  std::size_t mismatches = 0;
  for (char32_t cp = 0; cp < listed.size(); ++cp) {
    if (is_alphabetic(cp) != listed[cp] && ++mismatches <= 5) ADD_FAILURE() << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(0x3042));  // hiragana A
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_FALSE(is_alphabetic(0x110000));
}

}  // namespace
}  // namespace brv::base
