// Unicode properties the engine needs at its lowest layer, from the UCD 15.0 tables generated
// by tools/unicode/gen_unicode_tables.py (no ICU at run time).
//
// - White_Space (the fixed 25 code points) trims file names and number texts.
// - The full lower-case mapping (UnicodeData plus the unconditional SpecialCasing entries)
//   with the Final_Sigma rule builds case-insensitive lookup keys.
// - is_unprintable picks the characters that quoting escapes in error messages.
#pragma once

#include <string>
#include <string_view>

namespace brv::base {

[[nodiscard]] bool is_white_space(char32_t cp) noexcept;

// Trims White_Space code points from both ends of UTF-8 text. Bytes that don't decode are
// not white space and stop the trim.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8) noexcept;

// The Cased and Case_Ignorable properties (the context of the Final_Sigma rule).
[[nodiscard]] bool is_cased(char32_t cp) noexcept;
[[nodiscard]] bool is_case_ignorable(char32_t cp) noexcept;

// The Alphabetic property.
[[nodiscard]] bool is_alphabetic(char32_t cp) noexcept;

// Appends the full lower-case mapping of one code point as UTF-8, without context: U+0130
// gives "i" U+0307, U+03A3 gives U+03C3. Code points without a mapping are appended as they are.
void append_lower_case(std::string& out, char32_t cp);

// Lower-cases UTF-8 text with the full mapping and the Final_Sigma rule: a capital sigma that
// follows a cased letter (case-ignorable characters may come between) and is not followed by
// one becomes U+03C2. Bytes that are not valid UTF-8 are copied unchanged and count as
// neither cased nor case-ignorable.
[[nodiscard]] std::string to_lower_full(std::string_view utf8);
// The same, appended to `out` (a search that lowers many texts reuses one buffer).
void append_lower_full(std::string& out, std::string_view utf8);

// True for the characters that are escaped as \u{...} when text is quoted in a message:
// general categories Cc, Cf, Cs, Co, Cn (unassigned), Zl, Zp, and Zs other than U+0020.
[[nodiscard]] bool is_unprintable(char32_t cp) noexcept;

}  // namespace brv::base
