// The codes of the input slots: USB HID key usages and the Windows virtual-key codes they map
// to, the gamepad's button codes (compact numbers and platform key codes) and the virtual
// buttons they press, the gamepad axes, and the few numbers of the pointer gestures (wheel
// accumulator range, tap distance, shortcut-text cap). The virtual-key codes that the session's
// gestures send themselves are the script machine's (vm/event.h) and are reused here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "brenvoria/capi/plugin.h"
#include "brenvoria/vm/event.h"

namespace brv::capi {

// ---- Windows virtual-key codes beyond those of vm/event.h

inline constexpr std::uint32_t kKeyBackspace = 8;
inline constexpr std::uint32_t kKeyTab = 9;
inline constexpr std::uint32_t kKeyShift = 16;
inline constexpr std::uint32_t kKeyAlt = 18;
inline constexpr std::uint32_t kKeyPageDown = 34;
inline constexpr std::uint32_t kKeyEnd = 35;
inline constexpr std::uint32_t kKeyHome = 36;
inline constexpr std::uint32_t kKeyDelete = 46;
inline constexpr std::uint32_t kKeyDigit0 = 48;  // '0'; '1'..'9' follow
inline constexpr std::uint32_t kKeyDigit1 = 49;
inline constexpr std::uint32_t kKeyLetterA = 65;  // 'A'; 'B'..'Z' follow
inline constexpr std::uint32_t kKeyF1 = 112;      // F2..F12 follow

// ---- USB HID keyboard usages the Key kind understands

inline constexpr std::int32_t kHidLetterA = 4;  // a..z: 4..29
inline constexpr std::int32_t kHidLetterZ = 29;
inline constexpr std::int32_t kHidDigit1 = 30;  // 1..9: 30..38
inline constexpr std::int32_t kHidDigit9 = 38;
inline constexpr std::int32_t kHidDigit0 = 39;
inline constexpr std::int32_t kHidEnter = 40;
inline constexpr std::int32_t kHidEscape = 41;
inline constexpr std::int32_t kHidBackspace = 42;
inline constexpr std::int32_t kHidTab = 43;
inline constexpr std::int32_t kHidSpace = 44;
inline constexpr std::int32_t kHidF1 = 58;  // F1..F12: 58..69
inline constexpr std::int32_t kHidF12 = 69;
inline constexpr std::int32_t kHidHome = 74;
inline constexpr std::int32_t kHidPageUp = 75;
inline constexpr std::int32_t kHidDelete = 76;
inline constexpr std::int32_t kHidEnd = 77;
inline constexpr std::int32_t kHidPageDown = 78;
inline constexpr std::int32_t kHidRight = 79;
inline constexpr std::int32_t kHidLeft = 80;
inline constexpr std::int32_t kHidDown = 81;
inline constexpr std::int32_t kHidUp = 82;
inline constexpr std::int32_t kHidKeypadEnter = 88;
inline constexpr std::int32_t kHidKeypad1 = 89;  // keypad 1..9: 89..97
inline constexpr std::int32_t kHidKeypad9 = 97;
inline constexpr std::int32_t kHidKeypad0 = 98;
inline constexpr std::int32_t kHidLeftControl = 224;
inline constexpr std::int32_t kHidLeftShift = 225;
inline constexpr std::int32_t kHidLeftAlt = 226;
inline constexpr std::int32_t kHidRightControl = 228;
inline constexpr std::int32_t kHidRightShift = 229;
inline constexpr std::int32_t kHidRightAlt = 230;

// The virtual-key code of a HID usage; none for the usages the engine ignores (punctuation,
// lock keys, keypad operators, the GUI keys and everything else not listed above). Keypad
// digits give the digit keys, not the keypad codes, and both Controls give 17.
[[nodiscard]] constexpr std::optional<std::uint32_t> hid_to_virtual_key(std::int32_t usage) noexcept {
  const auto offset = [usage](std::int32_t first_usage, std::uint32_t first_key) {
    return first_key + static_cast<std::uint32_t>(usage - first_usage);
  };
  if (usage >= kHidLetterA && usage <= kHidLetterZ) return offset(kHidLetterA, kKeyLetterA);
  if (usage >= kHidDigit1 && usage <= kHidDigit9) return offset(kHidDigit1, kKeyDigit1);
  if (usage >= kHidF1 && usage <= kHidF12) return offset(kHidF1, kKeyF1);
  if (usage >= kHidKeypad1 && usage <= kHidKeypad9) return offset(kHidKeypad1, kKeyDigit1);
  switch (usage) {
    case kHidDigit0:
    case kHidKeypad0:
      return kKeyDigit0;
    case kHidEnter:
    case kHidKeypadEnter:
      return vm::kKeyEnter;
    case kHidEscape:
      return vm::kKeyEscape;
    case kHidBackspace:
      return kKeyBackspace;
    case kHidTab:
      return kKeyTab;
    case kHidSpace:
      return vm::kKeySpace;
    case kHidHome:
      return kKeyHome;
    case kHidPageUp:
      return vm::kKeyPageUp;
    case kHidDelete:
      return kKeyDelete;
    case kHidEnd:
      return kKeyEnd;
    case kHidPageDown:
      return kKeyPageDown;
    case kHidRight:
      return vm::kKeyRight;
    case kHidLeft:
      return vm::kKeyLeft;
    case kHidDown:
      return vm::kKeyDown;
    case kHidUp:
      return vm::kKeyUp;
    case kHidLeftControl:
    case kHidRightControl:
      return vm::kKeyControl;
    case kHidLeftShift:
    case kHidRightShift:
      return kKeyShift;
    case kHidLeftAlt:
    case kHidRightAlt:
      return kKeyAlt;
    default:
      return std::nullopt;
  }
}

// ---- Virtual buttons: the composite actions of gamepads and shortcut keys

enum class VirtualButton : std::uint32_t {
  Confirm = 1,
  Cancel = 2,
  Up = 3,
  Down = 4,
  Left = 5,
  Right = 6,
  SkipToggle = 7,
  FastForwardToggle = 8,
  AutoToggle = 9,
  HoldFastForward = 10,
  Choice1 = 11,  // Choice2..Choice9 follow
  Choice9 = 19,
  ScrollBack = 20,
  Menu = 21,
};

// A virtual-button word with this bit set carries a raw virtual-key code in its low 16 bits.
inline constexpr std::uint32_t kVirtualButtonRawKey = 1u << 16;
inline constexpr std::uint32_t kVirtualButtonRawKeyMask = 0xFFFFu;

// Platform key codes of gamepad buttons, accepted beside the compact BRV_PAD_* numbers.
inline constexpr std::int32_t kPadKeyDpadUp = 19;
inline constexpr std::int32_t kPadKeyDpadDown = 20;
inline constexpr std::int32_t kPadKeyDpadLeft = 21;
inline constexpr std::int32_t kPadKeyDpadRight = 22;
inline constexpr std::int32_t kPadKeyA = 96;
inline constexpr std::int32_t kPadKeyB = 97;
inline constexpr std::int32_t kPadKeyX = 99;
inline constexpr std::int32_t kPadKeyY = 100;
inline constexpr std::int32_t kPadKeyL1 = 102;
inline constexpr std::int32_t kPadKeyR1 = 103;
inline constexpr std::int32_t kPadKeyL2 = 104;
inline constexpr std::int32_t kPadKeyR2 = 105;
inline constexpr std::int32_t kPadKeyStart = 108;

struct PadButtonCode {
  std::int32_t code;
  VirtualButton button;
};

inline constexpr std::array<PadButtonCode, 24> kPadButtonCodes{{
    {BRV_PAD_CONFIRM, VirtualButton::Confirm},
    {kPadKeyA, VirtualButton::Confirm},
    {BRV_PAD_CANCEL, VirtualButton::Cancel},
    {kPadKeyB, VirtualButton::Cancel},
    {BRV_PAD_SKIP, VirtualButton::SkipToggle},
    {kPadKeyX, VirtualButton::SkipToggle},
    {BRV_PAD_FAST_FORWARD, VirtualButton::FastForwardToggle},
    {kPadKeyY, VirtualButton::FastForwardToggle},
    {BRV_PAD_SCROLL_BACK, VirtualButton::ScrollBack},
    {kPadKeyL1, VirtualButton::ScrollBack},
    {kPadKeyL2, VirtualButton::ScrollBack},
    {BRV_PAD_HOLD_FAST_FORWARD, VirtualButton::HoldFastForward},
    {kPadKeyR1, VirtualButton::HoldFastForward},
    {kPadKeyR2, VirtualButton::HoldFastForward},
    {BRV_PAD_MENU, VirtualButton::Menu},
    {kPadKeyStart, VirtualButton::Menu},
    {BRV_PAD_UP, VirtualButton::Up},
    {kPadKeyDpadUp, VirtualButton::Up},
    {BRV_PAD_DOWN, VirtualButton::Down},
    {kPadKeyDpadDown, VirtualButton::Down},
    {BRV_PAD_LEFT, VirtualButton::Left},
    {kPadKeyDpadLeft, VirtualButton::Left},
    {BRV_PAD_RIGHT, VirtualButton::Right},
    {kPadKeyDpadRight, VirtualButton::Right},
}};

// The virtual button of a gamepad button code; none for the codes the engine ignores.
[[nodiscard]] constexpr std::optional<VirtualButton> pad_button(std::int32_t code) noexcept {
  for (const PadButtonCode& c : kPadButtonCodes) {
    if (c.code == code) return c.button;
  }
  return std::nullopt;
}

// A gamepad direction or trigger counts as held from this far out.
inline constexpr double kPadAxisHeld = 0.5;

// ---- Pointer gestures and shortcut text

// The wheel accumulator stays within ± this many steps (an axis of 100 gives 32 steps).
inline constexpr double kWheelAccumulatorLimit = 32.0;
// A touch whose up lies at most this many pixels from its down, in each axis, is a tap.
inline constexpr std::int64_t kTapSlopPixels = 24;
// The longest shortcut text send_keys reads; a longer one is ignored whole.
inline constexpr std::size_t kMaxSendKeysBytes = 4096;

}  // namespace brv::capi
