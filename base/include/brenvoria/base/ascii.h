// ASCII-only text helpers: case folding of a byte or a string, case-insensitive equality,
// ASCII white space and plain decimal numbers. Bytes outside ASCII pass through untouched, so
// these are safe on UTF-8 and on legacy code-page bytes alike.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace brv::base {

constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr char ascii_upper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
constexpr std::uint8_t ascii_lower(std::uint8_t c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

[[nodiscard]] std::string to_ascii_lower(std::string_view text);
[[nodiscard]] std::string to_ascii_upper(std::string_view text);

// A file-extension hint in the form used for comparisons: leading dots dropped, A to Z
// lower-cased (".PNG" and "png" both give "png").
[[nodiscard]] std::string normalise_extension_hint(std::string_view hint);

// Lower-cases in place (for a string the caller already owns).
constexpr void ascii_lower_in_place(std::string& text) noexcept {
  for (char& c : text) c = ascii_lower(c);
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Whether the text ends with the suffix, ASCII letters compared without case.
constexpr bool ascii_iends_with(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

// Space, tab, line feed, vertical tab, form feed and carriage return (the C locale's set).
constexpr bool is_ascii_space(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A plain decimal number: an optional "+" (and "-" for signed types), then one or more ASCII
// digits, within the type's range. Nothing else (spaces, hexadecimal, a lone sign, overflow)
// parses.
template <std::integral T>
constexpr std::optional<T> parse_decimal(std::string_view s) noexcept {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (std::is_signed_v<T> && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The magnitude in 64 bits, refused as soon as it would pass the type's range.
  constexpr std::uint64_t max_pos = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  const std::uint64_t limit = negative ? max_pos + 1 : max_pos;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) return static_cast<T>(0 - value);  // two's complement, defined in unsigned
  return static_cast<T>(value);
}

}  // namespace brv::base
