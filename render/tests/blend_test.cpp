// blend_pixel, the colour tone, and draw_surface on both of its paths: placement and rounding,
// clipping at surface edges, source and clip rectangles, rotation, mirroring, scaling,
// bilinear sampling, opacity, and the specialised loops agreeing with blend_pixel. Also the
// lane arithmetic and the byte rounding that the loops use, checked exhaustively.
#include "brenvoria/render/blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/base/num.h"
#include "pixel_ops.h"
#include "test_util.h"

namespace brv::render {
namespace {

using test::coordinate_surface;
using test::from_rows;
using test::kBlack;
using test::kClear;
using test::kWhite;
using test::make_surface;
using test::rgba;

ColorTone make_tone(std::int16_t red, std::int16_t green, std::int16_t blue, std::uint8_t gray, std::optional<Rgb> tint,
                    bool invert) {
  ColorTone t;
  t.red = red;
  t.green = green;
  t.blue = blue;
  t.gray = gray;
  t.tint = tint;
  t.invert = invert;
  return t;
}

constexpr BlendMode kAllModes[] = {BlendMode::Normal, BlendMode::Add,     BlendMode::Subtract, BlendMode::Multiply,
                                   BlendMode::Screen, BlendMode::Lighten, BlendMode::Darken,   BlendMode::Opaque};

TEST(BlendPixel, HandComputedCases) {
  struct Case {
    Packed dst, src;
    BlendMode mode;
    std::uint8_t opacity;
    Packed expected;
  };
  const Case cases[] = {
      // e = 128: (255 * 128 + 127) / 255 = 128 over black; alpha 128 + 127.
      {kBlack, kWhite, BlendMode::Normal, 128, pack_rgba(128, 128, 128, 255)},
      // The destination alpha does not weight the colour: white at e = 128 onto transparent black.
      {kClear, kWhite, BlendMode::Normal, 128, pack_rgba(128, 128, 128, 128)},
      {pack_rgba(40, 80, 120, 200), pack_rgba(200, 100, 50, 100), BlendMode::Normal, 255, pack_rgba(103, 88, 93, 222)},
      {pack_rgba(9, 9, 9, 9), pack_rgba(10, 20, 30, 200), BlendMode::Normal, 0, pack_rgba(9, 9, 9, 9)},
      // e = (1 * 1 + 127) / 255 = 0: unchanged.
      {pack_rgba(9, 9, 9, 9), pack_rgba(10, 20, 30, 1), BlendMode::Normal, 1, pack_rgba(9, 9, 9, 9)},
      {pack_rgba(200, 50, 0, 10), pack_rgba(100, 100, 100, 255), BlendMode::Add, 255, pack_rgba(255, 150, 100, 255)},
      {pack_rgba(200, 50, 0, 10), pack_rgba(100, 100, 100, 255), BlendMode::Subtract, 255, pack_rgba(100, 0, 0, 10)},
      // Alpha-scaled source at e = 128: 200 → 100, 100 → 50.
      {pack_rgba(100, 100, 100, 50), pack_rgba(200, 100, 0, 255), BlendMode::Add, 128, pack_rgba(200, 150, 100, 128)},
      {pack_rgba(100, 100, 100, 50), pack_rgba(200, 100, 0, 255), BlendMode::Subtract, 128, pack_rgba(0, 50, 100, 50)},
      {pack_rgba(200, 100, 50, 255), pack_rgba(128, 0, 255, 128), BlendMode::Multiply, 255,
       pack_rgba(150, 50, 50, 255)},
      {pack_rgba(10, 20, 30, 40), kWhite, BlendMode::Multiply, 255, pack_rgba(10, 20, 30, 255)},
      {pack_rgba(50, 150, 250, 0), pack_rgba(100, 100, 100, 128), BlendMode::Screen, 255, pack_rgba(90, 171, 251, 128)},
      {pack_rgba(10, 20, 30, 40), kBlack, BlendMode::Screen, 255, pack_rgba(10, 20, 30, 255)},
      {pack_rgba(150, 100, 60, 255), pack_rgba(100, 200, 50, 255), BlendMode::Lighten, 255,
       pack_rgba(150, 200, 60, 255)},
      {pack_rgba(150, 100, 60, 100), pack_rgba(100, 200, 50, 200), BlendMode::Darken, 200,
       pack_rgba(119, 100, 54, 195)},
      // Opaque replaces colour and alpha, even with e = 0.
      {pack_rgba(1, 2, 3, 4), pack_rgba(10, 20, 30, 200), BlendMode::Opaque, 0, pack_rgba(10, 20, 30, 0)},
      {pack_rgba(1, 2, 3, 4), pack_rgba(10, 20, 30, 200), BlendMode::Opaque, 100, pack_rgba(10, 20, 30, 78)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rgba(blend_pixel(c.dst, c.src, c.mode, c.opacity)), rgba(c.expected))
        << "mode " << int(c.mode) << " opacity " << int(c.opacity) << " dst " << testing::PrintToString(rgba(c.dst))
        << " src " << testing::PrintToString(rgba(c.src));
  }
}

TEST(BlendPixel, ZeroEffectiveAlphaKeepsDestinationExceptOpaque) {
  for (BlendMode m : kAllModes) {
    const Packed out = blend_pixel(pack_rgba(1, 2, 3, 4), pack_rgba(200, 200, 200, 0), m, 255);
    EXPECT_EQ(out, m == BlendMode::Opaque ? pack_rgba(200, 200, 200, 0) : pack_rgba(1, 2, 3, 4)) << int(m);
  }
}

TEST(ApplyTone, StepsAndTheirOrder) {
  struct Case {
    ColorTone tone;
    Packed in, expected;
  };
  const Case cases[] = {
      {ColorTone{}, pack_rgba(1, 2, 3, 4), pack_rgba(1, 2, 3, 4)},
      // L = (77 * 255) >> 8 = 76; alpha is never touched.
      {make_tone(0, 0, 0, 255, {}, false), pack_rgba(255, 0, 0, 99), pack_rgba(76, 76, 76, 99)},
      // Half grey: L = (77*200 + 150*100 + 29*50) >> 8 = 124; r = (200*127 + 124*128 + 127) / 255.
      {make_tone(0, 0, 0, 128, {}, false), pack_rgba(200, 100, 50, 255), pack_rgba(162, 112, 87, 255)},
      {make_tone(0, 0, 0, 0, {}, true), pack_rgba(10, 20, 30, 40), pack_rgba(245, 235, 225, 40)},
      {make_tone(0, 0, 0, 0, Rgb{128, 255, 0}, false), pack_rgba(200, 100, 50, 255), pack_rgba(100, 100, 0, 255)},
      {make_tone(100, -300, 5, 0, {}, false), pack_rgba(200, 100, 50, 7), pack_rgba(255, 0, 55, 7)},
      // Invert comes before tint: black → white → (128, 128, 128), then the offset.
      {make_tone(-28, -28, -28, 0, Rgb{128, 128, 128}, true), kBlack, pack_rgba(100, 100, 100, 255)},
      // Tint before gray, gray before offsets: (255, 0, 0) tinted to (255, 0, 0), greyed to 76, +10.
      {make_tone(10, 10, 10, 255, Rgb{255, 255, 255}, false), pack_rgba(255, 0, 0, 255), pack_rgba(86, 86, 86, 255)},
  };
  for (const auto& c : cases) EXPECT_EQ(rgba(apply_tone(c.in, c.tone)), rgba(c.expected));
}

// '#' where a pixel differs from the background, '.' where it doesn't.
std::string changed_mask(const RgbaSurface& s, Packed base) {
  std::string out;
  for (std::uint32_t y = 0; y < s.height(); ++y) {
    for (std::uint32_t x = 0; x < s.width(); ++x) out += s.pixel(x, y) == base ? '.' : '#';
    out += '\n';
  }
  return out;
}

// The red channel of one row, as text ("0 1 2 -" with '-' for an untouched black pixel).
std::string row_reds(const RgbaSurface& s, std::uint32_t y) {
  std::string out;
  for (std::uint32_t x = 0; x < s.width(); ++x) {
    if (!out.empty()) out += ' ';
    out += s.pixel(x, y) == kBlack ? std::string("-") : std::to_string(red_of(s.pixel(x, y)));
  }
  return out;
}

TEST(DrawSurfaceAxisAligned, PlacementRoundsHalfAwayFromZero) {
  const RgbaSurface src = coordinate_surface(3, 1);  // reds 0, 1, 2
  struct Case {
    float x;
    float anchor_x;
    const char* row;
  };
  const Case cases[] = {
      {0.0f, 0.0f, "0 1 2 - - -"},
      {1.5f, 0.0f, "- - 0 1 2 -"},  // 1.5 → 2
      {1.4f, 0.0f, "- 0 1 2 - -"},
      {-0.5f, 0.0f, "1 2 - - - -"},  // −0.5 → −1: the first column is clipped
      {4.0f, 0.0f, "- - - - 0 1"},   // the right edge clips
      {4.0f, 1.0f, "- - - 0 1 2"},   // the anchor shifts left
      {-3.0f, 0.0f, "- - - - - -"},
      {6.0f, 0.0f, "- - - - - -"},
      {-1e30f, 0.0f, "- - - - - -"},
      {3e9f, 0.0f, "- - - - - -"},  // saturates far to the right
      {std::numeric_limits<float>::infinity(), 0.0f, "- - - - - -"},
      {std::nanf(""), 0.0f, "0 1 2 - - -"},  // the snapped position of NaN is 0
  };
  for (const auto& c : cases) {
    RgbaSurface dst = make_surface(6, 1, kBlack);
    DrawParams p;
    p.x = c.x;
    p.anchor_x = c.anchor_x;
    p.smooth = true;  // no effect without a transform
    draw_surface(dst, src, p);
    EXPECT_EQ(row_reds(dst, 0), c.row) << "x = " << c.x << " anchor " << c.anchor_x;
  }
}

TEST(DrawSurfaceAxisAligned, SourceAndClipRectangles) {
  const RgbaSurface src = coordinate_surface(20, 20);
  {
    // The source rect is clamped to (0, 0, 5, 5); the anchor refers to the clamped rect.
    RgbaSurface dst = make_surface(8, 8, kBlack);
    DrawParams p;
    p.src_rect = Rect{-5, -5, 10, 10};
    p.x = 6.0f;
    p.y = 6.0f;
    p.anchor_x = 5.0f;
    p.anchor_y = 5.0f;
    draw_surface(dst, src, p);
    EXPECT_EQ(changed_mask(dst, kBlack),
              "........\n.#####..\n.#####..\n.#####..\n.#####..\n.#####..\n........\n........\n");
    EXPECT_EQ(dst.pixel(1, 1), src.pixel(0, 0));
    EXPECT_EQ(dst.pixel(5, 5), src.pixel(4, 4));
  }
  {
    // An inner source rect reads from its own origin.
    RgbaSurface dst = make_surface(4, 4, kBlack);
    DrawParams p;
    p.src_rect = Rect{12, 3, 2, 2};
    draw_surface(dst, src, p);
    EXPECT_EQ(dst.pixel(0, 0), src.pixel(12, 3));
    EXPECT_EQ(dst.pixel(1, 1), src.pixel(13, 4));
    EXPECT_EQ(dst.pixel(2, 0), kBlack);
  }
  {
    // The clip rect bounds the writes, and is itself clamped to the destination.
    RgbaSurface dst = make_surface(6, 4, kBlack);
    DrawParams p;
    p.clip_rect = Rect{3, -10, 100, 12};
    draw_surface(dst, src, p);
    EXPECT_EQ(changed_mask(dst, kBlack), "...###\n...###\n......\n......\n");
    EXPECT_EQ(dst.pixel(3, 1), src.pixel(3, 1));
  }
  // Rects that leave nothing: zero-sized, outside the source, or a clip outside the destination.
  const Rect empty_src[] = {{0, 0, 0, 5}, {0, 0, 5, 0}, {20, 0, 5, 5}, {-10, -10, 10, 10}};
  const Rect empty_clip[] = {{0, 0, 0, 5}, {1, 1, 3, 0}, {4, 0, 5, 5}, {-10, -10, 10, 10}, {INT_MIN, 0, 1u << 31, 4}};
  for (const Rect& r : empty_src) {
    RgbaSurface dst = make_surface(4, 4, kBlack);
    DrawParams p;
    p.src_rect = r;
    draw_surface(dst, src, p);
    p.rotation_deg = 45.0f;
    draw_surface(dst, src, p);
    EXPECT_EQ(changed_mask(dst, kBlack), "....\n....\n....\n....\n");
  }
  for (const Rect& r : empty_clip) {
    RgbaSurface dst = make_surface(4, 4, kBlack);
    DrawParams p;
    p.clip_rect = r;
    draw_surface(dst, src, p);
    p.rotation_deg = 45.0f;
    draw_surface(dst, src, p);
    EXPECT_EQ(changed_mask(dst, kBlack), "....\n....\n....\n....\n");
  }
}

TEST(DrawSurfaceAxisAligned, OpacityAndOpaqueMode) {
  const RgbaSurface src = make_surface(2, 2, pack_rgba(200, 100, 50, 255));
  RgbaSurface dst = make_surface(2, 2, pack_rgba(1, 2, 3, 4));
  DrawParams p;
  p.opacity = 0;
  draw_surface(dst, src, p);
  EXPECT_EQ(dst.pixel(0, 0), pack_rgba(1, 2, 3, 4)) << "opacity 0 with Normal draws nothing";
  p.blend = BlendMode::Opaque;
  draw_surface(dst, src, p);
  EXPECT_EQ(dst.pixel(1, 1), pack_rgba(200, 100, 50, 0)) << "Opaque at opacity 0 writes the colours with alpha 0";
}

// Every mode, tone and opacity through the axis-aligned loops gives blend_pixel's result.
TEST(DrawSurfaceAxisAligned, AgreesWithBlendPixel) {
  std::mt19937 rng(1234);
  auto random_surface = [&](std::uint32_t w, std::uint32_t h) {
    RgbaSurface s = make_surface(w, h);
    for (auto& b : s.pixels()) b = static_cast<std::uint8_t>(rng());
    // Make sure the alpha shortcuts (0 and 255) occur.
    s.set_pixel(0, 0, pack_rgba(1, 2, 3, 0));
    s.set_pixel(1, 0, pack_rgba(1, 2, 3, 255));
    return s;
  };
  const RgbaSurface src = random_surface(16, 8);
  const RgbaSurface base = random_surface(16, 8);
  const ColorTone tones[] = {ColorTone{}, make_tone(-40, 30, 0, 90, Rgb{200, 255, 90}, true)};
  for (BlendMode m : kAllModes) {
    for (const ColorTone& tone : tones) {
      for (int opacity : {255, 128, 1, 0}) {
        RgbaSurface dst = base;
        DrawParams p;
        p.blend = m;
        p.tone = tone;
        p.opacity = static_cast<std::uint8_t>(opacity);
        draw_surface(dst, src, p);
        bool all = true;
        for (int y = 0; y < 8 && all; ++y)
          for (int x = 0; x < 16 && all; ++x) {
            Packed expect = base.pixel(x, y);
            if (opacity != 0 || m == BlendMode::Opaque)
              expect = blend_pixel(base.pixel(x, y), apply_tone(src.pixel(x, y), tone), m, p.opacity);
            all = dst.pixel(x, y) == expect;
            EXPECT_EQ(rgba(dst.pixel(x, y)), rgba(expect)) << "mode " << int(m) << " opacity " << opacity << " tone "
                                                           << !tone.is_neutral() << " at " << x << "," << y;
          }
      }
    }
  }
}

TEST(DrawSurface, OntoItselfReadsTheOriginal) {
  for (float rotation : {0.0f, 180.0f}) {
    RgbaSurface s = coordinate_surface(6, 3);
    RgbaSurface expected = s;
    const RgbaSurface copy = s;
    DrawParams p;
    p.x = 2.0f;
    p.y = 1.0f;
    p.rotation_deg = rotation;
    draw_surface(expected, copy, p);
    draw_surface(s, s, p);
    EXPECT_EQ(s, expected) << rotation;
  }
}

TEST(DrawSurfaceGeneral, FastPathThreshold) {
  // Two opaque pixels, black then white, drawn smoothly at x = 0.25. The fast path snaps to
  // column 0 and copies; the general path resamples.
  const RgbaSurface src = from_rows(2, 1, {pack_rgba(0, 0, 0, 255), kWhite});
  for (float scale : {1.000005f, 1.00002f}) {
    RgbaSurface dst = make_surface(3, 1, pack_rgba(0, 0, 0, 0));
    DrawParams p;
    p.x = 0.25f;
    p.scale_x = scale;
    p.smooth = true;
    draw_surface(dst, src, p);
    if (scale < 1.00001f) {
      EXPECT_EQ(dst.pixel(1, 0), kWhite);
    } else {
      // Column 1 samples local x ≈ 0.75, i.e. a quarter of the way from black to white.
      EXPECT_NEAR(red_of(dst.pixel(1, 0)), 191, 1);
    }
  }
}

TEST(DrawSurfaceGeneral, QuarterTurnAboutTopLeft) {
  // A 10 × 20 source turned 90° clockwise about its top-left corner placed at (100, 100)
  // covers columns 80–99 and rows 100–109; source (sx, sy) lands at (99 − sy, 100 + sx).
  const RgbaSurface src = coordinate_surface(10, 20);
  RgbaSurface dst = make_surface(120, 120, kBlack);
  DrawParams p;
  p.x = 100.0f;
  p.y = 100.0f;
  p.rotation_deg = 90.0f;
  draw_surface(dst, src, p);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool inside = x >= 80 && x <= 99 && y >= 100 && y <= 109;
      const Packed expected = inside ? src.pixel(y - 100, 99 - x) : kBlack;
      ASSERT_EQ(rgba(dst.pixel(x, y)), rgba(expected)) << x << "," << y;
    }
}

TEST(DrawSurfaceGeneral, Mirroring) {
  const RgbaSurface src = coordinate_surface(4, 1);  // reds 0 1 2 3
  struct Case {
    float x, anchor_x;
    bool flip_y;
    const char* row;
  };
  const Case cases[] = {
      {2.0f, 2.0f, false, "3 2 1 0 - - - - - -"},   // anchor at the centre: mirrored in place
      {10.0f, 0.0f, false, "- - - - - - 3 2 1 0"},  // anchor at the left: mirrored to the left of x
      {0.0f, 0.0f, true, "- - - - - - - - - -"},    // flip_y about y = 0 puts the row above the surface
  };
  for (const auto& c : cases) {
    RgbaSurface dst = make_surface(10, 1, kBlack);
    DrawParams p;
    p.x = c.x;
    p.anchor_x = c.anchor_x;
    p.flip_x = !c.flip_y;
    p.flip_y = c.flip_y;
    draw_surface(dst, src, p);
    EXPECT_EQ(row_reds(dst, 0), c.row) << c.x << " " << c.anchor_x;
  }
}

TEST(DrawSurfaceGeneral, NearestScaling) {
  const RgbaSurface src = coordinate_surface(2, 2);
  RgbaSurface dst = make_surface(5, 5, kBlack);
  DrawParams p;
  p.scale_x = 2.0f;
  p.scale_y = 2.0f;
  draw_surface(dst, src, p);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(dst.pixel(x, y), x < 4 && y < 4 ? src.pixel(x / 2, y / 2) : kBlack) << x << "," << y;

  // Half size keeps every other pixel: pixel centres map to local 1, 3, ...
  const RgbaSurface big = coordinate_surface(8, 2);
  RgbaSurface half = make_surface(4, 1, kBlack);
  p.scale_x = 0.5f;
  p.scale_y = 0.5f;
  draw_surface(half, big, p);
  EXPECT_EQ(row_reds(half, 0), "1 3 5 7");
}

TEST(DrawSurfaceGeneral, BilinearStaysInsideTheSourceRect) {
  // Black and white scaled by 2: centres sample 0, 0.25, 0.75 and 1 (clamped at both ends).
  const RgbaSurface src = from_rows(2, 1, {pack_rgba(0, 0, 0, 255), kWhite});
  RgbaSurface dst = make_surface(4, 1, kClear);
  DrawParams p;
  p.scale_x = 2.0f;
  p.smooth = true;
  draw_surface(dst, src, p);
  const int expected_reds[] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(rgba(dst.pixel(x, 0)), (Color{std::uint8_t(expected_reds[x]), std::uint8_t(expected_reds[x]),
                                            std::uint8_t(expected_reds[x]), 255}));

  // Only the green middle pixel is in the source rect; red and blue never bleed in.
  const RgbaSurface rgb = from_rows(3, 1, {test::kRed, test::kGreen, test::kBlue});
  RgbaSurface out = make_surface(4, 4, kClear);
  p.src_rect = Rect{1, 0, 1, 1};
  p.scale_y = 4.0f;
  p.scale_x = 4.0f;
  draw_surface(out, rgb, p);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgba(out.pixel(x, y)), rgba(test::kGreen)) << x << "," << y;
}

