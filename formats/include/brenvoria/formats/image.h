// Standard images (PNG, JPEG, BMP, GIF, TGA): recognised by their bytes, with the file
// extension as a fallback, and decoded to 8-bit RGBA.
//
// Every decoder refuses an image whose declared area exceeds base::limits::kMaxSurfacePixels
// before it decodes (there is no per-side limit below that area), and an animated GIF whose
// frames together would exceed base::limits::kMaxGifFrameBytes. Decoder failures are
// FormatError::Image with the decoder's own text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brenvoria/formats/error.h"
#include "brenvoria/formats/image_buffer.h"

namespace brv::formats {

enum class ImageFormat : std::uint8_t { Bmp = 0, Png = 1, Jpeg = 2, Gif = 3, Tga = 4 };

// One decoded frame; delay_ms is 0 for still images.
struct DecodedImage {
  Rgba8888Image image;
  std::uint32_t delay_ms = 0;
};

struct DecodedImages {
  std::vector<DecodedImage> frames;  // at least one
  ImageFormat format = ImageFormat::Png;
};

// The format the bytes' signature names; none for unknown data and for the formats the engine
// does not read (WebP, TIFF, ICO, ...).
[[nodiscard]] std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes) noexcept;

// The format a file extension names ("png", ".JPG", "..tga"): leading dots dropped, ASCII case
// ignored; none for anything else.
[[nodiscard]] std::optional<ImageFormat> image_format_from_hint(std::string_view hint) noexcept;

// Every frame of the image. The hint (usually the file extension) is used only when the bytes
// are not recognised.
[[nodiscard]] std::expected<DecodedImages, FormatError> decode_image_with_hint(std::span<const std::uint8_t> bytes,
                                                                               std::optional<std::string_view> hint);

// The first frame of decode_image_with_hint.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_standard_image(std::span<const std::uint8_t> bytes,
                                                                              std::optional<std::string_view> hint);

// The single-format decoders behind decode_image_with_hint.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_png(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_bmp(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_tga(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::vector<DecodedImage>, FormatError> decode_gif(std::span<const std::uint8_t> bytes);

}  // namespace brv::formats
