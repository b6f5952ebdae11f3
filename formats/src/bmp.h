// The BMP header fields both BMP decoding paths read, and the run-length path (8 and 4 bits per
// pixel), which stb_image does not read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "brenvoria/formats/error.h"
#include "brenvoria/formats/image_buffer.h"

namespace brv::formats {

inline constexpr std::uint32_t kBmpRle8 = 1;
inline constexpr std::uint32_t kBmpRle4 = 2;

struct BmpHeader {
  std::uint32_t data_offset = 0;  // where the pixel data starts, from the file header
  std::uint32_t header_size = 0;  // 12 for the old core header, 40 and up for the others
  std::int64_t width = 0;
  std::int64_t height = 0;        // negative: stored top row first
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t compression = 0;  // 0 for the core header
  std::uint32_t colours_used = 0; // 0 for the core header
};

// The header of a BMP file; none when the bytes are too short to hold one.
[[nodiscard]] std::optional<BmpHeader> read_bmp_header(std::span<const std::uint8_t> bytes) noexcept;

// Decodes a BMP whose compression is kBmpRle8 or kBmpRle4.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_bmp_rle(std::span<const std::uint8_t> bytes,
                                                                       const BmpHeader& header);

}  // namespace brv::formats
