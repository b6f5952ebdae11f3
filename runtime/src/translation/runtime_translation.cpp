// The runtime's translation operations: loading an overlay file, applying host submissions
// and carrying their effects out on the font set, adding translation fonts, and capturing the
// screen's dialogue, menus and labels for the requests over the screen watch's entries, which
// also tell a steady screen, whose capture is kept and whose sync is skipped.
#include <filesystem>
#include <system_error>

#include "brenvoria/base/message.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/visible.h"

namespace brv::runtime {
namespace {

// The shown-chain test of the watched entries, each asked at most once per sync.
class ShownEntries {
 public:
  ShownEntries(const ComponentRegistry& registry, std::span<const ScreenEntry> entries, std::vector<std::uint8_t>& memo)
      : registry_(registry), entries_(entries), memo_(memo) {
    memo_.assign(entries.size(), kUnknown);
  }
  bool operator()(std::size_t i) {
    if (memo_[i] == kUnknown) memo_[i] = shown_with_ancestors(registry_, *entries_[i].state) ? kShown : kHidden;
    return memo_[i] == kShown;
  }

 private:
  static constexpr std::uint8_t kUnknown = 0;
  static constexpr std::uint8_t kShown = 1;
  static constexpr std::uint8_t kHidden = 2;
  const ComponentRegistry& registry_;
  std::span<const ScreenEntry> entries_;
  std::vector<std::uint8_t>& memo_;
};

// The capture over the watched entries into reused buffers: the shown Messages, the main one
// among them, the speaker boxes beside it. The same choices as find_visible_message and
// is_visible_speaker_box make over the registry.
bool capture_entries(std::span<const ScreenEntry> entries, ShownEntries& shown, TranslationSyncScratch& scratch,
                     CapturedDialogue& out) {
  using Id = ComponentKind::Id;
  scratch.messages.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ScreenEntry& e = entries[i];
    if (e.kind == Id::Message && !e.text_blank && shown(i)) scratch.messages.push_back({e.state, e.speaker_label});
  }
  const ComponentState* main = choose_main_message(scratch.messages);
  if (main == nullptr) return false;
  scratch.boxes.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ScreenEntry& e = entries[i];
    if (e.kind != Id::Text && e.kind != Id::Message) continue;
    if (e.name == main->name || e.text_blank || !e.speaker_label || !shown(i)) continue;
    scratch.boxes.push_back(e.state);
  }
  return capture_into(*main, choose_speaker_box(scratch.boxes), out);
}

// The capture straight over the registry, for a caller that keeps no watch.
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

const std::optional<CapturedDialogue>& Runtime::current_dialogue() {
  translation_screen_.look(components);
  if (dialogue_screen_ != translation_screen_.version()) {
    const auto entries = translation_screen_.entries();
    TranslationSyncScratch& scratch = translation.sync_scratch;
    ShownEntries shown(components, entries, scratch.shown);
    if (!dialogue_) dialogue_.emplace();
    if (!capture_entries(entries, shown, scratch, *dialogue_)) dialogue_.reset();
    dialogue_screen_ = translation_screen_.version();
  }
  return dialogue_;
}

void Runtime::sync_translation(std::vector<std::string> upcoming) {
  sync_translation_from([&upcoming] { return std::move(upcoming); });
}

void Runtime::sync_translation_from(const std::function<std::vector<std::string>()>& upcoming) {
  if (!translation.requesting()) return;
  // A sync fed the same screen and translation state as the last one changes nothing, so it is
  // skipped until one of them changes.
  translation_screen_.look(components);
  const std::uint64_t screen = translation_screen_.version();
  if (synced_screen_ == screen && synced_stamp_ == translation.stamp()) return;
  using Id = ComponentKind::Id;
  const auto entries = translation_screen_.entries();
  TranslationSyncScratch& scratch = translation.sync_scratch;
  ShownEntries shown(components, entries, scratch.shown);
  const bool captured = capture_entries(entries, shown, scratch, scratch.dialogue);
  if (captured) {
    dialogue_ = scratch.dialogue;
  } else {
    dialogue_.reset();
  }
  dialogue_screen_ = screen;
  scratch.menu_texts.clear();
  const auto offer = [&](std::string_view text) {
    if (is_translatable_text(text)) scratch.menu_texts.push_back(text);
  };
  scratch.labels.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ScreenEntry& e = entries[i];
    if (e.kind == Id::Menu && shown(i)) {
      if (e.state->menu_items.empty()) {
        split_trimmed_lines(e.state->text, offer);
      } else {
        for (const MenuItemState& item : e.state->menu_items) {
          if (item.visible) offer(item.caption);
        }
      }
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ScreenEntry& e = entries[i];
    if ((e.kind == Id::Text || e.kind == Id::Button) && !e.text_blank && shown(i)) {
      scratch.labels.push_back(LabelView{e.state->text, e.speaker_label ? kSpeakerEntry : kTextEntry});
    }
  }
  // The upcoming lines go only with a captured line, so the script is read only then.
  translation.sync_screen(captured ? &scratch.dialogue : nullptr,
                          captured && upcoming ? upcoming() : std::vector<std::string>{}, scratch.menu_texts,
                          scratch.labels);
  scratch.menu_texts.clear();
  scratch.labels.clear();
  synced_screen_ = screen;
  synced_stamp_ = translation.stamp();
}

}  // namespace brv::runtime
