// Bitmap fonts (".wvk"): a fixed header, a zlib-compressed glyph index and an area of 8-bit
// coverage bitmaps, rows stored bottom-up and padded to 4 bytes. Glyphs are keyed by their
// legacy Shift_JIS code; glyph_for_char converts a Unicode character with the WHATWG encoder.
//
// The index inflation keeps at most the bytes the glyph count needs and reads the rest of the
// stream only to check it, so a corrupt count or a deflate bomb cannot force a large
// allocation; glyph counts above base::limits::kMaxPixelFontGlyphs are refused. A glyph wider
// or taller than base::limits::kMaxPixelGlyphSide answers none.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "brenvoria/formats/error.h"

namespace brv::formats {

struct PixelGlyphEntry {
  std::uint32_t bitmap_offset = 0;
  std::uint16_t code = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t bearing_x = 0;
  std::int16_t bearing_y = 0;
  std::uint16_t advance_x = 0;
  std::uint16_t advance_y = 0;

  friend bool operator==(const PixelGlyphEntry&, const PixelGlyphEntry&) = default;
};

struct PixelGlyph {
  std::vector<std::uint8_t> pixels;  // width * height coverage bytes, top row first
  std::uint16_t code = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t bearing_x = 0;  // bitmap's left edge from the pen
  std::int16_t bearing_y = 0;  // bitmap's top row above the baseline
  std::uint16_t advance_x = 0;
  std::uint16_t advance_y = 0;
};

struct PixelFont {
  std::string face_name;
  std::vector<PixelGlyphEntry> entries;  // file order, duplicates kept
  std::vector<std::uint8_t> bitmap;
  std::unordered_map<std::uint16_t, std::size_t> index_by_code;  // a later duplicate wins
  std::uint64_t header_value_94 = 0;
  std::uint32_t header_value_14 = 0;
  std::uint32_t header_value_90 = 0;

  // The glyph of a legacy code; rows beyond the bitmap area come out as zeros.
  [[nodiscard]] std::optional<PixelGlyph> glyph(std::uint16_t code) const;
  // The glyph of a Unicode character through its Shift_JIS code; none when unmappable.
  [[nodiscard]] std::optional<PixelGlyph> glyph_for_char(std::uint32_t ch) const;
};

inline constexpr std::size_t kWvkHeaderBytes = 322;
inline constexpr std::size_t kWvkEntryBytes = 18;

[[nodiscard]] std::expected<PixelFont, FormatError> read_wvk_font(std::span<const std::uint8_t> bytes);

}  // namespace brv::formats
