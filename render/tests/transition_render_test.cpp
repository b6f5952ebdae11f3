// FlipTransition::render_frame: the ends of the progress range, frames of different sizes, the
// cross-fade rounding, and characteristic probes of every effect at the boundary cases where
// a "≥" decides. The span-based renderers (iris, clock hand and fan) and the ripple are also
// compared pixel for pixel with a direct per-pixel evaluation of their defining tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/base/num.h"
#include "brenvoria/render/transition.h"
#include "test_util.h"
#include "transition_pixels.h"

namespace brv::render {
namespace {

using test::from_rows;
using test::kBlack;
using test::kClear;
using test::kWhite;
using test::make_surface;
using test::rgba;
using K = TransitionKind;
using D = Direction;
using O = Orientation;

// Opaque pixels r = x, g = y (low bytes), b = tag: two frames with different tags differ at
// every pixel.
RgbaSurface tagged(std::uint32_t w, std::uint32_t h, std::uint8_t tag) {
  RgbaSurface s = make_surface(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      s.set_pixel(x, y, pack_rgba(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), tag, 255));
  return s;
}

constexpr std::uint8_t kFromTag = 7;
constexpr std::uint8_t kToTag = 200;

FlipTransition make(RgbaSurface from, RgbaSurface to, TransitionKind kind) {
  FlipTransition t;
  t.from = std::move(from);
  t.to = std::move(to);
  t.kind = kind;
  t.duration_ms = 1000;
  return t;
}

RgbaSurface render(const FlipTransition& t, float p) {
  auto r = t.render_frame(p);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? std::move(*r) : RgbaSurface{};
}

// A pixel of a frame as a renderer reads it: opaque black outside.
Packed padded(const RgbaSurface& s, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= s.width() || y >= s.height()) return kBlack;
  return s.pixel(x, y);
}

// 'T' where the output shows the new frame, 'F' where it shows the old one, '?' otherwise.
char side(const FlipTransition& t, const RgbaSurface& out, std::uint32_t x, std::uint32_t y) {
  const Packed v = out.pixel(x, y);
  if (v == padded(t.to, x, y)) return 'T';
  if (v == padded(t.from, x, y)) return 'F';
  return '?';
}
std::string row_sides(const FlipTransition& t, const RgbaSurface& out, std::uint32_t y) {
  std::string s;
  for (std::uint32_t x = 0; x < out.width(); ++x) s += side(t, out, x, y);
  return s;
}
std::string column_sides(const FlipTransition& t, const RgbaSurface& out, std::uint32_t x) {
  std::string s;
  for (std::uint32_t y = 0; y < out.height(); ++y) s += side(t, out, x, y);
  return s;
}
std::string runs(std::initializer_list<std::pair<int, char>> parts) {
  std::string s;
  for (const auto& [n, c] : parts) s.append(static_cast<std::size_t>(n), c);
  return s;
}

// The mix of the transitions written independently: round half up of t / 255 (t / 255 is
// never exactly half way, 255 being odd).
Packed reference_mix(Packed a, Packed b, std::uint32_t w) {
  Packed out = 0;
  for (int c = 0; c < 4; ++c) {
    const std::uint32_t ca = (a >> (8 * c)) & 0xFF;
    const std::uint32_t cb = (b >> (8 * c)) & 0xFF;
    const std::uint32_t t = ca * (255 - w) + cb * w;
    out |= ((2 * t + 255) / 510) << (8 * c);
  }
  return out;
}

const TransitionKind kAllKinds[] = {
    {K::Instant{}},
    {K::Fade{}},
    {K::FadeColor{Color{10, 20, 30, 40}}},
    {K::Wipe{D::Left}},
    {K::Wipe{D::Right}},
    {K::Wipe{D::Up}},
    {K::Wipe{D::Down}},
    {K::Slide{D::Left}},
    {K::Slide{D::Right}},
    {K::Slide{D::Up}},
    {K::Slide{D::Down}},
    {K::Blinds{O::Horizontal, 4}},
    {K::Blinds{O::Vertical, 3}},
    {K::Grid{8, std::nullopt}},
    {K::Grid{5, O::Horizontal}},
    {K::Grid{6, O::Vertical}},
    {K::Dither{}},
    {K::Flash{}},
    {K::Ripple{6}},
    {K::RuleMask{0.08f, false}},
    {K::Mosaic{24}},
    {K::Iris{true}},
    {K::Iris{false}},
    {K::Clockhand{}},
    {K::Fan{false}},
    {K::Fan{true}},
    {K::RandomBlocks{16, false}},
    {K::RandomBlocks{16, true}},
};

TEST(TransitionRender, EndsReturnTheFramesAtTheirOwnSizes) {
  const RgbaSurface from = tagged(7, 5, kFromTag);
  const RgbaSurface to = tagged(4, 9, kToTag);
  for (const auto& kind : kAllKinds) {
    const FlipTransition t = make(from, to, kind);
    for (const float p : {0.0f, -1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()}) {
      EXPECT_EQ(render(t, p), from) << "kind " << kind.value.index() << " p " << p;
    }
    for (const float p : {1.0f, 2.0f, std::numeric_limits<float>::infinity()}) {
      EXPECT_EQ(render(t, p), to) << "kind " << kind.value.index() << " p " << p;
    }
  }
  EXPECT_EQ(render(make(from, to, {K::Instant{}}), 0.5f), to);
}

TEST(TransitionRender, MixRoundingMatchesTheDefinitionExhaustively) {
  std::vector<std::uint8_t> a(256 * 4);
  std::vector<std::uint8_t> b(256 * 4);
  std::vector<std::uint8_t> out(256 * 4);
  std::vector<std::uint8_t> weights(256 * 4);
  for (std::uint32_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i / 4);
  for (std::uint32_t w = 0; w < 256; ++w) {
    for (std::uint32_t bv = 0; bv < 256; ++bv) {
      std::fill(b.begin(), b.end(), static_cast<std::uint8_t>(bv));
      detail::mix_bytes(out.data(), a.data(), b.data(), out.size(), w);
      for (std::uint32_t av = 0; av < 256; ++av) {
        const std::uint32_t expected = (2 * (av * (255 - w) + bv * w) + 255) / 510;
        ASSERT_EQ(out[av * 4], expected) << "a " << av << " b " << bv << " w " << w;
      }
      std::fill(weights.begin(), weights.end(), static_cast<std::uint8_t>(w));
      detail::mix_bytes_weighted(out.data(), a.data(), b.data(), weights.data(), out.size());
      for (std::uint32_t av = 0; av < 256; ++av) {
        ASSERT_EQ(out[av * 4], (2 * (av * (255 - w) + bv * w) + 255) / 510) << "weighted, w " << w;
      }
    }
  }
  std::mt19937 rng(17);
  for (int i = 0; i < 200000; ++i) {
    const Packed pa = rng();
    const Packed pb = rng();
    const std::uint32_t w = rng() % 256;
    ASSERT_EQ(detail::mix_px(pa, pb, w), reference_mix(pa, pb, w)) << pa << " " << pb << " " << w;
  }
  // The sample rounding of the ripple: half away from zero, held to [0, max], NaN as 0, the
  // same as the saturating conversion followed by a clamp.
  const float probes[] = {0.0f,
                          0.49999997f,
                          0.5f,
                          1.5f,
                          2.5f,
                          -0.5f,
                          -0.49999997f,
                          -1.5f,
                          9.4999f,
                          9.5f,
                          10.5f,
                          1e9f,
                          -1e9f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          8388607.5f,
                          16777216.0f};
  for (const float v : probes) {
    for (const std::int32_t max : {0, 1, 10, 16383}) {
      ASSERT_EQ(detail::round_clamped(v, static_cast<float>(max), max),
                std::clamp(base::round_saturate<std::int32_t>(v), 0, max))
          << v << " max " << max;
    }
  }
  std::uniform_real_distribution<float> spread(-20.0f, 40.0f);
  for (int i = 0; i < 100000; ++i) {
    const float v = spread(rng);
    ASSERT_EQ(detail::round_clamped(v, 30.0f, 30), std::clamp(base::round_saturate<std::int32_t>(v), 0, 30)) << v;
  }

  // The weight of a progress value rounds half away from zero.
  EXPECT_EQ(detail::weight(0.5f), 128u);
  EXPECT_EQ(detail::weight(1.0f / 510.0f), 1u);
  EXPECT_EQ(detail::weight(-3.0f), 0u);
  EXPECT_EQ(detail::weight(7.0f), 255u);
}

TEST(TransitionRender, FadeAtHalfGives128) {
  const FlipTransition t = make(make_surface(3, 2, kClear), make_surface(3, 2, kWhite), {K::Fade{}});
  const RgbaSurface out = render(t, 0.5f);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(rgba(out.pixel(x, y)), rgba(pack_rgba(128, 128, 128, 128)));
  // A fade of arbitrary pixels is the mix at w(p) everywhere.
  const RgbaSurface from = tagged(9, 4, kFromTag);
  const RgbaSurface to = tagged(9, 4, kToTag);
  const RgbaSurface mixed = render(make(from, to, {K::Fade{}}), 0.3f);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 9; ++x)
      EXPECT_EQ(mixed.pixel(x, y), reference_mix(from.pixel(x, y), to.pixel(x, y), 77));  // 76.5 rounds up
}

