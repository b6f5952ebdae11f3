// Drawing laid-out text: the item order, the glyph passes, and the coverage blend with the
// column range of each row clipped once before its pixel loop, eight pixels at a time where
// the destination is opaque.
#include "brenvoria/text/draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "brenvoria/base/builtins.h"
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

Packed load_pixel(const std::uint8_t* p) noexcept {
  Packed v;
  std::memcpy(&v, p, 4);
  return v;
}
void store_pixel(std::uint8_t* p, Packed v) noexcept { std::memcpy(p, &v, 4); }

// Pixels a step of the row loop: the coverage of a step is tested as one 64-bit word.
constexpr std::size_t kStep = 8;

// The new pixel for coverage c (1..255) of `colour` (alpha 1..255) over `old`.
BRV_ALWAYS_INLINE Packed blend_one(Packed old, Packed colour, std::uint32_t alpha, std::uint32_t c) noexcept {
  if (alpha == 255) return c == 255 ? colour | 0xFF00'0000u : detail::blend_glyph_pixel_weighted(old, colour, c);
  const std::uint32_t prod = c * alpha;
  return prod > 127 ? detail::blend_glyph_pixel_weighted(old, colour, render::detail::div255(prod)) : old;
}

// True when the step's eight destination pixels are all opaque.
BRV_ALWAYS_INLINE bool opaque_step(const std::uint8_t* out) noexcept {
  constexpr std::uint64_t kAlpha = 0xFF00'0000'FF00'0000ull;
  std::uint64_t all = kAlpha;
  for (std::size_t k = 0; k < kStep * 4; k += 8) {
    std::uint64_t q;
    std::memcpy(&q, out + k, 8);
    all &= q;
  }
  return all == kAlpha;
}

using u8x16 = std::uint8_t __attribute__((vector_size(16)));
using u16x16 = std::uint16_t __attribute__((vector_size(32)));

// The eight opaque pixels at `o` with coverage `c` (one byte each, the first pixel's lowest)
// mixed with the colour lanes `col` (alpha lanes 255): t = c for an opaque colour, else
// (c × alpha + 127) / 255, which is 0 exactly where c × alpha ≤ 127; each byte becomes
// (col × t + old × (255 − t) + 127) / 255.
BRV_ALWAYS_INLINE void mix_step(std::uint8_t* o, std::uint64_t c, const u16x16& col, std::uint16_t alpha) noexcept {
  // Built in registers: a narrower store read back wider would stall the load.
  using u64x2 = std::uint64_t __attribute__((vector_size(16)));
  const auto cv = reinterpret_cast<u8x16>(u64x2{c, 0});
  for (std::size_t half = 0; half < 2; ++half) {
    const u8x16 spread = half == 0 ? base::shuffle_lanes<0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3>(cv)
                                   : base::shuffle_lanes<4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7>(cv);
    u16x16 t = __builtin_convertvector(spread, u16x16);
    if (alpha != 255) {
      const u16x16 v = t * alpha + 128;
      t = (v + (v >> 8)) >> 8;
    }
    u8x16 dv;
    std::memcpy(&dv, o + half * 16, 16);
    const u16x16 v = col * t + __builtin_convertvector(dv, u16x16) * (255 - t) + 128;
    const u8x16 r = __builtin_convertvector((v + (v >> 8)) >> 8, u8x16);
    std::memcpy(o + half * 16, &r, 16);
  }
}

// One row of a coverage blend. Over opaque pixels the rule is the mix of the colour over the
// old pixel by the text weight t (0 where coverage × alpha ≤ 127, which leaves the pixel as
// it is), with alpha staying 255: that is done for eight pixels at once in 16-bit lanes, the
// row's last pixels on a padded copy. Steps with a translucent destination pixel, and all-empty
// or (for an opaque colour) all-full steps, take the per-pixel and whole-step paths.
BRV_ALWAYS_INLINE void blend_coverage_row(std::uint8_t* out, const std::uint8_t* cov, std::size_t n, Packed colour,
                                          const u16x16& col, const Packed (&solid_run)[kStep]) noexcept {
  const std::uint32_t alpha = render::alpha_of(colour);
  const auto alpha16 = static_cast<std::uint16_t>(alpha);
  std::size_t j = 0;
  while (j + kStep <= n) {
    std::uint64_t eight;
    std::memcpy(&eight, cov + j, 8);
    if (eight == 0) {
      j += kStep;
      continue;
    }
    // Eight fully covered pixels of an opaque colour take the colour whatever lies below.
    if (alpha == 255 && eight == ~std::uint64_t{0}) {
      std::memcpy(out + j * 4, solid_run, sizeof solid_run);
      j += kStep;
      continue;
    }
    if (opaque_step(out + j * 4)) {
      mix_step(out + j * 4, eight, col, alpha16);
      j += kStep;
      continue;
    }
    if (cov[j] != 0) store_pixel(out + j * 4, blend_one(load_pixel(out + j * 4), colour, alpha, cov[j]));
    ++j;
  }
  if (j == n) return;
  // The last pixels of a row of at least eight: the step ending at the row's end, with the
  // coverage of the pixels already done taken as 0, which the mix leaves as they are.
  if (n >= kStep && opaque_step(out + (n - kStep) * 4)) {
    std::uint64_t eight;
    std::memcpy(&eight, cov + (n - kStep), 8);
    eight &= ~std::uint64_t{0} << ((kStep - (n - j)) * 8);
    mix_step(out + (n - kStep) * 4, eight, col, alpha16);
    return;
  }
  for (; j < n; ++j) {
    if (cov[j] != 0) store_pixel(out + j * 4, blend_one(load_pixel(out + j * 4), colour, alpha, cov[j]));
  }
}

// The coverage blend of a whole bitmap (colour alpha 1..255): the column range of each row is
// clipped once, and the row goes to blend_coverage_row.
BRV_CLONES_AVX2
void blend_coverage_rows(RgbaSurface& target, std::int64_t x, std::int64_t y, std::size_t width, std::size_t height,
                         std::span<const std::uint8_t> coverage, Packed colour, bool italic) noexcept {
  if (width == 0 || height == 0 || !coverage_fits(width, height, coverage)) return;
  u16x16 col{};
  for (std::size_t k = 0; k < 16; k += 4) {
    col[k] = render::red_of(colour);
    col[k + 1] = render::green_of(colour);
    col[k + 2] = render::blue_of(colour);
    col[k + 3] = 255;  // the mix's alpha: (255 × t + 255 × (255 − t) + 127) / 255 = 255
  }
  Packed solid_run[kStep];
  std::fill_n(solid_run, kStep, colour | 0xFF00'0000u);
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
    blend_coverage_row(pixels + ((y + i) * sw + first + j_begin) * 4, coverage.data() + i * w + j_begin,
                       static_cast<std::size_t>(j_end - j_begin), colour, col, solid_run);
  }
}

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
  if (render::alpha_of(colour) == 0) return;
  blend_coverage_rows(target, x, y, width, height, coverage, colour, italic);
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
