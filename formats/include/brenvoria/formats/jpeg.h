// The one JPEG decoder of the engine: standard JPEG images and the JPEG-compressed layers of
// layered images both go through it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "brenvoria/formats/error.h"
#include "brenvoria/formats/image_buffer.h"

namespace brv::formats {

// Decodes a JPEG to RGBA (alpha 255) through libjpeg-turbo. The area is checked against the
// surface limit (base::limits::kMaxSurfacePixels) right after the header is read, before any
// pixel is decoded. Every failure, the size refusal included, is FormatError::Image carrying
// the decoder's text.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace brv::formats
