// The game-directory report: whether a playable game lies under a directory and what it is,
// without an engine. The directory is mounted with game opening's own mount into a throw-away
// file system, read for its project and scripts, and released before returning; every problem
// ends up in the report's "missing" list, never as a failure.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/dir_stream.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/engine_state.h"
#include "brenvoria/capi/inspect.h"
#include "brenvoria/capi/save_names.h"
#include "brenvoria/formats/project.h"
#include "brenvoria/runtime/game_open.h"
#include "brenvoria/runtime/save_slots.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoRootText = "game_root directory does not exist";
constexpr std::string_view kNoGameText = "No Brenvoria vf archives, .qjn project, or .qrx scripts found";
constexpr std::string_view kNoScriptsText = "No .qrx script entries found in Brenvoria VFS";
constexpr std::string_view kDefaultTitle = "Brenvoria Game";
constexpr std::string_view kSaveDirName = "SaveData";
// Entry scripts tried, in order, when the project names none that exists.
constexpr std::array<std::string_view, 3> kConventionalEntryScripts = {"00000001.qrx", "start.qrx", "main.qrx"};

// The screen size a project may report.
constexpr std::uint32_t kMinReportWidth = 160;
constexpr std::uint32_t kMaxReportWidth = 3840;
constexpr std::uint32_t kMinReportHeight = 120;
constexpr std::uint32_t kMaxReportHeight = 2160;

GameDirReport not_found(std::string_view why) {
  base::JsonObject r;
  r.emplace("broken", false);
  r.emplace("engine", runtime::kEngineId);
  r.emplace("missing", base::JsonArray{base::JsonValue(why)});
  r.emplace("valid", false);
  return {0, base::JsonValue(std::move(r))};
}

std::string_view encoding_word(base::TextEncoding code) {
  switch (code) {
    case base::TextEncoding::Korean:
      return "cp949";
    case base::TextEncoding::Chinese:
      return "gbk";
    case base::TextEncoding::Big5:
      return "big5";
    case base::TextEncoding::Cyrillic:
      return "windows-1251";
    case base::TextEncoding::Utf8:
      return "utf-8";
    default:
      return "shift-jis";
  }
}

// What the mounted file system tells about the game.
struct MountFacts {
  std::optional<formats::ProjectSettings> project;
  base::TextEncoding encoding = base::TextEncoding::ShiftJis;
  std::uint64_t entry_count = 0;
  std::vector<std::string> scripts;  // listed ".qrx" names, as listed
  std::string entry_script;
};

MountFacts read_mounted(const archive::Vfs& vfs) {
  MountFacts facts;
  facts.encoding = runtime::guess_name_encoding(vfs);
  const std::vector<archive::VfsEntryInfo> listing = vfs.list_all();
  facts.entry_count = listing.size();
  for (const archive::VfsEntryInfo& info : listing) {
    const std::string lname = base::to_ascii_lower(info.name);
    if (!facts.project && lname.ends_with(".qjn")) {
      // A project that does not read or parse leaves no trace; a later one may still serve.
      if (auto bytes = vfs.read(info.name)) {
        if (auto parsed = formats::read_qjn_project(*bytes, facts.encoding)) facts.project = std::move(*parsed);
      }
    }
    if (lname.ends_with(".qrx")) facts.scripts.push_back(info.name);
  }
  if (facts.project && !facts.project->entry_script.empty() && vfs.contains(facts.project->entry_script)) {
    facts.entry_script = facts.project->entry_script;
  }
  if (facts.entry_script.empty()) {
    for (std::string_view name : kConventionalEntryScripts) {
      if (vfs.contains(name)) {
        facts.entry_script = name;
        break;
      }
    }
  }
  if (facts.entry_script.empty() && !facts.scripts.empty()) facts.entry_script = facts.scripts.front();
  return facts;
}

// The title a project gives: its trimmed caption, else its trimmed name; empty without either.
std::string project_title(const formats::ProjectSettings& project) {
  const std::string_view caption = base::trim_white_space(project.title);
  if (!caption.empty()) return std::string(caption);
  return std::string(base::trim_white_space(project.name));
}

