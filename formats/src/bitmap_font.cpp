// Bitmap-font reading and glyph lookup.
#include "brenvoria/formats/bitmap_font.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/codec.h"
#include "brenvoria/base/inflate.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/text_encoding.h"

namespace brv::formats {

namespace {

// The terminating NUL is part of the 14 compared bytes.
constexpr char kMagic[14] = {'B', 'r', 'e', 'n', 'P', 'i', 'x', 'e', 'l', 'F', 'o', 'n', 't', '\0'};
constexpr std::string_view kCtx = "WVK";
// Index inflate failures carry this label so they can be told apart from header errors.
constexpr std::string_view kIndexCtx = "WVK-index";

// Inflates one zlib stream to its end marker, keeping at most `keep` bytes of output; the rest
// is inflated only to be checked, so corruption anywhere in the stream is still found. Bytes
// after the end marker are ignored.
std::expected<std::vector<std::uint8_t>, FormatError> inflate_index(std::span<const std::uint8_t> in,
                                                                    std::size_t keep) {
  // Only `keep` bytes of output are held, so a glyph index that inflates larger than the glyph
  // count needs does not grow memory.
  auto out = base::inflate_zlib(in, keep);
  if (out) return std::move(*out);
  const base::InflateError& e = out.error();
  // Init and truncation failures get fixed texts; any other kind uses zlib's message, or its
  // numeric code when the message is empty.
  switch (e.kind) {
    case base::InflateError::Kind::InitFailed:
      return std::unexpected(FormatError::zlib(kIndexCtx, "inflateInit failed"));
    case base::InflateError::Kind::Truncated:
      return std::unexpected(FormatError::zlib(kIndexCtx, "unexpected end of stream"));
    default:
      break;
  }
  return std::unexpected(FormatError::zlib(
      kIndexCtx, e.zlib_text.empty() ? fmt::format("zlib error {}", e.zlib_code) : e.zlib_text));
}

}  // namespace

std::expected<PixelFont, FormatError> read_wvk_font(std::span<const std::uint8_t> bytes) {
  // Thirteen bytes or fewer are reported as end of file, not as a missing magic.
  if (bytes.size() <= 13) return std::unexpected(FormatError::unexpected_eof(kCtx));
  if (bytes.size() < 14 || std::memcmp(bytes.data(), kMagic, 14) != 0) {
    return std::unexpected(FormatError::invalid_data(kCtx, "missing BrenPixelFont magic"));
  }
  if (bytes.size() < kWvkHeaderBytes) return std::unexpected(FormatError::unexpected_eof(kCtx));
  const std::uint8_t* h = bytes.data();
  PixelFont font;
  font.header_value_14 = base::load_le32(h + 14);
  // z is the compressed index length and b the bitmap length that follows it.
  const std::uint32_t z = base::load_le32(h + 18);
  const std::uint32_t b = base::load_le32(h + 22);
  // The whole 64-byte field goes to the resource-string decoder, which ends the text at its
  // first NUL byte, or at its first 0x0000 unit after a UTF-16 byte-order mark (cutting UTF-16
  // at the first zero byte would leave one character at most).
  font.face_name =
      base::decode_with_encoding(std::string_view(reinterpret_cast<const char*>(h + 26), 64), base::TextEncoding::ShiftJis);
  font.header_value_90 = base::load_le32(h + 90);
  font.header_value_94 = base::load_le64(h + 94);
  const std::uint32_t count = base::load_le32(h + 102);
  // The sum is taken in 64 bits so a huge z cannot wrap past the size check; this also keeps
  // `start` below within the bytes.
  if (std::uint64_t{kWvkHeaderBytes} + z > bytes.size()) return std::unexpected(FormatError::unexpected_eof(kCtx));
  // The count is capped before `need` is formed and before anything is inflated for it.
  if (count > base::limits::kMaxPixelFontGlyphs) {
    return std::unexpected(FormatError::invalid_data(kCtx, fmt::format("glyph count {} exceeds limit", count)));
  }
  const std::uint64_t need = std::uint64_t{count} * kWvkEntryBytes;
  auto index = inflate_index(bytes.subspan(kWvkHeaderBytes, z), static_cast<std::size_t>(need));
  if (!index) return std::unexpected(std::move(index.error()));
  // A stream that ends before count entries is invalid data; extra output was never kept.
  if (index->size() < need) {
    return std::unexpected(FormatError::invalid_data(
        kCtx, fmt::format("decompressed index length {} < expected {}", index->size(), need)));
  }
  font.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = index->data() + std::size_t{i} * kWvkEntryBytes;
    PixelGlyphEntry entry;
    entry.code = base::load_le16(e);
    entry.width = base::load_le16(e + 2);
    entry.height = base::load_le16(e + 4);
    entry.bearing_x = static_cast<std::int16_t>(base::load_le16(e + 6));
    entry.bearing_y = static_cast<std::int16_t>(base::load_le16(e + 8));
    entry.advance_x = base::load_le16(e + 10);
    entry.advance_y = base::load_le16(e + 12);
    entry.bitmap_offset = base::load_le32(e + 14);
    // For a duplicate code, the later entry wins the lookup, while every entry still stays in
    // `entries`.
    font.index_by_code[entry.code] = font.entries.size();
    font.entries.push_back(entry);
  }
  const std::size_t start = kWvkHeaderBytes + z;
  // A bitmap shorter than b is cut to the bytes present rather than refused; glyph() skips rows
  // that fall outside it.
  const std::size_t len = std::min<std::uint64_t>(b, bytes.size() - start);
  font.bitmap.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + len));
  return font;
}

