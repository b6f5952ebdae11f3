// BMP and TGA decoding through stb_image (from Debian's libstb-dev), compiled here with only
// those two formats and no file I/O; BMPs with a palette (uncompressed at 1, 4 and 8 bits per
// pixel, and run-length), which stb_image does not read right, go to bmp_palette.cpp. The
// declared size is read first and checked against the surface limit and against the bytes the
// file holds, so a small file can't make the decoder fill a huge picture from data that isn't
// there; a header too short to read is a truncated file. stb_image's allocation of the
// finished picture lands in the vector the image keeps, so the pixels are not copied.
//
// Three things stb_image gets wrong are put right around it: the size query gives a BMP stored
// top row first (negative height) a negative height, which is taken by its absolute value here
// as stb_image's decoder does; a TGA stored right to left (bit 4 of the image descriptor) is
// mirrored back here; and a TGA colour map whose first index (its origin) is not 0 is handed
// over as a map from index 0, the indices outside the file's map holding the outside-palette
// entry.
#include "brenvoria/formats/image.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "bmp.h"
#include "palette.h"
#include "brenvoria/base/bytes.h"
#include "brenvoria/base/limits.h"

namespace {

// Where stb_image's allocation of `bytes` bytes (the finished RGBA picture) goes: the first
// request of exactly that size is served from `out`. Any other block, or a second one of that
// size, comes from malloc, and decode_with_stb copies the result only if the picture ended up
// outside `out`.
struct PictureLanding {
  std::vector<std::uint8_t>* out;
  std::size_t bytes;
  bool taken;
};
thread_local PictureLanding* t_landing = nullptr;

bool landed(const void* p) noexcept {
  return t_landing != nullptr && t_landing->taken && p == t_landing->out->data();
}

void* brv_stbi_malloc(std::size_t n) noexcept {
  if (t_landing != nullptr && !t_landing->taken && n == t_landing->bytes) {
    try {
      t_landing->out->resize(n);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    t_landing->taken = true;
    return t_landing->out->data();
  }
  return std::malloc(n);
}

void brv_stbi_free(void* p) noexcept {
  if (!landed(p)) std::free(p);
}

// The BMP and TGA readers never reallocate; a block in `out` is moved out of it if they ever do.
[[maybe_unused]] void* brv_stbi_realloc(void* p, std::size_t n) noexcept {
  if (!landed(p)) return std::realloc(p, n);
  void* q = std::malloc(n);
  if (q != nullptr) std::memcpy(q, p, std::min(n, t_landing->bytes));
  return q;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(sz) brv_stbi_malloc(sz)
#define STBI_REALLOC(p, sz) brv_stbi_realloc(p, sz)
#define STBI_FREE(p) brv_stbi_free(p)
// No per-side limit below what the area limit allows (a 67,108,864 x 1 image is legal).
#define STBI_MAX_DIMENSIONS 67108864
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace brv::formats {

namespace {

FormatError truncated_header(std::string_view kind, std::uint64_t w, std::uint64_t h, std::size_t need,
                             std::size_t have) {
  return FormatError::image(fmt::format("{} of {}x{} pixels is truncated: its header needs {} bytes, the file has {}",
                                        kind, w, h, need, have));
}

// An uncompressed BMP's rows (each padded to 4 bytes) from the data offset on must be present.
std::optional<FormatError> check_bmp_data(std::span<const std::uint8_t> bytes, std::uint64_t w, std::uint64_t h) {
  const auto header = read_bmp_header(bytes);
  if (!header) {
    const bool core = bytes.size() >= 18 && base::load_le32(bytes.data() + 14) == 12;
    return truncated_header("BMP", w, h, core ? kBmpCoreHeaderEnd : kBmpInfoHeaderEnd, bytes.size());
  }
  return check_bmp_rows(bytes, *header, w, h);
}

constexpr std::size_t kTgaHeaderBytes = 18;

// An uncompressed TGA's pixels must be present after the header, identification field and
// colour map. A run-length packet is a header byte and at least one pixel byte and stands for
// at most 128 pixels, so the data after the colour map holds at most 128 pixels per byte.
std::optional<FormatError> check_tga_data(std::span<const std::uint8_t> b, std::uint64_t w, std::uint64_t h) {
  if (b.size() < kTgaHeaderBytes) return truncated_header("TGA", w, h, kTgaHeaderBytes, b.size());
  const std::uint64_t map_bytes = b[1] == 1 ? std::uint64_t{base::load_le16(b.data() + 5)} * ((b[7] + 7u) / 8) : 0;
  const std::uint64_t offset = 18 + std::uint64_t{b[0]} + map_bytes;
  const bool run_length = b[2] >= 8;
  if (run_length) {
    const std::uint64_t payload = offset < b.size() ? b.size() - offset : 0;
    if (w * h > 128 * payload) {
      return FormatError::image(fmt::format(
          "TGA of {}x{} pixels is truncated: {} bytes of run-length data hold at most {} pixels", w, h, payload,
          128 * payload));
    }
    return std::nullopt;
  }
  const std::uint64_t need = offset + w * h * ((b[16] + 7u) / 8);
  if (need > b.size()) return truncated_image("TGA", w, h, need, b.size());
  return std::nullopt;
}

using DataCheck = std::optional<FormatError> (*)(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t);

// Decodes `bytes` after checking their declared size; `decoded`, when given, is what stb_image
// decodes instead: the same picture with its header put right.
std::expected<Rgba8888Image, FormatError> decode_with_stb(std::span<const std::uint8_t> bytes, std::string_view kind,
                                                          DataCheck check,
                                                          std::span<const std::uint8_t> decoded = {}) {
  if (decoded.empty()) decoded = bytes;
  if (std::max(bytes.size(), decoded.size()) > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(FormatError::image(fmt::format("{} data larger than 2 GiB", kind)));
  }
  int w = 0;
  int h = 0;
  int comp = 0;
  if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                            &comp) == 0) {
    return std::unexpected(FormatError::image(fmt::format("{}: {}", kind, stbi_failure_reason())));
  }
  // A BMP stored top row first reports a negative height.
  const std::int64_t rows = h < 0 ? -std::int64_t{h} : h;
  if (w <= 0 || rows == 0) return std::unexpected(FormatError::image(fmt::format("{}: empty image", kind)));
  const std::uint64_t area = std::uint64_t(w) * std::uint64_t(rows);
  if (area > base::limits::kMaxSurfacePixels) {
    return std::unexpected(FormatError::image(fmt::format("{} of {}x{} pixels exceeds the limit of {} pixels", kind,
                                                          w, rows, base::limits::kMaxSurfacePixels)));
  }
  if (auto refusal = check(bytes, std::uint64_t(w), std::uint64_t(rows))) return std::unexpected(std::move(*refusal));
  h = static_cast<int>(rows);

  const auto* data = reinterpret_cast<const stbi_uc*>(decoded.data());
  const int len = static_cast<int>(decoded.size());
  std::vector<std::uint8_t> pixels;
  PictureLanding landing{&pixels, static_cast<std::size_t>(area) * 4, false};
  t_landing = &landing;
  int dw = 0;
  int dh = 0;
  stbi_uc* px = stbi_load_from_memory(data, len, &dw, &dh, &comp, 4);
  const bool in_place = px != nullptr && px == pixels.data() && landing.taken;
  if (px != nullptr && !in_place && dw == w && dh == h) pixels.assign(px, px + landing.bytes);
  if (px != nullptr && !in_place) stbi_image_free(px);
  t_landing = nullptr;
  if (px == nullptr) return std::unexpected(FormatError::image(fmt::format("{}: {}", kind, stbi_failure_reason())));
  if (dw != w || dh != h) {
    return std::unexpected(FormatError::image(fmt::format("{}: decoded size differs from its header", kind)));
  }
  return Rgba8888Image::from_vec(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(pixels));
}

// A colour-mapped TGA (types 1 and 9) whose colour map starts at index `origin` > 0, rewritten
// with a map from index 0: entry i is the file's entry i - origin, and the other entries are
// the outside-palette entry. The new map covers every 8-bit index, or 16-bit indices up to the
// file's last entry (stb_image gives an index past the map entry 0 of the map it reads, the
// same colour). Nothing when the file needs no rewrite or its map is cut short.
std::optional<std::vector<std::uint8_t>> tga_map_from_zero(std::span<const std::uint8_t> b) {
  if (b.size() < kTgaHeaderBytes || b[1] != 1 || (b[2] != 1 && b[2] != 9)) return std::nullopt;
  const std::size_t origin = base::load_le16(b.data() + 3);
  const std::size_t length = base::load_le16(b.data() + 5);
  const std::size_t entry = (b[7] + 7u) / 8;
  if (origin == 0 || length == 0 || entry == 0 || (b[16] != 8 && b[16] != 16)) return std::nullopt;
  const std::size_t map_at = kTgaHeaderBytes + b[0];
  const std::size_t map_end = map_at + length * entry;
  if (map_end > b.size()) return std::nullopt;
  // The map's length field holds at most 65535 entries.
  const std::size_t entries = b[16] == 8 ? 256 : std::min<std::size_t>(origin + length, 65535);
  std::vector<std::uint8_t> out;
  out.reserve(b.size() - (map_end - map_at) + entries * entry);
  out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(map_at));
  out[3] = 0;
  out[4] = 0;
  out[5] = static_cast<std::uint8_t>(entries & 0xFF);
  out[6] = static_cast<std::uint8_t>(entries >> 8);
  const std::uint8_t* map = b.data() + map_at;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t k = i >= origin && i - origin < length ? i - origin : kIndexOutsidePaletteEntry;
    out.insert(out.end(), map + k * entry, map + (k + 1) * entry);
  }
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(map_end), b.end());
  return out;
}

