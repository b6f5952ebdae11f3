// The prepared translation overlay: a JSON object whose "dialogue", "strings" and "entries"
// objects map the game's texts to translations, loaded into the state's two overlay maps.
#include "brenvoria/base/file.h"
#include "brenvoria/base/json.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/runtime/translation.h"

namespace brv::runtime {
namespace {

// Inserts under the name (replacing, or only where free) and under its normalised form where
// free; the normalised form is stored only when it differs and is not empty.
void insert_member(TranslationMap& map, const std::string& name, const std::string& norm, const std::string& value,
                   bool replace) {
  if (replace) {
    map.insert_or_assign(name, value);
  } else {
    map.try_emplace(name, value);
  }
  if (!norm.empty() && norm != name) map.try_emplace(norm, value);
}

// Calls fn(section, name, text) for every text member of the overlay's three sections, in order.
template <class Fn>
void for_each_overlay_text(const base::JsonValue& doc, Fn&& fn) {
  if (!doc.is_object()) return;
  for (std::string_view section : {"dialogue", "strings", "entries"}) {
    const base::JsonValue* v = doc.find(section);
    const base::JsonObject* members = v != nullptr ? v->as_object() : nullptr;
    if (members == nullptr) continue;
    for (const auto& [name, value] : *members) {
      if (const std::string* text = value.as_string()) fn(section, name, *text);
    }
  }
}

}  // namespace

std::expected<std::uint64_t, std::string> TranslationState::load_overlay_json(std::string_view bytes) {
  auto doc = base::parse_json(bytes, base::JsonParseOptions{base::limits::kMaxOverlayBytes});
  if (!doc) return std::unexpected(base::message("invalid translation overlay JSON: {}", doc.error().message()));
  // Checked before anything changes: the previous overlay stays when this one is refused.
  std::size_t too_long = 0;  // the size of the first text over the cap
  for_each_overlay_text(*doc, [&](std::string_view, const std::string&, const std::string& text) {
    if (too_long == 0 && text.size() > base::limits::kMaxTranslatedTextBytes) too_long = text.size();
  });
  if (too_long > 0) {
    return std::unexpected(base::message("translation overlay text too long: {} bytes (limit {})", too_long,
                                         base::limits::kMaxTranslatedTextBytes));
  }
  ++edits;
  overlay_dialogue.clear();
  overlay_strings.clear();
  std::uint64_t count = 0;
  for_each_overlay_text(*doc, [&](std::string_view section, const std::string& name, const std::string& text) {
    ++count;
    const std::string norm = normalize_line_breaks(name);
    if (section == "dialogue") {
      insert_member(overlay_dialogue, name, norm, text, true);
    } else if (section == "strings") {
      insert_member(overlay_strings, name, norm, text, true);
    } else {
      overlay_dialogue.try_emplace(name, text);
      overlay_strings.try_emplace(name, text);
      if (!norm.empty() && norm != name) {
        overlay_dialogue.try_emplace(norm, text);
        overlay_strings.try_emplace(norm, text);
      }
    }
  });
  if (count > 0) {
    display_enabled = true;
    if (display_mode == TranslationDisplayMode::Original) display_mode = TranslationDisplayMode::Replace;
    advance_serial();
  }
  return count;
}

std::expected<std::string, std::string> read_translation_overlay(const std::string& path) {
  auto bytes = base::read_file_capped(path, base::limits::kMaxOverlayBytes);
  if (!bytes) return std::unexpected(base::message("read translation overlay {}: {}", path, bytes.error().message()));
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace brv::runtime
