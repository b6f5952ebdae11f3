// Input gestures on a booted game and without one: the events each gesture queues, skip mode
// ended by confirm gestures, held Control, right click with and without a handler, scroll back,
// focus stepping and its wrap, numbered choices on maps and buttons, the centre fallback, and
// the pointer state written into nodes and components.
#include "brenvoria/render/surface.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/test_support/print_vm.h"
#include "session_game.h"

namespace brv::capi {
namespace {

using testing::SessionGameTest;
using testing::waiting_script;
using vm::ButtonDown;
using vm::ButtonUp;
using vm::ComponentHit;
using vm::KeyDown;
using vm::KeyUp;
using vm::MouseButton;
using vm::PointerMove;
using vm::VmEvent;

// Copies the queued events in order and empties the queue, so each check sees only what was queued
// since the previous drain.
std::vector<VmEvent> drain(Session& s) {
  std::vector<VmEvent> out(s.vm_events.begin(), s.vm_events.end());
  s.vm_events.clear();
  return out;
}

// Builds a scene node over the given rectangle; the kind defaults to a button, so map and gauge
// nodes must pass their kind.
render::SceneNode node(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                       render::SceneNodeKind kind = render::ButtonNode{}) {
  render::SceneNode n;
  n.name = std::move(name);
  n.kind = std::move(kind);
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  return n;
}

// Each test starts from a booted waiting game; the queue is emptied after boot, so the first drain
// holds only the test's own events.
class SessionInputTest : public SessionGameTest {
 protected:
  void SetUp() override {
    s = booted(waiting_script());
    ASSERT_TRUE(s->runtime);
    s->vm_events.clear();
  }
  // The component is moved into the runtime's store, so the returned reference is the stored copy;
  // tests chain set_prop on it to give it handlers.
  runtime::ComponentState& add(std::string name, float x, float y, std::uint32_t w, std::uint32_t h) {
    runtime::ComponentState c = runtime::ComponentState::make(runtime::ComponentKind::Id::Button, name);
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    s->runtime->components.insert(std::move(c));
    return *s->runtime->components.get_mut(name);
  }
  std::unique_ptr<Session> s;
};

// Control sets hold_fast_forward while down, and every press or release still queues its KeyDown
// or KeyUp with the key code.
TEST_F(SessionInputTest, KeysQueueTheirEventsAndFlags) {
  s->key_event(vm::kKeyControl, true);
  EXPECT_TRUE(s->hold_fast_forward);
  s->key_event(vm::kKeyControl, false);
  EXPECT_FALSE(s->hold_fast_forward);
  // Only the confirm key sets advance_requested; an ordinary key such as 65 just queues.
  s->key_event(65, true);
  s->key_event(65, true);  // a repeat queues again
  EXPECT_FALSE(s->advance_requested);
  s->key_event(vm::kKeySpace, true);
  EXPECT_TRUE(s->advance_requested);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{KeyDown{17}, KeyUp{17}, KeyDown{65}, KeyDown{65}, KeyDown{32}}));

  // Enter in skip mode ends it and queues nothing; its release still queues.
  s->skip_mode = true;
  // Both skip flags are set because ending skip mode must clear the session's and the runtime's
  // copy alike.
  s->runtime->skip_mode = true;
  // Ending skip mode publishes exactly one new frame, so the generation moves from g to g + 1.
  const std::uint64_t g = s->frame_generation;
  s->advance_requested = false;
  s->key_event(vm::kKeyEnter, true);
  EXPECT_FALSE(s->skip_mode || s->runtime->skip_mode || s->advance_requested);
  EXPECT_EQ(s->frame_generation, g + 1);
  s->key_event(vm::kKeyEnter, false);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{KeyUp{13}}));
}

// clear_input drops held flags, wheel steps, the event queue and the VM's held keys and left flag,
// but an Escape still owed its release survives.
TEST_F(SessionInputTest, ClearInputKeepsThePendingEscape) {
  s->key_event(vm::kKeyControl, true);
  s->left_held = s->right_held = s->escape_pending = true;
  s->pending_wheel_steps = 4;
  s->vm->held_keys.insert(17);
  s->vm->left_held = true;
  s->clear_input();
  EXPECT_FALSE(s->hold_fast_forward || s->left_held || s->right_held || s->advance_requested);
  EXPECT_TRUE(s->escape_pending);
  EXPECT_EQ(s->pending_wheel_steps, 0);
  EXPECT_TRUE(s->vm_events.empty());
  EXPECT_TRUE(s->vm->held_keys.empty());
  EXPECT_FALSE(s->vm->left_held);
}

