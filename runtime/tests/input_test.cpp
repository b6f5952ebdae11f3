// Tests of the pointer, wheel, key, idle, right-click and edit queries on a real runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/runtime/input.h"
#include "brenvoria/runtime/visible.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using testing::RuntimeTest;

// A fixture that gives each test a fresh runtime, plus helpers to add components, attach handler
// text and query the pointer.
class InputTest : public RuntimeTest {
 public:
  void SetUp() override { rt = make_runtime(); }

  // Fills the position and size of a new state, inserts it and returns the stored state from the
  // registry, since s itself has been moved away.
  ComponentState& add(ComponentKind::Id kind, std::string name, float x = 0, float y = 0, std::uint32_t w = 0,
                      std::uint32_t h = 0) {
    ComponentState s = ComponentState::make(kind, name);
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    rt->components.insert(std::move(s));
    return *rt->components.get_mut(name);
  }
  // A handler is a string property named after the event; the queries read that text back.
  static void handler(ComponentState& s, std::string_view prop, std::string_view text) {
    s.set_prop(prop, vm::VmValue::str(text));
  }
  // Joins the component and handler text as "component=handler" so one comparison checks both;
  // returns nullopt when nothing answers.
  std::optional<std::string> hit(std::int32_t x, std::int32_t y, std::string_view event = "onlbtndown") {
    const auto ref = rt->pointer_handler_at(x, y, event);
    if (!ref) return std::nullopt;
    return ref->component + "=" + ref->handler;
  }

  std::unique_ptr<Runtime> rt;
};

// Higher priority answers first and, at equal priority, the later component. At (10,10), "blank"
// has priority 9, but its text is only spaces and an ideographic space, which counts as no
// handler, so "high" answers. At (55,55), "later" ties with "high" at 5 and wins.
TEST_F(InputTest, PointerPicksFrontMostCandidateWithAHandler) {
  ComponentState& low = add(ComponentKind::Id::Button, "low", 0, 0, 100, 100);
  low.priority = 1;
  handler(low, "onlbtndown", " low ");
  handler(add(ComponentKind::Id::Button, "high", 0, 0, 100, 100), "onlbtndown", "high");
  rt->components.get_mut("high")->priority = 5;
  // An equal-priority later component answers before an earlier one.
  handler(add(ComponentKind::Id::Button, "later", 50, 50, 10, 10), "onlbtndown", "later");
  rt->components.get_mut("later")->priority = 5;
  // Front-most but with a blank handler: does not hide what is behind.
  ComponentState& blank = add(ComponentKind::Id::Button, "blank", 0, 0, 100, 100);
  blank.priority = 9;
  handler(blank, "onlbtndown", " \u3000 ");
  EXPECT_EQ(hit(10, 10), "high=high");
  EXPECT_EQ(hit(55, 55), "later=later");
  rt->components.get_mut("high")->priority = 0;
  EXPECT_EQ(hit(10, 10), "low= low ");  // the handler text is handed on untrimmed
  // No component has an onrbtndown handler, and nothing covers (200,200).
  EXPECT_EQ(hit(10, 10, "onrbtndown"), std::nullopt);
  EXPECT_EQ(hit(200, 200), std::nullopt);
}

