// Component orderings: the fixed orders in which the runtime and the scene put candidate
// components before picking one, as comparators for std::stable_sort (records that compare
// equal keep the order they were gathered in, which is registry key order).
//
// A component is in front of another when its priority is higher or, at equal priority, its
// creation number is larger. Records are any type with `priority` (i32) and `creation_order`
// (u64) members, or pointers to such records.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "brenvoria/runtime/component.h"

namespace brv::runtime {

namespace order_detail {
template <class R>
const auto& record_of(const R& r) {
  if constexpr (std::is_pointer_v<R>) {
    return *r;
  } else {
    return r;
  }
}
template <class R>
concept Stacked = requires(const R& r) {
  { record_of(r).priority } -> std::convertible_to<std::int32_t>;
  { record_of(r).creation_order } -> std::convertible_to<std::uint64_t>;
};
// Whether a is in front of b.
template <class A, class B>
bool in_front(const A& a, const B& b) {
  if (a.priority != b.priority) return a.priority > b.priority;
  return a.creation_order > b.creation_order;
}
}  // namespace order_detail

// Front-most first: priority descending, then creation number descending.
struct FrontToBackOrder {
  template <order_detail::Stacked R>
  bool operator()(const R& a, const R& b) const {
    return order_detail::in_front(order_detail::record_of(a), order_detail::record_of(b));
  }
};
inline constexpr FrontToBackOrder front_to_back_order{};

// Back-most first: priority ascending, then creation number ascending.
struct BackToFrontOrder {
  template <order_detail::Stacked R>
  bool operator()(const R& a, const R& b) const {
    return order_detail::in_front(order_detail::record_of(b), order_detail::record_of(a));
  }
};
inline constexpr BackToFrontOrder back_to_front_order{};

// Edit components for typed keys: the focused one first, then front to back.
struct EditInputOrder {
  template <order_detail::Stacked R>
  bool operator()(const R& a, const R& b) const {
    const auto& ra = order_detail::record_of(a);
    const auto& rb = order_detail::record_of(b);
    if (ra.focused != rb.focused) return ra.focused;
    return order_detail::in_front(ra, rb);
  }
};
inline constexpr EditInputOrder edit_input_order{};

// Components that may take a key event: those whose "handlekey" property is true first, then
// front to back. The property is read once per component before sorting (reads are pure, so
// this gives the order of reading it at every comparison).
void key_dispatch_order(std::vector<const ComponentState*>& components);
void key_dispatch_order(std::vector<ComponentState*>& components);

// Wheel candidates (records with an `under_pointer` flag): those under the pointer first,
// then front to back.
template <class R>
void sort_wheel_candidates(std::vector<R>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const R& a, const R& b) {
    if (a.under_pointer != b.under_pointer) return a.under_pointer;
    return order_detail::in_front(a, b);
  });
}

// One image source the scene gathers per component: its registry key, whether it is visible
// and its normalised source path.
struct ComponentSource {
  std::string key;
  bool visible = false;
  std::string source;
  friend bool operator==(const ComponentSource&, const ComponentSource&) = default;
};

// Visible sources first, then by registry key byte by byte (a key that is a prefix of another
// first).
void sort_sources_visible_first(std::vector<ComponentSource>& sources);

// Font files found in a directory, in path order (base::sort_paths).
void sort_font_paths(std::vector<std::filesystem::path>& paths);

}  // namespace brv::runtime
