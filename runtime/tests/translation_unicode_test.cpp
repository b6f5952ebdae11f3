// The translation text tests against the installed Unicode data on every code point: the
// letter test (ASCII letters, Alphabetic from U+00AA) and the trim of normalised keys
// (White_Space), with ICU as a second oracle where it is built in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/base/utf8.h"
#include "brenvoria/runtime/translation.h"
#include "brenvoria/test_support/ucd.h"

#ifdef BRV_TEST_HAVE_ICU
#include <unicode/uchar.h>
#endif

namespace brv::runtime {
namespace {

using test_support::kUnicodeCodePoints;
using test_support::read_ucd_property;

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// The UTF-8 form of a code point (surrogates have none and are passed over).
std::string encode(char32_t cp) {
  std::string out;
  base::utf8_append(out, cp);
  return out;
}

TEST(TranslationUnicode, LetterTestOnEveryCodePoint) {
  const std::vector<bool> alphabetic = read_ucd_property("/usr/share/unicode/DerivedCoreProperties.txt", "Alphabetic");
  if (alphabetic.empty()) GTEST_SKIP() << "DerivedCoreProperties.txt is not installed";
  std::size_t mismatches = 0;
  for (char32_t cp = 0; cp < kUnicodeCodePoints; ++cp) {
    if (is_surrogate(cp)) continue;
    const bool ascii_letter = (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z');
    const bool want = ascii_letter || (cp >= 0xAA && alphabetic[cp]);
    // Alone and between characters that are no letters.
    const std::string alone = encode(cp);
    if ((has_letter(alone) != want || has_letter("1 " + alone + " .") != want) && ++mismatches <= 5) {
      ADD_FAILURE() << std::hex << static_cast<unsigned>(cp);
    }
#ifdef BRV_TEST_HAVE_ICU
    if ((u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0) != alphabetic[cp] &&
        ++mismatches <= 5) {
      ADD_FAILURE() << "ICU Alphabetic " << std::hex << static_cast<unsigned>(cp);
    }
#endif
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(TranslationUnicode, TrimOnEveryCodePoint) {
  const std::vector<bool> white_space = read_ucd_property("/usr/share/unicode/PropList.txt", "White_Space");
  if (white_space.empty()) GTEST_SKIP() << "PropList.txt is not installed";
  std::size_t mismatches = 0;
  for (char32_t cp = 0; cp < kUnicodeCodePoints; ++cp) {
    if (is_surrogate(cp)) continue;
    const bool space = white_space[cp];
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
    if ((u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0) != white_space[cp] && ++mismatches <= 5) {
      ADD_FAILURE() << "ICU White_Space " << std::hex << static_cast<unsigned>(cp);
    }
#endif
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace brv::runtime
