// Input event dispatch: the selection of menu items and map regions on a component hit, the
// handler order of a hit, right-press menu closing, keys and Edits, repeated timer
// notifications, the bounded selection scan, and handler texts that are only white space.
#include "command_fixture.h"

#include "brenvoria/base/limits.h"

namespace brv::vm::test {
namespace {

using tools::MockMenuItem;
using Items = std::vector<MockMenuItem>;

// The defaults describe a plain item: not selected, group 0, visible and enabled. Any nonzero
// group, negative included, makes the item grouped.
MockMenuItem item(std::string caption, bool selected = false, std::int32_t group = 0, bool visible = true,
                  bool enabled = true) {
  MockMenuItem m;
  m.caption = std::move(caption);
  m.selected = selected;
  m.group_index = group;
  m.visible = visible;
  m.enabled = enabled;
  return m;
}

// menu() stores the items count as the component's "count" property and the items under the host's
// key for that name, which is where the selection scan reads them (get_prop for the count,
// menu_item for each row).
struct DispatchTest : CommandFixture {
  void menu(std::string_view name, Items items) {
    host.put_prop(name, "count", VmValue::integer(static_cast<std::int64_t>(items.size())));
    host.menus[tools::MockHost::key(name)] = std::move(items);
  }
};

// The cases show how the key picks the item. A numeric key picks that index if the item is visible
// and enabled. Otherwise a caption equal byte for byte is chosen. Failing that, the scan takes the
// first visible and enabled item that is plain or unselected, then the first visible item, then
// item 0 even if hidden. With no items, no parameters are passed. A match gives param_texts of
// caption and index.
TEST_F(DispatchTest, SelectionChoosesTheItem) {
  struct Case {
    const char* what;
    Items items;
    std::optional<std::string> key;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"by number", {item("x"), item("y"), item("z")}, "2", {"z", "2"}},
      {"by caption, untrimmed", {item("x"), item(" y"), item("z")}, " y", {" y", "1"}},
      {"neither number nor caption", {item("x"), item("y")}, "nope", {"x", "0"}},
      {"number out of range", {item("x"), item("y")}, "7", {"x", "0"}},
      {"hidden candidate", {item("x"), item("y", false, 0, false)}, "1", {"x", "0"}},
      {"disabled candidate", {item("x"), item("y", false, 0, true, false)}, "1", {"x", "0"}},
      {"no key", {item("x", false, 0, false), item("y")}, std::nullopt, {"y", "1"}},
      {"blank key", {item("x"), item("y")}, "  ", {"x", "0"}},
      {"selected plain item is still the first plain",
       {item("g", true, 2), item("p", true), item("q")}, std::nullopt, {"p", "1"}},
      {"unselected grouped item", {item("g1", true, 1), item("g2", false, 1)}, std::nullopt, {"g2", "1"}},
      {"negative group counts as grouped", {item("n", true, -1), item("m", false, -1)}, std::nullopt, {"m", "1"}},
      {"all grouped and selected", {item("h", true, 1, false), item("s1", true, 1), item("s2", true, 2)},
       std::nullopt, {"s1", "1"}},
      {"nothing usable", {item("h", false, 0, false)}, std::nullopt, {"h", "0"}},
      {"count 0", {}, "0", {}},
  };
  // Each case gets a new Vm and a new menu, so no selection or queue state carries over between
  // cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vm = Vm(256, 12000);
    enter_waiting();
    menu("m", c.items);
    host.put_prop("m", "onselect", VmValue::str("h.qrx:a"));
    // The label after the colon in "h.qrx:a" is what started() reports, and sender is set to the
    // hit component.
    dispatch(ComponentHit{"m", c.key});
    EXPECT_EQ(started(), "a");
    EXPECT_EQ(vm.sender, "m");
    EXPECT_EQ(vm.param_texts, c.args);
  }
}

