// Pixel loads, stores and bilinear sampling on raw RGBA rows, shared by the surface and the
// drawing loops so that the hot paths inline them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "brenvoria/base/num.h"
#include "brenvoria/render/records.h"

namespace brv::render::detail {

inline Packed load_px(const std::uint8_t* p) noexcept { return pack_rgba(p[0], p[1], p[2], p[3]); }

inline void store_px(std::uint8_t* p, Packed c) noexcept {
  p[0] = red_of(c);
  p[1] = green_of(c);
  p[2] = blue_of(c);
  p[3] = alpha_of(c);
}

// v rounded half away from zero and clamped to 0..255 (NaN gives 0): the same result as
// base::round_saturate followed by a clamp, without a call into the maths library per channel.
// For 0 < v < 255 the fraction v − trunc(v) is exact in f32.
inline std::uint32_t round_to_byte(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  const auto t = static_cast<std::uint32_t>(v);
  return t + (v - static_cast<float>(t) >= 0.5f ? 1u : 0u);
}

// Bilinear sample of a non-empty width × height surface at (x, y): clamp into the surface,
// interpolate each channel independently in f32 (straight alpha), round half away from zero.
inline Packed bilinear(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, float x, float y) noexcept {
  x = base::clamp_float(x, 0.0f, static_cast<float>(width - 1));
  y = base::clamp_float(y, 0.0f, static_cast<float>(height - 1));
  // Within [0, side - 1] after the clamp, so truncation is floor.
  const auto x0 = static_cast<std::uint32_t>(x);
  const auto y0 = static_cast<std::uint32_t>(y);
  const auto fx0 = static_cast<float>(x0);
  const auto fy0 = static_cast<float>(y0);
  const std::uint32_t x1 = std::min(x0 + 1, width - 1);
  const std::uint32_t y1 = std::min(y0 + 1, height - 1);
  const float fx = x - fx0;
  const float fy = y - fy0;
  const std::size_t stride = std::size_t{width} * 4;
  const std::uint8_t* p00 = data + y0 * stride + std::size_t{x0} * 4;
  const std::uint8_t* p10 = data + y0 * stride + std::size_t{x1} * 4;
  const std::uint8_t* p01 = data + y1 * stride + std::size_t{x0} * 4;
  const std::uint8_t* p11 = data + y1 * stride + std::size_t{x1} * 4;
  Packed out = 0;
  for (int c = 0; c < 4; ++c) {
    const float a = p00[c];
    const float top = a + (static_cast<float>(p10[c]) - a) * fx;
    const float b = p01[c];
    const float bottom = b + (static_cast<float>(p11[c]) - b) * fx;
    const float v = top + (bottom - top) * fy;
    out |= round_to_byte(v) << (8 * c);
  }
  return out;
}

}  // namespace brv::render::detail