TEST(DrawSurfaceGeneral, NothingToDraw) {
  const RgbaSurface src = make_surface(4, 4, kWhite);
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    DrawParams p;
  };
  DrawParams base;
  base.rotation_deg = 30.0f;
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    DrawParams p = base;
    change(p);
    cases.push_back({what, p});
  };
  with("scale 0", [](DrawParams& p) { p.scale_x = 0.0f; });
  with("tiny scale", [](DrawParams& p) { p.scale_y = -0.0000005f; });
  with("NaN x", [&](DrawParams& p) { p.x = nan; });
  with("NaN angle", [&](DrawParams& p) { p.rotation_deg = nan; });
  with("NaN anchor", [&](DrawParams& p) { p.anchor_y = nan; });
  with("NaN scale", [&](DrawParams& p) { p.scale_x = nan; });
  with("far left", [](DrawParams& p) { p.x = -1e9f; });
  with("far right", [](DrawParams& p) { p.x = 1e20f; });
  with("huge scale far away", [](DrawParams& p) {
    p.scale_x = 1e30f;
    p.x = -1e38f;
  });
  with("opacity 0", [](DrawParams& p) { p.opacity = 0; });
  for (const auto& c : cases) {
    RgbaSurface dst = make_surface(8, 8, kBlack);
    draw_surface(dst, src, c.p);
    std::string untouched;
    for (int row = 0; row < 8; ++row) untouched += "........\n";
    EXPECT_EQ(changed_mask(dst, kBlack), untouched) << c.what;
  }
}

