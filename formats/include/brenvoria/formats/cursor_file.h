// Cursor files: icon/cursor directories (".cur", ".ico") with a PNG or a device-independent
// bitmap inside, and RIFF animated cursors (".ani"). The same decoders serve the cursors stored
// in game executables (exe_cursor.h).
//
// Bitmaps wider or taller than base::limits::kMaxCursorSide are refused before anything is
// allocated for them; PNG images go through the standard-image checks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "brenvoria/formats/cursor.h"
#include "brenvoria/formats/error.h"
#include "brenvoria/formats/image_buffer.h"

namespace brv::formats {

struct CursorImage {
  Rgba8888Image image;
  std::uint16_t hotspot_x = 0;
  std::uint16_t hotspot_y = 0;
};

// A cursor frame of the image (sides 1..256, else none) with the hotspot clamped into it and
// delay 0.
[[nodiscard]] std::optional<CursorFrame> cursor_frame_from_image(Rgba8888Image image, std::uint16_t hotspot_x,
                                                                 std::uint16_t hotspot_y);

// The frames of a cursor file (animated or not); none when the file is not usable.
[[nodiscard]] std::optional<std::vector<CursorFrame>> decode_cursor_file(std::span<const std::uint8_t> bytes);

// The first image of an icon or cursor directory with its hotspot (0, 0 for icons).
[[nodiscard]] std::expected<CursorImage, FormatError> decode_ico_cursor(std::span<const std::uint8_t> bytes);

// A device-independent bitmap without file header, colour rows followed by an optional mask.
// The fallback sides stand in for a header width that is not positive and a header height
// that is not positive.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> decode_cursor_dib(std::span<const std::uint8_t> bytes,
                                                                          std::uint32_t fallback_width,
                                                                          std::uint32_t fallback_height);

// The frames of a RIFF "ACON" animated cursor with their display times; none when there are
// none.
[[nodiscard]] std::optional<std::vector<CursorFrame>> decode_ani_cursor(std::span<const std::uint8_t> bytes);

}  // namespace brv::formats