// For a menu the region id is the item index as text. For a map it is a region name, matched
// against the host's map_regions, and the handler gets the name and its position (window is 1).
TEST_F(DispatchTest, HitOnAMenuRowAndOnAMapRegion) {
  enter_waiting();
  menu("list", {item("first"), item("second")});
  host.put_prop("list", "onselect", VmValue::str("h.qrx:a"));
  dispatch(ComponentHit{"list", "1"});  // a menu row carries the item index as region id
  EXPECT_EQ(vm.param_texts, (std::vector<std::string>{"second", "1"}));

  vm = Vm(256, 12000);
  enter_waiting();
  host.add_component("map");
  host.map_regions["map"] = {"door", "window"};
  host.put_prop("map", "onselect", VmValue::str("h.qrx:a"));
  dispatch(ComponentHit{"map", "window"});
  EXPECT_EQ(started(), "a");
  EXPECT_EQ(vm.param_texts, (std::vector<std::string>{"window", "1"}));
}

// Only TMenu and TBrenMenu with autoscrap true queue the closing entry; TBox with autoscrap and
// TMenu without it do not. onlbtnup starts at once with no parameters. onnotify, onselect and
// onplayend are queued ahead of the earlier entry for x, with the selected item's caption and
// index for the last two, and the close comes after x.
TEST_F(DispatchTest, HitRunsHandlersInOrderAndQueuesTheAutoClose) {
  struct Case {
    const char* cls;
    bool autoscrap;
    bool closes;
  };
  for (const Case c : {Case{"TMenu", true, true}, Case{"TBrenMenu", true, true}, Case{"TMenu", false, false},
                       Case{"TBox", true, false}}) {
    SCOPED_TRACE(std::string(c.cls) + (c.autoscrap ? " autoscrap" : ""));
    vm = Vm(256, 12000);
    enter_waiting();
    vm.pending_wait = PendingWait::input(true);
    vm.handler_queue.push_back({QueuedCall{"x", "h.qrx:f", {}}, false, 0});
    menu("m", {item("only")});
    host.put_prop("m", "class", VmValue::str(c.cls));
    host.put_prop("m", "autoscrap", VmValue::boolean(c.autoscrap));
    host.put_prop("m", "onlbtnup", VmValue::str("h.qrx:a"));
    host.put_prop("m", "onnotify", VmValue::str("h.qrx:b"));
    host.put_prop("m", "onselect", VmValue::str("h.qrx:c"));
    host.put_prop("m", "onplayend", VmValue::str("h.qrx:d"));
    dispatch(ComponentHit{"m", std::nullopt});
    EXPECT_FALSE(vm.frames.back().saved_wait.has_value());  // the wait was skipped first
    EXPECT_EQ(started(), "a");
    EXPECT_TRUE(vm.param_texts.empty());
    std::vector<std::string> expected{"m:h.qrx:b()", "m:h.qrx:c(only,0)", "m:h.qrx:d(only,0)", "x:h.qrx:f()"};
    if (c.closes) expected.push_back("close m");
    EXPECT_EQ(queue(), expected);
  }
}

// With no onselect or onplayend handler the item is never needed, so neither the count nor any row
// is asked for, even though the key is "0".
TEST_F(DispatchTest, HitWithoutSelectionHandlersAsksNoItems) {
  enter_waiting();
  menu("m", {item("only")});
  host.put_prop("m", "onnotify", VmValue::str("h.qrx:b"));
  dispatch(ComponentHit{"m", "0"});
  EXPECT_EQ(started(), "b");
  EXPECT_TRUE(vm.param_texts.empty());
  EXPECT_EQ(host.count_calls("menu_item("), 0u);
  EXPECT_EQ(host.count_calls("get_prop(m, count)"), 0u);
}

// The count is the largest 32-bit signed value. Without the scan limit, one hit would ask the host
// about two billion rows. The message has no rows, so the handler gets an empty caption and index
// 0.
TEST_F(DispatchTest, SelectionScanIsBounded) {
  enter_waiting();
  host.put_prop("msg", "count", VmValue::integer(2147483647));
  host.put_prop("msg", "onselect", VmValue::str("h.qrx:a"));
  dispatch(ComponentHit{"msg", std::nullopt});
  EXPECT_EQ(started(), "a");
  EXPECT_EQ(vm.param_texts, (std::vector<std::string>{"", "0"}));
  // Each scanned item asks whether it is visible (a message has no items, so no more).
  EXPECT_EQ(host.count_calls("menu_item(msg, 4)"), static_cast<std::size_t>(base::limits::kMaxMenuScanItems));
  EXPECT_LE(host.count_calls("menu_item("), static_cast<std::size_t>(base::limits::kMaxMenuScanItems) + 1);
}

