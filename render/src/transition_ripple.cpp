// The ripple transition: both frames read at a point displaced along the radius by a sine
// wave, and mixed. The wave is evaluated per row in vector code (ripple_row), with bounds of
// the sine in place of the C library's sinf wherever the bounds decide the sample; the samples
// are exactly those of the per-pixel rule (see render_ripple).
//
// Built with -fno-math-errno and -fno-trapping-math (render/CMakeLists.txt), which the row
// loops need to vectorise and which change no result.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brenvoria/base/builtins.h"
#include "transition_pixels.h"

namespace brv::render::detail {

// The ripple's row kernels are built for AVX2 as well where the compiler and processor allow
// it (base/builtins.h); the bytes are the same either way.
#define BRV_RIPPLE_CLONES BRV_CLONES_AVX2

// The second half of ripple_row: the sample positions at both ends. A loop of its own: the
// compiler vectorises the float and the integer steps apart more readily.
BRV_RIPPLE_CLONES
void ripple_row_samples(const RippleRow& r, const float* __restrict qx_low, const float* __restrict qy_low,
                        const float* __restrict qx_high, const float* __restrict qy_high,
                        std::uint32_t* __restrict col, std::uint32_t* __restrict mirror_col,
                        std::uint32_t* __restrict row, std::uint32_t* __restrict mirror_row,
                        std::uint32_t* __restrict open) noexcept {
  const std::size_t n = r.n;
  const std::int32_t mx = r.max_x;
  const std::int32_t my = r.max_y;
  const auto mxf = static_cast<float>(mx);
  const auto myf = static_cast<float>(my);
  const float fy = r.fy;
  const float fm = r.fm;
  const auto x0 = static_cast<std::int32_t>(r.x0);
  const auto mirror0 = static_cast<std::int32_t>(r.width - r.x0);
  for (std::size_t i = 0; i < n; ++i) {
    const float xl = qx_low[i];
    const float yl = qy_low[i];
    const float xh = qx_high[i];
    const float yh = qy_high[i];
    const auto fx = static_cast<float>(x0 + static_cast<std::int32_t>(i));
    const auto fmx = static_cast<float>(mirror0 - static_cast<std::int32_t>(i));
    const std::int32_t c = round_clamped(fx + xl, mxf, mx);
    const std::int32_t mc = round_clamped(fmx + -xl, mxf, mx);
    const std::int32_t rw = round_clamped(fy + yl, myf, my);
    const std::int32_t mr = round_clamped(fm + -yl, myf, my);
    // Bitwise on purpose: all four comparisons are made, with no branch, so the loop vectorises.
    const int apart = static_cast<int>(c != round_clamped(fx + xh, mxf, mx)) |
                      static_cast<int>(mc != round_clamped(fmx + -xh, mxf, mx)) |
                      static_cast<int>(rw != round_clamped(fy + yh, myf, my)) |
                      static_cast<int>(mr != round_clamped(fm + -yh, myf, my));
    col[i] = static_cast<std::uint32_t>(c);
    mirror_col[i] = static_cast<std::uint32_t>(mc);
    row[i] = static_cast<std::uint32_t>(rw);
    mirror_row[i] = static_cast<std::uint32_t>(mr);
    open[i] = apart ? 1 : 0;
  }
}

BRV_RIPPLE_CLONES
void ripple_row(const RippleRow& r, const float* __restrict dx, float* __restrict d_out, float* __restrict arg_out,
                float* __restrict qx_low, float* __restrict qy_low, float* __restrict qx_high,
                float* __restrict qy_high, const RippleSamples& out) noexcept {
  const std::size_t n = r.n;
  const float dy = r.dy;
  const float dy2 = dy * dy;
  const float phase = r.phase;
  const float strength = r.strength;
  for (std::size_t i = 0; i < n; ++i) {
    const float d = std::max(std::sqrt(dx[i] * dx[i] + dy2), 1.0f);
    const float arg = 0.12f * d - phase;
    d_out[i] = d;
    arg_out[i] = arg;
    const SineBounds s = ripple_sine_bounds(arg);
    // strength ≥ 0, so the ends stay in order.
    const float o_low = s.low * strength;
    const float o_high = s.high * strength;
    const float xl = o_low * dx[i] / d;
    const float yl = o_low * dy / d;
    const float xh = o_high * dx[i] / d;
    const float yh = o_high * dy / d;
    qx_low[i] = xl;
    qy_low[i] = yl;
    qx_high[i] = xh;
    qy_high[i] = yh;
  }
  ripple_row_samples(r, qx_low, qy_low, qx_high, qy_high, out.col, out.mirror_col, out.row, out.mirror_row,
                     out.open);
}

// Byte offsets of the samples in a frame of `stride` bytes a row (below 2^32: the frames are
// within the surface limits), for two rows that share their sample columns.
BRV_RIPPLE_CLONES
void ripple_offsets(const std::uint32_t* __restrict cols, const std::uint32_t* __restrict rows,
                    const std::uint32_t* __restrict mirror_rows, std::size_t n, std::uint32_t stride,
                    std::uint32_t* __restrict at, std::uint32_t* __restrict mirror_at) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    at[i] = rows[i] * stride + cols[i] * 4;
    mirror_at[i] = mirror_rows[i] * stride + cols[i] * 4;
  }
}

