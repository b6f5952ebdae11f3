// The pointer, wheel, key, idle, right-click and edit queries of the runtime (input.h): each
// gathers the components that may take part in registry order, sorts them with the shared
// orderings and reads handler texts only until the first match.
#include "brenvoria/runtime/input.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/runtime/order.h"
#include "brenvoria/runtime/properties.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/visible.h"

namespace brv::runtime {

namespace {

bool never_targeted_kind(const ComponentKind& kind) {
  return kind == ComponentKind::Id::Timer || kind == ComponentKind::Id::Sound || kind == ComponentKind::Id::Movie ||
         kind == ComponentKind::Id::Cabinet;
}

bool ignores_pointer(const ComponentState& state) { return (state.ignore_mouse & 1) != 0; }

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

struct WheelCandidate {
  std::string name;
  std::uint64_t creation_order = 0;
  std::uint64_t visible_items = 0;
  std::int32_t priority = 0;
  bool under_pointer = false;
  std::uint32_t row_count = 0;
};

struct EditCandidate {
  std::uint64_t creation_order = 0;
  std::int32_t priority = 0;
  std::string name;
};

// Removes the last scalar value of valid UTF-8 text.
void pop_scalar(std::string& text) {
  if (text.empty()) return;
  text.resize(text.size() - base::utf8_decode_last(text).len);
}

// The text a typed virtual key appends, or none for a key the fields do not take.
std::optional<char> typed_char(std::uint32_t key) {
  if (key == 32) return ' ';
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) return static_cast<char>(key);
  if (key == 189) return '-';
  if (key == 190) return '.';
  return std::nullopt;
}

constexpr std::uint32_t kBackspaceKey = 8;

}  // namespace

std::string handler_text(const ComponentState& state, std::string_view property) {
  return state.get_prop(property).to_text();
}

namespace {

// The rectangle of a component whose position, its ancestors' included, is (left, top).
AbsoluteRect rect_at(const render::Scene& scene, const ComponentState& state, float left, float top) {
  std::uint32_t w = std::max(state.width, state.orig_width);
  std::uint32_t h = std::max(state.height, state.orig_height);
  if ((w == 0 || h == 0) && !scene.nodes.empty()) {
    if (const auto it = scene.nodes.find(state.name); it != scene.nodes.end()) {
      if (w == 0) w = it->second.width;
      if (h == 0) h = it->second.height;
    }
  }
  return {left, top, left + static_cast<float>(w), top + static_cast<float>(h)};
}

// One query's view of the registry: the components in key order, each one's parent resolved
// at most once, with the visibility flags and own offsets the walks read copied side by side.
// A query that walks the ancestor chains of every component (the pointer's, over a registry of
// thousands with deep parent chains) then looks each parent name up once, not once for every
// descendant and walk, and steps through small arrays instead of whole component records. The
// walks keep the rules of shown_with_ancestors and absolute_position exactly, with the same
// float sums in the same order.
class ParentLinks {
 public:
  explicit ParentLinks(const ComponentRegistry& registry) {
    const std::size_t n = registry.components.size();
    keys_.reserve(n);
    prefixes_.reserve(n);
    states_.reserve(n);
    visible_.reserve(n);
    offsets_.reserve(n);
    for (const auto& [key, state] : registry.components) {
      keys_.emplace_back(key);
      prefixes_.push_back(key_prefix(key));
      states_.push_back(&state);
      visible_.push_back(state.visible ? 1 : 0);
      offsets_.push_back({state.x + state.plus_x, state.y + state.plus_y});
    }
    parents_.assign(n, kUnresolved);
  }

  [[nodiscard]] std::size_t size() const noexcept { return states_.size(); }
  [[nodiscard]] const ComponentState& at(std::size_t i) const noexcept { return *states_[i]; }

  [[nodiscard]] bool shown(std::size_t i) {
    int budget = kAncestorBudget;
    while (true) {
      if (visible_[i] == 0) return false;
      const std::int32_t up = parent(i);
      if (up == kNone) return true;
      if (up < 0 || budget == 0) return false;  // the marker, or a name of no component
      --budget;
      i = static_cast<std::size_t>(up);
    }
  }

