// The script-font search: splits a direction run into pieces, each with a shaping face that
// covers it, looking through the configured fonts, the Android system font names of each
// script, the system font list and the translation font directories.
//
// The face found for a character is kept across calls and threads (behind a lock) for one set
// of font settings, one font root and one settled state of the folders the search reads (the
// translation font folders and the Android font folders, and what the links in them that the
// search can read name, as their metadata shows it), so a text shaped again reads the clock and
// one stamp per folder and per such link, and no font file; the kept answers are dropped when
// any of these changes or the process's settings are set again, or when a new character finds
// them full. While the state is not settled (a folder changed within the settle margin of the
// look, a stamp that is a failed read, or a folder that could be stamped but not listed)
// nothing is kept; nor is an answer the search found past a read of its own that failed (a
// translation folder's font listing, or a font path's metadata).
#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "brenvoria/base/file.h"
#include "brenvoria/base/mutex.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_probe.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;

// Characters whose face the search keeps across calls; a new character finding this many
// empties the list first (more than any one game's translated text uses).
constexpr std::size_t kScriptFontMemoEntries = 4096;

std::atomic<std::uint64_t>& file_checks() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}
void count_file_check() { file_checks().fetch_add(1, std::memory_order_relaxed); }

// Searches on this thread that met a read of their own that failed.
thread_local std::uint64_t failed_reads_met = 0;

struct ScriptFonts {
  const char* keyword;  // looked for in system font file names
  std::vector<const char*> files;  // face index 0 each, in order
};

// Indexed by ScriptClass.
const std::array<ScriptFonts, 19>& script_fonts() {
  static const std::array<ScriptFonts, 19> table{{
      {"devanagari",
       {"NotoSansDevanagari-VF.ttf", "NotoSansDevanagariUI-VF.ttf", "NotoSansDevanagari-Regular.ttf",
        "NotoSansDevanagariUI-Regular.ttf", "NotoSerifDevanagari-VF.ttf"}},
      {"bengali",
       {"NotoSansBengali-VF.ttf", "NotoSansBengaliUI-VF.ttf", "NotoSansBengali-Regular.ttf",
        "NotoSansBengaliUI-Regular.ttf"}},
      {"gurmukhi", {"NotoSansGurmukhi-VF.ttf", "NotoSansGurmukhi-Regular.ttf"}},
      {"gujarati", {"NotoSansGujarati-VF.ttf", "NotoSansGujarati-Regular.ttf"}},
      {"oriya", {"NotoSansOriya-VF.ttf", "NotoSansOriya-Regular.ttf"}},
      {"tamil", {"NotoSansTamil-VF.ttf", "NotoSansTamil-Regular.ttf"}},
      {"telugu", {"NotoSansTelugu-VF.ttf", "NotoSansTelugu-Regular.ttf"}},
      {"kannada", {"NotoSansKannada-VF.ttf", "NotoSansKannada-Regular.ttf"}},
      {"malayalam", {"NotoSansMalayalam-VF.ttf", "NotoSansMalayalam-Regular.ttf"}},
      {"sinhala", {"NotoSansSinhala-VF.ttf", "NotoSansSinhala-Regular.ttf"}},
      {"thai",
       {"NotoSansThai-VF.ttf", "NotoSansThaiUI-VF.ttf", "NotoSansThai-Regular.ttf", "NotoSansThaiUI-Regular.ttf",
        "NotoSansThai-VariableFont_wdth,wght.ttf"}},
      {"lao", {"NotoSansLao-VF.ttf", "NotoSansLao-Regular.ttf"}},
      {"tibetan", {"NotoSerifTibetan-VF.ttf", "NotoSansTibetan-Regular.ttf"}},
      {"myanmar", {"NotoSansMyanmar-VF.ttf", "NotoSansMyanmar-Regular.ttf"}},
      {"khmer", {"NotoSansKhmer-VF.ttf", "NotoSansKhmer-Regular.ttf"}},
      {"arabic",
       {"NotoNaskhArabic-VF.ttf", "NotoNaskhArabicUI-VF.ttf", "NotoSansArabic-VF.ttf", "NotoNaskhArabic-Regular.ttf",
        "NotoSansArabic-Regular.ttf", "NotoSansArabicUI-Regular.ttf", "NotoSansArabic-VariableFont_wdth,wght.ttf"}},
      {"hebrew",
       {"NotoSansHebrew-VF.ttf", "NotoSansHebrew-Regular.ttf", "NotoSansHebrew-VariableFont_wdth,wght.ttf",
        "NotoSerifHebrew-VF.ttf"}},
      {"cjk", {"NotoSansCJKsc-Regular.otf", "NotoSansCJK-Regular.ttc"}},
      {"roboto",
       {"Roboto-Regular.ttf", "RobotoStatic-Regular.ttf", "RobotoFlex-Regular.ttf", "NotoSans-Regular.ttf",
        "NotoSans-VF.ttf", "NotoSansCJKsc-Regular.otf", "NotoSansCJK-Regular.ttc"}},
  }};
  static_assert(static_cast<std::size_t>(ScriptClass::Other) == 18);
  return table;
}