// A right press sets right_click and right_held and starts the pointer handler at once. Each scrap
// menu then queues its two closing handlers in order, skipping the blank " " and the empty ""
// texts. They are queued with priority, so they go ahead of x. The input wait is skipped because
// handlers were found.
TEST_F(DispatchTest, RightPressQueuesClosingHandlersMenuByMenu) {
  enter_waiting();
  vm.pending_wait = PendingWait::input(true);
  vm.handler_queue.push_back({QueuedCall{"x", "h.qrx:f", {}}, false, 0});
  host.pointer_handlers["onrbtndown"] = {"pad", "h.qrx:e"};
  host.scrap_menus = {{"m1", "h.qrx:a", "h.qrx:b"}, {"m2", " ", "h.qrx:c"}, {"m3", "h.qrx:d", ""}};
  dispatch(ButtonDown{4, 5, MouseButton::Right});
  EXPECT_TRUE(vm.right_click);
  EXPECT_TRUE(vm.right_held);
  EXPECT_EQ(started(), "e");
  EXPECT_FALSE(vm.frames.back().saved_wait.has_value());
  EXPECT_EQ(queue(), (std::vector<std::string>{"m1:h.qrx:a()", "m1:h.qrx:b()", "m2:h.qrx:c()", "m3:h.qrx:d()",
                                               "x:h.qrx:f()"}));
  // Every entry except the earlier x entry was queued with priority.
  for (const auto& e : vm.handler_queue) {
    EXPECT_EQ(e.priority, std::get<QueuedCall>(e.action).component != "x");
  }

  // No menu to close: the wait stays.
  host.pointer_handlers.clear();
  vm = Vm(256, 12000);
  enter_waiting();
  vm.pending_wait = PendingWait::input(true);
  dispatch(ButtonDown{4, 5, MouseButton::Right});
  EXPECT_EQ(vm.pending_wait, PendingWait::input(true));
}

// A PointerMove only updates mouse_x and mouse_y. A left press with neither a pointer handler nor
// an Edit skips the wait and leaves active_compo as it was. The release clears left_held without
// asking for an onlbtnup handler at the pointer.
TEST_F(DispatchTest, PointerButtons) {
  enter_waiting();
  vm.active_compo = "kept";
  vm.pending_wait = PendingWait::input(true);
  dispatch(PointerMove{7, 8});
  EXPECT_EQ(vm.mouse_x, 7);
  EXPECT_EQ(vm.mouse_y, 8);
  dispatch(ButtonDown{1, 2, MouseButton::Left});  // no handler, no Edit: the wait is skipped
  EXPECT_EQ(vm.pending_wait, std::nullopt);
  EXPECT_EQ(vm.active_compo, "kept");
  EXPECT_TRUE(vm.left_click && vm.left_held);
  dispatch(ButtonUp{1, 2, MouseButton::Left});
  EXPECT_FALSE(vm.left_held);
  EXPECT_EQ(host.count_calls("pointer_handler_at(1, 2, onlbtnup)"), 0u);

  // Once the host reports an Edit, a left press makes it the active component and also starts the
  // pointer handler, with the handler's component as sender.
  host.edit_name = "name_box";
  host.pointer_handlers["onlbtndown"] = {"btn", "h.qrx:a"};
  dispatch(ButtonDown{3, 4, MouseButton::Left});
  EXPECT_EQ(vm.active_compo, "name_box");
  EXPECT_EQ(started(), "a");
  EXPECT_EQ(vm.sender, "btn");

  // A button value beyond Left and Right moves the pointer and does nothing else.
  const auto calls = host.calls.size();
  // The cast value 2 is neither Left nor Right. The call count staying the same shows the host is
  // not asked anything.
  dispatch(ButtonDown{9, 9, static_cast<MouseButton>(2)});
  dispatch(ButtonUp{9, 9, static_cast<MouseButton>(2)});
  EXPECT_EQ(vm.mouse_x, 9);
  EXPECT_EQ(host.calls.size(), calls);
}

