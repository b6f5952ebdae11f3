// The BMP header fields both BMP decoding paths read, and the palette paths (uncompressed at 1,
// 4 and 8 bits per pixel, and run-length at 8 and 4), which stb_image does not read.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "brenvoria/formats/error.h"
#include "brenvoria/formats/image_buffer.h"

namespace brv::formats {

inline constexpr std::uint32_t kBmpRle8 = 1;
inline constexpr std::uint32_t kBmpRle4 = 2;

// The bytes read_bmp_header needs: up to the bit count for the old core header, up to the
// colour count for the others.
inline constexpr std::size_t kBmpCoreHeaderEnd = 26;
inline constexpr std::size_t kBmpInfoHeaderEnd = 50;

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

// "<kind> of <w>x<h> pixels is truncated: it needs <need> bytes, the file has <have>".
[[nodiscard]] FormatError truncated_image(std::string_view kind, std::uint64_t w, std::uint64_t h, std::uint64_t need,
                                          std::size_t have);

// A refusal when the rows of an uncompressed BMP of w x h (each padded to 4 bytes) are not all
// present from the data offset on.
[[nodiscard]] std::optional<FormatError> check_bmp_rows(std::span<const std::uint8_t> bytes, const BmpHeader& header,
                                                        std::uint64_t w, std::uint64_t h);

// Decodes a BMP without compression at 1, 4 or 8 bits per pixel, core header included.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_bmp_indexed(std::span<const std::uint8_t> bytes,
                                                                           const BmpHeader& header);

// Decodes a BMP whose compression is kBmpRle8 or kBmpRle4.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_bmp_rle(std::span<const std::uint8_t> bytes,
                                                                       const BmpHeader& header);

}  // namespace brv::formats