const ScriptFonts& fonts_of(ScriptClass s) { return script_fonts()[static_cast<std::size_t>(s)]; }

// Whether the search can read a folder entry of this name: every name of the script tables and
// every name a translation folder's listing yields has a font file's extension. What an entry
// of any other name is, or names, never changes an answer.
bool is_searched_font_name(std::string_view name) { return base::has_font_file_extension(name, /*with_otc=*/true); }

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The last character of `text` that is not white space, if any.
std::optional<char32_t> last_non_space(std::string_view text) {
  while (!text.empty()) {
    const base::Utf8Step step = base::utf8_decode_last(text);
    if (!base::is_white_space(step.cp)) return step.cp;
    text.remove_suffix(step.len);
  }
  return std::nullopt;
}

// One search's memory: file-metadata answers and directory listings are asked once per call.
// Its answers do not depend on the preferred language.
class Search {
 public:
  explicit Search(const FontSettingsSnapshot& s) : settings_(s) {}

  ShapingFaceHandle find(char32_t c) {
    met_failed_read_ = false;
    const ScriptClass s = script_of_codepoint(c);
    if (settings_.custom_font_path && (settings_.custom_font_has_layout_tables || !in_complex_range(c))) {
      if (auto f = look_up(*settings_.custom_font_path, settings_.custom_font_face_index, c)) return f;
    }
    if (settings_.override_font_path) {
      if (auto f = look_up(*settings_.override_font_path, settings_.override_font_face_index, c)) return f;
    }
    if (auto f = translation_and_system_names(s, c)) return f;
    const std::string_view keyword = fonts_of(s).keyword;
    for (const std::string& path : system_font_files()) {
      if (font_file_name_lower(path).find(keyword) == std::string::npos) continue;
      if (auto f = look_up(path, 0, c)) return f;
    }
    for (ScriptClass other : {ScriptClass::Other, ScriptClass::Cjk}) {
      if (other == s) continue;
      if (auto f = translation_and_system_names(other, c)) return f;
    }
    for (const std::string& dir : settings_.translation_font_dirs) {
      const Listing& listed = listing(dir);
      if (listed.failed) note_failed_read();
      for (const std::string& path : listed.paths) {
        if (auto f = look_up(path, 0, c)) return f;
      }
    }
    return nullptr;
  }

  // Whether the last find went past a read that failed (a folder listing, or a font path's
  // metadata): its answer may miss a font that reading again finds, so it holds for that call
  // only.
  [[nodiscard]] bool met_failed_read() const { return met_failed_read_; }

 private:
  enum class PathCheck : std::uint8_t { Regular, NotThere, Failed };

  void note_failed_read() {
    if (!met_failed_read_) ++failed_reads_met;
    met_failed_read_ = true;
  }

  static ShapingFaceHandle look_up(const std::string& path, std::uint32_t index, char32_t c) {
    ShapingFaceHandle f = FaceCache::load(path, index);
    return f && f->has_glyph(c) ? f : nullptr;
  }

  ShapingFaceHandle try_file(const std::string& path, char32_t c) {
    auto [it, fresh] = checks_.try_emplace(path, PathCheck::NotThere);
    if (fresh) {
      count_file_check();
      const auto regular = base::regular_file_check(path);
      it->second = !regular ? PathCheck::Failed : *regular ? PathCheck::Regular : PathCheck::NotThere;
    }
    if (it->second == PathCheck::Failed) note_failed_read();
    return it->second == PathCheck::Regular ? look_up(path, 0, c) : nullptr;
  }

  // The script's file names under each translation directory, then under the Android font
  // directories.
  ShapingFaceHandle translation_and_system_names(ScriptClass s, char32_t c) {
    const auto& files = fonts_of(s).files;
    for (const std::string& dir : settings_.translation_font_dirs) {
      for (const char* name : files) {
        if (auto f = try_file((fs::path(dir) / name).string(), c)) return f;
      }
    }
    for (const char* dir : kSystemFontDirs) {
      for (const char* name : files) {
        if (auto f = try_file(rooted_font_path(std::string(dir) + "/" + name).string(), c)) return f;
      }
    }
    return nullptr;
  }

