// The runtime's translation operations: loading an overlay file, applying host submissions
// and carrying their effects out on the font set, adding translation fonts, and capturing the
// screen's dialogue, menus and labels for the requests over the registry's walks.
#include <filesystem>
#include <system_error>

#include "brenvoria/base/message.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/visible.h"

namespace brv::runtime {
namespace {

// The capture over the registry into reused buffers: the shown Messages, the main one among
// them, the speaker boxes beside it.
bool capture_with(const Runtime& rt, TranslationSyncScratch& scratch, CapturedDialogue& out) {
  scratch.messages.clear();
  find_visible_message(rt.components, [&](const ComponentState& state) {
    scratch.messages.push_back(MessageView{&state, is_speaker_label(state)});
  });
  const ComponentState* main = choose_main_message(scratch.messages);
  if (main == nullptr) return false;
  scratch.boxes.clear();
  for (const auto& [key, state] : rt.components.components) {
    if (rt.is_visible_speaker_box(*main, state)) scratch.boxes.push_back(&state);
  }
  return capture_into(*main, choose_speaker_box(scratch.boxes), out);
}

}  // namespace

std::expected<std::uint64_t, std::string> Runtime::load_translation_overlay(const std::string& path) {
  auto bytes = read_translation_overlay(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto count = translation.load_overlay_json(*bytes);
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count > 0) mark_changed();
  return *count;
}

std::expected<void, std::string> Runtime::submit_translation(std::string_view text) {
  auto effects = translation.apply_submission(text);
  if (!effects) return std::unexpected(std::move(effects.error()));
  if (const auto* lang = std::get_if<std::string>(&effects->preferred_language)) {
    fonts.set_preferred_language(*lang);
  } else if (std::holds_alternative<TranslationCleared>(effects->preferred_language)) {
    fonts.set_preferred_language(std::nullopt);
  }
  if (effects->fonts_dir && effects->fonts_dir->find('\0') == std::string::npos) {
    std::error_code ec;
    if (std::filesystem::is_directory(*effects->fonts_dir, ec)) (void)fonts.add_translation_fonts(*effects->fonts_dir);
  }
  if (const auto* path = std::get_if<std::string>(&effects->font_path)) {
    (void)fonts.set_translation_override_font(*path, effects->font_face_index);
  } else if (std::holds_alternative<TranslationCleared>(effects->font_path)) {
    (void)fonts.set_translation_override_font(std::nullopt, effects->font_face_index);
  }
  if (effects->changed) mark_changed();
  return {};
}

std::expected<void, std::string> Runtime::set_translation_fonts(const std::string& path) {
  auto added = fonts.add_translation_fonts(path);
  if (!added) return std::unexpected(base::message("add translation font {}: {}", path, added.error().message()));
  mark_changed();
  return {};
}

bool Runtime::is_visible_speaker_box(const ComponentState& message, const ComponentState& candidate) const {
  if (candidate.name == message.name) return false;
  if (candidate.kind != ComponentKind::Id::Text && candidate.kind != ComponentKind::Id::Message) return false;
  if (!shown_with_ancestors(components, candidate)) return false;
  if (base::trim_white_space(candidate.text).empty()) return false;
  return is_speaker_label(candidate);
}

std::optional<CapturedDialogue> Runtime::capture_dialogue() const {
  TranslationSyncScratch scratch;
  CapturedDialogue out;
  if (!capture_with(*this, scratch, out)) return std::nullopt;
  return out;
}

void Runtime::sync_translation(std::vector<std::string> upcoming) {
  if (!translation.requesting()) return;
  TranslationSyncScratch& scratch = translation.sync_scratch;
  const bool captured = capture_with(*this, scratch, scratch.dialogue);
  scratch.menu_texts.clear();
  visible_menu_strings(components, is_translatable_text,
                       [&](std::string_view text) { scratch.menu_texts.push_back(text); });
  scratch.labels.clear();
  visible_label_texts(components, [&](std::string_view text, std::uint8_t entry_kind) {
    scratch.labels.push_back(LabelView{text, entry_kind});
  });
  translation.sync_screen(captured ? &scratch.dialogue : nullptr, std::move(upcoming), scratch.menu_texts,
                          scratch.labels);
  scratch.menu_texts.clear();
  scratch.labels.clear();
}

}  // namespace brv::runtime
