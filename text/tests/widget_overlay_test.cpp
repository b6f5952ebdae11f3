// The widget overlay, probed pixel by pixel on a transparent frame with opaque colours (which
// fills store as they are): gauges, sliders, scroll bars, edit fields and buttons.
#include "brenvoria/text/widget_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "brenvoria/render/blend.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font_settings.h"
#include "layout_test_support.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;
using render::Packed;

constexpr Packed kBack = 0xFF000010u;
constexpr Packed kFill = 0xFF002000u;
constexpr Packed kFrame = 0xFF300000u;
constexpr Packed kThumb = 0xFF404040u;

class WidgetOverlay : public testing::BoxFontLayout {
 protected:
  render::RgbaSurface frame_ = *render::RgbaSurface::new_filled(60, 120, 0);

  void draw(render::SceneNodeKind kind, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    render::SceneNode node;
    node.kind = std::move(kind);
    node.x = x;
    node.y = y;
    node.width = w;
    node.height = h;
    draw_widget_overlay(node, frame_, fonts_);
  }
  [[nodiscard]] Packed at(std::int64_t x, std::int64_t y) const { return frame_.pixel(x, y); }
  [[nodiscard]] bool blank() const {
    for (std::int64_t y = 0; y < 120; ++y) {
      for (std::int64_t x = 0; x < 60; ++x) {
        if (at(x, y) != 0) return false;
      }
    }
    return true;
  }
};

render::GaugeNode gauge(float value, float min, float max, bool vertical = false, bool reverse = false) {
  return {value, min, max, kFill, kBack, kFrame, reverse, vertical};
}

TEST_F(WidgetOverlay, NothingWithoutSizeOrVisibility) {
  draw(gauge(1, 0, 1), 0, 0, 0, 10);
  draw(gauge(1, 0, 1), 0, 0, 10, 0);
  render::SceneNode hidden;
  hidden.kind = gauge(1, 0, 1);
  hidden.width = hidden.height = 10;
  hidden.visible = false;
  draw_widget_overlay(hidden, frame_, fonts_);
  EXPECT_TRUE(blank());
}

TEST_F(WidgetOverlay, Gauges) {
  // min = max: back and frame only.
  draw(gauge(5, 3, 3), 5, 5, 20, 10);
  EXPECT_EQ(at(5, 5), kFrame);
  EXPECT_EQ(at(10, 10), kBack);
  // Beyond max: filled completely (inside the frame).
  draw(gauge(9, 0, 1), 5, 20, 20, 10);
  EXPECT_EQ(at(23, 25), kFill);
  EXPECT_EQ(at(6, 25), kFill);
  // Horizontal at a half: the left half; reversed: the right half.
  draw(gauge(0.5f, 0, 1), 0, 40, 20, 10);
  EXPECT_EQ(at(9, 45), kFill);
  EXPECT_EQ(at(10, 45), kBack);
  draw(gauge(0.5f, 0, 1, false, true), 30, 40, 20, 10);
  EXPECT_EQ(at(39, 45), kBack);
  EXPECT_EQ(at(40, 45), kFill);
  // Vertical at a quarter fills the bottom quarter; reversed, the top quarter.
  draw(gauge(0.25f, 0, 1, true), 0, 60, 10, 20);
  EXPECT_EQ(at(5, 74), kBack);
  EXPECT_EQ(at(5, 75), kFill);
  draw(gauge(0.25f, 0, 1, true, true), 20, 60, 10, 20);
  EXPECT_EQ(at(25, 64), kFill);
  EXPECT_EQ(at(25, 65), kBack);
}

