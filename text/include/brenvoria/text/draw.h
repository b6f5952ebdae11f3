// Drawing laid-out text into a surface: inline images, shaped run bitmaps, glyphs and ruby
// glyphs with their drop shadow, outline ring, body and bold pass (italic glyphs sheared), then
// underline and strikethrough bars. Later items cover earlier ones.
//
// Positions (origin + item position + bitmap offsets, shadow and outline offsets, the italic
// shift) are summed in 64 bits and clipped pixel by pixel, so no layout can write outside the
// surface or overflow. A bitmap whose coverage holds fewer than width × height bytes, and an
// inline image without a surface, draw nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"

namespace brv::text {

// Draws every item of `layout` with the layout's top-left corner at (x, y).
void draw_text_layout(const render::TextLayout& layout, render::RgbaSurface& target, std::int32_t x, std::int32_t y);

// Draws one glyph (shadow, outline, body, bold) for a layout whose origin is at (x, y); the
// bitmap's top-left corner is at (x + glyph x + xmin, y + baseline − ymin − bitmap height).
void draw_baseline_glyph(render::RgbaSurface& target, const render::LayoutGlyph& glyph, std::int32_t x, std::int32_t y);

// Blends a coverage bitmap in one colour with its top-left corner at (x, y). A pixel is
// skipped when its coverage × the colour's alpha is at most 127; otherwise the text weight is
// t = (alpha × coverage + 127) / 255. Over an opaque pixel each channel becomes
// (t × colour + (255 − t) × old + 127) / 255 and the pixel stays opaque. Over a translucent
// pixel of alpha a the new alpha is a' = t + ((255 − t) × a + 127) / 255 and each channel the
// alpha-weighted mix (255 × t × colour + (255 − t) × a × old) / (255 × a') rounded to nearest,
// so text drawn onto a transparent box takes the text colour with alpha t instead of darkening
// towards the box's black. Italic shifts row i right by (height − i) / 4 pixels.
void blend_glyph_coverage(render::RgbaSurface& target, std::int64_t x, std::int64_t y, std::size_t width,
                          std::size_t height, std::span<const std::uint8_t> coverage, render::Packed colour,
                          bool italic) noexcept;

}  // namespace brv::text
