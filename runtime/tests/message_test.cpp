// Message windows, menu items and measured text: the runs a page gives the layout, the caret
// after an append, the menu-item questions (a Map's regions among them), closing menus, and the
// size a Text or Menu takes from its text with a real font.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/runtime/message.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

namespace tw = tools::tw;
using Op = vm::MenuItemOp::Kind;
using vm::VmValue;

// Tests that measure text need this real font, and the fixture skips them when the file is absent.
constexpr std::string_view kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Fixture whose runtime uses the real font as its custom font, so widths and carets come from
// actual glyph metrics.
class MessageTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core missing";
    rt = make_runtime();
    // Set before any component exists, so every later measurement uses this font.
    ASSERT_TRUE(rt->set_custom_font(std::string(kSans), true));
  }
  ComponentState& add(std::string_view cls, std::string_view name) {
    rt->create_object(cls, name);
    return *rt->components.get_mut(name);
  }
  // Sends one menu-item operation and records a failure if it errors. On error it returns a null
  // value so the test can go on.
  VmValue item(std::string_view menu, Op kind, std::int32_t index = 0, bool value = false, std::string caption = {}) {
    auto r = rt->menu_item(menu, vm::MenuItemOp{kind, index, value, std::move(caption)});
    EXPECT_TRUE(r);
    return r ? *r : VmValue();
  }
  std::unique_ptr<Runtime> rt;
};

// Attaches a link reference to a character node. std::get throws if the node is not a Char.
qrx::WdNode linked(qrx::WdNode node, qrx::TextRef ref) {
  std::get<qrx::wd::Char>(node.kind).link_ref = std::move(ref);
  return node;
}

// Throws std::bad_variant_access if the run is not plain text, so a wrong run kind fails the test.
const render::TextRun::Text& text_of(const MessageRun& run) { return std::get<render::TextRun::Text>(run.run.value); }

// Each character node's third argument selects a condition, and its link reference selects a link.
// A number counts from 1, with 0 meaning none, while a string names the link directly.
TEST(MessageRuns, APageWithConditionsAndLinks) {
  ComponentState s = ComponentState::make(ComponentKind::Id::Message, "mes");
  s.color = {10, 20, 30, 255};
  s.font_name = "Base";
  s.font_size = 300.0f;  // laid out at 256
  s.font_border = -3;    // counted as 0, and no outline
  s.font_border_color = render::Color{1, 1, 1, 255};
  s.font_shadow = 2;
  s.font_shadow_color = render::Color{2, 2, 2, 255};
  s.font_style = 3;

  qrx::TpWord page;
  page.version = 105;
  qrx::WdCondition keep;  // colour bit 31 set, outline and shadow negative: the base look
  keep.argb_or_color = std::numeric_limits<std::int32_t>::min();
  keep.border_color = -1;
  keep.shadow_color = -1;
  qrx::WdCondition own;
  own.argb_or_color = 0x7F332211;  // the top byte is ignored
  own.border_color = 0x000000FF;
  own.shadow_color = -5;
  own.font_name = "Serif";
  own.ruby_text = "yomi";
  page.conditions = {keep, own};
  page.links = {qrx::WdLink{42, "on_click", "hover"}};
  // Six nodes give five runs: the return becomes a Break and the PAUSE event yields no run.
  page.nodes = {linked(tw::ch('a', "a", 0), std::uint32_t{1}), linked(tw::ch('b', "b", 1), std::uint32_t{0}),
                tw::ret(), linked(tw::ch('c', "c", 9), std::uint32_t{2}), linked(tw::ch('d', "d", 0), std::string("go")),
                tw::event("PAUSE")};
  s.tpword_chunks = {tools::canonical_tp_word(page)};

  const std::vector<MessageRun> runs = message_runs(s);
  ASSERT_EQ(runs.size(), 5u);
  // Shadow 2 turns the shadow on with an offset of 2, and style 3 sets both bold and italic.
  const render::TextRunStyle base = message_base_style(s);
  EXPECT_EQ(base.size, 256.0f);
  EXPECT_EQ(base.outline_width, 0u);
  EXPECT_FALSE(base.outline);
  EXPECT_TRUE(base.shadow);
  EXPECT_EQ(base.shadow_dx, 2);
  EXPECT_TRUE(base.bold && base.italic);

  // Condition 0 keeps every base setting; link 1 is in range.
  EXPECT_EQ(text_of(runs[0]).text, "a");
  EXPECT_EQ(text_of(runs[0]).style, base);
  EXPECT_EQ(text_of(runs[0]).font_name, std::optional<std::string>("Base"));
  EXPECT_EQ(runs[0].link, (MessageLink{"42", "on_click", kLinkHoverColour}));

  // Condition 1: its colours (opaque), its font and its ruby; link 0 is none.
  const auto& ruby = std::get<render::TextRun::Ruby>(runs[1].run.value);
  EXPECT_EQ(ruby.text, "b");
  EXPECT_EQ(ruby.ruby, "yomi");
  EXPECT_EQ(ruby.font_name, std::optional<std::string>("Serif"));
  // The low byte becomes red and the third byte blue, so 0x7F332211 reads as 0x11, 0x22, 0x33 with
  // alpha forced to 255.
  EXPECT_EQ(ruby.style.colour, (render::Color{0x11, 0x22, 0x33, 255}));
  EXPECT_TRUE(ruby.style.outline);
  // A non-negative border colour turns the outline on even though the base border is 0. The
  // negative shadow colour falls back to the base shadow colour.
  EXPECT_EQ(ruby.style.outline_colour, (render::Color{0xFF, 0, 0, 255}));
  EXPECT_EQ(ruby.style.shadow_colour, base.shadow_colour);
  EXPECT_EQ(ruby.style.size, 256.0f);
  EXPECT_FALSE(runs[1].link);

  EXPECT_TRUE(std::holds_alternative<render::TextRun::Break>(runs[2].run.value));
  // A condition past the list is the base look; link 2 of 1 is none.
  EXPECT_EQ(text_of(runs[3]).style, base);
  EXPECT_FALSE(runs[3].link);
  // A link named directly: the name is id and target.
  EXPECT_EQ(runs[4].link, (MessageLink{"go", "go", kLinkHoverColour}));
}