TEST_F(WidgetOverlay, SlidersAndScrollBars) {
  // Thumb size 0 gives 4 pixels; at the minimum it sits at the start.
  draw(render::SliderNode{0, 0, 10, kBack, kThumb, 0, false}, 0, 0, 20, 10);
  EXPECT_EQ(at(3, 5), kThumb);
  EXPECT_EQ(at(4, 5), kBack);
  // min = max: at the end whenever the value is above it.
  draw(render::SliderNode{2, 1, 1, kBack, kThumb, 6, false}, 0, 20, 20, 10);
  EXPECT_EQ(at(13, 25), kBack);
  EXPECT_EQ(at(14, 25), kThumb);
  // Vertical at a half: offset round(0.5 x (20 - 6)) = 7.
  draw(render::SliderNode{5, 0, 10, kBack, kThumb, 6, true}, 30, 0, 10, 20);
  EXPECT_EQ(at(35, 6), kBack);
  EXPECT_EQ(at(35, 7), kThumb);
  EXPECT_EQ(at(35, 12), kThumb);
  EXPECT_EQ(at(35, 13), kBack);

  // Scroll with max 0: offset 0, length page / max(page, 1) = 50 % of 60.
  draw(render::ScrollNode{5, 0, 0.5f, kBack, kThumb, true}, 0, 40, 10, 60);
  EXPECT_EQ(at(5, 40), kThumb);
  EXPECT_EQ(at(5, 69), kThumb);
  EXPECT_EQ(at(5, 70), kBack);
  // A fraction below 10 % counts as 10 %, and a thumb is at least 8 long, cut to the bar.
  draw(render::ScrollNode{100, 100, 0, kBack, kThumb, false}, 20, 40, 40, 5);
  EXPECT_EQ(at(51, 42), kBack);  // offset 40 - 8 = 32
  EXPECT_EQ(at(52, 42), kThumb);
  draw(render::ScrollNode{0, 10, 1, kBack, kThumb, false}, 20, 50, 5, 5);
  EXPECT_EQ(at(24, 52), kThumb);
}

TEST_F(WidgetOverlay, EditFieldCaret) {
  render::EditNode e;
  e.back_colour = kBack;
  e.frame_colour = kFrame;
  e.focus_colour = kThumb;
  e.focused = true;
  e.style = testing::plain_style();
  // Empty text: the layout is as wide as its box (40 - 8), so the caret stands at
  // min(x + 4 + 32, x + 40 - 3), from y + 3, height - 6 high.
  draw(e, 10, 0, 40, 20);
  EXPECT_EQ(at(10, 0), kThumb);  // the focused frame
  EXPECT_EQ(at(46, 3), kThumb);
  EXPECT_EQ(at(47, 16), kThumb);
  EXPECT_EQ(at(46, 17), kBack);
  EXPECT_EQ(at(45, 10), kBack);
  // Unfocused: the frame colour and no caret.
  e.focused = false;
  draw(e, 10, 30, 40, 20);
  EXPECT_EQ(at(10, 30), kFrame);
  EXPECT_EQ(at(46, 40), kBack);
}

render::SharedSurface solid(Packed colour) {
  return std::make_shared<const render::RgbaSurface>(*render::RgbaSurface::new_filled(10, 10, colour));
}