// How many rows ahead of the rows a step reads the frames are fetched, and the cache line
// size the fetching steps by.
constexpr std::uint32_t kPrefetchRows = 2;
constexpr std::size_t kCacheLine = 64;

void render_ripple(const Frames& f, std::uint32_t amplitude, float p) {
  // Each pixel reads both frames at a point displaced along the radius by a sine wave whose
  // strength peaks at p = 0.5, and mixes them at the weight of p.
  const std::uint32_t width = f.width;
  const std::uint32_t height = f.height;
  const std::uint32_t w = weight(p);

  const float strength = (1.0f - std::fabs(2.0f * p - 1.0f)) * static_cast<float>(amplitude);
  const float phase = 12.0f * p;
  const float cx = static_cast<float>(width) / 2.0f;
  const float cy = static_cast<float>(height) / 2.0f;
  const auto max_x = static_cast<std::int32_t>(width - 1);
  const auto max_y = static_cast<std::int32_t>(height - 1);
  const auto max_xf = static_cast<float>(max_x);
  const auto max_yf = static_cast<float>(max_y);

  // The displacement of offset (dx, dy) from the centre is (o × dx / d, o × dy / d).
  // Negating dx or dy negates that component exactly and leaves d and o as they are, and
  // column W − x (row H − y) has exactly the negated dx (dy) of column x (row y). So the wave
  // is evaluated for column 0 and the right half of the rows from the middle down, and each
  // result gives the samples of up to four pixels: (x, y), (W − x, y), (x, H − y), (W − x, H − y).
  //
  // The sine is not taken from the C library per pixel: ripple_sine_bounds gives bounds that
  // hold sinf's value, and the whole chain from the sine to a sample position (× strength,
  // × dx or dy, ÷ d, + x or y, rounding, clamping) is monotonic in it. Where both ends of the
  // bounds give the same sample positions, sinf's value gives them too; the few columns where
  // they differ take sinf itself. The samples are thus exactly those of the per-pixel rule.
  const std::uint32_t first_col = (width + 1) / 2;  // columns from here mirror to W − x ≥ 1
  const std::uint32_t half = width - first_col;     // the columns of the right half
  std::vector<float> scratch(std::size_t{width} + std::size_t{half} * 6);
  float* dx_row = scratch.data();  // x − W / 2, whole row
  float* d_row = dx_row + width;   // the rest per right-half column
  float* arg_row = d_row + half;
  float* qx_low = arg_row + half;
  float* qy_low = qx_low + half;
  float* qx_high = qy_low + half;
  float* qy_high = qx_high + half;
  for (std::uint32_t x = 0; x < width; ++x) dx_row[x] = static_cast<float>(x) - cx;
  // The sample columns of a row pair, the sample rows of its two rows, both frames' pixels
  // gathered for one row, and the right half's samples as ripple_row gives them.
  std::vector<std::uint32_t> samples(std::size_t{width} * 7 + std::size_t{half} * 5);
  std::uint32_t* sx = samples.data();
  std::uint32_t* sy = sx + width;
  std::uint32_t* sy_mirror = sy + width;
  // The gathered pixels of frames not of the output's size, one 32-bit word each.
  std::uint32_t* from_words = sy_mirror + width;
  std::uint32_t* to_words = from_words + width;
  auto* from_px = reinterpret_cast<std::uint8_t*>(from_words);
  auto* to_px = reinterpret_cast<std::uint8_t*>(to_words);
  std::uint32_t* at = to_words + width;  // byte offsets of the samples (frames of the output's size)
  std::uint32_t* at_mirror = at + width;
  std::uint32_t* const rest = at_mirror + width;
  const RippleSamples right{rest, rest + half, rest + std::size_t{half} * 2, rest + std::size_t{half} * 3,
                            rest + std::size_t{half} * 4};

  const auto round_col = [&](float v) { return static_cast<std::uint32_t>(round_clamped(v, max_xf, max_x)); };
  const auto round_row = [&](float v) { return static_cast<std::uint32_t>(round_clamped(v, max_yf, max_y)); };
  // The samples of rows fy and fm, whose offset from the centre is dy and −dy.
  const auto fill_rows = [&](float dy, float fy, float fm) {
    // Column 0 (whose mirror W lies outside) and the open columns by the per-pixel rule.
    // Column x, and column `mirror` unless it is x itself.
    const auto exact = [&](float dx, float d, float arg, std::uint32_t x, std::uint32_t mirror) {
      const float o = std::sin(arg) * strength;
      const float qx = o * dx / d;
      const float qy = o * dy / d;
      for (const std::uint32_t at : {mirror, x}) {  // x last: it wins when the two are one
        sx[at] = at == x ? round_col(static_cast<float>(x) + qx) : round_col(static_cast<float>(mirror) + -qx);
        sy[at] = round_row(fy + qy);
        sy_mirror[at] = round_row(fm + -qy);
      }
    };
    const float d0 = std::max(std::sqrt(dx_row[0] * dx_row[0] + dy * dy), 1.0f);
    exact(dx_row[0], d0, 0.12f * d0 - phase, 0, 0);
    if (half == 0) return;
    ripple_row({half, first_col, width, dy, phase, strength, fy, fm, max_x, max_y}, dx_row + first_col, d_row,
               arg_row, qx_low, qy_low, qx_high, qy_high, right);
    // Column first_col + i and its mirror W − first_col − i (the same column when W is even
    // and i is 0).
    const std::uint32_t mirror0 = width - first_col;
    std::memcpy(sx + first_col, right.col, std::size_t{half} * 4);
    std::memcpy(sy + first_col, right.row, std::size_t{half} * 4);
    std::memcpy(sy_mirror + first_col, right.mirror_row, std::size_t{half} * 4);
    {
      const std::uint32_t* __restrict mc = right.mirror_col;
      const std::uint32_t* __restrict rw = right.row;
      const std::uint32_t* __restrict mr = right.mirror_row;
      std::uint32_t* __restrict cols = sx;
      std::uint32_t* __restrict rows = sy;
      std::uint32_t* __restrict mirror_rows = sy_mirror;
      for (std::uint32_t i = first_col == mirror0 ? 1 : 0; i < half; ++i) {
        cols[mirror0 - i] = mc[i];
        rows[mirror0 - i] = rw[i];
        mirror_rows[mirror0 - i] = mr[i];
      }
    }
    for (std::uint32_t i = 0; i < half; ++i) {
      if (right.open[i] != 0) exact(dx_row[first_col + i], d_row[i], arg_row[i], first_col + i, mirror0 - i);
    }
  };
  // Both frames cover the whole output: one offset serves both reads.
  const bool same_size = f.from.width == width && f.from.height == height && f.to.width == width &&
                         f.to.height == height && f.from.stride == f.to.stride;
  const auto fill_offsets = [&] {
    if (same_size) ripple_offsets(sx, sy, sy_mirror, width, static_cast<std::uint32_t>(f.from.stride), at, at_mirror);
  };
  // The pixels of `frame` at the samples, black outside it.
  const auto gather = [&](const FrameView& frame, const std::uint32_t* rows, std::uint8_t* dst) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool inside = sx[x] < frame.width && rows[x] < frame.height;
      const std::uint8_t* src = inside ? frame.row(rows[x]) + std::size_t{sx[x]} * 4 : kBlackRow.data();
      std::memcpy(dst + std::size_t{x} * 4, src, 4);
    }
  };
  // Output row y from the sample columns and the sample rows `rows` (their offsets `offsets`
  // when the frames are of the output's size).
  const auto finish_row = [&](std::uint32_t y, const std::uint32_t* rows, const std::uint32_t* offsets) {
    if (same_size) {
      // Read and mixed in one pass. The output row is written after, in one copy: stores into
      // it while the frames are read would often share their low twelve address bits with the
      // reads (frames and output are allocated alike and the samples lie near the pixel),
      // which makes the processor hold each such read until the store is done.
      gather_mix_row(from_px, f.from.data, f.to.data, offsets, width, w);
      std::memcpy(f.out_row(y), from_px, std::size_t{width} * 4);
      return;
    }
    gather(f.from, rows, from_px);
    gather(f.to, rows, to_px);
    mix_bytes(f.out_row(y), from_px, to_px, std::size_t{width} * 4, w);
  };

  // Row 0 has no mirror inside the frame; rows from (H + 1) / 2 pair with row H − y.
  fill_rows(-cy, 0.0f, 0.0f);
  fill_offsets();
  finish_row(0, sy, at);
  // The samples of a row lie within `reach` rows of it; the frames' rows that the coming rows
  // will read first are fetched into the cache ahead of use, since the samples' scattered order
  // defeats the processor's own prefetching.
  const auto reach = static_cast<std::uint32_t>(std::min(strength, static_cast<float>(height))) + 1;
  const auto prefetch_row = [&](std::uint32_t r) {
    if (!same_size || r >= height) return;
    const std::size_t stride = f.from.stride;
    for (std::size_t o = 0; o < stride; o += kCacheLine) {
      __builtin_prefetch(f.from.data + r * stride + o);
      __builtin_prefetch(f.to.data + r * stride + o);
    }
  };
  for (std::uint32_t y = (height + 1) / 2; y < height; ++y) {
    const std::uint32_t m = height - y;
    prefetch_row(y + reach + kPrefetchRows);
    if (m > reach + kPrefetchRows) prefetch_row(m - reach - kPrefetchRows);
    fill_rows(static_cast<float>(y) - cy, static_cast<float>(y), static_cast<float>(m));
    fill_offsets();
    finish_row(y, sy, at);
    if (m != y) finish_row(m, sy_mirror, at_mirror);
  }
}

}  // namespace brv::render::detail
