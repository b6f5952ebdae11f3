// The scene rebuild and the frame pipeline: parent placement and visibility, the item fields,
// the image drawables and their caches, the hidden interface, the preload, transitions and
// render errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brenvoria/render/surface.h"
#include "brenvoria/runtime/scene_rebuild.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;
using render::Packed;
using render::RgbaSurface;
using render::SharedSurface;
using testing::Files;
using testing::RuntimeTest;

constexpr Packed kRed = 0xFF0000FF;
constexpr Packed kGreen = 0xFF00FF00;
constexpr Packed kBlue = 0xFFFF0000;

// Encodes a filled surface as PNG bytes, so the runtime's files hold real images.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, Packed colour) {
  return RgbaSurface::new_filled(w, h, colour).value().encode_png().value();
}

// Calls rebuild_scene directly on the runtime's components. The only pictures available are the
// ones put into image_cache, so no file is read.
class SceneRebuildTest : public RuntimeTest {
 protected:
  void SetUp() override { rt = make_runtime(); }

  ComponentState& add(Id kind, const std::string& name) {
    rt->components.insert(ComponentState::make(kind, name));
    return *rt->components.get_mut(name);
  }
  // Stores the surface under image_cache_key(name), so a component whose source is that path finds
  // it in the cache.
  SharedSurface put_image(const std::string& name, std::uint32_t w, std::uint32_t h, Packed colour) {
    auto s = std::make_shared<const RgbaSurface>(RgbaSurface::new_filled(w, h, colour).value());
    rt->image_cache.map.insert_or_assign(image_cache_key(name), s);
    return s;
  }
  void rebuild() { rebuild_scene(rt->components, rt->scene, FrameImages{&rt->image_cache, nullptr}); }
  const render::SceneItem& item(const std::string& name) { return rt->scene.items.at(name); }

  std::unique_ptr<Runtime> rt;
};

// A parent is first matched against component keys, with blanks trimmed and case ignored. Failing
// that, an image file name matches a shown component's source path when it is a suffix on whole
// path pieces, with either slash. An image name nobody shows keeps the child visible with no
// parent. Any other name, and the "\x01" marker, hide the child.
TEST_F(SceneRebuildTest, ParentsResolveByKeyOrShownImagePathAndHideOtherwise) {
  ComponentState& window = add(Id::Box, "Window");
  window.x = 10;
  window.plus_x = 5;
  ComponentState& pic = add(Id::Image, "Pic");
  pic.source_path = "Img/Sub/Face.PNG";
  ComponentState& a = add(Id::Box, "A");
  a.parent = "B";
  ComponentState& b = add(Id::Box, "B");
  b.parent = "a";
  struct Case {
    std::string parent;
    bool visible;
    std::optional<std::string> resolved;
  };
  const std::vector<Case> cases = {
      {"  wINDOW ", true, "Window"},        // case and blanks
      {"nobody", false, std::nullopt},       // names no component
      {"unshown.png", true, std::nullopt},   // an image nobody shows
      {"unshown.txt", false, std::nullopt},  // not an image name
      {"SUB/face.png", true, "Pic"},         // a suffix of a shown source path
      {"sub\\FACE.png", true, "Pic"},
      {"ub/face.png", true, std::nullopt},   // not a whole path piece: an unshown image
      {"\x01", false, std::nullopt},         // the detached marker
      {"A", true, "A"},                      // a cycle A -> B -> A is cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    ComponentState& child = add(Id::Box, "Child");
    child.parent = c.parent;
    rebuild();
    EXPECT_EQ(item("Child").visible, c.visible);
    EXPECT_EQ(item("Child").parent, c.resolved);
  }
  // An invisible ancestor hides the child; the item's own position never includes the parent's.
  window.visible = false;
  add(Id::Box, "Child").parent = "window";
  rt->components.get_mut("Child")->x = 3;
  rebuild();
  EXPECT_FALSE(item("Child").visible);
  EXPECT_EQ(item("Child").x, 3.0f);
}