TEST_F(WidgetOverlay, ButtonStatesImagesAndColours) {
  render::ButtonNode b;
  b.normal_colour = kBack;
  b.hover_colour = kFill;
  b.pressed_colour = kThumb;
  b.frame_colour = kFrame;
  b.caption = "";
  // No image and no caption: nothing at all.
  draw(b, 0, 0, 20, 20);
  EXPECT_TRUE(blank());

  // Images by state: pressed falls back to hover, then normal.
  const auto normal = solid(0xFF0000FFu);
  const auto hover = solid(0xFF00FF00u);
  const auto clicked = solid(0xFFFF0000u);
  b.normal_image = normal;
  b.hover_image = hover;
  struct Case {
    render::WidgetState state;
    bool mouse_enabled;
    bool with_clicked;
    render::SharedSurface expected;
    std::uint8_t opacity;
  };
  const std::vector<Case> cases = {
      {render::WidgetState::Normal, true, true, normal, 255},
      {render::WidgetState::Hovered, true, true, hover, 255},
      {render::WidgetState::Pressed, true, true, hover, 255},
      {render::WidgetState::Disabled, true, true, clicked, 140},
      {render::WidgetState::Hovered, false, true, clicked, 140},
      {render::WidgetState::Hovered, false, false, normal, 140},
  };
  for (const auto& c : cases) {
    b.clicked_image = c.with_clicked ? clicked : nullptr;
    render::SceneNode node;
    node.kind = b;
    node.width = node.height = 10;
    node.widget_state = c.state;
    node.mouse_enabled = c.mouse_enabled;
    auto frame = *render::RgbaSurface::new_filled(10, 10, 0);
    draw_widget_overlay(node, frame, fonts_);
    auto expected = *render::RgbaSurface::new_filled(10, 10, 0);
    render::DrawParams p;
    p.smooth = true;
    p.opacity = c.opacity;
    render::draw_surface(expected, *c.expected, p);
    EXPECT_EQ(frame.pixel(5, 5), expected.pixel(5, 5)) << static_cast<int>(c.state) << c.mouse_enabled;
  }

  // Without images: the state colour, the disabled one at alpha 120, and the frame.
  b.normal_image = b.hover_image = b.clicked_image = nullptr;
  b.caption = " ";
  render::SceneNode node;
  node.kind = b;
  node.width = 20;
  node.height = 20;
  node.mouse_enabled = false;
  auto frame = *render::RgbaSurface::new_filled(20, 20, 0);
  draw_widget_overlay(node, frame, fonts_);
  auto expected = *render::RgbaSurface::new_filled(20, 20, 0);
  expected.fill_rect({0, 0, 20, 20}, (kBack & 0x00FFFFFFu) | (120u << 24));
  EXPECT_EQ(frame.pixel(10, 10), expected.pixel(10, 10));
  EXPECT_EQ(frame.pixel(0, 0), kFrame);
}

TEST_F(WidgetOverlay, CaptionsCentredAndTranslatedOnesShrunk) {
  render::ButtonNode b;
  b.normal_colour = kBack;
  b.frame_colour = kFrame;
  b.caption = "A";
  b.style = testing::plain_style();
  b.style.colour = {255, 255, 255, 255};
  // 50 wide: "A" (advance 10) centred at 20, its ink from 21 to 28; 30 high: the 20-pixel
  // layout sits 5 down, the ink (14 high on baseline 16) from row 7.
  draw(b, 0, 0, 50, 30);
  EXPECT_EQ(at(21, 7), 0xFFFFFFFFu);
  EXPECT_EQ(at(28, 20), 0xFFFFFFFFu);
  EXPECT_EQ(at(20, 10), kBack);
  EXPECT_EQ(at(21, 6), kBack);
  // Translated into a short box: shaped, inset 4 and shrunk to max(16 - 4, 12) rows, so the
  // glyph comes out smaller.
  auto ink = [&](std::int64_t top) {
    int n = 0;
    for (std::int64_t y = top; y < top + 30; ++y) {
      for (std::int64_t x = 0; x < 50; ++x) n += at(x, y) == 0xFFFFFFFFu;
    }
    return n;
  };
  const int untranslated = ink(0);
  b.translated = true;
  b.language = "en";
  draw(b, 0, 40, 50, 16);
  EXPECT_GT(ink(40), 0);
  EXPECT_LT(ink(40), untranslated);
}

