// The shown-chain test, the speaker-name heuristic and the source-path form of the registry
// views in visible.h.
#include "brenvoria/runtime/visible.h"

#include <algorithm>
#include <array>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/unicode.h"

namespace brv::runtime {

namespace {

// Longest one-line text a box with a name hint may hold and still count as a speaker label,
// and the same without the hint (then the box must also be 1..80 pixels high).
constexpr std::size_t kHintedLabelMaxCodePoints = 32;
constexpr std::size_t kUnhintedLabelMaxCodePoints = 24;
constexpr std::uint32_t kUnhintedLabelMaxHeight = 80;

// Whether the text holds the lower-case needle with A-Z in the text folded (no copy is made:
// the sync asks this of every label on every tick).
bool contains_folded(std::string_view text, std::string_view needle) {
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return base::ascii_lower(a) == b; }) != text.end();
}

bool has_name_hint(std::string_view name) {
  const std::string_view trimmed = base::trim_white_space(name);
  constexpr std::array<std::string_view, 4> kHints = {"name", "speaker", "chara", "名前"};
  if (std::any_of(kHints.begin(), kHints.end(), [&](std::string_view hint) { return contains_folded(trimmed, hint); })) {
    return true;
  }
  return (trimmed.size() >= 3 && base::ascii_iequals(trimmed.substr(trimmed.size() - 3), "_nm")) ||
         base::ascii_iequals(trimmed, "nm");
}

// Code points of valid UTF-8: every byte that does not continue a sequence starts one.
std::size_t code_point_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

}  // namespace

bool shown_with_ancestors(const ComponentRegistry& registry, const ComponentState& state) {
  const ComponentState* current = registry.get(state.name);
  if (current == nullptr) return false;
  int budget = kAncestorBudget;
  while (true) {
    if (!current->visible) return false;
    if (!current->parent) return true;
    const std::string_view parent = base::trim_white_space(*current->parent);
    if (parent.empty()) return true;
    if (parent == MARKER_PARENT) return false;
    current = registry.get(parent);
    if (current == nullptr || budget == 0) return false;
    --budget;
  }
}

bool is_speaker_label(const ComponentState& state) {
  const std::string_view text = base::trim_white_space(state.text);
  if (text.find('\n') != std::string_view::npos) return false;
  const std::size_t count = code_point_count(text);
  if (has_name_hint(state.name)) return count <= kHintedLabelMaxCodePoints;
  return count <= kUnhintedLabelMaxCodePoints && state.height >= 1 && state.height <= kUnhintedLabelMaxHeight;
}

const ComponentState* first_visible_message(const ComponentRegistry& registry) {
  const ComponentState* first = nullptr;
  find_visible_message(registry, [&](const ComponentState& state) {
    if (first == nullptr) first = &state;
  });
  return first;
}

std::string normalised_source_path(std::string_view path) {
  std::string out = base::to_ascii_lower(base::trim_white_space(path));
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

}  // namespace brv::runtime