// Keys 13 and 17 skip the wait even with the Edit active, while 32 skips only when no Edit is
// active and 65 does not skip here. The active Edit's own onkeydown takes precedence over the
// host's key handler, and the key code in decimal is the only parameter.
TEST_F(DispatchTest, KeysSkipOnlyWhenNoEditTookThem) {
  struct Case {
    std::uint32_t key;
    bool edit_active;
    bool skips;
  };
  for (const Case c : {Case{13, true, true}, Case{17, true, true}, Case{32, true, false}, Case{32, false, true},
                       Case{65, false, false}}) {
    SCOPED_TRACE(c.key);
    vm = Vm(256, 12000);
    enter_waiting();
    vm.pending_wait = PendingWait::input(true);
    host.edit_name = "ed";
    if (c.edit_active) vm.active_compo = "ed";
    host.put_prop("ed", "onkeydown", VmValue::str("h.qrx:a"));
    host.key_handlers["onkeydown"] = {"other", "h.qrx:b"};
    dispatch(KeyDown{c.key});
    EXPECT_EQ(vm.frames.back().saved_wait.has_value(), !c.skips);  // the handler took the wait along
    EXPECT_TRUE(vm.held_keys.contains(c.key) && vm.clicked_keys.contains(c.key));
    EXPECT_EQ(started(), c.edit_active ? "a" : "b");
    EXPECT_EQ(vm.param_texts, std::vector<std::string>{std::to_string(c.key)});
  }
  // A release of a key never pressed still looks for a handler.
  vm = Vm(256, 12000);
  enter_waiting();
  host.key_handlers["onkeyup"] = {"other", "h.qrx:c"};
  // The release of key 40 reaches the host's onkeyup handler, with the code as its parameter,
  // although 40 was never in held_keys.
  dispatch(KeyUp{40});
  EXPECT_EQ(started(), "c");
  EXPECT_EQ(vm.param_texts, std::vector<std::string>{"40"});
}

// A second Notify for a component whose call is still queued adds nothing, so a timer firing twice
// before the queue drains runs its handler once. Notify entries are queued with priority.
TEST_F(DispatchTest, RepeatedNotifyIsQueuedOnce) {
  enter_waiting();
  host.put_prop("timer", "onnotify", VmValue::str("h.qrx:a"));
  dispatch(Notify{"timer"});
  dispatch(Notify{"timer"});
  EXPECT_EQ(queue(), std::vector<std::string>{"timer:h.qrx:a()"});
  EXPECT_TRUE(vm.handler_queue.front().priority);
  dispatch(Notify{"gone"});  // cannot be asked: nothing
  EXPECT_EQ(vm.handler_queue.size(), 1u);
}

// A handler text made only of an ideographic space counts as no handler: the hit starts and queues
// nothing, and call_handler succeeds with false without asking the host for a script.
TEST_F(DispatchTest, IdeographicSpaceIsNoHandler) {
  enter_waiting();
  const std::string ideographic_space = "\xE3\x80\x80";
  host.put_prop("m", "onlbtnup", VmValue::str(ideographic_space));
  dispatch(ComponentHit{"m", std::nullopt});
  EXPECT_EQ(vm.event_depth, 0);
  EXPECT_TRUE(vm.handler_queue.empty());
  // The outer expected reports errors; the inner bool tells whether a handler was found and
  // started.
  auto r = vm.call_handler("m", ideographic_space, {}, host);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(host.count_calls("load_script_bytes(" + ideographic_space), 0u);
  // A label padded with one is found.
  r = vm.call_handler("m", "h.qrx:" + ideographic_space + "c" + ideographic_space, {}, host);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(started(), "c");
}

}  // namespace
}  // namespace brv::vm::test
