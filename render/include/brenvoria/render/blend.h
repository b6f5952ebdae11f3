// Blending and transformed drawing: blend_pixel, the colour tone of a sampled pixel, and
// draw_surface, the one operation that draws a rectangle of one surface onto another through
// an affine transform (anchor, scale, mirror, rotation, translation) with a tone, an opacity
// and a blend mode, clipped to a rectangle.
//
// 8-bit arithmetic divides by 255 rounding to nearest ((v + 127) / 255). Alpha is straight
// and the destination alpha never weights the colour: a translucent source blended onto
// transparent black comes out darkened. This rule is shared by fills and blend_pixel only;
// transitions and layered-image composition have rules of their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"

namespace brv::render {

// One transformed draw of a source surface onto a destination. All positions are pixels.
struct DrawParams {
  std::optional<Rect> src_rect;   // part of the source; none = the whole source
  std::optional<Rect> clip_rect;  // destination area that may be written; none = all of it
  ColorTone tone;
  float x = 0.0f;  // where the anchor lands
  float y = 0.0f;
  float anchor_x = 0.0f;  // pivot, relative to the top-left of the clamped source rectangle
  float anchor_y = 0.0f;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  float rotation_deg = 0.0f;  // clockwise on screen (y grows downwards)
  bool flip_x = false;
  bool flip_y = false;
  bool smooth = false;  // bilinear sampling; false = nearest pixel
  BlendMode blend = BlendMode::Normal;
  std::uint8_t opacity = 255;  // multiplied into the source alpha
};

namespace detail {

constexpr std::uint32_t div255(std::uint32_t v) noexcept { return (v + 127) / 255; }

// The per-channel blended colour of the modes that mix over the destination.
template <BlendMode M>
constexpr std::uint32_t blended_channel(std::uint32_t s, std::uint32_t d) noexcept {
  if constexpr (M == BlendMode::Multiply) {
    return div255(s * d);
  } else if constexpr (M == BlendMode::Screen) {
    return 255 - div255((255 - s) * (255 - d));
  } else if constexpr (M == BlendMode::Lighten) {
    return std::max(s, d);
  } else if constexpr (M == BlendMode::Darken) {
    return std::min(s, d);
  } else {
    return s;
  }
}

// The four bytes of a packed pixel spread into the 16-bit lanes of a 64-bit word, and back.
// Lane arithmetic lets one multiply serve all four channels: every lane value stays below
// 65536, so nothing carries into the next lane.
constexpr std::uint64_t kLaneLowBytes = 0x00FF'00FF'00FF'00FFull;
constexpr std::uint64_t spread_lanes(Packed p) noexcept {
  std::uint64_t v = p;
  v = (v | (v << 16)) & 0x0000'FFFF'0000'FFFFull;
  return (v | (v << 8)) & kLaneLowBytes;
}
constexpr Packed gather_lanes(std::uint64_t v) noexcept {
  v &= kLaneLowBytes;
  v = (v | (v >> 8)) & 0x0000'FFFF'0000'FFFFull;
  return static_cast<Packed>(v | (v >> 16));
}
// (v + 127) / 255 in every lane, exact for lane values up to 65025 (255 × 255): with
// t = v + 128 it equals (t + (t >> 8)) >> 8.
constexpr std::uint64_t div255_lanes(std::uint64_t v) noexcept {
  v += 0x0080'0080'0080'0080ull;
  return ((v + ((v >> 8) & kLaneLowBytes)) >> 8) & kLaneLowBytes;
}

// Mixes colour `c` over `dst` by e (1..254), the destination alpha not weighting the colour:
// channel = (c × e + d × (255 − e) + 127) / 255; alpha = e + (da × (255 − e) + 127) / 255, which
// is the same lane formula with the colour's alpha taken as 255 (and never exceeds 255).
constexpr Packed mix_over(Packed dst, Packed c, std::uint32_t e) noexcept {
  const std::uint64_t v = spread_lanes(c | 0xFF00'0000u) * e + spread_lanes(dst) * (255 - e);
  return gather_lanes(div255_lanes(v));
}

// blend_pixel with the mode fixed and the effective alpha e already computed.
template <BlendMode M>
constexpr Packed blend_effective(Packed dst, Packed src, std::uint32_t e) noexcept {
  if constexpr (M == BlendMode::Opaque) {
    return (src & 0x00FF'FFFFu) | (e << 24);
  } else {
    if (e == 0) return dst;
    if constexpr (M == BlendMode::Add || M == BlendMode::Subtract) {
      const std::uint32_t sc[3] = {red_of(src), green_of(src), blue_of(src)};
      const std::uint32_t dc[3] = {red_of(dst), green_of(dst), blue_of(dst)};
      std::uint32_t out[3];
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t s = e == 255 ? sc[c] : div255(sc[c] * e);
        if constexpr (M == BlendMode::Add) {
          out[c] = std::min<std::uint32_t>(dc[c] + s, 255);
        } else {
          out[c] = dc[c] > s ? dc[c] - s : 0;
        }
      }
      const std::uint32_t da = alpha_of(dst);
      const std::uint32_t oa = M == BlendMode::Add ? std::max(da, e) : da;
      return out[0] | (out[1] << 8) | (out[2] << 16) | (oa << 24);
    } else {
      if constexpr (M == BlendMode::Normal) {
        if (e == 255) return src | 0xFF00'0000u;
        return mix_over(dst, src, e);
      } else {
        const Packed bc = blended_channel<M>(red_of(src), red_of(dst)) |
                          (blended_channel<M>(green_of(src), green_of(dst)) << 8) |
                          (blended_channel<M>(blue_of(src), blue_of(dst)) << 16);
        // At e = 255 the mix gives bc with alpha 255, as the formula does.
        return e == 255 ? bc | 0xFF00'0000u : mix_over(dst, bc, e);
      }
    }
  }
}

constexpr std::uint32_t effective_alpha(Packed src, std::uint8_t opacity) noexcept {
  return opacity == 255 ? alpha_of(src) : div255(std::uint32_t{opacity} * alpha_of(src));
}

}  // namespace detail

// The new destination pixel when `src` is blended onto `dst` with `mode` at `opacity`.
// Effective alpha e = source alpha × opacity / 255. Opaque replaces colour and alpha (alpha e,
// even 0); otherwise e = 0 leaves the destination. Add and Subtract saturate the alpha-scaled
// source colour into the destination (alpha max(da, e) and da); the other modes form a colour
// per channel and mix it over the destination by e.
constexpr Packed blend_pixel(Packed dst, Packed src, BlendMode mode, std::uint8_t opacity) noexcept {
  const std::uint32_t e = detail::effective_alpha(src, opacity);
  switch (mode) {
    case BlendMode::Normal:
      return detail::blend_effective<BlendMode::Normal>(dst, src, e);
    case BlendMode::Add:
      return detail::blend_effective<BlendMode::Add>(dst, src, e);
    case BlendMode::Subtract:
      return detail::blend_effective<BlendMode::Subtract>(dst, src, e);
    case BlendMode::Multiply:
      return detail::blend_effective<BlendMode::Multiply>(dst, src, e);
    case BlendMode::Screen:
      return detail::blend_effective<BlendMode::Screen>(dst, src, e);
    case BlendMode::Lighten:
      return detail::blend_effective<BlendMode::Lighten>(dst, src, e);
    case BlendMode::Darken:
      return detail::blend_effective<BlendMode::Darken>(dst, src, e);
    case BlendMode::Opaque:
      return detail::blend_effective<BlendMode::Opaque>(dst, src, e);
  }
  // A mode byte outside the enumeration draws like Normal.
  return detail::blend_effective<BlendMode::Normal>(dst, src, e);
}

// The colour tone applied to one sampled pixel: invert, tint, desaturate by gray, then add the
// offsets with clamping. Alpha is unchanged. A neutral tone returns the pixel as is.
constexpr Packed apply_tone(Packed px, const ColorTone& tone) noexcept {
  if (tone.is_neutral()) return px;
  // Unsigned until the offsets: every intermediate value is a non-negative byte product.
  std::uint32_t r = red_of(px);
  std::uint32_t g = green_of(px);
  std::uint32_t b = blue_of(px);
  if (tone.invert) {
    r = 255 - r;
    g = 255 - g;
    b = 255 - b;
  }
  if (tone.tint) {
    r = detail::div255(r * tone.tint->r);
    g = detail::div255(g * tone.tint->g);
    b = detail::div255(b * tone.tint->b);
  }
  if (tone.gray > 0) {
    const std::uint32_t l = (77 * r + 150 * g + 29 * b) >> 8;
    const std::uint32_t s = l * tone.gray;
    const std::uint32_t keep = 255u - tone.gray;
    r = detail::div255(r * keep + s);
    g = detail::div255(g * keep + s);
    b = detail::div255(b * keep + s);
  }
  const auto offset = [](std::uint32_t c, std::int16_t by) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<std::int32_t>(c) + by, 0, 255));
  };
  return pack_rgba(offset(r, tone.red), offset(g, tone.green), offset(b, tone.blue), alpha_of(px));
}

// Draws `p.src_rect` of `src` onto `dst` in place. Never fails: parameters that leave nothing
// to draw (empty rectangles, zero scale, zero opacity outside Opaque, NaN positions) draw
// nothing. Writes stay inside the clamped clip rectangle, reads inside the clamped source
// rectangle. An identity transform (scales and angle within 0.00001, no flips) takes an
// axis-aligned path that snaps to whole pixels and never resamples. `dst` and `src` may be the
// same surface (the source is then read as it was before the draw).
void draw_surface(RgbaSurface& dst, const RgbaSurface& src, const DrawParams& p) noexcept;

}  // namespace brv::render
