// Bitmap-font fixture writer.
#include "brenvoria/tools/formats_wvk.h"

#include <zlib.h>

#include <stdexcept>

#include "brenvoria/tools/formats_bytes.h"

namespace brv::tools {

// Compresses at zlib level 6 into a compressBound-sized buffer trimmed to the real length; failure
// throws.
std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& raw) {
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(len);
  if (compress2(out.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  out.resize(len);
  return out;
}

// Flips top-down rows to bottom-up and pads each to a multiple of 4 bytes: width 5 gives stride 8,
// and source row 0 becomes the last stored row. pixels must hold width × height bytes.
std::vector<std::uint8_t> wvk_glyph_rows(std::uint16_t width, std::uint16_t height,
                                         const std::vector<std::uint8_t>& pixels) {
  const std::size_t stride = (std::size_t{width} + 3) / 4 * 4;
  std::vector<std::uint8_t> out(stride * height, 0);
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t x = 0; x < width; ++x) out[(height - 1 - r) * stride + x] = pixels[r * width + x];
  }
  return out;
}

// Packs 18-byte glyph records into an index, compresses it unless a replacement is given, then
// writes a 322-byte header followed by the index stream and the bitmap.
std::vector<std::uint8_t> write_wvk(const WvkFixture& font) {
  FormatsByteWriter index;
  for (const auto& g : font.glyphs) {
    index.u16(g.code).u16(g.width).u16(g.height);
    // Bearings are stored as 16-bit two's complement, so -2 becomes FE FF.
    index.u16(static_cast<std::uint16_t>(g.bearing_x)).u16(static_cast<std::uint16_t>(g.bearing_y));
    index.u16(g.advance_x).u16(g.advance_y).u32(g.bitmap_offset);
  }
  index.raw(font.index_extra);
  // A given index replaces the compressed stream verbatim; after_stream is appended and counted in
  // the size field.
  std::vector<std::uint8_t> z = font.index ? *font.index : zlib_compress(index.bytes());
  z.insert(z.end(), font.after_stream.begin(), font.after_stream.end());

  FormatsByteWriter w;
  // An explicit length of 14 keeps the trailing NUL in the magic.
  w.raw(std::string_view("BrenPixelFont\0", 14));
  w.u32(font.header_value_14).u32(static_cast<std::uint32_t>(z.size()));
  w.u32(font.bitmap_size.value_or(static_cast<std::uint32_t>(font.bitmap.size())));
  // The face name is cut or NUL-padded to exactly 64 bytes.
  std::string name = font.face_name.substr(0, 64);
  name.resize(64, '\0');
  w.raw(name);
  w.u32(font.header_value_90);
  // The 64-bit value is split into two 32-bit halves, low half first.
  w.u32(static_cast<std::uint32_t>(font.header_value_94)).u32(static_cast<std::uint32_t>(font.header_value_94 >> 32));
  w.u32(font.glyph_count.value_or(static_cast<std::uint32_t>(font.glyphs.size())));
  // Zero padding ends the header at byte 322: 14 + 12 + 64 + 16 + 216.
  w.raw(std::vector<std::uint8_t>(216, 0));
  w.raw(z).raw(font.bitmap);
  return w.take();
}

}  // namespace brv::tools