// A raw alpha above 255 selects Add and has 256 subtracted, capped at 255: 300 gives 44, and 600
// gives 344, capped to 255. A negative raw alpha gives 0, Normal blending and an invisible item.
TEST_F(SceneRebuildTest, ItemFieldsFromTheComponent) {
  struct Case {
    std::int32_t raw_alpha;
    std::uint8_t alpha;
    render::BlendMode blend;
    bool visible;
  };
  for (const Case& c : std::vector<Case>{{300, 44, render::BlendMode::Add, true},
                                         {600, 255, render::BlendMode::Add, true},
                                         {-5, 0, render::BlendMode::Normal, false},
                                         {128, 128, render::BlendMode::Normal, true}}) {
    SCOPED_TRACE(c.raw_alpha);
    add(Id::Box, "Box").raw_alpha = c.raw_alpha;
    rebuild();
    EXPECT_EQ(item("Box").alpha, c.alpha);
    EXPECT_EQ(item("Box").blend, c.blend);
    EXPECT_EQ(item("Box").visible, c.visible);
  }
  // With pos_zoomed, the anchors are multiplied by the scales: 10 × 2 = 20 and 20 × 3 = 60. One
  // radian is reported as 57.29578 degrees. The clip rect is moved by the position and rounded: 1
  // + 7.4 gives 8, and 2 + 2.6 gives 5. The explicit blend replaces the Add chosen by raw alpha
  // 300, while alpha stays 44.
  ComponentState& z = add(Id::Box, "Zoomed");
  z.pos_zoomed = true;
  z.anchor_x = 10;
  z.anchor_y = 20;
  z.scale_x = 2;
  z.scale_y = 3;
  z.rotation_rad = 1.0f;
  z.x = 7.4f;
  z.plus_y = 2.6f;
  z.clip_rect = render::Rect{1, 2, 30, 40};
  z.raw_alpha = 300;
  z.explicit_blend = render::BlendMode::Multiply;
  rebuild();
  const render::SceneItem& it = item("Zoomed");
  EXPECT_EQ(it.anchor_x, 20.0f);
  EXPECT_EQ(it.anchor_y, 60.0f);
  EXPECT_EQ(it.rotation_deg, 57.29578f);
  EXPECT_EQ(it.clip_rect, (render::Rect{8, 5, 30, 40}));
  EXPECT_EQ(it.blend, render::BlendMode::Multiply);
  EXPECT_EQ(it.alpha, 44);
  EXPECT_TRUE(it.smooth);
}

// None of these kinds yields a scene item.
TEST_F(SceneRebuildTest, KindsWithoutDrawablesProduceNoItems) {
  for (Id kind : {Id::Timer, Id::Sound, Id::Movie, Id::Cabinet, Id::Button, Id::Map}) {
    add(kind, "K" + std::to_string(static_cast<int>(kind)));
  }
  rebuild();
  EXPECT_TRUE(rt->scene.items.empty());
}

// A 5000-wide fill is cut to 4096, and its height of 100 is kept. "Clear" keeps the default
// background colour and gets no image at all.
TEST_F(SceneRebuildTest, FillsAreCappedAndNeedAnOpaqueColour) {
  ComponentState& box = add(Id::Box, "Big");
  box.width = 5000;
  box.height = 100;
  box.bg_color = {1, 2, 3, 255};
  ComponentState& clear = add(Id::Box, "Clear");
  clear.width = clear.height = 10;
  rebuild();
  ASSERT_TRUE(item("Big").image);
  EXPECT_EQ(item("Big").image->width(), 4096u);
  EXPECT_EQ(item("Big").image->height(), 100u);
  EXPECT_FALSE(item("Clear").image);
}

// 300 = 4 × 64 + 44 and 200 = 4 × 48 + 8, so the fifth repeat is cut to 44 columns and 8 rows. The
// single green pixel falls at the last corner of every whole repeat.
TEST_F(SceneRebuildTest, TilesRepeatThePictureAndAreCached) {
  RgbaSurface pic = RgbaSurface::create(64, 48).value();
  pic.fill(kRed);
  pic.set_pixel(63, 47, kGreen);
  rt->image_cache.map.insert_or_assign(image_cache_key("t.png"),
                                       std::make_shared<const RgbaSurface>(pic));
  ComponentState& tile = add(Id::Tile, "Tile");
  tile.source_path = "t.png";
  tile.width = 300;
  tile.height = 200;
  tile.explicit_width = tile.explicit_height = true;
  rebuild();
  const SharedSurface first = item("Tile").image;
  ASSERT_TRUE(first);
  ASSERT_EQ(first->width(), 300u);
  ASSERT_EQ(first->height(), 200u);
  for (std::uint32_t y = 0; y < 200; y += 7) {
    for (std::uint32_t x = 0; x < 300; x += 5) ASSERT_EQ(first->pixel(x, y), pic.pixel(x % 64, y % 48)) << x << "," << y;
  }
  EXPECT_EQ(first->pixel(4 * 64 + 43, 4 * 48 + 7), kRed);  // the cut fifth column and row
  EXPECT_EQ(first->pixel(3 * 64 + 63, 3 * 48 + 47), kGreen);
  // An unchanged tile returns the very same shared surface.
  rebuild();
  EXPECT_EQ(item("Tile").image, first);  // served from the cache

  // Not explicit: no narrower than the picture; the picture's own size shares the picture.
  tile.explicit_width = tile.explicit_height = false;
  tile.width = 32;
  tile.height = 0;
  rebuild();
  EXPECT_EQ(item("Tile").image, rt->image_cache.map.at(image_cache_key("t.png")));
}

