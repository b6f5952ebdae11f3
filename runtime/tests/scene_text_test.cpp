// Text boxes, the snapshot feed and the interactive nodes of the scene rebuild: the runs a box
// shows (rich pages, menu rows, translations), its layout request, caret, size, background and
// nine-slice border, its cache, the text boxes reported to the host, and the nodes of buttons,
// maps, value controls, edit boxes, menus and preview menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/runtime/scene_rebuild.h"
#include "brenvoria/text/snapshot.h"
#include "runtime_test_support.h"
#include "scene_parts.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;
using render::Color;
using render::Packed;
using render::red_of;
using render::RgbaSurface;
using render::SharedSurface;
using render::TextRun;
using testing::RuntimeTest;
namespace parts = scene_parts;

// Every test depends on this font: SetUp skips the whole fixture when the file is absent rather
// than failing on missing glyphs.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};
// The translucent black outline that message text keeps; the translated-run cases expect it again
// for light colours.
constexpr Color kDarkOutline{0, 0, 0, 220};

// One block of the published text snapshot as read back from its JSON: id, role, text and the
// position of its first cluster only.
struct Block {
  std::string id;
  std::string role;
  std::string text;
  double x = 0;
  double y = 0;
};

class SceneTextTest : public RuntimeTest {
 protected:
  // Builds an 800 by 600 runtime, loads the font as a host font and also makes it the pending
  // latin fallback, so text in these tests shapes with the same face.
  void SetUp() override {
    if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "DejaVu Sans missing";
    rt = make_runtime({}, 800, 600);
    ASSERT_TRUE(rt->fonts.load_host_font(kSans));
    rt->fonts.latin = text::FallbackFont::pending(kSans);
  }

  // Inserts a new component and returns the instance stored in the registry, so edits through the
  // reference reach the state that rebuild reads, not the temporary made by make.
  ComponentState& add(Id kind, const std::string& name) {
    rt->components.insert(ComponentState::make(kind, name));
    return *rt->components.get_mut(name);
  }
  ComponentState& get(const std::string& name) { return *rt->components.get_mut(name); }
  // Fills a surface with one packed colour and caches it under image_cache_key; the shared pointer
  // is returned so tests can check that a node or run holds this very surface.
  SharedSurface put_image(const std::string& name, std::uint32_t w, std::uint32_t h, Packed colour) {
    auto s = std::make_shared<const RgbaSurface>(RgbaSurface::new_filled(w, h, colour).value());
    rt->image_cache.map.insert_or_assign(image_cache_key(name), s);
    return s;
  }
  // Only the image cache is offered; the second member is left null.
  FrameImages images() const { return FrameImages{&rt->image_cache, nullptr}; }
  // Runs one full scene rebuild with the fixture's components, images, fonts, translation state
  // and snapshot, the same state each test then inspects.
  void rebuild() {
    rebuild_scene(rt->components, rt->scene, images(),
                  FrameText{&rt->fonts, &rt->translation, rt->text_snapshot.get()});
  }
  // Turns translation display on with target language "de" and adds one overlay entry; repeated
  // calls add entries to the same table.
  void translate(const std::string& from, const std::string& to) {
    rt->translation.display_enabled = true;
    rt->translation.target_language = "de";
    rt->translation.overlay_strings.insert_or_assign(from, to);
  }
  const render::SceneItem& item(const std::string& name) { return rt->scene.items.at(name); }
  const render::SceneNode& node(const std::string& name) { return rt->scene.nodes.at(name); }

  // The published blocks with the first cluster's position.
  std::vector<Block> blocks() {
    // Sizing pass: with a null buffer copy_json reports the length, and a non-positive length
    // means nothing was published.
    const std::int32_t length = rt->text_snapshot->copy_json(nullptr, nullptr, 0);
    if (length <= 0) return {};
    // One byte more than the reported length is allocated for the copy, then trimmed so the parser
    // sees only the JSON text.
    std::string json(static_cast<std::size_t>(length) + 1, '\0');
    EXPECT_EQ(rt->text_snapshot->copy_json(nullptr, json.data(), json.size()), length);
    json.resize(static_cast<std::size_t>(length));
    const base::JsonValue doc = base::parse_json(json).value();
    std::vector<Block> out;
    for (const base::JsonValue& b : *doc.find("blocks")->as_array()) {
      Block block{*b.find("block_id")->as_string(), *b.find("role")->as_string(), *b.find("utf8_text")->as_string(), 0, 0};
      // Takes the front cluster, so every published block is expected to have at least one.
      const base::JsonValue& first = b.find("clusters")->as_array()->front();
      // Coordinates may come back as float, signed or unsigned JSON numbers; all are read as
      // double.
      const auto number = [](const base::JsonValue* v) {
        if (const double* f = v->as_float()) return *f;
        if (const auto* i = v->as_signed()) return static_cast<double>(*i);
        return static_cast<double>(*v->as_unsigned());
      };
      block.x = number(first.find("x"));
      block.y = number(first.find("y"));
      out.push_back(std::move(block));
    }
    return out;
  }

  std::unique_ptr<Runtime> rt;
};

// Menu rows with only their caption set; visibility and the other fields keep their defaults.
std::vector<MenuItemState> items(std::initializer_list<const char*> captions) {
  std::vector<MenuItemState> out;
  for (const char* c : captions) {
    MenuItemState m;
    m.caption = c;
    out.push_back(m);
  }
  return out;
}

