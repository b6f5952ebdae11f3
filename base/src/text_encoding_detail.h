// Helpers shared by the decoding rules of text_encoding.cpp and script_text.cpp: the code page
// of a TextEncoding, the end of a text, the byte-order-mark rule and character tallies.
// Private to base/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/text_encoding.h"

namespace brv::base::text_detail {

// The decoder of a code 0..5; any other code (Auto included) is treated as code 0.
[[nodiscard]] Codec codec_of(TextEncoding code) noexcept;

// Whether code is one of 0..5.
[[nodiscard]] bool is_known(TextEncoding code) noexcept;

[[nodiscard]] bool all_ascii(std::string_view bytes) noexcept;

// The text bytes of a raw string: after a UTF-16 byte-order mark, everything before the first
// 16-bit 0x0000 unit (counted from the mark); otherwise everything before the first NUL byte.
[[nodiscard]] std::string_view cut_text_bytes(std::string_view raw) noexcept;

// The byte-order-mark rule: EF BB BF selects UTF-8, FF FE UTF-16LE, FE FF UTF-16BE (the mark
// is dropped); any other text keeps `fallback` and all its bytes.
struct BomChoice {
  Codec codec;
  std::string_view rest;
};
[[nodiscard]] BomChoice apply_bom(std::string_view bytes, Codec fallback) noexcept;

// decode() after the byte-order-mark rule.
[[nodiscard]] std::string decode_with_bom(std::string_view bytes, Codec fallback);

// Character counts of a decode by the byte-order-mark rule. A decoded U+FFFD counts as a
// replacement: no code page table maps a character to U+FFFD, so one only appears for
// malformed input (or, after a UTF-8 or UTF-16 mark, where the text spells U+FFFD itself).
struct Tally {
  std::uint64_t replaced = 0;        // U+FFFD
  std::uint64_t private_use = 0;     // U+E000..U+F8FF
  std::uint64_t kana = 0;            // U+3041..U+30FF, as the text guesses count kana
  std::uint64_t kana_from_3040 = 0;  // U+3040..U+30FF, as name-table detection counts them
  std::uint64_t half_width = 0;      // U+FF61..U+FF9F
  std::uint64_t hangul = 0;          // U+AC00..U+D7A3
};
[[nodiscard]] Tally tally_with_bom(std::string_view bytes, Codec fallback);

// The two heuristics of script text and resource strings, over exactly the bytes given (the
// callers decide whether the bytes were cut first).
[[nodiscard]] bool guess_cyrillic(std::string_view bytes);
[[nodiscard]] bool guess_korean(std::string_view bytes);

}  // namespace brv::base::text_detail
