// Game opening and directory scanning. Opening mounts the loose game directory and the root's
// archives into one file system, reads the project file and the fonts the game ships from it,
// and builds the runtime. Scanning confirms a game directory without an engine.
//
// The two archive rules differ on purpose: opening skips only "save.dat" and stops at a broken
// ".dat" archive, while the scan leaves out every fixed data file name and anything that does
// not open; opening reads the project with the resolved encoding, the scan with Shift_JIS.
#include "brenvoria/runtime/game_open.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/dir_stream.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/bitmap_font.h"
#include "brenvoria/formats/project.h"

namespace brv::runtime {

namespace fs = std::filesystem;

namespace {

// The ASCII-lower-cased file name and extension (after the last '.', none when the name has no
// '.' or only a leading one) of a path.
struct NameParts {
  std::string name;
  std::string ext;
};

NameParts name_parts(const fs::path& path) {
  NameParts parts{base::to_ascii_lower(path.filename().string()), {}};
  const std::size_t dot = parts.name.rfind('.');
  if (dot != std::string::npos && dot != 0) parts.ext = parts.name.substr(dot + 1);
  return parts;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The files that opening reads from the mounted sources: the project and the game's fonts.
constexpr std::string_view kOpenedSuffixes[] = {".qjn", ".ttf", ".otf", ".ttc", ".wvk"};

// The stem of an asset name: its last piece without the last extension, letter case kept.
std::string file_stem(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot != 0) last = last.substr(0, dot);
  return std::string(last);
}

// The archive at path: the one the scan kept when its files are unchanged, else opened now.
std::expected<archive::VfArchive, archive::ArchiveError> open_archive(const fs::path& path,
                                                                    ScannedArchives* scanned) {
  if (scanned != nullptr) {
    if (auto kept = scanned->take(path)) return std::move(*kept);
  }
  return archive::VfArchive::open(path);
}

// Mounts an executable's archive: true when mounted, false when it carries none; any other
// failure is returned.
std::expected<bool, archive::ArchiveError> mount_executable(archive::Vfs& vfs, const fs::path& path,
                                                            ScannedArchives* scanned) {
  auto opened = open_archive(path, scanned);
  if (!opened) {
    if (opened.error().kind == archive::ArchiveError::Kind::NoTrailer) return false;
    return std::unexpected(std::move(opened.error()));
  }
  vfs.sources.push_back(std::make_unique<archive::VfArchive>(std::move(*opened)));
  return true;
}

base::TextEncoding resolve_encoding(const archive::Vfs& vfs, std::uint8_t configured) {
  if (configured != 255) return static_cast<base::TextEncoding>(configured);
  return guess_name_encoding(vfs);
}

}  // namespace

void ScannedArchives::keep(const fs::path& path, archive::IndexStamp stamp, archive::VfArchive opened) {
  kept_.insert_or_assign(path, Kept{std::move(stamp), std::move(opened)});
}

std::optional<archive::VfArchive> ScannedArchives::take(const fs::path& path) {
  const auto it = kept_.find(path);
  if (it == kept_.end()) return std::nullopt;
  Kept kept = std::move(it->second);
  kept_.erase(it);
  if (archive::index_stamp(path) != kept.stamp) return std::nullopt;
  return std::move(kept.opened);
}

base::TextEncoding guess_name_encoding(const archive::Vfs& vfs) {
  for (const auto& source : vfs.sources) {
    const auto code = static_cast<std::uint8_t>(source->name_encoding());
    if (code >= 1 && code <= 254) return source->name_encoding();
  }
  return base::TextEncoding::ShiftJis;
}

fs::path find_game_root(const fs::path& dir) {
  fs::path current = dir;
  for (int descent = 0; descent < kMaxGameRootDescents; ++descent) {
    auto stream = base::DirectoryStream::open(current);
    if (!stream) return current;
    bool holds_file = false;
    int subdirectories = 0;
    fs::path lone;
    while (auto path = stream->next_path()) {
      const std::string name = path->filename().string();
      if (name.empty() || name.front() == '.') continue;
      std::error_code ec;
      const fs::file_status status = fs::status(*path, ec);
      if (ec) continue;
      if (fs::is_directory(status)) {
        ++subdirectories;
        lone = std::move(*path);
      } else if (fs::is_regular_file(status)) {
        holds_file = true;
      }
    }
    if (holds_file || subdirectories != 1) return current;
    current = std::move(lone);
  }
  return current;
}

std::expected<archive::Vfs, archive::ArchiveError> mount_game_root(const fs::path& root, ScannedArchives* scanned) {
  if (base::path_has_nul(root) || !base::is_directory_followed(root)) {
    return std::unexpected(archive::ArchiveError::io(base::message("loose VFS root is not a directory: {}", root.string())));
  }
  archive::Vfs vfs;
  const std::string loose_name = root.string();
  archive::LooseDirectory::FileMap files;
  if (auto scanned = archive::LooseDirectory::scan(root, root, loose_name, files); !scanned) {
    return std::unexpected(std::move(scanned.error()));
  }
  vfs.sources.insert(vfs.sources.begin(), std::make_unique<archive::LooseDirectory>(loose_name, std::move(files)));

  auto reader = base::DirectoryReader::open(root);
  if (!reader) return std::unexpected(archive::ArchiveError::io(reader.error().message()));
  base::DirectoryStream stream{root, std::move(*reader)};
  std::vector<fs::path> candidates;
  while (auto path = base::next_regular_file(stream)) candidates.push_back(std::move(*path));
  base::sort_paths(candidates);

  std::size_t mounted = 0;
  std::vector<fs::path> installers;
  for (const fs::path& path : candidates) {
    const NameParts parts = name_parts(path);
    if (parts.ext != "exe" && parts.ext != "scr") continue;
    if (parts.name == "install.exe") {
      installers.push_back(path);
      continue;
    }
    auto done = mount_executable(vfs, path, scanned);
    if (!done) return std::unexpected(std::move(done.error()));
    mounted += *done ? 1 : 0;
  }
  for (const fs::path& path : candidates) {
    const NameParts parts = name_parts(path);
    if (parts.ext != "dat" || parts.name == "save.dat" || !archive::is_vf_archive(path)) continue;
    auto opened = open_archive(path, scanned);
    if (!opened) return std::unexpected(std::move(opened.error()));
    vfs.sources.push_back(std::make_unique<archive::VfArchive>(std::move(*opened)));
    ++mounted;
  }
  if (mounted == 0) {
    for (const fs::path& path : installers) {
      auto done = mount_executable(vfs, path, scanned);
      if (!done) return std::unexpected(std::move(done.error()));
    }
  }
  return vfs;
}

std::expected<std::unique_ptr<Runtime>, RuntimeError> open_game(const fs::path& game_dir,
                                                                std::uint8_t configured_encoding,
                                                                std::shared_ptr<text::TextLayoutSnapshot> text_snapshot,
                                                                ScannedArchives* scanned) {
  const fs::path root = find_game_root(game_dir);
  auto mounted = mount_game_root(root, scanned);
  if (!mounted) return std::unexpected(RuntimeError::archive(std::move(mounted.error())));
  archive::Vfs vfs = std::move(*mounted);
  const base::TextEncoding encoding = resolve_encoding(vfs, configured_encoding);

  std::optional<formats::ProjectSettings> project;
  std::vector<std::pair<std::string, base::Bytes>> game_fonts;
  std::vector<std::pair<std::string, base::Bytes>> pixel_fonts;
  // Only the project and font files are looked at (every name that ends like one has a key
  // that does); a large archive's other entries get no record.
  const auto wanted = [](std::string_view key) {
    return std::ranges::any_of(kOpenedSuffixes, [&](std::string_view s) { return key.ends_with(s); });
  };
  for (const archive::VfsEntryInfo& info : vfs.list_if(wanted)) {
    const std::string lower = base::to_ascii_lower(info.name);
    if (!project && ends_with(lower, ".qjn")) {
      if (auto bytes = vfs.read(info.name)) {
        if (auto parsed = formats::read_qjn_project(*bytes, encoding)) project = std::move(*parsed);
      }
    }
    const bool outline = ends_with(lower, ".ttf") || ends_with(lower, ".otf") || ends_with(lower, ".ttc");
    if (outline || ends_with(lower, ".wvk")) {
      auto bytes = vfs.read(info.name);
      if (!bytes) continue;
      (outline ? game_fonts : pixel_fonts).emplace_back(file_stem(info.name), std::move(*bytes));
    }
  }

  std::uint32_t width = kDefaultFrameWidth;
  std::uint32_t height = kDefaultFrameHeight;
  if (project) {
    width = project->screen_width == 0 ? 1 : project->screen_width;
    height = project->screen_height == 0 ? 1 : project->screen_height;
  }
  auto runtime = std::make_unique<Runtime>(std::move(vfs), width, height, std::move(text_snapshot));
  runtime->script_encoding_code = configured_encoding;
  if (project) {
    for (const formats::SysVarDef& def : project->sys_vars) {
      runtime->sys_vars.insert_or_assign(base::to_ascii_lower(base::trim_white_space(def.name)),
                                         sys_var_value(def.value));
    }
  }
  runtime->project = std::move(project);
  for (auto& [label, bytes] : game_fonts) runtime->fonts.add_game_font(std::move(label), std::move(bytes));
  for (auto& [label, bytes] : pixel_fonts) {
    if (auto font = formats::read_wvk_font(bytes)) runtime->fonts.add_pixel_font(std::move(label), std::move(*font));
  }
  return runtime;
}

// ---- Scanning ----

std::optional<fs::path> scan_game_root(const fs::path& root, ScannedArchives* keep) {
  if (base::path_has_nul(root) || !base::is_directory_followed(root)) return std::nullopt;
  // The archives of a directory that is not chosen are dropped.
  const auto holds_game = [keep](const fs::path& dir) {
    ScannedArchives opened;
    const bool game = !list_vf_archives(dir, keep != nullptr ? &opened : nullptr).empty() || find_qjn_project(dir);
    if (game && keep != nullptr) *keep = std::move(opened);
    return game;
  };
  fs::path found = find_game_root(root);
  if (holds_game(found)) return found;
  auto stream = base::DirectoryStream::open(root);
  if (!stream) return std::nullopt;
  std::vector<fs::path> subdirectories;
  while (auto path = base::next_subdirectory(stream)) subdirectories.push_back(std::move(*path));
  base::sort_paths(subdirectories);
  for (const fs::path& sub : subdirectories) {
    found = find_game_root(sub);
    if (holds_game(found)) return found;
  }
  return std::nullopt;
}

namespace {

// Whether the archive opens. Without `keep` only that is asked, so the entries are not built;
// with it the archive is opened whole and kept with the stamp taken before the open (a file
// changed during the open then fails the stamp's later check).
bool opens(const fs::path& path, ScannedArchives* keep) {
  if (keep == nullptr) return archive::VfArchive::open(path, archive::IndexDepth::ChecksOnly).has_value();
  std::optional<archive::IndexStamp> stamp = archive::index_stamp(path);
  auto opened = archive::VfArchive::open(path);
  if (!opened) return false;
  if (stamp) keep->keep(path, std::move(*stamp), std::move(*opened));
  return true;
}

// A data file the scan takes for an archive: a regular ".ext"/".EXT" file beside it, or its
// first two bytes "vf".

bool looks_like_data_archive(const fs::path& path) {
  for (const char* ext : {".ext", ".EXT"}) {
    fs::path sibling = path;
    sibling.replace_extension(ext);
    if (base::is_regular_file_followed(sibling)) return true;
  }
  auto head = base::read_file_head(path, 2);
  return head && head->size() == 2 && (*head)[0] == 'v' && (*head)[1] == 'f';
}

}  // namespace

std::vector<fs::path> list_vf_archives(const fs::path& dir, ScannedArchives* keep) {
  auto stream = base::DirectoryStream::open(dir);
  std::vector<fs::path> files;
  while (auto path = base::next_filtered_file(stream)) files.push_back(std::move(*path));
  base::sort_paths(files);
  std::vector<fs::path> main_list;
  std::vector<fs::path> reserve;
  for (const fs::path& path : files) {
    const std::string raw_name = path.filename().string();
    // A name that is not UTF-8 counts as empty, so none of the rules below takes it.
    const NameParts parts = base::is_valid_utf8(raw_name) ? name_parts(path) : NameParts{};
    if (parts.ext == "exe" || parts.ext == "scr") {
      if (opens(path, keep)) (parts.name == "install.exe" ? reserve : main_list).push_back(path);
    } else if (parts.ext == "dat") {
      if (!base::is_data_file_name(parts.name) && looks_like_data_archive(path) && opens(path, keep)) {
        main_list.push_back(path);
      }
    }
  }
  return main_list.empty() ? reserve : main_list;
}

bool find_qjn_project(const fs::path& dir) {
  auto stream = base::DirectoryStream::open(dir);
  if (!stream) return false;
  bool project = false;
  bool script = false;
  while (auto path = base::next_regular_file(*stream)) {
    const NameParts parts = name_parts(*path);
    if (parts.ext == "qjn" && !project) {
      // A file over the whole-file cap counts as unreadable.
      if (auto bytes = base::read_file_capped(*path)) {
        project = formats::read_qjn_project(*bytes, base::TextEncoding::ShiftJis).has_value();
      }
    } else if (parts.ext == "qrx") {
      script = true;
    }
  }
  return project || script;
}

}  // namespace brv::runtime