// The canvas takes the largest picture's size, 800 × 600. Pictures are drawn in list order from
// the top-left corner, and a missing source is skipped.
TEST_F(SceneRebuildTest, CinemaStacksItsPicturesOverTheBackground) {
  put_image("a.png", 640, 480, kRed);
  put_image("b.png", 800, 600, 0x80FF0000);
  ComponentState& c = add(Id::Cinema, "Cine");
  c.cinema_sources = {"a.png", "missing.png", "b.png"};
  c.cinema_bg_color = {0, 255, 0, 255};
  rebuild();
  const SharedSurface s = item("Cine").image;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width(), 800u);
  EXPECT_EQ(s->height(), 600u);
  // Half-blue b is drawn last, from the top-left corner: over a inside a, over the background
  // beyond it; the missing picture leaves nothing.
  EXPECT_EQ(s->pixel(100, 100), render::pack_rgba(127, 0, 128, 255));
  EXPECT_EQ(s->pixel(639, 479), render::pack_rgba(127, 0, 128, 255));
  EXPECT_EQ(s->pixel(640, 100), render::pack_rgba(0, 127, 128, 255));
  EXPECT_EQ(s->pixel(799, 599), render::pack_rgba(0, 127, 128, 255));
}

// A CG label is its text cut from the sheet, 2 pixels between lines, aligned by halign within
// its width.
TEST_F(SceneRebuildTest, CgLabelCutsItsTextFromTheSheet) {
  RgbaSurface sheet = RgbaSurface::new_filled(4, 2, kRed).value();
  for (int y = 0; y < 2; ++y) {
    for (int x = 2; x < 4; ++x) sheet.set_pixel(x, y, kGreen);
  }
  rt->image_cache.map.insert_or_assign(image_cache_key("sheet.png"), std::make_shared<const RgbaSurface>(sheet));
  ComponentState& c = add(Id::CGLabel, "Label");
  c.source_path = "sheet.png";
  c.map_text = "AB";
  c.text = "BA\nB";
  c.glyph_width = 2;
  c.glyph_height = 2;
  c.halign = 1;  // right
  c.width = 6;
  rebuild();
  const SharedSurface s = item("Label").image;
  ASSERT_TRUE(s);
  ASSERT_EQ(s->width(), 6u);
  ASSERT_EQ(s->height(), 6u);
  // Row by row, one letter per 2 × 2 cell: '.' transparent, 'r' red (A), 'g' green (B).
  const char* const rows[] = {"..ggrr", "..ggrr", "......", "......", "....gg", "....gg"};
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      const char want = rows[y][x];
      EXPECT_EQ(s->pixel(x, y), want == 'r' ? kRed : want == 'g' ? kGreen : Packed{0}) << x << "," << y;
    }
  }
}

// The picture at left −20 is clipped at the canvas edge and covers x 0 to 19. The width is the
// furthest right edge, 30 + 10 = 40, and the height is 5 + 30 = 35. The invisible item at 100
// would widen the canvas if it counted.
TEST_F(SceneRebuildTest, PreviewMenuPlacesItemPicturesByMenuItemState) {
  put_image("n0.png", 40, 30, kRed);
  put_image("n1.png", 10, 10, kGreen);
  put_image("n2.png", 50, 50, kBlue);
  ComponentState& m = add(Id::PrevMenu, "Prev");
  formats::PrevMenuItem i0;
  i0.left = -20;
  i0.top = 5;
  i0.path = "n0.png";
  formats::PrevMenuItem i1;
  i1.left = 30;
  i1.path = "n1.png";  // disabled, no disabled picture: its normal picture
  formats::PrevMenuItem i2;
  i2.left = 100;
  i2.path = "n2.png";  // invisible: nothing, and no growth
  m.nuq_items = {i0, i1, i2};
  m.menu_items.resize(3);
  m.menu_items[1].enabled = false;
  m.menu_items[2].visible = false;
  rebuild();
  const SharedSurface s = item("Prev").image;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width(), 40u);
  EXPECT_EQ(s->height(), 35u);
  EXPECT_EQ(s->pixel(0, 10), kRed);
  EXPECT_EQ(s->pixel(25, 10), 0u);  // past the moved-left picture
  EXPECT_EQ(s->pixel(35, 5), kGreen);
}

