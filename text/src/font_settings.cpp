// The process-wide font settings and the one-time scan of the system font directories.
#include "brenvoria/text/font_settings.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "brenvoria/base/file.h"
#include "brenvoria/text/font_probe.h"

namespace brv::text {
namespace fs = std::filesystem;

namespace {

// Counter raised by every setter except the preferred language's; revision() reads it without
// taking the settings lock.
std::atomic<std::uint64_t>& revision_cell() {
  static std::atomic<std::uint64_t> revision{0};
  return revision;
}

// Runs `store` on the settings unless the lock is poisoned, in which case nothing is stored;
// raises the revision when asked (every setter but the preferred language's).
template <class F>
void store_setting(bool raise, F&& store) {
  auto& cell = font_settings_cell();
  auto guard = cell.lock();
  if (cell.poisoned()) return;
  store(*guard);
  // The increment happens after the store while the lock is still held, so a reader that sees the
  // new revision and then takes a snapshot gets the new values.
  if (raise) revision_cell().fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace

// Function-local static, so the cell is created on first use.
base::Mutex<FontSettings>& font_settings_cell() {
  static base::Mutex<FontSettings> cell;
  return cell;
}

void FontSettings::set_custom_font(std::optional<std::string> path, std::uint32_t face_index, bool has_layout_tables) {
  store_setting(true, [&](FontSettings& s) {
    s.custom_font_path = std::move(path);
    s.custom_font_face_index = face_index;
    s.custom_font_has_layout_tables = has_layout_tables;
  });
}

void FontSettings::set_translation_font_dirs(std::vector<std::string> dirs) {
  store_setting(true, [&](FontSettings& s) { s.translation_font_dirs = std::move(dirs); });
}

void FontSettings::set_override_font(std::optional<std::string> path, std::uint32_t face_index) {
  store_setting(true, [&](FontSettings& s) {
    s.override_font_path = std::move(path);
    s.override_font_face_index = face_index;
  });
}

// Leaves the revision unchanged, so a new language shows up only through snapshot().
void FontSettings::set_preferred_language(std::optional<std::string> language) {
  store_setting(false, [&](FontSettings& s) { s.preferred_language = std::move(language); });
}

std::uint64_t FontSettings::revision() { return revision_cell().load(std::memory_order_acquire); }

FontSettings FontSettings::snapshot() {
  auto& cell = font_settings_cell();
  auto guard = cell.lock();
  // A poisoned lock gives default settings instead of the stored ones.
  if (cell.poisoned()) return FontSettings{};
  return *guard;
}

// Lists font files in each system directory under the font root, with the with_otc option set, and
// then sorts all paths together so the result does not depend on directory iteration order.
std::vector<std::string> scan_system_font_files() {
  std::vector<fs::path> found;
  for (const char* dir : kSystemFontDirs) {
    auto listed = base::list_font_files(rooted_font_path(dir), /*with_otc=*/true);
    found.insert(found.end(), listed.begin(), listed.end());
  }
  base::sort_paths(found);
  std::vector<std::string> files;
  files.reserve(found.size());
  for (const auto& p : found) files.push_back(p.string());
  return files;
}

const std::vector<std::string>& system_font_files() {
  // Scanned once, on the first call, through static initialisation; files installed later are not
  // seen.
  static const std::vector<std::string> files = scan_system_font_files();
  return files;
}

}  // namespace brv::text
