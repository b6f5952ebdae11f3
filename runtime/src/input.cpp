// The pointer, wheel, key, idle, right-click and edit queries of the runtime (input.h): each
// gathers the components that may take part in registry order, sorts them with the shared
// orderings and reads handler texts only until the first match.
#include "brenvoria/runtime/input.h"

#include <algorithm>
#include <limits>
#include <optional>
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

  // Each component's answer is kept for the query as the parent links from it to a root whose
  // chain is all visible (or as not shown), so every chain is walked once however many
  // components hang below it. A component is shown when that count is within the ancestor
  // budget; one whose parent is not shown is not shown either.
  [[nodiscard]] bool shown(std::size_t i) {
    if (steps_.empty()) steps_.assign(size(), kUnknownSteps);
    path_.clear();
    std::size_t at = i;
    std::int32_t known = kUnknownSteps;
    while (true) {
      known = steps_[at];
      if (known != kUnknownSteps) break;
      if (visible_[at] == 0) {
        known = kNotShown;
        break;
      }
      const std::int32_t up = parent(at);
      if (up == kNone) {
        steps_[at] = 0;
        known = 0;
        break;
      }
      if (up < 0) {  // the marker, or a name of no component
        known = kNotShown;
        break;
      }
      path_.push_back(static_cast<std::uint32_t>(at));
      if (path_.size() > static_cast<std::size_t>(kAncestorBudget)) {  // too deep, or a loop
        steps_[i] = kNotShown;
        return false;
      }
      at = static_cast<std::size_t>(up);
    }
    if (known == kNotShown) steps_[at] = kNotShown;
    // Back down the path: each component is one link further from the root than its parent.
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      if (known != kNotShown) known = known + 1 > kAncestorBudget ? kNotShown : known + 1;
      steps_[*it] = known;
    }
    return steps_[i] != kNotShown;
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
  static constexpr std::int32_t kUnknownSteps = -1;
  static constexpr std::int32_t kNotShown = -2;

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
    // The key of a trimmed name: the name itself when it has no capital letter, otherwise its
    // lower-cased copy in a buffer kept for the query.
    std::string_view key = name;
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      key_.assign(name);
      base::ascii_lower_in_place(key_);
      key = key_;
    }
    // Two guesses checked first: a child's key often follows its parent's directly (children
    // are named after their parent), and siblings follow one another.
    if (i > 0 && keys_[i - 1] == key) return slot = static_cast<std::int32_t>(i - 1);
    if (last_slot_ >= 0 && keys_[static_cast<std::size_t>(last_slot_)] == key) return slot = last_slot_;
    // Search by the keys' first eight bytes, the whole keys compared only on a tie; each step
    // moves the low end by a select, which the compiler need not turn into a branch.
    const std::uint64_t prefix = key_prefix(key);
    const auto before = [&](std::size_t j) {
      return prefixes_[j] != prefix ? prefixes_[j] < prefix : keys_[j] < key;
    };
    std::size_t lo = 0;
    std::size_t count = keys_.size();
    while (count > 1) {
      const std::size_t half = count / 2;
      lo = before(lo + half - 1) ? lo + half : lo;
      count -= half;
    }
    if (count == 1 && before(lo)) ++lo;
    slot = lo < keys_.size() && keys_[lo] == key ? static_cast<std::int32_t>(lo) : kMissing;
    if (slot >= 0) last_slot_ = slot;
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
  std::vector<std::int32_t> steps_;  // links to the root of a shown chain, or one of the two below
  std::vector<std::uint32_t> path_;
  std::int32_t last_slot_ = -1;  // the last parent the search found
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

bool Runtime::scroll_wheel(std::int32_t x, std::int32_t y, std::int32_t delta) {
  if (delta == 0) return false;
  const HandlerReader own_handlers(delta > 0 ? "onwheelup" : "onwheeldown");
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  std::vector<WheelCandidate> candidates;
  ParentLinks links(components);
  for (std::size_t i = 0; i < links.size(); ++i) {
    const ComponentState& state = links.at(i);
    if (state.kind != ComponentKind::Id::Menu || state.row_count == 0 || ignores_pointer(state)) continue;
    if (!links.shown(i) || !is_blank(own_handlers.text(state))) continue;
    const auto visible_items = static_cast<std::uint64_t>(
        std::count_if(state.menu_items.begin(), state.menu_items.end(), [](const MenuItemState& m) { return m.visible; }));
    if (visible_items <= state.row_count) continue;
    candidates.push_back({state.name, state.creation_order, visible_items, state.priority,
                          point_in_rect(links.position(i, scene), fx, fy), state.row_count});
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
  ParentLinks links(components);
  for (std::size_t i = 0; i < links.size(); ++i) {
    const ComponentState& state = links.at(i);
    if (state.kind != ComponentKind::Id::Menu && state.kind != ComponentKind::Id::PrevMenu) continue;
    if (!state.rclick_scrap || !links.shown(i)) continue;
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
  ParentLinks links(components);
  for (std::size_t i = 0; i < links.size(); ++i) {
    const ComponentState& state = links.at(i);
    if (state.kind != ComponentKind::Id::Edit || !state.enabled || !links.shown(i)) continue;
    if (point_in_rect(links.position(i, scene), fx, fy)) {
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
  const auto takes_keys = [](const ComponentState& state) {
    return state.kind == ComponentKind::Id::Edit && state.enabled;
  };
  const ComponentState* target = nullptr;
  if (edit) {
    const ComponentState* named = components.get(*edit);
    if (named != nullptr && takes_keys(*named) && shown_with_ancestors(components, *named)) target = named;
  }
  if (target == nullptr) {
    std::vector<const ComponentState*> candidates;
    ParentLinks links(components);
    for (std::size_t i = 0; i < links.size(); ++i) {
      const ComponentState& state = links.at(i);
      if (takes_keys(state) && links.shown(i)) candidates.push_back(&state);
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