// With no onrbtnup handler under the point, a right click also queues Escape (27) down and up
// after the button events.
TEST_F(SessionInputTest, RightClickSendsEscapeOnlyWithoutAHandler) {
  s->right_click(5, 6);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{ButtonDown{5, 6, MouseButton::Right}, ButtonUp{5, 6, MouseButton::Right},
                                             KeyDown{27}, KeyUp{27}}));
  add("menu", 0, 0, 20, 20).set_prop("onrbtnup", vm::VmValue::str("close"));
  s->right_click(5, 6);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{ButtonDown{5, 6, MouseButton::Right}, ButtonUp{5, 6, MouseButton::Right}}));
  EXPECT_EQ(s->last_pointer_x, 5);
  s->right_click(50, 6);  // outside the handler's rectangle
  EXPECT_EQ(drain(*s).size(), 4u);
}

TEST_F(SessionInputTest, BackButtonAimsAtTheRightClickHandler) {
  // back_button presses at the centre of the component holding an onrbtndown handler: x = 30.7 +
  // 20 / 2 = 40.7, cut to 40; y = 10 + 8 / 2 = 14.
  add("panel", 30.7f, 10, 20, 8).set_prop("onrbtndown", vm::VmValue::str(" back "));
  s->back_button();
  const std::vector<VmEvent> events = drain(*s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (VmEvent{ButtonDown{40, 14, MouseButton::Right}}));
}

TEST_F(SessionInputTest, ScrollBackAndSyntheticClick) {
  // One scroll back is one pending wheel step and queues key 257 then key 33, each down and up.
  s->scroll_back();
  EXPECT_EQ(s->pending_wheel_steps, 1);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{KeyDown{257}, KeyUp{257}, KeyDown{33}, KeyUp{33}}));

  s->last_pointer_x = 0;
  s->last_pointer_y = 7;
  // A pointer x of 0 counts as unset and takes the frame's centre, while y = 7 is kept; the
  // fallback is not written back, so last_pointer_x stays 0.
  s->synthetic_click();  // x falls back to the frame's centre
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{ButtonDown{32, 7, MouseButton::Left}, ButtonUp{32, 7, MouseButton::Left}}));
  EXPECT_TRUE(s->advance_requested);
  EXPECT_EQ(s->last_pointer_x, 0);

  // Before any frame the centre is (0, 0).
  auto fresh = make_session();
  // A session without a booted game has no frame, so the fallback centre is (0, 0).
  fresh->synthetic_click();
  EXPECT_EQ(drain(*fresh), (std::vector<VmEvent>{ButtonDown{0, 0, MouseButton::Left}, ButtonUp{0, 0, MouseButton::Left}}));
}

// Stepping back from no focus lands on the last node, index 2, and moves the pointer to its
// centre: 40 + 10 / 2 = 45 and 0 + 11 / 2 = 5 by integer division.
TEST_F(SessionInputTest, FocusStepWrapsAndFallsBackToArrowKeys) {
  s->runtime->scene.insert_node(node("a", 0, 0, 10, 10));
  s->runtime->scene.insert_node(node("b", 20, 0, 10, 10));
  s->runtime->scene.insert_node(node("c", 40, 0, 10, 11));
  s->focus_step(-1);
  EXPECT_EQ(s->focus_index, 2u);
  EXPECT_EQ(s->last_pointer_x, 45);
  EXPECT_EQ(s->last_pointer_y, 5);
  // Stepping forward from the last of three wraps to 0.
  s->focus_step(+1);
  EXPECT_EQ(s->focus_index, 0u);
  // 7 modulo 3 is 1, and one step forward gives 2.
  s->focus_index = 7;  // taken modulo the current count
  s->focus_step(+1);
  EXPECT_EQ(s->focus_index, 2u);

  // With no focusable nodes the focus is cleared and the Down arrow (40) is queued instead.
  auto fresh = make_session();
  fresh->focus_index = 1;
  fresh->focus_step(+1);
  EXPECT_FALSE(fresh->focus_index);
  EXPECT_EQ(drain(*fresh), (std::vector<VmEvent>{KeyDown{40}, KeyUp{40}}));
}

