// Tests of component kinds (class names both ways) and the creation defaults per kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/runtime/component.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;

// Each row pairs a kind with every class name it accepts, written in lower case; upper- and
// mixed-case spellings are covered by the next test.
TEST(ComponentKind, EveryAcceptedClassName) {
  const struct {
    Id kind;
    std::vector<const char*> names;
  } table[] = {
      {Id::Box, {"box", "tbox", "tpbox"}},
      {Id::Image, {"cg", "image", "twave", "tfire", "timage", "sprite", "tpimage", "tparticle"}},
      {Id::Tile, {"tile", "ttile", "tptile"}},
      {Id::Message, {"msg", "tmes", "message", "tmessage", "tpmessage"}},
      {Id::Button, {"button", "tbutton", "tpbutton"}},
      {Id::Map, {"map", "tmap", "tpmap", "tmapimg"}},
      {Id::Gauge, {"gauge", "tgauge", "tpgauge"}},
      {Id::Slider, {"slider", "tslider", "tpslider"}},
      {Id::Edit, {"edit", "tedit", "tmemo", "tpedit"}},
      {Id::Scroll, {"scroll", "tscroll", "tpscroll", "scrollbar", "tscrollbar"}},
      {Id::Timer, {"timer", "ttimer", "tptimer"}},
      {Id::Sound, {"sound", "tsound", "tpsound"}},
      {Id::Movie, {"movie", "tmovie", "tpmovie"}},
      {Id::Cinema, {"cinema", "tcinema", "tbrencinema"}},
      {Id::PrevMenu, {"prevmenu", "tprevmenu", "tpprevmenu"}},
      {Id::Text, {"text", "ttext", "tptext", "tcaption", "tcgcaption"}},
      {Id::CGLabel, {"cglabel", "tcglabel"}},
      {Id::Menu, {"menu", "tmenu", "tbrenmenu"}},
      {Id::Cabinet, {"cabinet", "tcabinet", "tbrencabinet"}},
  };
  for (const auto& row : table) {
    for (const char* name : row.names) {
      // Every name must map to exactly the fixed kind of its row, not to a custom kind carrying
      // the same text.
      EXPECT_EQ(ComponentKind::from_class_name(name), ComponentKind(row.kind)) << name;
    }
  }
}

// Names are trimmed, including Unicode spaces such as the ideographic space and the no-break
// space, and folded before matching. Anything unknown becomes a custom kind holding the trimmed
// text, and an empty name becomes a custom kind with empty text.
TEST(ComponentKind, FromClassNameTrimsFoldsOrKeepsCustom) {
  const struct {
    const char* in;
    ComponentKind want;
  } cases[] = {
      {"  TMes\t", Id::Message},
      {"TBUTTON", Id::Button},
      {"\xe3\x80\x80TScrollbar\xc2\xa0", Id::Scroll},  // Unicode white space around
      {"TBrenCGLabel", ComponentKind::custom("TBrenCGLabel")},
      {"  MyWidget ", ComponentKind::custom("MyWidget")},
      {"T Box", ComponentKind::custom("T Box")},
      {"", ComponentKind::custom("")},
  };
  for (const auto& c : cases) EXPECT_EQ(ComponentKind::from_class_name(c.in), c.want) << c.in;
}

TEST(ComponentKind, ClassNameRoundTrips) {
  // The loop covers every Id but the final one, casting each index to an Id.
  for (std::size_t i = 0; i + 1 < ComponentKind::kCount; ++i) {
    const ComponentKind kind(static_cast<Id>(i));
    const auto back = ComponentKind::from_class_name(kind.class_name());
    // CGLabel reports a class name that is not accepted back, so its round trip yields a custom
    // kind instead of CGLabel.
    if (kind == Id::CGLabel) {
      EXPECT_EQ(kind.class_name(), "TBrenCGLabel");
      EXPECT_EQ(back, ComponentKind::custom("TBrenCGLabel"));
    } else {
      EXPECT_EQ(back, kind) << kind.class_name();
    }
  }
  // A custom kind reports its stored text unchanged, padding and all.
  EXPECT_EQ(ComponentKind::custom(" Odd Name ").class_name(), " Odd Name ");
}