// The optional second argument indexes the page's conditions; nullopt or an index past the end
// leaves the character in the box's base style.
qrx::WdNode char_node(const std::string& ch, std::optional<std::uint32_t> decor) {
  qrx::wd::Char c;
  c.ch = ch;
  return qrx::WdNode{1, decor, c};
}

TEST_F(SceneTextTest, BaseStyleFollowsKindAndFontProperties) {
  struct Case {
    Id kind;
    float font_size;
    std::uint8_t font_style;
    Color colour;
    std::int32_t font_border;
    float size;
    bool bold, italic, underline, outline;
    Color outline_colour;
  };
  // A colour used nowhere else, so the last case proves the outline comes from font_border_color
  // once font_border is set.
  const Color border{1, 2, 3, 255};
  // Font size is clamped into a range (3 becomes 6, 300 becomes 256); style 5 gives bold and
  // underline, 2 gives italic; a Message is outlined even with black text, a Text only when light,
  // a Menu only with font_border set.
  const std::vector<Case> cases = {
      {Id::Message, 3.0f, 0, kBlack, 0, 6.0f, false, false, false, true, kDarkOutline},  // dark message still outlined
      {Id::Text, 300.0f, 5, kWhite, 0, 256.0f, true, false, true, true, kDarkOutline},
      {Id::Text, 22.0f, 2, kBlack, 0, 22.0f, false, true, false, false, Color{}},  // dark label: none
      {Id::Menu, 22.0f, 0, kWhite, 0, 22.0f, false, false, false, false, Color{}},
      {Id::Menu, 22.0f, 0, kWhite, 1, 22.0f, false, false, false, true, border},
  };
  for (const Case& k : cases) {
    // Traces by kind number only; Text and Menu each appear twice, so a failure is told apart by
    // the other fields.
    SCOPED_TRACE(static_cast<int>(k.kind));
    ComponentState c = ComponentState::make(k.kind, "C");
    c.font_size = k.font_size;
    c.font_style = k.font_style;
    c.color = k.colour;
    c.font_border = k.font_border;
    c.font_border_color = border;
    const render::TextRunStyle s = parts::base_text_style(c);
    EXPECT_EQ(s.size, k.size);
    EXPECT_EQ(s.bold, k.bold);
    EXPECT_EQ(s.italic, k.italic);
    EXPECT_EQ(s.underline, k.underline);
    EXPECT_FALSE(s.strikethrough);
    EXPECT_EQ(s.outline, k.outline);
    // Outline colour only matters when an outline is drawn, so it is left unchecked otherwise.
    if (k.outline) {
      EXPECT_EQ(s.outline_colour, k.outline_colour);
    }
    EXPECT_FALSE(s.shadow);
    EXPECT_EQ(s.colour, k.colour);
  }
}

TEST_F(SceneTextTest, RichPagesMenuRowsAndPlainTextBecomeRuns) {
  // Seven page nodes become five runs: two characters with conditions, one without, a break and
  // the cached image; the missing image and the OpeDiv node add nothing.
  put_image("Inline.png", 4, 4, 0xFF0000FFu);
  ComponentState msg = ComponentState::make(Id::Message, "M");
  qrx::TpWord page;
  page.conditions.resize(2);
  // Colours are stored with red in the low byte, so 0x0000FF reads as red and 0xFF0000 as blue; -1
  // leaves a colour unset.
  page.conditions[0].argb_or_color = 0x0000FF;  // red
  page.conditions[0].border_color = -1;
  page.conditions[0].shadow_color = -1;
  // Ruby text on a condition turns the character into a Ruby run with its annotation at half
  // scale.
  page.conditions[0].ruby_text = "ru";
  page.conditions[1].argb_or_color = -1;
  page.conditions[1].border_color = 0x00FF00;
  page.conditions[1].shadow_color = 0xFF0000;
  page.conditions[1].font_name = "Other";
  page.nodes.push_back(char_node("A", 0));
  page.nodes.push_back(char_node("B", 1));
  page.nodes.push_back(char_node("C", 9));  // out of range: no condition
  page.nodes.push_back(qrx::WdNode{3, std::nullopt, qrx::wd::OpeReturn{}});
  qrx::wd::Img cached;
  // The letter case differs from the cached "Inline.png", yet an image run is expected, so the
  // lookup matches across case.
  cached.src = "inline.PNG";
  page.nodes.push_back(qrx::WdNode{9, std::nullopt, qrx::Box<qrx::wd::Img>(cached)});
  qrx::wd::Img missing;
  missing.src = "gone.png";
  page.nodes.push_back(qrx::WdNode{9, std::nullopt, qrx::Box<qrx::wd::Img>(missing)});
  page.nodes.push_back(qrx::WdNode{2, std::nullopt, qrx::wd::OpeDiv{}});
  msg.tpword_chunks = {page};
  msg.font_name = "Base";
  const parts::FrameTranslation none;
  // With a default FrameTranslation nothing is translated, so the page is used as it is.
  const parts::TextRuns runs = parts::text_box_runs(msg, none, images());
  EXPECT_FALSE(runs.translated);
  ASSERT_EQ(runs.runs.size(), 5u);
  const auto& ruby = std::get<TextRun::Ruby>(runs.runs[0].value);
  EXPECT_EQ(ruby.text, "A");
  EXPECT_EQ(ruby.ruby, "ru");
  EXPECT_EQ(ruby.ruby_scale, 0.5f);
  EXPECT_EQ(ruby.style.colour, (Color{255, 0, 0, 255}));
  const auto& b = std::get<TextRun::Text>(runs.runs[1].value);
  EXPECT_EQ(b.font_name, "Other");
  EXPECT_EQ(b.style.outline_colour, (Color{0, 255, 0, 255}));
  EXPECT_TRUE(b.style.shadow);
  EXPECT_EQ(b.style.shadow_colour, (Color{0, 0, 255, 255}));
  const auto& c = std::get<TextRun::Text>(runs.runs[2].value);
  EXPECT_EQ(c.style, parts::base_text_style(msg));
  EXPECT_EQ(c.font_name, "Base");
  EXPECT_TRUE(std::holds_alternative<TextRun::Break>(runs.runs[3].value));
  EXPECT_TRUE(std::holds_alternative<TextRun::Image>(runs.runs[4].value));

  ComponentState menu = ComponentState::make(Id::Menu, "Menu");
  // With menu items present the box text is ignored; hidden rows are dropped and the rest are
  // joined with newlines into a single run.
  menu.text = "ignored";
  menu.menu_items = items({"one", "two", "three"});
  menu.menu_items[1].visible = false;
  const parts::TextRuns rows = parts::text_box_runs(menu, none, images());
  ASSERT_EQ(rows.runs.size(), 1u);
  EXPECT_EQ(std::get<TextRun::Text>(rows.runs[0].value).text, "one\nthree");
}

