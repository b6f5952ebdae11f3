// Drawing laid-out text: the glyph blend as exact bytes, the drawing loop's form against the
// reference on seeded random pixels, italic shear, outline rings, clipping, the item and pass
// order, and bitmaps that must draw nothing.
#include "brenvoria/text/draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/base/hash.h"
#include "brenvoria/test_support/print_render.h"
#include "glyph_blend.h"

namespace brv::text {
namespace {

using render::Color;
using render::Packed;
using render::RgbaSurface;

RgbaSurface filled(std::uint32_t w, std::uint32_t h, Color c) { return *RgbaSurface::new_filled(w, h, c.packed()); }
Color at(const RgbaSurface& s, std::int64_t x, std::int64_t y) { return Color::from_packed(s.pixel(x, y)); }

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kClear{0, 0, 0, 0};

// Whole-pixel sets: the columns of row y that differ from the background.
std::vector<int> painted_columns(const RgbaSurface& s, std::int64_t y, Color background) {
  std::vector<int> cols;
  for (std::uint32_t x = 0; x < s.width(); ++x)
    if (!(at(s, x, y) == background)) cols.push_back(static_cast<int>(x));
  return cols;
}
int painted_count(const RgbaSurface& s, Color background) {
  int n = 0;
  for (std::uint32_t y = 0; y < s.height(); ++y) n += static_cast<int>(painted_columns(s, y, background).size());
  return n;
}

// Each case runs through both the drawing loop and the reference on a 1 × 1 surface, so the two
// must match each other and the expected bytes exactly. Take "half-transparent target": source
// alpha is 128/255 and target alpha is 128/255, so the out alpha is 0.502 + 0.502 × 0.498 ≈ 0.752,
// or 192. Red is 255 × 0.502 / 0.752 ≈ 170, and blue is 255 × 0.25 / 0.752 ≈ 85.
TEST(BlendGlyphCoverage, ExactBytes) {
  // The first two cases sit on a rounding edge. Coverage 1 at alpha 127 gives 127/255 ≈ 0.498,
  // which rounds to 0, so nothing is drawn. At alpha 128 it gives ≈ 0.502, which rounds to 1, so
  // 10 + 245/255 ≈ 10.96 and the pixel becomes 11.
  struct Case {
    const char* name;
    Color colour;
    std::uint8_t coverage;
    Color old;
    Color want;
  } cases[] = {
      {"c 1 at alpha 127 is skipped", {255, 255, 255, 127}, 1, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {"c 1 at alpha 128 blends with t = 1", {255, 255, 255, 128}, 1, {10, 20, 30, 255}, {11, 21, 31, 255}},
      {"alpha 0 draws nothing", {255, 255, 255, 0}, 255, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"coverage 0 draws nothing", kWhite, 0, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"half coverage over opaque black", kWhite, 128, {0, 0, 0, 255}, {128, 128, 128, 255}},
      {"full coverage replaces", {9, 8, 7, 255}, 255, {200, 100, 50, 17}, {9, 8, 7, 255}},
      {"translucent over opaque", {200, 100, 50, 160}, 77, {40, 80, 120, 255}, {70, 84, 107, 255}},
      {"transparent target takes the text colour", kWhite, 128, {0, 0, 0, 0}, {255, 255, 255, 128}},
      {"transparent target, translucent colour", {30, 60, 90, 100}, 200, {77, 77, 77, 0}, {30, 60, 90, 78}},
      {"half-transparent target weighted by its alpha", {255, 0, 0, 255}, 128, {0, 0, 255, 128}, {170, 0, 85, 192}},
      {"translucent target, translucent colour", {200, 100, 50, 160}, 77, {40, 80, 120, 200}, {77, 85, 104, 210}},
      {"rounded alpha caps the channel at 255", kWhite, 128, {255, 255, 255, 1}, {255, 255, 255, 128}},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      RgbaSurface s = filled(1, 1, c.old);
      // One coverage byte covers the single pixel, and the trailing false keeps italic shear off.
      const std::vector<std::uint8_t> cov = {c.coverage};
      if (fast) {
        blend_glyph_coverage(s, 0, 0, 1, 1, cov, c.colour.packed(), false);
      } else {
        detail::blend_glyph_coverage_reference(s, 0, 0, 1, 1, cov, c.colour.packed(), false);
      }
      EXPECT_EQ(at(s, 0, 0), c.want) << c.name << (fast ? " (drawing loop)" : " (reference)");
    }
  }
}

// The drawing loop's per-pixel form against the reference over millions of seeded random
// pixels, colours and coverages (alpha drawn from 0, 255 and random so that every branch is
// taken), hashed into one checksum each.
TEST(BlendGlyphCoverage, DrawingLoopEqualsReferencePerPixel) {
  // The fixed seed makes every run see the same four million inputs.
  std::mt19937 rng(0x61);
  // v % 4 picks the alpha: 0 gives 0, 1 gives 255, and 2 or 3 give bits 8–15 of v. For v =
  // 0x12345606, 6 % 4 = 2, so the alpha is 0x56.
  auto pick_alpha = [&](std::uint32_t v) -> std::uint32_t {
    switch (v % 4) {
      case 0: return 0;
      case 1: return 255;
      default: return (v >> 8) & 0xFF;
    }
  };
  // Both checksums start from the same FNV offset basis, so identical result streams give
  // identical checksums.
  std::uint64_t fast = base::kFnv64Offset;
  std::uint64_t ref = base::kFnv64Offset;
  int mismatches = 0;
  for (int n = 0; n < 4'000'000; ++n) {
    const std::uint32_t r1 = rng();
    const std::uint32_t r2 = rng();
    const std::uint32_t r3 = rng();
    // The low 24 bits are random RGB, and the top byte is the alpha picked from r3.
    const Packed old = (r1 & 0x00FF'FFFFu) | (pick_alpha(r3) << 24);
    // Shifting r3 by two means the colour's alpha case comes from bits 2–3, while the target's
    // comes from bits 0–1. The two therefore vary independently.
    const Packed colour = (r2 & 0x00FF'FFFFu) | (pick_alpha(r3 >> 2) << 24);
    const std::uint32_t c = (r3 >> 16) & 0xFF;
    const Packed a = detail::blend_glyph_pixel(old, colour, c);
    const Packed b = detail::blend_glyph_pixel_reference(old, colour, c);
    // Every mismatch is counted, but only the first five are reported, so a broken loop does not
    // flood the log.
    if (a != b && ++mismatches <= 5) ADD_FAILURE() << std::hex << "old " << old << " colour " << colour << " c " << c;
    // Each result is hashed as its four in-memory bytes, the same way on both sides.
    fast = base::fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(&a), 4), fast);
    ref = base::fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(&b), 4), ref);
  }
  EXPECT_EQ(fast, ref);
  EXPECT_EQ(mismatches, 0);
}

