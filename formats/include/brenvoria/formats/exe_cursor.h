// Cursors taken from a game's Windows executable: the executable is picked from the game
// directory, read as bytes (never run), and its resource tree searched for a cursor group
// (type 12, built from cursor images of type 1) or an animated cursor (type 21).
//
// The resource walk reads at most base::limits::kMaxPeDirectoryVisits directories per
// executable and remembers the (directory, depth) pairs that held no data, so a
// self-referencing tree cannot loop; at most 64 MiB is read from one file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brenvoria/formats/cursor.h"

namespace brv::formats {

struct PeSection {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t raw_size = 0;
};

struct ResourceDirEntry {
  std::uint32_t name_or_id = 0;  // high bit set: a named entry
  std::uint32_t offset = 0;      // high bit set: a subdirectory at the low 31 bits
};

struct ExeCursor {
  std::vector<CursorFrame> frames;
  std::optional<std::string> name;  // never filled
  bool numeric_id = false;
  std::uint32_t id = 0;
};

// The cursor frames of the first candidate executable of the directory (in byte-wise path
// order) that holds one; none when the directory cannot be listed or no candidate has one.
[[nodiscard]] std::optional<std::vector<CursorFrame>> load_game_exe_cursors(const std::filesystem::path& dir);

// Whether a directory entry is an executable candidate: a regular file (links followed) whose
// UTF-8 name ends with ".exe", does not begin with "unins", "setup", "install" or "config"
// (ASCII case ignored), and whose size is 1 byte to 64 MiB.
[[nodiscard]] bool is_exe_candidate(const std::filesystem::directory_entry& entry);

// The candidates of a directory sorted by path; empty when it cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> exe_candidates(const std::filesystem::path& dir);

// The cursors of an executable's bytes: group cursors first, then animated ones. Empty when
// nothing is found or the bytes are not a usable PE file.
[[nodiscard]] std::vector<ExeCursor> load_exe_cursors(std::span<const std::uint8_t> bytes);

[[nodiscard]] std::optional<std::uint32_t> rva_to_file_offset(std::span<const PeSection> sections, std::uint32_t rva);

[[nodiscard]] std::optional<std::vector<ResourceDirEntry>> read_pe_resource_dir(std::uint32_t root,
                                                                              std::span<const std::uint8_t> bytes,
                                                                              std::uint32_t relative);

// The bytes of the first data entry under a directory entry's offset field, or none. Depth
// beyond 4 gives none.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> walk_pe_resources(std::span<const std::uint8_t> bytes,
                                                                            std::uint32_t root,
                                                                            std::span<const PeSection> sections,
                                                                            std::uint32_t offset, std::uint32_t depth);

}  // namespace brv::formats