TEST(TransitionRender, FramesOfDifferentSizesMeetOnOpaqueBlack) {
  const RgbaSurface from = tagged(100, 50, kFromTag);
  const RgbaSurface to = tagged(80, 60, kToTag);
  const RgbaSurface out = render(make(from, to, {K::Fade{}}), 0.5f);
  ASSERT_EQ(out.width(), 100u);
  ASSERT_EQ(out.height(), 60u);
  EXPECT_EQ(rgba(out.pixel(90, 55)), rgba(kBlack));  // outside both
  EXPECT_EQ(out.pixel(90, 10), reference_mix(from.pixel(90, 10), kBlack, 128));
  EXPECT_EQ(out.pixel(10, 55), reference_mix(kBlack, to.pixel(10, 55), 128));
  EXPECT_EQ(out.pixel(10, 10), reference_mix(from.pixel(10, 10), to.pixel(10, 10), 128));

  // An empty frame reads as black everywhere.
  const RgbaSurface lone = render(make(RgbaSurface{}, make_surface(3, 2, kWhite), {K::Fade{}}), 0.5f);
  ASSERT_EQ(lone.width(), 3u);
  EXPECT_EQ(rgba(lone.pixel(2, 1)), rgba(pack_rgba(128, 128, 128, 255)));
  // Two empty frames give an empty frame for every kind.
  for (const auto& kind : kAllKinds) EXPECT_TRUE(render(make({}, {}, kind), 0.5f).empty());
  EXPECT_EQ(render(make(make_surface(5, 0), make_surface(0, 3), {K::Ripple{4}}), 0.5f), make_surface(5, 3, kBlack));
}

TEST(TransitionRender, OversizedOutputFails) {
  // Frames adopted from decoders may be larger than the renderer's own limit; the mix of two
  // such frames is refused, while the ends still hand them back.
  auto tall = RgbaSurface::from_pixels(1, 16385, std::vector<std::uint8_t>(16385 * 4, 255));
  ASSERT_TRUE(tall.has_value());
  const FlipTransition t = make(make_surface(16384, 1, kWhite), std::move(*tall), {K::Fade{}});
  const auto r = t.render_frame(0.5f);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), RenderError::invalid_dimensions(16384, 16385));
  EXPECT_EQ(t.render_frame(1.0f)->height(), 16385u);
}

