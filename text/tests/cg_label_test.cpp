// CG label pictures: sizes, line splitting, alignment, cell choice and the dimension error.
#include "brenvoria/text/cg_label.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brenvoria/render/records.h"

namespace brv::text {
namespace {

using render::Color;
using render::RgbaSurface;
using render::TextAlign;

// A 30 × 40 sheet of 10 × 20 cells (3 columns, 2 rows); cell n is filled with red n + 1.
RgbaSurface sheet() {
  RgbaSurface s = *RgbaSurface::create(30, 40);
  for (int n = 0; n < 6; ++n)
    s.fill_rect(render::Rect{(n % 3) * 10, (n / 3) * 20, 10, 20}, render::pack_rgba(static_cast<std::uint8_t>(n + 1), 0, 0, 255));
  return s;
}

// The red byte of the picture at (x, y): the cell drawn there (0 for none).
int cell_at(const RgbaSurface& s, std::int64_t x, std::int64_t y) { return render::red_of(s.pixel(x, y)); }

TEST(CgLabel, SizesAndAlignsLines) {
  // One character, a line feed and two characters; centred, the first line starts at x = 5.
  auto pic = render_cg_label("b\nac", "abc", sheet(), 10, 20, TextAlign::Centre, 0, 2);
  ASSERT_TRUE(pic.has_value());
  EXPECT_EQ(pic->width(), 20u);
  EXPECT_EQ(pic->height(), 42u);
  EXPECT_EQ(cell_at(*pic, 4, 0), 0);
  EXPECT_EQ(cell_at(*pic, 5, 0), 2);
  EXPECT_EQ(cell_at(*pic, 14, 19), 2);
  EXPECT_EQ(cell_at(*pic, 15, 0), 0);
  EXPECT_EQ(cell_at(*pic, 5, 20), 0);  // the gap
  EXPECT_EQ(cell_at(*pic, 0, 22), 1);
  EXPECT_EQ(cell_at(*pic, 10, 41), 3);

  // A minimum width wider than the lines; alignment within it.
  struct Case {
    TextAlign align;
    int first_x;
  } cases[] = {{TextAlign::Left, 0}, {TextAlign::Centre, 7}, {TextAlign::Right, 15}};
  for (const Case& c : cases) {
    auto p = render_cg_label("ab", "ab", sheet(), 10, 20, c.align, 35, -4);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width(), 35u);
    EXPECT_EQ(p->height(), 20u);
    EXPECT_EQ(cell_at(*p, c.first_x, 0), 1) << static_cast<int>(c.align);
    EXPECT_EQ(cell_at(*p, c.first_x + 10, 0), 2);
    if (c.first_x > 0) {
      EXPECT_EQ(cell_at(*p, c.first_x - 1, 0), 0);
    }
  }

  // A line longer than the minimum width widens the picture; the short line aligns right.
  auto wide = render_cg_label("a\nbbbb", "ab", sheet(), 10, 20, TextAlign::Right, 25, 0);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->width(), 40u);
  EXPECT_EQ(cell_at(*wide, 30, 0), 1);
  EXPECT_EQ(cell_at(*wide, 29, 0), 0);
}

TEST(CgLabel, ChoosesCellsByFirstOccurrenceAndKeepsMissingCells) {
  // "x" is missing: its cell stays empty and "c" still moves on; "a" listed twice uses cell 0;
  // the carriage return is an ordinary character (missing too); a trailing line feed adds a line.
  auto pic = render_cg_label("axc\r\n", "adbcfa", sheet(), 10, 20, TextAlign::Left, 0, 0);
  ASSERT_TRUE(pic.has_value());
  EXPECT_EQ(pic->width(), 40u);
  EXPECT_EQ(pic->height(), 40u);
  EXPECT_EQ(cell_at(*pic, 0, 0), 1);
  EXPECT_EQ(cell_at(*pic, 10, 0), 0);
  EXPECT_EQ(cell_at(*pic, 20, 0), 4);  // "c" is the fourth entry: column 0 of the second row
  EXPECT_EQ(cell_at(*pic, 30, 0), 0);
  for (std::uint32_t y = 20; y < 40; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(pic->pixel(x, y), 0u);

  // An empty character list draws nothing.
  auto blank = render_cg_label("abc", "", sheet(), 10, 20, TextAlign::Left, 0, 0);
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->width(), 30u);
  EXPECT_EQ(std::vector<std::uint8_t>(blank->data().begin(), blank->data().end()), std::vector<std::uint8_t>(30 * 20 * 4, 0));
}