// A CG label is composed at most 4096 pixels a side, like every composed drawable, whether its
// width comes from the component or from its text; what lies beyond is cut off.
TEST_F(SceneRebuildTest, CgLabelsAreHeldToTheComposedSide) {
  RgbaSurface sheet = RgbaSurface::create(20, 10).value();
  sheet.fill_rect(render::Rect{0, 0, 10, 10}, kRed);
  sheet.fill_rect(render::Rect{10, 0, 10, 10}, kGreen);
  rt->image_cache.map.insert_or_assign(image_cache_key("g.png"), std::make_shared<const RgbaSurface>(sheet));
  ComponentState& wide = add(Id::CGLabel, "Wide");
  wide.source_path = "g.png";
  wide.map_text = "ab";
  wide.glyph_width = wide.glyph_height = 10;
  wide.text = "ab\nb";
  wide.width = 8000;
  ComponentState& text = add(Id::CGLabel, "Text");
  text.source_path = "g.png";
  text.map_text = "ab";
  text.glyph_width = text.glyph_height = 10;
  text.text = std::string(409, 'a') + std::string(91, 'b');  // 5000 pixels
  rebuild();
  const SharedSurface w = item("Wide").image;
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width(), kMaxComposedSide);
  EXPECT_EQ(w->height(), 22u);
  EXPECT_EQ(w->pixel(5, 5), kRed);
  EXPECT_EQ(w->pixel(15, 5), kGreen);
  EXPECT_EQ(w->pixel(5, 17), kGreen);
  const SharedSurface t = item("Text").image;
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width(), kMaxComposedSide);
  EXPECT_EQ(t->height(), 10u);
  EXPECT_EQ(t->pixel(4085, 5), kRed);
  EXPECT_EQ(t->pixel(4095, 5), kGreen);
}

class FrameTest : public RuntimeTest {};

// With the interface hidden, these kinds leave the frame, so the black backdrop shows through.
// Their own visible flags are left untouched, and clearing the flag brings the red back.
TEST_F(FrameTest, HiddenInterfaceLeavesTheFrameAndIsRestored) {
  auto rt = make_runtime({}, 40, 30);
  for (Id kind : {Id::Message, Id::Button, Id::Edit, Id::PrevMenu, Id::Menu}) {
    ComponentState s = ComponentState::make(kind, "K" + std::to_string(static_cast<int>(kind)));
    s.width = 40;
    s.height = 30;
    s.bg_color = {255, 0, 0, 255};
    rt->components.insert(std::move(s));
  }
  ComponentState hidden = ComponentState::make(Id::Message, "Hidden");
  hidden.visible = false;
  rt->components.insert(std::move(hidden));
  rt->interface_hidden = true;
  const RgbaSurface frame = rt->refresh_scene().value();
  EXPECT_EQ(frame.pixel(20, 15), render::kOpaqueBlack);
  for (const auto& [key, c] : rt->components.components) EXPECT_EQ(c.visible, c.name != "Hidden") << c.name;
  rt->interface_hidden = false;
  EXPECT_EQ(rt->refresh_scene().value().pixel(20, 15), kRed);
}

// All 150 pictures are first referenced in one frame, and every one is drawn even though that
// exceeds the cache limits. A second refresh gives an identical frame, which is also kept as
// last_frame.
TEST_F(FrameTest, PreloadDrawsImagesReferencedForTheFirstTimeEvenPastTheCacheLimits) {
  Files files;
  for (int i = 0; i < 150; ++i) files.push_back({"p" + std::to_string(i) + ".png", png(1, 1, kGreen)});
  auto rt = make_runtime(files, 150, 1);
  for (int i = 0; i < 150; ++i) {
    ComponentState s = ComponentState::make(Id::Image, "I" + std::to_string(i));
    s.source_path = "p" + std::to_string(i) + ".png";
    s.x = static_cast<float>(i);
    rt->components.insert(std::move(s));
  }
  const RgbaSurface frame = rt->refresh_scene().value();
  for (std::int64_t x = 0; x < 150; ++x) ASSERT_EQ(frame.pixel(x, 0), kGreen) << x;
  EXPECT_EQ(rt->refresh_scene().value(), frame);  // an unchanged scene gives the same frame
  ASSERT_TRUE(rt->last_frame);
  EXPECT_EQ(*rt->last_frame, frame);
}