TEST(DrawSurfaceGeneral, HugeScaleIsClippedToTheDestination) {
  // The bounding box saturates; only the clip rectangle is visited.
  const RgbaSurface src = make_surface(2, 2, kWhite);
  RgbaSurface dst = make_surface(8, 8, kBlack);
  DrawParams p;
  p.scale_x = 1e12f;
  p.scale_y = 1e12f;
  p.rotation_deg = 0.5f;
  p.clip_rect = Rect{2, 2, 3, 3};
  p.x = 1.0f;
  p.y = 1.0f;
  draw_surface(dst, src, p);
  EXPECT_EQ(changed_mask(dst, kBlack),
            "........\n........\n..###...\n..###...\n..###...\n........\n........\n........\n");
}

TEST(DrawSurfaceGeneral, ToneAndBlendApply) {
  const RgbaSurface src = make_surface(2, 2, pack_rgba(255, 0, 0, 255));
  RgbaSurface dst = make_surface(4, 4, kWhite);
  DrawParams p;
  p.scale_x = 2.0f;
  p.scale_y = 2.0f;
  p.tone.gray = 255;
  p.blend = BlendMode::Multiply;
  p.opacity = 255;
  draw_surface(dst, src, p);
  // Grey 76 multiplied into white.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgba(dst.pixel(x, y)), (Color{76, 76, 76, 255}));
}

