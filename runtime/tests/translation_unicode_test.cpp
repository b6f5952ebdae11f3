// The translation text tests against the installed Unicode data on every code point: the
// letter test (ASCII letters, Alphabetic from U+00AA) and the trim of normalised keys
// (White_Space), with ICU as a second oracle where it is built in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/runtime/translation.h"

#ifdef BRV_TEST_HAVE_ICU
#include <unicode/uchar.h>
#endif

namespace brv::runtime {
namespace {

constexpr char32_t kCodePoints = 0x110000;

// Code points that a UCD property file lists for `prop`; empty when the file is missing.
std::vector<bool> read_property(const char* path, std::string_view prop) {
  std::ifstream in(path);
  if (!in) return {};
  std::vector<bool> listed(kCodePoints, false);
  std::string line;
  while (std::getline(in, line)) {
    const auto semi = line.find(';');
    if (semi == std::string::npos || line.empty() || line[0] == '#') continue;
    std::string p = line.substr(semi + 1, line.find('#', semi) - semi - 1);
    p.erase(0, p.find_first_not_of(' '));
    p.erase(p.find_last_not_of(' ') + 1);
    if (p != prop) continue;
    unsigned lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%x..%x", &lo, &hi) != 2) {
      if (std::sscanf(line.c_str(), "%x", &lo) != 1) continue;
      hi = lo;
    }
    for (unsigned cp = lo; cp <= hi && cp < kCodePoints; ++cp) listed[cp] = true;
  }
  return listed;
}

// UTF-8 bytes of any code point, surrogates encoded as their three bytes (which no decoder
// accepts, so they count as neither letter nor space).
std::string encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

TEST(TranslationUnicode, LetterTestOnEveryCodePoint) {
  const std::vector<bool> alphabetic = read_property("/usr/share/unicode/DerivedCoreProperties.txt", "Alphabetic");
  if (alphabetic.empty()) GTEST_SKIP() << "DerivedCoreProperties.txt is not installed";
  std::size_t mismatches = 0;
  for (char32_t cp = 0; cp < kCodePoints; ++cp) {
    const bool ascii_letter = (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z');
    const bool want = ascii_letter || (cp >= 0xAA && !is_surrogate(cp) && alphabetic[cp]);
    // Alone and between characters that are no letters.
    const std::string alone = encode(cp);
    if ((has_letter(alone) != want || has_letter("1 " + alone + " .") != want) && ++mismatches <= 5) {
      ADD_FAILURE() << std::hex << static_cast<unsigned>(cp);
    }
#ifdef BRV_TEST_HAVE_ICU
    if (!is_surrogate(cp) && (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0) != alphabetic[cp] &&
        ++mismatches <= 5) {
      ADD_FAILURE() << "ICU Alphabetic " << std::hex << static_cast<unsigned>(cp);
    }
#endif
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(TranslationUnicode, TrimOnEveryCodePoint) {
  const std::vector<bool> white_space = read_property("/usr/share/unicode/PropList.txt", "White_Space");
  if (white_space.empty()) GTEST_SKIP() << "PropList.txt is not installed";
  std::size_t mismatches = 0;
  for (char32_t cp = 0; cp < kCodePoints; ++cp) {
    const bool space = !is_surrogate(cp) && white_space[cp];
    const std::string c = encode(cp);
    // Trimmed at both ends and kept inside; "\r" inside becomes "\n". Doubled alone, only a
    // space (trimmed to nothing) or a marker character ("\\", "@@") is no dialogue.
    const std::string inner = cp == U'\r' ? "\n" : c;
    const std::string want = space ? "a" + inner + "b" : c + c + "a" + inner + "b" + c;
    std::string scratch;
    const std::string text = c + c + "a" + c + "b" + c;
    if ((normalize_line_breaks(text) != want || normalized_view(text, scratch) != want ||
         is_non_dialogue_string(c + c) != (space || cp == U'\\' || cp == U'@')) &&
        ++mismatches <= 5) {
      ADD_FAILURE() << std::hex << static_cast<unsigned>(cp);
    }
#ifdef BRV_TEST_HAVE_ICU
    if (!is_surrogate(cp) && (u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0) != white_space[cp] && ++mismatches <= 5) {
      ADD_FAILURE() << "ICU White_Space " << std::hex << static_cast<unsigned>(cp);
    }
#endif
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace brv::runtime
