// The input slots: one host InputEvent, a shortcut text, and the mute command that both the
// input and the command slots share. They turn the host's vocabulary (pointer positions,
// touches, mouse buttons, wheel deltas, HID usages, gamepad buttons and axes) into the
// session's gestures.
//
// Locks: the view lock (pointer, frame size, wheel accumulator), the gamepad lock and the
// touch lock are each taken alone and released before the engine lock is taken; none of them is
// ever held together with the engine lock.
#pragma once

#include <cstdint>
#include <utility>

#include "brenvoria/capi/engine.h"

namespace brv::capi {

// x clamped to 0..width-1 when width > 0, else only raised to 0; y likewise with height.
[[nodiscard]] std::pair<double, double> clamp_to_frame(std::int32_t width, std::int32_t height, double x,
                                                       double y) noexcept;

// Stores a finite pointer clamped to the frame (marking it valid); a non-finite one keeps the
// stored pointer. Returns the stored pointer rounded half away from zero. Takes the view lock.
std::pair<std::int32_t, std::int32_t> store_pointer(PluginHandle& h, float x, float y);

// plugin_input: one event; a missing handle or event does nothing.
void input_slot(PluginHandle* h, const InputEvent* event);
// plugin_send_keys: presses and releases the virtual buttons of a shortcut text.
void send_keys_slot(PluginHandle* h, const char* utf8);

}  // namespace brv::capi
