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

}  // namespace brv::render::detail