// Without pages, plain text becomes one run at the default size 22. layout_font_size clamps to
// 6..256, and NaN or negative infinity become 6.
TEST(MessageRuns, PlainTextAndFontSizes) {
  ComponentState s = ComponentState::make(ComponentKind::Id::Message, "mes");
  s.text = "plain";
  const auto runs = message_runs(s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(text_of(runs[0]).text, "plain");
  EXPECT_EQ(text_of(runs[0]).style.size, 22.0f);
  for (const auto& [in, out] : {std::pair{300.0f, 256.0f}, std::pair{2.0f, 6.0f}, std::pair{NAN, 6.0f},
                               std::pair{-INFINITY, 6.0f}, std::pair{40.5f, 40.5f}}) {
    EXPECT_EQ(layout_font_size(in), out) << in;
  }
}

// Appending to an unknown name creates a visible 640 by 180 Message and lays it out, leaving the
// caret after the last glyph.
TEST_F(MessageTest, AppendsPlaceTheCaret) {
  ASSERT_TRUE(rt->append_message_text("mes", "Hello", false));
  const ComponentState& m = *rt->components.get("mes");
  EXPECT_EQ(m.kind, ComponentKind::Id::Message);
  EXPECT_TRUE(m.visible);
  EXPECT_EQ(m.width, 640u);
  EXPECT_EQ(m.height, 180u);
  EXPECT_EQ(m.text, "Hello");
  EXPECT_GT(m.caret_x, 8 + 30);  // past five letters
  EXPECT_LT(m.caret_x, 640);
  EXPECT_GT(m.caret_y, 8);
  EXPECT_GE(m.caret_height, 22);
  const std::int32_t after_hello = m.caret_x;

  const std::uint64_t before = rt->change_counter;
  // A page append adds its text to the component's text, stores one chunk and counts one change.
  ASSERT_TRUE(rt->append_message_tpword("mes", tw::ascii_page("!!")));
  EXPECT_EQ(m.text, "Hello!!");
  EXPECT_EQ(m.tpword_chunks.size(), 1u);
  EXPECT_EQ(rt->change_counter, before + 1);
  // With pages the layout follows the pages: "!!" alone ends left of "Hello".
  EXPECT_LT(m.caret_x, after_hello);

  // A narrow window keeps the caret inside it.
  ComponentState& narrow = add("TMes", "narrow");
  narrow.width = 10;
  narrow.raw_width = 10;
  ASSERT_TRUE(rt->append_message_text("narrow", "A long line of text", false));
  EXPECT_EQ(rt->components.get("narrow")->caret_x, 10);

  // Only line breaks: no glyph, so the caret stands at 8, 8 whatever the width.
  for (const std::uint32_t width : {640u, 5u}) {
    ComponentState& breaks = add("TMes", "breaks");
    breaks.width = width;
    // Two line breaks place no glyph, so the caret keeps its default place and height for both
    // widths.
    ASSERT_TRUE(rt->append_message_tpword("breaks", tw::ascii_page("\n\n")));
    const ComponentState& b = *rt->components.get("breaks");
    EXPECT_EQ(b.caret_x, 8) << width;
    EXPECT_EQ(b.caret_y, 8);
    EXPECT_EQ(b.caret_height, 22);
  }

  // Another kind keeps its caret: only Messages are laid out.
  ComponentState& label = add("TText", "label");
  label.visible = false;
  label.caret_x = 77;
  ASSERT_TRUE(rt->append_message_text("label", "x", false));
  EXPECT_EQ(rt->components.get("label")->caret_x, 77);
  EXPECT_TRUE(rt->components.get("label")->visible);
  EXPECT_EQ(rt->components.get("label")->text, "x");
}

TEST_F(MessageTest, EmptyMessageCaretAndHugeSizes) {
  ComponentState& m = add("TMes", "mes");
  m.font_size = 40.4f;
  rt->message_layout("mes");
  EXPECT_EQ(m.caret_x, 0);
  EXPECT_EQ(m.caret_y, 0);
  EXPECT_EQ(m.caret_height, 40);
  m.font_size = NAN;  // laid out at 6; the height counts it as 0, so 1
  rt->message_layout("mes");
  EXPECT_EQ(m.caret_height, 1);
  m.font_size = 1e30f;
  m.text = "x";
  m.width = std::numeric_limits<std::uint32_t>::max();
  m.line_space = std::numeric_limits<std::int32_t>::max();
  rt->message_layout("mes");
  EXPECT_EQ(m.caret_height, std::numeric_limits<std::int32_t>::max());
  EXPECT_GT(m.caret_x, 8);
}

TEST_F(MessageTest, MenuItemsReadAndGrow) {
  // SetChecked on a missing name creates a component of kind Button, grows its items up to index 2
  // with blank entries, and returns true.
  EXPECT_EQ(item("menu", Op::SetChecked, 2, true), VmValue::boolean(true));
  const ComponentState& menu = *rt->components.get("menu");
  EXPECT_EQ(menu.kind, ComponentKind::Id::Button);
  const MenuItemState blank{"", false, false, false, false, 0};
  EXPECT_EQ(menu.menu_items, (std::vector<MenuItemState>{blank, blank, {"", true, false, false, false, 0}}));

  struct Case {
    const char* what;
    Op kind;
    std::int32_t index;
    VmValue expected;
  };
  // Item 1 gets caption "two" and group 5, and the read cases below show its enabled and selected
  // flags set.
  rt->components.get_mut("menu")->menu_items[1] = {"two", false, true, true, true, 5};
  // Out-of-range indexes answer false for flags, -1 for the group and an empty caption, the same
  // answers a missing component gives.
  const Case cases[] = {
      {"checked", Op::GetChecked, 2, VmValue::boolean(true)},
      {"enabled", Op::GetEnabled, 1, VmValue::boolean(true)},
      {"visible", Op::GetVisible, 0, VmValue::boolean(false)},
      {"selected", Op::GetSelected, 1, VmValue::boolean(true)},
      {"group", Op::GetGroupIndex, 1, VmValue::integer(5)},
      {"caption", Op::GetCaption, 1, VmValue::str("two")},
      {"negative index", Op::GetChecked, -1, VmValue::boolean(false)},
      {"past the end", Op::GetEnabled, 3, VmValue::boolean(false)},
      {"group past the end", Op::GetGroupIndex, 3, VmValue::integer(-1)},
      {"caption past the end", Op::GetCaption, 9, VmValue::str("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(item("menu", c.kind, c.index), c.expected);
  }
  // Caption search is case-sensitive, so "Two" is not found.
  EXPECT_EQ(item("menu", Op::IndexOfCaption, 0, false, "two"), VmValue::integer(1));
  EXPECT_EQ(item("menu", Op::IndexOfCaption, 0, false, "Two"), VmValue::integer(-1));
  EXPECT_EQ(item("nobody", Op::GetGroupIndex, 0), VmValue::integer(-1));
  EXPECT_EQ(item("nobody", Op::IndexOfCaption, 0, false, ""), VmValue::integer(-1));
  EXPECT_EQ(rt->components.get("nobody"), nullptr);  // questions create nothing

  // Writes above index 4096 (a negative index taken unsigned among them) change nothing.
  for (const std::int32_t index : {4097, -1}) {
    // An unchanged revision shows the write did nothing, yet the call still reports true.
    const std::uint64_t revision = rt->components.get("menu")->revision;
    EXPECT_EQ(item("menu", Op::SetVisible, index, true), VmValue::boolean(true));
    EXPECT_EQ(rt->components.get("menu")->menu_items.size(), 3u);
    EXPECT_EQ(rt->components.get("menu")->revision, revision);
  }
  // Index 4096 is the largest accepted, so the list grows to 4097 items.
  EXPECT_EQ(item("menu", Op::SetEnabled, 4096, true), VmValue::boolean(true));
  EXPECT_EQ(rt->components.get("menu")->menu_items.size(), 4097u);
}

// The script machine's test host answers the item questions about missing items, and the
// writes the runtime ignores, as the runtime does, so tests built on it hold for the engine.
TEST_F(MessageTest, TheTestHostAnswersMissingItemsAsTheRuntime) {
  // The runtime menu has two real items and the mock two default ones, so indexes -1, 2 and 100
  // fall outside both lists.
  add("TMenu", "menu").menu_items = {{"one", true, true, true, true, 3}, {"two", false, true, true, false, 0}};
  tools::MockHost mock;
  mock.menus[tools::MockHost::key("menu")] = {tools::MockMenuItem{}, tools::MockMenuItem{}};
  struct Case {
    const char* menu;
    Op kind;
    std::int32_t index;
  };
  std::vector<Case> cases;
  for (const Op kind : {Op::GetChecked, Op::GetEnabled, Op::GetVisible, Op::GetSelected, Op::GetGroupIndex,
                        Op::GetCaption}) {
    for (const std::int32_t index : {-1, 2, 100}) cases.push_back({"menu", kind, index});
    cases.push_back({"nobody", kind, 0});
  }
  // Writes at -1 and 5000 lie outside the accepted range on both sides.
  for (const Op kind : {Op::SetChecked, Op::SetEnabled, Op::SetVisible, Op::SetSelected}) {
    cases.push_back({"menu", kind, -1});
    cases.push_back({"menu", kind, 5000});
  }
  // Each case sends the same operation, with value true, to both sides and compares the answers.
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.menu, static_cast<int>(c.kind), c.index));
    const vm::MenuItemOp op{c.kind, c.index, true, {}};
    auto engine = rt->menu_item(c.menu, op);
    auto test_host = mock.menu_item(c.menu, op);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(test_host);
    EXPECT_EQ(*test_host, *engine);
  }
  // A caption absent from the items must give the same answer on both sides.
  auto missing = mock.menu_item("menu", vm::MenuItemOp{Op::IndexOfCaption, 0, false, "three"});
  EXPECT_EQ(*missing, *rt->menu_item("menu", vm::MenuItemOp{Op::IndexOfCaption, 0, false, "three"}));
}