TEST(CgLabel, TreatsZeroSizesAsOneAndNarrowSheetsAsOneColumn) {
  // Cell width 0 counts as 1: a 1-pixel-wide cell per character.
  auto thin = render_cg_label("ab", "ab", sheet(), 0, 20, TextAlign::Left, 0, 0);
  ASSERT_TRUE(thin.has_value());
  EXPECT_EQ(thin->width(), 2u);
  EXPECT_EQ(cell_at(*thin, 0, 0), 1);
  EXPECT_EQ(cell_at(*thin, 1, 0), 1);  // sheet pixel (1, 0) lies in cell 0 of the sheet

  // A sheet narrower than one cell still has one column: the second character's cell is the
  // second row, which the sheet holds only in part.
  auto narrow = render_cg_label("ab", "ab", sheet(), 50, 20, TextAlign::Left, 0, 0);
  ASSERT_TRUE(narrow.has_value());
  EXPECT_EQ(narrow->width(), 100u);
  EXPECT_EQ(cell_at(*narrow, 0, 0), 1);
  EXPECT_EQ(cell_at(*narrow, 30, 0), 0);  // beyond the sheet's width
  EXPECT_EQ(cell_at(*narrow, 50, 0), 4);

  // An empty text: max(minimum width, 1) × cell height, transparent.
  auto empty = render_cg_label("", "ab", sheet(), 10, 0, TextAlign::Left, 0, 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->width(), 1u);
  EXPECT_EQ(empty->height(), 1u);
  EXPECT_EQ(empty->pixel(0, 0), 0u);
}

TEST(CgLabel, FailsBeyondTheSurfaceLimits) {
  auto too_wide = render_cg_label(std::string(100, 'a'), "a", sheet(), 200, 20, TextAlign::Left, 0, 0);
  ASSERT_FALSE(too_wide.has_value());
  EXPECT_EQ(too_wide.error(), render::RenderError::invalid_dimensions(20'000, 20));

  // 2^22 characters of 2^11 pixels: 2^33 pixels wide, reported saturated, never wrapped.
  auto wrapped = render_cg_label(std::string(std::size_t{1} << 22, 'a'), "a", sheet(), 1u << 11, 20,
                                 TextAlign::Left, 0, 0);
  ASSERT_FALSE(wrapped.has_value());
  EXPECT_EQ(wrapped.error(), render::RenderError::invalid_dimensions(4'294'967'295u, 20));

  std::string lines(20'000, '\n');
  auto too_tall = render_cg_label(lines, "a", sheet(), 10, 1, TextAlign::Left, 0, 7);
  ASSERT_FALSE(too_tall.has_value());
  EXPECT_EQ(too_tall.error(), render::RenderError::invalid_dimensions(1, 20'001 + 20'000 * 7));

  auto too_many = render_cg_label("ab", "a", sheet(), 8'192, 8'193, TextAlign::Left, 0, 0);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error(), render::RenderError::invalid_dimensions(16'384, 8'193));
}

// With a largest side the same labels are cut to it instead of failing: the lines keep their
// places in the whole label, so a right-aligned line shows only where it reaches into the part
// kept, and cells wholly beyond it are not drawn.
TEST(CgLabel, KeepsAtMostTheLargestSide) {
  struct Case {
    std::string text;
    std::uint32_t cell_width, cell_height, min_width;
    std::int32_t gap;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {std::string(100, 'a'), 200, 20, 0, 0, 4096, 20},
      {std::string(std::size_t{1} << 22, 'a'), 1u << 11, 20, 0, 0, 4096, 20},
      {std::string(20'000, '\n'), 10, 1, 0, 7, 1, 4096},
      {"ab", 8'192, 8'193, 0, 0, 4096, 4096},
      {"ab", 10, 20, 100'000, 0, 4096, 20},
  };
  for (const Case& c : cases) {
    auto pic = render_cg_label(c.text, "a", sheet(), c.cell_width, c.cell_height, TextAlign::Left, c.min_width, c.gap, 4096);
    ASSERT_TRUE(pic.has_value()) << c.text.size();
    EXPECT_EQ(pic->width(), c.width) << c.text.size();
    EXPECT_EQ(pic->height(), c.height) << c.text.size();
  }
  auto left = render_cg_label("ab", "ab", sheet(), 10, 20, TextAlign::Left, 8'000, 0, 4096);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(cell_at(*left, 5, 5), 1);
  EXPECT_EQ(cell_at(*left, 15, 5), 2);
  // Right-aligned within 4105 pixels: "a" starts at 4085 and is kept, "b" starts at 4095 and
  // shows its first column only.
  auto right = render_cg_label("ab", "ab", sheet(), 10, 20, TextAlign::Right, 4'105, 0, 4096);
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->width(), 4096u);
  EXPECT_EQ(cell_at(*right, 4084, 5), 0);
  EXPECT_EQ(cell_at(*right, 4090, 5), 1);
  EXPECT_EQ(cell_at(*right, 4095, 5), 2);
}

}  // namespace
}  // namespace brv::text
