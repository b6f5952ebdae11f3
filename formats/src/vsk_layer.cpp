// Layer payloads of layered images: unpacking (zlib, raw or JPEG), the row and block layouts,
// the stored-row conversions of every bit depth and the seeded scrambled order.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/try.h"
#include "brenvoria/formats/jpeg.h"
#include "brenvoria/formats/vsk.h"

namespace brv::formats {

namespace {

using base::Bytes;

// Turns one stored layer payload into a colour plane of 3 bytes per pixel or an alpha plane of 1
// byte per pixel. decode_vsk_layer checks the plane size and decides from the version and
// comp_type whether to inflate. It then hands the data to a JPEG decode, the block layout or the
// row layout, and both layouts convert stored rows through convert_vsk_rows. A randomized header
// scrambles the row or block order with vsk_block_order, using the non-zero seed that
// check_vsk_seed requires. Block descriptors may copy from planes already decoded in earlier
// frames or earlier in this frame, which the caller passes in as finished and current.
constexpr std::string_view kLabel = "VSK";
// Label used for errors of the inflated payloads.
constexpr std::string_view kBlobLabel = "VSK-blob";

// a * b in 64 bits, saturating instead of wrapping (a saturated size never fits anything).
constexpr std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
constexpr std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
// Rounds up, for example div_ceil(10, 4) = 3. b must not be 0: callers pass either positive block
// sizes or values raised to at least 1.
constexpr std::uint64_t div_ceil(std::uint64_t a, std::uint64_t b) noexcept { return a / b + (a % b != 0 ? 1 : 0); }

bool supported_depth(std::uint32_t depth) noexcept {
  switch (depth) {
    case 1: case 4: case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
  }
}

// Bytes of a stored row of `count` pixels at `d` bits, padded to a whole byte.
constexpr std::uint64_t packed_row_bytes(std::uint64_t count, std::uint64_t d) noexcept {
  // For example, 5 pixels at 4 bits take 20 bits, so 3 bytes. Unlike row_size in decode_vsk_layer,
  // there is no padding to 4 bytes.
  return div_ceil(mul_sat(count, d), 8);
}

// Reads a little-endian i32. The caller must ensure that at + 4 is within b; block_layout does so
// by first checking that all n descriptors fit.
std::int32_t read_i32_at(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return static_cast<std::int32_t>(v);
}

// An index past the palette gives black. For example, index 200 with a 16-entry palette gives 0,
// 0, 0.
void put_palette(std::uint8_t* out, std::span<const VskPaletteEntry> palette, std::size_t index) noexcept {
  if (index < palette.size()) {
    out[0] = palette[index].r;
    out[1] = palette[index].g;
    out[2] = palette[index].b;
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

// Repeats the top bits into the low ones, so 31 gives 248 + 7 = 255 and 16 gives 128 + 4 = 132.
// widen6 maps 63 to 252 + 3 = 255.
constexpr std::uint8_t widen5(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c * 8 + c / 4); }
constexpr std::uint8_t widen6(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c * 4 + c / 16); }

struct Planes {
  std::span<const std::vector<DecodedLayer>> finished;
  std::span<const DecodedLayer> current;
};

// Stored row u goes to plane row u, or to row order[u] when the image is randomized. Since order
// is a permutation, each target row is written exactly once. The seed is checked first, so a
// randomized image without a seed fails before any row is looked at. Rows are padded to 4 bytes.
// For example, width 10 at 24 bits needs 240 bits, which is 8 words, so 32 bytes.
std::expected<Bytes, FormatError> row_layout(const VeskHeader& header, const VeskFrame& frame,
                                             std::span<const std::uint8_t> payload, bool is_alpha,
                                             std::optional<std::uint32_t> seed, std::uint32_t depth,
                                             std::uint64_t row_size, std::size_t plane_size) {
  const std::uint32_t w = frame.width;
  const std::uint32_t h = frame.height;
  std::uint32_t seed_value = 0;
  if (header.randomized) { BRV_TRY_ASSIGN(seed_value, check_vsk_seed(seed)); }
  // A depth of 0 stores rows of no bytes: the first row is present and cannot be converted.
  if (row_size == 0) return std::unexpected(FormatError::unsupported(fmt::format("VSK bpp={}", depth)));
  // Rows are taken in stored order and the first failure ends the decode: a payload without its
  // first row fails on it, an unsupported depth fails on the first row present, and a payload
  // that runs out later fails on the first missing row.
  const std::uint64_t rows_present = payload.size() / row_size;
  if (rows_present == 0) return std::unexpected(FormatError::unexpected_eof("VSK scanline row"));
  if (!supported_depth(depth)) return std::unexpected(FormatError::unsupported(fmt::format("VSK bpp={}", depth)));
  if (rows_present < h) return std::unexpected(FormatError::unexpected_eof("VSK scanline row"));

  Bytes plane(plane_size);
  std::vector<std::uint32_t> order;
  if (header.randomized) order = vsk_block_order(h, seed_value);
  const std::size_t rs = static_cast<std::size_t>(row_size);
  for (std::uint32_t u = 0; u < h; ++u) {
    const std::uint32_t target = header.randomized ? order[u] : u;
    auto ok = convert_vsk_rows(payload.subspan(static_cast<std::size_t>(u) * rs, rs), w, depth, is_alpha,
                               frame.palette, plane, static_cast<std::size_t>(target) * w);
    if (!ok) return std::unexpected(std::move(ok.error()));
  }
  return plane;
}

// The payload starts with n descriptors of 8 bytes, each an i32 source frame and an i32 source
// layer, followed by the rows of the blocks stored inline. src_frame -1 means an inline block,
// whose rows are packed only to whole bytes. -2 means a copy from a block of this plane, and 0 or
// more a copy from a decoded layer. Blocks are filled in row-major order, and edge blocks are
// clipped: width 100 with a block width of 32 gives 4 blocks across, the last one 4 columns wide.
std::expected<Bytes, FormatError> block_layout(const VeskHeader& header, const VeskFrame& frame,
                                               std::span<const std::uint8_t> payload, bool is_alpha,
                                               std::optional<std::uint32_t> seed, std::uint32_t depth,
                                               std::uint32_t d, std::size_t plane_size, Planes planes) {
  const std::uint64_t w = frame.width;
  const std::uint64_t h = frame.height;
  const std::uint64_t o = is_alpha ? 1 : 3;
  const auto bw = static_cast<std::uint64_t>(header.block_width);
  const auto bh = static_cast<std::uint64_t>(header.block_height);
  const std::uint64_t across = div_ceil(w, bw);
  const std::uint64_t down = div_ceil(h, bh);
  const std::uint64_t n = across * down;  // at most w * h, which the plane limit bounds
  if (payload.size() / 8 < n) return std::unexpected(FormatError::unexpected_eof("VSK block descriptors"));

  // desc_of[block] = index of its stored descriptor.
  std::vector<std::uint32_t> desc_of;
  if (header.randomized) {
    std::uint32_t seed_value = 0;
    BRV_TRY_ASSIGN(seed_value, check_vsk_seed(seed));
    const auto order = vsk_block_order(static_cast<std::uint32_t>(n), seed_value);
    desc_of.resize(static_cast<std::size_t>(n));
    // order[j] is the block that descriptor j describes, so inverting it yields the descriptor of
    // each block.
    for (std::uint32_t j = 0; j < order.size(); ++j) desc_of[order[j]] = j;
  }

  Bytes plane(plane_size);
  // Inline rows start right after the descriptors and are consumed in block order.
  std::uint64_t cursor = 8 * n;
  for (std::uint64_t r = 0; r < down; ++r) {
    for (std::uint64_t c = 0; c < across; ++c) {
      const std::uint64_t block = r * across + c;
      const std::uint64_t x0 = c * bw;
      const std::uint64_t y0 = r * bh;
      const std::uint64_t cols = std::min(bw, w - x0);
      const std::uint64_t rows = std::min(bh, h - y0);
      const std::size_t j = header.randomized ? desc_of[static_cast<std::size_t>(block)] : static_cast<std::size_t>(block);
      const std::int32_t src_frame = read_i32_at(payload, j * 8);
      const std::int32_t src_layer = read_i32_at(payload, j * 8 + 4);
      if (src_frame == -1) {
        const std::uint64_t row_bytes = packed_row_bytes(cols, d);
        for (std::uint64_t k = 0; k < rows; ++k) {
          // Cursor starts at 8n, which is at most the payload size, and only advances after this
          // check. The subtraction therefore cannot wrap.
          if (payload.size() - cursor < row_bytes) {
            return std::unexpected(FormatError::unexpected_eof("VSK block pixel payload"));
          }
          auto ok = convert_vsk_rows(payload.subspan(static_cast<std::size_t>(cursor), static_cast<std::size_t>(row_bytes)),
                                     static_cast<std::size_t>(cols), depth, is_alpha, frame.palette, plane,
                                     static_cast<std::size_t>((y0 + k) * w + x0));
          if (!ok) return std::unexpected(std::move(ok.error()));
          cursor += row_bytes;
        }
      } else if (src_frame == -2) {
        // A block of this plane, addressed by linear pixel index (a source running past its row
        // continues on the next one, as stored files expect), copied pixel by pixel in order.
        const auto t = static_cast<std::uint64_t>(std::max(src_layer, 0));
        // A negative src_layer reads as block 0. The copy reads the plane as written so far, so
        // its source should be a block filled earlier. memmove is used because source and target
        // may overlap.
        const std::uint64_t sx0 = (t % across) * bw;
        const std::uint64_t sy0 = mul_sat(t / across, bh);
        const std::uint64_t pixels = w * h;
        for (std::uint64_t y = 0; y < rows; ++y) {
          const std::uint64_t src_row = add_sat(mul_sat(add_sat(sy0, y), w), sx0);
          const std::uint64_t dst_row = (y0 + y) * w + x0;
          for (std::uint64_t x = 0; x < cols; ++x) {
            const std::uint64_t s = add_sat(src_row, x);
            if (s >= pixels) break;
            std::memmove(plane.data() + (dst_row + x) * o, plane.data() + s * o, o);
          }
        }
      } else if (src_frame < -2) {
        return std::unexpected(
            FormatError::invalid_data(kLabel, fmt::format("unsupported block descriptor src_frame={}", src_frame)));
      } else {
        const auto l = static_cast<std::size_t>(std::max(src_layer, 0));
        const auto f = static_cast<std::size_t>(src_frame);
        const DecodedLayer* src = nullptr;
        // A frame before finished.size() is an earlier frame. A frame equal to it means the
        // current frame, whose decoded layers all precede this one. Anything else is rejected.
        if (f < planes.finished.size() && planes.finished[f].size() > l) {
          src = &planes.finished[f][l];
        } else if (f == planes.finished.size() && planes.current.size() > l) {
          src = &planes.current[l];
        } else {
          return std::unexpected(FormatError::invalid_data(
              kLabel, fmt::format("invalid block reference frame={}, layer={}", src_frame, src_layer)));
        }
        const Bytes& sp = is_alpha ? src->alpha : src->colour;
        const std::uint64_t sw = src->width;
        const std::uint64_t sh = src->height;
        const std::uint64_t src_pixels = sp.size() / o;
        // A source of another size contributes only its overlap. Rows beyond its height or its
        // bytes are skipped, and the plane keeps zeros there.
        if (x0 < sw) {
          const std::uint64_t span_cols = std::min(cols, sw - x0);
          for (std::uint64_t y = 0; y < rows && y0 + y < sh; ++y) {
            const std::uint64_t s = (y0 + y) * sw + x0;
            if (s >= src_pixels) break;
            const std::uint64_t count = std::min(span_cols, src_pixels - s);
            std::memcpy(plane.data() + ((y0 + y) * w + x0) * o, sp.data() + s * o, static_cast<std::size_t>(count * o));
          }
        }
      }
    }
  }
  return plane;
}

// Bytes of the unpacked payload that the layout can read at most: the rows of the row layout,
// or the descriptors plus every block stored in full for the block layout.
std::uint64_t bytes_needed(const VeskFrame& frame, bool block, std::uint64_t bw, std::uint64_t bh, std::uint32_t d,
                           std::uint64_t row_size) {
  // For example, width 100, height 50, 32x16 blocks at 24 bits: 16 descriptors take 128 bytes, and
  // each row takes 3 × 96 + 12 = 300 bytes. The total is 128 + 300 × 50 = 15,128 bytes.
  const std::uint64_t w = frame.width;
  const std::uint64_t h = frame.height;
  if (!block) return mul_sat(row_size, h);
  const std::uint64_t across = div_ceil(w, bw);
  const std::uint64_t down = div_ceil(h, bh);
  const std::uint64_t last_cols = w - (across - 1) * bw;
  const std::uint64_t per_row = add_sat(mul_sat(across - 1, packed_row_bytes(bw, d)), packed_row_bytes(last_cols, d));
  return add_sat(mul_sat(mul_sat(across, down), 8), mul_sat(per_row, h));
}

}  // namespace

// An absent seed and a seed of 0 are both rejected.
std::expected<std::uint32_t, FormatError> check_vsk_seed(std::optional<std::uint32_t> seed) {
  if (seed && *seed != 0) return *seed;
  return std::unexpected(FormatError::invalid_data(kLabel, "randomized VSK requires non-zero bren.qjn vsk_seed"));
}

// Returns a permutation of 0 to count-1. Each step advances s = seed + s ×
// kVskBlockOrderMultiplier in 32-bit arithmetic and takes the (s % left)-th entry still unused.
// top becomes the highest power of two not above count. The descent from there finds the entry:
// for count 3 and a first rank of 1, it stops at pos 1, so index 1 is taken and 0 and 2 remain.
std::vector<std::uint32_t> vsk_block_order(std::uint32_t count, std::uint32_t seed) {
  // Fenwick tree over "still in the list" flags; the i-th remaining entry is found by
  // descending the tree, so each draw costs O(log count) instead of a list removal.
  std::vector<std::uint32_t> out;
  out.reserve(count);
  std::vector<std::uint32_t> tree(static_cast<std::size_t>(count) + 1, 0);
  // Builds the tree in linear time: each node adds its total into its parent.
  for (std::uint32_t i = 1; i <= count; ++i) {
    tree[i] += 1;
    const std::uint64_t parent = static_cast<std::uint64_t>(i) + (i & (0u - i));
    if (parent <= count) tree[static_cast<std::size_t>(parent)] += tree[i];
  }
  std::uint32_t top = 1;
  while (top <= count / 2) top <<= 1;
  std::uint32_t s = 0;
  for (std::uint32_t left = count; left > 0; --left) {
    s = seed + s * kVskBlockOrderMultiplier;
    std::uint32_t rank = s % left;  // 0-based among the remaining entries
    std::uint32_t pos = 0;
    for (std::uint32_t step = count == 0 ? 0 : top; step != 0; step >>= 1) {
      const std::uint64_t next = static_cast<std::uint64_t>(pos) + step;
      if (next <= count && tree[static_cast<std::size_t>(next)] <= rank) {
        pos = static_cast<std::uint32_t>(next);
        rank -= tree[pos];
      }
    }
    // pos is the count of leading entries skipped: the entry taken is index pos (1-based pos + 1).
    out.push_back(pos);
    // Clears the taken entry's flag along its update path, so later ranks skip it.
    for (std::uint64_t i = static_cast<std::uint64_t>(pos) + 1; i <= count; i += i & (0 - i)) {
      tree[static_cast<std::size_t>(i)] -= 1;
    }
  }
  return out;
}

// Alpha rows are copied raw, one byte per pixel. Colour rows are written as RGB at pixel index
// first. At depth 1 the high bit comes first, and at depth 4 the high nibble. Depth 15 is 5-5-5
// with red in bits 10 to 14, and depth 16 is 5-6-5. Depths 24 and 32 store BGR, with the fourth
// byte dropped at 32. For example, 16-bit 0xF800 gives 255, 0, 0.
std::expected<void, FormatError> convert_vsk_rows(std::span<const std::uint8_t> row, std::size_t count,
                                                  std::uint32_t depth, bool is_alpha,
                                                  std::span<const VskPaletteEntry> palette,
                                                  std::span<std::uint8_t> plane, std::size_t first) {
  if (is_alpha) {
    if (row.size() < count || plane.size() < first || plane.size() - first < count) {
      return std::unexpected(FormatError::unexpected_eof("VSK alpha row"));
    }
    if (count != 0) std::memcpy(plane.data() + first, row.data(), count);
    return {};
  }
  // The bounds are tested by subtraction, so first + count cannot overflow.
  if (plane.size() / 3 < first || plane.size() / 3 - first < count) {
    return std::unexpected(FormatError::unexpected_eof("VSK output row bounds"));
  }
  std::uint8_t* out = plane.data() + first * 3;
  const std::uint8_t* in = row.data();
  const auto need = [&](std::size_t bytes, std::string_view label) -> std::expected<void, FormatError> {
    if (row.size() < bytes) return std::unexpected(FormatError::unexpected_eof(label));
    return {};
  };
  switch (depth) {
    case 1: {
      if (auto ok = need((count + 7) / 8, "VSK 1bpp row"); !ok) return ok;
      for (std::size_t i = 0; i < count; ++i) put_palette(out + i * 3, palette, (in[i / 8] >> (7 - i % 8)) & 1u);
      return {};
    }
    case 4: {
      if (auto ok = need((count + 1) / 2, "VSK 4bpp row"); !ok) return ok;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = in[i / 2];
        put_palette(out + i * 3, palette, i % 2 == 0 ? b >> 4 : b & 0x0F);
      }
      return {};
    }
    case 8: {
      if (auto ok = need(count, "VSK 8bpp row"); !ok) return ok;
      for (std::size_t i = 0; i < count; ++i) put_palette(out + i * 3, palette, in[i]);
      return {};
    }
    case 15: {
      if (auto ok = need(count * 2, "VSK 15bpp row"); !ok) return ok;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = base::load_le16(in + 2 * i);
        out[i * 3] = widen5((v >> 10) & 31);
        out[i * 3 + 1] = widen5((v >> 5) & 31);
        out[i * 3 + 2] = widen5(v & 31);
      }
      return {};
    }
    case 16: {
      if (auto ok = need(count * 2, "VSK 16bpp row"); !ok) return ok;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = base::load_le16(in + 2 * i);
        out[i * 3] = widen5((v >> 11) & 31);
        out[i * 3 + 1] = widen6((v >> 5) & 63);
        out[i * 3 + 2] = widen5(v & 31);
      }
      return {};
    }
    case 24: {
      if (auto ok = need(count * 3, "VSK 24bpp row"); !ok) return ok;
      for (std::size_t i = 0; i < count; ++i) {
        out[i * 3] = in[i * 3 + 2];
        out[i * 3 + 1] = in[i * 3 + 1];
        out[i * 3 + 2] = in[i * 3];
      }
      return {};
    }
    case 32: {
      if (auto ok = need(count * 4, "VSK 32bpp row"); !ok) return ok;
      for (std::size_t i = 0; i < count; ++i) {
        out[i * 3] = in[i * 4 + 2];
        out[i * 3 + 1] = in[i * 4 + 1];
        out[i * 3 + 2] = in[i * 4];
      }
      return {};
    }
    default:
      return std::unexpected(FormatError::unsupported(fmt::format("VSK bpp={}", depth)));
  }
}