  // A translation folder's font files, sorted by path; what was listed when the listing failed.
  struct Listing {
    std::vector<std::string> paths;
    bool failed = false;
  };

  const Listing& listing(const std::string& dir) {
    auto [it, fresh] = listings_.try_emplace(dir);
    if (fresh) {
      count_file_check();
      base::FontFileListing listed = base::font_file_listing(dir, /*with_otc=*/true);
      base::sort_paths(listed.files);
      for (const auto& p : listed.files) it->second.paths.push_back(p.string());
      it->second.failed = listed.failure.has_value();
    }
    return it->second;
  }

  const FontSettingsSnapshot& settings_;
  std::map<std::string, PathCheck> checks_;
  std::map<std::string, Listing> listings_;
  bool met_failed_read_ = false;
};

// The faces found per character for one set of settings (the preferred language left out),
// one publication of the process's settings, one font root and one settled state of the
// searched folders.
struct SearchMemo {
  FontSettings settings;
  std::uint64_t settings_revision = 0;
  std::uint64_t root_revision = 0;
  ScriptFontFolders folders;
  std::unordered_map<char32_t, ShapingFaceHandle> faces;
};

std::atomic<const base::Clock*>& clock_cell() {
  static std::atomic<const base::Clock*> clock{nullptr};
  return clock;
}

base::Mutex<SearchMemo>& memo_cell() {
  static base::Mutex<SearchMemo> cell;
  return cell;
}

bool same_search_settings(const FontSettings& a, const FontSettingsSnapshot& b) {
  return a.translation_font_dirs == b.translation_font_dirs && a.custom_font_path == b.custom_font_path &&
         a.custom_font_face_index == b.custom_font_face_index &&
         a.custom_font_has_layout_tables == b.custom_font_has_layout_tables &&
         a.override_font_path == b.override_font_path && a.override_font_face_index == b.override_font_face_index;
}

// The search's answers shared across calls; a poisoned lock makes every call search afresh.
class KeptSearch {
 public:
  KeptSearch(const FontSettingsSnapshot& s, const ScriptFontFolders& folders)
      : settings_(s),
        search_(s),
        settings_revision_(FontSettings::revision()),
        root_revision_(font_root_revision()),
        folders_(folders) {}

  ShapingFaceHandle find(char32_t c) {
    // An answer found while the folders may still change unseen is neither used nor kept.
    if (!folders_.settled) return search_.find(c);
    auto& cell = memo_cell();
    {
      auto memo = cell.lock();
      if (!cell.poisoned() && same_key(*memo)) {
        if (auto it = memo->faces.find(c); it != memo->faces.end()) return it->second;
      }
    }
    // Searched without the lock: it reads files; two threads may search the same character.
    ShapingFaceHandle found = search_.find(c);
    if (search_.met_failed_read()) return found;
    auto memo = cell.lock();
    if (cell.poisoned()) return found;
    if (!same_key(*memo)) {
      memo->faces.clear();
      memo->settings = settings_;
      memo->settings.preferred_language.reset();
      memo->settings_revision = settings_revision_;
      memo->root_revision = root_revision_;
      memo->folders = folders_;
    }
    if (memo->faces.size() >= kScriptFontMemoEntries) memo->faces.clear();
    memo->faces.emplace(c, found);
    return found;
  }

 private:
  [[nodiscard]] bool same_key(const SearchMemo& memo) const {
    return memo.settings_revision == settings_revision_ && memo.root_revision == root_revision_ &&
           memo.folders.holds_in(folders_) && same_search_settings(memo.settings, settings_);
  }

  const FontSettingsSnapshot& settings_;
  Search search_;
  std::uint64_t settings_revision_;
  std::uint64_t root_revision_;
  // Read before searching: a folder changed during the search gives the next call another key.
  const ScriptFontFolders& folders_;
};

}  // namespace

std::uint64_t script_font_file_checks() { return file_checks().load(std::memory_order_relaxed); }

std::uint64_t script_font_failed_reads() { return failed_reads_met; }

void set_script_font_clock(const base::Clock* clock) { clock_cell().store(clock, std::memory_order_release); }

