// Cursor and icon directories, cursor bitmaps and animated cursors.
#include "brenvoria/formats/cursor_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/formats/byte_reader.h"
#include "brenvoria/formats/image.h"

namespace brv::formats {

namespace {

// The eight-byte PNG file signature; a directory entry whose data starts with it is decoded as PNG
// rather than as a DIB.
constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Steps and frames one animated cursor keeps at most: real animated cursors have a few dozen,
// and a hostile one can't make the host hold thousands of cursor images.
constexpr std::size_t kMaxAniSteps = 256;
constexpr std::size_t kMaxAniFrames = 256;

// Needs at least eight bytes, so a shorter payload always takes the DIB path.
bool is_png(std::span<const std::uint8_t> b) noexcept {
  return b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0;
}

// Reads four bytes little-endian with no bounds check. Each caller first ensures at + 4 lies
// inside the span, through the chunk header test in for_each_chunk, the 36-byte test for anih or
// the word count in append_words.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// False when fewer than four bytes remain at at, so callers can test a tag at any offset without
// checking the length first.
bool tag_at(std::span<const std::uint8_t> b, std::size_t at, const char (&tag)[5]) noexcept {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// Turns a rate in sixtieths of a second into milliseconds, capped at 3600. Rate 6 gives (6000 +
// 28) / 60 = 100 ms, rate 1 gives 17 ms, and rate 0 is given the same 17 ms.
std::uint32_t ani_delay_ms(std::uint32_t rate) noexcept {
  if (rate == 0) return 17;
  return (std::min<std::uint32_t>(rate, 3600) * 1000 + 28) / 60;
}

// Calls fn(id offset, data begin, data end) for each RIFF chunk in [begin, end).
template <class Fn>
void for_each_chunk(std::span<const std::uint8_t> b, std::size_t begin, std::size_t end, Fn&& fn) {
  // The at <= end test comes first because a padding byte can move at one past end, where end - at
  // would wrap around.
  std::size_t at = begin;
  while (at <= end && end - at >= 8) {
    const std::uint32_t size = le32(b, at + 4);
    const std::size_t data = at + 8;
    // The sum is formed in 64 bits and clamped to end, so a declared size larger than the
    // remaining bytes gives a short chunk instead of reading past it.
    const std::size_t data_end = std::min<std::uint64_t>(std::uint64_t{data} + size, end);
    fn(at, data, data_end);
    // An odd-sized chunk is followed by one padding byte. Since data_end is at least at + 8, each
    // pass moves forward and the loop ends.
    at = data_end + (size % 2 == 1 ? 1 : 0);
  }
}

}  // namespace

std::optional<CursorFrame> cursor_frame_from_image(Rgba8888Image image, std::uint16_t hotspot_x,
                                                   std::uint16_t hotspot_y) {
  // Refuses a zero or oversized side, so width - 1 and height - 1 below cannot wrap.
  if (image.width < 1 || image.width > base::limits::kMaxCursorSide || image.height < 1 ||
      image.height > base::limits::kMaxCursorSide) {
    return std::nullopt;
  }
  CursorFrame f;
  f.width = image.width;
  f.height = image.height;
  // The hotspot is clamped to the last pixel: a hotspot of 40 on a 32x32 image becomes 31.
  f.hotspot_x = std::min<std::uint32_t>(hotspot_x, image.width - 1);
  f.hotspot_y = std::min<std::uint32_t>(hotspot_y, image.height - 1);
  f.pixels = std::move(image.data);
  f.delay_ms = 0;
  return f;
}

std::expected<CursorImage, FormatError> decode_ico_cursor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return std::unexpected(FormatError::unexpected_eof("CUR"));
  // Only the header and the first directory entry are read; any further entries counted in count
  // are not looked at.
  ByteReader r(bytes, "CUR");
  std::uint16_t reserved = 0, type = 0, count = 0;
  BRV_TRY_ASSIGN(reserved, r.read_u16());
  BRV_TRY_ASSIGN(type, r.read_u16());
  BRV_TRY_ASSIGN(count, r.read_u16());
  // Type 1 is an icon and 2 a cursor; only cursors supply a hotspot below.
  if (reserved != 0 || (type != 1 && type != 2) || count < 1) {
    return std::unexpected(FormatError::invalid_data(
        "CUR", fmt::format("invalid ICONDIR header: reserved={}, type={}, count={}", reserved, type, count)));
  }
  std::uint8_t w8 = 0, h8 = 0;
  std::uint16_t hx = 0, hy = 0;
  std::uint32_t size = 0, offset = 0;
  BRV_TRY_ASSIGN(w8, r.read_u8());
  BRV_TRY_ASSIGN(h8, r.read_u8());
  BRV_TRY_ASSIGN(std::ignore, r.read_u16());  // colour count, reserved
  BRV_TRY_ASSIGN(hx, r.read_u16());
  BRV_TRY_ASSIGN(hy, r.read_u16());
  BRV_TRY_ASSIGN(size, r.read_u32());
  BRV_TRY_ASSIGN(offset, r.read_u32());
  // Added in 64 bits so a large offset and size cannot wrap past the check.
  if (std::uint64_t{offset} + size > bytes.size()) return std::unexpected(FormatError::unexpected_eof("CUR payload"));
  const auto image_bytes = bytes.subspan(offset, size);
  CursorImage out;
  if (is_png(image_bytes)) {
    BRV_TRY_ASSIGN(out.image, decode_standard_image(image_bytes, "png"));
  } else {
    // A width or height byte of 0 stands for 256. These sizes are only fallbacks for a DIB whose
    // own header gives a non-positive side.
    BRV_TRY_ASSIGN(out.image, decode_cursor_dib(image_bytes, w8 == 0 ? 256u : w8, h8 == 0 ? 256u : h8));
  }
  // For an icon the hotspot fields are not copied, so CursorImage keeps the values it starts with.
  if (type == 2) {
    out.hotspot_x = hx;
    out.hotspot_y = hy;
  }
  return out;
}

std::expected<Rgba8888Image, FormatError> decode_cursor_dib(std::span<const std::uint8_t> bytes,
                                                            std::uint32_t fallback_width,
                                                            std::uint32_t fallback_height) {
  constexpr std::string_view kCtx = "CUR-DIB";
  if (bytes.size() < 4) return std::unexpected(FormatError::unexpected_eof(kCtx));
  ByteReader r(bytes, kCtx);
  std::uint32_t header_size = 0;
  BRV_TRY_ASSIGN(header_size, r.read_u32());
  // Smaller headers such as the 12-byte core header are refused; a larger one is read as its first
  // 40 bytes.
  if (header_size < 40) {
    return std::unexpected(FormatError::invalid_data("CUR", fmt::format("unsupported BITMAPINFOHEADER size {}", header_size)));
  }
  std::int32_t hw = 0, hh = 0;
  std::uint16_t bpp = 0;
  std::uint32_t compression = 0, colours_used = 0;
  BRV_TRY_ASSIGN(hw, r.read_i32());
  BRV_TRY_ASSIGN(hh, r.read_i32());
  BRV_TRY_ASSIGN(std::ignore, r.read_u16());  // planes
  BRV_TRY_ASSIGN(bpp, r.read_u16());
  BRV_TRY_ASSIGN(compression, r.read_u32());
  BRV_TRY_ASSIGN(std::ignore, r.read_bytes(12));  // image size, resolutions
  BRV_TRY_ASSIGN(colours_used, r.read_u32());
  BRV_TRY_ASSIGN(std::ignore, r.read_u32());  // important colours
  // Skips the rest of a longer header, so a 108-byte header skips 68 bytes and the palette is read
  // right after it.
  BRV_TRY_ASSIGN(std::ignore, r.read_bytes(header_size - 40));
  if (compression != 0) {
    return std::unexpected(FormatError::unsupported(fmt::format("compressed CUR DIB compression={}", compression)));
  }
  const std::uint32_t w = hw > 0 ? static_cast<std::uint32_t>(hw) : fallback_width;
  // The stored height covers the colour rows and the mask rows together, so a 32x64 entry yields
  // 32 rows of picture.
  const std::uint32_t h = hh > 0 ? static_cast<std::uint32_t>(hh) / 2 : fallback_height;
  // Nothing larger than a cursor can be shown: refuse before allocating for it.
  if (w > base::limits::kMaxCursorSide || h > base::limits::kMaxCursorSide) {
    return std::unexpected(FormatError::invalid_data(
        "CUR", fmt::format("bitmap of {}x{} pixels exceeds the cursor limit of {}", w, h, base::limits::kMaxCursorSide)));
  }
  const bool known_depth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32;
  std::uint64_t palette_len = 0;
  // Only depths of 8 and below have a palette: the header's count when set, else 2^bpp entries,
  // such as 16 at 4 bits.
  if (bpp <= 8) palette_len = colours_used != 0 ? colours_used : (std::uint64_t{1} << std::min<std::uint16_t>(bpp, 32));
  // Each entry is read as it comes, so a corrupt count fails at the end of the data instead of
  // allocating for it.
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (std::uint64_t i = 0; i < palette_len; ++i) {
    std::span<const std::uint8_t> e;
    BRV_TRY_ASSIGN(e, r.read_bytes(4));
    palette.push_back({e[2], e[1], e[0]});
  }
  // Rows are padded to four bytes: 24 bits at width 3 is 72 bits, so (72 + 31) / 32 * 4 = 12
  // bytes.
  const std::uint64_t stride = (std::uint64_t{w} * bpp + 31) / 32 * 4;
  std::span<const std::uint8_t> colour;
  // The colour rows must all be present or the read fails with the reader's end-of-data error.
  BRV_TRY_ASSIGN(colour, r.read_bytes(static_cast<std::size_t>(stride * h)));
  const std::uint64_t mask_stride = (std::uint64_t{w} + 31) / 32 * 4;
  std::span<const std::uint8_t> mask;
  // The one-bit mask is optional: it is read only when all its rows remain, otherwise no mask is
  // applied.
  if (r.remaining() >= mask_stride * h) {
    BRV_TRY_ASSIGN(mask, r.read_bytes(static_cast<std::size_t>(mask_stride * h)));
  }
  const bool has_mask = mask.size() == mask_stride * h && mask_stride * h > 0;

  std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
  // A height of 0 returns an empty image before any depth check.
  if (h == 0) return Rgba8888Image::from_vec(w, h, std::move(out));
  // For 32 bits, alpha32 decides whether the fourth byte of each pixel is used as alpha. When it
  // is false, alpha is 255 and the mask applies instead.
  const bool alpha32 = bpp == 32 && any_alpha_in_rows(colour, h, static_cast<std::size_t>(stride), w);
  if (!known_depth) {
    // An unknown depth is refused only when there are pixels to draw; a zero width still returns
    // an empty image.
    if (w == 0) return Rgba8888Image::from_vec(w, h, std::move(out));
    return std::unexpected(FormatError::unsupported(fmt::format("CUR bpp={}", bpp)));
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    // Rows are stored bottom row first, so output row y comes from stored row h - 1 - y.
    const std::size_t src_row = h - 1 - y;
    const std::uint8_t* row = colour.data() + src_row * stride;
    const std::uint8_t* mrow = has_mask ? mask.data() + src_row * mask_stride : nullptr;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t rgb[3] = {0, 0, 0};
      std::uint8_t a = 255;
      bool alpha_from_data = false;
      if (bpp <= 8) {
        std::uint32_t idx = 0;
        if (bpp == 1) idx = (row[x / 8] >> (7 - x % 8)) & 1;
        else if (bpp == 4) idx = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        else idx = row[x];
        // An index past the palette that was read leaves the pixel black.
        if (idx < palette.size()) std::memcpy(rgb, palette[idx].data(), 3);
      } else if (bpp == 24) {
        rgb[0] = row[3 * x + 2];
        rgb[1] = row[3 * x + 1];
        rgb[2] = row[3 * x];
      } else {
        rgb[0] = row[4 * x + 2];
        rgb[1] = row[4 * x + 1];
        rgb[2] = row[4 * x];
        if (alpha32) {
          a = row[4 * x + 3];
          alpha_from_data = true;
        }
      }
      if (!alpha_from_data && mrow != nullptr && ((mrow[x / 8] >> (7 - x % 8)) & 1) != 0) {
        // A set mask bit over colour shows as white, over black as transparent.
        const bool lit = rgb[0] != 0 || rgb[1] != 0 || rgb[2] != 0;
        rgb[0] = rgb[1] = rgb[2] = lit ? 255 : 0;
        a = lit ? 255 : 0;
      }
      std::uint8_t* px = out.data() + (std::size_t{y} * w + x) * 4;
      px[0] = rgb[0];
      px[1] = rgb[1];
      px[2] = rgb[2];
      px[3] = a;
    }
  }
  return Rgba8888Image::from_vec(w, h, std::move(out));
}

