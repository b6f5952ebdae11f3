// Bitmap-font reading and glyph lookup.
#include "brenvoria/formats/bitmap_font.h"

#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/text_encoding.h"

namespace brv::formats {

namespace {

constexpr char kMagic[14] = {'B', 'r', 'e', 'n', 'P', 'i', 'x', 'e', 'l', 'F', 'o', 'n', 't', '\0'};
constexpr std::string_view kCtx = "WVK";
constexpr std::string_view kIndexCtx = "WVK-index";

std::uint16_t le16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Inflates one zlib stream to its end marker, keeping at most `keep` bytes of output; the rest
// is inflated into a scratch buffer and dropped, so corruption anywhere in the stream is still
// found. Bytes after the end marker are ignored.
std::expected<std::vector<std::uint8_t>, FormatError> inflate_index(std::span<const std::uint8_t> in,
                                                                    std::size_t keep) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::unexpected(FormatError::zlib(kIndexCtx, "inflateInit failed"));
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk;
  std::array<std::uint8_t, 16384> scratch;
  zs.next_in = const_cast<Bytef*>(in.data());
  std::size_t in_left = in.size();
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      const std::size_t n = std::min<std::size_t>(in_left, 1u << 30);
      zs.avail_in = static_cast<uInt>(n);
      in_left -= n;
    }
    const bool keeping = out.size() < keep;
    zs.next_out = keeping ? chunk.data() : scratch.data();
    zs.avail_out = static_cast<uInt>(keeping ? std::min(chunk.size(), keep - out.size()) : scratch.size());
    const uInt before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      const std::string msg = rc == Z_BUF_ERROR ? "unexpected end of stream"
                                                : (zs.msg != nullptr ? zs.msg : fmt::format("zlib error {}", rc));
      inflateEnd(&zs);
      return std::unexpected(FormatError::zlib(kIndexCtx, msg));
    }
    if (keeping) out.insert(out.end(), chunk.data(), chunk.data() + (before - zs.avail_out));
    if (rc == Z_OK && zs.avail_in == 0 && in_left == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return std::unexpected(FormatError::zlib(kIndexCtx, "unexpected end of stream"));
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace

std::expected<PixelFont, FormatError> read_wvk_font(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 13) return std::unexpected(FormatError::unexpected_eof(kCtx));
  if (bytes.size() < 14 || std::memcmp(bytes.data(), kMagic, 14) != 0) {
    return std::unexpected(FormatError::invalid_data(kCtx, "missing BrenPixelFont magic"));
  }
  if (bytes.size() < kWvkHeaderBytes) return std::unexpected(FormatError::unexpected_eof(kCtx));
  const std::uint8_t* h = bytes.data();
  PixelFont font;
  font.header_value_14 = le32(h + 14);
  const std::uint32_t z = le32(h + 18);
  const std::uint32_t b = le32(h + 22);
  // The whole 64-byte field goes to the resource-string decoder, which ends the text at its
  // first NUL byte, or at its first 0x0000 unit after a UTF-16 byte-order mark (cutting UTF-16
  // at the first zero byte would leave one character at most).
  font.face_name =
      base::decode_with_encoding(std::string_view(reinterpret_cast<const char*>(h + 26), 64), base::TextEncoding::ShiftJis);
  font.header_value_90 = le32(h + 90);
  font.header_value_94 = std::uint64_t{le32(h + 94)} | std::uint64_t{le32(h + 98)} << 32;
  const std::uint32_t count = le32(h + 102);
  if (std::uint64_t{kWvkHeaderBytes} + z > bytes.size()) return std::unexpected(FormatError::unexpected_eof(kCtx));
  if (count > base::limits::kMaxPixelFontGlyphs) {
    return std::unexpected(FormatError::invalid_data(kCtx, fmt::format("glyph count {} exceeds limit", count)));
  }
  const std::uint64_t need = std::uint64_t{count} * kWvkEntryBytes;
  auto index = inflate_index(bytes.subspan(kWvkHeaderBytes, z), static_cast<std::size_t>(need));
  if (!index) return std::unexpected(std::move(index.error()));
  if (index->size() < need) {
    return std::unexpected(FormatError::invalid_data(
        kCtx, fmt::format("decompressed index length {} < expected {}", index->size(), need)));
  }
  font.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = index->data() + std::size_t{i} * kWvkEntryBytes;
    PixelGlyphEntry entry;
    entry.code = le16(e);
    entry.width = le16(e + 2);
    entry.height = le16(e + 4);
    entry.bearing_x = static_cast<std::int16_t>(le16(e + 6));
    entry.bearing_y = static_cast<std::int16_t>(le16(e + 8));
    entry.advance_x = le16(e + 10);
    entry.advance_y = le16(e + 12);
    entry.bitmap_offset = le32(e + 14);
    font.index_by_code[entry.code] = font.entries.size();
    font.entries.push_back(entry);
  }
  const std::size_t start = kWvkHeaderBytes + z;
  const std::size_t len = std::min<std::uint64_t>(b, bytes.size() - start);
  font.bitmap.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + len));
  return font;
}

std::optional<PixelGlyph> PixelFont::glyph(std::uint16_t code) const {
  const auto it = index_by_code.find(code);
  if (it == index_by_code.end()) return std::nullopt;
  const PixelGlyphEntry& e = entries[it->second];
  if (e.width > base::limits::kMaxPixelGlyphSide || e.height > base::limits::kMaxPixelGlyphSide) return std::nullopt;
  PixelGlyph g;
  g.code = e.code;
  g.width = e.width;
  g.height = e.height;
  g.bearing_x = e.bearing_x;
  g.bearing_y = e.bearing_y;
  g.advance_x = e.advance_x;
  g.advance_y = e.advance_y;
  if (e.width == 0 || e.height == 0) return g;
  const std::uint64_t w = e.width;
  const std::uint64_t stride = (w + 3) / 4 * 4;
  g.pixels.assign(static_cast<std::size_t>(w * e.height), 0);
  for (std::uint64_t r = 0; r < e.height; ++r) {
    const std::uint64_t src = std::uint64_t{e.bitmap_offset} + stride * (e.height - 1 - r);
    if (src + w > bitmap.size()) continue;  // beyond the bitmap area: the row stays empty
    std::memcpy(g.pixels.data() + r * w, bitmap.data() + src, static_cast<std::size_t>(w));
  }
  return g;
}

std::optional<PixelGlyph> PixelFont::glyph_for_char(std::uint32_t ch) const {
  if (ch > 0x10FFFF) return std::nullopt;
  const auto code = base::shift_jis_encode_char(static_cast<char32_t>(ch));
  if (!code) return std::nullopt;
  return glyph(*code);
}

}  // namespace brv::formats