TEST_F(SceneTextTest, TranslatedRunsTakeTheFirstStyledColourOrALightOutline) {
  translate("Hello", "Hallo");
  translate("two", "ZWEI");
  // FrameTranslation::of reads the shared translation state; it is active only because translate
  // turned display on.
  const parts::FrameTranslation tr = parts::FrameTranslation::of(&rt->translation);
  ASSERT_TRUE(tr.active);

  // The first character with a condition in range gives the colours; without a border colour
  // of its own, a dark result gets the light outline and a light one keeps the window's.
  struct Case {
    std::int32_t colour;
    std::int32_t border;
    Color expected_colour;
    Color expected_outline;
  };
  const std::vector<Case> cases = {
      {0x0000FF, -1, Color{255, 0, 0, 255}, Color{248, 248, 252, 235}},  // red is dark
      {0x00FFFF, -1, Color{255, 255, 0, 255}, kDarkOutline},             // yellow keeps the outline
      {0x0000FF, 0x00FF00, Color{255, 0, 0, 255}, Color{0, 255, 0, 255}},
  };
  // Shared by the cases and the later checks, each assignment replacing the previous result.
  parts::TextRuns runs;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.colour);
    ComponentState red = ComponentState::make(Id::Message, "Red");
    red.text = "Hello";
    qrx::TpWord page;
    page.conditions.resize(1);
    page.conditions[0].argb_or_color = k.colour;
    page.conditions[0].border_color = k.border;
    page.conditions[0].shadow_color = -1;
    // The first character has no condition, so the colours must come from the second, which
    // exercises the first-in-range rule.
    page.nodes = {char_node("x", std::nullopt), char_node("H", 0)};
    red.tpword_chunks = {page};
    // The whole box becomes one Text run of the translated string; the page's per-character runs
    // are not kept.
    runs = parts::text_box_runs(red, tr, images());
    ASSERT_TRUE(runs.translated);
    ASSERT_EQ(runs.runs.size(), 1u);
    const auto& t = std::get<TextRun::Text>(runs.runs[0].value);
    EXPECT_EQ(t.text, "Hallo");
    EXPECT_EQ(t.style.colour, k.expected_colour);
    EXPECT_TRUE(t.style.outline);
    EXPECT_EQ(t.style.outline_colour, k.expected_outline);
  }

  ComponentState dark = ComponentState::make(Id::Text, "Dark");
  dark.text = "Hello";
  dark.color = kBlack;
  dark.font_shadow = 1;
  dark.font_shadow_color = kWhite;
  // A dark label's translated run gets the light outline and loses its shadow, even though the
  // component asks for a white shadow.
  runs = parts::text_box_runs(dark, tr, images());
  const auto& d = std::get<TextRun::Text>(runs.runs[0].value);
  EXPECT_TRUE(d.style.outline);
  EXPECT_EQ(d.style.outline_colour, (Color{248, 248, 252, 235}));
  EXPECT_FALSE(d.style.shadow);

  ComponentState menu = ComponentState::make(Id::Menu, "Menu");
  menu.menu_items = items({"one", "two", "three"});
  // One translated row is enough to mark the whole menu translated; the other rows stay as they
  // were in the joined text.
  runs = parts::text_box_runs(menu, tr, images());
  EXPECT_TRUE(runs.translated);
  EXPECT_EQ(std::get<TextRun::Text>(runs.runs[0].value).text, "one\nZWEI\nthree");

  menu.menu_items = items({"one", "three"});  // no row translated: the rows as they are
  runs = parts::text_box_runs(menu, tr, images());
  EXPECT_FALSE(runs.translated);
  EXPECT_EQ(std::get<TextRun::Text>(runs.runs[0].value).text, "one\nthree");
}