TEST(TransitionRender, FadeThroughAColour) {
  const Color grey{10, 20, 30, 40};
  const FlipTransition white =
      make(make_surface(4, 3, kBlack), make_surface(4, 3, kWhite), {K::FadeColor{Color{255, 255, 255, 255}}});
  EXPECT_EQ(rgba(render(white, 0.25f).pixel(3, 2)), rgba(pack_rgba(128, 128, 128, 255)));
  const RgbaSurface from = tagged(6, 5, kFromTag);
  const RgbaSurface to = tagged(6, 5, kToTag);
  const FlipTransition t = make(from, to, {K::FadeColor{grey}});
  // At one half every pixel is the colour, alpha included.
  const RgbaSurface half = render(t, 0.5f);
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) ASSERT_EQ(rgba(half.pixel(x, y)), grey);
  // Before it the old frame mixes into the colour; after it the colour into the new frame.
  EXPECT_EQ(render(t, 0.25f).pixel(5, 4), reference_mix(from.pixel(5, 4), grey.packed(), 128));
  EXPECT_EQ(render(t, 0.75f).pixel(5, 4), reference_mix(grey.packed(), to.pixel(5, 4), 128));
}

TEST(TransitionRender, FlashPeaksWhite) {
  const RgbaSurface from = tagged(4, 4, kFromTag);
  const RgbaSurface to = tagged(2, 2, kToTag);
  const FlipTransition t = make(from, to, {K::Flash{}});
  const RgbaSurface peak = render(t, 0.5f);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) ASSERT_EQ(rgba(peak.pixel(x, y)), rgba(kWhite));
  const RgbaSurface late = render(t, 0.75f);
  EXPECT_EQ(late.pixel(1, 1), reference_mix(to.pixel(1, 1), kWhite, 128));
  // Outside the source, opaque black mixed with white: (g, g, g, 255).
  EXPECT_EQ(rgba(late.pixel(3, 3)), rgba(pack_rgba(128, 128, 128, 255)));
  EXPECT_EQ(render(t, 0.25f).pixel(3, 3), reference_mix(from.pixel(3, 3), kWhite, 128));
}

TEST(TransitionRender, DitherThresholds) {
  static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const FlipTransition t = make(tagged(8, 8, kFromTag), tagged(8, 8, kToTag), {K::Dither{}});
  struct Case {
    float p;
    int h;  // pixels with a threshold below h show `to`
  };
  for (const auto& c : {Case{0.5f, 8}, Case{1.0f / 16.0f, 1}, Case{0.0624f, 0}, Case{0.999f, 15}}) {
    const RgbaSurface out = render(t, c.p);
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x)
        ASSERT_EQ(side(t, out, x, y), kMatrix[y % 4][x % 4] < c.h ? 'T' : 'F')
            << "p " << c.p << " at " << x << "," << y;
  }
}

TEST(TransitionRender, MosaicBlocks) {
  const RgbaSurface from = tagged(100, 60, kFromTag);
  const RgbaSurface to = tagged(100, 60, kToTag);
  const FlipTransition t = make(from, to, {K::Mosaic{24}});
  // At one half: 24 × 24 blocks of `to`, each showing the pixel at offset 12 of the block, the
  // sample point held inside the output.
  const RgbaSurface half = render(t, 0.5f);
  for (std::uint32_t y = 0; y < 60; ++y)
    for (std::uint32_t x = 0; x < 100; ++x) {
      const std::uint32_t sx = std::min(x - x % 24 + 12, 99u);
      const std::uint32_t sy = std::min(y - y % 24 + 12, 59u);
      ASSERT_EQ(half.pixel(x, y), to.pixel(sx, sy)) << x << "," << y;
    }
  EXPECT_EQ(half.pixel(0, 0), to.pixel(12, 12));
  EXPECT_EQ(half.pixel(99, 59), to.pixel(99, 59));
  // Just after the start the block is one pixel: a copy of `from`.
  EXPECT_EQ(render(t, 0.01f), from);
  // At 0.75 the block is round(11.5) + 1 = 13 pixels, sampled at offset 6.
  const RgbaSurface late = render(t, 0.75f);
  EXPECT_EQ(late.pixel(0, 0), to.pixel(6, 6));
  EXPECT_EQ(late.pixel(25, 12), to.pixel(19, 6));
  EXPECT_EQ(late.pixel(26, 13), to.pixel(32, 19));
  // A sample point outside the (smaller) source gives black to its whole block.
  const FlipTransition small = make(tagged(10, 10, kFromTag), tagged(30, 30, kToTag), {K::Mosaic{24}});
  const RgbaSurface early = render(small, 0.25f);
  EXPECT_EQ(rgba(early.pixel(13, 0)), rgba(kBlack));
  EXPECT_EQ(rgba(early.pixel(25, 12)), rgba(kBlack));
  EXPECT_EQ(early.pixel(12, 12), small.from.pixel(6, 6));
}