// The directory's own name when it is a name (not the root, "." or "..") and valid UTF-8.
std::string directory_title(const fs::path& dir) {
  fs::path last = dir.filename();
  if (last.empty()) last = dir.parent_path().filename();  // "game/" names "game"
  const std::string name = last.string();
  if (name.empty() || name == "." || name == ".." || name == "/" || !base::is_valid_utf8(name)) return {};
  return name;
}

// Save files directly in the directory.
std::uint64_t count_save_files(const fs::path& dir) {
  auto stream = base::DirectoryStream::open(dir);
  if (!stream) return 0;
  std::uint64_t count = 0;
  while (auto path = base::next_regular_file(*stream)) {
    if (is_save_file_name(path->filename().string())) ++count;
  }
  return count;
}

// Save files in the game directory and in its "save" and "savedata" subdirectories (any case).
std::uint64_t count_saves(const fs::path& dir) {
  std::uint64_t count = count_save_files(dir);
  auto stream = base::DirectoryStream::open(dir);
  if (!stream) return count;
  while (auto path = stream->next_path()) {
    const std::string name = base::to_ascii_lower(base::utf8_lossy(path->filename().native()));
    if ((name == "save" || name == "savedata") && base::is_directory_followed(*path)) {
      count += count_save_files(*path);
    }
  }
  return count;
}

}  // namespace

GameDirReport inspect_game_dir(std::string_view game_root) {
  const fs::path root(game_root);
  if (base::path_has_nul(root) || !base::is_directory_followed(root)) return not_found(kNoRootText);
  const std::optional<fs::path> found = runtime::scan_game_root(root);
  if (!found) return not_found(kNoGameText);
  const fs::path& dir = *found;

  const std::vector<fs::path> archives = runtime::list_vf_archives(dir);
  std::vector<std::string> archive_texts;
  archive_texts.reserve(archives.size());
  for (const fs::path& path : archives) archive_texts.push_back(base::utf8_lossy(path.native()));

  std::vector<std::string> missing;
  MountFacts facts;
  if (auto vfs = runtime::mount_game_root(dir)) {
    facts = read_mounted(*vfs);
    if (facts.scripts.empty()) missing.emplace_back(kNoScriptsText);
  } else {
    missing.push_back(base::message("Failed to mount Brenvoria VFS: {}", vfs.error().message()));
  }

  std::string title;
  std::uint32_t width = runtime::kDefaultFrameWidth;
  std::uint32_t height = runtime::kDefaultFrameHeight;
  std::uint32_t version = 0;
  if (facts.project) {
    title = project_title(*facts.project);
    width = std::clamp(facts.project->screen_width, kMinReportWidth, kMaxReportWidth);
    height = std::clamp(facts.project->screen_height, kMinReportHeight, kMaxReportHeight);
    version = facts.project->version;
  }
  if (title.empty()) title = directory_title(dir);
  if (title.empty()) title = kDefaultTitle;

  const bool broken = !missing.empty() && facts.entry_script.empty();
  base::JsonObject r;
  r.emplace("archive_count", static_cast<std::uint64_t>(archives.size()));
  r.emplace("archive_format", archives.empty() ? "loose" : "vf");
  r.emplace("archives", json_array_from_strings(archive_texts));
  r.emplace("broken", broken);
  r.emplace("data_dir", base::utf8_lossy(dir.native()));
  r.emplace("encoding", encoding_word(facts.encoding));
  r.emplace("engine", runtime::kEngineId);
  r.emplace("has_qjn", facts.project.has_value());
  r.emplace("height", height);
  r.emplace("missing", json_array_from_strings(missing));
  r.emplace("qjn_version", version);
  r.emplace("qrx_count", static_cast<std::uint64_t>(facts.scripts.size()));
  r.emplace("save_count", count_saves(dir));
  r.emplace("save_dir", kSaveDirName);
  r.emplace("startup_script", facts.entry_script);
  r.emplace("title", title);
  r.emplace("valid", !broken);
  r.emplace("vfs_entry_count", facts.entry_count);
  r.emplace("width", width);
  return {broken ? -1 : 1, base::JsonValue(std::move(r))};
}

}  // namespace brv::capi
