// Helpers shared by the two layout paths: saturating pixel conversions and the making of a
// laid-out glyph from a rasterised one.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "brenvoria/base/num.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_face.h"

namespace brv::text::layout_detail {

// The font set's text scale clamped to the range layout accepts.
[[nodiscard]] float clamped_text_scale(const FontSet& fonts);

// Opening brackets: ( < [ 「 『 【 （ ｢. A line may not end with one (simple path), and one
// may open a bracketed token (shaping path).
[[nodiscard]] inline bool is_opening_bracket(char32_t c) {
  switch (c) {
    case U'(': case U'<': case U'[': case 0x300C: case 0x300E: case 0x3010: case 0xFF08: case 0xFF62:
      return true;
    default:
      return false;
  }
}

// Pixel values are kept in 64 bits; single measures come from floats through these.
[[nodiscard]] inline std::int64_t ceil_px(float v) {
  return base::saturate_cast<std::int32_t>(std::ceil(v));
}
[[nodiscard]] inline std::int32_t to_i32(std::int64_t v) { return base::saturate_cast<std::int32_t>(v); }
[[nodiscard]] inline std::uint32_t to_u32(std::int64_t v) { return base::saturate_cast<std::uint32_t>(v); }

// floor(a / b) for b > 0.
[[nodiscard]] inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The advance a rasterised glyph takes: its advance width rounded up, at least 1.
[[nodiscard]] inline std::int64_t glyph_advance(const RasterGlyph& g) {
  return std::max<std::int64_t>(ceil_px(g.metrics.advance_width), 1);
}

// The empty glyph a character without any face is laid out with.
[[nodiscard]] const SharedRaster& empty_raster();

// A shared raster, or the empty one for none.
[[nodiscard]] inline SharedRaster raster_or_empty(SharedRaster g) { return g ? std::move(g) : empty_raster(); }

// A laid-out glyph sharing the raster's coverage bytes.
[[nodiscard]] inline render::LayoutGlyph make_glyph(const SharedRaster& raster, const std::optional<std::string>& font_name,
                                                    const render::TextRunStyle& style, float size, std::uint32_t ch,
                                                    std::int64_t x, std::int64_t baseline, std::int64_t advance) {
  const RasterGlyph& g = *raster;
  render::LayoutGlyph out;
  out.coverage = render::SharedCoverage(std::shared_ptr<const std::vector<std::uint8_t>>(raster, &g.coverage));
  out.outline_bounds = {g.metrics.bounds_x, g.metrics.bounds_y, g.metrics.bounds_width, g.metrics.bounds_height};
  out.bitmap_width = g.metrics.width;
  out.bitmap_height = g.metrics.height;
  out.xmin = g.metrics.xmin;
  out.ymin = g.metrics.ymin;
  out.advance_width = g.metrics.advance_width;
  out.advance_height = g.metrics.advance_height;
  out.font_name = font_name;
  out.shadow_dx = style.shadow_dx;
  out.shadow_dy = style.shadow_dy;
  out.size = size;
  out.colour = style.colour;
  out.outline_width = style.outline_width;
  out.outline = style.outline;
  out.outline_colour = style.outline_colour;
  out.shadow = style.shadow;
  out.shadow_colour = style.shadow_colour;
  out.bold = style.bold;
  out.italic = style.italic;
  out.underline = style.underline;
  out.strikethrough = style.strikethrough;
  out.ch = ch;
  out.x = to_i32(x);
  out.baseline_y = to_i32(baseline);
  out.advance = to_i32(advance);
  return out;
}

}  // namespace brv::text::layout_detail