// The target sits at (10,20) and is 30 by 40, so it covers x 10..39 and y 20..59: left and top
// edges count, right and bottom do not. ignore_mouse values 1 and 3 block it and 2 does not. A
// disabled component still answers. A hidden one, a hidden or missing parent, or the marker parent
// does not, while a blank parent counts as none.
TEST_F(InputTest, PointerFilterAndRectangleRules) {
  struct Case {
    std::string what;
    std::function<void(InputTest&, ComponentState&)> setup;
    std::int32_t x, y;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"plain inside", [](InputTest&, ComponentState&) {}, 15, 25, true},
      {"left/top edge inside", [](InputTest&, ComponentState&) {}, 10, 20, true},
      {"right edge outside", [](InputTest&, ComponentState&) {}, 40, 25, false},
      {"bottom edge outside", [](InputTest&, ComponentState&) {}, 15, 60, false},
      {"ignore_mouse 1", [](InputTest&, ComponentState& s) { s.ignore_mouse = 1; }, 15, 25, false},
      {"ignore_mouse 3", [](InputTest&, ComponentState& s) { s.ignore_mouse = 3; }, 15, 25, false},
      {"ignore_mouse 2", [](InputTest&, ComponentState& s) { s.ignore_mouse = 2; }, 15, 25, true},
      {"disabled", [](InputTest&, ComponentState& s) { s.enabled = false; }, 15, 25, true},
      {"invisible", [](InputTest&, ComponentState& s) { s.visible = false; }, 15, 25, false},
      {"hidden parent",
       [](InputTest& t, ComponentState& s) {
         t.add(ComponentKind::Id::Box, "p").visible = false;
         s.parent = "p";
       },
       15, 25, false},
      {"missing parent", [](InputTest&, ComponentState& s) { s.parent = "nobody"; }, 15, 25, false},
      {"blank parent is a root", [](InputTest&, ComponentState& s) { s.parent = " "; }, 15, 25, true},
      {"marker parent", [](InputTest&, ComponentState& s) { s.parent = std::string(MARKER_PARENT); }, 15, 25, false},
      {"offset by parent position, not its size or visibility",
       [](InputTest& t, ComponentState& s) {
         // The parent's position plus its plus_x and plus_y shift the child: 100 + 5 + 10 = 115
         // and 200 + 5 + 20 = 225, the child's top-left corner.
         ComponentState& p = t.add(ComponentKind::Id::Box, "p", 100, 200, 1, 1);
         p.plus_x = 5;
         p.plus_y = 5;
         s.parent = "p";
       },
       115, 225, true},
      {"orig size wins when larger", [](InputTest&, ComponentState& s) { s.orig_width = 100; }, 100, 25, true},
      {"zero size", [](InputTest&, ComponentState& s) { s.width = 0; }, 10, 20, false},
      {"zero size, scene node size",
       [](InputTest& t, ComponentState& s) {
         // With width and height zero, the scene node with the same name supplies 5 by 5, so the
         // box is x 10..14 and y 20..24, and (14,24) is its last pixel inside.
         s.width = 0;
         s.height = 0;
         render::SceneNode node;
         node.name = "target";
         node.width = 5;
         node.height = 5;
         t.rt->scene.nodes["target"] = node;
       },
       14, 24, true},
      {"zero size, scene node zero",
       [](InputTest& t, ComponentState& s) {
         s.width = 0;
         // A scene node without a size set gives the zero-width target nothing to hit.
         render::SceneNode node;
         node.name = "target";
         t.rt->scene.nodes["target"] = node;
       },
       14, 24, false},
  };
  // These four kinds do not answer the pointer even with a handler and a covering box.
  for (const auto kind : {ComponentKind::Id::Timer, ComponentKind::Id::Sound, ComponentKind::Id::Movie,
                          ComponentKind::Id::Cabinet}) {
    rt = make_runtime();
    handler(add(kind, "target", 0, 0, 100, 100), "onlbtndown", "go");
    EXPECT_EQ(hit(5, 5), std::nullopt);
  }
  for (const Case& c : cases) {
    rt = make_runtime();
    ComponentState& s = add(ComponentKind::Id::Button, "target", 10, 20, 30, 40);
    handler(s, "onlbtndown", "go");
    // The setup gets the state fresh from the registry, after handler() has set its text.
    c.setup(*this, *rt->components.get_mut("target"));
    EXPECT_EQ(hit(c.x, c.y).has_value(), c.answers) << c.what;
  }
}

// A chain of Box ancestors sits above the leaf. With 63 of them the leaf is hit, and with 64 it is
// not, so 64 components in all is the longest chain that still counts.
TEST_F(InputTest, PointerAncestorBudget) {
  for (const int ancestors : {63, 64}) {
    rt = make_runtime();
    add(ComponentKind::Id::Box, "a1");
    for (int i = 2; i <= ancestors; ++i) {
      add(ComponentKind::Id::Box, "a" + std::to_string(i)).parent = "a" + std::to_string(i - 1);
    }
    ComponentState& leaf = add(ComponentKind::Id::Button, "leaf", 0, 0, 10, 10);
    leaf.parent = "a" + std::to_string(ancestors);
    handler(leaf, "onlbtndown", "go");
    EXPECT_EQ(hit(1, 1).has_value(), ancestors == 63) << ancestors;
  }
}