  [[nodiscard]] AbsoluteRect position(std::size_t i, const render::Scene& scene) {
    const ComponentState& state = *states_[i];
    float left = offsets_[i].first;
    float top = offsets_[i].second;
    for (int step = 0; step < kPositionParentSteps; ++step) {
      const std::int32_t up = parent(i);
      if (up < 0) break;
      i = static_cast<std::size_t>(up);
      left += offsets_[i].first;
      top += offsets_[i].second;
    }
    return rect_at(scene, state, left, top);
  }

 private:
  static constexpr std::int32_t kNone = -1;        // no parent, or a blank one
  static constexpr std::int32_t kMarker = -2;      // MARKER_PARENT
  static constexpr std::int32_t kMissing = -3;     // a name no component has
  static constexpr std::int32_t kUnresolved = -4;  // not looked up yet

  std::int32_t parent(std::size_t i) {
    const std::int32_t known = parents_[i];
    return known != kUnresolved ? known : resolve(i);
  }

  std::int32_t resolve(std::size_t i) {
    std::int32_t& slot = parents_[i];
    slot = kNone;
    if (!states_[i]->parent) return slot;
    const std::string_view name = base::trim_white_space(*states_[i]->parent);
    if (name.empty()) return slot;
    if (name == MARKER_PARENT) return slot = kMarker;
    key_.assign(name);  // the key of a trimmed name, in a buffer kept for the query
    base::ascii_lower_in_place(key_);
    // Binary search by the keys' first eight bytes, the whole keys compared only on a tie.
    const std::uint64_t prefix = key_prefix(key_);
    std::size_t lo = 0;
    std::size_t hi = keys_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const bool before = prefixes_[mid] != prefix ? prefixes_[mid] < prefix : keys_[mid] < std::string_view(key_);
      if (before) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    slot = lo < keys_.size() && keys_[lo] == key_ ? static_cast<std::int32_t>(lo) : kMissing;
    return slot;
  }

  // The first eight bytes of a key as a big-endian number (zero-padded): two keys whose
  // prefixes differ compare as their prefixes do.
  static std::uint64_t key_prefix(std::string_view key) noexcept {
    std::uint64_t prefix = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      prefix = (prefix << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0U);
    }
    return prefix;
  }

  std::vector<std::string_view> keys_;  // ascending, as the registry keeps them
  std::vector<std::uint64_t> prefixes_;
  std::vector<const ComponentState*> states_;
  std::vector<std::uint8_t> visible_;
  std::vector<std::pair<float, float>> offsets_;  // x + plus_x, y + plus_y
  std::vector<std::int32_t> parents_;
  std::string key_;
};

}  // namespace

AbsoluteRect absolute_position(const ComponentRegistry& registry, const render::Scene& scene,
                               const ComponentState& state) {
  float left = state.x + state.plus_x;
  float top = state.y + state.plus_y;
  const ComponentState* current = &state;
  for (int step = 0; step < kPositionParentSteps; ++step) {
    if (!current->parent) break;
    const std::string_view parent = base::trim_white_space(*current->parent);
    if (parent.empty() || parent == MARKER_PARENT) break;
    const ComponentState* up = registry.get(parent);
    if (up == nullptr) break;
    left += up->x + up->plus_x;
    top += up->y + up->plus_y;
    current = up;
  }
  return rect_at(scene, state, left, top);
}

bool point_in_rect(const AbsoluteRect& rect, float x, float y) noexcept {
  return rect.left < rect.right && rect.top < rect.bottom && rect.left <= x && x < rect.right && rect.top <= y &&
         y < rect.bottom;
}

