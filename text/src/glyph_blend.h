// The glyph blending rule per pixel, as the plain reference and as the form the drawing loop
// uses (lane arithmetic over opaque pixels, reciprocal multiplication over translucent ones).
// The two are checked against each other byte for byte on seeded random pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "brenvoria/render/blend.h"
#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"

namespace brv::text::detail {

using render::Packed;

// The reference: the new pixel when colour `colour` (alpha A) is blended over `old` at
// coverage `c`; `old` unchanged when c × A ≤ 127.
constexpr Packed blend_glyph_pixel_reference(Packed old, Packed colour, std::uint32_t c) noexcept {
  const std::uint32_t a_col = render::alpha_of(colour);
  if (c * a_col <= 127) return old;
  const std::uint32_t t = (a_col * c + 127) / 255;
  const std::uint32_t u = 255 - t;
  const std::uint32_t a = render::alpha_of(old);
  const std::uint32_t a_new = std::min<std::uint32_t>(255, t + (u * a + 127) / 255);
  std::uint32_t out[3];
  for (int ch = 0; ch < 3; ++ch) {
    const std::uint32_t col = (colour >> (8 * ch)) & 0xFF;
    const std::uint32_t d = (old >> (8 * ch)) & 0xFF;
    if (a == 255) {
      out[ch] = (t * col + u * d + 127) / 255;
    } else {
      const std::uint32_t den = 255 * a_new;
      out[ch] = std::min<std::uint32_t>((255 * t * col + u * a * d + den / 2) / den, 255);
    }
  }
  return out[0] | (out[1] << 8) | (out[2] << 16) | (a_new << 24);
}

// Reciprocals for the division by 255 × a' (a' = 1..255): n / d = (n × m) >> 42 with
// m = 2^42 / d + 1, exact for every numerator below 2^24 (n × d stays below 2^42).
inline constexpr int kReciprocalShift = 42;
inline constexpr std::array<std::uint64_t, 256> kAlphaReciprocals = [] {
  std::array<std::uint64_t, 256> m{};
  for (std::uint64_t a = 1; a < 256; ++a) m[a] = (std::uint64_t{1} << kReciprocalShift) / (255 * a) + 1;
  return m;
}();

// The drawing loop's form; `t` is the text weight (1..255) of the pixel.
constexpr Packed blend_glyph_pixel_weighted(Packed old, Packed colour, std::uint32_t t) noexcept {
  const std::uint32_t a = render::alpha_of(old);
  if (a == 255) return render::detail::mix_over(old, colour, t);
  if (a == 0) return (colour & 0x00FF'FFFFu) | (t << 24);
  const std::uint32_t u = 255 - t;
  const std::uint32_t a_new = t + render::detail::div255(u * a);  // never above 255
  const std::uint64_t m = kAlphaReciprocals[a_new];
  const std::uint32_t half = (255 * a_new) / 2;
  const std::uint32_t tw = 255 * t;
  const std::uint32_t ow = u * a;
  std::uint32_t out = a_new << 24;
  for (int ch = 0; ch < 3; ++ch) {
    const std::uint32_t n = tw * ((colour >> (8 * ch)) & 0xFF) + ow * ((old >> (8 * ch)) & 0xFF) + half;
    out |= std::min<std::uint32_t>(static_cast<std::uint32_t>((n * m) >> kReciprocalShift), 255) << (8 * ch);
  }
  return out;
}

// The same rule as the reference, through the drawing loop's form.
constexpr Packed blend_glyph_pixel(Packed old, Packed colour, std::uint32_t c) noexcept {
  const std::uint32_t prod = c * render::alpha_of(colour);
  if (prod <= 127) return old;
  return blend_glyph_pixel_weighted(old, colour, render::detail::div255(prod));
}

// blend_glyph_coverage pixel by pixel through the reference, for the tests.
void blend_glyph_coverage_reference(render::RgbaSurface& target, std::int64_t x, std::int64_t y, std::size_t width,
                                    std::size_t height, std::span<const std::uint8_t> coverage, Packed colour,
                                    bool italic) noexcept;

}  // namespace brv::text::detail
