// VmEvent: the events queued for the script machine. The session queues pointer, key and
// component-hit events; the component runtime queues Notify when a Timer fires.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brv::vm {

// Windows virtual-key codes above 255 used as pseudo keys for the mouse wheel.
inline constexpr std::uint32_t kKeyWheelDown = 256;
inline constexpr std::uint32_t kKeyWheelUp = 257;

// Windows virtual-key codes the session's gestures send.
inline constexpr std::uint32_t kKeyEnter = 13;
inline constexpr std::uint32_t kKeyControl = 17;
inline constexpr std::uint32_t kKeyEscape = 27;
inline constexpr std::uint32_t kKeySpace = 32;
inline constexpr std::uint32_t kKeyPageUp = 33;
inline constexpr std::uint32_t kKeyLeft = 37;
inline constexpr std::uint32_t kKeyUp = 38;
inline constexpr std::uint32_t kKeyRight = 39;
inline constexpr std::uint32_t kKeyDown = 40;

enum class MouseButton : std::uint8_t { Left = 0, Right = 1 };

struct PointerMove {
  std::int32_t x = 0, y = 0;
  bool operator==(const PointerMove&) const = default;
};
struct ButtonDown {
  std::int32_t x = 0, y = 0;
  MouseButton button = MouseButton::Left;
  bool operator==(const ButtonDown&) const = default;
};
struct ButtonUp {
  std::int32_t x = 0, y = 0;
  MouseButton button = MouseButton::Left;
  bool operator==(const ButtonUp&) const = default;
};
struct KeyDown {
  std::uint32_t key = 0;
  bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
  std::uint32_t key = 0;
  bool operator==(const KeyUp&) const = default;
};
struct Notify {
  std::string name;
  bool operator==(const Notify&) const = default;
};
// A left press on a scene node: the node's name and, for a map node, the region under the point.
struct ComponentHit {
  std::string name;
  std::optional<std::string> region;
  bool operator==(const ComponentHit&) const = default;
};

// The variant index is the event kind (0..6).
using VmEvent = std::variant<PointerMove, ButtonDown, ButtonUp, KeyDown, KeyUp, Notify, ComponentHit>;

}  // namespace brv::vm
