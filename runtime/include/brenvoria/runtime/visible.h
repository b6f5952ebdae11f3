// Read-only views of the component registry for the translation overlay and the scene: the
// shown-chain test, the speaker-name heuristic, the walks over the texts on screen and the
// walks over the image files the components refer to. Every walk visits components in registry
// order and hands each result to a callback as it is found; none of them changes anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/runtime/registry.h"

namespace brv::runtime {

// Parent links followed below a component before the chain counts as broken: a component whose
// 64th ancestor exists is never shown.
inline constexpr int kAncestorBudget = 63;

// True when the component (looked up by its own name) and every ancestor reached through
// `parent` names are visible. A parent that trims to empty ends the chain; one that trims to
// MARKER_PARENT, names no component or is the 64th ancestor makes it not shown.
[[nodiscard]] bool shown_with_ancestors(const ComponentRegistry& registry, const ComponentState& state);

// Whether a component looks like the box that shows a speaker's name: a name hint ("name",
// "speaker", "chara", "名前", a "_nm" ending or exactly "nm") allows one line of up to 32 code
// points; without it, up to 24 code points in a box between 1 and 80 pixels high.
[[nodiscard]] bool is_speaker_label(const ComponentState& state);

// Entry kinds of visible_label_texts.
inline constexpr std::uint8_t kSpeakerEntry = 1;
inline constexpr std::uint8_t kTextEntry = 3;

// Calls fn(text, entry_kind) for each shown Text or Button whose trimmed text is not empty,
// with the text as stored.
template <class Fn>
void visible_label_texts(const ComponentRegistry& registry, Fn&& fn) {
  for (const auto& [key, state] : registry.components) {
    if (state.kind != ComponentKind::Id::Text && state.kind != ComponentKind::Id::Button) continue;
    if (base::trim_white_space(state.text).empty() || !shown_with_ancestors(registry, state)) continue;
    fn(std::string_view(state.text), is_speaker_label(state) ? kSpeakerEntry : kTextEntry);
  }
}

// Calls fn(piece) for each line of the text, trimmed, skipping lines that are empty after trimming.
template <class Fn>
void split_trimmed_lines(std::string_view text, Fn&& fn) {
  while (true) {
    const std::size_t lf = text.find('\n');
    const std::string_view piece = base::trim_white_space(text.substr(0, lf));
    if (!piece.empty()) fn(piece);
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

// Calls fn(text) for each candidate of the shown Menus that `keep(text)` accepts: the captions
// of the visible items, or the trimmed lines of the text of a Menu without items.
template <class Keep, class Fn>
void visible_menu_strings(const ComponentRegistry& registry, Keep&& keep, Fn&& fn) {
  const auto offer = [&](std::string_view candidate) {
    if (keep(candidate)) fn(candidate);
  };
  for (const auto& [key, state] : registry.components) {
    if (state.kind != ComponentKind::Id::Menu || !shown_with_ancestors(registry, state)) continue;
    if (state.menu_items.empty()) {
      split_trimmed_lines(state.text, offer);
      continue;
    }
    for (const MenuItemState& item : state.menu_items) {
      if (item.visible) offer(item.caption);
    }
  }
}

// Calls fn(state) for each shown Message whose trimmed text is not empty; the first one is the
// current dialogue window.
template <class Fn>
void find_visible_message(const ComponentRegistry& registry, Fn&& fn) {
  for (const auto& [key, state] : registry.components) {
    if (state.kind != ComponentKind::Id::Message || base::trim_white_space(state.text).empty()) continue;
    if (shown_with_ancestors(registry, state)) fn(state);
  }
}

// The first match of the walk above, or null.
[[nodiscard]] const ComponentState* first_visible_message(const ComponentRegistry& registry);

// A source path as the scene compares it: trimmed, '/' turned into '\', ASCII letters lower-cased.
[[nodiscard]] std::string normalised_source_path(std::string_view path);

// Calls fn(key, visible, path) for each component whose `source_path` is set (also when empty),
// with the path normalised.
template <class Fn>
void next_component_source(const ComponentRegistry& registry, Fn&& fn) {
  for (const auto& [key, state] : registry.components) {
    if (!state.source_path) continue;
    fn(std::string_view(key), state.visible, normalised_source_path(*state.source_path));
  }
}

// The nine border pieces a box may name in its extra properties, in the order they are listed.
inline constexpr std::string_view kBorderSourceProps[] = {
    "bordersourcetl", "bordersourcetc", "bordersourcetr", "bordersourcecl", "bordersourcecc",
    "bordersourcecr", "bordersourcebl", "bordersourcebc", "bordersourcebr",
};

// Calls fn(path) for each image path one component refers to: the six path fields when set
// (also when empty), the non-empty preview-item paths, then their non-empty disabled-image
// paths, the non-empty animation sources and the non-empty border-piece texts.
template <class Fn>
void referenced_image_paths(const ComponentState& state, Fn&& fn) {
  for (const std::optional<std::string>* field : {&state.source_path, &state.hover_source, &state.pressed_source,
                                                  &state.clicked_source, &state.mask_path, &state.nuq_bg_file}) {
    if (*field) fn(std::string_view(**field));
  }
  for (const formats::PrevMenuItem& item : state.nuq_items) {
    if (!item.path.empty()) fn(std::string_view(item.path));
  }
  for (const formats::PrevMenuItem& item : state.nuq_items) {
    if (!item.dis_image_path.empty()) fn(std::string_view(item.dis_image_path));
  }
  for (const std::string& source : state.cinema_sources) {
    if (!source.empty()) fn(std::string_view(source));
  }
  for (std::string_view prop : kBorderSourceProps) {
    const auto it = state.extra_props.find(prop);
    if (it == state.extra_props.end()) continue;
    if (it->second.is_str() && !it->second.as_str().empty()) fn(std::string_view(it->second.as_str()));
  }
}

// referenced_image_paths over every component in registry order.
template <class Fn>
void next_referenced_image_path(const ComponentRegistry& registry, Fn&& fn) {
  for (const auto& [key, state] : registry.components) referenced_image_paths(state, fn);
}

}  // namespace brv::runtime