std::optional<PixelGlyph> PixelFont::glyph(std::uint16_t code) const {
  const auto it = index_by_code.find(code);
  if (it == index_by_code.end()) return std::nullopt;
  const PixelGlyphEntry& e = entries[it->second];
  // A glyph past the side limit is treated as absent rather than allocated.
  if (e.width > base::limits::kMaxPixelGlyphSide || e.height > base::limits::kMaxPixelGlyphSide) return std::nullopt;
  PixelGlyph g;
  g.code = e.code;
  g.width = e.width;
  g.height = e.height;
  g.bearing_x = e.bearing_x;
  g.bearing_y = e.bearing_y;
  g.advance_x = e.advance_x;
  g.advance_y = e.advance_y;
  // A zero-sized glyph still carries its metrics, with no pixels.
  if (e.width == 0 || e.height == 0) return g;
  const std::uint64_t w = e.width;
  // Rows are padded to four bytes, e.g. width 5 gives stride 8.
  const std::uint64_t stride = (w + 3) / 4 * 4;
  g.pixels.assign(static_cast<std::size_t>(w * e.height), 0);
  for (std::uint64_t r = 0; r < e.height; ++r) {
    // Rows are stored bottom first, so output row r comes from stored row height-1-r; for height 3
    // and stride 8, row 0 reads from bitmap_offset + 16.
    const std::uint64_t src = std::uint64_t{e.bitmap_offset} + stride * (e.height - 1 - r);
    // The 64-bit sum cannot overflow here, so an offset near 2^32 simply fails the test.
    if (src + w > bitmap.size()) continue;  // beyond the bitmap area: the row stays empty
    std::memcpy(g.pixels.data() + r * w, bitmap.data() + src, static_cast<std::size_t>(w));
  }
  return g;
}

std::optional<PixelGlyph> PixelFont::glyph_for_char(std::uint32_t ch) const {
  // Values past U+10FFFF are not characters and have no glyph.
  if (ch > 0x10FFFF) return std::nullopt;
  // Glyphs are keyed by Shift_JIS code, so a character with no Shift_JIS encoding has no glyph.
  const auto code = base::shift_jis_encode_char(static_cast<char32_t>(ch));
  if (!code) return std::nullopt;
  return glyph(*code);
}

}  // namespace brv::formats
