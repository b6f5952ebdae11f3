// The component registry: keys, insertion with creation numbers, creation with the marker
// rename, renames, removal with descendants and the name lists.
#include "brenvoria/runtime/registry.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/properties.h"

namespace brv::runtime {

// Keeps component states in a map keyed by the trimmed, ASCII-lowercased name, so lookups ignore
// case and surrounding spaces while each state keeps its name as given. insert hands out creation
// numbers. create may first move an existing same-named component aside, and rename re-keys an
// entry and repoints the parent names of its children. Parents are stored as names and compared by
// key, so rename and remove_with_descendants walk every entry to find children.
std::string component_key(std::string_view name) { return base::to_ascii_lower(base::trim_white_space(name)); }

namespace {

// Finds a name's entry; a name whose trimmed form has no capital letter is its own key, so the
// lookups that every walk makes build no key text.
template <class Map>
auto find_by_name(Map& components, std::string_view name) {
  const std::string_view trimmed = base::trim_white_space(name);
  if (std::none_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    // No key string is built here: the trimmed view is passed to find as it is.
    return components.find(trimmed);
  }
  return components.find(component_key(name));
}

}  // namespace

const ComponentState* ComponentRegistry::get(std::string_view name) const {
  const auto it = find_by_name(components, name);
  return it == components.end() ? nullptr : &it->second;
}

ComponentState* ComponentRegistry::get_mut(std::string_view name) {
  const auto it = find_by_name(components, name);
  return it == components.end() ? nullptr : &it->second;
}

// A creation_order of 0 means none is set yet. A replaced entry passes its number on, and a new
// key gets the counter after it is incremented, so a counter at 0 yields 1. The counter saturates,
// so once it reaches its maximum every later new key gets that same number.
void ComponentRegistry::insert(ComponentState state) {
  std::string key = component_key(state.name);
  const auto it = components.find(key);
  if (state.creation_order == 0) {
    if (it != components.end()) {
      state.creation_order = it->second.creation_order;
    } else {
      next_order = base::saturating_inc(next_order);
      state.creation_order = next_order;
    }
  }
  if (it != components.end()) {
    it->second = std::move(state);
  } else {
    components.emplace(std::move(key), std::move(state));
  }
}

// Under the marker parent, except for timers, sounds, movies and cabinets, a same-named component
// without the marker parent is renamed out of the way first. For example, if "Btn" and "Btn_2"
// exist, the old one becomes "Btn_3" and its children follow it. The new state then goes in under
// the freed name.
void ComponentRegistry::create(std::string_view class_name, std::string_view name,
                               std::optional<std::string_view> parent) {
  ComponentKind kind = ComponentKind::from_class_name(class_name);
  using Id = ComponentKind::Id;
  const Id id = kind.id();
  const bool marker = parent && base::trim_white_space(*parent) == MARKER_PARENT;
  if (marker && id != Id::Timer && id != Id::Sound && id != Id::Movie && id != Id::Cabinet) {
    const ComponentState* existing = get(name);
    if (existing != nullptr && !(existing->parent && base::trim_white_space(*existing->parent) == MARKER_PARENT)) {
      const std::string_view trimmed = base::trim_white_space(name);
      // Each taken n is a distinct component, so a free one is found within size() + 2 tries.
      for (std::uint64_t n = 2;; ++n) {
        std::string moved = base::message("{}_{}", trimmed, n);
        if (components.find(component_key(moved)) == components.end()) {
          rename(name, moved);
          break;
        }
      }
    }
  }
  insert(ComponentState::make(std::move(kind), std::string(name)));
}

// Returns false for a blank new name, a missing old name or a new name with the same key. So "btn"
// to "Btn" changes nothing. An entry already under the new key is overwritten by the moved state.
bool ComponentRegistry::rename(std::string_view old_name, std::string_view new_name) {
  const std::string_view trimmed = base::trim_white_space(new_name);
  if (trimmed.empty()) return false;
  const std::string old_key = component_key(old_name);
  if (component_key(trimmed) == old_key) return false;
  auto node = components.extract(old_key);
  if (node.empty()) return false;
  ComponentState state = std::move(node.mapped());
  state.name = std::string(trimmed);
  // Both the renamed state and each repointed child get a revision bump.
  state.revision = base::saturating_inc(state.revision);
  insert(std::move(state));
  // Children are found by comparing keys, so a parent stored as " WIN" still matches "win".
  for (auto& [key, child] : components) {
    if (child.parent && component_key(*child.parent) == old_key) {
      child.parent = std::string(trimmed);
      child.revision = base::saturating_inc(child.revision);
    }
  }
  return true;
}

// Keys are removed in waves: for A ← B ← C, the first pass removes B, the second removes C and the
// third finds nothing.
bool ComponentRegistry::remove_with_descendants(std::string_view name) {
  std::string key = component_key(name);
  if (components.erase(key) == 0) return false;
  std::set<std::string, std::less<>> removed;
  removed.insert(std::move(key));
  // Each pass removes at least one component or stops, so parent cycles end too.
  for (;;) {
    // Matches are gathered before erasing so the walk over the map is not disturbed by erasure.
    std::vector<std::string> found;
    for (const auto& [k, state] : components) {
      if (state.parent && removed.contains(component_key(*state.parent))) found.push_back(k);
    }
    if (found.empty()) break;
    for (auto& k : found) {
      components.erase(k);
      removed.insert(std::move(k));
    }
  }
  return true;
}

std::vector<std::string> ComponentRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(components.size());
  // These are display names, not keys.
  for (const auto& [key, state] : components) out.push_back(state.name);
  return out;
}

std::vector<std::string> ComponentRegistry::children_names(std::string_view parent_name) const {
  const std::string parent_key = component_key(parent_name);
  std::vector<std::string> out;
  for (const auto& [key, state] : components) {
    if (state.parent && component_key(*state.parent) == parent_key) out.push_back(state.name);
  }
  return out;
}

// An existing entry is returned as it is, even if its kind differs from kind.
ComponentState& insert_component(ComponentRegistry& registry, std::string_view name, ComponentKind kind) {
  if (registry.get(name) == nullptr) registry.insert(ComponentState::make(std::move(kind), std::string(name)));
  ComponentState* state = registry.get_mut(name);
  // The lookup uses the key the insert just stored under.
  if (state == nullptr) throw std::logic_error("inserted above");
  return *state;
}

std::expected<void, RuntimeError> set_component_prop(ComponentRegistry& registry, std::string_view name,
                                                     std::string_view property, const vm::VmValue& value) {
  // Setting "name" renames the component, and rename's false result is not passed on, so a blank
  // or case-only new name returns success with the name unchanged.
  if (canonical_property_name(property) == "name") {
    if (registry.get(name) == nullptr) return std::unexpected(RuntimeError::unknown_component(std::string(name)));
    registry.rename(name, value.to_text());
    return {};
  }
  ComponentState* state = registry.get_mut(name);
  if (state == nullptr) return std::unexpected(RuntimeError::unknown_component(std::string(name)));
  state->set_prop(property, value);
  return {};
}

}  // namespace brv::runtime