TEST(TransitionRender, RuleMask) {
  const RgbaSurface from = tagged(4, 2, kFromTag);
  const RgbaSurface to = tagged(4, 2, kToTag);
  FlipTransition t = make(from, to, {K::RuleMask{0.0f, false}});

  // An all-black rule switches every pixel as soon as p > 0; inverted, not before p reaches 1.
  t.rule = make_surface(1, 1, kBlack);
  EXPECT_EQ(render(t, 0.001f), to);
  t.kind = {K::RuleMask{0.0f, true}};
  EXPECT_EQ(render(t, 0.999f), from);

  // The rule is tiled and its alpha ignored: black and (transparent) white columns.
  t.kind = {K::RuleMask{0.0f, false}};
  t.rule = from_rows(2, 1, {kBlack, pack_rgba(255, 255, 255, 0)});
  EXPECT_EQ(row_sides(t, render(t, 0.5f), 1), "TFTF");
  EXPECT_EQ(row_sides(t, render(t, 0.999f), 0), "TFTF");  // white (L = 1) waits for p = 1

  // Coloured rule pixels weigh red, green and blue: red L ≈ 0.299, green L ≈ 0.587.
  t.rule = from_rows(2, 1, {pack_rgba(255, 0, 0, 255), pack_rgba(0, 255, 0, 255)});
  EXPECT_EQ(row_sides(t, render(t, 0.298f), 0), "FFFF");
  EXPECT_EQ(row_sides(t, render(t, 0.3f), 0), "TFTF");
  EXPECT_EQ(row_sides(t, render(t, 0.586f), 0), "TFTF");
  EXPECT_EQ(row_sides(t, render(t, 0.588f), 0), "TTTT");

  // A rule without pixels has luminance 0; a missing rule renders exactly as a fade.
  t.rule = RgbaSurface{};
  EXPECT_EQ(render(t, 0.001f), to);
  t.rule.reset();
  t.kind = {K::RuleMask{0.08f, true}};
  EXPECT_EQ(render(t, 0.3f), render(make(from, to, {K::Fade{}}), 0.3f));

  // Feathered: grey 128 has L ≈ 0.50196; at p = 0.5 the edge A is 0.5, so
  // D = (0.5 − 0.50196) / 0.08 + 0.5 ≈ 0.4755, weight 121.
  FlipTransition soft = make(make_surface(2, 2, kClear), make_surface(2, 2, kWhite), {K::RuleMask{0.08f, false}});
  soft.rule = make_surface(1, 1, pack_rgba(128, 128, 128, 255));
  EXPECT_EQ(rgba(render(soft, 0.5f).pixel(1, 1)), rgba(pack_rgba(121, 121, 121, 121)));
  // The feather is clamped to [0, 0.5] (NaN and negatives are a hard edge).
  soft.kind = {K::RuleMask{std::numeric_limits<float>::quiet_NaN(), false}};
  EXPECT_EQ(rgba(render(soft, 0.5f).pixel(0, 0)), rgba(kClear));
  EXPECT_EQ(rgba(render(soft, 0.51f).pixel(0, 0)), rgba(kWhite));
  soft.kind = {K::RuleMask{-1.0f, false}};
  EXPECT_EQ(rgba(render(soft, 0.51f).pixel(0, 0)), rgba(kWhite));
  soft.kind = {K::RuleMask{1000.0f, false}};
  FlipTransition capped = soft;
  capped.kind = {K::RuleMask{0.5f, false}};
  EXPECT_EQ(render(soft, 0.4f), render(capped, 0.4f));
}

TEST(TransitionGeometric, WipeEdges) {
  const FlipTransition base = make(tagged(100, 100, kFromTag), tagged(100, 100, kToTag), {K::Fade{}});
  FlipTransition t = base;
  t.kind = {K::Wipe{D::Right}};
  EXPECT_EQ(row_sides(t, render(t, 0.5f), 7), runs({{51, 'T'}, {49, 'F'}}));
  t.kind = {K::Wipe{D::Left}};
  EXPECT_EQ(row_sides(t, render(t, 0.5f), 7), runs({{50, 'F'}, {50, 'T'}}));
  t.kind = {K::Wipe{D::Down}};
  EXPECT_EQ(column_sides(t, render(t, 0.5f), 3), runs({{51, 'T'}, {49, 'F'}}));
  t.kind = {K::Wipe{D::Up}};
  EXPECT_EQ(column_sides(t, render(t, 0.5f), 3), runs({{50, 'F'}, {50, 'T'}}));
}

