// Character classes of the text side: the tests that clustering, line breaking, direction
// runs and the script-font search ask of a single Unicode scalar value. Every set is a fixed,
// curated list of ranges (none above U+FFFF) rather than a Unicode property, so that
// clustering, line breaking and shaping agree on every platform.
#pragma once

namespace brv::text {

// True for the combining marks that attach to the character before them (the diacritics,
// vowel signs and viramas of the scripts the engine shapes, plus the combining-mark blocks).
[[nodiscard]] bool is_combining_mark(char32_t c) noexcept;

// Strongly right-to-left: the Hebrew and Arabic blocks and the Arabic presentation forms,
// less their marks, invisible format characters, Arabic-Indic digits and number punctuation.
[[nodiscard]] bool is_strong_rtl(char32_t c) noexcept;

// Letters and digits of the scripts that end a run of the opposite direction.
[[nodiscard]] bool is_alnum(char32_t c) noexcept;

// Characters that belong to a word which word wrapping keeps together.
[[nodiscard]] bool is_word_char(char32_t c) noexcept;

// The other half of a mirrored bracket pair; any other character unchanged.
[[nodiscard]] char32_t mirror_bracket(char32_t c) noexcept;

// Invisible format characters: soft hyphen, Arabic letter mark, zero-width and bidi
// controls, word joiner and invisible operators, byte-order mark. Direction runs, visual
// order and the text-layout snapshot drop them.
[[nodiscard]] bool is_invisible_format(char32_t c) noexcept;

// The zero-width non-joiner and joiner, which direction runs keep (they steer joining).
[[nodiscard]] constexpr bool is_joiner_control(char32_t c) noexcept { return c == 0x200C || c == 0x200D; }

// The control characters removed before a run reaches the shaping engine: the invisible
// format characters less U+061C, U+2061-2064 and the joiner controls, which shaping reads.
[[nodiscard]] bool is_shaping_control(char32_t c) noexcept;

// The blocks of the scripts shaped by the shaping engine for reordering and positioning
// (Indic, Myanmar, Khmer and their extensions).
[[nodiscard]] bool in_complex_range(char32_t c) noexcept;

// A character that sends its text to the shaping engine: a complex-range character, a strongly
// right-to-left one, or a Hebrew or Arabic mark.
[[nodiscard]] bool needs_complex_shaping_char(char32_t c) noexcept;

}  // namespace brv::text