// Close removes an auto-scrap menu together with its child and hides any other menu, each as one
// change. Closing an unknown name returns null and changes nothing.
TEST_F(MessageTest, CloseRemovesAutoScrapMenusAndHidesOthers) {
  add("TMenu", "scrap").auto_scrap = true;
  add("TBox", "child").parent = "scrap";
  add("TMenu", "keep");
  const std::uint64_t before = rt->change_counter;
  EXPECT_TRUE(item("scrap", Op::Close).is_null());
  EXPECT_TRUE(item("keep", Op::Close).is_null());
  EXPECT_EQ(rt->components.get("scrap"), nullptr);
  EXPECT_EQ(rt->components.get("child"), nullptr);
  ASSERT_NE(rt->components.get("keep"), nullptr);
  EXPECT_FALSE(rt->components.get("keep")->visible);
  EXPECT_EQ(rt->change_counter, before + 2);
  EXPECT_TRUE(item("nobody", Op::Close).is_null());
  EXPECT_EQ(rt->change_counter, before + 2);
}

// A Map answers item questions from its regions. count is the region count and captions are region
// names. Items in range are visible, out of range not enabled, selected is false and group 0, and
// writes answer true but create no menu items.
TEST_F(MessageTest, AMapAnswersWithItsRegions) {
  ComponentState& map = add("TMapImg", "map");
  map.map_regions = {render::MapRegion{"door", {}, {}}, render::MapRegion{"window", {}, {}}};
  EXPECT_EQ(rt->get_prop("map", "count").value(), VmValue::integer(2));
  EXPECT_EQ(item("map", Op::IndexOfCaption, 0, false, "window"), VmValue::integer(1));
  EXPECT_EQ(item("map", Op::GetCaption, 1), VmValue::str("window"));
  EXPECT_EQ(item("map", Op::GetVisible, 1), VmValue::boolean(true));
  EXPECT_EQ(item("map", Op::GetEnabled, 2), VmValue::boolean(false));
  EXPECT_EQ(item("map", Op::GetSelected, 0), VmValue::boolean(false));
  EXPECT_EQ(item("map", Op::GetGroupIndex, 0), VmValue::integer(0));
  EXPECT_EQ(item("map", Op::SetChecked, 0, true), VmValue::boolean(true));
  EXPECT_TRUE(rt->components.get("map")->menu_items.empty());
}