// Puts right a picture stored right to left (bit 4 of the image descriptor).
void mirror_rows(Rgba8888Image& image) {
  const std::size_t w = image.width;
  for (std::size_t y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::array<std::uint8_t, 4>*>(image.data.data() + y * w * 4);
    std::reverse(row, row + w);
  }
}

}  // namespace

std::expected<Rgba8888Image, FormatError> decode_bmp(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    const auto header = read_bmp_header(bytes);
    if (header && header->header_size >= 40 &&
        (header->compression == kBmpRle8 || header->compression == kBmpRle4)) {
      return decode_bmp_rle(bytes, *header);
    }
    if (header && (header->header_size == 12 || header->header_size >= 40) && header->compression == 0 &&
        (header->bits_per_pixel == 1 || header->bits_per_pixel == 4 || header->bits_per_pixel == 8)) {
      return decode_bmp_indexed(bytes, *header);
    }
  }
  return decode_with_stb(bytes, "BMP", check_bmp_data);
}

std::expected<Rgba8888Image, FormatError> decode_tga(std::span<const std::uint8_t> bytes) {
  const auto from_zero = tga_map_from_zero(bytes);
  auto image = from_zero ? decode_with_stb(bytes, "TGA", check_tga_data, *from_zero)
                         : decode_with_stb(bytes, "TGA", check_tga_data);
  if (image && (bytes[17] & 0x10) != 0) mirror_rows(*image);
  return image;
}

}  // namespace brv::formats
