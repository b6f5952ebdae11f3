// The input slots through the C ABI on a small booted game: HID usages to virtual keys,
// gamepad button codes and axes, every input kind, the pointer kept in the handle (clamping,
// rounding, NaN, relative moves), the wheel accumulator, touch taps, mouse buttons with the
// right-press Escape, the mute command, and shortcut texts.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "brenvoria/capi/input.h"
#include "brenvoria/test_support/print_vm.h"
#include "game_handle.h"
#include "session_game.h"

namespace brv::capi {
namespace {

using testing::GameFixture;
using vm::ButtonDown;
using vm::ButtonUp;
using vm::ComponentHit;
using vm::KeyDown;
using vm::KeyUp;
using vm::MouseButton;
using vm::PointerMove;
using vm::VmEvent;
using Events = std::vector<VmEvent>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

InputEvent event(std::uint32_t kind, std::int32_t code = 0, std::int32_t value = 0, float x = 0, float y = 0,
                 float axis = 0) {
  return InputEvent{kind, code, value, x, y, axis};
}

Events moved(std::int32_t x, std::int32_t y) { return {PointerMove{x, y}}; }

render::SceneNode button_node(std::string name, std::int32_t x, std::int32_t y, std::uint32_t side) {
  render::SceneNode n;
  n.name = std::move(name);
  n.kind = render::ButtonNode{};
  n.x = x;
  n.y = y;
  n.width = side;
  n.height = side;
  return n;
}

// A booted 64 x 48 game that waits; every test starts with an empty event queue.
class InputSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { boot(64, 48); }

  void boot(std::uint32_t width, std::uint32_t height) {
    testing::write_game(f.game(), testing::waiting_script(), {}, width, height);
    ASSERT_EQ(f.start(), 0) << f.last_error();
    (void)drain();
  }
  void send(const InputEvent& e) { descriptor().input(f.h.get(), &e); }
  void keys(const char* text) { descriptor().send_keys(f.h.get(), text); }
  Events drain() {
    auto s = f.session();
    Events out(s->vm_events.begin(), s->vm_events.end());
    s->vm_events.clear();
    return out;
  }
  // Events of one press followed by one release, kept apart.
  std::pair<Events, Events> press_release(std::uint32_t kind, std::int32_t code) {
    send(event(kind, code, 1));
    Events pressed = drain();
    send(event(kind, code, 0));
    return {std::move(pressed), drain()};
  }

