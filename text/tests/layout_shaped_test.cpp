// The shaping layout path: paragraphs and their styles, right-to-left paragraphs, tokens and
// line filling, line boxes and placement, compression of shaped lines that are too wide.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/layout.h"
#include "layout_test_support.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;

using testing::break_run;
using testing::lines_of;
using testing::plain_style;
using testing::text_run;
using testing::wrapped;

class ShapedLayout : public testing::BoxFontLayout {
 protected:
  render::TextLayout shaped(const std::vector<render::TextRun>& runs, render::TextLayoutStyle style = {}) {
    style.force_shaping = true;
    return layout_text(runs, fonts_, style);
  }
};

render::TextRunStyle coloured(std::uint8_t r, std::uint8_t b) {
  auto s = plain_style();
  s.colour = {r, 0, b, 255};
  return s;
}

TEST_F(ShapedLayout, ParagraphsTakeTheirFirstRunsStyle) {
  const auto red = coloured(255, 0);
  const auto blue = coloured(0, 255);
  // Directly following runs: one paragraph, all red.
  auto layout = shaped({text_run("ab", red), text_run("cd", blue)});
  ASSERT_EQ(layout.glyphs.size(), 4u);
  EXPECT_EQ(layout.glyphs[3].colour, red.colour);
  EXPECT_EQ(lines_of(layout), (std::vector<std::string>{"abcd"}));
  // A break run keeps the style for the next paragraph.
  layout = shaped({text_run("ab", red), break_run(), text_run("cd", blue)});
  EXPECT_EQ(lines_of(layout), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(layout.glyphs[3].colour, red.colour);
  // A line feed starts a paragraph in the style of the run that holds it.
  layout = shaped({text_run("ab", red), text_run("c\r\nd", blue)});
  EXPECT_EQ(lines_of(layout), (std::vector<std::string>{"abc", "d"}));
  EXPECT_EQ(layout.glyphs[2].colour, red.colour);
  EXPECT_EQ(layout.glyphs[3].colour, blue.colour);
  // Rubies give their base text only; images are dropped.
  layout = shaped({{render::TextRun::Ruby{"ab", "xyz", std::nullopt, red, 0.5f}}, {render::TextRun::Image{nullptr, 3}}});
  EXPECT_EQ(lines_of(layout), (std::vector<std::string>{"ab"}));
  EXPECT_TRUE(layout.images.empty());
  EXPECT_TRUE(layout.glyph_groups.empty());
}

TEST_F(ShapedLayout, EmptyParagraphHeightFromBaseMetricsAndOutline) {
  // Only an image: one empty paragraph in the default style (22 px, outline 1): base ascent
  // max(ceil(0.78 x 22), ceil(17.6)) = 18, descent max(ceil(4.84), ceil(4.4)) = 5, plus the
  // outline margins (o + 1 above, o below).
  auto layout = shaped({{render::TextRun::Image{nullptr, 0}}});
  EXPECT_TRUE(layout.glyphs.empty());
  EXPECT_EQ(layout.height, 18u + 2 + 5 + 1);
  EXPECT_EQ(layout.width, 1u);
  layout = shaped({});
  EXPECT_EQ(layout.height, 26u);
  // An outline of 5 counts as 3 everywhere, in the available width too (30 - 6 = 24: "ab" fits).
  auto st = plain_style();
  st.outline_width = 5;
  layout = shaped({text_run("abc", st)}, wrapped(30));
  EXPECT_EQ(lines_of(layout), (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(layout.glyphs[0].baseline_y, 16 + 3 + 1);
  EXPECT_EQ(layout.height, (20u + 8) * 2 + 2);
}

TEST_F(ShapedLayout, RightToLeftLanguagesAlignRight) {
  struct Case {
    std::optional<std::string> language;
    std::int32_t first_x;
  };
  // "ab" is 20 wide in a 100-pixel box.
  const std::vector<Case> cases = {{"ar-EG", 80}, {" HE ", 80}, {"fa_IR", 80}, {"ara", 0}, {"en", 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    auto style = wrapped(100);
    style.language = c.language;
    const auto layout = shaped({text_run("ab")}, style);
    ASSERT_EQ(layout.glyphs.size(), 2u);
    EXPECT_EQ(layout.glyphs[0].x, c.first_x) << c.language.value_or("none");
  }
  // Centre stays centred.
  auto style = wrapped(100);
  style.language = "he";
  style.align = render::TextAlign::Centre;
  EXPECT_EQ(shaped({text_run("ab")}, style).glyphs[0].x, 40);
}

TEST_F(ShapedLayout, LineFilling) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t max_width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"the trailing space of a closed line is removed", "abc de", 50, {"abc", "de"}},
      {"two spaces at the break vanish", "abcd  ef", 50, {"abcd", "ef"}},
      {"a hyphen ends a word", "ab-cd", 30, {"ab-", "cd"}},
      {"closers attach to their word", "ab cd.", 50, {"ab", "cd."}},
      {"a word longer than the box is split between clusters", "abcdefgh", 30, {"abc", "def", "gh"}},
      {"after a closed line the token may still be split", "ab cdefgh", 40, {"ab", "cdef", "gh"}},
      {"an aside within 28 characters moves as a whole", "x (abc def) y", 100, {"x", "(abc def)", "y"}},
      {"a longer aside breaks like other text", "x (abcd efgh ijkl mnop qrst uvwx) y", 100,
       {"x (abcd", "efgh ijkl", "mnop qrst", "uvwx) y"}},
      {"a second opening bracket ends the search", "(a (b) c)", 50, {"(a", "(b)", "c)"}},
      {"format characters are never shown", "a\u00ADb\u200Bc", 100, {"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(shaped({text_run(c.text)}, wrapped(c.max_width))), c.lines) << c.name;
}

TEST_F(ShapedLayout, LineGapAndMarks) {
  // Line spacing 0 still separates lines by 2 pixels.
  auto style = wrapped(20);
  auto layout = shaped({text_run("ab cd")}, style);
  ASSERT_EQ(lines_of(layout).size(), 2u);
  EXPECT_EQ(layout.glyphs[2].baseline_y - layout.glyphs[0].baseline_y, 20 + 1 + 1 + 2);
  style.line_spacing = 4;
  fonts_.text_scale = 1.5f;  // gap round(4 x 1.5) = 6
  layout = shaped({text_run("ab cd", plain_style(20.0f / 1.5f))}, style);
  EXPECT_EQ(layout.glyphs[2].baseline_y - layout.glyphs[0].baseline_y, 20 + 1 + 1 + 6);
  fonts_.text_scale = 1.0f;
  // A combining acute takes no advance and is centred over the letter before it.
  layout = shaped({text_run("ab\u0301")});
  ASSERT_EQ(layout.glyphs.size(), 3u);
  EXPECT_EQ(layout.glyphs[2].advance, 0);
  // Centre of "b" is 10 + 5; the acute (the box font's empty-glyph box) is centred on it.
  const auto& acute = layout.glyphs[2];
  EXPECT_EQ(acute.x, 15 - static_cast<std::int32_t>(acute.bitmap_width / 2) - acute.xmin);
  EXPECT_GT(acute.bitmap_width, 0u);
  EXPECT_EQ(layout.width, 20u);
}

TEST_F(ShapedLayout, MeasureTokenWidth) {
  EXPECT_EQ(measure_token_width("", false, 0, false, fonts_, 20.0f), 0.0f);
  // Box glyph ink ends at 45 % of the size: the last advance is the wider.
  EXPECT_EQ(measure_token_width("ab", false, 0, false, fonts_, 20.0f), 20.0f);
  EXPECT_EQ(measure_token_width("ab", true, 3, false, fonts_, 20.0f), 28.0f);
  // Format characters and marks are not measured; a character without a glyph takes half the size.
  EXPECT_EQ(measure_token_width("a\u200B\u0301\u3042", false, 0, false, fonts_, 20.0f), 20.0f);
}

class ShapedLayoutNoto : public testing::BoxFontLayout {
 protected:
  void SetUp() override {
    BoxFontLayout::SetUp();
    const fs::path deva = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
    if (!fs::exists(deva)) GTEST_SKIP() << "fonts-noto-core is not installed";
    root_.link("/system/fonts/NotoSansDevanagari-Regular.ttf", deva);
    root_.link("/system/fonts/NotoSansThai-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf");
  }
};

std::vector<std::string> run_texts(const render::TextLayout& layout) {
  std::vector<std::string> out;
  for (const auto& r : layout.run_images) out.push_back(r.text);
  return out;
}

TEST_F(ShapedLayoutNoto, NoSpaceScriptsBreakAtZeroWidthSpacesWhenPresent) {
  // A box that holds four letters: with U+200B the text breaks only there; without, it breaks
  // between any two letters.
  const auto width = static_cast<std::uint32_t>(measure_token_width("กกกก", false, 0, false, fonts_, 20.0f));
  ASSERT_GT(width, 24u);
  EXPECT_EQ(run_texts(layout_text({text_run("กกก\u200Bกกก")}, fonts_, wrapped(width))),
            (std::vector<std::string>{"กกก", "กกก"}));
  EXPECT_EQ(run_texts(layout_text({text_run("กกกกกก")}, fonts_, wrapped(width))),
            (std::vector<std::string>{"กกกก", "กก"}));
}

TEST_F(ShapedLayoutNoto, TooWideLinesAreSqueezed) {
  // Two letters whose advance fits the narrowest available width (24 px), so line filling keeps
  // them on one line whatever the box, while the box is narrower than the shaped bitmap.
  const std::string text = "नम";
  const auto full = shape_complex_run(text, false, 20.0f, 1.0f);
  ASSERT_TRUE(full);
  ASSERT_LE(std::ceil(full->advance), 24.0f);
  const auto n = std::max({static_cast<std::int64_t>(full->width), static_cast<std::int64_t>(std::ceil(full->advance)),
                           static_cast<std::int64_t>(full->offset_x) + full->width});
  // A tenth too wide: shaped again at (max_width - 2) / n and then fits.
  auto style = wrapped(static_cast<std::uint32_t>(std::lround(static_cast<double>(n) / 1.1)));
  auto layout = layout_text({text_run(text)}, fonts_, style);
  ASSERT_EQ(layout.run_images.size(), 1u);
  const float scale = (static_cast<float>(style.max_width) - 2.0f) / static_cast<float>(n);
  ASSERT_GE(scale, 0.72f);
  const auto squeezed = shape_complex_run(text, false, 20.0f, scale);
  EXPECT_EQ(layout.run_images[0].coverage, squeezed->coverage);
  EXPECT_LE(layout.run_images[0].offset_x + static_cast<std::int64_t>(layout.run_images[0].bitmap_width),
            static_cast<std::int64_t>(style.max_width));
  // Sixty per cent too wide: squeezed only to 0.72 and still overflowing.
  style.max_width = static_cast<std::uint32_t>(static_cast<double>(n) / 1.6);
  layout = layout_text({text_run(text)}, fonts_, style);
  ASSERT_EQ(layout.run_images.size(), 1u);
  EXPECT_EQ(layout.run_images[0].coverage, shape_complex_run(text, false, 20.0f, 0.72f)->coverage);
  EXPECT_GT(layout.run_images[0].offset_x + static_cast<std::int64_t>(layout.run_images[0].bitmap_width),
            static_cast<std::int64_t>(style.max_width));
  // With wrap off nothing is squeezed; the run sits at the left on its baseline.
  style.wrap = false;
  layout = layout_text({text_run(text)}, fonts_, style);
  ASSERT_EQ(layout.run_images.size(), 1u);
  EXPECT_EQ(layout.run_images[0].coverage, full->coverage);
  EXPECT_EQ(layout.run_images[0].text, text);
  EXPECT_EQ(layout.run_images[0].x, std::max(0, -full->offset_x));
  EXPECT_EQ(layout.run_images[0].baseline_y, std::max<std::int32_t>(1 - full->offset_y, 16));
}

}  // namespace
}  // namespace brv::text
