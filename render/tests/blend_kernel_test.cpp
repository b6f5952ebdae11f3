// Seeded checks of the vector row kernels against the scalar rules, byte for byte: the
// axis-aligned draw of every blend mode, opacity class and tone class over more than a million
// pixel pairs each (random sizes, source rectangles, positions and clip rectangles, so that
// the heads and tails of rows fall everywhere), the translucent fill, and the cross-fade mixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "blend_rows.h"
#include "brenvoria/render/blend.h"
#include "brenvoria/render/surface.h"
#include "test_util.h"

namespace brv::render {

static const char* mode_name(BlendMode mode) {
  constexpr const char* kNames[] = {"Normal", "Add", "Subtract", "Multiply", "Screen", "Lighten", "Darken", "Opaque"};
  const auto i = static_cast<std::size_t>(mode);
  return i < std::size(kNames) ? kNames[i] : "unknown";
}

// Printed by name in a parameterised case's description (found by argument lookup).
static void PrintTo(BlendMode mode, std::ostream* os) { *os << mode_name(mode); }

namespace {

using test::make_surface;

constexpr BlendMode kModes[] = {BlendMode::Normal, BlendMode::Add,     BlendMode::Subtract, BlendMode::Multiply,
                                BlendMode::Screen, BlendMode::Lighten, BlendMode::Darken,   BlendMode::Opaque};

// Random pixels whose alpha comes in runs of 1 to 24 pixels, each run clear, opaque or random,
// so that whole blocks of clear and of opaque pixels occur as well as mixed ones.
RgbaSurface random_pixels(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
  RgbaSurface s = make_surface(w, h);
  std::uint8_t* p = s.pixels().data();
  const std::size_t n = std::size_t{w} * h;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = std::min<std::size_t>(n - i, 1 + rng() % 24);
    const std::uint32_t kind = rng() % 3;
    for (std::size_t k = 0; k < run; ++k, ++i) {
      const std::uint32_t v = rng();
      p[i * 4] = static_cast<std::uint8_t>(v);
      p[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
      p[i * 4 + 2] = static_cast<std::uint8_t>(v >> 16);
      p[i * 4 + 3] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(v >> 24);
    }
  }
  return s;
}

// A tone with every step switched on or off at random, offsets sometimes far beyond ±255.
ColorTone random_tone(std::mt19937& rng) {
  ColorTone t;
  const auto offset = [&] {
    const std::uint32_t k = rng() % 4;
    if (k == 0) return std::int16_t{0};
    if (k == 1) return static_cast<std::int16_t>(static_cast<int>(rng() % 2000) - 1000);
    return static_cast<std::int16_t>(static_cast<int>(rng() % 511) - 255);
  };
  do {
    t.invert = rng() % 2 == 0;
    if (rng() % 2 == 0) {
      t.tint = Rgb{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
    }
    t.gray = rng() % 2 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
    t.red = offset();
    t.green = offset();
    t.blue = offset();
  } while (t.is_neutral());
  return t;
}

// Draws random pieces of `src` onto copies of `base` until at least `pairs` pixels were
// blended, each time computing the expected surface pixel by pixel with blend_pixel and
// apply_tone, and comparing every byte.
void check_draws(std::mt19937& rng, const RgbaSurface& src, const RgbaSurface& base, BlendMode mode, bool translucent,
                 bool toned, std::uint64_t pairs) {
  std::uint64_t blended = 0;
  int draws = 0;
  RgbaSurface dst = base;
  RgbaSurface expect = base;
  while (blended < pairs) {
    ++draws;
    DrawParams p;
    p.blend = mode;
    p.opacity = translucent ? static_cast<std::uint8_t>(1 + rng() % 254) : 255;
    if (toned) p.tone = random_tone(rng);
    const auto coord = [&](std::uint32_t side) { return static_cast<std::int32_t>(rng() % (side + 40)) - 20; };
    const auto extent = [&](std::uint32_t side) { return static_cast<std::uint32_t>(rng() % (side + 20)); };
    p.src_rect = Rect{coord(src.width()), coord(src.height()), extent(src.width()), extent(src.height())};
    if (rng() % 4 != 0) {
      p.clip_rect = Rect{coord(base.width()), coord(base.height()), extent(base.width()), extent(base.height())};
    }
    p.x = static_cast<float>(coord(base.width()));
    p.y = static_cast<float>(coord(base.height()));
    draw_surface(dst, src, p);

    // The expected result: clamp both rectangles, place the source at (x, y), blend inside.
    const std::int64_t sx0 = std::max<std::int64_t>(p.src_rect->x, 0);
    const std::int64_t sy0 = std::max<std::int64_t>(p.src_rect->y, 0);
    const std::int64_t sx1 = std::min<std::int64_t>(src.width(), std::int64_t{p.src_rect->x} + p.src_rect->width);
    const std::int64_t sy1 = std::min<std::int64_t>(src.height(), std::int64_t{p.src_rect->y} + p.src_rect->height);
    std::int64_t cx0 = 0, cy0 = 0, cx1 = base.width(), cy1 = base.height();
    if (p.clip_rect) {
      cx0 = std::max<std::int64_t>(p.clip_rect->x, 0);
      cy0 = std::max<std::int64_t>(p.clip_rect->y, 0);
      cx1 = std::min<std::int64_t>(cx1, std::int64_t{p.clip_rect->x} + p.clip_rect->width);
      cy1 = std::min<std::int64_t>(cy1, std::int64_t{p.clip_rect->y} + p.clip_rect->height);
    }
    const auto ox = static_cast<std::int64_t>(p.x);
    const auto oy = static_cast<std::int64_t>(p.y);
    if (sx1 > sx0 && sy1 > sy0) {
      for (std::int64_t y = std::max(cy0, oy); y < std::min(cy1, oy + (sy1 - sy0)); ++y) {
        for (std::int64_t x = std::max(cx0, ox); x < std::min(cx1, ox + (sx1 - sx0)); ++x) {
          const Packed s = apply_tone(src.pixel(sx0 + x - ox, sy0 + y - oy), p.tone);
          expect.set_pixel(x, y, blend_pixel(expect.pixel(x, y), s, mode, p.opacity));
          ++blended;
        }
      }
    }
    if (dst.data().size() != expect.data().size() ||
        std::memcmp(dst.data().data(), expect.data().data(), dst.data().size()) != 0) {
      for (std::uint32_t y = 0; y < base.height(); ++y)
        for (std::uint32_t x = 0; x < base.width(); ++x)
          if (dst.pixel(x, y) != expect.pixel(x, y)) {
            ADD_FAILURE() << "mode " << int(mode) << " opacity " << int(p.opacity) << " toned " << toned << " draw "
                          << draws << ": first difference at " << x << "," << y << ": got "
                          << testing::PrintToString(test::rgba(dst.pixel(x, y))) << ", expected "
                          << testing::PrintToString(test::rgba(expect.pixel(x, y)));
            return;
          }
    }
  }
}

using detail::RowKernelSet;

// Runs the body with each instruction set's kernels that this processor can run, then goes
// back to the widest.
template <typename Fn>
void for_each_kernel_set(Fn&& body) {
  for (const RowKernelSet set : {RowKernelSet::Baseline, RowKernelSet::Avx2}) {
    if (!detail::use_row_kernel_set(set)) continue;
    SCOPED_TRACE(set == RowKernelSet::Baseline ? "baseline kernels" : "AVX2 kernels");
    body();
  }
  if (!detail::use_row_kernel_set(RowKernelSet::Avx2)) detail::use_row_kernel_set(RowKernelSet::Baseline);
}

class BlendKernelsPerMode : public testing::TestWithParam<BlendMode> {};

TEST_P(BlendKernelsPerMode, AxisAlignedDrawMatchesTheScalarRules) {
  const BlendMode mode = GetParam();
  for_each_kernel_set([&] {
    std::mt19937 rng(20261216 + static_cast<std::uint32_t>(mode));
    const RgbaSurface src = random_pixels(rng, 173, 61);
    const RgbaSurface base = random_pixels(rng, 211, 67);
    constexpr std::uint64_t kPairs = 1'000'000;
    for (const bool translucent : {false, true})
      for (const bool toned : {false, true}) {
        check_draws(rng, src, base, mode, translucent, toned, kPairs);
        if (HasFailure()) return;
      }
  });
}

INSTANTIATE_TEST_SUITE_P(AllModes, BlendKernelsPerMode, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<BlendMode>& info) { return std::string(mode_name(info.param)); });

// Opacity 0 draws nothing except in the Opaque mode, which writes the colours with alpha 0.
TEST(BlendKernels, OpacityZero) {
  std::mt19937 rng(7);
  const RgbaSurface src = random_pixels(rng, 37, 5);
  const RgbaSurface base = random_pixels(rng, 37, 5);
  for_each_kernel_set([&] {
    for (const BlendMode mode : kModes) {
      RgbaSurface dst = base;
      DrawParams p;
      p.blend = mode;
      p.opacity = 0;
      draw_surface(dst, src, p);
      for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 37; ++x) {
          const Packed want =
              mode == BlendMode::Opaque ? blend_pixel(base.pixel(x, y), src.pixel(x, y), mode, 0) : base.pixel(x, y);
          ASSERT_EQ(dst.pixel(x, y), want) << "mode " << int(mode) << " at " << x << "," << y;
        }
    }
  });
}

TEST(BlendKernels, TranslucentFillMatchesMixOver) {
  for_each_kernel_set([] {
    std::mt19937 rng(99);
    const RgbaSurface base = random_pixels(rng, 67, 23);
    for (int round = 0; round < 300; ++round) {
      const auto colour = static_cast<Packed>(rng());
      const Rect r{static_cast<std::int32_t>(rng() % 80) - 6, static_cast<std::int32_t>(rng() % 30) - 4,
                   static_cast<std::uint32_t>(rng() % 80), static_cast<std::uint32_t>(rng() % 30)};
      RgbaSurface dst = base;
      dst.fill_rect(r, colour);
      const std::uint32_t a = alpha_of(colour);
      for (std::uint32_t y = 0; y < base.height(); ++y)
        for (std::uint32_t x = 0; x < base.width(); ++x) {
          const bool inside = std::int64_t{x} >= r.x && std::int64_t{x} < std::int64_t{r.x} + r.width &&
                              std::int64_t{y} >= r.y && std::int64_t{y} < std::int64_t{r.y} + r.height;
          Packed want = base.pixel(x, y);
          if (inside && a == 255) want = colour;
          if (inside && a != 0 && a != 255) want = detail::mix_over(want, colour, a);
          ASSERT_EQ(dst.pixel(x, y), want) << "round " << round << " at " << x << "," << y;
        }
    }
  });
}

// The row kernels on their own, at every length up to five vector steps and at several
// starting pixels, so that each length of a row's tail meets clear, opaque and mixed blocks:
// every pixel as the scalar rule gives it, and the pixels past the row untouched.
TEST(BlendKernels, RowsOfEveryLengthMatchTheScalarRules) {
  for_each_kernel_set([] {
    std::mt19937 rng(54);
    const RgbaSurface src = random_pixels(rng, 48, 32);
    const RgbaSurface base = random_pixels(rng, 48, 32);
    for (const BlendMode mode : kModes)
      for (const std::uint8_t opacity : {std::uint8_t{255}, std::uint8_t{200}, std::uint8_t{1}}) {
        const detail::BlendRowFn row = detail::blend_row_kernel(mode, false, opacity != 255);
        for (std::uint32_t y = 0; y < 32; ++y)
          for (std::uint32_t n = 0; n <= 40; ++n) {
            const std::uint32_t at = y % 5;
            RgbaSurface dst = base;
            row(dst.pixels().data() + (std::size_t{y} * 48 + at) * 4, src.data().data() + std::size_t{y} * 48 * 4, n,
                nullptr, opacity);
            for (std::uint32_t x = 0; x < 48; ++x) {
              const bool inside = x >= at && x < at + n;
              const Packed want =
                  inside ? blend_pixel(base.pixel(x, y), src.pixel(x - at, y), mode, opacity) : base.pixel(x, y);
              ASSERT_EQ(dst.pixel(x, y), want) << mode_name(mode) << " opacity " << int(opacity) << " row " << y
                                               << " length " << n << " at " << x;
            }
          }
      }
  });
}

// The cross-fade of bytes by one weight and by a weight per byte, at every weight, over
// lengths and offsets that put the vector steps' ends everywhere.
TEST(BlendKernels, CrossFadeMixesMatchTheFormula) {
  const auto mix = [](std::uint32_t x, std::uint32_t y, std::uint32_t k) { return (x * (255 - k) + y * k + 127) / 255; };
  for_each_kernel_set([&] {
    std::mt19937 rng(5);
    std::vector<std::uint8_t> a(300), b(300), w(300), out(300);
    for (std::uint32_t weight = 1; weight < 255; ++weight) {
      for (auto* v : {&a, &b, &w})
        for (auto& byte : *v) byte = static_cast<std::uint8_t>(rng());
      const std::size_t at = rng() % 40;
      const std::size_t n = rng() % 260;
      detail::mix_row(out.data() + at, a.data() + at, b.data() + at, n, weight);
      for (std::size_t i = at; i < at + n; ++i) ASSERT_EQ(out[i], mix(a[i], b[i], weight)) << weight << " at " << i;
      detail::mix_row_weighted(out.data() + at, a.data() + at, b.data() + at, w.data() + at, n);
      for (std::size_t i = at; i < at + n; ++i) ASSERT_EQ(out[i], mix(a[i], b[i], w[i])) << "per byte at " << i;
    }
  });
}

// The cross-fade of pixels read at scattered byte offsets, at every weight including 0 and
// 255, over lengths that put the vector steps' ends everywhere; the bytes past the row stay.
TEST(BlendKernels, GatheredCrossFadeMatchesTheFormula) {
  const auto mix = [](std::uint32_t x, std::uint32_t y, std::uint32_t k) { return (x * (255 - k) + y * k + 127) / 255; };
  for_each_kernel_set([&] {
    std::mt19937 rng(17);
    constexpr std::size_t kFramePixels = 500;
    std::vector<std::uint8_t> a(kFramePixels * 4), b(kFramePixels * 4), out(48 * 4);
    std::vector<std::uint32_t> offsets(40);
    for (std::uint32_t weight = 0; weight < 256; ++weight) {
      for (auto* v : {&a, &b})
        for (auto& byte : *v) byte = static_cast<std::uint8_t>(rng());
      for (auto& o : offsets) o = static_cast<std::uint32_t>(rng() % kFramePixels) * 4;
      const std::size_t n = weight % 41;
      std::fill(out.begin(), out.end(), std::uint8_t{0xA5});
      detail::gather_mix_row(out.data(), a.data(), b.data(), offsets.data(), n, weight);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t px = i / 4;
        const std::uint32_t want = px < n ? mix(a[offsets[px] + i % 4], b[offsets[px] + i % 4], weight) : 0xA5;
        ASSERT_EQ(out[i], want) << "weight " << weight << " length " << n << " byte " << i;
      }
    }
  });
}

}  // namespace
}  // namespace brv::render
