// Screen pictures: rendering the current frame into last_frame, the Flip command's runtime side
// (hiding, showing or deleting components between a picture before and a picture after, and
// the transition between them), and screen captures kept in the image cache under a budget.
#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {

namespace {

// The number of a numbered effect name: "wp_" or "wipe_" followed by an optional sign and at
// least one decimal digit, nothing else, fitting a signed 64-bit integer.
std::optional<std::int64_t> effect_number(std::string_view effect) {
  std::string_view rest;
  if (effect.starts_with("wp_")) {
    rest = effect.substr(3);
  } else if (effect.starts_with("wipe_")) {
    rest = effect.substr(5);
  } else {
    return std::nullopt;
  }
  // std::from_chars accepts a leading '-' but not '+', so a '+' is stripped here and must be
  // followed by a digit. "wp_+5" gives 5, "wp_-3" gives -3, and "wp_+" and "wp_+-5" give no
  // number.
  if (rest.starts_with('+')) {
    rest.remove_prefix(1);
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  }
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  // A partial parse such as "wp_12x", or a value outside int64, gives no number, so the name falls
  // through to parse_spec.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return number;
}

// A parent made only of white space counts as no parent.
bool is_top_level(const ComponentState& state) {
  return !state.parent || base::trim_white_space(*state.parent).empty();
}

// Components that an earlier flip hid are children of MARKER_PARENT; the parent is trimmed before
// the comparison.
bool is_marker_child(const ComponentState& state) {
  return state.parent && base::trim_white_space(*state.parent) == MARKER_PARENT;
}

}  // namespace

// A numbered effect takes its two arguments from the last two params. With params (7, 3, 9), p1 is
// 3 and p2 is 9; with a single param, that value is p2 and p1 is 0. Both are clamped to int32.
render::TransitionKind flip_transition_kind(std::string_view effect, std::span<const vm::VmValue> params) {
  if (const auto number = effect_number(effect)) {
    const std::size_t n = params.size();
    const std::int64_t p1 = n >= 2 ? params[n - 2].to_int() : 0;
    const std::int64_t p2 = n >= 1 ? params[n - 1].to_int() : 0;
    return render::TransitionKind::from_effect_code(*number, base::saturate_cast<std::int32_t>(p1),
                                                    base::saturate_cast<std::int32_t>(p2));
  }
  return render::TransitionKind::parse_spec(effect);
}

// A linear search by key that removes only the first match. The recorded size is subtracted with a
// clamp, so capture_bytes never wraps below zero. The image map is left untouched.
void ImageCache::forget_capture(std::string_view key) noexcept {
  for (auto it = captures.begin(); it != captures.end(); ++it) {
    if (it->first == key) {
      capture_bytes -= std::min(it->second, capture_bytes);
      captures.erase(it);
      return;
    }
  }
}

namespace {

// Renders the current picture into last_frame for a script operation; a failure reaches the
// script as a Host error with the renderer's text.
vm::VmResult<void> render_current_picture(Runtime& runtime) {
  // render_scene writes last_frame. A renderer error keeps its own host conversion; any other
  // runtime error becomes a Host error carrying its message.
  auto frame = runtime.render_scene();
  if (frame) return {};
  if (const render::RenderError* e = frame.error().render_error()) return std::unexpected(host_error_from_render_error(*e));
  return std::unexpected(vm::VmError::host(frame.error().message()));
}

}  // namespace

