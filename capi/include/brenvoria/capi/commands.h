// The host's steering slots: numbered commands, lifecycle events, the view, and the
// translation hand-off (configure, request text, submissions). Each takes the engine lock
// through its engine cell and raises its host events after releasing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brenvoria/capi/engine.h"

namespace brv::capi {

// The command slot: ids 17 and 999 first set the handle's muted flag (negative inverts) and
// answer 0 whatever the dispatcher says; every other id goes to EngineCell::run_command.
std::int32_t command_slot(PluginHandle& h, std::int32_t id, std::int32_t value);
// One BRV_LIFECYCLE_* event; 0 and unknown values do nothing.
void lifecycle_slot(PluginHandle& h, std::uint32_t event);
// Stores the view size, applies a positive finite text scale (clamped) and a non-negative fps
// cap; 0.
std::int32_t set_view_slot(PluginHandle& h, std::int32_t width, std::int32_t height, std::int32_t fps, float scale);

// The translation slots; -1 for a handle without an engine cell.
std::int32_t translation_configure_slot(PluginHandle& h, std::int32_t enabled, std::int32_t requests_enabled,
                                        std::uint64_t generation);
std::int32_t translation_text_slot(PluginHandle& h, char* out, std::size_t cap);
std::int32_t submit_translation_slot(PluginHandle& h, const char* utf8_json);

}  // namespace brv::capi