TEST_F(SceneTextTest, LayoutWidthsKeepClearOfTheSceneEdgeAndSideButtons) {
  translate("Hello", "Hallo");
  const parts::FrameTranslation tr = parts::FrameTranslation::of(&rt->translation);
  const parts::FrameTranslation none;
  ComponentState w = ComponentState::make(Id::Message, "Window");
  w.padding_left = 4;
  // Defaults of a Message component; every width and height below is measured against 640 by 180.
  ASSERT_EQ(w.width, 640u);
  ASSERT_EQ(w.height, 180u);
  struct Case {
    const char* what;
    bool translated;
    float x;
    std::vector<parts::SideButton> buttons;
    std::uint32_t max_width;
  };
  // Untranslated, 624 is 640 less 16; translated, 620 is 4 narrower. A button at x 740 with the
  // window at 340 leaves 400 px and the request drops to 368. At x 640 the 1000 px scene leaves
  // 360 and the request is 340; the button 100 px away does not narrow it further, and one
  // spanning 500 to 530 misses the window's 100 to 280 and is not counted.
  const std::vector<Case> cases = {
      {"untranslated", false, 340, {}, 624},
      {"translated", true, 340, {}, 620},
      {"button 400 px right", true, 340, {{740, 100, 130}}, 368},
      {"button below the window", true, 340, {{740, 500, 530}}, 620},
      {"scene edge 360 px away", true, 640, {}, 340},
      {"button 100 px away", true, 640, {{740, 100, 130}}, 340},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The scene is 1000 by 600 here, not the runtime's 800 by 600; the translation pointer decides
    // whether the frame sees an active translation.
    const parts::TextBoxFrame frame{1000, 600, &rt->fonts, k.translated ? &tr : &none, k.buttons, nullptr};
    const render::TextLayoutStyle s = parts::text_box_style(w, k.translated, k.x, 100, frame);
    EXPECT_EQ(s.max_width, k.max_width);
    EXPECT_TRUE(s.wrap);
    EXPECT_EQ(s.force_shaping, k.translated);
    EXPECT_EQ(s.language, k.translated ? std::optional<std::string>("de") : std::nullopt);
    // Only translated requests carry a height limit, 166 for this 180 px window, along with the
    // language and forced shaping.
    EXPECT_EQ(s.max_height, k.translated ? std::optional<std::uint32_t>(166) : std::nullopt);
  }
  // Without a height of its own a translated label is limited by the room below it.
  ComponentState label = ComponentState::make(Id::Text, "Label");
  const parts::TextBoxFrame frame{1000, 600, &rt->fonts, &tr, {}, nullptr};
  // From y 500 in a 600 px scene the limit is 84; at y 590 it stays at 32 instead of shrinking to
  // the 10 px left; below the scene there is none, and an untranslated label does not wrap.
  EXPECT_EQ(parts::text_box_style(label, true, 0, 500, frame).max_height, 84u);
  EXPECT_EQ(parts::text_box_style(label, true, 0, 590, frame).max_height, 32u);
  EXPECT_EQ(parts::text_box_style(label, true, 0, 700, frame).max_height, std::nullopt);
  EXPECT_FALSE(parts::text_box_style(label, false, 0, 0, frame).wrap);

  // Side buttons: visible, sized, on the right, not too tall, not detached.
  struct Button {
    const char* name;
    float x;
    std::uint32_t height;
    bool visible;
    const char* parent;
    bool side;
  };
  // Only A qualifies: B sits further left at 700, C is 300 px tall, D is hidden, E has a parent
  // and F has no height.
  const std::vector<Button> buttons = {
      {"A", 740, 30, true, nullptr, true},   {"B", 700, 30, true, nullptr, false},
      {"C", 740, 300, true, nullptr, false}, {"D", 740, 30, false, nullptr, false},
      {"E", 740, 30, true, " \x01 ", false}, {"F", 740, 0, true, nullptr, false},
  };
  for (const Button& b : buttons) {
    ComponentState& s = add(Id::Button, b.name);
    s.x = b.x;
    s.width = 50;
    s.height = b.height;
    s.visible = b.visible;
    if (b.parent != nullptr) s.parent = b.parent;
  }
  // A comes back with its x of 740 and a bottom of 30, its height.
  const auto side = parts::side_buttons(rt->components, 1000, 600, tr);
  ASSERT_EQ(side.size(), 1u);
  EXPECT_EQ(side[0].x, 740.0f);
  EXPECT_EQ(side[0].bottom, 30.0f);
  // Side buttons are gathered only while translation is active, and none are found in a 319 px
  // wide scene.
  EXPECT_TRUE(parts::side_buttons(rt->components, 1000, 600, none).empty());
  EXPECT_TRUE(parts::side_buttons(rt->components, 319, 600, tr).empty());
}

TEST_F(SceneTextTest, CaretFollowsTheLastGlyph) {
  ComponentState w = ComponentState::make(Id::Message, "Window");
  w.font_size = 22;
  render::TextLayout layout;
  render::LayoutGlyph g;
  g.x = 300;
  g.advance = 22;
  g.baseline_y = 40;
  g.size = 22;
  layout.glyphs.push_back(g);
  // With origin 8 the caret goes right after the glyph, 300 + 22 + 8 = 330, and its height is the
  // font size, 22.
  parts::place_caret(w, layout, 8);
  EXPECT_EQ((std::vector<std::int32_t>{w.caret_x, w.caret_y, w.caret_height}), (std::vector<std::int32_t>{330, 31, 22}));
  w.width = 320;  // the caret stays inside the window
  // The same glyph now ends past the 320 px width, so the caret is clamped to 320.
  parts::place_caret(w, layout, 8);
  EXPECT_EQ(w.caret_x, 320);
  // With no glyphs the caret falls back to the given x (12), y 8 and the font size as its height.
  parts::place_caret(w, render::TextLayout{}, 12);
  EXPECT_EQ((std::vector<std::int32_t>{w.caret_x, w.caret_y, w.caret_height}), (std::vector<std::int32_t>{12, 8, 22}));
}

