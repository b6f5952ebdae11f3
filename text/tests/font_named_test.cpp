// Named fonts on the simple path: bitmap fonts against the custom font policy, name matching,
// the named glyph cache and named line metrics; game fonts and bitmap-font registration.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "brenvoria/formats/bitmap_font.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font.h"
#include "brenvoria/tools/formats_wvk.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

using testing::box_font;

std::string box(const char* name) { return box_font(name).string(); }

// A bitmap font named `face` with 'A' and 'Z' (2 x 3 boxes, advance 9) and nothing else.
formats::PixelFont pixel_font(const std::string& face, std::uint16_t advance = 9) {
  tools::WvkFixture f;
  f.face_name = face;
  const std::vector<std::uint8_t> pixels(6, 200);
  const auto rows = tools::wvk_glyph_rows(2, 3, pixels);
  f.glyphs = {{0x41, 2, 3, 1, 3, advance, 0, 0},
              {0x5A, 2, 3, 1, 3, advance, 0, static_cast<std::uint32_t>(rows.size())}};
  f.bitmap = rows;
  f.bitmap.insert(f.bitmap.end(), rows.begin(), rows.end());
  auto font = formats::read_wvk_font(tools::write_wvk(f));
  EXPECT_TRUE(font.has_value());
  return std::move(*font);
}

class NamedFontTest : public ::testing::Test {
 protected:
  // The set's loading operations publish to the process's font settings.
  testing::KeepFontSettings keep_settings_;
  testing::FontRoot root_;
  FontSet set_;
};

TEST_F(NamedFontTest, BitmapFontsAndThePolicy) {
  set_.add_pixel_font("Pix", pixel_font("PixFace"));
  ASSERT_TRUE(set_.load_custom_font(box("box_latin.ttf"), false));

  // Policy off: the named bitmap font wins even over the custom font.
  auto g = set_.rasterize_glyph(" pix ", 'A', 10.0f);
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->metrics.advance_width, 9.0f);
  EXPECT_EQ(g->metrics.xmin, 1);
  EXPECT_EQ(g->metrics.ymin, 0);
  EXPECT_EQ(g->coverage, std::vector<std::uint8_t>(6, 200));
  EXPECT_EQ(g->metrics.bounds_width, 0.0f);
  EXPECT_TRUE(set_.named_glyph_cache.map.empty());  // bitmap glyphs are never cached

  // Policy on: the custom font first, the bitmap font only where the custom font has nothing.
  ASSERT_TRUE(set_.load_custom_font(box("box_cjk.ttf"), true));
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("Pix", U'中', 10.0f)->metrics.advance_width, testing::kCjkAdvance);
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("Pix", 'A', 10.0f)->metrics.advance_width, 9.0f);
  // Neither has it, nothing loaded: nothing.
  EXPECT_FALSE(set_.rasterize_glyph("Pix", 'b', 10.0f).has_value());
}

TEST_F(NamedFontTest, BitmapFontsWithoutVectorFaces) {
  set_.add_pixel_font("one", pixel_font("Face1", 7));
  set_.add_pixel_font("two", pixel_font("Face2", 8));
  // No custom font and no loaded face: the first bitmap font with the character, any name.
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("nothing", 'A', 10.0f)->metrics.advance_width, 7.0f);
  EXPECT_FLOAT_EQ(set_.rasterize_glyph(std::nullopt, 'Z', 10.0f)->metrics.advance_width, 7.0f);
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("TWO", 'A', 10.0f)->metrics.advance_width, 8.0f);
  // Once a vector face exists, an unknown name consults no bitmap font.
  ASSERT_TRUE(set_.add_labelled_font("Latin", box("box_latin.ttf")));
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("nothing", 'A', 10.0f)->metrics.advance_width, testing::kLatinAdvance);
  const auto pg = set_.pixel_glyph("two", 'Z');
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->first, 1u);
  EXPECT_FALSE(set_.pixel_glyph("two", 'q').has_value());
}

TEST_F(NamedFontTest, PixelFontNames) {
  set_.add_pixel_font("Label", pixel_font("Shared"));
  set_.add_pixel_font("label", pixel_font("Shared"));
  set_.add_pixel_font("other", pixel_font("Label"));
  // The label maps to the newest font; a face name only when not mapped yet.
  EXPECT_EQ(set_.pixel_font_names.at("label"), 1u);
  EXPECT_EQ(set_.pixel_font_names.at("shared"), 0u);
  EXPECT_EQ(set_.pixel_font_names.at("other"), 2u);
  EXPECT_EQ(set_.pixel_fonts.size(), 3u);
  EXPECT_EQ(set_.pixel_fonts[0].first, "Label");
}

