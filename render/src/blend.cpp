// draw_surface: the axis-aligned path for identity transforms and the general path that
// inverse-maps every destination pixel of the transformed rectangle's bounding box.
//
// The axis-aligned path runs a vector row kernel (blend_rows.h) per row, chosen once per draw
// for the mode, tone and opacity. The general loop is instantiated per blend mode, so its
// per-pixel work is a fixed sequence of integer operations with no call through a pointer.
// Neither allocates.
#include "brenvoria/render/blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "blend_rows.h"
#include "brenvoria/base/num.h"
#include "pixel_ops.h"

namespace brv::render {

namespace {

// A rectangle clamped to a surface, in 64-bit coordinates with exclusive ends.
struct Span2 {
  std::int64_t x0, y0, x1, y1;
  [[nodiscard]] std::int64_t w() const { return x1 - x0; }
  [[nodiscard]] std::int64_t h() const { return y1 - y0; }
};

// `r` (or the whole surface) clamped to a width × height surface; none when empty.
std::optional<Span2> clamp_to(const std::optional<Rect>& r, std::uint32_t width, std::uint32_t height) {
  std::int64_t x = 0, y = 0, w = width, h = height;
  if (r) {
    x = r->x;
    y = r->y;
    w = r->width;
    h = r->height;
  }
  const Span2 s{std::max<std::int64_t>(x, 0), std::max<std::int64_t>(y, 0), std::min<std::int64_t>(width, x + w),
                std::min<std::int64_t>(height, y + h)};
  if (s.x1 <= s.x0 || s.y1 <= s.y0) return std::nullopt;
  return s;
}

// The identity transform: the anchor snaps to a whole pixel and pixels copy one to one.
void draw_surface_axis_aligned(RgbaSurface& dst, const RgbaSurface& src, const Span2& sr, const Span2& clip,
                               const DrawParams& p) noexcept {
  const std::int64_t ox = base::round_saturate<std::int32_t>(p.x - p.anchor_x);
  const std::int64_t oy = base::round_saturate<std::int32_t>(p.y - p.anchor_y);
  const std::int64_t c0 = std::max(ox, clip.x0);
  const std::int64_t c1 = std::min(clip.x1, ox + sr.w());
  const std::int64_t r0 = std::max(oy, clip.y0);
  const std::int64_t r1 = std::min(clip.y1, oy + sr.h());
  if (c1 <= c0 || r1 <= r0) return;
  const std::size_t dst_stride = std::size_t{dst.width()} * 4;
  const std::size_t src_stride = std::size_t{src.width()} * 4;
  std::uint8_t* d = dst.pixels().data() + static_cast<std::size_t>(r0) * dst_stride + static_cast<std::size_t>(c0) * 4;
  const std::uint8_t* s = src.data().data() + static_cast<std::size_t>(sr.y0 + r0 - oy) * src_stride +
                          static_cast<std::size_t>(sr.x0 + c0 - ox) * 4;
  const auto cols = static_cast<std::size_t>(c1 - c0);
  const bool toned = !p.tone.is_neutral();
  const detail::RowTone tone = toned ? detail::row_tone(p.tone) : detail::RowTone{};
  const detail::BlendRowFn blend_row = detail::blend_row_kernel(p.blend, toned, p.opacity != 255);
  for (std::int64_t j = r0; j < r1; ++j, d += dst_stride, s += src_stride) {
    blend_row(d, s, cols, toned ? &tone : nullptr, p.opacity);
  }
}

// What the general loop needs about one draw, computed once.
struct Transform {
  float x, y;                       // destination point of the anchor
  float ax, ay;                     // anchor
  float kx, ky;                     // effective scales (flips applied)
  float s, c;                       // sine and cosine of the angle
  float w, h;                       // clamped source size
  Span2 sr;                         // clamped source rectangle
  std::int64_t bx0, by0, bx1, by1;  // destination pixels to visit
};

template <BlendMode M>
void general_rows(RgbaSurface& dst, const RgbaSurface& src, const Transform& t, const DrawParams& p) noexcept {
  const bool neutral = p.tone.is_neutral();
  const bool smooth = p.smooth;
  const std::uint8_t opacity = p.opacity;
  const std::uint8_t* sdata = src.data().data();
  const std::uint32_t sw = src.width();
  const std::uint32_t sh = src.height();
  const std::size_t src_stride = std::size_t{sw} * 4;
  const std::size_t dst_stride = std::size_t{dst.width()} * 4;
  std::uint8_t* ddata = dst.pixels().data();
  const float fx0 = static_cast<float>(t.sr.x0);
  const float fy0 = static_cast<float>(t.sr.y0);
  const float fx_last = static_cast<float>(t.sr.x1 - 1);
  const float fy_last = static_cast<float>(t.sr.y1 - 1);
  for (std::int64_t j = t.by0; j < t.by1; ++j) {
    const float dy = static_cast<float>(j) + 0.5f - t.y;
    std::uint8_t* drow = ddata + static_cast<std::size_t>(j) * dst_stride;
    for (std::int64_t i = t.bx0; i < t.bx1; ++i) {
      const float dx = static_cast<float>(i) + 0.5f - t.x;
      const float u = t.c * dx + t.s * dy;
      const float v = t.c * dy - t.s * dx;
      const float lx = u / t.kx + t.ax;
      const float ly = v / t.ky + t.ay;
      if (!(lx >= 0.0f && lx < t.w && ly >= 0.0f && ly < t.h)) continue;
      Packed sp;
      if (smooth) {
        const float qx = base::clamp_float(lx + fx0 - 0.5f, fx0, fx_last);
        const float qy = base::clamp_float(ly + fy0 - 0.5f, fy0, fy_last);
        sp = detail::bilinear(sdata, sw, sh, qx, qy);
      } else {
        // lx, ly and the rectangle's origin are not negative here, so truncation is floor.
        // Rounding of lx + x0 can land one past the rectangle; keep reads inside it.
        const std::int64_t ix = std::min(base::saturate_cast<std::int64_t>(lx + fx0), t.sr.x1 - 1);
        const std::int64_t iy = std::min(base::saturate_cast<std::int64_t>(ly + fy0), t.sr.y1 - 1);
        sp = detail::load_px(sdata + static_cast<std::size_t>(iy) * src_stride + static_cast<std::size_t>(ix) * 4);
      }
      if (!neutral) sp = apply_tone(sp, p.tone);
      std::uint8_t* d = drow + static_cast<std::size_t>(i) * 4;
      detail::store_px(d, detail::blend_effective<M>(detail::load_px(d), sp, detail::effective_alpha(sp, opacity)));
    }
  }
}

void draw_general(RgbaSurface& dst, const RgbaSurface& src, const Span2& sr, const Span2& clip,
                  const DrawParams& p) noexcept {
  const float kx = p.flip_x ? -p.scale_x : p.scale_x;
  const float ky = p.flip_y ? -p.scale_y : p.scale_y;
  if (std::fabs(kx) < 0.000001f || std::fabs(ky) < 0.000001f) return;
  const float theta = p.rotation_deg * 0.017453292f;
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  const float w = static_cast<float>(sr.w());
  const float h = static_cast<float>(sr.h());
  const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}};
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int k = 0; k < 4; ++k) {
    const float u = (corners[k][0] - p.anchor_x) * kx;
    const float v = (corners[k][1] - p.anchor_y) * ky;
    const float X = p.x + u * c - v * s;
    const float Y = p.y + u * s + v * c;
    // A position, anchor, scale or angle that is not a number leaves no box to draw.
    if (std::isnan(X) || std::isnan(Y)) return;
    if (k == 0) {
      min_x = max_x = X;
      min_y = max_y = Y;
    } else {
      min_x = std::min(min_x, X);
      max_x = std::max(max_x, X);
      min_y = std::min(min_y, Y);
      max_y = std::max(max_y, Y);
    }
  }
  Transform t{};
  t.bx0 = std::max<std::int64_t>(base::saturate_cast<std::int32_t>(std::floor(min_x)), clip.x0);
  t.bx1 = std::min<std::int64_t>(base::saturate_cast<std::int32_t>(std::ceil(max_x)), clip.x1);
  t.by0 = std::max<std::int64_t>(base::saturate_cast<std::int32_t>(std::floor(min_y)), clip.y0);
  t.by1 = std::min<std::int64_t>(base::saturate_cast<std::int32_t>(std::ceil(max_y)), clip.y1);
  if (t.bx1 <= t.bx0 || t.by1 <= t.by0) return;
  t.x = p.x;
  t.y = p.y;
  t.ax = p.anchor_x;
  t.ay = p.anchor_y;
  t.kx = kx;
  t.ky = ky;
  t.s = s;
  t.c = c;
  t.w = w;
  t.h = h;
  t.sr = sr;
  switch (p.blend) {
    case BlendMode::Normal:
      return general_rows<BlendMode::Normal>(dst, src, t, p);
    case BlendMode::Add:
      return general_rows<BlendMode::Add>(dst, src, t, p);
    case BlendMode::Subtract:
      return general_rows<BlendMode::Subtract>(dst, src, t, p);
    case BlendMode::Multiply:
      return general_rows<BlendMode::Multiply>(dst, src, t, p);
    case BlendMode::Screen:
      return general_rows<BlendMode::Screen>(dst, src, t, p);
    case BlendMode::Lighten:
      return general_rows<BlendMode::Lighten>(dst, src, t, p);
    case BlendMode::Darken:
      return general_rows<BlendMode::Darken>(dst, src, t, p);
    case BlendMode::Opaque:
      return general_rows<BlendMode::Opaque>(dst, src, t, p);
  }
  general_rows<BlendMode::Normal>(dst, src, t, p);
}

}  // namespace

void draw_surface(RgbaSurface& dst, const RgbaSurface& src, const DrawParams& p) noexcept {
  if (p.opacity == 0 && p.blend != BlendMode::Opaque) return;
  if (&dst == &src) {
    // Drawing a surface onto itself: read from a snapshot, so that pixels already written are
    // not read back as source and block copies never overlap.
    const RgbaSurface snapshot = src;
    draw_surface(dst, snapshot, p);
    return;
  }
  const auto sr = clamp_to(p.src_rect, src.width(), src.height());
  if (!sr) return;
  const auto clip = clamp_to(p.clip_rect, dst.width(), dst.height());
  if (!clip) return;
  const bool identity = std::fabs(p.scale_x - 1.0f) < 0.00001f && std::fabs(p.scale_y - 1.0f) < 0.00001f &&
                        std::fabs(p.rotation_deg) < 0.00001f && !p.flip_x && !p.flip_y;
  if (identity) {
    draw_surface_axis_aligned(dst, src, *sr, *clip, p);
  } else {
    draw_general(dst, src, *sr, *clip, p);
  }
}

}  // namespace brv::render
