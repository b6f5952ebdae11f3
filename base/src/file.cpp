// The capped whole-file read, the atomic write and the directory creation every file the
// engine touches on the host goes through, plus the texts of their errors.
#include "brenvoria/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/fd.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"

namespace brv::base {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The time `age` nanoseconds before `now` (both Unix nanoseconds), the start of time where
// that would come before it.
constexpr std::int64_t nanos_before(std::int64_t now, std::int64_t age) noexcept {
  return now < INT64_MIN + age ? INT64_MIN : now - age;
}

// Whether a file time of `s` seconds and `ns` nanoseconds is at or before `limit` (Unix
// nanoseconds). The limit is split into whole seconds (floored) and nanoseconds rather than the
// file time scaled, so a time centuries away, which a file may carry, cannot overflow.
constexpr bool file_time_not_after(std::int64_t s, std::int64_t ns, std::int64_t limit) noexcept {
  std::int64_t limit_s = limit / kNanosPerSecond;
  std::int64_t limit_ns = limit % kNanosPerSecond;
  if (limit_ns < 0) {
    limit_s -= 1;
    limit_ns += kNanosPerSecond;
  }
  return s < limit_s || (s == limit_s && ns <= limit_ns);
}

// Longest single file-name component the Linux file systems accept.
constexpr std::size_t kMaxNameBytes = 255;

// Attempts at a fresh temporary name when one already exists (a leftover of a process that
// died mid-write and had the same pid).
constexpr int kTempNameAttempts = 16;

// The counter of atomic_temp_name: every temporary name this process hands out has a counter
// below its value.
std::atomic<std::uint64_t> temp_name_counter{0};

// The value of a run of ASCII digits (no sign, at least one digit), or none when it overflows.
std::optional<std::uint64_t> decimal_value(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

FileError os_failure(FileError::Kind kind, const fs::path& path, int err) {
  return FileError{.kind = kind, .path = path.string(), .os_error = err};
}

// Both strerror_r variants: the GNU one returns the text (which may or may not be in buf),
// the POSIX one fills buf and returns 0 on success.
[[maybe_unused]] std::string strerror_result(const char* text, const char* /*buf*/) { return text; }
[[maybe_unused]] std::string strerror_result(int rc, const char* buf) {
  return rc == 0 ? std::string(buf) : std::string();
}

// Writes all of bytes to fd, continuing after short writes and interruptions. Returns 0 or
// an errno value.
int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero-byte write for a non-empty buffer would repeat forever; call it an I/O error.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::string FileError::message() const {
  // Paths are host bytes; the message is UTF-8 text.
  const std::string p = utf8_lossy(path);
  switch (kind) {
    case Kind::PathHasNul:
      return base::message("path contains a NUL byte");
    case Kind::Open:
      return base::message("open {}: {}", p, os_error_text(os_error));
    case Kind::NotRegularFile:
      return base::message("{} is not a regular file", p);
    case Kind::TooLarge:
      return base::message("{} is {} bytes, more than the {}-byte limit", p, size, cap);
    case Kind::Read:
      return base::message("read {}: {}", p, os_error_text(os_error));
    case Kind::ShortRead:
      return base::message("read {}: the file ends early", p);
    case Kind::Write:
      return base::message("write {}: {}", p, os_error_text(os_error));
    case Kind::Sync:
      return base::message("sync {}: {}", p, os_error_text(os_error));
    case Kind::Rename:
      return base::message("rename to {}: {}", p, os_error_text(os_error));
  }
  return base::message("file error on {}", p);
}

std::string os_error_text(int err) {
  std::array<char, 256> buf{};
  std::string text = strerror_result(::strerror_r(err, buf.data(), buf.size()), buf.data());
  if (text.empty()) return base::message("error {}", err);
  return text;
}

bool path_has_nul(const fs::path& p) noexcept {
  return p.native().find('\0') != fs::path::string_type::npos;
}

bool error_names_nothing(int err) noexcept { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

bool is_data_file_name(std::string_view key) noexcept {
  static constexpr std::array<std::string_view, 5> kDataFileNames = {
      "save.dat", "stat.dat", "status.dat", "system.dat", "sysdata.dat"};
  return std::ranges::find(kDataFileNames, key) != kDataFileNames.end();
}

bool has_font_file_extension(std::string_view name, bool with_otc) noexcept {
  // As the path's extension: none for a name whose only dot leads (".ttf"), "." after a
  // trailing one.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
  const std::string_view e = name.substr(dot + 1);
  return ascii_iequals(e, "ttf") || ascii_iequals(e, "otf") || ascii_iequals(e, "ttc") ||
         (with_otc && ascii_iequals(e, "otc"));
}

bool is_font_file_entry(const fs::path& path, bool with_otc) {
  // The name first: a path of another name is never examined.
  return has_font_file_extension(path.filename().native(), with_otc) && regular_file_check(path).value_or(false);
}

std::expected<bool, FileError> regular_file_check(const fs::path& path) {
  if (path_has_nul(path)) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  const int err = errno;
  if (error_names_nothing(err)) return false;
  return std::unexpected(os_failure(FileError::Kind::Read, path, err));
}

std::vector<fs::path> list_font_files(const fs::path& dir, bool with_otc) {
  return font_file_listing(dir, with_otc).files;
}

FontFileListing font_file_listing(const fs::path& dir, bool with_otc) {
  FontFileListing out;
  if (path_has_nul(dir)) return out;
  auto reader = DirectoryReader::open(dir);
  if (!reader) {
    // Nothing there is an answer of its own: the directory appearing is a change to its path.
    if (!error_names_nothing(reader.error().os_error)) out.failure = std::move(reader).error();
    return out;
  }
  const auto fail = [&](const fs::path& path, int err) {
    if (!out.failure) out.failure = os_failure(FileError::Kind::Read, path, err);
  };
  while (auto name = reader->next()) {
    // The name first: entries of other names are never examined.
    if (!has_font_file_extension(*name, with_otc)) continue;
    const std::string entry(*name);
    struct stat st {};
    if (::fstatat(reader->fd(), entry.c_str(), &st, 0) != 0) {
      const int err = errno;
      if (!error_names_nothing(err)) fail(dir / fs::path(entry), err);
      continue;
    }
    if (S_ISREG(st.st_mode)) out.files.push_back(dir / fs::path(entry));
  }
  if (reader->read_error() != 0) fail(dir, reader->read_error());
  return out;
}

std::expected<std::vector<std::uint8_t>, FileError> read_file_head(const fs::path& path, std::size_t max_bytes) {
  auto fd = open_for_read(path);
  if (!fd) return std::unexpected(std::move(fd).error());
  std::vector<std::uint8_t> out(max_bytes);
  for (;;) {
    const ssize_t got = ::read(fd->get(), out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return out;
    }
    if (errno != EINTR) return std::unexpected(FileError{.kind = FileError::Kind::Read, .path = path.string(), .os_error = errno});
  }
}

std::expected<std::vector<std::uint8_t>, FileError> read_file_capped(const fs::path& path,
                                                                     std::uint64_t cap) {
  // Non-blocking: opening a FIFO without a writer, or a device, must not wait.
  auto fd = open_for_read(path);
  if (!fd) return std::unexpected(std::move(fd).error());
  auto size = regular_file_size(*fd, path);
  if (!size) {
    FileError e = std::move(size).error();
    if (e.kind == FileError::Kind::Read) e.kind = FileError::Kind::Open;  // as this read has always said
    return std::unexpected(std::move(e));
  }
  const std::uint64_t stat_size = *size;
  if (stat_size > cap) {
    return std::unexpected(
        FileError{.kind = FileError::Kind::TooLarge, .path = path.string(), .size = stat_size, .cap = cap});
  }

  auto too_large = [&](std::uint64_t seen) {
    return FileError{.kind = FileError::Kind::TooLarge, .path = path.string(), .size = seen, .cap = cap};
  };
  auto read_some = [&](std::uint8_t* dst, std::size_t n) -> ssize_t {
    for (;;) {
      ssize_t got = ::read(fd->get(), dst, n);
      if (got >= 0 || errno != EINTR) return got;
    }
  };

  // stat_size <= cap, and a cap beyond the address space cannot be met anyway.
  const auto expected_size = checked_cast<std::size_t>(stat_size);
  if (!expected_size) return std::unexpected(too_large(stat_size));
  std::vector<std::uint8_t> out(*expected_size);
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read_some(out.data() + got, out.size() - got);
    if (n < 0) return std::unexpected(os_failure(FileError::Kind::Read, path, errno));
    if (n == 0) {  // the file shrank since fstat
      out.resize(got);
      return out;
    }
    got += static_cast<std::size_t>(n);
  }

  // Read on to the end: the file may have grown since fstat, and some regular files (procfs)
  // report a size of 0. Growth past the cap is refused like an oversized file.
  std::array<std::uint8_t, 16 * 1024> chunk;
  for (;;) {
    ssize_t n = read_some(chunk.data(), chunk.size());
    if (n < 0) return std::unexpected(os_failure(FileError::Kind::Read, path, errno));
    if (n == 0) break;
    const std::uint64_t seen = std::uint64_t{out.size()} + static_cast<std::uint64_t>(n);
    if (seen > cap) return std::unexpected(too_large(seen));
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

std::string atomic_temp_name(std::string_view final_name) {
  const std::uint64_t n = temp_name_counter.fetch_add(1, std::memory_order_relaxed);
  const std::string suffix = base::message(".{}.{}.tmp", static_cast<long long>(::getpid()), n);
  // Keep the whole name within one file-name component, so that a target whose own name is
  // near the limit can still be written: the unique suffix matters, the copied name doesn't.
  const std::size_t room = kMaxNameBytes - 1 - suffix.size();
  if (final_name.size() > room) final_name = final_name.substr(0, room);
  std::string name;
  name.reserve(1 + final_name.size() + suffix.size());
  name += '.';
  name += final_name;
  name += suffix;
  return name;
}

std::optional<AtomicTempName> parse_atomic_temp_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - kSuffix.size());
  const std::size_t counter_dot = rest.rfind('.');
  if (counter_dot == std::string_view::npos) return std::nullopt;
  const auto counter = decimal_value(rest.substr(counter_dot + 1));
  rest = rest.substr(0, counter_dot);
  const std::size_t pid_dot = rest.rfind('.');
  if (pid_dot == std::string_view::npos) return std::nullopt;
  const auto pid = decimal_value(rest.substr(pid_dot + 1));
  const std::string_view final_name = rest.substr(0, pid_dot);
  if (!counter || !pid || final_name.empty()) return std::nullopt;
  return AtomicTempName{final_name, *pid, *counter};
}

std::vector<std::string> remove_stale_atomic_temps(const fs::path& dir, std::int64_t now_unix_nanos) {
  std::vector<std::string> removed;
  if (dir.empty() || path_has_nul(dir)) return removed;
  auto reader = DirectoryReader::open(dir);
  if (!reader) return removed;
  const auto own_pid = static_cast<std::uint64_t>(::getpid());
  // Read before the walk: a name handed out from here on has a counter at or above it, and
  // none of those can be in the listing unless an earlier process with this pid left it.
  const std::uint64_t issued = temp_name_counter.load(std::memory_order_relaxed);
  constexpr std::int64_t kMinAge = kStaleTempMinAgeSeconds * kNanosPerSecond;
  const std::int64_t newest_stale = nanos_before(now_unix_nanos, kMinAge);
  while (const auto raw = reader->next()) {
    const auto parts = parse_atomic_temp_name(*raw);
    if (!parts) continue;
    // A name this process handed out may belong to a write still running.
    if (parts->pid == own_pid && parts->counter < issued) continue;
    const std::string name(*raw);
    struct stat st {};
    // Not following links: only the temporary file itself is ever removed.
    if (::fstatat(reader->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Young enough to be another writer's, or dated in the future.
    if (!file_time_not_after(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, newest_stale)) continue;
    if (::unlinkat(reader->fd(), name.c_str(), 0) == 0) removed.push_back(name);
  }
  return removed;
}

PathStamp path_stamp(const fs::path& path) {
  if (path_has_nul(path)) return PathStamp{.error = EINVAL};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathStamp{.error = errno != 0 ? errno : EIO};
  return PathStamp{.error = 0,
                   .modified_s = st.st_mtim.tv_sec,
                   .modified_ns = st.st_mtim.tv_nsec,
                   .changed_s = st.st_ctim.tv_sec,
                   .changed_ns = st.st_ctim.tv_nsec,
                   .size = st.st_size,
                   .inode = st.st_ino,
                   .device = st.st_dev};
}

bool path_stamp_settled(const PathStamp& stamp, std::int64_t look_unix_nanos) noexcept {
  // EINVAL is path_stamp's own error for a path with a NUL.
  if (stamp.error != 0) return stamp.error == EINVAL || error_names_nothing(stamp.error);
  const std::int64_t limit = nanos_before(look_unix_nanos, kPathStampSettleNanos);
  return file_time_not_after(stamp.modified_s, stamp.modified_ns, limit) &&
         file_time_not_after(stamp.changed_s, stamp.changed_ns, limit);
}

std::expected<std::vector<fs::path>, FileError> list_symbolic_links(const fs::path& dir,
                                                                     bool (*keep_name)(std::string_view name)) {
  std::vector<fs::path> out;
  auto reader = DirectoryReader::open(dir);
  if (!reader) {
    if (reader.error().os_error == ENOTDIR) return out;
    return std::unexpected(std::move(reader).error());
  }
  while (auto name = reader->next()) {
    if (keep_name != nullptr && !keep_name(*name)) continue;
    struct stat st {};
    const std::string entry(*name);
    if (::fstatat(reader->fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(os_failure(FileError::Kind::Read, dir / fs::path(entry), errno));
    }
    if (S_ISLNK(st.st_mode)) out.push_back(dir / fs::path(entry));
  }
  if (reader->read_error() != 0) return std::unexpected(os_failure(FileError::Kind::Read, dir, reader->read_error()));
  sort_paths(out);
  return out;
}

std::expected<void, FileError> create_directories(const fs::path& dir, unsigned mode) {
  if (path_has_nul(dir)) return std::unexpected(FileError{.kind = FileError::Kind::PathHasNul, .path = dir.string()});
  const auto mkdir_mode = static_cast<mode_t>(mode & 07777);

  auto is_directory = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };

  // Directories still to create, deepest first; `parent_done` marks an entry whose parent
  // has been made, so that a directory that still can't be created is an error rather than
  // another round of making its parent.
  struct Pending {
    fs::path path;
    bool parent_done;
  };
  std::vector<Pending> pending{{dir, false}};
  while (!pending.empty()) {
    Pending& top = pending.back();
    if (::mkdir(top.path.c_str(), mkdir_mode) == 0) {
      pending.pop_back();
      continue;
    }
    const int err = errno;
    if (err == EEXIST) {
      if (is_directory(top.path)) {
        pending.pop_back();
        continue;
      }
      return std::unexpected(os_failure(FileError::Kind::Open, top.path, ENOTDIR));
    }
    if (err == ENOENT && !top.parent_done) {
      fs::path parent = top.path.parent_path();
      if (!parent.empty() && parent != top.path) {
        top.parent_done = true;
        pending.push_back({std::move(parent), false});
        continue;
      }
    }
    return std::unexpected(os_failure(FileError::Kind::Open, top.path, err));
  }
  return {};
}

std::expected<void, FileError> write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                 unsigned mode) {
  using Kind = FileError::Kind;
  if (path_has_nul(path)) return std::unexpected(FileError{.kind = Kind::PathHasNul, .path = path.string()});

  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(os_failure(Kind::Open, path, EISDIR));
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";

  // O_EXCL: never write through a file or link that is already there.
  fs::path temp;
  UniqueFd fd;
  int open_err = 0;
  for (int attempt = 0; attempt < kTempNameAttempts && !fd.valid(); ++attempt) {
    temp = dir / atomic_temp_name(name.native());
    fd = open_retrying(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    open_err = errno;
    if (!fd.valid() && open_err != EEXIST) break;
  }
  if (!fd.valid()) return std::unexpected(os_failure(Kind::Open, path, open_err));

  auto fail = [&](Kind kind, int err) {
    ::unlink(temp.c_str());
    return std::unexpected(os_failure(kind, path, err));
  };

  if (int err = write_all(fd.get(), bytes); err != 0) return fail(Kind::Write, err);
  if (fsync_retrying(fd) != 0) return fail(Kind::Sync, errno);
  // close can report a deferred write error (network file systems); on Linux the descriptor
  // is released even then, so it is never retried.
  if (::close(fd.release()) != 0) return fail(Kind::Write, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(Kind::Rename, errno);

  // Make the rename itself durable. The new file is in place by now, so a failure here is
  // reported but there is nothing left to undo.
  const UniqueFd dir_fd = open_retrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!dir_fd.valid()) return std::unexpected(os_failure(Kind::Sync, dir, errno));
  // Some file systems can't sync a directory and say EINVAL; the data itself is synced.
  if (fsync_retrying(dir_fd) != 0 && errno != EINVAL) {
    return std::unexpected(os_failure(Kind::Sync, dir, errno));
  }
  return {};
}

std::expected<void, FileError> write_file_atomic(const fs::path& path, std::string_view text, unsigned mode) {
  return write_file_atomic(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

}  // namespace brv::base
