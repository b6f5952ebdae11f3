// The runtime snapshot: the saveable state of the component runtime (registry, system
// variables, per-slot save cache, running motions, cabinet parents, the screen transition in
// progress, the clock and the random state) and its JSON text. The text travels inside a save
// as the host's blob; reading it back gives a new snapshot or the first error, positioned.
//
// Writing is compact and deterministic: every member of every record in declaration order,
// maps in ascending key order (names byte-wise, slots numerically). Reading takes each record
// as an object (members in any order, unknown ones read over) or as an array of its members.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/render/transition.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/runtime/motion.h"
#include "brenvoria/runtime/registry.h"
#include "brenvoria/vm/value.h"

namespace brv::runtime {

// A slot's cached save: its caption and the bytes of its saved script-machine state.
using SaveSlotEntry = std::pair<std::string, std::vector<std::uint8_t>>;

struct HostSnapshot {
  ComponentRegistry components;
  vm::VmValue::StructData sys_vars;
  std::map<std::int32_t, SaveSlotEntry> save_slots;
  std::vector<ActiveMotion> motions;
  std::map<std::string, std::string> cabinet_saved_parents;
  std::optional<render::FlipTransition> active_transition;
  std::uint64_t now_ms = 0;
  std::uint64_t prng_state = 0;

  // Appends the snapshot's JSON text. Fails (appending nothing) when a script value nests too
  // deep to be read back ("recursion limit exceeded") or the text passes the save-document cap.
  [[nodiscard]] std::expected<void, base::JsonError> write_json(std::string& out) const;
  // Reads one snapshot from a whole JSON text (whitespace only after it).
  [[nodiscard]] static std::expected<HostSnapshot, base::JsonError> read_json(std::string_view text);
};

// The records one at a time, on the text road (used by the snapshot and by tests).
void write_component_state_json(const ComponentState& state, std::string& out);
[[nodiscard]] std::expected<ComponentState, base::JsonError> read_component_state_json(base::JsonTextReader& r);
void write_flip_transition_json(const render::FlipTransition& t, std::string& out);
[[nodiscard]] std::expected<std::optional<render::FlipTransition>, base::JsonError> read_flip_transition_json(
    base::JsonTextReader& r);
void write_transition_kind_json(const render::TransitionKind& kind, std::string& out);
[[nodiscard]] std::expected<render::TransitionKind, base::JsonError> read_transition_kind_json(base::JsonTextReader& r);
void write_surface_json(const render::RgbaSurface& s, std::string& out);
[[nodiscard]] std::expected<render::RgbaSurface, base::JsonError> read_surface_json(base::JsonTextReader& r);
void write_color_tone_json(const render::ColorTone& tone, std::string& out);
[[nodiscard]] std::expected<render::ColorTone, base::JsonError> read_color_tone_json(base::JsonTextReader& r);
void write_menu_items_json(const std::vector<MenuItemState>& items, std::string& out);
[[nodiscard]] std::expected<std::vector<MenuItemState>, base::JsonError> read_menu_items_json(base::JsonTextReader& r);
void write_map_regions_json(const std::vector<render::MapRegion>& regions, std::string& out);
[[nodiscard]] std::expected<std::vector<render::MapRegion>, base::JsonError> read_map_regions_json(
    base::JsonTextReader& r);
void write_prev_menu_items_json(const std::vector<formats::PrevMenuItem>& items, std::string& out);
[[nodiscard]] std::expected<std::vector<formats::PrevMenuItem>, base::JsonError> read_prev_menu_items_json(
    base::JsonTextReader& r);
[[nodiscard]] std::expected<ActiveMotion, base::JsonError> read_active_motion_json(base::JsonTextReader& r);

}  // namespace brv::runtime
