// Cabinets: a hidden component that scripts put other components under (CabinetSave) and take
// them back from (CabinetLoad). The parent each component had when a cabinet took it is kept in
// cabinet_saved_parents under the component's key: the trimmed parent, or the empty text for
// none. A load without a record gives the marker parent; an empty record removes the parent.
#include <set>
#include <utility>

#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {

namespace {

// The keys of the listed names; names blank after trimming are left out.
std::set<std::string, std::less<>> name_keys(std::span<const std::string> names) {
  std::set<std::string, std::less<>> keys;
  for (const std::string& name : names) {
    std::string key = component_key(name);
    if (!key.empty()) keys.insert(std::move(key));
  }
  return keys;
}

// Kinds a cabinet never takes: they have no picture to put away.
bool cabinet_keeps_out(const ComponentKind& kind) {
  using Id = ComponentKind::Id;
  return kind == Id::Timer || kind == Id::Sound || kind == Id::Movie || kind == Id::Cabinet;
}

}  // namespace

void Runtime::cabinet_save(std::string_view cabinet, bool invert, std::span<const std::string> names) {
  const std::string_view trimmed = base::trim_white_space(cabinet);
  if (trimmed.empty()) return;
  const std::string cabinet_key = component_key(cabinet);
  if (components.get(cabinet) == nullptr) {
    components.insert(ComponentState::make(ComponentKind::from_class_name("TBrenCabinet"), std::string(cabinet)));
  }
  components.get_mut(cabinet)->visible = false;

  const auto keys = name_keys(names);
  std::vector<std::pair<std::string, std::string>> taken;  // key, parent to record
  for (const auto& [key, state] : components.components) {
    if (key == cabinet_key || cabinet_keeps_out(state.kind)) continue;
    const std::string_view parent = state.parent ? base::trim_white_space(*state.parent) : std::string_view();
    const bool listed = keys.contains(key);
    const bool selected = invert ? (!listed && parent == MARKER_PARENT) : listed;
    if (selected) taken.emplace_back(key, std::string(parent));
  }
  for (auto& [key, parent] : taken) {
    cabinet_saved_parents.insert_or_assign(key, std::move(parent));
    ComponentState& state = components.components.at(key);
    state.parent = std::string(cabinet);
    state.revision = base::saturating_inc(state.revision);
  }
  mark_changed();
}

void Runtime::cabinet_load(std::string_view cabinet, bool invert, std::span<const std::string> names) {
  if (base::trim_white_space(cabinet).empty()) return;
  const std::string cabinet_key = component_key(cabinet);
  const auto keys = name_keys(names);
  for (auto& [key, state] : components.components) {
    if (!state.parent || component_key(*state.parent) != cabinet_key) continue;
    if (keys.contains(key) == invert) continue;
    std::string parent(MARKER_PARENT);
    if (auto it = cabinet_saved_parents.find(key); it != cabinet_saved_parents.end()) {
      parent = std::move(it->second);
      cabinet_saved_parents.erase(it);
    }
    if (parent.empty()) {
      state.parent.reset();
    } else {
      state.parent = std::move(parent);
    }
    state.revision = base::saturating_inc(state.revision);
  }
  mark_changed();
}

bool Runtime::in_cabinet(std::string_view cabinet, std::string_view component) {
  const ComponentState* state = components.get(component);
  if (state == nullptr || !state->parent) return false;
  return component_key(*state->parent) == component_key(cabinet);
}

}  // namespace brv::runtime
