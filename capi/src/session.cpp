// The session record's own operations: the session log and persistence.
#include "brenvoria/capi/session.h"

#include <cerrno>

#include "brenvoria/base/fd.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/utf8.h"

namespace brv::capi {

// Joins every failure after one prefix, so failures "a" and "b" read "persist incomplete: a; b".
std::string PersistError::message() const {
  return fmt::format("persist incomplete: {}", fmt::join(failures, "; "));
}

// skip_unread is taken from the kSettingSkipUnread bit of the same flags. current_frame starts as
// an empty shared frame, so a reader sees an empty frame rather than null before anything is
// published.
Session::Session(SessionParams p, std::shared_ptr<audio::AudioRing> ring_in, std::shared_ptr<const HostLogSink> sink)
    : game_dir(std::move(p.game_dir)),
      game_root(std::move(p.game_root)),
      save_root(std::move(p.save_root)),
      cache_dir(std::move(p.cache_dir)),
      font_path(std::move(p.font_path)),
      encoding_name(std::move(p.encoding_name)),
      sample_rate(p.sample_rate),
      setting_flags(p.setting_flags),
      scanned_archives(std::move(p.scanned_archives)),
      skip_unread((p.setting_flags & kSettingSkipUnread) != 0),
      fps_cap(p.fps_cap),
      clock(p.clock),
      ring(std::move(ring_in)),
      current_frame(std::make_shared<const FramePixels>()),
      log_sink_(std::move(sink)) {}

// Only kLogWarning counts as a warning; every other level counts as an error and becomes
// last_log_error_. The host sink is called only when the shared pointer is set and the sink it
// holds tests true.
void Session::log(std::uint32_t level, std::string_view text) {
  if (level == kLogWarning) {
    warning_count_.fetch_add(1);
  } else {
    error_count_.fetch_add(1);
    last_log_error_.assign(text);
  }
  // The ring is bounded: once it holds kLogRingLines, the oldest line is dropped before each new
  // one.
  if (log_lines_.size() >= kLogRingLines) log_lines_.pop_front();
  log_lines_.emplace_back(text);
  if (log_sink_ && *log_sink_) (*log_sink_)(level, text);
}

// Copies the ring oldest first, so the caller gets a snapshot that later logging does not change.
std::vector<std::string> Session::recent_log_lines() const { return {log_lines_.begin(), log_lines_.end()}; }

void Session::refresh_save_listing() { save_listing = list_save_files(save_root); }

// The status file is written atomically under save_root with mode 0666. A failure is logged as a
// warning and returned as a PersistError with that one line.
std::expected<void, PersistError> Session::write_status_file(std::span<const std::uint8_t> bytes) {
  const std::filesystem::path root(save_root);
  // A failure to create the directory shows up as the write's own error.
  (void)base::create_directories(root, 0777);
  auto written = base::write_file_atomic(root / std::string(kStatusFileName), bytes, 0666);
  if (written) return {};
  std::string line = base::message("write save.dat failed: {}", written.error().message());
  log(kLogWarning, line);
  return std::unexpected(PersistError{{std::move(line)}});
}

namespace {

// fsync of one listed save file. A file that vanished since the listing is not a failure.
std::optional<std::string> sync_save_file(const std::filesystem::path& path) {
  // A vanished file shows up as an Open error with ENOENT; every other failure becomes a message
  // naming the path.
  const auto synced = base::sync_path(path);
  if (synced) return std::nullopt;
  const base::FileError& e = synced.error();
  if (e.kind == base::FileError::Kind::Open && e.os_error == ENOENT) return std::nullopt;
  return base::message("sync {}: {}", path.string(), base::os_error_text(e.os_error));
}

}  // namespace

// Failures are collected rather than returned at the first one, so every listed save is still
// synced. The log copy is written last, so it includes warnings logged by the steps before it.
std::expected<void, PersistError> Session::persist() {
  PersistError error;
  // Before boot there is no VM state to write, so only the existing save files are synced.
  if (booted) {
    if (auto r = write_save_dat(); !r) {
      error.failures.insert(error.failures.end(), r.error().failures.begin(), r.error().failures.end());
    }
  }
  // The listing is rebuilt first, so saves created since the last listing are synced too.
  refresh_save_listing();
  const std::filesystem::path root(save_root);
  for (const SaveListingEntry& entry : save_listing) {
    if (auto failure = sync_save_file(root / entry.raw_name)) error.failures.push_back(std::move(*failure));
  }
  if (cache_dir) {
    // The log file is a convenience copy of the ring: failing to write it is not reported.
    const std::filesystem::path dir(*cache_dir);
    (void)base::create_directories(dir, 0777);
    const std::vector<std::string> lines = recent_log_lines();
    // Lines are joined with "\n" and get no trailing newline.
    std::string text = fmt::format("{}", fmt::join(lines, "\n"));
    (void)base::write_file_atomic(dir / std::string(kLogFileName), text, 0666);
  }
  if (!error.failures.empty()) return std::unexpected(std::move(error));
  return {};
}

// Each temp file the sweep removes is logged as a warning with its full path in lossy UTF-8. The
// cache directory is swept only when one is set.
void Session::remove_stale_temp_files() {
  const std::int64_t now = clock->wall_unix_nanos();
  const auto sweep = [&](const std::filesystem::path& dir) {
    for (const std::string& name : base::remove_stale_atomic_temps(dir, now)) {
      log(kLogWarning, base::message("removed {} left by an interrupted write",
                                     base::utf8_lossy((dir / name).native())));
    }
  };
  sweep(std::filesystem::path(save_root));
  if (cache_dir) sweep(std::filesystem::path(*cache_dir));
}

}  // namespace brv::capi