// Kept layouts: a frame drawn through the cache equals one drawn afresh, and a caption is laid
// out again only when something it is laid out from changed.
TEST_F(WidgetOverlay, CachedCaptionsDrawTheSameAndAreLaidOutOnce) {
  render::ButtonNode b;
  b.normal_colour = kBack;
  b.frame_colour = kFrame;
  b.caption = "AB A";
  b.style = testing::plain_style();
  render::EditNode e;
  e.text = "AAB";
  e.style = testing::plain_style();
  e.focused = true;
  e.back_colour = kBack;
  e.frame_colour = e.focus_colour = kFrame;
  const auto node_of = [](render::SceneNodeKind kind, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    render::SceneNode n;
    n.kind = std::move(kind);
    n.y = y;
    n.width = w;
    n.height = h;
    return n;
  };
  WidgetTextCache cache;
  const auto check_frame = [&](const std::vector<render::SceneNode>& nodes, std::uint64_t layouts, const char* what) {
    auto fresh = *render::RgbaSurface::new_filled(60, 120, 0);
    auto kept = *render::RgbaSurface::new_filled(60, 120, 0);
    for (const auto& n : nodes) draw_widget_overlay(n, fresh, fonts_);
    for (const auto& n : nodes) draw_widget_overlay(n, kept, fonts_, cache);
    EXPECT_TRUE(std::ranges::equal(kept.pixels(), fresh.pixels())) << what;
    EXPECT_EQ(cache.layouts(), layouts) << what;
  };
  std::vector<render::SceneNode> nodes{node_of(b, 0, 50, 30), node_of(e, 40, 60, 30)};
  check_frame(nodes, 2, "first frame");
  check_frame(nodes, 2, "unchanged");
  check_frame(nodes, 2, "unchanged again");
  // Moving or restyling the box without touching the text's inputs lays out nothing.
  nodes[0].x = 3;
  nodes[0].widget_state = render::WidgetState::Hovered;
  check_frame(nodes, 2, "moved and hovered");

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"caption", [&] { std::get<render::ButtonNode>(nodes[0].kind).caption = "BA"; }},
      {"box width", [&] { nodes[0].width = 44; }},
      {"box height of a translated caption",
       [&] {
         auto& k = std::get<render::ButtonNode>(nodes[0].kind);
         k.translated = true;
         k.language = "en";
         check_frame(nodes, cache.layouts() + 1, "translated");
         nodes[0].height = 20;
       }},
      {"run style", [&] { std::get<render::EditNode>(nodes[1].kind).style.colour = {255, 0, 0, 255}; }},
      {"font name", [&] { std::get<render::EditNode>(nodes[1].kind).font_name = "other"; }},
  };
  for (const auto& c : changes) {
    c.apply();
    check_frame(nodes, cache.layouts() + 1, c.what);
    check_frame(nodes, cache.layouts(), c.what);
  }
  // A change of the fonts lays every text out again.
  const std::vector<Change> font_changes = {
      {"text scale", [&] { fonts_.text_scale = 1.5f; }},
      {"a face added", [&] { ASSERT_TRUE(fonts_.add_labelled_font("cjk", testing::box_font("box_cjk.ttf").string())); }},
      {"custom-font policy", [&] { fonts_.set_custom_font_policy(true); }},
      {"custom font", [&] { ASSERT_TRUE(fonts_.load_custom_font(testing::box_font("box_all.ttf").string(), true)); }},
  };
  for (const auto& c : font_changes) {
    c.apply();
    check_frame(nodes, cache.layouts() + 2, c.what);
    check_frame(nodes, cache.layouts(), c.what);
  }
}

// A 30 px high button with a caption; a null language gives an untranslated one.
render::SceneNode button(const char* caption, const char* language, std::uint32_t width = 50, std::int32_t y = 0) {
  render::ButtonNode b;
  b.caption = caption;
  b.style = testing::plain_style();
  b.translated = language != nullptr;
  if (language != nullptr) b.language = language;
  render::SceneNode n;
  n.kind = std::move(b);
  n.y = y;
  n.width = width;
  n.height = 30;
  return n;
}

// Laying out a translated caption sets the font set's preferred language, an untranslated one
// leaves it alone; a kept layout does the same, so the fonts end every frame as they would
// without the cache.
TEST_F(WidgetOverlay, KeptTranslatedCaptionsLeaveThePreferredLanguageAsLayingOutDoes) {
  FontSet fresh_fonts;
  ASSERT_TRUE(fresh_fonts.load_custom_font(testing::box_font("box_latin.ttf").string(), false));
  const std::vector<render::SceneNode> nodes{button("A", "ja"), button("B", " ko "), button("C", "ko")};
  WidgetTextCache cache;
  for (int frame = 0; frame < 3; ++frame) {
    for (const auto& n : nodes) {
      draw_widget_overlay(n, frame_, fresh_fonts);
      draw_widget_overlay(n, frame_, fonts_, cache);
      EXPECT_EQ(fonts_.preferred_language, fresh_fonts.preferred_language) << frame;
    }
  }
  EXPECT_EQ(fonts_.preferred_language, std::optional<std::string>("ko"));
  EXPECT_EQ(cache.layouts(), 3u);

  // Between frames the host sets a language (as a translation submission does); an untranslated
  // caption, laid out or kept, leaves it in the font set and in the process's font settings.
  const render::SceneNode untranslated = button("OK", nullptr);
  for (const std::optional<std::string>& host : {std::optional<std::string>(), std::optional<std::string>("ja"),
                                                std::optional<std::string>("ko"), std::optional<std::string>()}) {
    fresh_fonts.set_preferred_language(host);
    fonts_.set_preferred_language(host);
    draw_widget_overlay(untranslated, frame_, fresh_fonts);
    draw_widget_overlay(untranslated, frame_, fonts_, cache);
    EXPECT_EQ(fresh_fonts.preferred_language, host);
    EXPECT_EQ(fonts_.preferred_language, host);
    EXPECT_EQ(FontSettings::snapshot().preferred_language, host);
  }
  EXPECT_EQ(cache.layouts(), 4u);
}

