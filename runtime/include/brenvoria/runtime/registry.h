// The component registry: every component of a running game by key, where the key of a name
// is the name with Unicode white space trimmed and ASCII letters lower-cased, so " Btn1 " and
// "BTN1" are one component. The state keeps the spelling it was given. The registry hands out
// the creation numbers that break ties in every ordering, keeps parent links by name (never
// checked: a parent may name no component), and removes a component with everything below it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/runtime/component.h"
#include "brenvoria/runtime/error.h"
#include "brenvoria/vm/value.h"

namespace brv::runtime {

// The registry key of a name: white space trimmed, A-Z lower-cased.
[[nodiscard]] std::string component_key(std::string_view name);

struct ComponentRegistry {
  // Walked in key order (byte-wise, unsigned), the order of every walk over the components;
  // looked up by string_view.
  std::map<std::string, ComponentState, std::less<>> components;
  // The last creation number handed out; 0 in a new registry.
  std::uint64_t next_order = 0;

  [[nodiscard]] const ComponentState* get(std::string_view name) const;
  [[nodiscard]] ComponentState* get_mut(std::string_view name);

  // Stores the state under the key of its name, replacing (and dropping) any state there. A
  // state whose creation_order is 0 takes over the replaced state's number, or else the next
  // number (saturating); a non-zero number is kept.
  void insert(ComponentState state);

  // The registry side of creating a component for a script command. With a parent text that
  // trims to MARKER_PARENT and a kind other than Timer, Sound, Movie or Cabinet, an existing
  // component of that name whose own parent is not the marker is first moved aside to
  // "{trimmed name}_{n}" (the first free n from 2), so the new one gets a fresh number. The
  // parent text is not stored in the new state.
  void create(std::string_view class_name, std::string_view name, std::optional<std::string_view> parent);

  // Moves a component to the trimmed new name, keeping its creation number; a different
  // component already under the new key is dropped, and children that name the old key follow
  // to the new name. False (and no change) for a blank new name, a new name with the same key,
  // or a missing component.
  bool rename(std::string_view old_name, std::string_view new_name);

  // Removes the component and, pass by pass, every component whose parent names a removed one.
  // False when the component did not exist (then nothing is removed).
  bool remove_with_descendants(std::string_view name);

  // The `name` of every component, in key order.
  [[nodiscard]] std::vector<std::string> names() const;
  // The `name` of every component whose parent has the key of `parent_name`, in key order.
  [[nodiscard]] std::vector<std::string> children_names(std::string_view parent_name) const;
};

// Gets the component, creating it with the kind when missing (the kind is ignored otherwise).
ComponentState& insert_component(ComponentRegistry& registry, std::string_view name, ComponentKind kind);

// Sets a property of a component. "name" renames it through the registry (a refused rename is
// no error); any other property goes to ComponentState::set_prop. A missing component gives
// UnknownComponent with the name as passed.
[[nodiscard]] std::expected<void, RuntimeError> set_component_prop(ComponentRegistry& registry, std::string_view name,
                                                                   std::string_view property,
                                                                   const vm::VmValue& value);

}  // namespace brv::runtime