// While a map has regions they are the choices and the button is passed over; index 5 lies past
// both regions and gives the first, r1.
TEST_F(SessionInputTest, SelectChoicePicksMapRegionsThenButtons) {
  render::MapNode map;
  map.regions = {render::MapRegion{"r1", render::Rect{2, 4, 10, 6}, std::nullopt},
                 render::MapRegion{"r2", std::nullopt, std::nullopt}};
  s->runtime->scene.insert_node(node("btn", 0, 0, 8, 8));
  s->runtime->scene.insert_node(node("map", 20, 30, 40, 40, map));
  s->select_choice(5);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{ComponentHit{"map", "r1"}}));
  // The pointer goes to the region's centre inside the map: 20 + 2 + 10 / 2 = 27 and 30 + 4 + 6 /
  // 2 = 37.
  EXPECT_EQ(s->last_pointer_x, 27);
  EXPECT_EQ(s->last_pointer_y, 37);
  s->select_choice(1);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{ComponentHit{"map", "r2"}}));
  // A region without a rectangle aims at the map's own centre, 20 + 40 / 2 = 40.
  EXPECT_EQ(s->last_pointer_x, 40);

  s->runtime->scene.nodes.erase("map");
  // Without the map, buttons and gauges are the choices in order; index 9 lies past both and gives
  // the first, btn.
  s->runtime->scene.insert_node(node("gauge", 0, 20, 8, 8, render::GaugeNode{}));
  struct Case {
    std::uint64_t index;
    std::string name;
  };
  for (const Case& c : {Case{0, "btn"}, Case{1, "gauge"}, Case{9, "btn"}}) {
    s->select_choice(c.index);
    EXPECT_EQ(drain(*s), (std::vector<VmEvent>{ComponentHit{c.name, std::nullopt}})) << c.index;
  }
  auto fresh = make_session();
  fresh->select_choice(0);
  EXPECT_TRUE(fresh->vm_events.empty());
}

// Hover state is written to both the scene node and the component of the same name, and
// change_counter rises only when a state actually changes.
TEST_F(SessionInputTest, MovePointerWritesHoverAndPressedStates) {
  add("btn", 0, 0, 10, 10);
  s->runtime->scene.insert_node(node("btn", 0, 0, 10, 10));
  s->runtime->scene.insert_node(node("other", 20, 0, 10, 10));
  const std::uint64_t changes = s->runtime->change_counter;
  s->move_pointer(3, 3);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{PointerMove{3, 3}}));
  EXPECT_EQ(s->runtime->scene.nodes.at("btn").widget_state, render::WidgetState::Hovered);
  EXPECT_EQ(s->runtime->components.get("btn")->widget_state, render::WidgetState::Hovered);
  EXPECT_GT(s->runtime->change_counter, changes);
  const std::uint64_t hovered = s->runtime->change_counter;
  s->move_pointer(4, 4);
  EXPECT_EQ(s->runtime->change_counter, hovered);  // nothing changed
  // While the left button is held the node under the pointer shows Pressed instead of Hovered.
  s->left_held = true;
  s->move_pointer(4, 4);
  EXPECT_EQ(s->runtime->components.get("btn")->widget_state, render::WidgetState::Pressed);
  // Leaving btn returns it to Normal; other becomes Pressed because the left button is still held.
  s->move_pointer(25, 4);
  EXPECT_EQ(s->runtime->scene.nodes.at("btn").widget_state, render::WidgetState::Normal);
  EXPECT_EQ(s->runtime->scene.nodes.at("other").widget_state, render::WidgetState::Pressed);
}

TEST_F(SessionInputTest, PointerButtonsRouteToHitsHeldFlagsAndEscape) {
  add("btn", 0, 0, 10, 10);
  s->runtime->scene.insert_node(node("btn", 0, 0, 10, 10));
  // A left press queues the move, the hit on the node under it, then the button, in that order,
  // and requests advance.
  s->pointer_event(PointerAction::Press, 3, 4, kPointerLeft);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{PointerMove{3, 4}, ComponentHit{"btn", std::nullopt},
                                             ButtonDown{3, 4, MouseButton::Left}}));
  EXPECT_TRUE(s->left_held && s->advance_requested);
  EXPECT_EQ(s->runtime->scene.nodes.at("btn").widget_state, render::WidgetState::Pressed);
  // A release queues the button before the move, the reverse of a press.
  s->pointer_event(PointerAction::Release, 5, 4, 0);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{ButtonUp{5, 4, MouseButton::Left}, PointerMove{5, 4}}));
  EXPECT_FALSE(s->left_held);

  // Right press without a handler: Escape down now, up after the release.
  s->pointer_event(PointerAction::Press, 30, 30, kPointerRight);
  EXPECT_TRUE(s->escape_pending && s->right_held);
  // ReleaseAll releases at the held press position (30, 30), not at its own (0, 0), and sends the
  // Escape release owed by the right press.
  s->pointer_event(PointerAction::ReleaseAll, 0, 0, 0);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{PointerMove{30, 30}, ButtonDown{30, 30, MouseButton::Right}, KeyDown{27},
                                             ButtonUp{30, 30, MouseButton::Right}, KeyUp{27}}));
  EXPECT_FALSE(s->escape_pending || s->right_held);

  // Middle toggles skip mode; a left press in skip mode only ends it.
  s->pointer_event(PointerAction::Press, 30, 30, kPointerMiddle);
  EXPECT_TRUE(s->skip_mode && s->runtime->skip_mode);
  // In skip mode a left press only ends skip mode: no hit and no ButtonDown, just the pointer
  // move.
  s->pointer_event(PointerAction::Press, 3, 4, kPointerLeft);
  EXPECT_FALSE(s->skip_mode || s->left_held);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{PointerMove{30, 30}, PointerMove{3, 4}}));
}