std::optional<vm::HandlerRef> Runtime::pointer_handler_at(std::int32_t x, std::int32_t y, std::string_view event) {
  ParentLinks links(components);
  std::vector<std::uint32_t> candidates;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const ComponentState& state = links.at(i);
    if (never_targeted_kind(state.kind) || ignores_pointer(state)) continue;
    if (links.shown(i)) candidates.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
    return front_to_back_order(links.at(a), links.at(b));
  });
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const std::string property = canonical_property_name(event);
  for (const std::uint32_t i : candidates) {
    std::string handler = get_canonical_prop(links.at(i), property).to_text();
    if (is_blank(handler)) continue;
    if (point_in_rect(links.position(i, scene), fx, fy)) return vm::HandlerRef{links.at(i).name, std::move(handler)};
  }
  return std::nullopt;
}

bool Runtime::scroll_wheel(std::int32_t x, std::int32_t y, std::int32_t delta) {
  if (delta == 0) return false;
  const std::string_view direction = delta > 0 ? "onwheelup" : "onwheeldown";
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  std::vector<WheelCandidate> candidates;
  for (const auto& [key, state] : components.components) {
    if (state.kind != ComponentKind::Id::Menu || state.row_count == 0) continue;
    if (ignores_pointer(state) || !shown_with_ancestors(components, state)) continue;
    const auto visible_items = static_cast<std::uint64_t>(
        std::count_if(state.menu_items.begin(), state.menu_items.end(), [](const MenuItemState& i) { return i.visible; }));
    if (visible_items <= state.row_count) continue;
    if (!is_blank(handler_text(state, direction))) continue;
    candidates.push_back({state.name, state.creation_order, visible_items, state.priority,
                          point_in_rect(absolute_position(components, scene, state), fx, fy), state.row_count});
  }
  if (candidates.empty()) return false;
  sort_wheel_candidates(candidates);
  const WheelCandidate& chosen = candidates.front();
  const std::uint64_t max_top = chosen.visible_items - chosen.row_count;  // visible_items > row_count here
  const std::uint64_t step = delta < 0 ? 0U - static_cast<std::uint64_t>(static_cast<std::int64_t>(delta))
                                       : static_cast<std::uint64_t>(delta);
  ComponentState* state = components.get_mut(chosen.name);
  if (state == nullptr) return false;
  std::uint64_t top = 0;
  if (delta > 0) {
    top = state->top_index > step ? state->top_index - step : 0;
  } else {
    top = state->top_index > std::numeric_limits<std::uint64_t>::max() - step ? std::numeric_limits<std::uint64_t>::max()
                                                                            : state->top_index + step;
    top = std::min(top, max_top);
  }
  if (top == state->top_index) return false;
  state->top_index = top;
  state->revision = base::saturating_inc(state->revision);
  mark_changed();
  return true;
}

// The handler text get_canonical_prop gives, or empty, without making a value for a component
// that has no such extra property.
class HandlerReader {
 public:
  explicit HandlerReader(std::string_view event)
      : property_(canonical_property_name(event)), extra_(reads_extra_prop(property_)) {}
  [[nodiscard]] std::string text(const ComponentState& state) const {
    if (extra_) {
      const auto it = state.extra_props.find(property_);
      if (it == state.extra_props.end()) return {};
      return it->second.to_text();
    }
    return get_canonical_prop(state, property_).to_text();
  }

 private:
  std::string property_;
  bool extra_;
};

// The two queries below run on every key event and every tick. Only a component with a handler
// for the event can answer, so the handler is read first and the ancestor chain is walked only
// for those; the dispatch orders are stable sorts, so sorting only the components that answer
// gives the same order as sorting every shown one and skipping those without a handler.
std::optional<vm::HandlerRef> Runtime::key_handler(std::string_view event) {
  const HandlerReader handlers(event);
  std::vector<const ComponentState*> candidates;
  for (const auto& [key, state] : components.components) {
    if (never_targeted_kind(state.kind) || is_blank(handlers.text(state))) continue;
    if (shown_with_ancestors(components, state)) candidates.push_back(&state);
  }
  if (candidates.empty()) return std::nullopt;
  key_dispatch_order(candidates);
  const ComponentState& chosen = *candidates.front();
  return vm::HandlerRef{chosen.name, handlers.text(chosen)};
}

