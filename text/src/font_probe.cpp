// Font file probing: candidate offers with their CFF2 probe, file names and stems, the Noto
// CJK and Latin family tests, the layout-table test and the font root.
#include "brenvoria/text/font_probe.h"

#include <atomic>
#include <system_error>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/bytes.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/mutex.h"
#include "brenvoria/base/utf8.h"

namespace brv::text {
namespace fs = std::filesystem;

namespace {

// One process-wide root behind a mutex. It starts as "/", which rooted_font_path leaves as is.
base::Mutex<fs::path>& root_cell() {
  static base::Mutex<fs::path> cell(std::in_place, fs::path("/"));
  return cell;
}

// Reads four bytes at `p`, so callers must first check that they lie within the buffer.
bool tag_is(const std::uint8_t* p, std::string_view tag) {
  return p[0] == static_cast<std::uint8_t>(tag[0]) && p[1] == static_cast<std::uint8_t>(tag[1]) &&
         p[2] == static_cast<std::uint8_t>(tag[2]) && p[3] == static_cast<std::uint8_t>(tag[3]);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// The last plain component of the path: trailing separators and "." are passed over; the
// root, ".." or nothing gives none.
std::optional<std::string> last_plain_component(const fs::path& path) {
  std::optional<std::string> last;
  // A trailing separator yields an empty element, so it is skipped along with ".". Example:
  // "/fonts/a.ttf/" gives "a.ttf", while "/" leaves only the root component and gives none.
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    last = s;
  }
  if (!last || *last == ".." || *last == "/") return std::nullopt;
  if (path.has_root_directory() && path.relative_path().empty()) return std::nullopt;
  return last;
}

// Bumped on each set_font_root so readers can tell whether the root has changed since they last
// looked.
std::atomic<std::uint64_t>& root_revision_cell() {
  static std::atomic<std::uint64_t> revision{0};
  return revision;
}

}  // namespace

void set_font_root(fs::path root) {
  *root_cell().lock() = std::move(root);
  // The root is stored first, so a reader that sees the new revision also finds the new root under
  // the lock.
  root_revision_cell().fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t font_root_revision() { return root_revision_cell().load(std::memory_order_acquire); }

fs::path font_root() { return *root_cell().lock(); }

// Example: root "/sandbox" turns "/usr/share/fonts/x.ttf" into "/sandbox/usr/share/fonts/x.ttf".
// With root "/" the fixed path is returned unchanged.
fs::path rooted_font_path(std::string_view fixed) {
  const fs::path p(fixed);
  const fs::path root = font_root();
  if (root == fs::path("/")) return p;
  return root / p.relative_path();
}

bool is_regular_font_path(const fs::path& path) { return base::regular_file_check(path).value_or(false); }

// Refuses non-regular files, CFF2 fonts, a canonical path already seen and a lowercase file name
// already seen. The canonical path is recorded before the name check, so a name clash still marks
// that path as seen.
bool push_font_candidate(FontCandidateSet& set, const std::string& path) {
  if (!is_regular_font_path(path)) return false;
  if (font_has_cff2_outlines(path)) return false;
  fs::path canonical = canonical_path_or_self(path);
  const std::string name = font_file_name_lower(path);
  if (!set.canonical_paths.insert(std::move(canonical)).second) return false;
  if (!name.empty() && !set.file_names.insert(name).second) return false;
  set.paths.push_back(path);
  return true;
}

// Only the first kCff2ProbeBytes are read. An unreadable head counts as having no CFF2 table.
bool font_has_cff2_outlines(const fs::path& path) {
  if (base::path_has_nul(path)) return false;
  auto head = base::read_file_head(path, kCff2ProbeBytes);
  if (!head) return false;
  return head_has_cff2_table(*head);
}

bool head_has_cff2_table(std::span<const std::uint8_t> head) {
  const std::uint64_t n = std::min<std::uint64_t>(head.size(), kCff2ProbeBytes);
  if (n < 12) return false;
  const std::uint8_t* b = head.data();
  // All offsets are 64-bit, so an offset near 2^32 cannot wrap past a check.
  auto table_has_cff2 = [&](std::uint64_t off) -> std::optional<bool> {
    // The numTables field at off+4 is in range because every caller has checked off+12 ≤ n.
    const std::uint32_t num_tables = base::load_be16(b + off + 4);
    for (std::uint64_t j = 0; j < num_tables; ++j) {
      // Record j's tag ends at off+16+16j. Example: off 0 and j 0 need n ≥ 16. A directory cut off
      // by the probe size gives none, which counts as no CFF2.
      if (off + 16 + 16 * j > n) return std::nullopt;
      if (tag_is(b + off + 12 + 16 * j, "CFF2")) return true;
    }
    return false;
  };
  if (tag_is(b, "ttcf")) {
    if (n < 16) return false;
    const std::uint32_t num_fonts = base::load_be32(b + 8);
    if (num_fonts == 0) return false;
    // At most kCff2ProbeMaxFonts fonts of a collection are probed.
    const std::uint32_t fonts = std::min(num_fonts, kCff2ProbeMaxFonts);
    for (std::uint64_t i = 0; i < fonts; ++i) {
      // Offset entry i occupies bytes 12+4i to 16+4i, so it must fit within the head.
      if (16 + 4 * i > n) return false;
      const std::uint64_t off = base::load_be32(b + 12 + 4 * i);
      // A font whose offset table lies past the probed head is skipped, not treated as a failure.
      if (off + 12 > n) continue;
      if (table_has_cff2(off).value_or(false)) return true;
    }
    return false;
  }
  return table_has_cff2(0).value_or(false);
}

// Scans the whole buffer, but only the first font of a collection. A truncated directory gives
// false.
bool has_layout_tables(std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = bytes.size();
  if (n < 12) return false;
  const std::uint8_t* b = bytes.data();
  std::uint64_t dir = 0;  // where the offset table starts
  if (tag_is(b, "ttcf")) {
    // n > 15 guarantees the first offset entry at 12 can be read.
    if (n <= 15 || base::load_be32(b + 8) == 0) return false;
    dir = base::load_be32(b + 12);
    if (dir + 12 > n) return false;
  }
  const std::uint64_t k = base::load_be16(b + dir + 4);
  // The whole record array must fit before any tag is read.
  if (dir + 12 + 16 * k > n) return false;
  for (std::uint64_t j = 0; j < k; ++j) {
    const std::uint8_t* rec = b + dir + 12 + 16 * j;
    if (tag_is(rec, "GSUB") || tag_is(rec, "GPOS")) return true;
  }
  return false;
}

// Symlinks and relative parts are resolved. A NUL byte or any error returns the path unchanged.
fs::path canonical_path_or_self(const fs::path& path) {
  if (base::path_has_nul(path)) return path;
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  if (ec) return path;
  return c;
}

std::optional<std::string> font_file_name(const fs::path& path) {
  auto name = last_plain_component(path);
  if (!name || !base::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

// The last dot splits off the extension: "a.b.ttf" gives "a.b", while ".hidden" has its dot at 0
// and is kept whole.
std::optional<std::string> font_file_stem(const fs::path& path) {
  auto name = font_file_name(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

// A path with no file name gives an empty string.
std::string font_file_name_lower(const fs::path& path) {
  return base::to_ascii_lower(font_file_name(path).value_or(std::string()));
}

std::string font_file_stem_lower(const fs::path& path) {
  return base::to_ascii_lower(font_file_stem(path).value_or(std::string()));
}

bool is_noto_cjk_file(const fs::path& path) {
  const std::string name = font_file_name_lower(path);
  return contains(name, "notosanscjk") || contains(name, "notoserifcjk");
}

// Expects a lowercase name, as font_file_name_lower gives. "notosans-" counts only without "cjk".
// Any name with "unicode" or "hb" fails; example: "arialunicode.ttf" is not Latin.
bool is_latin_family_name(std::string_view name) {
  const bool family = contains(name, "arial") || contains(name, "helvetica") || contains(name, "roboto") ||
                      contains(name, "dejavusans") || contains(name, "sfns");
  if (!family) {
    if (!contains(name, "notosans-")) return false;
    if (contains(name, "cjk")) return false;
  }
  if (contains(name, "unicode")) return false;
  return !contains(name, "hb");
}

bool is_shaping_font_file_entry(const fs::path& path) { return base::is_font_file_entry(path, true); }

}  // namespace brv::text
