// Font file probing: cheap file-level tests shared by the font code. They decide whether a
// path is worth offering as a font (push_font_candidate with its CFF2 probe), what a font file
// is called (file name and stem, ASCII-lower-cased), whether it belongs to the Noto CJK
// families or a Latin family, and whether a font file carries layout tables. None of them
// parses a font; the CFF2 probe reads at most the first kCff2ProbeBytes of a file.
//
// Every fixed system font location (the default, Latin and fallback faces, the Android font
// directories) resolves under one font root: "/" in production, a scratch tree in tests
// (set_font_root). Paths that reach the engine from the host or the settings are used as given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brv::text {

// Bytes the CFF2 probe reads from the start of a file: enough for the table directory of any
// ordinary font (511 records) and of the first members of a collection.
inline constexpr std::size_t kCff2ProbeBytes = 8192;
// Members of a collection the CFF2 probe examines.
inline constexpr std::uint32_t kCff2ProbeMaxFonts = 16;

// The root under which fixed font locations resolve; "/" until set.
void set_font_root(std::filesystem::path root);
[[nodiscard]] std::filesystem::path font_root();
// Raised by every set_font_root, so answers kept for one root are not used under another.
[[nodiscard]] std::uint64_t font_root_revision();
// A fixed absolute location ("/system/fonts/...") under the font root.
[[nodiscard]] std::filesystem::path rooted_font_path(std::string_view fixed);

// Accumulates accepted candidate font files (engine creation's gathering).
struct FontCandidateSet {
  std::set<std::filesystem::path> canonical_paths;  // compared component by component
  std::set<std::string, std::less<>> file_names;    // ASCII-lower-cased file names
  std::vector<std::string> paths;                   // accepted paths, in order
};

// Appends `path` when it names a regular file (links followed) without a CFF2 table whose
// canonical path and lower-cased file name are both new; true when appended. A refusal by
// file name still records the canonical path.
bool push_font_candidate(FontCandidateSet& set, const std::string& path);

// Reads at most kCff2ProbeBytes of the file and looks for a "CFF2" table record.
[[nodiscard]] bool font_has_cff2_outlines(const std::filesystem::path& path);
// The byte core of the probe: `head` is what was read (only its first kCff2ProbeBytes count).
[[nodiscard]] bool head_has_cff2_table(std::span<const std::uint8_t> head);

// Whether the table directory of a font file (the first member of a collection) holds a
// "GSUB" or "GPOS" record. Any directory that doesn't fit the bytes gives false.
[[nodiscard]] bool has_layout_tables(std::span<const std::uint8_t> bytes);

// The operating system's canonical form of the path, or the path itself when that fails (a
// missing file, a path holding NUL, any other error).
[[nodiscard]] std::filesystem::path canonical_path_or_self(const std::filesystem::path& path);

// Whether the path names a regular file, symbolic links followed; a path holding NUL doesn't.
[[nodiscard]] bool is_regular_font_path(const std::filesystem::path& path);

// The file name (last plain component; trailing separators and "." ignored) when it is valid
// UTF-8, and its stem (the name without its last extension; a name whose only dot leads keeps
// the whole name).
[[nodiscard]] std::optional<std::string> font_file_name(const std::filesystem::path& path);
[[nodiscard]] std::optional<std::string> font_file_stem(const std::filesystem::path& path);
// The same ASCII-lower-cased; empty when there is none.
[[nodiscard]] std::string font_file_name_lower(const std::filesystem::path& path);
[[nodiscard]] std::string font_file_stem_lower(const std::filesystem::path& path);

// The lower-cased file name contains "notosanscjk" or "notoserifcjk".
[[nodiscard]] bool is_noto_cjk_file(const std::filesystem::path& path);

// Whether a (lower-cased) font name belongs to a Latin family: Arial, Helvetica, Roboto,
// DejaVu Sans, SF or Noto Sans (not Noto Sans CJK), and neither a "unicode" nor an "hb" face.
[[nodiscard]] bool is_latin_family_name(std::string_view name);

// Directory entries as the shaping side's font search takes them: also "otc" files.
[[nodiscard]] bool is_shaping_font_file_entry(const std::filesystem::path& path);

}  // namespace brv::text