TEST_F(SceneTextTest, TextBoxesArePaintedSizedAndCached) {
  ComponentState& w = add(Id::Message, "Window");
  w.text = "Hello";
  w.bg_color = {0, 0, 64, 255};
  // A Message with no size of its own is drawn at 640 by 180, filled with bg_color, and its text
  // starts at the 8 px margin.
  rebuild();
  const SharedSurface first = item("Window").image;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width(), 640u);
  EXPECT_EQ(first->height(), 180u);
  EXPECT_EQ(first->pixel(639, 179), (render::pack_rgba(0, 0, 64, 255)));
  EXPECT_EQ(w.layout_origin_x, 8);
  EXPECT_EQ(w.layout_origin_y, 8);
  ASSERT_TRUE(w.cached_layout);
  ASSERT_FALSE(w.cached_layout->glyphs.empty());
  EXPECT_GT(w.caret_x, 8);
  bool painted = false;
  // Scans the area where "Hello" should be drawn for any pixel that differs from the background
  // colour.
  for (std::int64_t y = 8; y < 40; ++y) {
    for (std::int64_t x = 8; x < 80; ++x) painted = painted || first->pixel(x, y) != first->pixel(639, 179);
  }
  EXPECT_TRUE(painted);

  // Unchanged: the cached surface, the caret untouched; a change draws anew.
  w.caret_x = -1;
  // caret_x holds a marker value, so an untouched marker shows the text was not laid out again and
  // the cached surface was reused.
  rebuild();
  EXPECT_EQ(item("Window").image, first);
  EXPECT_EQ(w.caret_x, -1);
  // Bumping revision invalidates the cache; without it the same surface comes back.
  ++w.revision;
  rebuild();
  EXPECT_NE(item("Window").image, first);
  EXPECT_GT(w.caret_x, 8);

  // New translated content draws anew, and a translated window sets no caret.
  translate("Hello", "Hallo");
  // The translation serial is stored as cached_key, so a new serial also forces a redraw.
  rt->translation.serial = 5;
  const SharedSurface before = item("Window").image;
  w.caret_x = -1;
  rebuild();
  EXPECT_NE(item("Window").image, before);
  EXPECT_EQ(w.cached_key, 5u);
  EXPECT_EQ(w.caret_x, -1);
  // Translated text starts at a 10 px margin instead of 8.
  EXPECT_EQ(w.layout_origin_x, 10);

  // A label without a size takes its text's size plus the margins, up to the scene's width
  // (at least 1024).
  ComponentState& label = add(Id::Text, "Label");
  label.text = "Hi";
  // 400 W's lay out wider than the 800 px scene, yet the label is capped at 1024, not at 800.
  ComponentState& wide = add(Id::Text, "Wide");
  wide.text = std::string(400, 'W');
  rebuild();
  ASSERT_TRUE(item("Label").image);
  // The 16 px added on each axis matches the 8 px margin on both sides.
  EXPECT_EQ(item("Label").image->width(), label.cached_layout->width + 16);
  EXPECT_EQ(item("Label").image->height(), label.cached_layout->height + 16);
  EXPECT_EQ(item("Wide").image->width(), 1024u);
}

