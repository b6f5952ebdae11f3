// Rgba8888Image: the plain RGBA pixel buffer every image reader of this folder returns, and
// three small buffer utilities the readers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "brenvoria/formats/error.h"

namespace brv::formats {

struct Rgba8888Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;  // row-major, top row first, bytes r, g, b, a per pixel

  // Every pixel set to the packed colour r | g << 8 | b << 16 | a << 24. Callers pass sides of
  // at most 16384.
  [[nodiscard]] static Rgba8888Image filled(std::uint32_t width, std::uint32_t height, std::uint32_t packed);
  // Takes the bytes over without copying; their count must be width * height * 4.
  [[nodiscard]] static std::expected<Rgba8888Image, FormatError> from_vec(std::uint32_t width, std::uint32_t height,
                                                                          std::vector<std::uint8_t> bytes);

  friend bool operator==(const Rgba8888Image&, const Rgba8888Image&) = default;
};

[[nodiscard]] std::vector<std::uint8_t> zeroed_bytes(std::size_t n);
[[nodiscard]] std::vector<std::pair<std::int32_t, std::int32_t>> zeroed_pairs(std::size_t n);

// Whether any of the first `width` 4-byte pixels of any of `rows` rows (each `stride` bytes,
// stored bottom row first) has a non-zero fourth byte. Pixels past the end of the bytes, or
// past the stride, are not looked at.
[[nodiscard]] bool any_alpha_in_rows(std::span<const std::uint8_t> pixels, std::size_t rows, std::size_t stride,
                                     std::size_t width) noexcept;

}  // namespace brv::formats