TEST(TransitionGeometric, SlidePushesAndLeavesASeam) {
  const RgbaSurface from = tagged(100, 100, kFromTag);
  const RgbaSurface to = tagged(100, 100, kToTag);
  // At a quarter of the way, the new frame has come in a quarter of the width (or height) from
  // the side opposite the direction, pushing the old frame along: each probe names an output
  // pixel and the pixel of the new or old frame that it must show.
  struct Probe {
    std::uint32_t out_x, out_y;
    bool from_new;
    std::uint32_t src_x, src_y;
  };
  struct Case {
    Direction direction;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {D::Left, {{75, 9, true, 0, 9}, {99, 9, true, 24, 9}, {0, 9, false, 25, 9}, {74, 9, false, 99, 9}}},
      {D::Right, {{0, 9, true, 75, 9}, {24, 9, true, 99, 9}, {25, 9, false, 0, 9}, {99, 9, false, 74, 9}}},
      {D::Up, {{9, 75, true, 9, 0}, {9, 74, false, 9, 99}, {9, 0, false, 9, 25}}},
      {D::Down, {{9, 24, true, 9, 99}, {9, 25, false, 9, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << int(c.direction));
    const FlipTransition t = make(from, to, {K::Slide{c.direction}});
    const RgbaSurface out = render(t, 0.25f);
    for (const Probe& p : c.probes) {
      const RgbaSurface& src = p.from_new ? to : from;
      EXPECT_EQ(out.pixel(p.out_x, p.out_y), src.pixel(p.src_x, p.src_y))
          << "at (" << p.out_x << ", " << p.out_y << ")";
    }
  }
  // Width 3 at one half: both offsets round to 2, leaving column 1 black.
  const FlipTransition narrow = make(tagged(3, 2, kFromTag), tagged(3, 2, kToTag), {K::Slide{D::Left}});
  const RgbaSurface seam = render(narrow, 0.5f);
  EXPECT_EQ(seam.pixel(0, 1), narrow.from.pixel(2, 1));
  EXPECT_EQ(rgba(seam.pixel(1, 1)), rgba(kBlack));
  EXPECT_EQ(seam.pixel(2, 1), narrow.to.pixel(0, 1));
  // A narrower new frame: where its read position falls outside it, the old frame shows, then
  // black.
  const FlipTransition mixed = make(tagged(10, 2, kFromTag), tagged(4, 2, kToTag), {K::Slide{D::Up}});
  const RgbaSurface pushed = render(mixed, 0.5f);
  EXPECT_EQ(pushed.pixel(2, 1), mixed.to.pixel(2, 0));
  EXPECT_EQ(rgba(pushed.pixel(7, 1)), rgba(kBlack));
  EXPECT_EQ(pushed.pixel(7, 0), mixed.from.pixel(7, 1));
}

TEST(TransitionGeometric, BlindsBands) {
  // 16 bands on 160 rows at one half: each 10-row band shows `to` in rows 0–5.
  const std::string band = runs({{6, 'T'}, {4, 'F'}});
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += band;
  FlipTransition t = make(tagged(30, 160, kFromTag), tagged(30, 160, kToTag), {K::Blinds{O::Horizontal, 16}});
  EXPECT_EQ(column_sides(t, render(t, 0.5f), 11), expected);
  t = make(tagged(160, 3, kFromTag), tagged(160, 3, kToTag), {K::Blinds{O::Vertical, 16}});
  EXPECT_EQ(row_sides(t, render(t, 0.5f), 2), expected);
}

TEST(TransitionGeometric, GridCells) {
  const RgbaSurface from = tagged(80, 80, kFromTag);
  const RgbaSurface to = tagged(80, 80, kToTag);
  const std::string line = runs({{21, 'T'}, {19, 'F'}, {21, 'T'}, {19, 'F'}});
  FlipTransition t = make(from, to, {K::Grid{40, O::Horizontal}});
  EXPECT_EQ(row_sides(t, render(t, 0.5f), 33), line);
  t.kind = {K::Grid{40, O::Vertical}};
  EXPECT_EQ(column_sides(t, render(t, 0.5f), 33), line);
  // Without orientation each cell opens as a square from its centre: rows and columns 10–29.
  t.kind = {K::Grid{40, std::nullopt}};
  const RgbaSurface out = render(t, 0.5f);
  const std::string open = runs({{10, 'F'}, {20, 'T'}, {20, 'F'}, {20, 'T'}, {10, 'F'}});
  EXPECT_EQ(row_sides(t, out, 10), open);
  EXPECT_EQ(row_sides(t, out, 69), open);
  EXPECT_EQ(row_sides(t, out, 9), std::string(80, 'F'));
  EXPECT_EQ(row_sides(t, out, 30), std::string(80, 'F'));
  EXPECT_EQ(column_sides(t, out, 50), open);
}

// The defining per-pixel tests of the iris, clock hand and fan.
bool iris_shows_to(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool open, float p) {
  const float cx = static_cast<float>(w) / 2.0f;
  const float cy = static_cast<float>(h) / 2.0f;
  const float dx = (static_cast<float>(x) + 0.5f) - cx;
  const float dy = (static_cast<float>(y) + 0.5f) - cy;
  const float d = sqrtf(dx * dx + dy * dy);
  const float big_r = std::max(sqrtf(cx * cx + cy * cy), 1.0f);
  return open ? d <= p * big_r : d >= (1.0f - p) * big_r;
}
bool fan_shows_to(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool is_double, float p) {
  const float dx = (static_cast<float>(x) + 0.5f) - static_cast<float>(w) / 2.0f;
  const float dy = (static_cast<float>(y) + 0.5f) - static_cast<float>(h) / 2.0f;
  float a = atan2f(dy, dx) + 1.5707964f;
  if (a < 0.0f) a += 6.2831855f;
  if (!is_double) return p >= a / 6.2831855f;
  const float q = a / 3.1415927f;
  return p >= q - truncf(q);
}

TEST(TransitionGeometric, IrisRadius) {
  FlipTransition t = make(tagged(200, 100, kFromTag), tagged(200, 100, kToTag), {K::Iris{true}});
  // R = √(100² + 50²) ≈ 111.8, so at one half pixels within 55.9 of the centre show `to`.
  const RgbaSurface open = render(t, 0.5f);
  EXPECT_EQ(side(t, open, 100, 50), 'T');
  EXPECT_EQ(side(t, open, 155, 49), 'T');  // d ≈ 55.50
  EXPECT_EQ(side(t, open, 156, 49), 'F');  // d ≈ 56.50
  EXPECT_EQ(side(t, open, 44, 50), 'T');   // mirror of 155
  EXPECT_EQ(side(t, open, 43, 50), 'F');
  EXPECT_EQ(side(t, open, 0, 0), 'F');
  t.kind = {K::Iris{false}};
  const RgbaSurface closing = render(t, 0.5f);
  EXPECT_EQ(side(t, closing, 155, 49), 'F');
  EXPECT_EQ(side(t, closing, 156, 49), 'T');
  EXPECT_EQ(side(t, closing, 0, 0), 'T');

  // On 2 × 2 every pixel centre lies exactly on the circle at one half (d = √0.5 = R / 2 in
  // floats): the opening iris shows `to` for d ≤ r and the closing one for d ≥ r, so both do.
  for (const bool is_open : {true, false}) {
    const FlipTransition tiny = make(tagged(2, 2, kFromTag), tagged(2, 2, kToTag), {K::Iris{is_open}});
    const RgbaSurface out = render(tiny, 0.5f);
    EXPECT_EQ(row_sides(tiny, out, 0) + row_sides(tiny, out, 1), "TTTT") << "open " << is_open;
  }

  // Pixel for pixel against the defining test, odd and even sizes.
  for (const auto& [w, h] : {std::pair{200u, 100u}, std::pair{37u, 51u}, std::pair{1u, 9u}, std::pair{64u, 1u}}) {
    for (const bool is_open : {true, false}) {
      const FlipTransition u = make(tagged(w, h, kFromTag), tagged(w, h, kToTag), {K::Iris{is_open}});
      for (const float p : {0.01f, 0.25f, 0.5f, 0.731f, 0.99f}) {
        const RgbaSurface out = render(u, p);
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(side(u, out, x, y), iris_shows_to(x, y, w, h, is_open, p) ? 'T' : 'F')
                << w << "x" << h << " open " << is_open << " p " << p << " at " << x << "," << y;
      }
    }
  }
}

TEST(TransitionGeometric, ClockHandAndFan) {
  FlipTransition t = make(tagged(200, 100, kFromTag), tagged(200, 100, kToTag), {K::Clockhand{}});
  // A quarter turn: twelve to three o'clock.
  const RgbaSurface quarter = render(t, 0.25f);
  EXPECT_EQ(side(t, quarter, 150, 25), 'T');
  EXPECT_EQ(side(t, quarter, 101, 0), 'T');
  EXPECT_EQ(side(t, quarter, 199, 49), 'T');
  EXPECT_EQ(side(t, quarter, 199, 50), 'F');
  EXPECT_EQ(side(t, quarter, 98, 10), 'F');
  EXPECT_EQ(side(t, quarter, 50, 75), 'F');
  // The double fan at one half: the upper-right and lower-left quarters.
  t.kind = {K::Fan{true}};
  const RgbaSurface half = render(t, 0.5f);
  EXPECT_EQ(side(t, half, 150, 25), 'T');
  EXPECT_EQ(side(t, half, 50, 75), 'T');
  EXPECT_EQ(side(t, half, 50, 25), 'F');
  EXPECT_EQ(side(t, half, 150, 75), 'F');
  // At a quarter: twelve to half past one, and six to half past seven.
  const RgbaSurface eighths = render(t, 0.25f);
  EXPECT_EQ(side(t, eighths, 110, 10), 'T');  // about 15° past twelve
  EXPECT_EQ(side(t, eighths, 190, 45), 'F');  // about 87°
  EXPECT_EQ(side(t, eighths, 90, 90), 'T');   // about 193°
  EXPECT_EQ(side(t, eighths, 10, 55), 'F');   // about 266°
  // The single fan is the clock hand.
  t.kind = {K::Fan{false}};
  FlipTransition clock = t;
  clock.kind = {K::Clockhand{}};
  EXPECT_EQ(render(t, 0.4f), render(clock, 0.4f));

  // Pixel for pixel against the defining test, including sizes with a centre row or column
  // (odd sides) and progress values that fall exactly on the quarter lines.
  for (const auto& [w, h] : {std::pair{200u, 100u}, std::pair{41u, 33u}, std::pair{1280u, 9u}, std::pair{7u, 300u},
                             std::pair{1u, 1u}, std::pair{2u, 5u}}) {
    for (const bool is_double : {false, true}) {
      const FlipTransition u = make(tagged(w, h, kFromTag), tagged(w, h, kToTag), {K::Fan{is_double}});
      for (const float p : {0.001f, 0.125f, 0.25f, 0.3f, 0.5f, 0.625f, 0.75f, 0.9999f}) {
        const RgbaSurface out = render(u, p);
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(side(u, out, x, y), fan_shows_to(x, y, w, h, is_double, p) ? 'T' : 'F')
                << w << "x" << h << " double " << is_double << " p " << p << " at " << x << "," << y;
      }
    }
  }
}

TEST(TransitionGeometric, RandomBlocksSwitchTogether) {
  const FlipTransition t = make(tagged(64, 32, kFromTag), tagged(64, 32, kToTag), {K::RandomBlocks{16, false}});
  // 4 × 2 blocks; block (1, 0) has k = 73856093 mod 8 = 5 and switches at p ≥ 0.625.
  const RgbaSurface at = render(t, 0.625f);
  const RgbaSurface before = render(t, std::nextafter(0.625f, 0.0f));
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 16; x < 32; ++x) {
      ASSERT_EQ(side(t, at, x, y), 'T');
      ASSERT_EQ(side(t, before, x, y), 'F');
    }
  // Every block switches whole, at k / 8.
  for (std::uint32_t by = 0; by < 2; ++by)
    for (std::uint32_t bx = 0; bx < 4; ++bx) {
      const std::uint32_t k = ((by * 19349663u) ^ (bx * 73856093u)) % 8;
      const float when = static_cast<float>(k) / 8.0f;
      const RgbaSurface on = render(t, std::max(when, 0.001f));
      const RgbaSurface off = render(t, std::nextafter(when, 0.0f));
      for (std::uint32_t y = by * 16; y < by * 16 + 16; ++y)
        for (std::uint32_t x = bx * 16; x < bx * 16 + 16; ++x) {
          ASSERT_EQ(side(t, on, x, y), 'T') << "block " << bx << "," << by;
          if (k > 0) {
            ASSERT_EQ(side(t, off, x, y), 'F') << "block " << bx << "," << by;
          }
        }
    }
  // Coil: the four centre blocks (D ≈ 0.32) before the corners (D ≈ 0.71).
  FlipTransition coil = t;
  coil.kind = {K::RandomBlocks{16, true}};
  const RgbaSurface out = render(coil, 0.5f);
  EXPECT_EQ(row_sides(coil, out, 3), runs({{16, 'F'}, {32, 'T'}, {16, 'F'}}));
  EXPECT_EQ(row_sides(coil, out, 20), runs({{16, 'F'}, {32, 'T'}, {16, 'F'}}));
  // Partial blocks at the right and bottom edges.
  const FlipTransition ragged = make(tagged(20, 10, kFromTag), tagged(20, 10, kToTag), {K::RandomBlocks{8, false}});
  const RgbaSurface r = render(ragged, 0.99f);
  for (std::uint32_t y = 0; y < 10; ++y) ASSERT_EQ(row_sides(ragged, r, y), std::string(20, 'T'));
}

// The ripple by its per-pixel rule: each frame read at the displaced point (opaque black
// outside it) and the two mixed at the weight of p.
RgbaSurface ripple_by_rule(const RgbaSurface& from, const RgbaSurface& to, std::uint32_t amplitude, float p) {
  const std::uint32_t w = std::max(from.width(), to.width());
  const std::uint32_t h = std::max(from.height(), to.height());
  RgbaSurface out = make_surface(w, h);
  const float s = (1.0f - std::fabs(2.0f * p - 1.0f)) * static_cast<float>(amplitude);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) - static_cast<float>(w) / 2.0f;
      const float dy = static_cast<float>(y) - static_cast<float>(h) / 2.0f;
      const float d = std::max(sqrtf(dx * dx + dy * dy), 1.0f);
      const float o = sinf(0.12f * d - 12.0f * p) * s;
      const auto sx = std::clamp<std::int64_t>(base::round_saturate<std::int64_t>(static_cast<float>(x) + o * dx / d),
                                               0, w - 1);
      const auto sy = std::clamp<std::int64_t>(base::round_saturate<std::int64_t>(static_cast<float>(y) + o * dy / d),
                                               0, h - 1);
      out.set_pixel(x, y, reference_mix(padded(from, sx, sy), padded(to, sx, sy), detail::weight(p)));
    }
  return out;
}

