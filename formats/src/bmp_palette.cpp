// BMPs with a palette, which stb_image does not read right: uncompressed at 1, 4 and 8 bits
// per pixel (the 12-byte core header with 3-byte palette entries included) and run-length.
//
// The palette holds the header's colour count of entries, or 2^bits when the count is 0 (the
// core header has none); an index past it takes the first entry (kIndexOutsidePaletteEntry).
// Uncompressed rows are padded to 4 bytes and stored bottom row first, or top row first when
// the height is negative; they must all be present from the data offset on.
//
// Run-length data is a list of byte pairs: a count and a palette index (RLE8) or two
// alternating indices (RLE4, high nibble first), or a zero and an escape: 0 end of line,
// 1 end of bitmap, 2 a delta (two bytes: right, up), 3..255 that many literal indices padded to
// an even byte count. Rows are stored bottom row first; a top-down run-length BMP is not valid.
//
// The picture is treated as one run of pixels, bottom row first, as ImageMagick does: a run
// that passes the end of a row goes on at the start of the next row up, and every pixel the
// data never reaches (skipped by a delta, end of line or end of bitmap) keeps palette entry 0.
// Data that ends before the end-of-bitmap code and before the last row is a truncated file.
#include "bmp.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/limits.h"
#include "palette.h"

