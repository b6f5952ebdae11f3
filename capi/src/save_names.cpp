// Save-file naming rules and the save-directory helpers: the file-name key, save and data file
// recognition, slot numbers from names, the save listing and the case-insensitive lookup.
//
// Directory reads (base::DirectoryReader) go through the raw bytes of the path and of each
// entry name, so names that are not valid UTF-8 can still be listed and opened; the UTF-8 form
// (U+FFFD for invalid sequences) is used only for matching and sorting.
#include "brenvoria/capi/save_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/fd.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"

namespace brv::capi {
namespace {

// Byte-wise ordering, comparing as unsigned bytes (memcmp does), then by length.
bool bytes_less(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  if (n != 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0;
  }
  return a.size() < b.size();
}

bool is_dot_entry(std::string_view name) noexcept { return name == "." || name == ".."; }

bool is_regular_file_at(int dir_fd, std::string_view raw_name, int flags, struct stat& st) {
  const std::string name{raw_name};
  if (::fstatat(dir_fd, name.c_str(), &st, flags) != 0) return false;
  return S_ISREG(st.st_mode);
}

}  // namespace

std::string file_name_key(std::string_view name_or_path) {
  std::string unified{name_or_path};
  std::replace(unified.begin(), unified.end(), '\\', '/');
  std::string_view last{unified};
  if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos) {
    last.remove_prefix(slash + 1);
  }
  std::string key{base::trim_white_space(last)};
  base::ascii_lower_in_place(key);
  return key;
}

bool is_save_file_name(std::string_view name_or_path) {
  const std::string key = file_name_key(name_or_path);
  if (key.empty() || key.front() == '.') return false;
  if (key.size() < 4) return false;
  // Temporary, backup and log files sit beside the saves and are never loaded as one.
  for (const std::string_view ext : {".tmp", ".bak", ".log"}) {
    if (key.ends_with(ext)) return false;
  }
  if (is_data_file_name(key)) return true;
  for (const std::string_view ext : {".sav", ".lsv", ".lms"}) {
    if (key.ends_with(ext)) return true;
  }
  if (key.starts_with("gamesavedata")) return true;
  return key.starts_with("sav") && key.ends_with(".dat");
}

std::optional<std::int32_t> save_slot_from_file_name(std::string_view name_or_path) {
  const std::string key = file_name_key(name_or_path);
  if (is_data_file_name(key)) return std::nullopt;
  for (const std::string_view quick : {"quicksave", "qsave", "quick"}) {
    if (key.starts_with(quick)) return 0;
  }
  std::string_view stem{key};
  if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  // Every digit of the stem counts, in order ("save_1_2" is slot 12). The value is checked
  // after each digit, so any number of digits (leading zeros included) is safe.
  constexpr std::uint64_t kMaxSlot = std::numeric_limits<std::int32_t>::max();
  std::uint64_t value = 0;
  bool any_digit = false;
  for (const char c : stem) {
    if (c < '0' || c > '9') continue;
    any_digit = true;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kMaxSlot) return std::nullopt;
  }
  if (!any_digit) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::vector<SaveListingEntry> list_save_files(const std::filesystem::path& dir) {
  std::vector<SaveListingEntry> out;
  if (dir.empty()) return out;
  auto reader = base::DirectoryReader::open(dir);
  if (!reader) return out;
  while (const auto raw = reader->next()) {
    std::string name = base::utf8_lossy(*raw);
    if (!is_save_file_name(name)) continue;
    // Not following links: a link named like a save could point anywhere.
    struct stat st {};
    if (!is_regular_file_at(reader->fd(), *raw, AT_SYMLINK_NOFOLLOW, st)) continue;
    // The modification time becomes the save's timestamp, which can't express times before
    // 1970 or a nanosecond field outside one second.
    if (st.st_mtim.tv_sec < 0) continue;
    if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec > 999'999'999) continue;
    out.push_back(SaveListingEntry{std::move(name), std::string{*raw}});
  }
  std::ranges::stable_sort(out, bytes_less, &SaveListingEntry::name);
  return out;
}

std::optional<std::filesystem::path> find_file_ignoring_case(const std::filesystem::path& dir,
                                                             std::string_view name) {
  // The name comes from game data or a host: it must stay one entry of `dir`, so anything
  // that could step out of it (a separator, a dot entry) or cut the path short (NUL) is
  // refused before any file-system call.
  if (name.empty() || is_dot_entry(name) || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (dir.empty() || base::path_has_nul(dir)) return std::nullopt;

  std::filesystem::path exact = dir / std::filesystem::path{std::string{name}};
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;

  auto reader = base::DirectoryReader::open(dir);
  if (!reader) return std::nullopt;
  std::vector<std::string> matches;
  while (const auto raw = reader->next()) {
    if (!base::ascii_iequals(base::utf8_lossy(*raw), name)) continue;
    struct stat entry_st {};
    if (!is_regular_file_at(reader->fd(), *raw, 0, entry_st)) continue;
    matches.emplace_back(*raw);
  }
  if (matches.empty()) return std::nullopt;
  // Entry names are unique within a directory, so ordering by their bytes picks the same
  // file whatever order the directory lists them in.
  const auto first = std::ranges::min_element(matches, bytes_less);
  return dir / std::filesystem::path{*first};
}

}  // namespace brv::capi