TEST(TransitionGeometric, RippleDisplacesAlongTheRadius) {
  constexpr std::uint32_t kW = 120;
  constexpr std::uint32_t kH = 80;
  const RgbaSurface from = tagged(kW, kH, kFromTag);
  const RgbaSurface to = tagged(kW, kH, kToTag);
  const FlipTransition t = make(from, to, {K::Ripple{6}});
  const RgbaSurface out = render(t, 0.5f);
  // Both frames are read at the same displaced point and mixed at 128; their red and green
  // agree there, so red and green give the point back.
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const Color c = rgba(out.pixel(x, y));
      ASSERT_EQ(out.pixel(x, y), reference_mix(from.pixel(c.r, c.g), to.pixel(c.r, c.g), 128));
      const float dx = static_cast<float>(x) - 60.0f;
      const float dy = static_cast<float>(y) - 40.0f;
      const float mx = static_cast<float>(c.r) - static_cast<float>(x);
      const float my = static_cast<float>(c.g) - static_cast<float>(y);
      ASSERT_LE(std::hypot(mx, my), 6.0f + 0.8f) << x << "," << y;
      // Along the radius, up to the rounding of each coordinate (away from the edges, where the
      // point is held inside the frame).
      if (x < 7 || y < 7 || x >= kW - 7 || y >= kH - 7) continue;
      const float len = std::max(std::hypot(dx, dy), 1.0f);
      ASSERT_LE(std::fabs(mx * dy - my * dx) / len, 0.75f) << x << "," << y;
    }
  // On the centre column of the centre row nothing moves (d is taken as 1, dx is 0).
  EXPECT_EQ(out.pixel(60, 40), reference_mix(from.pixel(60, 40), to.pixel(60, 40), 128));

  // Pixel for pixel against a direct evaluation.
  for (const auto& [w, h] : {std::pair{121u, 81u}, std::pair{34u, 64u}, std::pair{1u, 5u}, std::pair{6u, 1u}}) {
    const RgbaSurface a = tagged(w, h, kFromTag);
    const RgbaSurface b = tagged(w, h, kToTag);
    for (const std::uint32_t amplitude : {0u, 6u, 32u}) {
      const FlipTransition u = make(a, b, {K::Ripple{amplitude}});
      for (const float p : {0.1f, 0.5f, 0.77f}) {
        const RgbaSurface got = render(u, p);
        const RgbaSurface want = ripple_by_rule(a, b, amplitude, p);
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x) {
            ASSERT_EQ(got.pixel(x, y), want.pixel(x, y))
                << w << "x" << h << " amplitude " << amplitude << " p " << p << " at " << x << "," << y;
          }
      }
    }
  }
}

