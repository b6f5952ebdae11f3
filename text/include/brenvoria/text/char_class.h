// Character classes of the text side: the tests that clustering, line breaking and the
// script-font search ask of a single Unicode scalar value.
#pragma once

namespace brv::text {

// True for the combining marks that attach to the character before them (the diacritics,
// vowel signs and viramas of the scripts the engine shapes, plus the combining-mark blocks).
// The set is fixed here rather than taken from the general category, so that clustering and
// line breaking agree on every platform.
[[nodiscard]] bool is_combining_mark(char32_t c) noexcept;

}  // namespace brv::text