// fit_size adds extra space to a measured size and bounds the result. A menu adds twice its
// margins, with at least 8 on x, and a text adds its paddings, with negatives as 0. The result is
// at least 16 and at most the larger of 1024 and the frame.
TEST(FitSize, ExtraSpaceAndBounds) {
  ComponentState text = ComponentState::make(ComponentKind::Id::Text, "t");
  ComponentState menu = ComponentState::make(ComponentKind::Id::Menu, "m");
  menu.margin_x = 2;
  menu.margin_y = 20;
  ComponentState padded = text;
  padded.padding_left = -5;
  padded.padding_right = 3;
  ComponentState huge = text;
  huge.padding_left = std::numeric_limits<std::int32_t>::max();
  huge.padding_right = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    const ComponentState* state;
    std::uint32_t w, h, frame_w, frame_h;
    FitSize expected;
  };
  // Worked cases: 50 + 2 * 8 = 66 and 30 + 2 * 20 = 70, then 50 + 0 + 3 = 53. 2000 in an 800 frame
  // stops at 1024, and 3000 in a 1600 by 1200 frame stops at the frame.
  const Case cases[] = {
      {"menu margins at least 8", &menu, 50, 30, 800, 600, {66, 70}},
      {"text paddings, negative as 0", &padded, 50, 30, 800, 600, {53, 34}},
      {"at least 16", &text, 3, 2, 800, 600, {16, 16}},
      {"a frame below 1024 still allows 1024", &text, 2000, 2000, 800, 600, {1024, 1024}},
      {"a larger frame bounds it", &text, 3000, 3000, 1600, 1200, {1600, 1200}},
      {"sums past 32 bits do not wrap", &huge, 50, 30, 800, 600, {1024, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fit_size(*c.state, c.w, c.h, c.frame_w, c.frame_h), c.expected);
  }
}