// A caption laid out on the shaping path (a translated one, or one in a complex script) chose its
// faces through the script-font search: a font added to or removed from a translation font
// folder, or appearing or going behind a link in it, with the fonts not set again, has it laid
// out again on the next frame, as the uncached road would; so does every frame while a searched
// folder has changed within the settle margin. A plain caption and a frame with no change lay
// out nothing.
TEST_F(WidgetOverlay, KeptShapedCaptionsFollowFontsAddedToOrRemovedFromATranslationFolder) {
  const fs::path lao_font = "/usr/share/fonts/truetype/noto/NotoSansLao-Regular.ttf";
  if (!fs::exists(lao_font)) GTEST_SKIP() << "fonts-noto-core is not installed";
  test_support::TempDir dir;
  FontSettings::set_translation_font_dirs({dir.path().string()});  // put back by the fixture

  const std::vector<render::SceneNode> nodes{button("\u0EA5\u0EB2\u0EA7", "lo", 90, 0),
                                             button("\u0EA5\u0EB2\u0EA7", nullptr, 90, 40), button("OK", nullptr, 90, 80)};
  std::vector<const render::SceneNode*> pass;
  for (const auto& n : nodes) pass.push_back(&n);
  WidgetTextCache cache;
  // Draws a frame afresh and through the cache; the two must match and the cache must have made
  // `layouts` layouts in all. Gives the kept frame's pixels.
  const auto check_frame = [&](std::uint64_t layouts, const char* what) {
    auto fresh = *render::RgbaSurface::new_filled(90, 110, 0);
    auto kept = *render::RgbaSurface::new_filled(90, 110, 0);
    for (const auto& n : nodes) draw_widget_overlay(n, fresh, fonts_);
    draw_widget_overlays(pass, kept, fonts_, cache);
    EXPECT_TRUE(std::ranges::equal(kept.pixels(), fresh.pixels())) << what;
    EXPECT_EQ(cache.layouts(), layouts) << what;
    return std::vector<std::uint8_t>(kept.pixels().begin(), kept.pixels().end());
  };
  const auto without = check_frame(3, "first frame");
  check_frame(3, "steady");

  const fs::path added = dir / "late.ttf";
  testing::wait_past_last_change(dir.path());
  fs::copy_file(lao_font, added);
  EXPECT_TRUE(check_frame(5, "a Lao font added") != without);
  check_frame(5, "steady with the font");

  testing::wait_past_last_change(dir.path());
  fs::remove(added);
  EXPECT_TRUE(check_frame(7, "the Lao font removed") == without);
  check_frame(7, "steady without the font");

  // A link to a font in another folder, its target made and removed there.
  test_support::TempDir elsewhere;
  const fs::path target = elsewhere / "lao.ttf";
  testing::wait_past_last_change(dir.path());
  fs::create_symlink(target, dir / "NotoSansLao-Regular.ttf");
  EXPECT_TRUE(check_frame(9, "a dangling link") == without);
  check_frame(9, "steady with a dangling link");
  fs::copy_file(lao_font, target);
  EXPECT_TRUE(check_frame(11, "the link's target made") != without);
  check_frame(11, "steady with the target");
  testing::wait_past_last_change(elsewhere.path());
  fs::remove(target);
  EXPECT_TRUE(check_frame(13, "the link's target removed") == without);
  check_frame(13, "steady without the target");

  // Looked at within the settle margin of the folders' last change: laid out every frame. The
  // look is placed from the stamps themselves, so it lies within the margin whatever the file
  // system's tick and however long the steps above took.
  const std::int64_t newest = testing::newest_stamp_time(script_font_folders(FontSettings::snapshot()));
  search_clock_.hold_at(testing::nanos_after(newest, base::kPathStampSettleNanos - testing::kSecond));
  check_frame(15, "unsettled");
  check_frame(17, "still unsettled");
  search_clock_.hold_at(testing::nanos_after(newest, base::kPathStampSettleNanos + testing::kSecond));
  check_frame(19, "settled");
  check_frame(19, "steady once settled");
}

