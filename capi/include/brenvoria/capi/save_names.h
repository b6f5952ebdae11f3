// Save-file naming rules and the save-directory helpers that run without an engine: the
// file-name key, which names are save files or fixed data files, the slot a name stands for,
// the fixed file names the session writes, the save listing and the case-insensitive file
// lookup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/file.h"
#include "brenvoria/runtime/save_slots.h"

namespace brv::capi {

// Files the session itself writes.
inline constexpr std::string_view kStatusFileName = "save.dat";
inline constexpr std::string_view kLogFileName = "brenvoria_log.log";

// The slot file names are the runtime's: "quicksave.sav" for slot 0, "save{:03}.sav" above.
using runtime::kQuickSaveFileName;
using runtime::save_file_name;

// '\' -> '/', the text after the last '/', Unicode White_Space trimmed at both ends, ASCII
// letters lower-cased (every other byte unchanged).
[[nodiscard]] std::string file_name_key(std::string_view name_or_path);

// One of the fixed data file names (base/file.h).
using base::is_data_file_name;
[[nodiscard]] bool is_save_file_name(std::string_view name_or_path);
[[nodiscard]] std::optional<std::int32_t> save_slot_from_file_name(std::string_view name_or_path);

// One file of the save listing. `name` is the entry's name as UTF-8 text (invalid sequences
// replaced by U+FFFD); `raw_name` keeps its bytes as the file system gave them, so a name that
// is not valid UTF-8 can still be opened.
struct SaveListingEntry {
  std::string name;
  std::string raw_name;
  friend bool operator==(const SaveListingEntry&, const SaveListingEntry&) = default;
};

// The save files of a directory, sorted by `name` in byte order (stable); empty when the
// directory can't be opened. Entries that are not regular files (checked without following
// links), whose time lies before 1970 or whose nanoseconds are out of range are left out.
[[nodiscard]] std::vector<SaveListingEntry> list_save_files(const std::filesystem::path& dir);

// dir/name when it names a regular file; else the first entry, in byte order of the names,
// that equals `name` ignoring ASCII case and names a regular file; none when nothing matches
// or the directory can't be read.
[[nodiscard]] std::optional<std::filesystem::path> find_file_ignoring_case(const std::filesystem::path& dir,
                                                                           std::string_view name);

}  // namespace brv::capi
