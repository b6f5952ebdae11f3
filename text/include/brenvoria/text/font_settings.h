// Process-wide font state outside any font set: FontSettings, which the font set's loading
// operations publish so the shaping side's font search sees the custom font, the translation
// fonts and the preferred language without holding the font set; and the list of font files
// in the Android system font directories, scanned once per process.
//
// The settings sit behind a poison-tolerant lock. A lock left poisoned by a failure makes
// every setter store nothing and the snapshot come out empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenvoria/base/mutex.h"

namespace brv::text {

struct FontSettings {
  std::vector<std::string> translation_font_dirs;
  std::optional<std::string> custom_font_path;
  std::uint32_t custom_font_face_index = 0;
  bool custom_font_has_layout_tables = false;
  std::optional<std::string> override_font_path;
  std::uint32_t override_font_face_index = 0;
  std::optional<std::string> preferred_language;

  friend bool operator==(const FontSettings&, const FontSettings&) = default;

  static void set_custom_font(std::optional<std::string> path, std::uint32_t face_index, bool has_layout_tables);
  static void set_translation_font_dirs(std::vector<std::string> dirs);
  static void set_override_font(std::optional<std::string> path, std::uint32_t face_index);
  static void set_preferred_language(std::optional<std::string> language);
  // A copy of every field; the empty settings when the lock is poisoned.
  [[nodiscard]] static FontSettings snapshot();
  // Raised by every call of a setter other than the preferred language's (which the
  // script-font search does not read), a value stored again included: setting the fonts anew
  // is how the engine says that font files may have changed.
  [[nodiscard]] static std::uint64_t revision();
};

using FontSettingsSnapshot = FontSettings;

// The process's settings cell (for the poisoned-lock tests).
[[nodiscard]] base::Mutex<FontSettings>& font_settings_cell();

// The Android system font directories, in search order (under the font root).
inline constexpr const char* kSystemFontDirs[] = {"/system/fonts", "/product/fonts", "/system_ext/fonts"};

// The font files ("ttf", "otf", "ttc", "otc", any case) of the system font directories, sorted
// component by component, as they are now.
[[nodiscard]] std::vector<std::string> scan_system_font_files();

// scan_system_font_files() of the first call, fixed for the process afterwards.
[[nodiscard]] const std::vector<std::string>& system_font_files();

}  // namespace brv::text