TEST_F(NamedFontTest, NameCandidatesAndTheNamedCache) {
  ASSERT_TRUE(set_.add_labelled_font("Serif", box("box_cjk.ttf")));
  ASSERT_TRUE(set_.add_labelled_font("Sans", box("box_latin.ttf")));
  ASSERT_TRUE(set_.add_labelled_font("sans", box("box_all.ttf")));  // case-only repeat: both kept
  EXPECT_EQ(set_.loaded_faces.size(), 3u);
  EXPECT_EQ(set_.face_names.at("sans"), 2u);

  EXPECT_EQ(set_.named_face_candidates("SANS"), (std::vector<std::size_t>{2, 0, 1}));
  // A partial match: the first key in byte order containing the name or contained in it.
  EXPECT_EQ(set_.named_face_candidates("ser"), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(set_.named_face_candidates("sans-serif-bold"), (std::vector<std::size_t>{2, 0, 1}));
  // A blank name: every key contains the empty text, so the first key in order comes first.
  EXPECT_EQ(set_.named_face_candidates("  "), (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_EQ(set_.named_face_candidates(std::nullopt), (std::vector<std::size_t>{0, 1, 2}));

  // The first candidate with the glyph, else the first candidate.
  EXPECT_EQ(set_.named_face_for_char("serif", 'A'), 1u);
  EXPECT_EQ(set_.named_face_for_char("serif", U'\u2603'), 0u);
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("serif", U'\u2603', 10.0f)->metrics.advance_width, testing::kCjkAdvance);
  EXPECT_EQ(set_.named_glyph_cache.size(), 1u);
  ASSERT_TRUE(set_.rasterize_glyph("serif", U'\u2603', 10.0f));
  EXPECT_EQ(set_.named_glyph_cache.size(), 1u);

  // The policy empties the named cache only when it changes.
  set_.set_custom_font_policy(true);
  EXPECT_EQ(set_.named_glyph_cache.size(), 0u);
  ASSERT_TRUE(set_.rasterize_glyph("serif", 'A', 10.0f));
  set_.set_custom_font_policy(true);
  EXPECT_EQ(set_.named_glyph_cache.size(), 1u);
}

TEST_F(NamedFontTest, NamedLineMetrics) {
  EXPECT_FALSE(set_.face_line_metrics("x", 10.0f).has_value());
  ASSERT_TRUE(set_.add_labelled_font("dejavu", testing::kDejaVu.string()));
  ASSERT_TRUE(set_.add_labelled_font("box", box("box_latin.ttf")));
  EXPECT_FLOAT_EQ(set_.face_line_metrics("box", 10.0f)->ascent, 8.0f);
  EXPECT_NEAR(set_.face_line_metrics("dejavu", 10.0f)->ascent, 10.0f * 1901 / 2048, 1e-3);
  // With a custom font its metrics serve every name.
  ASSERT_TRUE(set_.load_custom_font(box("box_cjk.ttf"), false));
  EXPECT_FLOAT_EQ(set_.face_line_metrics("dejavu", 10.0f)->ascent, 8.0f);
  EXPECT_FLOAT_EQ(set_.face_line_metrics("dejavu", 2.0f)->ascent, 3.2f);
}

TEST_F(NamedFontTest, GameFonts) {
  ASSERT_TRUE(set_.add_labelled_font("first", box("box_cjk.ttf")));
  ASSERT_TRUE(set_.rasterize_glyph("first", 'x', 10.0f));
  set_.add_game_font("GameFont", test_support::read_file(box_font("box_latin.ttf")));
  ASSERT_EQ(set_.loaded_faces.size(), 2u);
  EXPECT_EQ(set_.loaded_faces[1].name, "GameFont");
  EXPECT_FALSE(set_.loaded_paths[1].has_value());
  EXPECT_EQ(set_.face_names.at("gamefont"), 1u);
  EXPECT_TRUE(set_.named_glyph_cache.map.empty());
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("gamefont", 'A', 10.0f)->metrics.advance_width, testing::kLatinAdvance);
  // Unloadable fonts are dropped without a trace.
  set_.add_game_font("bad", base::Bytes(100, 1));
  set_.add_game_font("cff2", test_support::read_file(box_font("box_cff2.otf")));
  EXPECT_EQ(set_.loaded_faces.size(), 2u);
  EXPECT_FALSE(set_.face_names.contains("bad"));
}

// A name's resolution is kept between glyphs; every font added afterwards is still seen by the
// next glyph of that name, and a cache hit hands out the cached glyph itself.
TEST_F(NamedFontTest, KeptNameResolutionFollowsAddedFonts) {
  ASSERT_TRUE(set_.add_labelled_font("base", box("box_cjk.ttf")));
  const SharedRaster first = set_.rasterize_glyph_shared("Late", U'中', 10.0f);
  ASSERT_TRUE(first);
  EXPECT_FLOAT_EQ(first->metrics.advance_width, testing::kCjkAdvance);
  EXPECT_EQ(set_.rasterize_glyph_shared("Late", U'中', 10.0f), first);

  struct Step {
    const char* what;
    std::function<void()> add;
    char32_t ch;
    float advance;  // of that character named "Late" afterwards
  };
  const std::vector<Step> steps = {
      {"a face named after it", [&] { ASSERT_TRUE(set_.add_labelled_font("late", box("box_all.ttf"))); }, U'A',
       testing::kAllAdvance},
      {"a host font in front", [&] { ASSERT_TRUE(set_.load_host_font(box("box_latin.ttf"))); }, U'A',
       testing::kAllAdvance},
      {"a game font of the same name",
       [&] { set_.add_game_font("LATE", test_support::read_file(box_font("box_accent.ttf"))); }, U'\u00C0',
       testing::kAccentAdvance},
      {"a bitmap font of the same name", [&] { set_.add_pixel_font("late", pixel_font("LateFace")); }, U'A', 9.0f},
  };
  for (const auto& s : steps) {
    (void)set_.rasterize_glyph("Late", s.ch, 10.0f);  // resolved before the font is added
    s.add();
    const auto g = set_.rasterize_glyph("Late", s.ch, 10.0f);
    ASSERT_TRUE(g) << s.what;
    EXPECT_NEAR(g->metrics.advance_width, s.advance, 1e-3) << s.what;
  }
  // Other names resolve on their own.
  EXPECT_FLOAT_EQ(set_.rasterize_glyph("base", U'中', 10.0f)->metrics.advance_width, testing::kCjkAdvance);
  EXPECT_FLOAT_EQ(set_.rasterize_glyph(std::nullopt, 'A', 10.0f)->metrics.advance_width, testing::kLatinAdvance);
}

}  // namespace
}  // namespace brv::text
