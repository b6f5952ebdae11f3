// Run-length BMPs. The data is a list of byte pairs: a count and a palette index (RLE8) or two
// alternating indices (RLE4, high nibble first), or a zero and an escape: 0 end of line,
// 1 end of bitmap, 2 a delta (two bytes: right, up), 3..255 that many literal indices padded to
// an even byte count. Rows are stored bottom row first; a top-down run-length BMP is not valid.
//
// The picture is treated as one run of pixels, bottom row first, as ImageMagick does: a run
// that passes the end of a row goes on at the start of the next row up, and every pixel the
// data never reaches (skipped by a delta, end of line or end of bitmap) keeps palette entry 0.
// Indices beyond the palette also give entry 0. Data that ends before the end-of-bitmap code
// and before the last row is a truncated file.
#include "bmp.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/limits.h"

namespace brv::formats {

namespace {

FormatError bmp_error(std::string_view what) { return FormatError::image(fmt::format("BMP: {}", what)); }

}  // namespace

std::optional<BmpHeader> read_bmp_header(std::span<const std::uint8_t> b) noexcept {
  if (b.size() < 18) return std::nullopt;
  BmpHeader h;
  h.data_offset = base::load_le32(b.data() + 10);
  h.header_size = base::load_le32(b.data() + 14);
  if (h.header_size == 12) {
    if (b.size() < 26) return std::nullopt;
    h.width = base::load_le16(b.data() + 18);
    h.height = base::load_le16(b.data() + 20);
    h.bits_per_pixel = base::load_le16(b.data() + 24);
    return h;
  }
  if (b.size() < 50) return std::nullopt;
  h.width = static_cast<std::int32_t>(base::load_le32(b.data() + 18));
  h.height = static_cast<std::int32_t>(base::load_le32(b.data() + 22));
  h.bits_per_pixel = base::load_le16(b.data() + 28);
  h.compression = base::load_le32(b.data() + 30);
  h.colours_used = base::load_le32(b.data() + 46);
  return h;
}

std::expected<Rgba8888Image, FormatError> decode_bmp_rle(std::span<const std::uint8_t> bytes, const BmpHeader& h) {
  const bool rle8 = h.compression == kBmpRle8;
  const std::uint32_t bits = rle8 ? 8 : 4;
  if (h.bits_per_pixel != bits) {
    return std::unexpected(bmp_error(fmt::format("{} compression needs {} bits per pixel, the header has {}",
                                                 rle8 ? "RLE8" : "RLE4", bits, h.bits_per_pixel)));
  }
  if (h.width <= 0 || h.height == 0) return std::unexpected(bmp_error("empty image"));
  if (h.height < 0) return std::unexpected(bmp_error("a run-length image can't be stored top row first"));
  const auto width = static_cast<std::uint64_t>(h.width);
  const auto height = static_cast<std::uint64_t>(h.height);
  const std::uint64_t total = width * height;
  if (total > base::limits::kMaxSurfacePixels) {
    return std::unexpected(FormatError::image(fmt::format("BMP of {}x{} pixels exceeds the limit of {} pixels", width,
                                                          height, base::limits::kMaxSurfacePixels)));
  }

  const std::uint32_t max_colours = 1u << bits;
  const std::uint32_t colours = h.colours_used == 0 ? max_colours : h.colours_used;
  if (colours > max_colours) {
    return std::unexpected(bmp_error(fmt::format("{} palette colours for {} bits per pixel", colours, bits)));
  }
  const std::uint64_t palette_at = 14 + std::uint64_t{h.header_size};
  if (palette_at + std::uint64_t{colours} * 4 > bytes.size()) return std::unexpected(bmp_error("truncated palette"));
  if (h.data_offset > bytes.size()) {
    return std::unexpected(bmp_error(
        fmt::format("pixel data offset {} is past the end of the file ({} bytes)", h.data_offset, bytes.size())));
  }
  std::array<std::array<std::uint8_t, 4>, 256> palette{};
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* e = bytes.data() + palette_at + std::size_t{i} * 4;
    palette[i] = {e[2], e[1], e[0], 0xFF};
  }
  for (std::uint32_t i = colours; i < 256; ++i) palette[i] = palette[0];

  std::vector<std::uint8_t> out(static_cast<std::size_t>(total) * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) std::copy_n(palette[0].begin(), 4, out.begin() + i);

  // pos is the next pixel in file order (bottom row first); row is the row the escapes count
  // from, which a run that wraps past a row's end leaves where it was.
  std::uint64_t pos = 0;
  std::uint64_t row = 0;
  // Writes `count` pixels from pos on, index(i) giving the palette index of the i-th.
  const auto put = [&](std::uint64_t count, const auto& index) {
    count = std::min(count, total - std::min(pos, total));
    std::uint64_t y = pos / width;
    std::uint64_t x = pos % width;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::size_t at = static_cast<std::size_t>((height - 1 - y) * width + x) * 4;
      std::copy_n(palette[index(i)].begin(), 4, out.begin() + static_cast<std::ptrdiff_t>(at));
      if (++x == width) {
        x = 0;
        ++y;
      }
    }
    pos += count;
  };

  const std::size_t size = bytes.size();
  std::size_t at = h.data_offset;
  bool finished = false;
  while (row < height && pos <= total) {
    if (size - at < 2) break;
    const std::uint8_t count = bytes[at];
    const std::uint8_t value = bytes[at + 1];
    at += 2;
    if (count > 0) {
      if (rle8) {
        put(count, [&](std::uint64_t) { return value; });
      } else {
        put(count, [&](std::uint64_t i) { return (i & 1) != 0 ? value & 0x0F : value >> 4; });
      }
    } else if (value == 0) {
      ++row;
      pos = row * width;
    } else if (value == 1) {
      finished = true;
      break;
    } else if (value == 2) {
      if (size - at < 2) break;
      const std::uint64_t right = bytes[at];
      const std::uint64_t up = bytes[at + 1];
      at += 2;
      row += up;
      pos += up * width + right;
    } else {
      const std::size_t data = rle8 ? value : (value + 1u) / 2;
      const std::size_t padded = data + (data & 1);
      if (size - at < data) break;
      const std::uint8_t* literal = bytes.data() + at;
      if (rle8) {
        put(value, [&](std::uint64_t i) { return literal[i]; });
      } else {
        put(value, [&](std::uint64_t i) { return (i & 1) != 0 ? literal[i / 2] & 0x0F : literal[i / 2] >> 4; });
      }
      at += std::min(padded, size - at);
    }
  }
  // Reaching the last pixel or row, or jumping past the picture, ends it as well as the
  // end-of-bitmap code does.
  if (row >= height || pos >= total) finished = true;
  if (!finished) return std::unexpected(bmp_error("run-length data ends before the end of the image"));
  return Rgba8888Image::from_vec(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                 std::move(out));
}

}  // namespace brv::formats