TEST_F(SessionInputTest, WheelStepsAddUpAndPositiveOnesScrollBack) {
  // A zero step does nothing; negative steps are counted but queue no events.
  s->pointer_event(PointerAction::Wheel, 0, 0, 0);
  EXPECT_TRUE(s->vm_events.empty());
  s->pointer_event(PointerAction::Wheel, 0, -1, 0);
  EXPECT_EQ(s->pending_wheel_steps, -1);
  EXPECT_TRUE(s->vm_events.empty());
  // A positive step replaces the count of the other sign rather than adding to it, -1 then 2
  // giving 2, and scrolls back.
  s->pointer_event(PointerAction::Wheel, 0, 2, 0);
  EXPECT_EQ(s->pending_wheel_steps, 2);
  EXPECT_EQ(drain(*s), (std::vector<VmEvent>{KeyDown{257}, KeyUp{257}, KeyDown{33}, KeyUp{33}}));
  // At the lowest i32 the count saturates instead of overflowing.
  s->pending_wheel_steps = std::numeric_limits<std::int32_t>::min();
  s->pointer_event(PointerAction::Wheel, 0, -5, 0);
  EXPECT_EQ(s->pending_wheel_steps, std::numeric_limits<std::int32_t>::min());
}

// The pointer state written by the session reaches the picture: a hovered button shows its hover
// image in the next published frame.
TEST_F(SessionInputTest, HoveredButtonShowsItsHoverImageInTheNextFrame) {
  // Encodes a solid 10 by 10 opaque picture of one colour as PNG.
  const auto png = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 10 * 10; ++i) px.insert(px.end(), {r, g, b, 255});
    auto surface = render::RgbaSurface::from_pixels(10, 10, std::move(px));
    EXPECT_TRUE(surface.has_value());
    return *surface->encode_png();
  };
  testing::write_bytes(game() / "normal.png", png(255, 0, 0));
  testing::write_bytes(game() / "hover.png", png(0, 255, 0));
  s = booted(waiting_script());
  runtime::ComponentState& b = add("btn", 0, 0, 10, 10);
  b.source_path = "normal.png";
  b.hover_source = "hover.png";
  b.visible = true;
  // Marks the runtime changed so the next render draws the component whose fields were set
  // directly.
  s->runtime->mark_changed();
  const auto pixel_at = [&](std::uint32_t x, std::uint32_t y) {
    // Offset of an RGBA pixel in a row-major frame, (y * width + x) * 4; the three bytes taken are
    // red, green and blue, leaving out alpha.
    const std::size_t at = (std::size_t{y} * s->frame_width + x) * 4;
    const FramePixels& f = *s->current_frame;
    return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(at),
                                     f.begin() + static_cast<std::ptrdiff_t>(at + 3));
  };
  s->render_and_publish(true, 0.0);
  ASSERT_TRUE(s->current_frame);
  EXPECT_EQ(pixel_at(5, 5), (std::vector<std::uint8_t>{255, 0, 0}));
  // Hovering the button makes the next published frame show its hover image; moving away brings
  // back the normal one.
  s->move_pointer(5, 5);
  s->render_and_publish(false, 0.0);
  EXPECT_EQ(pixel_at(5, 5), (std::vector<std::uint8_t>{0, 255, 0}));
  s->move_pointer(30, 30);
  s->render_and_publish(false, 0.0);
  EXPECT_EQ(pixel_at(5, 5), (std::vector<std::uint8_t>{255, 0, 0}));
}

}  // namespace
}  // namespace brv::capi
