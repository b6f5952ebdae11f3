// Drawing laid-out text: the item order, the glyph passes, and the coverage blend with the
// column range of each row clipped once before its pixel loop.
#include "brenvoria/text/draw.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "brenvoria/base/num.h"
#include "brenvoria/render/blend.h"
#include "glyph_blend.h"

namespace brv::text {
namespace {

using render::Packed;
using render::RgbaSurface;

// The largest outline radius drawn; wider outlines draw at this radius.
constexpr std::int64_t kMaxOutlineRadius = 3;

// True when the coverage holds a whole width × height bitmap.
bool coverage_fits(std::size_t width, std::size_t height, std::span<const std::uint8_t> coverage) noexcept {
  const std::optional<std::size_t> n = base::checked_mul(width, height);
  return n && *n <= coverage.size();
}

// Calls `pixel(old, column pointer, coverage)` for every covered pixel of the bitmap that lies
// on the surface; the row's column range is clipped once.
// `solid`, when given, is what a fully covered pixel becomes (an opaque colour).
template <class Pixel>
void for_each_covered(RgbaSurface& target, std::int64_t x, std::int64_t y, std::size_t width, std::size_t height,
                      std::span<const std::uint8_t> coverage, bool italic, std::optional<Packed> solid,
                      Pixel&& pixel) noexcept {
  if (width == 0 || height == 0 || !coverage_fits(width, height, coverage)) return;
  Packed solid_run[8];
  std::fill_n(solid_run, 8, solid.value_or(0));
  const auto sw = static_cast<std::int64_t>(target.width());
  const auto sh = static_cast<std::int64_t>(target.height());
  // The bitmap fits in memory, so its sides fit in 63 bits.
  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);
  const std::int64_t i_begin = std::clamp<std::int64_t>(-y, 0, h);
  const std::int64_t i_end = std::clamp<std::int64_t>(sh - y, 0, h);
  std::uint8_t* pixels = target.pixels().data();
  for (std::int64_t i = i_begin; i < i_end; ++i) {
    const std::int64_t first = x + (italic ? (h - i) / 4 : 0);
    const std::int64_t j_begin = std::clamp<std::int64_t>(-first, 0, w);
    const std::int64_t j_end = std::clamp<std::int64_t>(sw - first, 0, w);
    if (j_begin >= j_end) continue;
    // Pointers are formed only inside the clipped range.
    const std::uint8_t* cov = coverage.data() + i * w + j_begin;
    std::uint8_t* out = pixels + ((y + i) * sw + first + j_begin) * 4;
    const std::int64_t n = j_end - j_begin;
    std::int64_t j = 0;
    while (j < n) {
      // Glyph bitmaps are mostly empty: eight uncovered pixels are passed over at once.
      if (n - j >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, cov + j, 8);
        if (eight == 0) {
          j += 8;
          continue;
        }
        // Eight fully covered pixels of an opaque colour take the colour whatever lies below.
        if (solid && eight == ~std::uint64_t{0}) {
          std::memcpy(out + j * 4, solid_run, sizeof solid_run);
          j += 8;
          continue;
        }
      }
      const std::uint32_t c = cov[j];
      if (c != 0) pixel(out + j * 4, c);
      ++j;
    }
  }
}

Packed load_pixel(const std::uint8_t* p) noexcept {
  Packed v;
  std::memcpy(&v, p, 4);
  return v;
}
void store_pixel(std::uint8_t* p, Packed v) noexcept { std::memcpy(p, &v, 4); }

// Shadow, outline ring, body and bold of one bitmap at top-left (px, py). Glyphs and run
// images share the style fields.
template <class Item>
void draw_glyph_passes(RgbaSurface& target, const Item& item, std::int64_t px, std::int64_t py, std::size_t width,
                       std::size_t height, bool italic) noexcept {
  const std::span<const std::uint8_t> cov = item.coverage;
  if (item.shadow)
    blend_glyph_coverage(target, px + item.shadow_dx, py + item.shadow_dy, width, height, cov,
                         item.shadow_colour.packed(), italic);
  if (item.outline && item.outline_width != 0) {
    const std::int64_t r = std::min<std::int64_t>(item.outline_width, kMaxOutlineRadius);
    const Packed oc = item.outline_colour.packed();
    for (std::int64_t dy = -r; dy <= r; ++dy)
      for (std::int64_t dx = -r; dx <= r; ++dx) {
        if ((dx == 0 && dy == 0) || dx * dx + dy * dy > r * r + 1) continue;
        blend_glyph_coverage(target, px + dx, py + dy, width, height, cov, oc, italic);
      }
  }
  const Packed body = item.colour.packed();
  blend_glyph_coverage(target, px, py, width, height, cov, body, italic);
  if (item.bold) blend_glyph_coverage(target, px + 1, py, width, height, cov, body, italic);
}

}  // namespace

