// Game opening and directory scanning: finding the directory that holds a game below wrapper
// folders, mounting its loose files and archives into one file system, reading the project
// file and the game's fonts, and building the runtime around them. The scanning operations
// (scan_game_root, list_vf_archives, find_qjn_project) run without an engine and turn every
// file-system failure into an empty answer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "brenvoria/archive/error.h"
#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/archive/vfs.h"
#include "brenvoria/runtime/error.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/text/snapshot.h"

namespace brv::runtime {

// Wrapper folders find_game_root steps through at most.
inline constexpr int kMaxGameRootDescents = 3;

// Frame size without a project file.
inline constexpr std::uint32_t kDefaultFrameWidth = 800;
inline constexpr std::uint32_t kDefaultFrameHeight = 600;

// Archives a scan opened whole, each with the stamp of the files its index came from, so that the
// boot that follows mounts them without reading their indexes again. An archive is handed out
// once, and only while what its open would read now is what it was read from.
class ScannedArchives {
 public:
  void keep(const std::filesystem::path& path, archive::IndexStamp stamp, archive::VfArchive opened);
  // The archive kept for `path`, taken out; none when there is none or its files changed since.
  [[nodiscard]] std::optional<archive::VfArchive> take(const std::filesystem::path& path);
  [[nodiscard]] bool empty() const { return kept_.empty(); }

 private:
  struct Kept {
    archive::IndexStamp stamp;
    archive::VfArchive opened;
  };
  std::map<std::filesystem::path, Kept> kept_;
};

// Steps from `dir` into its lone visible subdirectory while the directory holds no visible
// regular file and exactly one visible subdirectory, at most three times (links followed).
[[nodiscard]] std::filesystem::path find_game_root(const std::filesystem::path& dir);

// The file system of a game root: the loose directory first, then the archives of the root
// ("exe"/"scr" files carrying an archive, then "dat" archives, or the installers when nothing
// else mounted), each in name order. An archive `scanned` still holds unchanged is mounted from
// there instead of being opened again.
[[nodiscard]] std::expected<archive::Vfs, archive::ArchiveError> mount_game_root(const std::filesystem::path& root,
                                                                               ScannedArchives* scanned = nullptr);

// The name encoding of the first mounted source whose names were decoded with a code page
// other than Shift_JIS (the loose directory has none); Shift_JIS when no source has one.
[[nodiscard]] base::TextEncoding guess_name_encoding(const archive::Vfs& vfs);

// Opens the game under `game_dir`: root, file system, project, system variables and fonts.
// `configured_encoding` is the settings' code (255: automatic); archives are taken from
// `scanned` as mount_game_root does.
[[nodiscard]] std::expected<std::unique_ptr<Runtime>, RuntimeError> open_game(
    const std::filesystem::path& game_dir, std::uint8_t configured_encoding,
    std::shared_ptr<text::TextLayoutSnapshot> text_snapshot, ScannedArchives* scanned = nullptr);

// The directory under `root` that holds a game (archives, a project file or compiled scripts):
// the root's own descent first, then each visible subdirectory's in path order; none when
// nothing looks like a game or the root is no directory. With `keep`, the archives that
// confirmed the chosen directory are opened whole and kept there (replacing what it held).
[[nodiscard]] std::optional<std::filesystem::path> scan_game_root(const std::filesystem::path& root,
                                                                 ScannedArchives* keep = nullptr);

// The archive files directly in `dir`, in path order, each confirmed by opening it; the
// installers count only when nothing else does. With `keep`, each archive that opens is opened
// whole and kept there.
[[nodiscard]] std::vector<std::filesystem::path> list_vf_archives(const std::filesystem::path& dir,
                                                                  ScannedArchives* keep = nullptr);

// Whether `dir` directly holds a project file that reads and parses, or a compiled script.
[[nodiscard]] bool find_qjn_project(const std::filesystem::path& dir);

}  // namespace brv::runtime
