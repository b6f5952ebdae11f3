// Fixture writer for bitmap fonts (".wvk"): header, zlib-compressed glyph index and bitmap
// area, with knobs for the broken forms the reader must refuse. Test-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brv::tools {

struct WvkFixtureGlyph {
  std::uint16_t code = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t bearing_x = 0;
  std::int16_t bearing_y = 0;
  std::uint16_t advance_x = 0;
  std::uint16_t advance_y = 0;
  std::uint32_t bitmap_offset = 0;
};

struct WvkFixture {
  std::string face_name;  // raw bytes of the 64-byte field (cut to 64)
  std::uint32_t header_value_14 = 0;
  std::uint32_t header_value_90 = 0;
  std::uint64_t header_value_94 = 0;
  std::vector<WvkFixtureGlyph> glyphs;
  std::optional<std::uint32_t> glyph_count;         // written instead of glyphs.size() when set
  std::vector<std::uint8_t> index_extra;            // inflated bytes after the entries
  std::optional<std::vector<std::uint8_t>> index;   // the compressed index as given, when set
  std::vector<std::uint8_t> after_stream;           // bytes inside Z after the zlib stream
  std::vector<std::uint8_t> bitmap;
  std::optional<std::uint32_t> bitmap_size;         // the declared B instead of bitmap.size()
};

[[nodiscard]] std::vector<std::uint8_t> write_wvk(const WvkFixture& font);

// A zlib stream of the bytes (RFC 1950).
[[nodiscard]] std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& raw);

// Glyph rows as the bitmap area stores them: `pixels` (width * height, top row first) turned
// bottom row first, each row padded with zeros to a multiple of 4 bytes.
[[nodiscard]] std::vector<std::uint8_t> wvk_glyph_rows(std::uint16_t width, std::uint16_t height,
                                                       const std::vector<std::uint8_t>& pixels);

}  // namespace brv::tools
