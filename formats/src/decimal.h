// Plain decimal numbers as the resource files write them: an optional "+" (and "-" for
// signed types), then one or more ASCII digits, within the type's range. Nothing else
// (spaces, hexadecimal, a lone sign, overflow) parses.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace brv::formats::detail {

template <std::integral T>
std::optional<T> parse_decimal(std::string_view s) noexcept {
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
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) return static_cast<T>(-static_cast<std::int64_t>(value));
  return static_cast<T>(value);
}

}  // namespace brv::formats::detail