TEST_F(SceneTextTest, MenuBackgroundAndNineSliceBorder) {
  // The panel expected under a menu with dark text; the menu with the default colour is left
  // transparent.
  const Packed panel = render::pack_rgba(232, 236, 244, 224);
  ComponentState& dark = add(Id::Menu, "Dark");
  dark.text = "x";
  dark.width = 60;
  dark.height = 40;
  dark.color = kBlack;
  ComponentState& light = add(Id::Menu, "Light");
  light.text = "x";
  light.width = 60;
  light.height = 40;
  rebuild();
  EXPECT_EQ(item("Dark").image->pixel(59, 39), panel);
  EXPECT_EQ(item("Light").image->pixel(59, 39), 0u);

  const char* const keys[] = {"bordersourcetl", "bordersourcetc", "bordersourcetr", "bordersourcecl", "bordersourcecc",
                              "bordersourcecr", "bordersourcebl", "bordersourcebc", "bordersourcebr"};
  ComponentState& framed = add(Id::Menu, "Framed");
  framed.text = "x";
  framed.width = 10;
  framed.height = 8;
  framed.bg_color = {9, 9, 9, 255};
  // Nine 2 by 2 pieces, piece i red at 10 times (i + 1), so a pixel's red value names the piece
  // that covered it.
  for (int i = 0; i < 9; ++i) {
    const std::string name = "piece" + std::to_string(i) + ".png";
    put_image(name, 2, 2, render::pack_rgba(static_cast<std::uint8_t>(10 * (i + 1)), 0, 0, 255));
    framed.extra_props.insert_or_assign(keys[i], vm::VmValue::str(name));
  }
  rebuild();
  const SharedSurface s = item("Framed").image;
  ASSERT_TRUE(s);
  // (x, y) of a pixel and the piece (1-based) that covers it.
  const std::vector<std::array<int, 3>> at = {{0, 0, 1}, {5, 1, 2}, {9, 0, 3}, {0, 4, 4}, {5, 4, 5},
                                              {9, 5, 6}, {1, 7, 7}, {4, 6, 8}, {8, 7, 9}};
  // In the 10 by 8 box the 2 px corners and edges surround a 6 by 4 centre; (5, 4) lies in the
  // centre and reads 50, (9, 5) on the right edge reads 60.
  for (const auto& [x, y, piece] : at) {
    EXPECT_EQ(red_of(s->pixel(x, y)), 10 * piece) << x << "," << y;
  }

  // A translucent centre is drawn once over the background, whole copies and cut ones alike:
  // half-white over opaque black gives half grey.
  ComponentState& glass = add(Id::Menu, "Glass");
  glass.text = "x";
  glass.width = 10;
  glass.height = 8;
  glass.bg_color = {0, 0, 0, 255};
  // A 3 by 3 centre over a 10 by 8 box needs whole and cut copies; with no other pieces the centre
  // covers the corners too.
  put_image("glass.png", 3, 3, render::pack_rgba(255, 255, 255, 128));
  glass.extra_props.insert_or_assign("bordersourcecc", vm::VmValue::str("glass.png"));
  rebuild();
  const SharedSurface g = item("Glass").image;
  ASSERT_TRUE(g);
  // 128 of 255 white over black gives 128 grey, so no pixel was blended twice, even where copies
  // meet.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 4}, {9, 0}, {0, 7}, {9, 7}}) {
    EXPECT_EQ(g->pixel(x, y), render::pack_rgba(128, 128, 128, 255)) << x << "," << y;
  }

  // Two corners alone: those corners, nothing else of a frame.
  ComponentState& corners = add(Id::Menu, "Corners");
  corners.text = "x";
  corners.width = 10;
  corners.height = 8;
  corners.bg_color = {9, 9, 9, 255};
  corners.extra_props.insert_or_assign("bordersourcetl", vm::VmValue::str("piece0.png"));
  corners.extra_props.insert_or_assign("bordersourcebr", vm::VmValue::str("piece8.png"));
  rebuild();
  const SharedSurface c = item("Corners").image;
  ASSERT_TRUE(c);
  // Only the two given corners differ from the 9, 9, 9 background; edges, centre and the other
  // corners keep it.
  EXPECT_EQ(red_of(c->pixel(0, 0)), 10);
  EXPECT_EQ(red_of(c->pixel(9, 7)), 90);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 0}, {9, 0}, {0, 4}, {5, 4}, {9, 4}, {0, 7}, {5, 7}}) {
    EXPECT_EQ(c->pixel(x, y), render::pack_rgba(9, 9, 9, 255)) << x << "," << y;
  }
}

TEST_F(SceneTextTest, VisibleTextBoxesAreReportedWithRoleIdAndPosition) {
  struct Box {
    Id kind;
    const char* name;
    std::int32_t priority;
    const char* role;
  };
  // The role follows kind and name: a Message called MsgName and a Text called 名前表示 are speakers,
  // other Messages dialogue, other Texts ui, Menus choice.
  const std::vector<Box> boxes = {
      {Id::Message, "MsgName", 5, "speaker"}, {Id::Message, "Window1", 1, "dialogue"},
      {Id::Text, "名前表示", 1, "speaker"},   {Id::Text, "Title", 1, "ui"},
      {Id::Menu, "Choices", 1, "choice"},
  };
  for (const Box& b : boxes) {
    ComponentState& c = add(b.kind, b.name);
    c.text = "Text of " + std::string(b.name);
    // Lower priority is reported first, so MsgName's 5 puts it last despite being created first.
    c.priority = b.priority;
  }
  ComponentState& w = get("Window1");
  w.x = 100;
  w.y = 50;
  w.scale_x = 2;
  w.scale_y = 2;
  // Not reported: invisible, alpha 0, under a hidden parent, no text.
  add(Id::Message, "Invisible").text = "a";
  get("Invisible").visible = false;
  add(Id::Message, "Clear").text = "a";
  get("Clear").raw_alpha = 0;
  add(Id::Box, "HiddenParent").visible = false;
  // The parent is named in lower case and the child is still dropped with HiddenParent, so the
  // parent lookup ignores case; HiddenParent has no text and is not reported either.
  add(Id::Message, "Child").text = "a";
  get("Child").parent = "hiddenparent";
  rebuild();
  const std::vector<Block> got = blocks();
  // Priority 1 before 5, then creation order.
  const std::vector<std::pair<std::string, std::string>> expected = {{"dialogue-Window1", "dialogue"},
                                                                     {"speaker-名前表示", "speaker"},
                                                                     {"ui-Title", "ui"},
                                                                     {"choice-Choices", "choice"},
                                                                     {"speaker-MsgName", "speaker"}};
  // Block ids are the role and the component name joined by a hyphen.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, expected[i].first);
    EXPECT_EQ(got[i].role, expected[i].second);
  }
  EXPECT_EQ(got[0].text, "Text of Window1");
  // Scaled by 2 at (100, 50), drawn at margin (8, 8): the text's origin is (116, 66).
  const text::TextBlockBody body = text::to_text_block(*w.cached_layout, 116, 66, 2, 2);
  ASSERT_FALSE(body.clusters.empty());
  EXPECT_NEAR(got[0].x, body.clusters[0].x, 0.05);
  EXPECT_NEAR(got[0].y, body.clusters[0].y, 0.05);

  // Off the screen, out of the snapshot.
  w.visible = false;
  // Only Window1 is dropped; the other four blocks remain.
  rebuild();
  EXPECT_EQ(blocks().size(), expected.size() - 1);
}