TEST(ComponentState, CreationDefaultsPerKind) {
  const struct {
    Id kind;
    const char* class_name;
    std::uint32_t width;
    std::uint32_t height;
  } table[] = {
      {Id::Box, "TBox", 0, 0},           {Id::Image, "TImage", 0, 0},
      {Id::Tile, "TTile", 0, 0},         {Id::Message, "TMessage", 640, 180},
      {Id::Button, "TButton", 0, 0},     {Id::Map, "TMap", 0, 0},
      {Id::Gauge, "TGauge", 200, 24},    {Id::Slider, "TSlider", 200, 24},
      {Id::Edit, "TEdit", 240, 32},      {Id::Scroll, "TScroll", 20, 200},
      {Id::Timer, "TTimer", 0, 0},       {Id::Sound, "TSound", 0, 0},
      {Id::Movie, "TMovie", 0, 0},       {Id::Cinema, "TCinema", 0, 0},
      {Id::PrevMenu, "TPrevMenu", 0, 0}, {Id::Text, "TText", 0, 0},
      {Id::CGLabel, "TBrenCGLabel", 0, 0}, {Id::Menu, "TBrenMenu", 0, 0},
      {Id::Cabinet, "TBrenCabinet", 0, 0}, {Id::Custom, "", 0, 0},
  };
  // The table must have one row per kind, so adding a kind without a row fails here.
  ASSERT_EQ(std::size(table), ComponentKind::kCount);
  for (const auto& row : table) {
    // The name is passed padded to show that make stores it without trimming.
    const auto s = ComponentState::make(row.kind, " Name ");
    SCOPED_TRACE(row.class_name);
    EXPECT_EQ(s.kind.class_name(), row.class_name);
    EXPECT_EQ(s.name, " Name ");  // not trimmed
    EXPECT_EQ(s.width, row.width);
    EXPECT_EQ(s.height, row.height);
    // The signed raw sizes start equal to the unsigned sizes.
    EXPECT_EQ(s.raw_width, static_cast<std::int32_t>(row.width));
    EXPECT_EQ(s.raw_height, static_cast<std::int32_t>(row.height));
    // The same defaults for every kind.
    EXPECT_FALSE(s.parent);
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.raw_alpha, 255);
    EXPECT_EQ(s.scale_x, 1.0f);
    EXPECT_EQ(s.scale_y, 1.0f);
    EXPECT_EQ(s.font_size, 22.0f);
    // Default colours: opaque white for the foreground, fully transparent for both background
    // colours.
    EXPECT_EQ(s.color, (render::Color{255, 255, 255, 255}));
    EXPECT_EQ(s.bg_color, (render::Color{0, 0, 0, 0}));
    EXPECT_EQ(s.cinema_bg_color, (render::Color{0, 0, 0, 0}));
    EXPECT_EQ(s.volume, 1000.0f);
    EXPECT_EQ(s.max_value, 100.0f);
    EXPECT_EQ(s.page_size, 20.0f);
    EXPECT_EQ(s.text_delay, 256);
    EXPECT_EQ(s.glyph_width, 1u);
    EXPECT_EQ(s.glyph_height, 1u);
    EXPECT_FALSE(s.explicit_blend);
    EXPECT_FALSE(s.clip_rect);
    EXPECT_EQ(s.widget_state, render::WidgetState::Normal);
    EXPECT_EQ(s.creation_order, 0u);
    EXPECT_EQ(s.revision, 0u);
    EXPECT_FALSE(s.cached_surface);
    EXPECT_FALSE(s.cached_layout);
  }
}

}  // namespace
}  // namespace brv::runtime
