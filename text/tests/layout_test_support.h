// Shared pieces of the layout tests: a font set whose only face is the Latin box font (every
// glyph advances half the size, its ink box is x 5..45 % and y 0..70 % of the size; ascent 80 %,
// descent 20 %), run builders and a probe that lists the laid-out characters per baseline.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "brenvoria/base/utf8.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/layout.h"
#include "font_test_support.h"

namespace brv::text::testing {

class BoxFontLayout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fonts_.load_custom_font(box_font("box_latin.ttf").string(), false)); }

  // The custom font is published for the whole process: put back for the tests after.
  KeepFontSettings keep_settings_;
  FontRoot root_;
  // Ahead past the settle margin unless a test moves it: what a test changed counts as settled.
  SearchClock search_clock_;
  FontSet fonts_;
};

inline render::TextRunStyle plain_style(float size = 20.0f) {
  render::TextRunStyle s;
  s.size = size;
  s.colour = {255, 255, 255, 255};
  return s;
}

inline render::TextRun text_run(std::string text, render::TextRunStyle style = plain_style()) {
  return {render::TextRun::Text{std::move(text), std::nullopt, style}};
}
inline render::TextRun break_run() { return {render::TextRun::Break{}}; }

inline render::TextLayoutStyle wrapped(std::uint32_t max_width, bool word_wrap = false) {
  render::TextLayoutStyle s;
  s.wrap = true;
  s.max_width = max_width;
  s.word_wrap = word_wrap;
  return s;
}

// The characters of the laid-out glyphs, one string per baseline, top to bottom.
inline std::vector<std::string> lines_of(const render::TextLayout& layout) {
  std::map<std::int32_t, std::string> by_baseline;
  for (const auto& g : layout.glyphs) base::utf8_append(by_baseline[g.baseline_y], static_cast<char32_t>(g.ch));
  std::vector<std::string> out;
  for (auto& [y, s] : by_baseline) out.push_back(std::move(s));
  return out;
}

}  // namespace brv::text::testing