// One shown picture and 130 hidden ones: more than the cache's 128 entries. The shown picture
// stays cached, the hidden ones fill what is left once, and later frames read no file until the
// cache or the referenced pictures change.
TEST_F(FrameTest, APreloadPastTheCacheLimitsStopsInsteadOfReadingEveryFrame) {
  Files files{{"shown.png", png(1, 1, kRed)}};
  for (int i = 0; i < 130; ++i) files.push_back({"h" + std::to_string(i) + ".png", png(1, 1, kGreen)});
  auto rt = make_runtime(files, 2, 1);
  for (int i = 0; i < 130; ++i) {
    ComponentState s = ComponentState::make(Id::Image, "H" + std::to_string(i));
    s.source_path = "h" + std::to_string(i) + ".png";
    s.visible = false;
    s.x = 1;
    rt->components.insert(std::move(s));
  }
  ComponentState shown = ComponentState::make(Id::Image, "Shown");
  shown.source_path = "shown.png";
  rt->components.insert(std::move(shown));
  auto& reads = source_of(*rt).reads;

  const RgbaSurface first = rt->refresh_scene().value();
  EXPECT_EQ(first.pixel(0, 0), kRed);
  EXPECT_EQ(first.pixel(1, 0), render::kOpaqueBlack);
  EXPECT_NE(rt->cached_image("shown.png"), nullptr);
  EXPECT_EQ(rt->image_cache.map.size(), 128u);
  const int after_first = reads;
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(rt->refresh_scene().value(), first);
  EXPECT_EQ(reads, after_first);

  // Showing a picture nobody cached reads it; the preload tries once more, then rests again.
  ComponentState* uncached = nullptr;
  // Every component here is an image with a source path, so dereferencing the path is sound. This
  // picks one whose picture did not fit in the cache.
  for (auto& [key, c] : rt->components.components) {
    if (!rt->cached_image(*c.source_path)) uncached = &c;
  }
  ASSERT_NE(uncached, nullptr);
  uncached->visible = true;
  const RgbaSurface second = rt->refresh_scene().value();
  EXPECT_EQ(second.pixel(1, 0), kGreen);
  EXPECT_NE(rt->cached_image(*uncached->source_path), nullptr);
  EXPECT_NE(rt->cached_image("shown.png"), nullptr);
  EXPECT_GT(reads, after_first);
  const int after_show = reads;
  EXPECT_EQ(rt->refresh_scene().value(), second);
  EXPECT_EQ(reads, after_show);

  // An emptied cache is filled again.
  rt->clear_image_cache();
  EXPECT_EQ(rt->refresh_scene().value(), second);
  // Clearing the cache makes the next frame read at least 128 files again to refill it.
  EXPECT_GE(reads, after_show + 128);
}

// The frame equals the transition rendered at 250 / 1000 = 0.25. A duration of 0 yields the target
// surface itself.
TEST_F(FrameTest, TransitionFramesAreTheTransitionsMix) {
  auto rt = make_runtime({}, 8, 8);
  render::FlipTransition t;
  t.from = RgbaSurface::new_filled(8, 8, kRed).value();
  t.to = RgbaSurface::new_filled(8, 8, kBlue).value();
  t.kind.value = render::TransitionKind::Fade{};
  t.duration_ms = 1000;
  t.elapsed_ms = 250;
  rt->active_transition = t;
  const RgbaSurface frame = rt->refresh_scene().value();
  EXPECT_EQ(frame, t.render_frame(0.25f).value());
  EXPECT_EQ(rt->last_frame, frame);
  rt->active_transition->duration_ms = 0;
  EXPECT_EQ(rt->refresh_scene().value(), t.to);
}

// A 16385-wide scene fails to render with the surface-size error, and last_frame keeps the
// previous good frame.
TEST_F(FrameTest, AnOversizedSceneFailsAndKeepsTheLastFrame) {
  auto rt = make_runtime({}, 4, 4);
  const RgbaSurface good = rt->refresh_scene().value();
  rt->scene.width = 16385;
  const auto bad = rt->refresh_scene();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "render error: invalid surface dimensions 16385x4");
  EXPECT_EQ(rt->last_frame, good);
}

}  // namespace
}  // namespace brv::runtime
