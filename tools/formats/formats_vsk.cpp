// Fixture writer for layered images: the classic and XML headers, row and block layouts,
// scrambled orders, zlib, raw and JPEG payloads, and the writer's own composition of a frame.
#include "brenvoria/tools/formats_vsk.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "brenvoria/base/bytes.h"
#include "brenvoria/tools/formats_bytes.h"

namespace brv::tools {

namespace {

using base::Bytes;
using formats::VskPaletteEntry;

// 15-bit pixels are stored in 16-bit slots; other depths are stored as given.
std::uint32_t stored_depth(std::uint32_t bpp) { return bpp == 15 ? 16 : bpp; }

// Scrambled order applies only when requested and the header can carry it: XML, or version 105 and
// above.
bool effective_randomized(const VskFixture& f) { return f.randomized && (f.xml || f.version >= 105); }
// Block layout needs header support (XML or version 103 and above) and positive block sizes; the
// alpha plane of a comp-type-2 layer stays in row layout.
bool uses_blocks(const VskFixture& f, bool is_alpha) {
  const bool header_has = f.xml || f.version >= 103;
  return header_has && f.block_width > 0 && f.block_height > 0 && !(is_alpha && f.comp_type == 2);
}
// A layer has alpha only if alpha_on is set, the header supports it (XML or 101 and above) and
// there is data: the raw payload when given, otherwise the alpha plane.
bool effective_alpha(const VskFixture& f, const VskFixtureLayer& l) {
  if (l.raw_alpha_payload) return l.alpha_on && (f.xml || f.version >= 101) && !l.raw_alpha_payload->empty();
  return l.alpha_on && (f.xml || f.version >= 101) && !l.alpha_plane.empty();
}
// Headers before 103 have no compression field, so those files are treated as type 0.
std::uint8_t comp_type(const VskFixture& f) { return f.xml || f.version >= 103 ? f.comp_type : 0; }

// Stores value v as pixel i of a packed row; depths 1 and 4 OR into the byte, so rows must start
// zeroed. Depth 1 is most-significant-bit first (i = 0 sets 0x80); at depth 4, i = 3 and v = 0xA
// fill the low nibble of row[1].
void put_bits(Bytes& row, std::size_t i, std::uint32_t v, std::uint32_t d) {
  switch (d) {
    case 1:
      if (v & 1u) row[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
      break;
    case 4:
      row[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? (v & 15u) << 4 : v & 15u);
      break;
    case 8:
      row[i] = static_cast<std::uint8_t>(v);
      break;
    case 16:
      row[i * 2] = static_cast<std::uint8_t>(v);
      row[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    // 24- and 32-bit values are written high byte first; since rgb_of reads red from the low byte,
    // the stored order is blue, green, red.
    case 24:
      row[i * 3] = static_cast<std::uint8_t>(v >> 16);
      row[i * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
      row[i * 3 + 2] = static_cast<std::uint8_t>(v);
      break;
    case 32:
      row[i * 4] = static_cast<std::uint8_t>(v >> 16);
      row[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
      row[i * 4 + 2] = static_cast<std::uint8_t>(v);
      row[i * 4 + 3] = 0xA5;  // ignored by the reader
      break;
    default:
      // Any other depth, such as 2 bits, is rejected.
      throw std::invalid_argument(fmt::format("vsk fixture: unsupported depth {}", d));
  }
}

// Maps a stored value to RGB: a palette index at 1, 4 or 8 bits (an index past the palette gives
// black), packed 5-5-5 or 5-6-5 at 15 or 16 bits, otherwise red in the low byte.
std::array<std::uint8_t, 3> rgb_of(std::uint32_t v, std::uint32_t bpp, const std::vector<VskPaletteEntry>& pal) {
  // Widens 5 bits to 8 by repeating the top bits: 31 gives 255, 16 gives 132.
  const auto w5 = [](std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); };
  switch (bpp) {
    case 1: case 4: case 8:
      if (v < pal.size()) return {pal[v].r, pal[v].g, pal[v].b};
      return {0, 0, 0};
    case 15: return {w5((v >> 10) & 31), w5((v >> 5) & 31), w5(v & 31)};
    case 16: {
      const std::uint32_t g = (v >> 5) & 63;
      // The six-bit green is widened the same way: 63 gives 255, 32 gives 130.
      return {w5((v >> 11) & 31), static_cast<std::uint8_t>((g << 2) | (g >> 4)), w5(v & 31)};
    }
    default:
      return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
  }
}

// Compresses tightly packed RGB rows with libjpeg into a memory buffer at the given quality.
Bytes jpeg_encode(const Bytes& rgb, std::uint32_t w, std::uint32_t h, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // Every component is sampled at full resolution, so chroma is not subsampled.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg takes non-const rows; the input is only read.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(c.next_scanline) * w * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocated the output; it is copied into the returned vector and then freed.
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

// Decodes to packed RGB sized from the decoder's own output dimensions, not from any expected
// frame size.
Bytes jpeg_decode_rgb(const Bytes& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  Bytes out(static_cast<std::size_t>(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + static_cast<std::size_t>(d.output_scanline) * d.output_width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// The RGB bytes the stored values stand for, before any JPEG round trip.
Bytes plain_colour(const VskFixtureFrame& fr, const VskFixtureLayer& l) {
  const std::size_t n = static_cast<std::size_t>(fr.width) * fr.height;
  Bytes out(n * 3);
  // Pixels past the value list stay black; values past width × height are ignored.
  for (std::size_t i = 0; i < n && i < l.pixels.size(); ++i) {
    const auto c = rgb_of(l.pixels[i], fr.bpp, fr.palette);
    std::memcpy(out.data() + i * 3, c.data(), 3);
  }
  return out;
}

// The decoded planes of every layer so far, for block reuse.
struct Plane {
  // RGB, three bytes per pixel, as vsk_fixture_colour says a reader decodes it.
  Bytes colour;
  // One byte per pixel padded to w × h, or empty when the layer keeps no inline alpha plane.
  Bytes alpha;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// Encodes each layer's payloads and remembers decoded planes so later blocks can refer back; for
// every layer, in file order, payload must run before finish_layer.
class PayloadWriter {
 public:
  explicit PayloadWriter(const VskFixture& f) : f_(f) {}

  // Encodes the colour or alpha plane of layer li in frame fi; a zero width or height gives an
  // empty payload.
  Bytes payload(std::size_t fi, std::size_t li, bool is_alpha) {
    const auto& fr = f_.frames[fi];
    const auto& l = fr.layers[li];
    const std::uint32_t w = fr.width;
    const std::uint32_t h = fr.height;
    if (w == 0 || h == 0) return {};
    const std::uint32_t depth = is_alpha ? 8 : stored_depth(fr.bpp);
    // Missing values read as zero, so short pixel or alpha lists are padded rather than rejected.
    const auto value = [&](std::size_t i) -> std::uint32_t {
      if (is_alpha) return i < l.alpha_plane.size() ? l.alpha_plane[i] : 0;
      return i < l.pixels.size() ? l.pixels[i] : 0;
    };
    // JPEG colour bypasses the row and block layouts and zlib entirely.
    if (!is_alpha && comp_type(f_) == 2) return jpeg_encode(plain_colour(fr, l), w, h, f_.jpeg_quality);

    Bytes data;
    if (uses_blocks(f_, is_alpha)) {
      data = blocks(fi, li, is_alpha, depth, value);
    } else {
      // Rows are padded to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
      // words, so 12 bytes.
      const std::size_t row_size = 4 * ((static_cast<std::size_t>(w) * depth + 31) / 32);
      std::vector<std::uint32_t> order(h);
      for (std::uint32_t i = 0; i < h; ++i) order[i] = i;
      // When scrambled, stored row u holds source row order[u].
      if (effective_randomized(f_)) order = formats::vsk_block_order(h, f_.seed);
      data.assign(row_size * h, 0);
      for (std::uint32_t u = 0; u < h; ++u) {
        Bytes row(row_size, 0);
        for (std::uint32_t x = 0; x < w; ++x) put_bits(row, x, value(static_cast<std::size_t>(order[u]) * w + x), depth);
        std::copy(row.begin(), row.end(), data.begin() + static_cast<std::ptrdiff_t>(u * row_size));
      }
    }
    // Version 102 and earlier choose between stored and zlib data by raw_old_payloads alone.
    const bool old = !f_.xml && f_.version <= 102;
    if (old) return f_.raw_old_payloads ? data : vsk_zlib(data, f_.zlib_level);
    const std::uint8_t ct = comp_type(f_);
    // Type 0 data and JPEG-mode alpha are zlib-compressed; any other type is stored as built.
    if (ct == 0 || (ct == 2 && is_alpha)) return vsk_zlib(data, f_.zlib_level);
    return data;
  }

  // Records a layer's decoded planes for later reuse; run after its payloads, it keeps a layer
  // from matching its own plane as an earlier layer.
  void finish_layer(std::size_t fi, std::size_t li) {
    const auto& fr = f_.frames[fi];
    const auto& l = fr.layers[li];
    Plane p;
    p.w = fr.width;
    p.h = fr.height;
    // Colour is taken as decoded, after any JPEG loss, so reuse matches what a reader
    // reconstructs.
    p.colour = vsk_fixture_colour(f_, fi, li);
    // A raw alpha payload leaves the alpha plane empty, so that layer's alpha is never matched.
    if (effective_alpha(f_, l) && !l.raw_alpha_payload) {
      p.alpha = l.alpha_plane;
      p.alpha.resize(static_cast<std::size_t>(p.w) * p.h, 0);
    }
    // planes_ grows per frame on demand; lists of earlier frames stay intact.
    if (fi >= planes_.size()) planes_.resize(fi + 1);
    planes_[fi].push_back(std::move(p));
  }

 private:
  // Cuts the plane into tiles, each described by a pair: (-1, 0) for tile data that follows,
  // (frame, layer) to copy the same position of an earlier same-sized plane, or (-2, t) to copy
  // earlier tile t of this plane. All descriptors come first, then data for unmatched tiles in
  // natural order.
  template <typename Value>
  Bytes blocks(std::size_t fi, std::size_t li, bool is_alpha, std::uint32_t depth, const Value& value) {
    const auto& fr = f_.frames[fi];
    const std::uint32_t w = fr.width;
    const std::uint32_t h = fr.height;
    const auto bw = static_cast<std::uint32_t>(f_.block_width);
    const auto bh = static_cast<std::uint32_t>(f_.block_height);
    // Edge tiles are partial: width 10 with bw 4 gives 3 across, the last 2 columns wide.
    const std::uint32_t across = (w + bw - 1) / bw;
    const std::uint32_t down = (h + bh - 1) / bh;
    const std::uint32_t n = across * down;
    // Bytes per pixel in the decoded comparison form: 1 for alpha, 3 for RGB.
    const std::size_t o = is_alpha ? 1 : 3;
    // The decoded form of this plane, to find equal blocks.
    Bytes mine;
    if (f_.reuse_blocks) {
      mine = is_alpha ? f_.frames[fi].layers[li].alpha_plane : plain_colour(fr, fr.layers[li]);
      // Padding to w × h keeps comparisons inside the buffer.
      mine.resize(static_cast<std::size_t>(w) * h * o, 0);
    }
    // Compares a cols × rows region of src at (sx0, sy0), rows sw pixels wide, with this plane at
    // (x0, y0), row by row.
    const auto same = [&](const Bytes& src, std::uint32_t sw, std::uint32_t sx0, std::uint32_t sy0, std::uint32_t x0,
                          std::uint32_t y0, std::uint32_t cols, std::uint32_t rows) {
      for (std::uint32_t y = 0; y < rows; ++y) {
        const std::size_t s = (static_cast<std::size_t>(sy0 + y) * sw + sx0) * o;
        const std::size_t d = (static_cast<std::size_t>(y0 + y) * w + x0) * o;
        if (std::memcmp(src.data() + s, mine.data() + d, cols * o) != 0) return false;
      }
      return true;
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> desc(n, {-1, 0});
    Bytes pixels;
    for (std::uint32_t r = 0; r < down; ++r) {
      for (std::uint32_t c = 0; c < across; ++c) {
        const std::uint32_t block = r * across + c;
        const std::uint32_t x0 = c * bw;
        const std::uint32_t y0 = r * bh;
        const std::uint32_t cols = std::min(bw, w - x0);
        const std::uint32_t rows = std::min(bh, h - y0);
        bool found = false;
        if (f_.reuse_blocks) {
          // An earlier layer of the same size (this frame's first, then earlier frames').
          for (std::size_t sf = 0; sf <= fi && !found; ++sf) {
            // Frames without recorded layers are skipped; the first match found wins.
            const std::size_t layers = sf < planes_.size() ? planes_[sf].size() : 0;
            for (std::size_t sl = 0; sl < layers && !found; ++sl) {
              const Plane& p = planes_[sf][sl];
              const Bytes& src = is_alpha ? p.alpha : p.colour;
              // Only planes of equal dimensions and byte size are referenced; an empty alpha plane
              // never qualifies.
              if (p.w != w || p.h != h || src.size() != mine.size()) continue;
              if (same(src, w, x0, y0, x0, y0, cols, rows)) {
                desc[block] = {static_cast<std::int32_t>(sf), static_cast<std::int32_t>(sl)};
                found = true;
              }
            }
          }
          // An earlier block of this plane at least as large.
          for (std::uint32_t t = 0; t < block && !found; ++t) {
            const std::uint32_t sx0 = (t % across) * bw;
            const std::uint32_t sy0 = (t / across) * bh;
            // A source tile must be at least as large as this one, so an edge tile can copy a full
            // tile but not the reverse.
            if (std::min(bw, w - sx0) < cols || std::min(bh, h - sy0) < rows) continue;
            if (same(mine, w, sx0, sy0, x0, y0, cols, rows)) {
              desc[block] = {-2, static_cast<std::int32_t>(t)};
              found = true;
            }
          }
        }
        if (found) continue;
        // Tile rows are only byte-aligned, unlike the word-padded row layout: 3 columns at 4 bits
        // take 2 bytes.
        const std::size_t row_bytes = (static_cast<std::size_t>(cols) * depth + 7) / 8;
        for (std::uint32_t y = 0; y < rows; ++y) {
          Bytes row(row_bytes, 0);
          for (std::uint32_t x = 0; x < cols; ++x) {
            put_bits(row, x, value(static_cast<std::size_t>(y0 + y) * w + x0 + x), depth);
          }
          pixels.insert(pixels.end(), row.begin(), row.end());
        }
      }
    }
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    // Only descriptors are scrambled: stored descriptor j is that of tile order[j], while tile
    // data stays in natural order.
    if (effective_randomized(f_)) order = formats::vsk_block_order(n, f_.seed);
    FormatsByteWriter out;
    for (std::uint32_t j = 0; j < n; ++j) out.i32(desc[order[j]].first).i32(desc[order[j]].second);
    out.raw(pixels);
    return out.take();
  }

  const VskFixture& f_;
  std::vector<std::vector<Plane>> planes_;
};

// Attribute escaping: apostrophes pass through because attributes are double-quoted.
std::string escape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes 2^bpp entries as hex in blue, green, red order, missing ones as zero; bpp 1 gives 12
// characters.
std::string palette_hex(const std::vector<VskPaletteEntry>& pal, std::uint32_t bpp) {
  std::string out;
  const std::size_t entries = bpp >= 1 && bpp <= 8 ? std::size_t{1} << bpp : 0;
  for (std::size_t i = 0; i < entries; ++i) {
    const VskPaletteEntry e = i < pal.size() ? pal[i] : VskPaletteEntry{};
    out += fmt::format("{:02X}{:02X}{:02X}", e.b, e.g, e.r);
  }
  return out;
}

}  // namespace

// Compresses at the given level into a buffer of compressBound size, trimmed to the real length;
// failure throws.
std::vector<std::uint8_t> vsk_zlib(const std::vector<std::uint8_t>& bytes, int level) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level) != Z_OK) {
    throw std::runtime_error("vsk fixture: compress2 failed");
  }
  out.resize(size);
  return out;
}

// Picks index s mod remaining count from a shrinking list, with s = seed + s × multiplier in
// wrapping 32-bit arithmetic; the first pick is seed mod count, so seed 5 with count 3 takes 2
// first. Count 0 gives an empty order.
std::vector<std::uint32_t> vsk_naive_block_order(std::uint32_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> list(count);
  for (std::uint32_t i = 0; i < count; ++i) list[i] = i;
  std::vector<std::uint32_t> out;
  std::uint32_t s = 0;
  while (!list.empty()) {
    s = seed + s * formats::kVskBlockOrderMultiplier;
    const std::uint32_t i = s % static_cast<std::uint32_t>(list.size());
    out.push_back(list[i]);
    list.erase(list.begin() + i);
  }
  return out;
}

// The RGB a reader should decode: plain colour, or its JPEG round trip under comp type 2, unless a
// raw pixel payload stands in for encoded data.
std::vector<std::uint8_t> vsk_fixture_colour(const VskFixture& f, std::size_t fi, std::size_t li) {
  const auto& fr = f.frames[fi];
  const auto& l = fr.layers[li];
  Bytes plain = plain_colour(fr, l);
  if (comp_type(f) != 2 || fr.width == 0 || fr.height == 0 || l.raw_pixel_payload) return plain;
  return jpeg_decode_rgb(jpeg_encode(plain, fr.width, fr.height, f.jpeg_quality));
}

// Encodes every payload first, calling finish_layer after each layer so reuse only sees earlier
// layers, then writes the XML or classic container.
std::vector<std::uint8_t> write_vsk(const VskFixture& f) {
  PayloadWriter pw{f};
  std::vector<std::vector<std::pair<Bytes, Bytes>>> payloads(f.frames.size());
  for (std::size_t fi = 0; fi < f.frames.size(); ++fi) {
    for (std::size_t li = 0; li < f.frames[fi].layers.size(); ++li) {
      const auto& l = f.frames[fi].layers[li];
      // A raw pixel payload skips encoding, yet finish_layer still records the layer for reuse.
      Bytes pix = l.raw_pixel_payload ? *l.raw_pixel_payload : pw.payload(fi, li, false);
      Bytes alp;
      if (l.raw_alpha_payload) alp = *l.raw_alpha_payload;
      else if (!l.alpha_plane.empty()) alp = pw.payload(fi, li, true);
      payloads[fi].emplace_back(std::move(pix), std::move(alp));
      pw.finish_layer(fi, li);
    }
  }

  FormatsByteWriter out;
  if (f.xml) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    doc += fmt::format(
        "<Frames Count=\"{}\" Width=\"{}\" Height=\"{}\" Bpp=\"{}\" BGColor=\"{}\" CompType=\"{}\" NotFillBG=\"{}\" "
        "BlockWidth=\"{}\" BlockHeight=\"{}\" Randomized=\"{}\">\n",
        f.frames.size(), f.width, f.height, f.bpp == 0 ? 24 : f.bpp, f.bg_color, f.comp_type, f.not_fill_bg ? 1 : 0,
        f.block_width, f.block_height, f.randomized ? 1 : 0);
    for (const auto& fr : f.frames) {
      doc += fmt::format("  <Frame Name=\"{}\" Delay=\"{}\" Disposal=\"{}\" TransColor=\"{}\">\n", escape(fr.name),
                         fr.delay, fr.disposal, fr.trans_color);
      doc += fmt::format("    <Layers Bpp=\"{}\" Width=\"{}\" Height=\"{}\">\n", fr.bpp, fr.width, fr.height);
      if (fr.bpp >= 1 && fr.bpp <= 8) doc += fmt::format("      <RGB>{}</RGB>\n", palette_hex(fr.palette, fr.bpp));
      for (const auto& l : fr.layers) {
        doc += fmt::format(
            "      <Layer Name=\"{}\" Left=\"{}\" Top=\"{}\" Visible=\"{}\" TransColor=\"{}\" Alpha=\"{}\" "
            "AlphaOn=\"{}\"/>\n",
            escape(l.name), l.left, l.top, l.visible ? 1 : 0, l.trans_color, l.alpha, l.alpha_on ? 1 : 0);
      }
      doc += "    </Layers>\n  </Frame>\n";
    }
    doc += "</Frames>\n";
    // The XML is zlib-compressed and follows the magic and its compressed length.
    const Bytes z = vsk_zlib(Bytes(doc.begin(), doc.end()), f.zlib_level);
    out.raw("VeskX200").u32(static_cast<std::uint32_t>(z.size())).raw(z);
    for (const auto& frame : payloads) {
      // Each layer writes pixel size and bytes, then alpha size and bytes; alpha may be zero
      // length.
      for (const auto& [pix, alp] : frame) out.u32(static_cast<std::uint32_t>(pix.size())).raw(pix).u32(static_cast<std::uint32_t>(alp.size())).raw(alp);
    }
    return out.take();
  }

  const std::uint32_t v = f.version;
  // The classic tag is the magic plus three digits, e.g. "Vesk105".
  out.raw("Vesk").raw(fmt::format("{:03}", v));
  // Before 103 the header is the frame count and a zero byte, with bg_color added only at exactly
  // 102.
  if (v < 103) {
    out.i32(static_cast<std::int32_t>(f.frames.size())).u8(0);
    if (v == 102) out.i32(f.bg_color);
  } else {
    // The info block is built at 40 bytes with not_fill_bg at offset 36, then cut or zero-padded
    // to info_size; info_size 36 drops that flag, matching vsk_fixture_compose, which honours it
    // only from 37.
    FormatsByteWriter info;
    info.u32(0).u32(f.width).u32(f.height).u32(f.bpp).u32(static_cast<std::uint32_t>(f.frames.size()));
    info.u8(0).u8(f.randomized ? 1 : 0).u8(f.comp_type).u8(0);
    info.i32(f.bg_color).i32(f.block_width).i32(f.block_height).u8(f.not_fill_bg ? 1 : 0).u8(0).u8(0).u8(0);
    Bytes block = info.take();
    block.resize(f.info_size, 0);
    out.i32(static_cast<std::int32_t>(f.info_size)).raw(block);
  }
  for (std::size_t fi = 0; fi < f.frames.size(); ++fi) {
    const auto& fr = f.frames[fi];
    // Frame header: name, key colour, delay, disposal and a fixed 32-bit value.
    out.str(fr.name).i32(fr.trans_color).i32(fr.delay).u8(fr.disposal).u32(0xDEADBEEF);
    out.i32(static_cast<std::int32_t>(fr.layers.size())).u32(fr.width).u32(fr.height).u32(fr.bpp);
    if (fr.bpp >= 1 && fr.bpp <= 8) {
      for (std::size_t i = 0; i < (std::size_t{1} << fr.bpp); ++i) {
        const VskPaletteEntry e = i < fr.palette.size() ? fr.palette[i] : VskPaletteEntry{};
        // Each palette entry is blue, green, red and a fourth byte, 2^bpp entries in all.
        out.u8(e.b).u8(e.g).u8(e.r).u8(0x77);
      }
    }
    for (std::size_t li = 0; li < fr.layers.size(); ++li) {
      const auto& l = fr.layers[li];
      out.i32(l.left).i32(l.top).u8(l.visible ? 1 : 0).i32(l.trans_color).i32(l.alpha);
      // Layer field gates: alpha_on from 101, an extra byte after the name from 107.
      if (v >= 101) out.u8(l.alpha_on ? 1 : 0);
      out.str(l.name);
      if (v >= 107) out.u8(0x5A);
      const auto& [pix, alp] = payloads[fi][li];
      out.u32(static_cast<std::uint32_t>(pix.size())).raw(pix);
      // Before version 100 no alpha payload is written.
      if (v >= 100) out.u32(static_cast<std::uint32_t>(alp.size())).raw(alp);
    }
    if (v >= 104) {
      // From version 104 each frame ends with the value 1, sixteen 'x' bytes and 0.
      out.i32(1).raw(std::string(16, 'x')).i32(0);
    }
  }
  return out.take();
}

// Builds the RGBA image a reader should produce for frame fi, drawing layers in order over a
// prepared canvas.
std::vector<std::uint8_t> vsk_fixture_compose(const VskFixture& f, std::size_t fi) {
  const auto& fr = f.frames[fi];
  const std::uint32_t w = fr.width;
  const std::uint32_t h = fr.height;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::int32_t bg = f.bg_color;
  // Headers without a background field (before 103, except 102) compose over 0.
  if (!f.xml && f.version < 103 && f.version != 102) bg = 0;
  // not_fill_bg counts only when the header carries it.
  const bool not_fill = f.not_fill_bg && (f.xml || (f.version >= 106 && f.info_size >= 37));
  bool any_keyed = false;
  for (const auto& l : fr.layers) {
    const bool alpha_on = l.alpha_on && (f.xml || f.version >= 101);
    // Set by any visible layer with alpha or a colour key.
    any_keyed = any_keyed || (l.visible && (alpha_on || l.trans_color >= 0));
  }
  std::array<std::uint8_t, 4> fill{0, 0, 0, 0};
  // The canvas starts as opaque background only with no frame key, no keyed layer, fill allowed
  // and bg non-negative; otherwise it is transparent black. Red is the low byte of bg, so 0x0000FF
  // gives red.
  if (fr.trans_color < 0 && !not_fill && !any_keyed && bg >= 0) {
    fill = {static_cast<std::uint8_t>(bg), static_cast<std::uint8_t>(bg >> 8), static_cast<std::uint8_t>(bg >> 16), 255};
  }
  Bytes canvas(n * 4);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(canvas.data() + i * 4, fill.data(), 4);
  for (std::size_t li = 0; li < fr.layers.size(); ++li) {
    const auto& l = fr.layers[li];
    const std::uint32_t opacity = static_cast<std::uint32_t>(std::clamp(l.alpha, 0, 255));
    if (!l.visible || opacity == 0 || n == 0) continue;
    const Bytes colour = vsk_fixture_colour(f, fi, li);
    const bool has_alpha = effective_alpha(f, l) && l.alpha_plane.size() == n;
    const std::int32_t key = l.trans_color >= 0 ? l.trans_color : fr.trans_color;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // Layers are offset by left and top; pixels landing outside the frame are dropped.
        const std::int64_t cx = static_cast<std::int64_t>(l.left) + x;
        const std::int64_t cy = static_cast<std::int64_t>(l.top) + y;
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        const std::uint32_t r = colour[i * 3], g = colour[i * 3 + 1], b = colour[i * 3 + 2];
        std::uint32_t a = 255;
        if (has_alpha) a = l.alpha_plane[i];
        else if (key >= 0 && (r | g << 8 | b << 16) == (static_cast<std::uint32_t>(key) & 0xFFFFFF)) a = 0;
        const std::uint32_t p = a * opacity;
        if (p < 128) continue;
        // p below 128 rounds to alpha 0 and is skipped; s is p / 255 rounded, so a = 255 at
        // opacity 128 gives (32640 + 127) / 255 = 128.
        const std::uint32_t s = (p + 127) / 255;
        std::uint8_t* d = canvas.data() + (static_cast<std::size_t>(cy) * w + static_cast<std::size_t>(cx)) * 4;
        // Opaque source or empty destination: the pixel is replaced outright.
        if (s == 255 || d[3] == 0) {
          d[0] = static_cast<std::uint8_t>(r);
          d[1] = static_cast<std::uint8_t>(g);
          d[2] = static_cast<std::uint8_t>(b);
          d[3] = static_cast<std::uint8_t>(s);
          continue;
        }
        // Otherwise blends source over destination: s = 128 over d[3] = 255 gives t = 32385, na =
        // 128 + 127 = 255 and weights 32385 and 32640 summing to 65025.
        const std::uint32_t t = (255 - s) * d[3];
        const std::uint32_t na = std::min<std::uint32_t>(255, s + (t + 127) / 255);
        const std::uint32_t dd = na * 255;
        const std::uint32_t src[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((d[c] * t + src[c] * s * 255 + dd / 2) / dd);
        d[3] = static_cast<std::uint8_t>(na);
      }
    }
  }
  return canvas;
}

}  // namespace brv::tools