std::optional<std::vector<CursorFrame>> decode_cursor_file(std::span<const std::uint8_t> bytes) {
  // Files starting with RIFF and ACON are animated cursors; everything else goes through the
  // directory path and gives one frame.
  if (bytes.size() > 11 && tag_at(bytes, 0, "RIFF") && tag_at(bytes, 8, "ACON")) return decode_ani_cursor(bytes);
  auto cur = decode_ico_cursor(bytes);
  if (!cur) return std::nullopt;
  auto frame = cursor_frame_from_image(std::move(cur->image), cur->hotspot_x, cur->hotspot_y);
  if (!frame) return std::nullopt;
  std::vector<CursorFrame> out;
  out.push_back(std::move(*frame));
  return out;
}

std::optional<std::vector<CursorFrame>> decode_ani_cursor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 11 || !tag_at(bytes, 0, "RIFF") || !tag_at(bytes, 8, "ACON")) return std::nullopt;
  // The end is the RIFF size plus its 8-byte header, clamped to the file, so chunk walking never
  // passes the real data.
  const std::size_t end = std::min<std::uint64_t>(std::uint64_t{le32(bytes, 4)} + 8, bytes.size());
  // Below 20 bytes no chunk header fits after the 12-byte RIFF and ACON preamble.
  if (end < 20) return std::nullopt;
  // The step rate in sixtieths of a second used until an anih chunk gives a non-zero one.
  std::uint32_t default_rate = 6;
  std::vector<std::uint32_t> rates;
  std::vector<std::uint32_t> sequence;
  std::vector<CursorFrame> frames;
  const auto append_words = [&](std::vector<std::uint32_t>& list, std::size_t data, std::size_t data_end) {
    // Takes whole 32-bit words only, at most kMaxAniSteps of them across all chunks of the same
    // kind, since later chunks append to the same list.
    const std::size_t len = std::min<std::size_t>((data_end - data) / 4 * 4, kMaxAniSteps * 4);
    for (std::size_t at = data; at < data + len && list.size() < kMaxAniSteps; at += 4) list.push_back(le32(bytes, at));
  };
  for_each_chunk(bytes, 12, end, [&](std::size_t id, std::size_t data, std::size_t data_end) {
    if (tag_at(bytes, id, "anih")) {
      if (data_end - data >= 36) {
        // The rate field sits 28 bytes into the anih data, and the 36-byte test keeps the whole
        // header inside the chunk.
        const std::uint32_t rate = le32(bytes, data + 28);
        if (rate != 0) default_rate = rate;
      }
    } else if (tag_at(bytes, id, "rate")) {
      append_words(rates, data, data_end);
    } else if (tag_at(bytes, id, "seq ")) {
      append_words(sequence, data, data_end);
    } else if (tag_at(bytes, id, "LIST") && data_end - data >= 12 && tag_at(bytes, data, "fram")) {
      for_each_chunk(bytes, data + 4, data_end, [&](std::size_t sub, std::size_t sdata, std::size_t sdata_end) {
        // Frames beyond kMaxAniFrames, non-icon subchunks and icons that fail to decode or exceed
        // the cursor limits are skipped without failing the file.
        if (frames.size() >= kMaxAniFrames || !tag_at(bytes, sub, "icon")) return;
        auto cur = decode_ico_cursor(bytes.subspan(sdata, sdata_end - sdata));
        if (!cur) return;
        auto frame = cursor_frame_from_image(std::move(cur->image), cur->hotspot_x, cur->hotspot_y);
        if (frame) frames.push_back(std::move(*frame));
      });
    }
  });
  if (frames.empty()) return std::nullopt;
  // Step k takes the k-th rate when there is one, else the anih rate.
  const auto step_delay = [&](std::size_t k) { return ani_delay_ms(k < rates.size() ? rates[k] : default_rate); };
  std::vector<CursorFrame> out;
  if (sequence.empty()) {
    // Without a sequence, frames play in their stored order with one rate per frame.
    for (std::size_t k = 0; k < frames.size(); ++k) {
      frames[k].delay_ms = step_delay(k);
      out.push_back(std::move(frames[k]));
    }
  } else {
    for (std::size_t k = 0; k < sequence.size() && k < kMaxAniSteps; ++k) {
      if (sequence[k] >= frames.size()) continue;  // the step still counts for the rates
      // Copied rather than moved because a sequence may show the same frame at several steps.
      CursorFrame f = frames[sequence[k]];
      f.delay_ms = step_delay(k);
      out.push_back(std::move(f));
    }
  }
  // A sequence whose every index is out of range leaves nothing to play.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace brv::formats