std::vector<vm::HandlerRef> Runtime::idle_handlers() {
  const HandlerReader handlers("onidle");
  std::vector<std::pair<const ComponentState*, std::string>> candidates;
  for (const auto& [key, state] : components.components) {
    if (never_targeted_kind(state.kind)) continue;
    std::string handler = handlers.text(state);
    if (is_blank(handler) || !shown_with_ancestors(components, state)) continue;
    candidates.emplace_back(&state, std::move(handler));
  }
  std::vector<vm::HandlerRef> out;
  if (candidates.empty()) return out;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return front_to_back_order(*a.first, *b.first); });
  out.reserve(candidates.size());
  for (auto& [state, handler] : candidates) out.push_back({state->name, std::move(handler)});
  return out;
}

std::vector<vm::ScrappedMenu> Runtime::rclick_scrap_menus() {
  struct ScrapMenuRecord {
    std::string name;
    std::string on_closing;
    std::uint64_t creation_order = 0;
    std::int32_t priority = 0;
    std::string on_closed;
  };
  std::vector<ScrapMenuRecord> records;
  for (const auto& [key, state] : components.components) {
    if (state.kind != ComponentKind::Id::Menu && state.kind != ComponentKind::Id::PrevMenu) continue;
    if (!state.rclick_scrap || !shown_with_ancestors(components, state)) continue;
    records.push_back({state.name, handler_text(state, "onclosing"), state.creation_order, state.priority,
                       handler_text(state, "onclosed")});
  }
  if (records.empty()) return {};
  std::stable_sort(records.begin(), records.end(), back_to_front_order);
  std::vector<vm::ScrappedMenu> out;
  out.reserve(records.size());
  for (ScrapMenuRecord& record : records) {
    // A menu already gone with an earlier one is still reported.
    components.remove_with_descendants(record.name);
    out.push_back({std::move(record.name), std::move(record.on_closing), std::move(record.on_closed)});
  }
  mark_changed();
  return out;
}

std::optional<std::string> Runtime::edit_at_point(std::int32_t x, std::int32_t y) {
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  std::vector<EditCandidate> candidates;
  for (const auto& [key, state] : components.components) {
    if (state.kind != ComponentKind::Id::Edit || !state.enabled || !shown_with_ancestors(components, state)) continue;
    if (point_in_rect(absolute_position(components, scene, state), fx, fy)) {
      candidates.push_back({state.creation_order, state.priority, state.name});
    }
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(), front_to_back_order);
  std::string chosen = std::move(candidates.front().name);
  for (auto& [key, state] : components.components) {
    if (state.kind != ComponentKind::Id::Edit) continue;
    state.focused = base::ascii_iequals(state.name, chosen);
    state.revision = base::saturating_inc(state.revision);
  }
  mark_changed();
  return chosen;
}

bool Runtime::edit_key_input(std::optional<std::string_view> edit, std::uint32_t key) {
  const auto takes_keys = [&](const ComponentState& state) {
    return state.kind == ComponentKind::Id::Edit && state.enabled && shown_with_ancestors(components, state);
  };
  const ComponentState* target = nullptr;
  if (edit) {
    const ComponentState* named = components.get(*edit);
    if (named != nullptr && takes_keys(*named)) target = named;
  }
  if (target == nullptr) {
    std::vector<const ComponentState*> candidates;
    for (const auto& [k, state] : components.components) {
      if (takes_keys(state)) candidates.push_back(&state);
    }
    if (candidates.empty()) return false;
    std::stable_sort(candidates.begin(), candidates.end(), edit_input_order);
    target = candidates.front();
  }
  ComponentState* state = components.get_mut(target->name);
  if (state == nullptr) return false;
  if (key == kBackspaceKey) {
    pop_scalar(state->text);
  } else if (const std::optional<char> c = typed_char(key)) {
    state->text.push_back(*c);
  } else {
    return false;
  }
  state->focused = true;
  state->revision = base::saturating_inc(state->revision);
  mark_changed();
  return true;
}

}  // namespace brv::runtime
