// The input slots: pointer positions kept in the handle, touches, mouse buttons, the wheel
// accumulator, keys, gamepad buttons and axes, host commands passed as input, the shortcut
// text, and the virtual buttons they press. The handle's small locks (view, gamepad, touch)
// are always released before the engine lock is taken.
#include "brenvoria/capi/input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>

#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/commands.h"
#include "brenvoria/capi/input_codes.h"

namespace brv::capi {
namespace {

// Each coordinate is rounded to int32 and saturated, so a value beyond the int32 range becomes the
// nearest bound.
std::pair<std::int32_t, std::int32_t> rounded(double x, double y) noexcept {
  return {base::round_saturate<std::int32_t>(x), base::round_saturate<std::int32_t>(y)};
}

// A positive size clamps into [0, size-1]: with width 640, 700 becomes 639 and -5 becomes 0. A
// size of 0 or less only floors the value at 0.
double clamp_axis(std::int32_t size, double v) noexcept {
  if (size > 0) return std::clamp(v, 0.0, static_cast<double>(size) - 1.0);
  return std::max(v, 0.0);
}


// The stored pointer, rounded (its last value, whether or not it is valid).
std::pair<std::int32_t, std::int32_t> stored_pointer(PluginHandle& h) {
  auto view = h.view.lock();
  return rounded(view->pointer_x, view->pointer_y);
}

enum class TouchPhase { Down, Move, Up, Cancel };

// Any value that is not down, move or up counts as Cancel, which lifts the finger without a tap.
TouchPhase touch_phase(std::int32_t value) noexcept {
  switch (value) {
    case BRV_PRESS_DOWN:
      return TouchPhase::Down;
    case BRV_PRESS_MOVE:
      return TouchPhase::Move;
    case BRV_PRESS_UP:
      return TouchPhase::Up;
    default:
      return TouchPhase::Cancel;
  }
}

// A tap on a touch screen: a left click at the point, with the scene node under it hit.
void touch_tap(Session& s, std::int32_t x, std::int32_t y) {
  // In skip mode a tap only ends skip mode. Otherwise the hit on the scene node is queued before
  // the left down and up, so the VM sees which component was touched before the click.
  if (s.skip_mode) return s.end_skip_mode();
  s.last_pointer_x = x;
  s.last_pointer_y = y;
  if (s.runtime) {
    if (auto hit = s.runtime->scene.hit_test(x, y)) s.vm_events.push_back(vm::ComponentHit{hit->name, hit->region_id});
  }
  s.vm_events.push_back(vm::ButtonDown{x, y, vm::MouseButton::Left});
  s.vm_events.push_back(vm::ButtonUp{x, y, vm::MouseButton::Left});
  s.advance_requested = true;
}

// The pointer is stored and clamped first. The touch state is then read and updated under the
// touch lock, and that lock is released before the engine lock is taken. Down records the press
// point; Up and Cancel clear pressed.
void touch_event(PluginHandle& h, EngineCell& cell, const InputEvent& e) {
  const TouchPhase phase = touch_phase(e.value);
  const auto [px, py] = store_pointer(h, e.x, e.y);
  TouchState before;
  {
    auto touch = cell.touch.lock();
    before = *touch;
    if (phase == TouchPhase::Down) *touch = TouchState{1, px, py};
    if (phase == TouchPhase::Up || phase == TouchPhase::Cancel) touch->pressed = 0;
  }
  // An up without a down is a tap; otherwise the finger may wander kTapSlopPixels each way.
  const auto far = [](std::int32_t a, std::int32_t b) { return std::abs(std::int64_t{a} - b) > kTapSlopPixels; };
  // Judged from the state before this event. An up with no recorded down is a tap. After a press
  // at (100,100), an up more than kTapSlopPixels away on either axis is not a tap. The result is
  // used only on Up.
  const bool tap = before.pressed == 0 || !(far(before.press_x, px) || far(before.press_y, py));
  (void)cell.with_session([&](Session& s) {
    switch (phase) {
      case TouchPhase::Down:
      case TouchPhase::Move:
        s.move_pointer(px, py);
        return;
      // Cancel drops the left hold without any click.
      case TouchPhase::Cancel:
        s.left_held = false;
        return;
      case TouchPhase::Up:
        s.move_pointer(px, py);
        if (tap) touch_tap(s, px, py);
        return;
    }
  });
}

// BRV_MOUSE_NONE is a plain move. Any code other than middle or right counts as left.
void mouse_button_event(PluginHandle& h, EngineCell& cell, const InputEvent& e) {
  const auto [px, py] = store_pointer(h, e.x, e.y);
  if (e.code == BRV_MOUSE_NONE) return cell.pointer_event(PointerAction::Move, px, py, 0);
  const std::uint32_t button = e.code == BRV_MOUSE_MIDDLE  ? kPointerMiddle
                               : e.code == BRV_MOUSE_RIGHT ? kPointerRight
                                                           : kPointerLeft;
  // DOWN presses, MOVE moves, UP releases all buttons, and any other value releases just this
  // button.
  PointerAction action = PointerAction::Release;
  if (e.value == BRV_PRESS_DOWN) action = PointerAction::Press;
  if (e.value == BRV_PRESS_MOVE) action = PointerAction::Move;
  if (e.value == BRV_PRESS_UP) action = PointerAction::ReleaseAll;
  cell.pointer_event(action, px, py, button);
}

// Horizontal wheel events are ignored, and a non-finite axis adds nothing. Whole steps leave the
// accumulator and the fraction stays: 0.4 then 0.8 gives 1.2, one step, with 0.2 kept. Likewise
// -1.3 gives trunc -1, leaving -0.3.
void wheel_event(PluginHandle& h, EngineCell& cell, const InputEvent& e) {
  if (e.code == BRV_WHEEL_HORIZONTAL) return;
  std::int32_t steps = 0;
  std::pair<std::int32_t, std::int32_t> at;
  {
    auto view = h.view.lock();
    if (std::isfinite(e.axis)) {
      view->wheel_accumulator =
          std::clamp(view->wheel_accumulator + e.axis, -kWheelAccumulatorLimit, kWheelAccumulatorLimit);
    }
    // The accumulator stays within ±32, so its whole part fits.
    steps = static_cast<std::int32_t>(std::trunc(view->wheel_accumulator));
    if (steps != 0) view->wheel_accumulator -= steps;
    at = rounded(view->pointer_x, view->pointer_y);
  }
  if (steps == 0) return;
  // A move is sent first so the engine has the current pointer position. The wheel event then
  // carries the step count in its y argument.
  cell.pointer_event(PointerAction::Move, at.first, at.second, 0);
  cell.pointer_event(PointerAction::Wheel, at.first, steps, 0);
}

// An X or Y axis drives two opposite flags, and a trigger drives one. Flags are compared and
// updated under the gamepad lock, and buttons are pressed only after it is released. Only changes
// send a press or release, so a steady stick sends one press.
void gamepad_axis_event(PluginHandle& h, EngineCell& cell, const InputEvent& e) {
  // The pair of held flags an axis drives, the virtual button of each, and whether each is held.
  struct Side {
    // A pointer to the GamepadState member this side sets.
    bool GamepadState::*flag;
    VirtualButton button;
    bool held;
  };
  const double v = e.axis;  // NaN compares false everywhere: held on no side
  Side sides[2];
  std::size_t count = 0;
  switch (e.code) {
    case BRV_PAD_AXIS_X:
    case BRV_PAD_AXIS_HAT_X:
      sides[count++] = {&GamepadState::left, VirtualButton::Left, v <= -kPadAxisHeld};
      sides[count++] = {&GamepadState::right, VirtualButton::Right, v >= kPadAxisHeld};
      break;
    case BRV_PAD_AXIS_Y:
    case BRV_PAD_AXIS_HAT_Y:
      sides[count++] = {&GamepadState::up, VirtualButton::Up, v <= -kPadAxisHeld};
      sides[count++] = {&GamepadState::down, VirtualButton::Down, v >= kPadAxisHeld};
      break;
    case BRV_PAD_AXIS_LEFT_TRIGGER:
      sides[count++] = {&GamepadState::left_trigger, VirtualButton::ScrollBack, v >= kPadAxisHeld};
      break;
    case BRV_PAD_AXIS_RIGHT_TRIGGER:
      sides[count++] = {&GamepadState::right_trigger, VirtualButton::HoldFastForward, v >= kPadAxisHeld};
      break;
    default:
      return;
  }
  bool changed[2] = {false, false};
  {
    auto pad = h.gamepad.lock();
    for (std::size_t i = 0; i < count; ++i) {
      bool& flag = (*pad).*(sides[i].flag);
      changed[i] = flag != sides[i].held;
      flag = sides[i].held;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (changed[i]) cell.press_virtual_button(static_cast<std::uint32_t>(sides[i].button), sides[i].held);
  }
}

// Relative motion. Non-finite deltas are dropped. When the pointer is not yet valid and the frame
// has a size, motion starts from the centre: on a 640×480 frame a delta of (10,0) lands at
// (330,240).
void pointer_delta_event(PluginHandle& h, EngineCell& cell, const InputEvent& e) {
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return;
  std::pair<std::int32_t, std::int32_t> at;
  {
    auto view = h.view.lock();
    double x = view->pointer_x;
    double y = view->pointer_y;
    if (!view->pointer_valid && view->frame_width > 0 && view->frame_height > 0) {
      x = view->frame_width * 0.5;
      y = view->frame_height * 0.5;
      view->pointer_valid = true;
    }
    std::tie(view->pointer_x, view->pointer_y) =
        clamp_to_frame(view->frame_width, view->frame_height, x + e.x, y + e.y);
    at = rounded(view->pointer_x, view->pointer_y);
  }
  cell.pointer_event(PointerAction::Move, at.first, at.second, 0);
}

void pointer_move_event(PluginHandle& h, EngineCell& cell, const InputEvent& e) {
  const auto [px, py] = store_pointer(h, e.x, e.y);
  cell.pointer_event(PointerAction::Move, px, py, 0);
}

void dispatch(PluginHandle& h, EngineCell& cell, const InputEvent& e) {
  switch (e.kind) {
    case BRV_INPUT_POINTER_MOVE:
      return pointer_move_event(h, cell, e);
    case BRV_INPUT_TOUCH:
      return touch_event(h, cell, e);
    case BRV_INPUT_MOUSE_BUTTON:
      return mouse_button_event(h, cell, e);
    case BRV_INPUT_WHEEL:
      return wheel_event(h, cell, e);
    case BRV_INPUT_KEY:
      // Keys go through the HID mapping. Unmapped codes are dropped, and any non-zero value is a
      // press.
      if (const auto vk = hid_to_virtual_key(e.code)) cell.key_event(*vk, e.value != 0);
      return;
    case BRV_INPUT_GAMEPAD_BUTTON:
      if (const auto button = pad_button(e.code)) {
        cell.press_virtual_button(static_cast<std::uint32_t>(*button), e.value != 0);
      }
      return;
    case BRV_INPUT_GAMEPAD_AXIS:
      return gamepad_axis_event(h, cell, e);
    case BRV_INPUT_COMMAND:
      // The command slot's road, so mute sets the handle's flag before the engine lock.
      (void)command_slot(h, e.code, e.value);
      return;
    case BRV_INPUT_POINTER_CAPTURE:
      h.pointer_capture.store(e.value != 0);
      // Changing capture clears any partial wheel step, so it does not carry over into the new
      // mode.
      h.view.lock()->wheel_accumulator = 0;
      return;
    case BRV_INPUT_POINTER_DELTA:
      return pointer_delta_event(h, cell, e);
    case BRV_INPUT_POINTER_PRESENCE:
      // Presence 0 means the pointer left: every button is released at the last stored position.
      // Any other value is handled as a move to the given point.
      if (e.value == 0) {
        const auto [px, py] = stored_pointer(h);
        return cell.pointer_event(PointerAction::ReleaseAll, px, py, 0);
      }
      return pointer_move_event(h, cell, e);
    default:
      return;  // unknown kinds are ignored
  }
}

// The virtual button of one shortcut character; none for the characters that do nothing.
std::optional<VirtualButton> shortcut_button(char c) noexcept {
  // Both line ends confirm. Digits map in order from Choice1, so '3' gives Choice1 + 2.
  if (c == '\n' || c == '\r') return VirtualButton::Confirm;
  if (c == ' ') return VirtualButton::SkipToggle;
  if (c >= '1' && c <= '9') return static_cast<VirtualButton>(static_cast<std::uint32_t>(VirtualButton::Choice1) +
                                                              static_cast<std::uint32_t>(c - '1'));
  return std::nullopt;
}

// Skip mode turned on or off (with the runtime's copy) and shown at once when booted.
void toggle_skip_mode(Session& s) {
  // The runtime's copy is kept in step with the session's flag. The frame is redrawn at once only
  // after boot.
  s.skip_mode = !s.skip_mode;
  if (s.runtime) s.runtime->skip_mode = s.skip_mode;
  if (s.booted) s.render_and_publish(true, 0.0);
}

void virtual_button_press(Session& s, VirtualButton button) {
  switch (button) {
    case VirtualButton::Confirm:
      // In skip mode, Confirm only ends skip mode. Otherwise Enter goes down, then a synthetic
      // click follows.
      if (s.skip_mode) return s.end_skip_mode();
      s.key_event(vm::kKeyEnter, true);
      return s.synthetic_click();
    case VirtualButton::Cancel:
      // Cancel right-clicks at the last pointer position recorded in the session.
      return s.right_click(s.last_pointer_x, s.last_pointer_y);
    case VirtualButton::Up:
      return s.focus_step(-1);
    case VirtualButton::Down:
      return s.focus_step(+1);
    // Left and Right send the arrow key down and also move focus. Up and Down only move focus on
    // press.
    case VirtualButton::Left:
      s.key_event(vm::kKeyLeft, true);
      return s.focus_step(-1);
    case VirtualButton::Right:
      s.key_event(vm::kKeyRight, true);
      return s.focus_step(+1);
    case VirtualButton::SkipToggle:
      return toggle_skip_mode(s);
    case VirtualButton::FastForwardToggle:
      s.fast_forward = !s.fast_forward;
      return;
    case VirtualButton::AutoToggle:
      s.auto_mode = !s.auto_mode;
      return;
    case VirtualButton::HoldFastForward:
      // The flag and the Control key go down together, and release lifts both.
      s.hold_fast_forward = true;
      return s.key_event(vm::kKeyControl, true);
    case VirtualButton::ScrollBack:
      return s.scroll_back();
    case VirtualButton::Menu:
      return s.back_button();
    // Values from Choice1 to Choice9 select choice 0 to 8. Any other value is ignored.
    default: {
      const auto n = static_cast<std::uint32_t>(button);
      if (n >= static_cast<std::uint32_t>(VirtualButton::Choice1) && n <= static_cast<std::uint32_t>(VirtualButton::Choice9)) {
        s.select_choice(n - static_cast<std::uint32_t>(VirtualButton::Choice1));
      }
      return;
    }
  }
}

void virtual_button_release(Session& s, VirtualButton button) {
  switch (button) {
    case VirtualButton::Confirm:
      return s.key_event(vm::kKeyEnter, false);
    case VirtualButton::Cancel:
      return s.key_event(vm::kKeyEscape, false);
    case VirtualButton::Up:
      return s.key_event(vm::kKeyUp, false);
    case VirtualButton::Down:
      return s.key_event(vm::kKeyDown, false);
    case VirtualButton::Left:
      return s.key_event(vm::kKeyLeft, false);
    case VirtualButton::Right:
      return s.key_event(vm::kKeyRight, false);
    case VirtualButton::HoldFastForward:
      s.hold_fast_forward = false;
      return s.key_event(vm::kKeyControl, false);
    default:
      return;  // the toggles, choices, scroll back and menu act on the press only
  }
}

}  // namespace

std::pair<double, double> clamp_to_frame(std::int32_t width, std::int32_t height, double x, double y) noexcept {
  return {clamp_axis(width, x), clamp_axis(height, y)};
}

// Non-finite coordinates leave the stored pointer untouched, and the previous value is returned.
// Only finite input marks the pointer valid.
std::pair<std::int32_t, std::int32_t> store_pointer(PluginHandle& h, float x, float y) {
  auto view = h.view.lock();
  if (std::isfinite(x) && std::isfinite(y)) {
    std::tie(view->pointer_x, view->pointer_y) = clamp_to_frame(view->frame_width, view->frame_height, x, y);
    view->pointer_valid = true;
  }
  return rounded(view->pointer_x, view->pointer_y);
}

void EngineCell::key_event(std::uint32_t vk, bool pressed) {
  (void)with_session([&](Session& s) { s.key_event(vk, pressed); });
}

void EngineCell::press_virtual_button(std::uint32_t button, bool pressed) {
  // A value with the raw-key bit set is sent as the masked key code, never as a virtual button.
  if ((button & kVirtualButtonRawKey) != 0) return key_event(button & kVirtualButtonRawKeyMask, pressed);
  (void)with_session([&](Session& s) {
    const auto b = static_cast<VirtualButton>(button);
    if (pressed) {
      virtual_button_press(s, b);
    } else {
      virtual_button_release(s, b);
    }
  });
}

// A null handle, null event or missing cell makes the call do nothing.
void input_slot(PluginHandle* h, const InputEvent* event) {
  if (h == nullptr || event == nullptr || h->cell == nullptr) return;
  dispatch(*h, *h->cell, *event);
}

void send_keys_slot(PluginHandle* h, const char* utf8) {
  if (h == nullptr || utf8 == nullptr || h->cell == nullptr) return;
  // Measured with a bound, so a long or unterminated text is never scanned to its end.
  const std::size_t n = strnlen(utf8, kMaxSendKeysBytes + 1);
  // Empty text, or text over kMaxSendKeysBytes, is dropped whole rather than cut short.
  if (n == 0 || n > kMaxSendKeysBytes) return;
  const std::string_view text(utf8, n);
  if (!base::is_valid_utf8(text)) return;
  // Every byte of a multi-byte character is 0x80 or above, so a byte-wise walk sees only the
  // ASCII characters as themselves.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto button = shortcut_button(text[i]);
    if (!button) continue;
    // CR LF confirms once, while a lone CR or LF confirms too. So "1\r\n2" gives Choice1, Confirm,
    // Choice2.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF confirms once
    // Each shortcut is a press followed at once by its release, like a full key stroke.
    h->cell->press_virtual_button(static_cast<std::uint32_t>(*button), true);
    h->cell->press_virtual_button(static_cast<std::uint32_t>(*button), false);
  }
}

}  // namespace brv::capi
