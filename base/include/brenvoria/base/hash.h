// FNV-1a hashes (32 and 64 bit) over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brv::base {

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ull;
inline constexpr std::uint32_t kFnv32Offset = 0x811c9dc5u;
inline constexpr std::uint32_t kFnv32Prime = 0x01000193u;

// Continues a running hash; start from the offset constant.
constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t h = kFnv64Offset) noexcept {
  // Each byte is XORed in before the multiply, and the product wraps modulo 2^64, so passing an
  // earlier result as `h` hashes the joined bytes; empty input returns `h` unchanged.
  for (std::uint8_t b : bytes) h = (h ^ b) * kFnv64Prime;
  return h;
}
constexpr std::uint64_t fnv1a64(std::string_view s, std::uint64_t h = kFnv64Offset) noexcept {
  // Each char is cast to uint8_t first, so a negative signed char hashes as its byte and a string
  // gives the same hash as the span overload over the same bytes.
  for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * kFnv64Prime;
  return h;
}
constexpr std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes, std::uint32_t h = kFnv32Offset) noexcept {
  // The same step on 32 bits; the product wraps modulo 2^32.
  for (std::uint8_t b : bytes) h = (h ^ b) * kFnv32Prime;
  return h;
}
constexpr std::uint32_t fnv1a32(std::string_view s, std::uint32_t h = kFnv32Offset) noexcept {
  for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * kFnv32Prime;
  return h;
}

}  // namespace brv::base