void blend_glyph_coverage(RgbaSurface& target, std::int64_t x, std::int64_t y, std::size_t width, std::size_t height,
                          std::span<const std::uint8_t> coverage, Packed colour, bool italic) noexcept {
  const std::uint32_t alpha = render::alpha_of(colour);
  if (alpha == 0) return;
  if (alpha == 255) {
    // Full coverage of an opaque colour stores the colour whatever lies below.
    const Packed solid = colour | 0xFF00'0000u;
    for_each_covered(target, x, y, width, height, coverage, italic, solid, [&](std::uint8_t* p, std::uint32_t c) {
      if (c == 255) {
        store_pixel(p, solid);
      } else if (c > 0) {  // 1 × 255 > 127: every covered pixel blends
        store_pixel(p, detail::blend_glyph_pixel_weighted(load_pixel(p), colour, c));
      }
    });
    return;
  }
  for_each_covered(target, x, y, width, height, coverage, italic, std::nullopt, [&](std::uint8_t* p, std::uint32_t c) {
    const std::uint32_t prod = c * alpha;
    if (prod > 127) store_pixel(p, detail::blend_glyph_pixel_weighted(load_pixel(p), colour, render::detail::div255(prod)));
  });
}

void detail::blend_glyph_coverage_reference(RgbaSurface& target, std::int64_t x, std::int64_t y, std::size_t width,
                                            std::size_t height, std::span<const std::uint8_t> coverage, Packed colour,
                                            bool italic) noexcept {
  if (render::alpha_of(colour) == 0 || width == 0 || height == 0 || !coverage_fits(width, height, coverage)) return;
  for (std::size_t i = 0; i < height; ++i) {
    const std::int64_t ty = y + static_cast<std::int64_t>(i);
    if (ty < 0 || ty >= target.height()) continue;
    const std::int64_t first = x + (italic ? static_cast<std::int64_t>((height - i) / 4) : 0);
    for (std::size_t j = 0; j < width; ++j) {
      const std::uint32_t c = coverage[i * width + j];
      const std::int64_t tx = first + static_cast<std::int64_t>(j);
      if (c == 0 || tx < 0 || tx >= target.width()) continue;
      target.set_pixel(tx, ty, blend_glyph_pixel_reference(target.pixel(tx, ty), colour, c));
    }
  }
}

void draw_baseline_glyph(RgbaSurface& target, const render::LayoutGlyph& glyph, std::int32_t x, std::int32_t y) {
  if (glyph.bitmap_width == 0 || glyph.bitmap_height == 0) return;
  if (!coverage_fits(glyph.bitmap_width, glyph.bitmap_height, glyph.coverage)) return;
  const std::int64_t px = std::int64_t{x} + glyph.x + glyph.xmin;
  const std::int64_t py =
      std::int64_t{y} + glyph.baseline_y - glyph.ymin - static_cast<std::int64_t>(glyph.bitmap_height);
  draw_glyph_passes(target, glyph, px, py, glyph.bitmap_width, glyph.bitmap_height, glyph.italic);
}

void draw_text_layout(const render::TextLayout& layout, RgbaSurface& target, std::int32_t x, std::int32_t y) {
  const std::int64_t ox = x;
  const std::int64_t oy = y;
  for (const render::LayoutImage& image : layout.images) {
    if (!image.image) continue;
    render::DrawParams p;
    p.x = static_cast<float>(ox + image.x);
    p.y = static_cast<float>(oy + image.y);
    p.smooth = true;
    render::draw_surface(target, *image.image, p);
  }
  for (const render::LayoutRunImage& run : layout.run_images) {
    if (run.bitmap_width == 0 || run.bitmap_height == 0 || run.coverage.empty()) continue;
    draw_glyph_passes(target, run, ox + run.x + run.offset_x, oy + run.baseline_y + run.offset_y, run.bitmap_width,
                      run.bitmap_height, false);
  }
  for (const render::LayoutGlyph& glyph : layout.glyphs) draw_baseline_glyph(target, glyph, x, y);
  for (const render::LayoutGlyphGroup& group : layout.glyph_groups)
    for (const render::LayoutGlyph& glyph : group.glyphs) draw_baseline_glyph(target, glyph, x, y);
  for (const render::LayoutUnderline& bar : layout.decorations) {
    // The bar clipped to the surface in 64 bits, so the rectangle handed on always fits.
    const std::int64_t by = oy + bar.y;
    const std::int64_t bx0 = std::max<std::int64_t>(ox + bar.x, 0);
    const std::int64_t bx1 = std::min<std::int64_t>(ox + bar.x + std::max(bar.width, 0), target.width());
    if (by < 0 || by >= target.height() || bx1 <= bx0) continue;
    target.fill_rect(render::Rect{static_cast<std::int32_t>(bx0), static_cast<std::int32_t>(by),
                                  static_cast<std::uint32_t>(bx1 - bx0), 1},
                     bar.colour.packed());
  }
}

}  // namespace brv::text