TEST(TransitionGeometric, RippleMatchesItsPerPixelRule) {
  // Odd and even sides, frames of different sizes (samples outside a frame read black), and
  // amplitudes so large that the sine's bounds leave every sample open, so that both the
  // bounded path and the library's sine decide pixels.
  struct Case {
    std::uint32_t from_w, from_h, to_w, to_h, amplitude;
  };
  const Case cases[] = {
      {97, 64, 97, 64, 6},    {96, 65, 96, 65, 40},      {64, 47, 80, 30, 6},     {33, 90, 40, 20, 12},
      {97, 64, 97, 64, 1000000}, {64, 47, 80, 30, 2000000}, {2, 2, 2, 2, 3},          {200, 1, 200, 1, 5},
      {1, 60, 1, 60, 5},
  };
  for (const Case& c : cases) {
    const RgbaSurface from = tagged(c.from_w, c.from_h, kFromTag);
    const RgbaSurface to = tagged(c.to_w, c.to_h, kToTag);
    const FlipTransition t = make(from, to, {K::Ripple{c.amplitude}});
    for (const float p : {0.03f, 0.2f, 0.31f, 0.5f, 0.62f, 0.9f}) {
      const RgbaSurface got = render(t, p);
      const RgbaSurface want = ripple_by_rule(from, to, c.amplitude, p);
      ASSERT_EQ(got.width(), want.width());
      for (std::uint32_t y = 0; y < want.height(); ++y)
        for (std::uint32_t x = 0; x < want.width(); ++x)
          ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << c.from_w << "x" << c.from_h << " and " << c.to_w << "x"
                                                       << c.to_h << " amplitude " << c.amplitude << " p " << p
                                                       << " at " << x << "," << y;
    }
  }
}

