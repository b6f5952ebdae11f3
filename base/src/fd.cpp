// Owned descriptors, the interruption-safe open, fsync and positioned read, and the directory
// reader.
#include "brenvoria/base/fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "brenvoria/base/num.h"

namespace brv::base {
namespace fs = std::filesystem;

namespace {

// The most one pread call asks for; Linux transfers at most about 2 GiB per call anyway.
constexpr std::size_t kMaxReadPerCall = std::size_t{1} << 30;

// Keeps the errno value so the error's message can include the system's text.
FileError os_failure(FileError::Kind kind, const fs::path& path, int err) {
  return FileError{.kind = kind, .path = path.string(), .os_error = err};
}

FileError nul_failure(const fs::path& path) {
  return FileError{.kind = FileError::Kind::PathHasNul, .path = path.string()};
}

// The reader stores its stream as an untyped pointer. This casts it back for the dirent calls.
DIR* as_dir(void* stream) noexcept { return static_cast<DIR*>(stream); }

}  // namespace

// Closes any descriptor already held before adopting the new one. Passing -1 closes without
// holding anything.
void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Retries only after EINTR. Any other failure returns an invalid UniqueFd with errno still set by
// open, and callers read it immediately.
UniqueFd open_retrying(const fs::path& path, int flags, unsigned mode) noexcept {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
  }
}

// Returns 0 on success or -1, leaving fsync's errno for the caller to report.
int fsync_retrying(const UniqueFd& fd) noexcept {
  for (;;) {
    if (::fsync(fd.get()) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. O_NOCTTY stops a terminal
// from becoming the controlling terminal.
std::expected<UniqueFd, FileError> open_for_read(const fs::path& path) {
  if (path_has_nul(path)) return std::unexpected(nul_failure(path));
  UniqueFd fd = open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (!fd.valid()) return std::unexpected(os_failure(FileError::Kind::Open, path, errno));
  return fd;
}

// Directories, devices and FIFOs fail with NotRegularFile. The signed st_size is saturated into
// the unsigned result.
std::expected<std::uint64_t, FileError> regular_file_size(const UniqueFd& fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_failure(FileError::Kind::Read, path, errno));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(FileError{.kind = FileError::Kind::NotRegularFile, .path = path.string()});
  }
  return saturate_cast<std::uint64_t>(st.st_size);
}

// Fills every byte of out starting at pos, asking for at most kMaxReadPerCall bytes per call. A 3
// GiB buffer, for example, takes at least three calls.
std::expected<void, FileError> pread_exact(const UniqueFd& fd, const fs::path& path, std::uint64_t pos,
                                           std::span<std::uint8_t> out) {
  const FileError short_read{.kind = FileError::Kind::ShortRead, .path = path.string()};
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t want = std::min(out.size() - done, kMaxReadPerCall);
    // An offset above INT64_MAX cannot be expressed as off_t, so it is reported as a short read.
    if (pos + done > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(short_read);
    const ssize_t got = ::pread(fd.get(), out.data() + done, want, static_cast<off_t>(pos + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure(FileError::Kind::Read, path, errno));
    }
    // Zero bytes means end of file before out was full.
    if (got == 0) return std::unexpected(short_read);
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<void, FileError> sync_path(const fs::path& path) {
  if (path_has_nul(path)) return std::unexpected(nul_failure(path));
  const UniqueFd fd = open_retrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (!fd.valid()) return std::unexpected(os_failure(FileError::Kind::Open, path, errno));
  if (fsync_retrying(fd) != 0) return std::unexpected(os_failure(FileError::Kind::Sync, path, errno));
  return {};
}

// On success, fdopendir takes over the descriptor. If it fails, fd still owns the descriptor and
// closes it on return.
std::expected<DirectoryReader, FileError> DirectoryReader::open(const fs::path& dir) {
  if (path_has_nul(dir)) return std::unexpected(nul_failure(dir));
  UniqueFd fd = open_retrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd.valid()) return std::unexpected(os_failure(FileError::Kind::Open, dir, errno));
  DIR* stream = ::fdopendir(fd.get());
  if (stream == nullptr) return std::unexpected(os_failure(FileError::Kind::Open, dir, errno));
  (void)fd.release();  // the stream owns it now
  return DirectoryReader(stream);
}

// The moved-from reader is left with a null stream, so its destructor skips closedir.
DirectoryReader::DirectoryReader(DirectoryReader&& o) noexcept
    : stream_(std::exchange(o.stream_, nullptr)), read_error_(std::exchange(o.read_error_, 0)) {}

// The self-check stops the reader from closing the stream it is about to keep.
DirectoryReader& DirectoryReader::operator=(DirectoryReader&& o) noexcept {
  if (this != &o) {
    if (stream_ != nullptr) ::closedir(as_dir(stream_));
    stream_ = std::exchange(o.stream_, nullptr);
    read_error_ = std::exchange(o.read_error_, 0);
  }
  return *this;
}

DirectoryReader::~DirectoryReader() {
  if (stream_ != nullptr) ::closedir(as_dir(stream_));
}

// Valid only while a stream is held. Callers pass it to fstatat and unlinkat so they can name
// entries relative to the directory.
int DirectoryReader::fd() const noexcept { return ::dirfd(as_dir(stream_)); }

// Once an error is stored, every call returns nothing. At a normal end read_error_ stays 0, which
// is how callers tell the end of the listing from a failure.
std::optional<std::string_view> DirectoryReader::next() noexcept {
  if (read_error_ != 0) return std::nullopt;
  for (;;) {
    // readdir leaves errno alone at the end of the listing and sets it on an error.
    errno = 0;
    const dirent* e = ::readdir(as_dir(stream_));
    if (e == nullptr) {
      read_error_ = errno;
      return std::nullopt;
    }
    const std::string_view name{e->d_name};
    // Skips "." and "..", so callers see only real entries.
    if (name.empty() || name == "." || name == "..") continue;
    return name;
  }
}

}  // namespace brv::base
