// Pixel plumbing shared by the transition renderers: read-only views of the two frames that
// turn every read outside a frame into opaque black, row spans copied from a frame, the
// cross-fade mix on bytes and on packed pixels, and the weight of a progress value.
//
// The output of a renderer is at most kMaxSurfaceSide pixels wide (render_frame refuses larger
// sizes before any renderer runs), so one static row of opaque black (and one of white) that
// long stands in for any part of a row outside a frame.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blend_rows.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/render/blend.h"
#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/transition.h"
#include "pixel_ops.h"

namespace brv::render::detail {

inline constexpr std::size_t kConstRowBytes = std::size_t{base::limits::kMaxSurfaceSide} * 4;

constexpr std::array<std::uint8_t, kConstRowBytes> const_row(Packed colour) {
  std::array<std::uint8_t, kConstRowBytes> row{};
  for (std::size_t i = 0; i < kConstRowBytes; ++i) row[i] = static_cast<std::uint8_t>(colour >> (8 * (i % 4)));
  return row;
}
alignas(64) inline constexpr std::array<std::uint8_t, kConstRowBytes> kBlackRow = const_row(kOpaqueBlack);
alignas(64) inline constexpr std::array<std::uint8_t, kConstRowBytes> kWhiteRow = const_row(0xFFFF'FFFFu);

// A read-only frame. `stride` 0 repeats one row down the whole height (a solid colour row).
struct FrameView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;

  static FrameView of(const RgbaSurface& s) noexcept {
    return {s.data().data(), s.width(), s.height(), std::size_t{s.width()} * 4};
  }
  // Columns of row y that lie inside the frame (0 when the row is outside it).
  [[nodiscard]] std::uint32_t cols_in_row(std::uint32_t y) const noexcept { return y < height ? width : 0; }
  // Base of row y, indexed by x × 4; only meaningful for x < cols_in_row(y).
  [[nodiscard]] const std::uint8_t* row(std::uint32_t y) const noexcept { return data + std::size_t{y} * stride; }
  // The packed pixel at (x, y), opaque black outside the frame.
  [[nodiscard]] Packed at(std::uint64_t x, std::uint64_t y) const noexcept {
    if (x >= width || y >= height) return kOpaqueBlack;
    return load_px(data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4);
  }
};

// The two frames and the output of one render: width × height, at most kMaxSurfaceSide wide.
struct Frames {
  FrameView from;
  FrameView to;
  std::uint8_t* out = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  [[nodiscard]] std::uint8_t* out_row(std::uint32_t y) const noexcept { return out + std::size_t{y} * width * 4; }
};

// The weight of a progress value: q clamped to [0, 1], × 255, rounded half away from zero.
inline std::uint32_t weight(float q) noexcept { return round_to_byte(base::clamp_float(q, 0.0f, 1.0f) * 255.0f); }

// v rounded half away from zero and held to [0, max]: the same result as base::round_saturate
// followed by a clamp to [0, max] (NaN gives 0), in a form a row loop can vectorise. v is first
// held to [−1, max + 1], which changes no result and keeps the conversion in range; there the
// fraction v − trunc(v) is exact. `max_f` is `max` as a float.
inline std::int32_t round_clamped(float v, float max_f, std::int32_t max) noexcept {
  v = v > -1.0f ? v : -1.0f;  // NaN goes to −1, then 0
  v = v < max_f + 1.0f ? v : max_f + 1.0f;
  auto i = static_cast<std::int32_t>(v);
  const float fraction = v - static_cast<float>(i);
  i += fraction >= 0.5f ? 1 : 0;
  i -= fraction <= -0.5f ? 1 : 0;
  return std::clamp(i, 0, max);
}

// Bounds of the C library's sinf(a) for the ripple: sin(a) evaluated in double precision (a
// is exact in a double; the reduction by π/2 in two parts and the Taylor polynomials on
// [−π/4, π/4] are within 1e-11 of the true sine), widened by kSineSlack on each side and
// rounded to float. The slack covers the C library's error (within an ulp, below 1e-7, in
// glibc and bionic alike; any library within 1e-6 of the true sine is held) and the rounding
// of the bounds to float.
inline constexpr double kSineSlack = 1.0e-5;

struct SineBounds {
  float low;
  float high;
};

inline SineBounds ripple_sine_bounds(float a) noexcept {
  constexpr double kTwoOverPi = 0.63661977236758134308;
  constexpr double kRoundMagic = 6755399441055744.0;   // 1.5 × 2^52: adding it rounds to an integer
  constexpr double kHalfPiHigh = 1.57079632673412561417;  // π/2 to 33 bits: k × it is exact for |k| < 2^20
  constexpr double kHalfPiLow = 6.07710050650619224932e-11;  // π/2 − kHalfPiHigh
  const double x = a;
  const double t = x * kTwoOverPi + kRoundMagic;
  const double k = t - kRoundMagic;
  std::uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  const std::uint64_t quadrant = bits & 3;  // k mod 4 (two's complement low bits)
  const double r = (x - k * kHalfPiHigh) - k * kHalfPiLow;
  const double r2 = r * r;
  const double sin_r =
      r + r * r2 *
              (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800)))));
  const double cos_r =
      1.0 + r2 * (-1.0 / 2 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 +
                                                                       r2 * (-1.0 / 3628800 + r2 / 479001600)))));
  // sin(a) is sin r, cos r, −sin r, −cos r for k mod 4 = 0, 1, 2, 3; picked with bit masks,
  // which row loops vectorise.
  std::uint64_t sin_bits;
  std::uint64_t cos_bits;
  std::memcpy(&sin_bits, &sin_r, sizeof sin_bits);
  std::memcpy(&cos_bits, &cos_r, sizeof cos_bits);
  const std::uint64_t take_cos = 0 - (quadrant & 1);
  const std::uint64_t s_bits = ((sin_bits & ~take_cos) | (cos_bits & take_cos)) ^ ((quadrant & 2) << 62);
  double s;
  std::memcpy(&s, &s_bits, sizeof s);
  return {static_cast<float>(s - kSineSlack), static_cast<float>(s + kSineSlack)};
}