namespace brv::formats {

namespace {

FormatError bmp_error(std::string_view what) { return FormatError::image(fmt::format("BMP: {}", what)); }

FormatError too_large(std::uint64_t width, std::uint64_t height) {
  return FormatError::image(fmt::format("BMP of {}x{} pixels exceeds the limit of {} pixels", width, height,
                                        base::limits::kMaxSurfacePixels));
}

// Palette entries as RGBA for every 8-bit index.
using BmpPalette = std::array<std::array<std::uint8_t, 4>, 256>;

// The `colours` entries after the header (B, G, R and an unused byte; B, G, R only after the
// core header); every entry past them is the outside-palette entry.
std::expected<BmpPalette, FormatError> read_palette(std::span<const std::uint8_t> bytes, const BmpHeader& h,
                                                    std::uint32_t colours) {
  const std::uint64_t entry = h.header_size == 12 ? 3 : 4;
  const std::uint64_t palette_at = 14 + std::uint64_t{h.header_size};
  if (palette_at + std::uint64_t{colours} * entry > bytes.size()) return std::unexpected(bmp_error("truncated palette"));
  BmpPalette palette{};
  colours = std::min<std::uint32_t>(colours, 256);
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* e = bytes.data() + palette_at + i * entry;
    palette[i] = {e[2], e[1], e[0], 0xFF};
  }
  for (std::uint32_t i = colours; i < 256; ++i) palette[i] = palette[kIndexOutsidePaletteEntry];
  return palette;
}

// Fills the bytes with the 4-byte pattern by doubling copies, so a large picture costs a few
// memcpy calls rather than one call per pixel.
void fill_pattern(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, 4>& px) {
  if (out.empty()) return;
  std::memcpy(out.data(), px.data(), 4);
  for (std::size_t done = 4; done < out.size();) {
    const std::size_t n = std::min(done, out.size() - done);
    std::memcpy(out.data() + done, out.data(), n);
    done += n;
  }
}

// Follows the run-length codes of `data` over a picture of width x height, calling
// put(pos, count, index) for every run and literal that lands inside it (pos in file order,
// bottom row first; index(i) the palette index of its i-th pixel). True when the picture ends
// (end-of-bitmap code, last row or pixel reached, a delta past the end), false when the data
// runs out first.
template <typename Put>
bool walk_rle(std::span<const std::uint8_t> data, bool rle8, std::uint64_t width, std::uint64_t height, Put&& put) {
  const std::uint64_t total = width * height;
  // pos is the next pixel in file order; row is the row the escapes count from, which a run
  // that wraps past a row's end leaves where it was.
  std::uint64_t pos = 0;
  std::uint64_t row = 0;
  const auto emit = [&](std::uint64_t count, const auto& index) {
    count = std::min(count, total - std::min(pos, total));
    if (count > 0) put(pos, count, index);
    pos += count;
  };
  const std::size_t size = data.size();
  std::size_t at = 0;
  while (row < height && pos <= total) {
    if (size - at < 2) break;
    const std::uint8_t count = data[at];
    const std::uint8_t value = data[at + 1];
    at += 2;
    if (count > 0) {
      if (rle8) {
        emit(count, [value](std::uint64_t) { return value; });
      } else {
        emit(count, [value](std::uint64_t i) { return (i & 1) != 0 ? value & 0x0F : value >> 4; });
      }
    } else if (value == 0) {
      ++row;
      pos = row * width;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (size - at < 2) break;
      const std::uint64_t right = data[at];
      const std::uint64_t up = data[at + 1];
      at += 2;
      row += up;
      pos += up * width + right;
    } else {
      const std::size_t bytes = rle8 ? value : (value + 1u) / 2;
      if (size - at < bytes) break;
      const std::uint8_t* literal = data.data() + at;
      if (rle8) {
        emit(value, [literal](std::uint64_t i) { return literal[i]; });
      } else {
        emit(value, [literal](std::uint64_t i) { return (i & 1) != 0 ? literal[i / 2] & 0x0F : literal[i / 2] >> 4; });
      }
      at += std::min(bytes + (bytes & 1), size - at);
    }
  }
  // Reaching the last row or pixel, or jumping past the picture, ends it as the end-of-bitmap
  // code does.
  return row >= height || pos >= total;
}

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

FormatError truncated_image(std::string_view kind, std::uint64_t w, std::uint64_t h, std::uint64_t need,
                            std::size_t have) {
  return FormatError::image(
      fmt::format("{} of {}x{} pixels is truncated: it needs {} bytes, the file has {}", kind, w, h, need, have));
}

std::optional<FormatError> check_bmp_rows(std::span<const std::uint8_t> bytes, const BmpHeader& header,
                                          std::uint64_t w, std::uint64_t h) {
  const std::uint64_t row = (w * header.bits_per_pixel + 31) / 32 * 4;
  const std::uint64_t need = header.data_offset + row * h;
  if (need > bytes.size()) return truncated_image("BMP", w, h, need, bytes.size());
  return std::nullopt;
}

std::expected<Rgba8888Image, FormatError> decode_bmp_indexed(std::span<const std::uint8_t> bytes, const BmpHeader& h) {
  const std::uint32_t bits = h.bits_per_pixel;
  if (h.width <= 0 || h.height == 0) return std::unexpected(bmp_error("empty image"));
  const auto width = static_cast<std::uint64_t>(h.width);
  const auto height = static_cast<std::uint64_t>(h.height < 0 ? -h.height : h.height);
  if (width * height > base::limits::kMaxSurfacePixels) return std::unexpected(too_large(width, height));
  if (auto refusal = check_bmp_rows(bytes, h, width, height)) return std::unexpected(std::move(*refusal));
  // A colour count above what the bit depth can index reads only the entries an index reaches.
  const std::uint32_t max_colours = 1u << bits;
  const std::uint32_t colours = h.colours_used == 0 ? max_colours : std::min(h.colours_used, max_colours);
  const auto palette = read_palette(bytes, h, colours);
  if (!palette) return std::unexpected(palette.error());

  const auto row_bytes = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
  const auto w = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height) * 4);
  for (std::uint64_t r = 0; r < height; ++r) {
    const std::uint8_t* src = bytes.data() + h.data_offset + static_cast<std::size_t>(r) * row_bytes;
    const std::uint64_t y = h.height > 0 ? height - 1 - r : r;
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t index = 0;
      if (bits == 8) {
        index = src[x];
      } else if (bits == 4) {
        index = (x & 1) != 0 ? src[x / 2] & 0x0F : src[x / 2] >> 4;
      } else {
        index = (src[x / 8] >> (7 - x % 8)) & 1;
      }
      std::memcpy(dst + x * 4, (*palette)[index].data(), 4);
    }
  }
  return Rgba8888Image::from_vec(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                 std::move(out));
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
  if (total > base::limits::kMaxSurfacePixels) return std::unexpected(too_large(width, height));

  const std::uint32_t max_colours = 1u << bits;
  const std::uint32_t colours = h.colours_used == 0 ? max_colours : h.colours_used;
  if (colours > max_colours) {
    return std::unexpected(bmp_error(fmt::format("{} palette colours for {} bits per pixel", colours, bits)));
  }
  const auto read = read_palette(bytes, h, colours);
  if (!read) return std::unexpected(read.error());
  const BmpPalette& palette = *read;
  if (h.data_offset > bytes.size()) {
    return std::unexpected(bmp_error(
        fmt::format("pixel data offset {} is past the end of the file ({} bytes)", h.data_offset, bytes.size())));
  }

  const std::span<const std::uint8_t> data = bytes.subspan(h.data_offset);
  // A first pass without pixels finds truncated data before the picture is allocated.
  if (!walk_rle(data, rle8, width, height, [](std::uint64_t, std::uint64_t, const auto&) {})) {
    return std::unexpected(bmp_error("run-length data ends before the end of the image"));
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(total) * 4);
  fill_pattern(out, palette[0]);
  walk_rle(data, rle8, width, height, [&](std::uint64_t pos, std::uint64_t count, const auto& index) {
    std::uint64_t y = pos / width;
    std::uint64_t x = pos % width;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::size_t at = static_cast<std::size_t>((height - 1 - y) * width + x) * 4;
      std::memcpy(out.data() + at, palette[index(i)].data(), 4);
      if (++x == width) {
        x = 0;
        ++y;
      }
    }
  });
  return Rgba8888Image::from_vec(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                 std::move(out));
}

}  // namespace brv::formats
