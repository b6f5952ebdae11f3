// Rgba8888Image constructors and the shared buffer utilities.
#include "brenvoria/formats/image_buffer.h"

#include <fmt/format.h>

#include "brenvoria/base/num.h"

namespace brv::formats {

// Unpacks `packed` low byte first, so 0xFF0000FF fills every pixel with the bytes FF, 00, 00, FF
// in channel order 0 to 3. The pixel count is taken in size_t, and a width or height of 0 leaves
// `data` empty.
Rgba8888Image Rgba8888Image::filled(std::uint32_t width, std::uint32_t height, std::uint32_t packed) {
  Rgba8888Image image;
  image.width = width;
  image.height = height;
  const std::size_t pixels = std::size_t{width} * height;
  image.data.resize(pixels * 4);
  const std::uint8_t px[4] = {static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                              static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24)};
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < 4; ++c) image.data[i * 4 + c] = px[c];
  }
  return image;
}

std::expected<Rgba8888Image, FormatError> Rgba8888Image::from_vec(std::uint32_t width, std::uint32_t height,
                                                                  std::vector<std::uint8_t> bytes) {
  // Counts above 2^62 - 1 are refused so that `pixels * 4` below cannot wrap in 64 bits. For
  // example, 4,294,967,295 x 4,294,967,295 is refused here.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > (std::uint64_t{1} << 62) - 1) {
    return std::unexpected(FormatError::invalid_data("RGBA8888", "image dimensions overflow"));
  }
  const std::uint64_t expected = pixels * 4;
  // The buffer must hold exactly four bytes per pixel with no row padding. A 2x2 image needs 16
  // bytes, so 15 or 17 is an error.
  if (bytes.size() != expected) {
    return std::unexpected(
        FormatError::invalid_data("RGBA8888", fmt::format("expected {} bytes, got {}", expected, bytes.size())));
  }
  Rgba8888Image image;
  image.width = width;
  image.height = height;
  image.data = std::move(bytes);
  return image;
}

std::vector<std::uint8_t> zeroed_bytes(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

std::vector<std::pair<std::int32_t, std::int32_t>> zeroed_pairs(std::size_t n) {
  return std::vector<std::pair<std::int32_t, std::int32_t>>(n, {0, 0});
}

// Reports whether any alpha byte (offset 3 of each 4-byte pixel) is nonzero. It walks rows from
// the last in memory to the first and stops at the first hit. Each row is checked only up to
// min(width * 4, stride) bytes, so width 3 with stride 16 checks offsets 3, 7 and 11. Rows
// starting past the span's end are skipped, and a row cut by the end is checked up to it. When
// checked_mul yields no row size, the result is false.
bool any_alpha_in_rows(std::span<const std::uint8_t> pixels, std::size_t rows, std::size_t stride,
                       std::size_t width) noexcept {
  const auto row_bytes = base::checked_mul(width, 4);
  if (!row_bytes) return false;
  const std::size_t used = *row_bytes < stride ? *row_bytes : stride;
  for (std::size_t y = 0; y < rows; ++y) {
    const auto start = base::checked_mul(rows - 1 - y, stride);
    if (!start || *start >= pixels.size()) continue;
    const std::size_t avail = pixels.size() - *start;
    const std::size_t n = used < avail ? used : avail;
    for (std::size_t i = 3; i < n; i += 4) {
      if (pixels[*start + i] != 0) return true;
    }
  }
  return false;
}

}  // namespace brv::formats