TEST(TransitionPixels, RippleSineBoundsHoldTheLibrarySine) {
  // The arguments the ripple can meet (−12 up to 0.12 × the half diagonal of the largest
  // surface), at random and around every multiple of π/2, where the reduction changes
  // quadrant. The bounds must hold sinf's value and stay narrow.
  std::mt19937 rng(18);
  std::uniform_real_distribution<float> any(-12.0f, 2800.0f);
  std::vector<float> args;
  for (int i = 0; i < 2'000'000; ++i) args.push_back(any(rng));
  for (int k = -8; k < 1800; ++k) {
    float a = static_cast<float>(k * 1.5707963267948966);
    for (int step = 0; step < 4; ++step) a = std::nextafter(a, -1.0e9f);
    for (int step = 0; step < 9; ++step, a = std::nextafter(a, 1.0e9f)) args.push_back(a);
  }
  for (const float a : {0.0f, -0.0f, -12.0f, 1.0e-30f, 2780.0f}) args.push_back(a);
  for (const float a : args) {
    const detail::SineBounds b = detail::ripple_sine_bounds(a);
    const float s = std::sin(a);
    ASSERT_LE(b.low, s) << a;
    ASSERT_GE(b.high, s) << a;
    ASSERT_LE(b.high - b.low, 3.0e-5f) << a;
  }
}

TEST(TransitionRender, SelectingKindsShowOneFrameOrBlack) {
  // Frames of different sizes: every pixel is the old or the new frame's pixel at the same
  // place (black outside it), for every kind that selects rather than mixes or moves.
  const RgbaSurface from = tagged(30, 20, kFromTag);
  const RgbaSurface to = tagged(20, 30, kToTag);
  const TransitionKind selecting[] = {
      {K::Wipe{D::Left}},
      {K::Wipe{D::Up}},
      {K::Blinds{O::Vertical, 3}},
      {K::Blinds{O::Horizontal, 5}},
      {K::Grid{7, std::nullopt}},
      {K::Grid{6, O::Vertical}},
      {K::Dither{}},
      {K::Iris{true}},
      {K::Iris{false}},
      {K::Clockhand{}},
      {K::Fan{true}},
      {K::RandomBlocks{8, false}},
      {K::RandomBlocks{9, true}},
      {K::RuleMask{0.0f, false}},
  };
  for (const auto& kind : selecting) {
    FlipTransition t = make(from, to, kind);
    t.rule = tagged(7, 5, 0);
    for (const float p : {0.2f, 0.5f, 0.8f}) {
      const RgbaSurface out = render(t, p);
      ASSERT_EQ(out.width(), 30u);
      ASSERT_EQ(out.height(), 30u);
      for (std::uint32_t y = 0; y < 30; ++y) {
        const std::string row = row_sides(t, out, y);
        ASSERT_EQ(row.find('?'), std::string::npos) << "kind " << kind.value.index() << " p " << p << " row " << y;
      }
      EXPECT_EQ(rgba(out.pixel(25, 25)), rgba(kBlack));
    }
  }
}

TEST(TransitionRender, StoredParametersBelowTheLowerBounds) {
  const RgbaSurface from = tagged(40, 30, kFromTag);
  const RgbaSurface to = tagged(40, 30, kToTag);
  const auto frame = [&](TransitionKind k, float p = 0.4f) { return render(make(from, to, k), p); };
  EXPECT_EQ(frame({K::Blinds{O::Horizontal, 0}}), frame({K::Blinds{O::Horizontal, 1}}));
  EXPECT_EQ(frame({K::Grid{0, std::nullopt}}), frame({K::Grid{4, std::nullopt}}));
  EXPECT_EQ(frame({K::Grid{3, O::Horizontal}}), frame({K::Grid{4, O::Horizontal}}));
  EXPECT_EQ(frame({K::Mosaic{0}}, 0.5f), frame({K::Mosaic{2}}, 0.5f));
  EXPECT_EQ(frame({K::Mosaic{1}}, 0.5f), frame({K::Mosaic{2}}, 0.5f));
  EXPECT_EQ(frame({K::RandomBlocks{0, false}}), frame({K::RandomBlocks{8, false}}));
  EXPECT_EQ(frame({K::RandomBlocks{3, true}}), frame({K::RandomBlocks{8, true}}));
  // Ripple keeps amplitude 0: a plain fade.
  EXPECT_EQ(frame({K::Ripple{0}}), frame({K::Fade{}}));

  // Extreme stored values render without fault, at the right size.
  constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();
  for (const TransitionKind k :
       {TransitionKind{K::Blinds{O::Vertical, kHuge}}, TransitionKind{K::Grid{kHuge, std::nullopt}},
        TransitionKind{K::Mosaic{kHuge}}, TransitionKind{K::RandomBlocks{kHuge, false}},
        TransitionKind{K::RandomBlocks{kHuge, true}}, TransitionKind{K::Ripple{kHuge}},
        TransitionKind{K::RuleMask{std::numeric_limits<float>::infinity(), true}}}) {
    for (const float p : {0.001f, 0.5f, 0.999f}) {
      const RgbaSurface out = frame(k, p);
      EXPECT_EQ(out.width(), 40u);
      EXPECT_EQ(out.height(), 30u);
    }
  }
  // A huge mosaic block at one half samples the last pixel of the output.
  const RgbaSurface block = frame({K::Mosaic{kHuge}}, 0.5f);
  EXPECT_EQ(block.pixel(0, 0), to.pixel(39, 29));
}

}  // namespace
}  // namespace brv::render
