// Helpers for the render tests: small surfaces built from packed pixels, and pixel dumps that
// read well in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/test_support/print_render.h"

namespace brv::render::test {

inline constexpr Packed kRed = pack_rgba(255, 0, 0, 255);
inline constexpr Packed kGreen = pack_rgba(0, 255, 0, 255);
inline constexpr Packed kBlue = pack_rgba(0, 0, 255, 255);
inline constexpr Packed kWhite = pack_rgba(255, 255, 255, 255);
inline constexpr Packed kBlack = pack_rgba(0, 0, 0, 255);
inline constexpr Packed kClear = 0;

inline RgbaSurface make_surface(std::uint32_t w, std::uint32_t h, Packed fill = kClear) {
  auto s = RgbaSurface::new_filled(w, h, fill);
  EXPECT_TRUE(s.has_value());
  return s ? std::move(*s) : RgbaSurface{};
}

// A surface from packed pixels listed row by row.
inline RgbaSurface from_rows(std::uint32_t w, std::uint32_t h, std::initializer_list<Packed> px) {
  RgbaSurface s = make_surface(w, h);
  std::uint32_t i = 0;
  for (Packed p : px) {
    s.set_pixel(i % w, i / w, p);
    ++i;
  }
  EXPECT_EQ(i, w * h);
  return s;
}

// A surface whose every pixel is distinct and opaque: r = x, g = y, b = 7.
inline RgbaSurface coordinate_surface(std::uint32_t w, std::uint32_t h) {
  RgbaSurface s = make_surface(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      s.set_pixel(x, y, pack_rgba(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255));
  return s;
}

inline SharedSurface share(RgbaSurface s) { return std::make_shared<const RgbaSurface>(std::move(s)); }

// Colour as a tuple for readable EXPECT_EQ failures.
inline Color rgba(Packed p) { return Color::from_packed(p); }

}  // namespace brv::render::test