// Each menu has 10 items and 4 rows, so the last top row is 6. A negative delta scrolls down: from
// 5, -3 would reach 8 and is clamped to 6; +9 from 6 is clamped to 0.
TEST_F(InputTest, WheelScrollsTheChosenMenu) {
  const auto menu = [&](std::string name, std::uint64_t top, float x) -> ComponentState& {
    ComponentState& m = add(ComponentKind::Id::Menu, std::move(name), x, 0, 100, 100);
    m.menu_items.resize(10);
    m.row_count = 4;
    m.top_index = top;
    return m;
  };
  EXPECT_FALSE(rt->scroll_wheel(0, 0, 0));
  menu("m", 5, 0);
  const std::uint64_t before = rt->change_counter;
  EXPECT_TRUE(rt->scroll_wheel(10, 10, -3));
  EXPECT_EQ(rt->components.get("m")->top_index, 6U);
  EXPECT_GT(rt->change_counter, before);
  EXPECT_TRUE(rt->scroll_wheel(10, 10, 9));
  EXPECT_EQ(rt->components.get("m")->top_index, 0U);
  rt->components.get_mut("m")->top_index = 6;
  const std::uint64_t revision = rt->components.get("m")->revision;
  const std::uint64_t counter = rt->change_counter;
  // From the last top row nothing can move down, so the call returns false and neither revision
  // nor change_counter changes, even for the most negative delta.
  EXPECT_FALSE(rt->scroll_wheel(10, 10, std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(rt->components.get("m")->revision, revision);
  EXPECT_EQ(rt->change_counter, counter);
  // A step up is not clamped to the last top row.
  rt->components.get_mut("m")->top_index = 20;
  EXPECT_TRUE(rt->scroll_wheel(10, 10, 1));
  EXPECT_EQ(rt->components.get("m")->top_index, 19U);

  // A menu under the pointer comes first; one with a handler for the direction is skipped.
  rt->components.get_mut("m")->top_index = 0;
  ComponentState& other = menu("other", 0, 500);
  other.priority = 9;
  // "m" is under the pointer at (10,10) and is chosen over "other" despite its lower priority.
  EXPECT_TRUE(rt->scroll_wheel(10, 10, -1));
  EXPECT_EQ(rt->components.get("m")->top_index, 1U);
  handler(*rt->components.get_mut("m"), "onwheeldown", "script");
  // With its own onwheeldown handler, "m" is skipped for a downward step, which falls to "other".
  // The upward step that follows has no such handler and still reaches "m".
  EXPECT_TRUE(rt->scroll_wheel(10, 10, -1));
  EXPECT_EQ(rt->components.get("other")->top_index, 1U);
  EXPECT_TRUE(rt->scroll_wheel(10, 10, 1));
  EXPECT_EQ(rt->components.get("m")->top_index, 0U);
  // Not more visible items than rows: never a candidate.
  rt = make_runtime();
  // Four items in four rows leave nothing to scroll.
  ComponentState& few = menu("few", 0, 0);
  few.menu_items.resize(4);
  EXPECT_FALSE(rt->scroll_wheel(10, 10, -1));
}

TEST_F(InputTest, KeyAndIdleHandlers) {
  ComponentState& front = add(ComponentKind::Id::Button, "front");
  front.priority = 5;
  handler(front, "onkeydown", "front");
  ComponentState& grab = add(ComponentKind::Id::Button, "grab");
  grab.priority = 1;
  handler(grab, "onkeydown", "grab");
  handler(grab, "handlekey", "true");
  ComponentState& blankgrab = add(ComponentKind::Id::Button, "blankgrab");
  blankgrab.priority = 99;
  handler(blankgrab, "handlekey", "1");
  // "grab" wins over "front" despite its lower priority because it has a handlekey property.
  // "blankgrab" has handlekey but no onkeydown text, so it is passed over.
  ASSERT_TRUE(rt->key_handler("onkeydown"));
  EXPECT_EQ(rt->key_handler("onkeydown")->component, "grab");
  // Hiding "grab" hands the key to "front". Setting ignore_mouse and disabling do not stop key
  // delivery.
  rt->components.get_mut("grab")->visible = false;
  EXPECT_EQ(rt->key_handler("onkeydown")->component, "front");
  rt->components.get_mut("front")->ignore_mouse = 1;
  rt->components.get_mut("front")->enabled = false;
  EXPECT_EQ(rt->key_handler("onkeydown")->component, "front");
  EXPECT_FALSE(rt->key_handler("onkeyup"));

  rt = make_runtime();
  for (const auto& [name, priority] : std::vector<std::pair<std::string, int>>{{"a", 5}, {"b", 5}, {"c", 9}}) {
    ComponentState& s = add(ComponentKind::Id::Box, name);
    s.priority = priority;
    handler(s, "onidle", name);
  }
  handler(add(ComponentKind::Id::Timer, "timer"), "onidle", "timer");
  handler(add(ComponentKind::Id::Box, "hidden"), "onidle", "hidden");
  rt->components.get_mut("hidden")->visible = false;
  std::vector<std::string> names;
  for (const vm::HandlerRef& ref : rt->idle_handlers()) names.push_back(ref.component);
  // Idle handlers come front to back: "c" at 9, then "b" before "a" at equal priority 5. The Timer
  // and the hidden Box are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(InputTest, RightClickClosesScrapMenusBackToFront) {
  // With nothing to close, the query returns an empty list and does not raise change_counter.
  const std::uint64_t untouched = rt->change_counter;
  EXPECT_TRUE(rt->rclick_scrap_menus().empty());
  EXPECT_EQ(rt->change_counter, untouched);
  ComponentState& child = add(ComponentKind::Id::Menu, "achild");
  child.parent = "parent";
  child.priority = 7;
  child.rclick_scrap = true;
  handler(child, "onclosing", "c1");
  ComponentState& parent = add(ComponentKind::Id::PrevMenu, "parent");
  parent.priority = 2;
  parent.rclick_scrap = true;
  handler(parent, "onclosed", "p2");
  add(ComponentKind::Id::Menu, "kept");
  add(ComponentKind::Id::Box, "hider").visible = false;
  ComponentState& hidden = add(ComponentKind::Id::Menu, "hiddenmenu");
  hidden.parent = "hider";
  hidden.rclick_scrap = true;
  // Both shown scrap menus are closed, lowest priority first, so "parent" at 2 comes before
  // "achild" at 7. Each entry carries its onclosing and onclosed text, or an empty string.
  // "hiddenmenu" stays because its parent is hidden, and "kept" has no rclick_scrap.
  const std::vector<vm::ScrappedMenu> closed = rt->rclick_scrap_menus();
  const std::vector<vm::ScrappedMenu> want = {{"parent", "", "p2"}, {"achild", "c1", ""}};
  ASSERT_EQ(closed.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(closed[i].name, want[i].name);
    EXPECT_EQ(closed[i].on_closing, want[i].on_closing);
    EXPECT_EQ(closed[i].on_closed, want[i].on_closed);
  }
  // One close raises change_counter once however many menus went, and the remaining names show the
  // closed menus were removed from the registry.
  EXPECT_EQ(rt->change_counter, untouched + 1);
  EXPECT_EQ(rt->components.names(), (std::vector<std::string>{"hiddenmenu", "hider", "kept"}));
}

// The right-click query reports every shown scrap menu, so it shows the shown-chain answers the
// per-event queries share: each is checked against shown_with_ancestors over chains that test
// the budget from both ends (keys such as "d10" sort before "d2"), loops, the marker, missing,
// blank and capitalised parent names, a hidden middle and siblings below one parent.
TEST_F(InputTest, ScrapMenusFollowTheShownChainRules) {
  const auto menu = [&](std::string name, std::optional<std::string> parent) -> ComponentState& {
    ComponentState& m = add(ComponentKind::Id::Menu, std::move(name));
    m.parent = std::move(parent);
    m.rclick_scrap = true;
    return m;
  };
  menu("d1", std::nullopt);
  // Every third link names its parent as " D" plus a number, so the parent lookup trims spaces and
  // ignores case. "d1" to "d64" are within the chain budget; "d65" and "d66" are not.
  for (int i = 2; i <= 66; ++i) menu("d" + std::to_string(i), (i % 3 == 0 ? " D" : "d") + std::to_string(i - 1));
  menu("loopa", "loopb");
  menu("loopb", "loopa");
  menu("marked", std::string(MARKER_PARENT));
  menu("orphan", "nobody");
  menu("blank", "  ");
  menu("h1", std::nullopt);
  // "h2" is hidden, so "h3", whose parent "H2" matches it, is not shown either.
  menu("h2", "h1").visible = false;
  menu("h3", "H2");
  menu("s0", std::nullopt);
  for (int i = 1; i <= 5; ++i) menu("s" + std::to_string(i), " S0 ");
  std::vector<std::string> want;
  for (const auto& [key, state] : rt->components.components) {
    if (shown_with_ancestors(rt->components, state)) want.push_back(state.name);
  }
  ASSERT_EQ(want.size(), 64U + 1 + 1 + 6);  // d1..d64, blank, h1, s0..s5
  std::vector<std::string> got;
  for (const vm::ScrappedMenu& m : rt->rclick_scrap_menus()) got.push_back(m.name);
  // The query returns menus in closing order rather than key order, so both lists are sorted
  // before comparing.
  std::ranges::sort(want);
  std::ranges::sort(got);
  EXPECT_EQ(got, want);
}

// An Edit under a moved parent is found where the parent puts it, and typing reaches only an
// Edit whose chain is shown.
TEST_F(InputTest, EditQueriesFollowTheParents) {
  add(ComponentKind::Id::Box, "Panel", 300, 200);
  // "field" names its parent "PANEL", which matches "Panel" without regard to case. It sits at 300
  // + 10, 200 + 10, so its box is x 310..409 and y 210..239. At (20,20) only "under_closed" lies,
  // and its parent is hidden.
  add(ComponentKind::Id::Edit, "field", 10, 10, 100, 30).parent = "PANEL";
  add(ComponentKind::Id::Box, "closed").visible = false;
  ComponentState& under_closed = add(ComponentKind::Id::Edit, "under_closed", 0, 0, 100, 30);
  under_closed.parent = "closed";
  under_closed.priority = 5;
  EXPECT_EQ(rt->edit_at_point(20, 20), std::nullopt);
  EXPECT_EQ(rt->edit_at_point(320, 220), "field");
  // The hit on "field" also focused it, as EditFocusOnClick shows, so the key goes there rather
  // than to the higher-priority Edit under the hidden Box.
  EXPECT_TRUE(rt->edit_key_input(std::nullopt, 65));
  EXPECT_EQ(rt->components.get("field")->text, "A");
  EXPECT_TRUE(rt->components.get("under_closed")->text.empty());
}

// A hit focuses the chosen Edit and clears focus on the other Edits, hidden and disabled ones
// included, raising change_counter once. Registry lookups ignore case, so "edita" finds "EditA".
TEST_F(InputTest, EditFocusOnClick) {
  ComponentState& a = add(ComponentKind::Id::Edit, "EditA", 0, 0, 100, 30);
  a.priority = 1;
  add(ComponentKind::Id::Edit, "editB", 0, 0, 100, 30);
  ComponentState& hidden = add(ComponentKind::Id::Edit, "hidden", 200, 0, 100, 30);
  hidden.visible = false;
  hidden.focused = true;
  ComponentState& disabled = add(ComponentKind::Id::Edit, "disabled", 400, 0, 100, 30);
  disabled.enabled = false;
  disabled.focused = true;
  const std::uint64_t before = rt->change_counter;
  EXPECT_EQ(rt->edit_at_point(10, 10), "EditA");
  EXPECT_EQ(rt->change_counter, before + 1);
  for (const auto& [name, focused] :
       std::vector<std::pair<std::string, bool>>{{"edita", true}, {"editb", false}, {"hidden", false}, {"disabled", false}}) {
    EXPECT_EQ(rt->components.get(name)->focused, focused) << name;
  }
  rt->components.get_mut("edita")->priority = 0;
  EXPECT_EQ(rt->edit_at_point(10, 10), "editB");  // equal priority: the later one
  // Nothing lies at (700,10), and neither the hidden nor the disabled Edit is hit, so each call
  // returns nullopt and "editB" keeps its focus.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{700, 10}, {210, 10}, {410, 10}}) {
    EXPECT_EQ(rt->edit_at_point(x, y), std::nullopt);
  }
  EXPECT_TRUE(rt->components.get("editb")->focused);
}

// With no Edit, the key is not used. Nothing is focused, so keys go to "high", the higher
// priority. 65 and 90 add "A" and "Z", 48 and 57 add "0" and "9", 32 adds a space, 189 "-" and 190
// "."; 96, 105, 188 and 13 are refused and change nothing; 8 removes the last character.
// change_counter rises only for a used key.
TEST_F(InputTest, EditTyping) {
  EXPECT_FALSE(rt->edit_key_input(std::nullopt, 65));
  ComponentState& low = add(ComponentKind::Id::Edit, "low");
  low.text = "aあ";
  ComponentState& high = add(ComponentKind::Id::Edit, "high");
  high.priority = 3;
  struct Case {
    std::uint32_t key;
    bool used;
    std::string text;
  };
  const std::vector<Case> cases = {
      {65, true, "A"}, {90, true, "AZ"}, {48, true, "AZ0"}, {57, true, "AZ09"}, {32, true, "AZ09 "},
      {189, true, "AZ09 -"}, {190, true, "AZ09 -."}, {96, false, "AZ09 -."}, {105, false, "AZ09 -."},
      {188, false, "AZ09 -."}, {13, false, "AZ09 -."}, {8, true, "AZ09 -"},
  };
  for (const Case& c : cases) {
    const std::uint64_t counter = rt->change_counter;
    EXPECT_EQ(rt->edit_key_input(std::nullopt, c.key), c.used) << c.key;
    EXPECT_EQ(rt->components.get("high")->text, c.text) << c.key;
    EXPECT_EQ(rt->change_counter, counter + (c.used ? 1 : 0)) << c.key;
  }
  // The focused Edit goes first whatever the priorities; backspace removes one scalar value.
  rt->components.get_mut("high")->focused = false;
  rt->components.get_mut("low")->focused = true;
  // Backspace on "aあ" removes the three UTF-8 bytes of "あ" together, leaving "a".
  EXPECT_TRUE(rt->edit_key_input(std::nullopt, 8));
  EXPECT_EQ(rt->components.get("low")->text, "a");
  // A named target that is disabled falls back; a named enabled one takes the key.
  rt->components.get_mut("high")->enabled = false;
  // The named "high" is disabled, so the key goes to the focused "low" instead.
  EXPECT_TRUE(rt->edit_key_input("high", 66));
  EXPECT_EQ(rt->components.get("low")->text, "aB");
  rt->components.get_mut("high")->enabled = true;
  rt->components.get_mut("high")->text.clear();
  const std::uint64_t revision = rt->components.get("high")->revision;
  // The name is trimmed and matched without regard to case. The key focuses "high" and raises its
  // revision, while "low" stays focused too.
  EXPECT_TRUE(rt->edit_key_input(" HIGH ", 8));  // backspace on an empty text is still used
  EXPECT_TRUE(rt->components.get("high")->focused);
  EXPECT_GT(rt->components.get("high")->revision, revision);
  EXPECT_TRUE(rt->components.get("low")->focused);  // others keep their flags
}

}  // namespace
}  // namespace brv::runtime