TEST_F(SceneTextTest, WidgetNodesCarryTheirPayloads) {
  translate("Start", "Beginn");
  ComponentState& button = add(Id::Button, "Button");
  button.text = "Start";
  button.visible = false;
  // 10.6 rounds to 11 in the node, and the node exists though the button is hidden, with visible
  // false.
  button.x = 10.6f;
  button.width = 80;
  button.height = 20;
  button.widget_state = render::WidgetState::Hovered;
  button.source_path = "b.png";
  // A hover image that is not cached leaves hover_image null, while the normal image is the cached
  // surface itself.
  button.hover_source = "missing.png";
  const SharedSurface picture = put_image("b.png", 8, 8, 0xFF00FF00u);
  ComponentState& plain = add(Id::Button, "Plain");
  plain.text = "Quit";
  plain.ignore_mouse = 1;
  ComponentState& edit = add(Id::Edit, "Edit");
  // Same clamp as the base text style: 400 becomes 256.
  edit.font_size = 400;
  ComponentState& white = add(Id::Edit, "White");
  white.bg_color = kWhite;
  add(Id::Gauge, "Gauge").reverse = true;
  add(Id::Slider, "Slider").vertical = true;
  add(Id::Scroll, "Scroll").page_size = 5;
  ComponentState& map = add(Id::Map, "Map");
  map.map_regions = {render::MapRegion{"r", render::Rect{0, 0, 5, 5}, std::nullopt}};
  // The mask is looked up like any image and is the same surface as the button's picture; the map
  // has no image of its own, so that stays null.
  map.mask_path = "b.png";
  rebuild();

  const render::SceneNode& b = node("Button");
  EXPECT_FALSE(b.visible);
  EXPECT_EQ(b.x, 11);
  EXPECT_EQ(b.width, 80u);
  EXPECT_EQ(b.widget_state, render::WidgetState::Hovered);
  const auto& bp = std::get<render::ButtonNode>(b.kind);
  EXPECT_EQ(bp.caption, "Beginn");
  EXPECT_TRUE(bp.translated);
  EXPECT_EQ(bp.language, "de");
  EXPECT_EQ(bp.normal_image, picture);
  EXPECT_FALSE(bp.hover_image);
  EXPECT_EQ(bp.style.size, 22.0f);
  EXPECT_TRUE(bp.style.outline && bp.style.shadow);
  EXPECT_EQ(bp.normal_colour, render::pack_rgba(40, 48, 68, 220));
  EXPECT_EQ(bp.frame_colour, render::pack_rgba(190, 205, 230, 255));
  const auto& pp = std::get<render::ButtonNode>(node("Plain").kind);
  EXPECT_EQ(pp.caption, "Quit");
  EXPECT_FALSE(pp.translated);
  EXPECT_EQ(pp.language, std::nullopt);
  // ignore_mouse set on the component turns mouse input off on its node.
  EXPECT_FALSE(node("Plain").mouse_enabled);

  const auto& e = std::get<render::EditNode>(node("Edit").kind);
  EXPECT_EQ(e.back_colour, render::pack_rgba(20, 24, 32, 235));
  EXPECT_EQ(e.style.size, 256.0f);
  EXPECT_FALSE(e.style.outline || e.style.shadow);
  EXPECT_EQ(std::get<render::EditNode>(node("White").kind).back_colour, kWhite.packed());
  const auto& g = std::get<render::GaugeNode>(node("Gauge").kind);
  EXPECT_TRUE(g.reverse);
  EXPECT_EQ(g.fill_colour, render::pack_rgba(80, 180, 240, 255));
  const auto& s = std::get<render::SliderNode>(node("Slider").kind);
  EXPECT_EQ(s.thumb_size, 14u);
  EXPECT_TRUE(s.vertical);
  EXPECT_EQ(std::get<render::ScrollNode>(node("Scroll").kind).page_size, 5.0f);
  const auto& m = std::get<render::MapNode>(node("Map").kind);
  EXPECT_EQ(m.regions, map.map_regions);
  EXPECT_EQ(m.mask, picture);
  EXPECT_FALSE(m.image);
  // Widgets become nodes, not items, so the button adds no scene item.
  EXPECT_TRUE(rt->scene.items.empty() || !rt->scene.items.contains("Button"));
}

