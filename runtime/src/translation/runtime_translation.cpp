// The runtime's translation operations: loading an overlay file, applying host submissions
// and carrying their effects out on the font set, and adding translation fonts.
#include <filesystem>
#include <system_error>

#include "brenvoria/base/message.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {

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

}  // namespace brv::runtime
