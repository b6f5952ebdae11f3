// BMP and TGA decoding through stb_image (from Debian's libstb-dev), compiled here with only
// those two formats and no file I/O. The declared size is read with stbi_info first and
// checked against the surface limit before anything is decoded.
#include "brenvoria/formats/image.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "brenvoria/base/limits.h"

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
// No per-side limit below what the area limit allows (a 67,108,864 x 1 image is legal).
#define STBI_MAX_DIMENSIONS 67108864
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace brv::formats {

namespace {

std::expected<Rgba8888Image, FormatError> decode_with_stb(std::span<const std::uint8_t> bytes, std::string_view kind) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(FormatError::image(fmt::format("{} data larger than 2 GiB", kind)));
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int comp = 0;
  if (stbi_info_from_memory(data, len, &w, &h, &comp) == 0) {
    return std::unexpected(FormatError::image(fmt::format("{}: {}", kind, stbi_failure_reason())));
  }
  if (w <= 0 || h <= 0) return std::unexpected(FormatError::image(fmt::format("{}: empty image", kind)));
  const std::uint64_t area = std::uint64_t(w) * std::uint64_t(h);
  if (area > base::limits::kMaxSurfacePixels) {
    return std::unexpected(FormatError::image(fmt::format("{} of {}x{} pixels exceeds the limit of {} pixels", kind,
                                                          w, h, base::limits::kMaxSurfacePixels)));
  }
  int dw = 0;
  int dh = 0;
  stbi_uc* px = stbi_load_from_memory(data, len, &dw, &dh, &comp, 4);
  if (px == nullptr) return std::unexpected(FormatError::image(fmt::format("{}: {}", kind, stbi_failure_reason())));
  if (dw != w || dh != h) {
    stbi_image_free(px);
    return std::unexpected(FormatError::image(fmt::format("{}: decoded size differs from its header", kind)));
  }
  std::vector<std::uint8_t> pixels(px, px + area * 4);
  stbi_image_free(px);
  return Rgba8888Image::from_vec(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(pixels));
}

}  // namespace

std::expected<Rgba8888Image, FormatError> decode_bmp(std::span<const std::uint8_t> bytes) {
  return decode_with_stb(bytes, "BMP");
}

std::expected<Rgba8888Image, FormatError> decode_tga(std::span<const std::uint8_t> bytes) {
  return decode_with_stb(bytes, "TGA");
}

}  // namespace brv::formats