// A shaped caption whose search met a translation folder's listing that failed (here: no
// descriptor free for it) is drawn with what that search found and laid out again on the next
// frame, as the uncached road would: the folder's state, read without a descriptor, stays
// settled, so only the search can tell.
TEST_F(WidgetOverlay, KeptShapedCaptionsAreLaidOutAgainAfterAFailedFolderListing) {
  const fs::path lao_font = "/usr/share/fonts/truetype/noto/NotoSansLao-Regular.ttf";
  if (!fs::exists(lao_font)) GTEST_SKIP() << "fonts-noto-core is not installed";
  test_support::TempDir dir;
  fs::copy_file(lao_font, dir / "late.ttf");
  // The process's system font list is made before any shortage, as a running engine's is.
  (void)system_font_files();

  const std::vector<render::SceneNode> nodes{button("\u0EA5\u0EB2\u0EA7", "lo", 90, 0),
                                             button("\u0EA5\u0EB2\u0EA7", nullptr, 90, 40)};
  std::vector<const render::SceneNode*> pass;
  for (const auto& n : nodes) pass.push_back(&n);
  WidgetTextCache cache;
  const auto kept_frame = [&] {
    auto kept = *render::RgbaSurface::new_filled(90, 70, 0);
    draw_widget_overlays(pass, kept, fonts_, cache);
    return std::vector<std::uint8_t>(kept.pixels().begin(), kept.pixels().end());
  };
  const auto check_frame = [&](std::uint64_t layouts, const char* what) {
    auto fresh = *render::RgbaSurface::new_filled(90, 70, 0);
    for (const auto& n : nodes) draw_widget_overlay(n, fresh, fonts_);
    const auto kept = kept_frame();
    EXPECT_TRUE(std::ranges::equal(kept, fresh.pixels())) << what;
    EXPECT_EQ(cache.layouts(), layouts) << what;
    return kept;
  };
  // Every step first with descriptors free, so that the shortage below meets nothing new but
  // the failed listing (the sanitizer runtime checks a type it meets for the first time with a
  // pipe): the captions without the folder's font, with it, and after the kept answers that
  // found it were dropped. Each setting of the folders drops the kept answers and captions.
  FontSettings::set_translation_font_dirs({});  // put back by the fixture
  const auto without_font = check_frame(2, "no translation folder");
  FontSettings::set_translation_font_dirs({dir.path().string()});
  const auto with_font = check_frame(4, "the folder set");
  EXPECT_TRUE(with_font != without_font) << "the Lao font is reached only through the folder";
  FontSettings::set_translation_font_dirs({dir.path().string()});
  check_frame(6, "set again");

  FontSettings::set_translation_font_dirs({dir.path().string()});
  std::vector<std::uint8_t> during;
  {
    test_support::NoFreeDescriptors none_free;
    during = kept_frame();
  }
  EXPECT_EQ(cache.layouts(), 8u);
  EXPECT_TRUE(during == without_font) << "the folder could not be listed";
  EXPECT_TRUE(check_frame(10, "the next frame") == with_font);
  check_frame(10, "steady");
}

}  // namespace
}  // namespace brv::text