// Whole calls: random bitmaps whose coverage comes in runs (empty, full and partial, so that
// the drawing loop's runs of eight are taken), targets opaque, clear or mixed, positions partly
// off the surface, italic on and off, colours opaque, clear or translucent.
TEST(BlendGlyphCoverage, WholeCallsEqualReference) {
  std::mt19937 rng(0x62);
  // Kind 0 gives 0 and kind 1 gives 255. Only kind 2 draws another number from rng, so the rest of
  // the random sequence depends on the kinds chosen.
  const auto alpha_of_kind = [&](std::uint32_t kind) -> std::uint8_t {
    return kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(rng());
  };
  std::uint64_t checksum_fast = base::kFnv64Offset;
  std::uint64_t checksum_ref = base::kFnv64Offset;
  for (int round = 0; round < 4000; ++round) {
    // Kinds 0–2 give the whole target one alpha kind. Kind 3 picks a kind per pixel, giving mixed
    // targets.
    const std::uint32_t target_kind = rng() % 4;
    // This is a 40 × 24 RGBA target, four bytes per pixel.
    std::vector<std::uint8_t> base_pixels(40 * 24 * 4);
    for (std::size_t i = 0; i < base_pixels.size(); i += 4) {
      for (int k = 0; k < 3; ++k) base_pixels[i + k] = static_cast<std::uint8_t>(rng());
      base_pixels[i + 3] = alpha_of_kind(target_kind == 3 ? rng() % 3 : target_kind);
    }
    // Width 0–35 and height 0–19, so empty bitmaps also occur.
    const std::size_t w = rng() % 36;
    const std::size_t h = rng() % 20;
    std::vector<std::uint8_t> cov(w * h);
    // Coverage is filled in runs of 1–20 equal-kind bytes, each cut to the bytes that remain.
    for (std::size_t i = 0; i < cov.size();) {
      const std::size_t run = std::min<std::size_t>(cov.size() - i, 1 + rng() % 20);
      const std::uint32_t kind = rng() % 3;
      for (std::size_t k = 0; k < run; ++k, ++i) cov[i] = alpha_of_kind(kind);
    }
    // x spans −15..44 and y spans −12..27, so bitmaps hang off every edge of the 40 × 24 surface.
    const std::int64_t x = static_cast<std::int64_t>(rng() % 60) - 15;
    const std::int64_t y = static_cast<std::int64_t>(rng() % 40) - 12;
    const Packed colour = (rng() & 0x00FF'FFFFu) | (Packed{alpha_of_kind(rng() % 3)} << 24);
    const bool italic = rng() % 2 == 0;
    RgbaSurface a = *RgbaSurface::from_pixels(40, 24, base_pixels);
    // b is a copy of a, so both paths start from identical pixels.
    RgbaSurface b = a;
    blend_glyph_coverage(a, x, y, w, h, cov, colour, italic);
    detail::blend_glyph_coverage_reference(b, x, y, w, h, cov, colour, italic);
    checksum_fast = base::fnv1a64(a.data(), checksum_fast);
    checksum_ref = base::fnv1a64(b.data(), checksum_ref);
    // The test stops at the first round whose surfaces differ and names that round.
    ASSERT_EQ(a, b) << "round " << round;
  }
  EXPECT_EQ(checksum_fast, checksum_ref);
}

// The glyph is a fully covered column 1 wide and 8 tall, drawn at x 1 with italic on.
TEST(BlendGlyphCoverage, ItalicShiftsTopRowsRight) {
  RgbaSurface s = filled(6, 8, kClear);
  const std::vector<std::uint8_t> cov(8, 255);
  blend_glyph_coverage(s, 1, 0, 1, 8, cov, kWhite.packed(), true);
  // Under integer division, row 0 moves 8/4 = 2 columns, rows 1–4 move 1, and rows 5–7 stay at x
  // 1.
  const int want[8] = {3, 2, 2, 2, 2, 1, 1, 1};  // x + (8 − i) / 4
  for (int i = 0; i < 8; ++i) EXPECT_EQ(painted_columns(s, i, kClear), std::vector<int>{want[i]}) << "row " << i;
}

TEST(BlendGlyphCoverage, ClipsPixelByPixelAndRefusesShortCoverage) {
  RgbaSurface s = filled(4, 2, kClear);
  const std::vector<std::uint8_t> cov = {10, 20, 255, 255, 30, 40, 255, 255};
  // The bitmap's first row lands on surface row 1, and its second row falls below the surface.
  // Columns −2 and −1 are cut, so only the 255 bytes in bitmap columns 2 and 3 land, on surface
  // columns 0 and 1.
  blend_glyph_coverage(s, -2, 1, 4, 2, cov, kWhite.packed(), false);
  EXPECT_EQ(painted_columns(s, 0, kClear), std::vector<int>{});
  EXPECT_EQ(painted_columns(s, 1, kClear), (std::vector<int>{0, 1}));

  RgbaSurface t = filled(4, 4, kClear);
  blend_glyph_coverage(t, 0, 0, 3, 3, cov, kWhite.packed(), false);  // 8 bytes for 9 pixels
  // A maximal width makes width × height overflow, and nothing may be drawn.
  blend_glyph_coverage(t, 0, 0, std::numeric_limits<std::size_t>::max(), 2, cov, kWhite.packed(), false);
  // These coordinates are far outside the surface on both axes, and italic is also on.
  blend_glyph_coverage(t, std::numeric_limits<std::int64_t>::max() / 2, std::numeric_limits<std::int64_t>::min() / 2,
                       2, 2, cov, kWhite.packed(), true);
  // None of the three calls may touch the surface.
  EXPECT_EQ(painted_count(t, kClear), 0);
}

// This builds a one-pixel glyph at full coverage. Every other field keeps LayoutGlyph's defaults.
render::LayoutGlyph dot_glyph(Color colour) {
  render::LayoutGlyph g;
  g.coverage = {255};
  g.bitmap_width = 1;
  g.bitmap_height = 1;
  g.colour = colour;
  return g;
}

// For width 1 the ring is the 3 × 3 square less its centre (9 − 1 = 8). Width 7 paints the same 36
// pixels as width 3. Width 2 gives 20, fewer than the 24 of a full 5 × 5 square less its centre.
TEST(DrawBaselineGlyph, OutlineRingsByRadius) {
  struct Case {
    std::uint32_t width;
    int offsets;
  } cases[] = {{1, 8}, {2, 20}, {3, 36}, {7, 36}};
  for (const Case& c : cases) {
    RgbaSurface s = filled(9, 9, kClear);
    // The body is clear, so every painted pixel comes from the outline. The check at (4, 4)
    // confirms the centre stays clear.
    render::LayoutGlyph g = dot_glyph(kClear);  // the body draws nothing
    g.outline = true;
    g.outline_width = c.width;
    g.outline_colour = kWhite;
    g.ymin = -1;  // top = baseline − ymin − height = baseline
    g.x = 4;
    g.baseline_y = 4;
    draw_baseline_glyph(s, g, 0, 0);
    EXPECT_EQ(painted_count(s, kClear), c.offsets) << "width " << c.width;
    EXPECT_EQ(at(s, 4, 4), kClear);
    if (c.width == 2) {
      EXPECT_EQ(at(s, 2, 2), kClear) << "corner of the 5 × 5 square";
    }
  }
  RgbaSurface s = filled(9, 9, kClear);
  render::LayoutGlyph g = dot_glyph(kWhite);
  g.outline = true;  // width 0: no ring
  // The default outline width is 0, so only the body's one pixel appears.
  draw_baseline_glyph(s, g, 4, 5);
  EXPECT_EQ(painted_count(s, kClear), 1);
}

TEST(DrawBaselineGlyph, PlacesTheBitmapAboveTheBaselineAndOrdersThePasses) {
  RgbaSurface s = filled(12, 12, kClear);
  render::LayoutGlyph g;
  g.coverage = {255, 255, 255};
  g.bitmap_width = 1;
  g.bitmap_height = 3;
  g.xmin = 1;
  g.ymin = 2;
  g.x = 5;
  g.baseline_y = 10;
  g.colour = Color{1, 1, 1, 255};
  draw_baseline_glyph(s, g, 1, 1);  // top-left (1 + 5 + 1, 1 + 10 − 2 − 3) = (7, 6)
  // The three coverage rows fill surface rows 6–8 in column 7, and every other row stays clear.
  for (int y = 0; y < 12; ++y) EXPECT_EQ(painted_columns(s, y, kClear), y >= 6 && y <= 8 ? std::vector<int>{7} : std::vector<int>{}) << y;

  // Shadow, then outline, then body, then bold: each opaque pass covers the one before.
  const Color shadow{10, 0, 0, 255}, outline{0, 20, 0, 255}, body{0, 0, 30, 255};
  RgbaSurface t = filled(8, 8, kClear);
  render::LayoutGlyph d = dot_glyph(body);
  d.shadow = true;
  d.shadow_dx = 1;
  d.shadow_dy = 1;
  d.shadow_colour = shadow;
  d.outline = true;
  d.outline_width = 1;
  d.outline_colour = outline;
  d.bold = true;
  d.ymin = -1;
  // With ymin −1 the dot lands at (3, 3). The shadow goes to (4, 4), and the width-1 outline
  // covers 2..4 on both axes. Bold paints (4, 3). (5, 4) stays clear, so the shadow is not
  // emboldened. The total of 9 is the 3 × 3 square, inside which the shadow and the bold pixel
  // fall.
  draw_baseline_glyph(t, d, 3, 3);
  EXPECT_EQ(at(t, 3, 3), body);
  EXPECT_EQ(at(t, 4, 3), body);     // bold over the outline
  EXPECT_EQ(at(t, 4, 4), outline);  // outline over the shadow
  EXPECT_EQ(at(t, 2, 2), outline);
  EXPECT_EQ(at(t, 5, 4), kClear);
  EXPECT_EQ(painted_count(t, kClear), 9);
}

// Items are added one kind at a time in the order images, run images, glyphs, glyph groups and
// decorations. Each one must overwrite the shared pixel left by the kinds before it.
TEST(DrawTextLayout, LaterItemsCoverEarlierOnes) {
  const Color image_c{1, 0, 0, 255}, run_c{2, 0, 0, 255}, glyph_c{3, 0, 0, 255}, ruby_c{4, 0, 0, 255},
      bar_c{5, 0, 0, 255};
  auto layout_at = [&](int items) {
    // Every item covers the pixel (3, 2) of a layout drawn at (1, 1).
    render::TextLayout l;
    // The 1 × 1 image at (2, 1), plus the layout origin (1, 1), lands on (3, 2).
    l.images.push_back(render::LayoutImage{std::make_shared<RgbaSurface>(filled(1, 1, image_c)), 2, 1});
    if (items > 1) {
      render::LayoutRunImage run;
      run.coverage = {255};
      run.bitmap_width = 1;
      run.bitmap_height = 1;
      run.colour = run_c;
      run.italic = true;  // never applied to run images
      run.x = 1;
      run.offset_x = 1;
      run.baseline_y = 3;
      run.offset_y = -2;
      l.run_images.push_back(run);
    }
    if (items > 2) {
      render::LayoutGlyph g = dot_glyph(glyph_c);
      g.x = 2;
      g.baseline_y = 2;  // top = 2 − 0 − 1 = 1
      l.glyphs.push_back(g);
    }
    if (items > 3) {
      render::LayoutGlyph g = dot_glyph(ruby_c);
      g.x = 2;
      g.baseline_y = 2;
      // The group's offsets are all zero, so its glyph lands exactly where the plain glyph does.
      l.glyph_groups.push_back(render::LayoutGlyphGroup{{g}, 0, 0, 0, 0});
    }
    if (items > 4) l.decorations.push_back(render::LayoutUnderline{-5, 1, 10, bar_c});
    return l;
  };
  const Color want[] = {image_c, run_c, glyph_c, ruby_c, bar_c};
  for (int items = 1; items <= 5; ++items) {
    RgbaSurface s = filled(6, 5, kClear);
    draw_text_layout(layout_at(items), s, 1, 1);
    EXPECT_EQ(at(s, 3, 2), want[items - 1]) << items << " items";
    // The first four items stack on one pixel, so the count stays at 1 until the bar is added.
    EXPECT_EQ(painted_count(s, kClear), items == 5 ? 6 : 1) << items << " items";  // the bar runs from x 0 to 5
  }
}

// Each item here is empty, too short, or placed at int32 extremes. Sums such as origin max + x max
// + shadow_dx max must not wrap back onto the 4 × 4 surface.
TEST(DrawTextLayout, DrawsNothingForEmptyItemsAndFarPositions) {
  render::TextLayout l;
  l.images.push_back(render::LayoutImage{nullptr, 0, 0});
  render::LayoutRunImage run;
  run.bitmap_width = 2;
  run.bitmap_height = 2;  // no coverage
  run.colour = kWhite;
  l.run_images.push_back(run);
  // Three bytes for a 2 × 2 bitmap, which must be refused rather than read past its end.
  run.coverage = {255, 255, 255};  // shorter than 2 × 2
  l.run_images.push_back(run);
  render::LayoutGlyph g = dot_glyph(kWhite);
  g.x = std::numeric_limits<std::int32_t>::max();
  g.xmin = std::numeric_limits<std::int32_t>::max();
  g.shadow = true;
  g.shadow_dx = std::numeric_limits<std::int32_t>::max();
  g.shadow_colour = kWhite;
  l.glyphs.push_back(g);
  g = dot_glyph(kWhite);
  g.baseline_y = std::numeric_limits<std::int32_t>::min();
  g.ymin = std::numeric_limits<std::int32_t>::max();
  g.italic = true;
  l.glyphs.push_back(g);
  // These underlines have a negative third field or an extreme first field.
  l.decorations.push_back(render::LayoutUnderline{0, 0, -5, kWhite});
  l.decorations.push_back(render::LayoutUnderline{std::numeric_limits<std::int32_t>::max(), 0, 100, kWhite});
  l.decorations.push_back(render::LayoutUnderline{std::numeric_limits<std::int32_t>::min(), 0, 100, kWhite});
  RgbaSurface s = filled(4, 4, kClear);
  // The layout is drawn once at the int32 maximum origin and once at the origin, and neither draw
  // may paint.
  draw_text_layout(l, s, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max());
  draw_text_layout(l, s, 0, 0);
  EXPECT_EQ(painted_count(s, kClear), 0);
}

}  // namespace
}  // namespace brv::text