vm::VmResult<void> Runtime::start_flip(const vm::FlipRequest& request) {
  using Id = ComponentKind::Id;
  // The "before" picture is the existing last frame, or one rendered now. It is copied because the
  // render after the changes overwrites last_frame.
  if (!last_frame) {
    BRV_TRY(render_current_picture(*this));
  }
  render::RgbaSurface from = *last_frame;

  // Targets are normalised through component_key so they compare with registry keys; std::less<>
  // allows lookups without building a string.
  std::set<std::string, std::less<>> target_keys;
  for (const std::string& target : request.targets) target_keys.insert(component_key(target));

  std::vector<std::string> selected;
  std::vector<std::string> released;
  // Timers, sounds, movies and cabinets never take part. With invert_targets 0 the listed
  // top-level components are selected; with any other value, every unlisted top-level component is
  // selected. Components hidden by the previous flip are always released.
  for (const auto& [key, state] : components.components) {
    const Id id = state.kind.id();
    if (id == Id::Timer || id == Id::Sound || id == Id::Movie || id == Id::Cabinet) continue;
    if (is_marker_child(state)) {
      released.push_back(key);
    } else if (is_top_level(state) && (target_keys.contains(key) != (request.invert_targets != 0))) {
      selected.push_back(key);
    }
  }
  // Keys are gathered first and changed afterwards, so the registry is not modified while it is
  // being iterated. Marker children are never top level, so the selected and released lists cannot
  // share a key.
  for (const std::string& key : selected) {
    if (request.delete_targets) {
      (void)components.remove_with_descendants(key);
      cabinet_saved_parents.erase(key);
    } else if (ComponentState* state = components.get_mut(key)) {
      state->parent = std::string(MARKER_PARENT);
      state->revision = base::saturating_inc(state->revision);
    }
  }
  // Clearing the parent makes a component hidden by the previous flip top level again.
  for (const std::string& key : released) {
    if (ComponentState* state = components.get_mut(key)) {
      state->parent.reset();
      state->revision = base::saturating_inc(state->revision);
    }
  }

  mark_changed();
  BRV_TRY(render_current_picture(*this));
  render::RgbaSurface to = *last_frame;

  render::TransitionKind kind = flip_transition_kind(request.effect, request.effect_params);
  // A zero duration or an Instant kind shows the after picture at once and drops any running
  // transition.
  if (request.duration_ms == 0 || std::holds_alternative<render::TransitionKind::Instant>(kind.value)) {
    active_transition.reset();
    return {};
  }
  std::optional<render::RgbaSurface> rule;
  if (request.rule_image) {
    // A rule image that fails to load is ignored, and the transition runs without a rule.
    if (render::SharedSurface image = load_image(*request.rule_image)) rule = *image;
  }
  active_transition = render::FlipTransition{std::move(from), std::move(to), std::move(rule), std::move(kind),
                                             request.duration_ms, 0};
  return {};
}

vm::VmResult<void> Runtime::capture_screen_image(std::string_view name, std::optional<std::uint32_t> width,
                                                 std::optional<std::uint32_t> height) {
  std::string key = image_cache_key(name);
  // A name whose key is empty is silently ignored.
  if (key.empty()) return {};
  BRV_TRY(render_current_picture(*this));
  render::RgbaSurface picture = *last_frame;
  // Scales only when both sizes are given, both are nonzero and they differ from the frame. For
  // example, 320×240 from a 640×480 frame uses nearest-neighbour sampling.
  if (width && height && *width != 0 && *height != 0 &&
      (*width != picture.width() || *height != picture.height())) {
    auto scaled = picture.resize_nearest(*width, *height);
    if (!scaled) return std::unexpected(host_error_from_render_error(scaled.error()));
    picture = std::move(*scaled);
  }

  ImageCache& cache = image_cache;
  // Dropping the capture record under the same name first keeps its old bytes out of the budget
  // check below; insert_or_assign then replaces its map entry.
  cache.forget_capture(key);
  const std::uint64_t size = picture.data().size();
  // Oldest captures leave both the capture list and the map until the count is under
  // capture_max_count and the new bytes fit. The loop stops on an empty list, so a single capture
  // larger than the byte budget is still kept.
  while (!cache.captures.empty() && (cache.captures.size() >= cache.capture_max_count ||
                                     base::saturating_add(cache.capture_bytes, size) > cache.capture_max_bytes)) {
    std::string oldest = std::move(cache.captures.front().first);
    cache.forget_capture(oldest);
    cache.map.erase(oldest);
  }
  cache.map.insert_or_assign(key, std::make_shared<const render::RgbaSurface>(std::move(picture)));
  cache.captures.emplace_back(std::move(key), size);
  cache.capture_bytes = base::saturating_add(cache.capture_bytes, size);
  // Bumping generation makes a recorded preload stop in preload_images no longer match.
  cache.generation = base::saturating_inc(cache.generation);
  mark_changed();
  return {};
}

}  // namespace brv::runtime