// Alpha planes are always read at 8 bits per pixel. A frame of zero width or height gives an empty
// plane, and an empty payload gives a zero-filled plane of full size.
std::expected<std::vector<std::uint8_t>, FormatError> decode_vsk_layer(
    const VeskHeader& header, const VeskFrame& frame, std::span<const std::uint8_t> payload, bool is_alpha,
    std::optional<std::uint32_t> seed, std::span<const std::vector<DecodedLayer>> finished,
    std::span<const DecodedLayer> current) {
  const std::uint32_t w = frame.width;
  const std::uint32_t h = frame.height;
  const std::uint32_t depth = is_alpha ? 8 : frame.bpp;
  const std::uint64_t o = is_alpha ? 1 : 3;
  const std::uint64_t plane_size = mul_sat(mul_sat(w, h), o);
  if (plane_size > kVskMaxPlaneBytes) {
    return std::unexpected(FormatError::invalid_data(kLabel, fmt::format("pixel buffer size overflow for {}x{}", w, h)));
  }
  if (w == 0 || h == 0) return Bytes{};
  if (payload.empty()) return Bytes(static_cast<std::size_t>(plane_size));

  const std::uint32_t d = depth == 15 ? 16 : depth;
  // Rows of the row layout are padded to 4 bytes. For example, width 10 at depth 15, read as 16
  // bits, gives 160 bits, so 5 words and 20 bytes.
  const std::uint64_t row_size = 4 * div_ceil(mul_sat(w, d), 32);
  const bool jpeg_colour = header.comp_type == 2 && !is_alpha;
  // The block layout needs both block sizes positive. The alpha of a JPEG image always uses the
  // row layout.
  const bool block = header.block_width > 0 && header.block_height > 0 && !(is_alpha && header.comp_type == 2);

  bool inflate = false;
  // Up to version 102, a payload of exactly row_size × h bytes is raw and any other size is
  // inflated. For example, width 10, height 4 at 24 bits makes a 128-byte payload raw. From 103,
  // comp_type 0 inflates, comp_type 2 inflates only alpha, and other types stay raw.
  if (header.version <= 102) {
    inflate = payload.size() != mul_sat(row_size, h);
  } else {
    inflate = header.comp_type == 0 || (header.comp_type == 2 && is_alpha);
  }
  Bytes unpacked;
  std::span<const std::uint8_t> data = payload;
  if (inflate) {
    // A JPEG colour payload is never inflated, so the keep size only follows the layouts.
    const std::uint64_t keep = bytes_needed(frame, block, static_cast<std::uint64_t>(std::max(header.block_width, 1)),
                                            static_cast<std::uint64_t>(std::max(header.block_height, 1)), d, row_size);
    BRV_TRY_ASSIGN(unpacked, inflate_with_limit(kBlobLabel, payload, keep));
    data = unpacked;
  }

  if (jpeg_colour) {
    Rgba8888Image img;
    BRV_TRY_ASSIGN(img, decode_jpeg(data));
    Bytes plane(static_cast<std::size_t>(plane_size));
    // The decoded RGB bytes in order; a JPEG of another size is not re-aligned to the rows.
    const std::size_t pixels = img.data.size() / 4;
    // The alpha of the JPEG is dropped. A smaller JPEG leaves the rest of the plane zero.
    const std::size_t copy = std::min<std::size_t>(pixels, static_cast<std::size_t>(plane_size / 3));
    for (std::size_t i = 0; i < copy; ++i) {
      plane[i * 3] = img.data[i * 4];
      plane[i * 3 + 1] = img.data[i * 4 + 1];
      plane[i * 3 + 2] = img.data[i * 4 + 2];
    }
    return plane;
  }
  if (block) {
    return block_layout(header, frame, data, is_alpha, seed, depth, d, static_cast<std::size_t>(plane_size),
                        Planes{finished, current});
  }
  return row_layout(header, frame, data, is_alpha, seed, depth, row_size, static_cast<std::size_t>(plane_size));
}

}  // namespace brv::formats