// Setting a Text's text measures it with the real font and resizes it. The names text, PR_TEXT and
// caption all set it, and fontsize triggers a new measure.
TEST_F(MessageTest, TextAndMenuSizeFollowTheirText) {
  ComponentState& label = add("TText", "label");
  ASSERT_TRUE(rt->set_prop("label", "text", VmValue::str("    ")));
  EXPECT_EQ(label.width, 0u);  // blank text keeps the size

  ASSERT_TRUE(rt->set_prop("label", "text", VmValue::str("i")));
  EXPECT_GE(label.width, 16u);
  EXPECT_GE(label.height, 16u);
  // raw_width follows the fitted width.
  EXPECT_EQ(label.raw_width, static_cast<std::int32_t>(label.width));

  ASSERT_TRUE(rt->set_prop("label", "PR_TEXT", VmValue::str("Hello there")));
  const std::uint32_t at22 = label.width;
  EXPECT_GT(at22, 16u);
  ASSERT_TRUE(rt->set_prop("label", "fontsize", VmValue::integer(44)));
  // Doubling the size from 22 to 44 must grow the width past 1.5 times the old one.
  EXPECT_GT(label.width, at22 + at22 / 2);
  EXPECT_EQ(label.orig_width, label.width);

  // A line longer than the frame (800 wide, so 1024 allowed) is cut.
  ASSERT_TRUE(rt->set_prop("label", "text", VmValue::str(std::string(300, 'W'))));
  EXPECT_EQ(label.width, 1024u);

  // A width the script fixed stays; the height still follows the text.
  ComponentState& fixed = add("TText", "fixed");
  fixed.explicit_width = true;
  fixed.width = 5;
  ASSERT_TRUE(rt->set_prop("fixed", "caption", VmValue::str("Hello\nthere")));
  EXPECT_EQ(fixed.width, 5u);
  EXPECT_GT(fixed.orig_width, 16u);
  EXPECT_GT(fixed.height, 40u);  // two lines

  // Other kinds are not measured.
  ComponentState& box = add("TBox", "box");
  ASSERT_TRUE(rt->set_prop("box", "text", VmValue::str("Hello")));
  EXPECT_EQ(box.width, 0u);
}

