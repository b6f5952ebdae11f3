// Loading faces: the CFF2 refusal, the override table against real and disagreeing fonts,
// collections, refusals with the rasteriser's texts, glyph lookup, rasterisation and metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font_face.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

using testing::box_font;

FaceHandle load(const std::filesystem::path& p, std::uint32_t index = 0) {
  auto face = load_font_face(test_support::read_file(p), FontLoadSettings{index, 40.0f, false});
  EXPECT_TRUE(face.has_value()) << p << ": " << (face ? "" : face.error());
  return face ? *face : nullptr;
}

TEST(LoadFontFace, RefusesCff2BeforeRasterising) {
  auto face = load_font_face(test_support::read_file(box_font("box_cff2.otf")), {});
  ASSERT_FALSE(face.has_value());
  EXPECT_EQ(face.error(), kCff2RefusalText);
}

TEST(LoadFontFace, OverrideTable) {
  // Parser and rasteriser agree everywhere on a real font.
  auto dejavu = load(testing::kDejaVu);
  ASSERT_TRUE(dejavu);
  EXPECT_TRUE(dejavu->override_table().empty());
  EXPECT_GT(dejavu->glyph_index('A'), 0);

  // (3,1) maps A B C to their boxes, (3,10) maps A, B to C's box, and D. The rasteriser reads
  // (3,10); the parser's first-in-order lookup differs on B and C only.
  auto disagree = load(box_font("box_disagree.ttf"));
  ASSERT_TRUE(disagree);
  const std::vector<GlyphOverride> expected = {{'B', 2}, {'C', 3}};
  EXPECT_EQ(std::vector<GlyphOverride>(disagree->override_table().begin(), disagree->override_table().end()),
            expected);
  EXPECT_EQ(disagree->glyph_index('A'), 1);
  EXPECT_EQ(disagree->glyph_index('B'), 2);
  EXPECT_EQ(disagree->glyph_index('C'), 3);
  EXPECT_EQ(disagree->glyph_index('D'), 4);
  EXPECT_EQ(disagree->glyph_index('E'), 0);

  // A CFF-outline font loads with an empty table too.
  auto cff = load(box_font("box_cff.otf"));
  ASSERT_TRUE(cff);
  EXPECT_TRUE(cff->override_table().empty());
  EXPECT_GT(cff->glyph_index('x'), 0);
}

TEST(LoadFontFace, CollectionsAndRefusals) {
  auto wqy0 = load(testing::kWqy, 0);
  auto wqy1 = load(testing::kWqy, 1);
  ASSERT_TRUE(wqy0 && wqy1);
  for (const auto& f : {wqy0, wqy1}) {
    EXPECT_GT(f->glyph_index(U'日'), 0);
    EXPECT_GT(f->glyph_index(U'あ'), 0);
    EXPECT_GT(f->glyph_index(U'한'), 0);
  }
  EXPECT_FALSE(load_font_face(test_support::read_file(testing::kWqy), FontLoadSettings{2, 40.0f, false}));

  auto pair1 = load(box_font("box_pair.ttc"), 1);
  ASSERT_TRUE(pair1);
  EXPECT_GT(pair1->glyph_index(U'한'), 0);
  EXPECT_EQ(load(box_font("box_pair.ttc"), 0)->glyph_index(U'한'), 0);

  // Bytes neither reading can open: the rasteriser's own text.
  auto junk = load_font_face(base::Bytes(11, 0), {});
  ASSERT_FALSE(junk.has_value());
  EXPECT_FALSE(junk.error().empty());
  EXPECT_NE(junk.error(), kCff2RefusalText);
  EXPECT_FALSE(load_font_face(base::Bytes{}, {}).has_value());
  EXPECT_FALSE(load_font_face(test_support::read_file(box_font("box_latin.ttf")), FontLoadSettings{0x10000, 40, false}));
}

TEST(FontFace, RasterisesBoxesWithUnroundedAdvances) {
  auto face = load(box_font("box_latin.ttf"));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->units_per_em(), 1000.0f);
  // The box spans x 50..450 and y 0..700 of a 1000-unit em with a 500-unit advance: at 10 px
  // 0.5..4.5 px wide, so five columns with half-covered edges.
  const RasterGlyph g = face->rasterize(face->glyph_index('A'), 10.0f);
  EXPECT_EQ(g.metrics.width, 5u);
  EXPECT_EQ(g.metrics.height, 7u);
  EXPECT_EQ(g.metrics.xmin, 0);
  EXPECT_EQ(g.metrics.ymin, 0);
  EXPECT_FLOAT_EQ(g.metrics.advance_width, 5.0f);
  EXPECT_FLOAT_EQ(g.metrics.bounds_x, 0.5f);
  EXPECT_FLOAT_EQ(g.metrics.bounds_height, 7.0f);
  ASSERT_EQ(g.coverage.size(), 35u);
  EXPECT_EQ(g.coverage[2], 255);
  EXPECT_NEAR(g.coverage[0], 128, 2);
  // A fractional size keeps its fraction in the advance.
  EXPECT_NEAR(face->rasterize(face->glyph_index('A'), 10.5f).metrics.advance_width, 5.25f, 1e-4);
  // A glyph index past the font: empty, no advance.
  const RasterGlyph bad = face->rasterize(60000, 10.0f);
  EXPECT_TRUE(bad.coverage.empty());
  EXPECT_EQ(bad.metrics, GlyphMetrics{});

  const auto lm = face->line_metrics(10.0f);
  ASSERT_TRUE(lm.has_value());
  EXPECT_FLOAT_EQ(lm->ascent, 8.0f);
  EXPECT_FLOAT_EQ(lm->descent, -2.0f);
  EXPECT_FLOAT_EQ(lm->line_gap, 1.0f);
  EXPECT_FLOAT_EQ(lm->new_line_size, 11.0f);
}

TEST(FontFace, DejaVuGlyphAtLargeSize) {
  auto face = load(testing::kDejaVu);
  ASSERT_TRUE(face);
  const RasterGlyph g = face->rasterize(face->glyph_index('W'), 256.0f);
  EXPECT_GT(g.metrics.width, 100u);
  EXPECT_EQ(g.coverage.size(), g.metrics.width * g.metrics.height);
  EXPECT_GT(g.metrics.advance_width, 200.0f);
}

}  // namespace
}  // namespace brv::text