ScriptFontFolders script_font_folders(const FontSettingsSnapshot& settings) {
  // A searched folder, with the symbolic links found in it at its last listing.
  struct KeptFolder {
    std::filesystem::path path;
    bool listed = false;  // `links` were listed at the settled stamp `listed_at`
    base::PathStamp listed_at;
    std::vector<std::filesystem::path> links;
  };
  // The folders' paths are made again only when the translation folders or the font root
  // change, and a folder is listed again only when its stamp moves or is not settled, so a
  // call costs a clock read and one metadata read per folder and per link.
  struct KeptPaths {
    bool filled = false;
    std::uint64_t root_revision = 0;
    std::vector<std::string> translation_dirs;
    std::vector<KeptFolder> folders;
  };
  thread_local KeptPaths kept;
  const std::uint64_t root_revision = font_root_revision();
  if (!kept.filled || kept.root_revision != root_revision || kept.translation_dirs != settings.translation_font_dirs) {
    kept.folders.clear();
    for (const std::string& dir : settings.translation_font_dirs) kept.folders.emplace_back().path = dir;
    for (const char* dir : kSystemFontDirs) kept.folders.emplace_back().path = rooted_font_path(dir);
    kept.translation_dirs = settings.translation_font_dirs;
    kept.root_revision = root_revision;
    kept.filled = true;
  }
  // The clock is read before any stamp: a change made after it gets a later time.
  const base::Clock* clock = clock_cell().load(std::memory_order_acquire);
  const std::int64_t look = (clock != nullptr ? *clock : base::system_clock()).wall_unix_nanos();
  ScriptFontFolders out;
  out.settled = true;
  const auto add = [&](const base::PathStamp& stamp) {
    out.settled = out.settled && base::path_stamp_settled(stamp, look);
    out.stamps.push_back(stamp);
  };
  out.stamps.reserve(kept.folders.size());
  for (const KeptFolder& folder : kept.folders) add(base::path_stamp(folder.path));
  // Listed after the folder's stamp is read: a link made in between moves the stamp for the
  // next call.
  for (std::size_t i = 0; i < kept.folders.size(); ++i) {
    KeptFolder& folder = kept.folders[i];
    const base::PathStamp folder_stamp = out.stamps[i];
    if (!folder.listed || folder.listed_at != folder_stamp) {
      folder.links.clear();
      bool complete = true;
      if (folder_stamp.error == 0) {
        auto links = base::list_symbolic_links(folder.path, &is_searched_font_name);
        complete = links.has_value();
        if (complete) folder.links = std::move(*links);
      }
      // A folder stamped but not listed in full (out of descriptors, readable only by name)
      // may hold a link the search reaches by name with nothing to stamp its target: nothing
      // is kept under this state, and the next call lists the folder again.
      out.settled = out.settled && complete;
      folder.listed = complete && base::path_stamp_settled(folder_stamp, look);
      folder.listed_at = folder_stamp;
    }
    for (const fs::path& link : folder.links) add(base::path_stamp(link));
  }
  return out;
}

std::vector<ScriptFontRun> find_script_font(std::string_view text, bool right_to_left,
                                            const FontSettingsSnapshot& settings) {
  return find_script_font(text, right_to_left, settings, script_font_folders(settings));
}

std::vector<ScriptFontRun> find_script_font(std::string_view text, bool right_to_left,
                                            const FontSettingsSnapshot& settings, const ScriptFontFolders& folders) {
  std::vector<ScriptFontRun> runs;
  KeptSearch search(settings, folders);
  while (!text.empty()) {
    const base::Utf8Step step = base::utf8_decode_one(text);
    text.remove_prefix(step.len);
    const char32_t c = step.cp;
    std::string bytes;
    base::utf8_append(bytes, c);
    if (!runs.empty()) {
      ScriptFontRun& cur = runs.back();
      bool joins = is_joiner_control(c) || is_combining_mark(c);
      if (!joins && (base::is_white_space(c) || is_ascii_punctuation(c))) joins = cur.face->has_glyph(c);
      if (!joins) {
        const auto b = last_non_space(cur.text);
        joins = b && script_of_codepoint(*b) == script_of_codepoint(c) && cur.face->has_glyph(c);
      }
      if (joins) {
        cur.text.append(bytes);
        continue;
      }
    }
    ShapingFaceHandle found = search.find(c);
    if (found) {
      if (!runs.empty() && runs.back().face == found) {
        runs.back().text.append(bytes);
      } else {
        runs.push_back(ScriptFontRun{std::move(found), right_to_left, std::move(bytes)});
      }
    } else if (!runs.empty()) {
      runs.back().text.append(bytes);
    }
  }
  if (right_to_left) std::reverse(runs.begin(), runs.end());
  return runs;
}

}  // namespace brv::text