TEST_F(SceneTextTest, MenuNodesSplitIntoRowRegions) {
  ComponentState& menu = add(Id::Menu, "Menu");
  menu.width = 120;
  menu.height = 32;
  // Five rows with the second hidden; region ids keep the original indexes, so "1" is missing.
  menu.menu_items = items({"a", "b", "c", "d", "e"});
  menu.menu_items[1].visible = false;
  rebuild();
  const auto& map = std::get<render::MapNode>(node("Menu").kind);
  std::vector<std::string> ids;
  std::vector<render::Rect> bounds;
  for (const render::MapRegion& r : map.regions) {
    ids.push_back(r.id);
    bounds.push_back(*r.bounds);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "2", "3", "4"}));
  // Rows start below the 8 px margin at y 8, 12, 16 and 20, each 4 high, and the last stretches to
  // the 32 px bottom (20 + 12).
  EXPECT_EQ(bounds, (std::vector<render::Rect>{{0, 8, 120, 4}, {0, 12, 120, 4}, {0, 16, 120, 4}, {0, 20, 120, 12}}));

  // Text lines (blank ones skipped) are rows too; one row or none answers hits as a whole.
  struct Case {
    const char* text;
    std::size_t regions;  // 0: the hit-only button payload
  };
  // CRLF and LF both end lines and the blank line is skipped, giving three rows; one line or none
  // gives a single button payload with an empty caption.
  for (const Case& k : std::vector<Case>{{"one\r\n\r\ntwo\nthree", 3}, {"only", 0}, {"", 0}}) {
    SCOPED_TRACE(k.text);
    ComponentState& t = add(Id::Menu, "Lines");
    t.text = k.text;
    t.x = 40;
    t.width = 30;
    t.height = 10;
    rebuild();
    const render::SceneNode& n = node("Lines");
    // The node is 120 px wide, or as wide as the drawn image if that is larger, whatever the 30 px
    // component width.
    EXPECT_EQ(n.width, std::max(120u, item("Lines").image ? item("Lines").image->width() : 0u));
    if (k.regions == 0) {
      const auto& hit = std::get<render::ButtonNode>(n.kind);
      EXPECT_TRUE(hit.caption.empty());
      EXPECT_EQ(hit.style.size, 22.0f);
      // A point 119 px right of x and at y 31, outside the nominal 30 by 10, still hits the menu
      // as a whole with no region.
      EXPECT_EQ(rt->scene.hit_test(40 + 119, 31), (render::SceneHit{"Lines", std::nullopt}));
    } else {
      EXPECT_EQ(std::get<render::MapNode>(n.kind).regions.size(), k.regions);
    }
  }
  // A menu with nothing at all gets no node.
  add(Id::Menu, "Empty");
  // A menu with neither text nor items is rebuilt without a node.
  rebuild();
  EXPECT_FALSE(rt->scene.nodes.contains("Empty"));
}

TEST_F(SceneTextTest, PreviewMenuNodesMakeEnabledItemsClickable) {
  put_image("n0.png", 40, 30, 0xFF0000FFu);
  ComponentState& m = add(Id::PrevMenu, "Prev");
  m.width = 200;
  m.height = 100;
  formats::PrevMenuItem i0;
  // Item 0 has a cached 40 by 30 picture and a name, so its region is that size at (-20, 5) with
  // id "first"; the negative position passes through.
  i0.left = -20;
  i0.top = 5;
  i0.path = "n0.png";
  i0.name = "first";
  formats::PrevMenuItem i1;
  i1.left = 30;
  i1.path = "none.png";
  formats::PrevMenuItem i2;
  i2.left = 60;
  formats::PrevMenuItem i3;
  i3.left = 90;
  // Four preview items but three menu item states: the second is disabled, the third hidden and
  // the fourth has no state at all, so only items 0 and 3 become regions.
  m.nuq_items = {i0, i1, i2, i3};
  m.menu_items.resize(3);
  m.menu_items[1].enabled = false;  // drawn, not clickable
  m.menu_items[2].visible = false;
  rebuild();
  const auto& map = std::get<render::MapNode>(node("Prev").kind);
  ASSERT_EQ(map.regions.size(), 2u);
  EXPECT_EQ(map.regions[0], (render::MapRegion{"first", render::Rect{-20, 5, 40, 30}, std::nullopt}));
  // Item 3 has no name and no image: its id is its index and its rect falls back to 32 by 24 at
  // its left, with top 0.
  EXPECT_EQ(map.regions[1], (render::MapRegion{"3", render::Rect{90, 0, 32, 24}, std::nullopt}));
  EXPECT_EQ(node("Prev").width, 200u);

  // With no preview items, no width and the change marked by a revision bump, the next rebuild
  // drops the node.
  m.nuq_items.clear();
  m.width = 0;
  ++m.revision;
  rebuild();
  EXPECT_FALSE(rt->scene.nodes.contains("Prev"));
}

TEST_F(SceneTextTest, HiddenInterfaceLeavesTheSnapshotAndTheOverlay) {
  // Replaces the fixture's runtime with a 400 by 300 one; only the host font is loaded this time.
  rt = make_runtime({}, 400, 300);
  ASSERT_TRUE(rt->fonts.load_host_font(kSans));
  ComponentState& w = add(Id::Message, "Window");
  w.text = "Hello";
  ComponentState& label = add(Id::Text, "Label");
  label.text = "Stays";
  label.y = 200;
  ComponentState& gauge = add(Id::Gauge, "Gauge");
  gauge.x = 300;
  gauge.y = 280;
  gauge.value = 50;
  // With the interface hidden the message window leaves the snapshot while the label stays
  // reported, and the gauge at (300, 280) draws no overlay.
  rt->interface_hidden = true;
  const RgbaSurface hidden = rt->refresh_scene().value();
  std::vector<Block> got = blocks();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, "ui-Label");
  // (350, 290) lies inside the gauge; it stays opaque black while hidden and changes once shown.
  EXPECT_EQ(hidden.pixel(350, 290), render::kOpaqueBlack);  // no overlay
  // Hiding the interface does not touch the component's own visible flag.
  EXPECT_TRUE(w.visible);
  rt->interface_hidden = false;
  const RgbaSurface shown = rt->refresh_scene().value();
  EXPECT_EQ(blocks().size(), 2u);
  EXPECT_NE(shown.pixel(350, 290), render::kOpaqueBlack);
}

}  // namespace
}  // namespace brv::runtime
