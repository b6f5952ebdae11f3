// The simple layout path and the layout entry over the Latin box font: line breaking by the
// punctuation classes and the word rule, placement of lines, rubies, images and decorations,
// sizes and scales, path choice and shrink to fit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brenvoria/text/layout.h"
#include "layout_test_support.h"

namespace brv::text {
namespace {

using testing::break_run;
using testing::lines_of;
using testing::plain_style;
using testing::text_run;
using testing::wrapped;

class SimpleLayout : public testing::BoxFontLayout {};

// At 20 px every glyph advances 10; a character without a glyph advances 1.
TEST_F(SimpleLayout, LineBreakingRules) {
  struct Case {
    const char* name;
    std::vector<render::TextRun> runs;
    render::TextLayoutStyle style;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"closing punctuation hangs past the edge", {text_run("ab.")}, wrapped(20), {"ab."}},
      {"the ideographic full stop hangs too", {text_run("ab\u3002c")}, wrapped(20), {"ab\u3002", "c"}},
      {"an opening bracket is carried with the next character", {text_run("ab\u300Cc")}, wrapped(30), {"ab", "\u300Cc"}},
      {"a lone bracket stays", {text_run("\u300Cc")}, wrapped(5), {"\u300C", "c"}},
      {"with word wrap a bracket before a word stays", {text_run("ab(cd")}, wrapped(30, true), {"ab(", "cd"}},
      {"word wrap moves the second word, the space stays", {text_run("ab cd")}, wrapped(40, true), {"ab ", "cd"}},
      {"digits move whole", {text_run("ab 123")}, wrapped(50, true), {"ab ", "123"}},
      {"a word longer than the line is split", {text_run("abcdef")}, wrapped(30, true), {"abc", "def"}},
      {"without word wrap words split anywhere", {text_run("ab cd")}, wrapped(40), {"ab c", "d"}},
      {"a space starting a wrapped line is dropped", {text_run("abc d")}, wrapped(30), {"abc", "d"}},
      {"a space after a forced break stays", {text_run("ab"), break_run(), text_run(" c")}, wrapped(100), {"ab", " c"}},
      {"a line feed breaks, a carriage return vanishes", {text_run("a\r\nb")}, {}, {"a", "b"}},
      {"wrap off never breaks", {text_run("abcdef")}, render::TextLayoutStyle{}, {"abcdef"}},
      {"carried words keep wrapping line after line", {text_run("ab cd ef gh")}, wrapped(40, true),
       {"ab ", "cd ", "ef ", "gh"}},
      {"a carried word then a forced break and an empty line", {text_run("ab cde\n\nf")}, wrapped(40, true),
       {"ab ", "cde", "f"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(layout_text_simple(c.runs, fonts_, c.style, 1.0f)), c.lines) << c.name;
}

TEST_F(SimpleLayout, PlacementOfLines) {
  // Centred: the kept space counts in the first line's width.
  auto style = wrapped(40, true);
  style.align = render::TextAlign::Centre;
  auto layout = layout_text_simple({text_run("ab cd")}, fonts_, style, 1.0f);
  ASSERT_EQ(layout.glyphs.size(), 5u);
  EXPECT_EQ(layout.glyphs[0].x, 5);   // (40 - 30) / 2
  EXPECT_EQ(layout.glyphs[3].x, 10);  // (40 - 20) / 2
  EXPECT_EQ(layout.width, 40u);
  // Lines of ascent 16 and descent 4 (box font: 80 % and 20 % of 20 px).
  EXPECT_EQ(layout.glyphs[0].baseline_y, 16);
  EXPECT_EQ(layout.glyphs[3].baseline_y, 36);
  EXPECT_EQ(layout.height, 40u);
  // Right alignment: any value other than Left and Centre.
  style.align = static_cast<render::TextAlign>(7);
  layout = layout_text_simple({text_run("ab cd")}, fonts_, style, 1.0f);
  EXPECT_EQ(layout.glyphs[0].x, 10);
  EXPECT_EQ(layout.glyphs[3].x, 20);

  // Two breaks: an empty line 22 px high between the texts, line spacing between every two.
  render::TextLayoutStyle spaced;
  spaced.line_spacing = 3;
  layout = layout_text_simple({text_run("ab"), break_run(), break_run(), text_run("cd")}, fonts_, spaced, 1.0f);
  ASSERT_EQ(layout.glyphs.size(), 4u);
  EXPECT_EQ(layout.glyphs[2].baseline_y, 20 + 3 + 22 + 3 + 16);
  EXPECT_EQ(layout.height, 20u + 3 + 22 + 3 + 20);
  // The widest spacing around an empty line adds up in 64 bits; places and height saturate.
  spaced.line_spacing = std::numeric_limits<std::int32_t>::max();
  layout = layout_text_simple({text_run("ab"), break_run(), break_run(), text_run("cd")}, fonts_, spaced, 1.0f);
  ASSERT_EQ(layout.glyphs.size(), 4u);
  EXPECT_EQ(layout.glyphs[2].baseline_y, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(layout.height, std::numeric_limits<std::uint32_t>::max());
  // A trailing break gives no empty last line.
  layout = layout_text_simple({text_run("ab"), break_run()}, fonts_, {}, 1.0f);
  EXPECT_EQ(layout.height, 20u);
  // Nothing at all: one empty line.
  layout = layout_text_simple({}, fonts_, {}, 1.0f);
  EXPECT_EQ(layout.width, 1u);
  EXPECT_EQ(layout.height, 22u);
}

TEST_F(SimpleLayout, AdvancesSpacingBoldAndDecorations) {
  auto st = plain_style();
  st.bold = true;
  st.underline = true;
  st.strikethrough = true;
  render::TextLayoutStyle style;
  style.letter_spacing = 2;
  const auto layout = layout_text_simple({text_run("ab", st)}, fonts_, style, 1.0f);
  ASSERT_EQ(layout.glyphs.size(), 2u);
  EXPECT_EQ(layout.glyphs[0].advance, 13);  // 10 + bold 1 + spacing 2
  EXPECT_EQ(layout.glyphs[1].x, 13);
  ASSERT_EQ(layout.decorations.size(), 4u);
  // Underline 2 below the baseline; strikethrough trunc((trunc(16 / 3) - 16) / 2) = -5 from it.
  EXPECT_EQ(layout.decorations[0].y, 18);
  EXPECT_EQ(layout.decorations[1].y, 11);
  EXPECT_EQ(layout.decorations[0].width, 13);
  EXPECT_EQ(layout.decorations[2].x, 13);
}

TEST_F(SimpleLayout, RubyCentring) {
  // Reading wider than the base: base centred (floor), reading at the cell's left.
  render::TextRun wide{render::TextRun::Ruby{"a", "bcd", std::nullopt, plain_style(), 0.5f}};
  render::TextLayoutStyle style;
  style.ruby_gap = 1;
  auto layout = layout_text_simple({wide}, fonts_, style, 1.0f);
  ASSERT_EQ(layout.glyphs.size(), 1u);
  ASSERT_EQ(layout.glyph_groups.size(), 1u);
  const auto& group = layout.glyph_groups[0];
  EXPECT_EQ(layout.glyphs[0].x, 2);  // floor((15 - 10) / 2)
  EXPECT_EQ(group.cell_width, 15);
  EXPECT_EQ(group.ruby_width, 15u);
  ASSERT_EQ(group.glyphs.size(), 3u);
  EXPECT_EQ(group.glyphs[0].x, 0);
  EXPECT_EQ(group.glyphs[2].x, 10);
  EXPECT_EQ(group.glyphs[0].size, 10.0f);
  // Ruby height ceil(10) + gap 1 above an ascent of 16; the reading's baseline one gap above.
  EXPECT_EQ(layout.glyphs[0].baseline_y, 27);
  EXPECT_EQ(group.baseline_y, 10);
  EXPECT_EQ(layout.height, 31u);
  // Reading narrower than the base: reading centred, truncated; ruby size at least 8.
  render::TextRun narrow{render::TextRun::Ruby{"abc", "d", std::nullopt, plain_style(), 0.1f}};
  layout = layout_text_simple({narrow}, fonts_, style, 1.0f);
  ASSERT_EQ(layout.glyph_groups.size(), 1u);
  EXPECT_EQ(layout.glyph_groups[0].glyphs[0].size, 8.0f);  // max(0.3 * 20, 8)
  EXPECT_EQ(layout.glyph_groups[0].glyphs[0].x, 13);       // (30 - 4) / 2
}

TEST_F(SimpleLayout, InlineImages) {
  auto surface = [](std::uint32_t w, std::uint32_t h) {
    return std::make_shared<const render::RgbaSurface>(*render::RgbaSurface::new_filled(w, h, 0xFF030201u));
  };
  const std::vector<render::TextRun> runs = {text_run("a"), {render::TextRun::Image{surface(8, 12), 0}},
                                             {render::TextRun::Image{surface(8, 12), 5}},
                                             {render::TextRun::Image{nullptr, 0}}, text_run("b")};
  render::TextLayoutStyle style;
  style.letter_spacing = 1;
  const auto layout = layout_text_simple(runs, fonts_, style, 1.0f);
  ASSERT_EQ(layout.images.size(), 3u);
  // On the baseline (16), and hanging 5 below it, which raises the descent to 5.
  EXPECT_EQ(layout.images[0].x, 11);
  EXPECT_EQ(layout.images[0].y, 4);
  EXPECT_EQ(layout.images[1].x, 20);
  EXPECT_EQ(layout.images[1].y, 9);
  // A null image is 0 x 0: only the spacing.
  EXPECT_EQ(layout.images[2].x, 29);
  EXPECT_EQ(layout.images[2].y, 16);
  EXPECT_EQ(layout.glyphs[1].x, 30);
  EXPECT_EQ(layout.height, 21u);
}

TEST_F(SimpleLayout, SizesAndScales) {
  // At scale 1 a size of 8 stays 8 (unclamped); at 1.2 it becomes 10, and the line box grows to
  // 1.15 x size: ceil(11.5) = 12 against 8 + 2.
  auto layout = layout_text_simple({text_run("a", plain_style(8.0f))}, fonts_, {}, 1.0f);
  EXPECT_EQ(layout.glyphs[0].size, 8.0f);
  layout = layout_text_simple({text_run("a", plain_style(8.0f))}, fonts_, {}, 1.2f);
  EXPECT_EQ(layout.glyphs[0].size, 10.0f);
  EXPECT_EQ(layout.glyphs[0].baseline_y, 9);
  EXPECT_EQ(layout.height, 12u);
  // Scripts' odd sizes and spacings give a layout, never undefined behaviour.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  render::TextLayoutStyle odd;
  odd.letter_spacing = std::numeric_limits<std::int32_t>::max();
  odd.line_spacing = std::numeric_limits<std::int32_t>::min();
  odd.ruby_gap = std::numeric_limits<std::int32_t>::max();
  for (float size : {nan, inf, -inf, 1e30f, -5.0f, 0.0f}) {
    for (float scale : {1.0f, 1.5f}) {
      const std::vector<render::TextRun> runs = {
          text_run("ab\ncd", plain_style(size)), {render::TextRun::Ruby{"x", "yz", std::nullopt, plain_style(size), nan}}};
      const auto l = layout_text_simple(runs, fonts_, odd, scale);
      EXPECT_GE(l.width, 1u);
      EXPECT_GE(l.height, 1u);
    }
  }
}

TEST_F(SimpleLayout, EntryChoosesThePathAndShrinks) {
  // An empty run list: one empty line.
  auto layout = layout_text({}, fonts_, {});
  EXPECT_EQ(layout.width, 1u);
  EXPECT_EQ(layout.height, 22u);
  // A ruby group shows the simple path; a Khmer letter or a Thai reading sends all to the
  // shaping path, which makes no ruby groups.
  const render::TextRun ruby{render::TextRun::Ruby{"a", "b", std::nullopt, plain_style(), 0.5f}};
  EXPECT_EQ(layout_text({ruby}, fonts_, {}).glyph_groups.size(), 1u);
  EXPECT_TRUE(layout_text({ruby, text_run("x\u1780")}, fonts_, {}).glyph_groups.empty());
  const render::TextRun thai_reading{render::TextRun::Ruby{"a", "\u0E44\u0E17\u0E22", std::nullopt, plain_style(), 0.5f}};
  EXPECT_TRUE(layout_text({thai_reading}, fonts_, {}).glyph_groups.empty());
  render::TextLayoutStyle forced;
  forced.force_shaping = true;
  EXPECT_TRUE(layout_text({ruby}, fonts_, forced).glyph_groups.empty());

  // Shrink: never at text scale 1; at 2 in a tiny box, the seventh retry (0.42 x 2) stands.
  render::TextLayoutStyle boxed;
  boxed.max_height = 5;
  fonts_.text_scale = 1.0f;
  layout = layout_text({text_run("ab")}, fonts_, boxed);
  EXPECT_EQ(layout.height, 20u);
  fonts_.text_scale = 2.0f;
  layout = layout_text({text_run("ab")}, fonts_, boxed);
  EXPECT_EQ(layout.glyphs[0].size, 20.0f * (0.42f * 2.0f));
  // The first retry that fits stops the loop: at 0.66 x 2 the line is ceil(1.15 x 26.4) = 31 high.
  boxed.max_height = 31;
  layout = layout_text({text_run("ab")}, fonts_, boxed);
  EXPECT_EQ(layout.glyphs[0].size, 20.0f * (0.66f * 2.0f));
  EXPECT_EQ(layout.height, 31u);
}

// Glyphs of one character share one bitmap with the glyph cache, and a layout keeps its
// bitmaps when the cache is emptied afterwards.
TEST_F(SimpleLayout, GlyphsShareTheirBitmapAndOutliveTheCache) {
  const render::TextLayout layout = layout_text_simple({text_run("AbA"), text_run("A", plain_style(30.0f))}, fonts_,
                                                       render::TextLayoutStyle{}, 1.0f);
  ASSERT_EQ(layout.glyphs.size(), 4u);
  const auto& g = layout.glyphs;
  ASSERT_FALSE(g[0].coverage.empty());
  EXPECT_EQ(g[0].coverage.data(), g[2].coverage.data());
  EXPECT_NE(g[0].coverage.data(), g[1].coverage.data());
  EXPECT_NE(g[0].coverage.data(), g[3].coverage.data());  // another size
  const auto expected = fonts_.rasterize_glyph(std::nullopt, 'A', 20.0f)->coverage;
  fonts_.clear_caches();
  EXPECT_EQ(std::vector<std::uint8_t>(g[2].coverage.begin(), g[2].coverage.end()), expected);
  EXPECT_EQ(g[2].coverage.size(), g[2].bitmap_width * g[2].bitmap_height);
}

}  // namespace
}  // namespace brv::text
