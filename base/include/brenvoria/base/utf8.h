// UTF-8 helpers: validation, decoding one code point, and the lossy conversion that turns
// arbitrary bytes (file names from the platform) into UTF-8 text with U+FFFD in place of each
// maximal invalid subsequence, as the WHATWG UTF-8 decoder does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brv::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Utf8Step {
  char32_t cp;        // the code point, or U+FFFD for an invalid sequence
  std::size_t len;    // bytes consumed (>= 1)
  bool valid;         // false when the bytes were an invalid sequence
};

// Decodes the code point at the start of s (s must not be empty).
[[nodiscard]] Utf8Step utf8_decode_one(std::string_view s) noexcept;

// Decodes the code point that ends at the end of s (s must not be empty); an invalid tail
// yields one replacement of length 1.
[[nodiscard]] Utf8Step utf8_decode_last(std::string_view s) noexcept;

[[nodiscard]] bool is_valid_utf8(std::string_view s) noexcept;
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);
void utf8_append(std::string& out, char32_t cp);

}  // namespace brv::base