// The cross-fade of two packed pixels by weight w, per channel alpha included, rounded to
// nearest: (a × (255 − w) + b × w + 127) / 255, which for these sums equals
// (t + ((t + 128) >> 8) + 128) >> 8.
constexpr Packed mix_px(Packed a, Packed b, std::uint32_t w) noexcept {
  return gather_lanes(div255_lanes(spread_lanes(a) * (255 - w) + spread_lanes(b) * w));
}

// The cross-fade of n bytes. Weights 0 and 255 copy (the mix gives the same bytes).
inline void mix_bytes(std::uint8_t* __restrict out, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                      std::size_t n, std::uint32_t w) noexcept {
  if (w == 0) {
    std::memcpy(out, a, n);
    return;
  }
  if (w == 255) {
    std::memcpy(out, b, n);
    return;
  }
  mix_row(out, a, b, n, w);
}

// The cross-fade of n bytes, each byte with its own weight.
inline void mix_bytes_weighted(std::uint8_t* __restrict out, const std::uint8_t* __restrict a,
                               const std::uint8_t* __restrict b, const std::uint8_t* __restrict w,
                               std::size_t n) noexcept {
  mix_row_weighted(out, a, b, w, n);
}

// Calls fn(x0, x1, a_row, b_row) for the pieces of output row y in which each of the two
// frames is either wholly inside or wholly outside; a_row and b_row are indexed by x × 4 and
// point at the black row where their frame is outside.
template <typename Fn>
inline void for_each_piece(const FrameView& a, const FrameView& b, std::uint32_t y, std::uint32_t width, Fn&& fn) {
  const std::uint32_t wa = std::min(a.cols_in_row(y), width);
  const std::uint32_t wb = std::min(b.cols_in_row(y), width);
  const std::uint8_t* ra = wa > 0 ? a.row(y) : kBlackRow.data();
  const std::uint8_t* rb = wb > 0 ? b.row(y) : kBlackRow.data();
  const std::uint32_t cuts[3] = {std::min(wa, wb), std::max(wa, wb), width};
  std::uint32_t x0 = 0;
  for (const std::uint32_t x1 : cuts) {
    if (x1 > x0) fn(x0, x1, x0 < wa ? ra : kBlackRow.data(), x0 < wb ? rb : kBlackRow.data());
    x0 = std::max(x0, x1);
  }
}

// Copies columns [x0, x1) of row y of `src` into the same columns of `out_row`, black where the
// frame does not reach.
inline void copy_span(std::uint8_t* out_row, const FrameView& src, std::uint32_t y, std::uint32_t x0,
                      std::uint32_t x1) noexcept {
  if (x1 <= x0) return;
  const std::uint32_t inside = std::clamp(src.cols_in_row(y), x0, x1);
  if (inside > x0) {
    std::memcpy(out_row + std::size_t{x0} * 4, src.row(y) + std::size_t{x0} * 4, std::size_t{inside - x0} * 4);
  }
  if (x1 > inside) {
    std::memcpy(out_row + std::size_t{inside} * 4, kBlackRow.data(), std::size_t{x1 - inside} * 4);
  }
}

// The renderers, each writing every output pixel for 0 < p < 1 with parameters already raised
// to their lower bounds.
void render_fade(const Frames& f, float p) noexcept;
void render_fade_color(const Frames& f, Color colour, float p);
void render_flash(const Frames& f, float p) noexcept;
void render_dither(const Frames& f, float p) noexcept;
void render_mosaic(const Frames& f, std::uint32_t max_block, float p) noexcept;
void render_rule_mask(const Frames& f, const FrameView& rule, float feather, bool invert, float p);

void render_wipe(const Frames& f, Direction direction, float p);
void render_slide(const Frames& f, Direction direction, float p) noexcept;
void render_blinds(const Frames& f, Orientation orientation, std::uint32_t bands, float p);
void render_grid(const Frames& f, std::uint32_t cell, std::optional<Orientation> orientation, float p);
void render_iris(const Frames& f, bool open, float p) noexcept;
void render_fan(const Frames& f, bool is_double, float p) noexcept;
void render_ripple(const Frames& f, std::uint32_t amplitude, float p);
void render_random_blocks(const Frames& f, std::uint32_t block, bool coil, float p);

// One row of the ripple's wave, for columns x0 .. x0 + n − 1 (x0 ≥ W / 2, so each column has
// its mirror W − x): from dx (x − W / 2) of each column, the distance d and the sine argument,
// and the sample positions at the low end of the sine's bounds: the columns for x and for
// W − x (whose displacement is negated) and the rows for row fy and for row fm (likewise).
// open[i] is 1 where the high end gives a different position for any of them: there the
// bounds leave the sample open.
struct RippleRow {
  std::size_t n;
  std::uint32_t x0;
  std::uint32_t width;
  float dy;
  float phase;
  float strength;
  float fy;
  float fm;
  std::int32_t max_x;
  std::int32_t max_y;
};
struct RippleSamples {
  std::uint32_t* col;
  std::uint32_t* mirror_col;
  std::uint32_t* row;
  std::uint32_t* mirror_row;
  std::uint32_t* open;
};
void ripple_row(const RippleRow& r, const float* dx, float* d, float* arg, float* qx_low, float* qy_low,
                float* qx_high, float* qy_high, const RippleSamples& out) noexcept;

}  // namespace brv::render::detail