  GameFixture f;
};

TEST_F(InputSlotsTest, HidUsagesMapToVirtualKeys) {
  // Named keys carry the values of the platform's VK_* constants; letters and digits are ASCII.
  std::map<std::int32_t, std::uint32_t> expected = {
      {39, '0'},    {40, 0x0D},  {41, 0x1B},  {42, 0x08},  {43, 0x09},  {44, 0x20},  {74, 0x24},
      {75, 0x21},   {76, 0x2E},  {77, 0x23},  {78, 0x22},  {79, 0x27},  {80, 0x25},  {81, 0x28},
      {82, 0x26},   {88, 0x0D},  {98, '0'},   {224, 0x11}, {228, 0x11}, {225, 0x10}, {229, 0x10},
      {226, 0x12},  {230, 0x12},
  };
  for (std::int32_t i = 0; i < 26; ++i) expected[4 + i] = 'A' + i;
  for (std::int32_t i = 0; i < 9; ++i) expected[30 + i] = '1' + i;    // row digits
  for (std::int32_t i = 0; i < 9; ++i) expected[89 + i] = '1' + i;    // keypad digits
  for (std::int32_t i = 0; i < 12; ++i) expected[58 + i] = 0x70 + i;  // F1..F12
  ASSERT_EQ(expected.size(), 26u + 9 + 9 + 12 + 23);

  for (std::int32_t usage = -2; usage <= 300; ++usage) {
    const auto [down, up] = press_release(BRV_INPUT_KEY, usage);
    const auto it = expected.find(usage);
    if (it == expected.end()) {
      EXPECT_TRUE(down.empty() && up.empty()) << "usage " << usage;
    } else {
      EXPECT_EQ(down, Events{KeyDown{it->second}}) << "usage " << usage;
      EXPECT_EQ(up, Events{KeyUp{it->second}}) << "usage " << usage;
    }
  }
  // Any non-zero value presses.
  send(event(BRV_INPUT_KEY, 4, -7));
  EXPECT_EQ(drain(), Events{KeyDown{65}});
}

TEST_F(InputSlotsTest, GamepadButtonCodesPressVirtualButtons) {
  // With no scene node the focus steps fall back to arrow keys, the confirm click lands on the
  // frame's centre (32, 24) and the cancel click at the last pointer (0, 0).
  const Events confirm{KeyDown{13}, ButtonDown{32, 24, MouseButton::Left}, ButtonUp{32, 24, MouseButton::Left}};
  const Events cancel{ButtonDown{0, 0, MouseButton::Right}, ButtonUp{0, 0, MouseButton::Right}, KeyDown{27}, KeyUp{27}};
  const Events menu{ButtonDown{32, 24, MouseButton::Right}, ButtonUp{32, 24, MouseButton::Right}, KeyDown{27},
                    KeyUp{27}};
  const Events scroll{KeyDown{257}, KeyUp{257}, KeyDown{33}, KeyUp{33}};
  struct Row {
    std::vector<std::int32_t> codes;
    Events press;
    Events release;
    bool skip = false;  // skip mode after the press
    bool fast = false;  // fast-forward after the press
    bool hold = false;  // hold-fast-forward after the press
  };
  const std::vector<Row> rows = {
      {{0, 96}, confirm, {KeyUp{13}}},
      {{1, 97}, cancel, {KeyUp{27}}},
      {{2, 99}, {}, {}, true},
      {{3, 100}, {}, {}, false, true},
      {{4, 102, 104}, scroll, {}},
      {{5, 103, 105}, {KeyDown{17}}, {KeyUp{17}}, false, false, true},
      {{7, 108}, menu, {}},
      {{8, 19}, {KeyDown{38}, KeyUp{38}}, {KeyUp{38}}},
      {{9, 20}, {KeyDown{40}, KeyUp{40}}, {KeyUp{40}}},
      {{10, 21}, {KeyDown{37}, KeyDown{38}, KeyUp{38}}, {KeyUp{37}}},
      {{11, 22}, {KeyDown{39}, KeyDown{40}, KeyUp{40}}, {KeyUp{39}}},
  };
  std::map<std::int32_t, const Row*> by_code;
  for (const Row& r : rows) {
    for (std::int32_t c : r.codes) by_code[c] = &r;
  }
  for (std::int32_t code = -1; code <= 120; ++code) {
    {
      auto s = f.session();
      s->skip_mode = s->fast_forward = s->hold_fast_forward = false;
      s->last_pointer_x = s->last_pointer_y = 0;
    }
    send(event(BRV_INPUT_GAMEPAD_BUTTON, code, 1));
    const Events pressed = drain();
    bool skip = false, fast = false, hold = false;
    {
      auto s = f.session();
      skip = s->skip_mode;
      fast = s->fast_forward;
      hold = s->hold_fast_forward;
    }
    send(event(BRV_INPUT_GAMEPAD_BUTTON, code, 0));
    const Events released = drain();
    const auto it = by_code.find(code);
    if (it == by_code.end()) {
      EXPECT_TRUE(pressed.empty() && released.empty() && !skip && !fast && !hold) << "code " << code;
      continue;
    }
    const Row& r = *it->second;
    EXPECT_EQ(pressed, r.press) << "code " << code;
    EXPECT_EQ(released, r.release) << "code " << code;
    EXPECT_EQ(skip, r.skip) << "code " << code;
    EXPECT_EQ(fast, r.fast) << "code " << code;
    EXPECT_EQ(hold, r.hold) << "code " << code;
    EXPECT_FALSE(f.session()->hold_fast_forward) << "code " << code;  // every hold ends with its release
  }
}

TEST_F(InputSlotsTest, EveryInputKindReachesTheSession) {
  struct Row {
    const char* what;
    InputEvent e;
    Events queued;
  };
  const std::vector<Row> rows = {
      {"pointer move", event(BRV_INPUT_POINTER_MOVE, 0, 0, 10.5f, 20.4f), {PointerMove{11, 20}}},
      {"touch down", event(BRV_INPUT_TOUCH, 0, BRV_PRESS_DOWN, 5, 6), {PointerMove{5, 6}}},
      {"touch up", event(BRV_INPUT_TOUCH, 0, BRV_PRESS_UP, 5, 6),
       {PointerMove{5, 6}, ButtonDown{5, 6, MouseButton::Left}, ButtonUp{5, 6, MouseButton::Left}}},
      {"mouse press", event(BRV_INPUT_MOUSE_BUTTON, BRV_MOUSE_LEFT, BRV_PRESS_DOWN, 7, 8),
       {PointerMove{7, 8}, ButtonDown{7, 8, MouseButton::Left}}},
      {"mouse release", event(BRV_INPUT_MOUSE_BUTTON, BRV_MOUSE_LEFT, 0, 9, 8),
       {ButtonUp{9, 8, MouseButton::Left}, PointerMove{9, 8}}},
      {"wheel", event(BRV_INPUT_WHEEL, 0, 0, 0, 0, -1.0f), {PointerMove{9, 8}}},
      {"key", event(BRV_INPUT_KEY, 4, 1), {KeyDown{65}}},
      {"gamepad button", event(BRV_INPUT_GAMEPAD_BUTTON, BRV_PAD_UP, 1), {KeyDown{38}, KeyUp{38}}},
      {"gamepad axis", event(BRV_INPUT_GAMEPAD_AXIS, BRV_PAD_AXIS_Y, 0, 0, 0, 1.0f), {KeyDown{40}, KeyUp{40}}},
      {"command", event(BRV_INPUT_COMMAND, BRV_CMD_AUTO_SPEED, 5), {}},
      {"pointer capture", event(BRV_INPUT_POINTER_CAPTURE, 0, 1), {}},
      {"pointer delta", event(BRV_INPUT_POINTER_DELTA, 0, 0, 3, -2), {PointerMove{12, 6}}},
      {"pointer presence", event(BRV_INPUT_POINTER_PRESENCE, 0, 1, 30, 31), {PointerMove{30, 31}}},
      {"pointer gone", event(BRV_INPUT_POINTER_PRESENCE, 0, 0, 1, 1), {}},
      {"unknown kind", event(11, 1, 1, 1, 1, 1), {}},
      {"unknown kind", event(0xFFFFFFFFu, 1, 1, 1, 1, 1), {}},
  };
  for (const Row& r : rows) {
    send(r.e);
    EXPECT_EQ(drain(), r.queued) << r.what;
  }
  auto s = f.session();
  EXPECT_EQ(s->pending_wheel_steps, -1);
  EXPECT_EQ(s->auto_speed, 10);  // the command was clamped
  EXPECT_TRUE(f.h->pointer_capture.load());
  EXPECT_EQ(s->last_pointer_x, 30);
}

TEST_F(InputSlotsTest, PointerPresenceGoneReleasesHeldButtons) {
  send(event(BRV_INPUT_MOUSE_BUTTON, BRV_MOUSE_LEFT, BRV_PRESS_DOWN, 7, 8));
  send(event(BRV_INPUT_MOUSE_BUTTON, BRV_MOUSE_RIGHT, BRV_PRESS_DOWN, 7, 8));
  (void)drain();
  send(event(BRV_INPUT_POINTER_PRESENCE, 0, 0, 40, 40));
  EXPECT_EQ(drain(), (Events{ButtonUp{7, 8, MouseButton::Left}, ButtonUp{7, 8, MouseButton::Right}, KeyUp{27}}));
  auto s = f.session();
  EXPECT_FALSE(s->left_held || s->right_held || s->escape_pending);
}

TEST_F(InputSlotsTest, ThePointerIsClampedRoundedAndKeptWhenNotFinite) {
  struct Row {
    float x, y;
    PointerMove at;
  };
  const std::vector<Row> rows = {
      {10, 20, {10, 20}},
      {kNaN, 5, {10, 20}},  // a non-finite move keeps the old pointer but still moves
      {3, kInf, {10, 20}},
      {2.5f, -2.5f, {3, 0}},  // half away from zero, then raised to 0
      {62.5f, 46.5f, {63, 47}},
      {5000, -3, {63, 0}},
      {-1e30f, 1e30f, {0, 47}},
  };
  for (const Row& r : rows) {
    send(event(BRV_INPUT_POINTER_MOVE, 0, 0, r.x, r.y));
    EXPECT_EQ(drain(), Events{r.at}) << r.x << ", " << r.y;
  }
}

TEST(InputSlotsFrame, APointerBeyondTheFrameIsClampedToIt) {
  GameFixture f;
  const auto move = [&](float x, float y) {
    const InputEvent e = event(BRV_INPUT_POINTER_MOVE, 0, 0, x, y);
    descriptor().input(f.h.get(), &e);
    auto s = f.session();
    return std::pair(s->last_pointer_x, s->last_pointer_y);
  };
  // Before the frame size is known only negative coordinates are raised.
  EXPECT_EQ(move(5000, -3), std::pair(5000, 0));
  testing::write_game(f.game(), testing::waiting_script(), {}, 1280, 720);
  ASSERT_EQ(f.start(), 0) << f.last_error();
  EXPECT_EQ(move(5000, -3), std::pair(1279, 0));
  EXPECT_EQ(move(-0.4f, 719.6f), std::pair(0, 719));
}

TEST_F(InputSlotsTest, PointerDeltaStartsFromTheCentreAndStaysInTheFrame) {
  send(event(BRV_INPUT_POINTER_DELTA, 0, 0, kNaN, 1));  // ignored whole
  EXPECT_TRUE(drain().empty());
  send(event(BRV_INPUT_POINTER_DELTA, 0, 0, 3, -2));
  EXPECT_EQ(drain(), moved(35, 22));
  send(event(BRV_INPUT_POINTER_DELTA, 0, 0, 1000, 1000));
  EXPECT_EQ(drain(), moved(63, 47));
  send(event(BRV_INPUT_POINTER_DELTA, 0, 0, -10.25f, -100));
  EXPECT_EQ(drain(), moved(53, 0));
}

TEST_F(InputSlotsTest, TheWheelAccumulatesStepsWithinItsRange) {
  const auto wheel = [&](float axis, std::int32_t code = 0) {
    send(event(BRV_INPUT_WHEEL, code, 0, 0, 0, axis));
    Events out = drain();
    auto s = f.session();
    return std::pair(out, std::exchange(s->pending_wheel_steps, 0));
  };
  const Events back{PointerMove{0, 0}, KeyDown{257}, KeyUp{257}, KeyDown{33}, KeyUp{33}};
  EXPECT_EQ(wheel(0.4f), std::pair(Events{}, 0));
  EXPECT_EQ(wheel(0.4f), std::pair(Events{}, 0));
  EXPECT_EQ(wheel(0.4f), std::pair(back, 2));  // one step, and scrolling back adds one
  EXPECT_NEAR(f.h->view.lock()->wheel_accumulator, 0.2, 1e-6);
  EXPECT_EQ(wheel(kNaN), std::pair(Events{}, 0));  // the fraction is kept
  EXPECT_EQ(wheel(5.0f, BRV_WHEEL_HORIZONTAL), std::pair(Events{}, 0));
  EXPECT_EQ(wheel(100.0f), std::pair(back, 33));  // clamped to 32 steps
  EXPECT_EQ(f.h->view.lock()->wheel_accumulator, 0.0);
  EXPECT_EQ(wheel(-2.5f), std::pair(moved(0, 0), -2));
  EXPECT_EQ(wheel(-100.0f), std::pair(moved(0, 0), -32));
  // Capturing the pointer forgets the fraction.
  EXPECT_EQ(wheel(0.75f), std::pair(Events{}, 0));
  send(event(BRV_INPUT_POINTER_CAPTURE, 0, 0));
  EXPECT_FALSE(f.h->pointer_capture.load());
  EXPECT_EQ(wheel(0.75f), std::pair(Events{}, 0));
}

TEST_F(InputSlotsTest, TouchTapsWithinTheSlop) {
  const auto touch = [&](std::int32_t phase, float x, float y) {
    send(event(BRV_INPUT_TOUCH, 0, phase, x, y));
    return drain();
  };
  const auto tap = [](std::int32_t x, std::int32_t y) {
    return Events{PointerMove{x, y}, ButtonDown{x, y, MouseButton::Left}, ButtonUp{x, y, MouseButton::Left}};
  };
  EXPECT_EQ(touch(BRV_PRESS_DOWN, 10, 10), moved(10, 10));
  EXPECT_EQ(touch(BRV_PRESS_MOVE, 30, 30), moved(30, 30));
  EXPECT_EQ(touch(BRV_PRESS_UP, 34, 34), tap(34, 34));  // 24 pixels each way is still a tap
  EXPECT_TRUE(f.session()->advance_requested);

  (void)touch(BRV_PRESS_DOWN, 10, 10);
  EXPECT_EQ(touch(BRV_PRESS_UP, 35, 10), moved(35, 10));  // 25 pixels is not
  EXPECT_EQ(touch(BRV_PRESS_UP, 50, 40), tap(50, 40));                  // an up without a down is

  // A cancelled touch releases nothing but forgets the held button.
  f.session()->left_held = true;
  EXPECT_TRUE(touch(99, 1, 1).empty());
  EXPECT_FALSE(f.session()->left_held);

  // A tap on a node hits it first.
  f.session()->runtime->scene.insert_node(button_node("btn", 0, 0, 10));
  EXPECT_EQ(touch(BRV_PRESS_UP, 4, 4),
            (Events{PointerMove{4, 4}, ComponentHit{"btn", std::nullopt}, ButtonDown{4, 4, MouseButton::Left},
                    ButtonUp{4, 4, MouseButton::Left}}));

  // In skip mode a tap only ends skip mode.
  send(event(BRV_INPUT_GAMEPAD_BUTTON, BRV_PAD_SKIP, 1));
  ASSERT_TRUE(f.session()->skip_mode);
  EXPECT_EQ(touch(BRV_PRESS_UP, 20, 20), moved(20, 20));
  EXPECT_FALSE(f.session()->skip_mode);
}

TEST_F(InputSlotsTest, MouseButtonsByCodeAndValue) {
  const auto mouse = [&](std::int32_t code, std::int32_t value, float x, float y) {
    send(event(BRV_INPUT_MOUSE_BUTTON, code, value, x, y));
    return drain();
  };
  // A right press with no handler anywhere makes Escape pending; its release closes it.
  EXPECT_EQ(mouse(BRV_MOUSE_RIGHT, BRV_PRESS_DOWN, 5, 6),
            (Events{PointerMove{5, 6}, ButtonDown{5, 6, MouseButton::Right}, KeyDown{27}}));
  EXPECT_EQ(mouse(BRV_MOUSE_RIGHT, 0, 5, 6), (Events{ButtonUp{5, 6, MouseButton::Right}, KeyUp{27}}));
  EXPECT_FALSE(f.session()->escape_pending);

  EXPECT_EQ(mouse(BRV_MOUSE_NONE, BRV_PRESS_DOWN, 1, 2), moved(1, 2));  // code 0 only moves
  EXPECT_EQ(mouse(9, BRV_PRESS_DOWN, 3, 4), (Events{PointerMove{3, 4}, ButtonDown{3, 4, MouseButton::Left}}));
  EXPECT_EQ(mouse(BRV_MOUSE_LEFT, BRV_PRESS_MOVE, 6, 7), moved(6, 7));
  // Up releases every held button at the session's last pointer, not at the event's point.
  EXPECT_EQ(mouse(BRV_MOUSE_LEFT, BRV_PRESS_UP, 40, 40), (Events{ButtonUp{6, 7, MouseButton::Left}}));

  // A middle press toggles skip mode; a left press in skip mode only ends it.
  EXPECT_EQ(mouse(BRV_MOUSE_MIDDLE, BRV_PRESS_DOWN, 8, 8), moved(8, 8));
  EXPECT_TRUE(f.session()->skip_mode);
  EXPECT_EQ(mouse(BRV_MOUSE_LEFT, BRV_PRESS_DOWN, 8, 9), moved(8, 9));
  auto s = f.session();
  EXPECT_FALSE(s->skip_mode || s->left_held);
}

TEST_F(InputSlotsTest, GamepadAxesPressAndReleaseOnTheirEdges) {
  const auto axis = [&](std::int32_t code, float v) {
    send(event(BRV_INPUT_GAMEPAD_AXIS, code, 0, 0, 0, v));
    return drain();
  };
  EXPECT_TRUE(axis(BRV_PAD_AXIS_X, 0.0f).empty());
  EXPECT_EQ(axis(BRV_PAD_AXIS_X, -0.7f), (Events{KeyDown{37}, KeyDown{38}, KeyUp{38}}));
  EXPECT_TRUE(axis(BRV_PAD_AXIS_X, -0.9f).empty());  // still held: no new edge
  EXPECT_EQ(axis(BRV_PAD_AXIS_X, 0.7f), (Events{KeyUp{37}, KeyDown{39}, KeyDown{40}, KeyUp{40}}));
  EXPECT_EQ(axis(BRV_PAD_AXIS_HAT_X, kNaN), Events{KeyUp{39}});  // NaN is held on no side
  EXPECT_EQ(axis(BRV_PAD_AXIS_HAT_Y, -0.5f), (Events{KeyDown{38}, KeyUp{38}}));
  EXPECT_EQ(axis(BRV_PAD_AXIS_Y, 0.5f), (Events{KeyUp{38}, KeyDown{40}, KeyUp{40}}));
  EXPECT_TRUE(axis(BRV_PAD_AXIS_LEFT_TRIGGER, 0.49f).empty());
  EXPECT_EQ(axis(BRV_PAD_AXIS_LEFT_TRIGGER, 0.5f), (Events{KeyDown{257}, KeyUp{257}, KeyDown{33}, KeyUp{33}}));
  EXPECT_TRUE(axis(BRV_PAD_AXIS_LEFT_TRIGGER, 0.0f).empty());
  EXPECT_EQ(axis(BRV_PAD_AXIS_RIGHT_TRIGGER, 1.0f), Events{KeyDown{17}});
  EXPECT_TRUE(f.session()->hold_fast_forward);
  EXPECT_EQ(axis(BRV_PAD_AXIS_RIGHT_TRIGGER, -1.0f), Events{KeyUp{17}});
  EXPECT_FALSE(f.session()->hold_fast_forward);
  for (std::int32_t other : {2, 3, 6, 14, 17, -1}) EXPECT_TRUE(axis(other, 1.0f).empty()) << other;

  // Forgetting held input lets the same position press again.
  EXPECT_EQ(axis(BRV_PAD_AXIS_X, 1.0f).front(), VmEvent{KeyDown{39}});
  descriptor().reset_input(f.h.get());
  EXPECT_EQ(axis(BRV_PAD_AXIS_X, 1.0f).front(), VmEvent{KeyDown{39}});
}

TEST_F(InputSlotsTest, MuteCommandWritesTheHandlesFlag) {
  struct Row {
    std::int32_t code, value;
    bool muted;
  };
  for (const Row& r : {Row{BRV_CMD_MUTE_ALT, -1, true}, Row{BRV_CMD_MUTE_ALT, -1, false}, Row{BRV_CMD_MUTE, 5, true},
                       Row{BRV_CMD_MUTE, -1, false}, Row{BRV_CMD_MUTE_ALT, 0, false}}) {
    send(event(BRV_INPUT_COMMAND, r.code, r.value));
    EXPECT_EQ(f.h->muted.load(), r.muted) << r.code << " " << r.value;
    EXPECT_EQ(f.h->cell->ring->muted(), r.muted) << r.code << " " << r.value;
  }
}

TEST_F(InputSlotsTest, ShortcutTextsPressTheirButtons) {
  {
    auto s = f.session();
    s->runtime->scene.insert_node(button_node("first", 0, 0, 10));
    s->runtime->scene.insert_node(button_node("second", 20, 0, 10));
  }
  keys("1\r\n2 x");
  EXPECT_EQ(drain(), (Events{ComponentHit{"first", std::nullopt}, KeyDown{13}, ButtonDown{5, 5, MouseButton::Left},
                             ButtonUp{5, 5, MouseButton::Left}, KeyUp{13}, ComponentHit{"second", std::nullopt}}));
  EXPECT_TRUE(f.session()->skip_mode);
  keys(" ");
  EXPECT_FALSE(f.session()->skip_mode);

  // Two separate line breaks confirm twice; LF CR is two as well.
  const auto confirms = [&](const char* text) {
    keys(text);
    const Events e = drain();
    return std::count(e.begin(), e.end(), VmEvent{KeyUp{13}});
  };
  EXPECT_EQ(confirms("\r\r"), 2);
  EXPECT_EQ(confirms("\n\r"), 2);
  EXPECT_EQ(confirms("\r\n\r\n"), 2);
  EXPECT_EQ(confirms("\xC3\xA9\n"), 1);  // other characters are skipped

  // Nothing happens for a text that is empty, not UTF-8 or longer than 4096 bytes.
  std::string longest(4096, 'x');
  longest.back() = '\n';
  EXPECT_EQ(confirms(longest.c_str()), 1);
  const std::string too_long(4097, '\n');
  EXPECT_EQ(confirms(too_long.c_str()), 0);
  EXPECT_EQ(confirms("\xFF\n"), 0);
  EXPECT_EQ(confirms(""), 0);
  EXPECT_EQ(confirms(nullptr), 0);
  // A text without a terminator is read no further than one byte past the limit.
  const std::vector<char> unterminated(4097, '\n');
  EXPECT_EQ(confirms(unterminated.data()), 0);
}

TEST_F(InputSlotsTest, MissingHandleOrEventDoesNothing) {
  const InputEvent e = event(BRV_INPUT_KEY, 4, 1);
  descriptor().input(nullptr, &e);
  descriptor().input(f.h.get(), nullptr);
  descriptor().send_keys(nullptr, "1");
  PluginHandle empty;
  descriptor().input(&empty, &e);
  descriptor().send_keys(&empty, "1");
  EXPECT_TRUE(drain().empty());
}

}  // namespace
}  // namespace brv::capi