// The lane arithmetic of mix_over against the per-channel formula, for every colour,
// destination and effective alpha, with different values in neighbouring lanes so that a carry
// between lanes would show.
TEST(MixOver, MatchesThePerChannelFormulaEverywhere) {
  auto mix = [](std::uint32_t c, std::uint32_t d, std::uint32_t e) { return (c * e + d * (255 - e) + 127) / 255; };
  int mismatches = 0;
  for (std::uint32_t e = 1; e < 255; ++e)
    for (std::uint32_t c = 0; c < 256; ++c)
      for (std::uint32_t d = 0; d < 256; ++d) {
        const Packed dst = pack_rgba(std::uint8_t(d), std::uint8_t(255 - d), std::uint8_t(c), std::uint8_t(d));
        const Packed col = pack_rgba(std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(d), std::uint8_t(e));
        const Packed out = detail::mix_over(dst, col, e);
        const Packed want = pack_rgba(std::uint8_t(mix(c, d, e)), std::uint8_t(mix(255 - c, 255 - d, e)),
                                      std::uint8_t(mix(d, c, e)), std::uint8_t(e + (d * (255 - e) + 127) / 255));
        if (out != want && ++mismatches <= 5)
          ADD_FAILURE() << "c " << c << " d " << d << " e " << e << ": " << testing::PrintToString(rgba(out))
                        << " want " << testing::PrintToString(rgba(want));
      }
  EXPECT_EQ(mismatches, 0);
}

// The sampler's rounding against round-half-away-from-zero with a clamp, on a fine grid and
// on the floats next to every half.
TEST(RoundToByte, MatchesRoundSaturateAndClamp) {
  auto reference = [](float v) { return static_cast<std::uint32_t>(std::clamp(base::round_saturate<int>(v), 0, 255)); };
  std::vector<float> values = {std::nanf(""),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               -0.0f,
                               0.49999997f,
                               254.5f,
                               255.49f,
                               1e30f};
  for (int i = -2048; i <= 260 * 1024; ++i) values.push_back(static_cast<float>(i) / 1024.0f);
  for (int k = 0; k < 256; ++k) {
    const float half = static_cast<float>(k) + 0.5f;
    values.push_back(std::nextafter(half, 0.0f));
    values.push_back(std::nextafter(half, 1000.0f));
  }
  for (float v : values) ASSERT_EQ(detail::round_to_byte(v), reference(v)) << v;
}

}  // namespace
}  // namespace brv::render
