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

enum class MouseButton : std::uint8_t { Left = 0, Right = 1 };

struct PointerMove { std::int32_t x = 0, y = 0; };
struct ButtonDown { std::int32_t x = 0, y = 0; MouseButton button = MouseButton::Left; };
struct ButtonUp { std::int32_t x = 0, y = 0; MouseButton button = MouseButton::Left; };
struct KeyDown { std::uint32_t key = 0; };
struct KeyUp { std::uint32_t key = 0; };
struct Notify { std::string name; };
// A left press on a scene node: the node's name and, for a map node, the region under the point.
struct ComponentHit { std::string name; std::optional<std::string> region; };

// The variant index is the event kind (0..6).
using VmEvent = std::variant<PointerMove, ButtonDown, ButtonUp, KeyDown, KeyUp, Notify, ComponentHit>;

}  // namespace brv::vm