// A Menu splits its text into one item per line, and rowcount and topindex choose which rows
// fit_text_of measures.
TEST_F(MessageTest, MenuMeasuresTheRowsInView) {
  ComponentState& menu = add("TMenu", "menu");
  ASSERT_TRUE(rt->set_prop("menu", "text", VmValue::str("a\nA much longer caption\nb")));
  ASSERT_EQ(menu.menu_items.size(), 3u);
  const std::uint32_t all_rows = menu.height;
  const std::uint32_t all_width = menu.width;
  ASSERT_TRUE(rt->set_prop("menu", "rowcount", VmValue::integer(1)));
  EXPECT_EQ(fit_text_of(menu), "a");
  // With one row in view only "a" is measured, so both height and width shrink.
  EXPECT_LT(menu.height, all_rows);
  EXPECT_LT(menu.width, all_width);
  ASSERT_TRUE(rt->set_prop("menu", "topindex", VmValue::integer(1)));
  EXPECT_EQ(fit_text_of(menu), "A much longer caption");
  // Scrolling to row 1 brings the longest caption into view, so the width returns to its full
  // value.
  EXPECT_EQ(menu.width, all_width);
}

// A fontsize motion with duration 0 writes through the setter and resizes. A timed motion writes
// only font_size at its end and leaves the width as it was.
TEST_F(MessageTest, FontSizeWrittenAtOnceResizesButAMotionOnlyWrites) {
  ComponentState& label = add("TText", "label");
  ASSERT_TRUE(rt->set_prop("label", "text", VmValue::str("Hello")));
  const std::uint32_t small = label.width;
  ASSERT_TRUE(rt->prop_motion(vm::PropMotionRequest{"m", "label", "fontsize", VmValue::integer(60), 0, 0, false}));
  EXPECT_EQ(label.font_size, 60.0f);
  const std::uint32_t large = label.width;
  EXPECT_GT(large, small * 2);

  ASSERT_TRUE(rt->prop_motion(vm::PropMotionRequest{"m", "label", "fontsize", VmValue::integer(22), 100, 0, false}));
  rt->tick(200);
  EXPECT_EQ(label.font_size, 22.0f);
  EXPECT_EQ(label.width, large);
}

}  // namespace
}  // namespace brv::runtime
