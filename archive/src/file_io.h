// Small POSIX file helpers of the archive reader: an owning descriptor, exact positioned
// reads and the Io errors they produce.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "brenvoria/archive/error.h"
#include "brenvoria/base/file.h"

namespace brv::archive::detail {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

inline ArchiveError os_io_error(base::FileError::Kind kind, const std::filesystem::path& path, int err) {
  base::FileError fe{kind, path.native(), err, 0, 0};
  return ArchiveError::io(fe.message());
}

// Opens a file for reading; a path with a NUL byte is refused before the system sees it.
// Non-blocking, so a FIFO named as an archive cannot hang the open.
inline std::expected<Fd, ArchiveError> open_read(const std::filesystem::path& path) {
  if (base::path_has_nul(path)) return std::unexpected(ArchiveError::io("path contains a NUL byte"));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_io_error(base::FileError::Kind::Open, path, errno));
  return Fd(fd);
}

inline std::expected<std::uint64_t, ArchiveError> file_size(const Fd& fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_io_error(base::FileError::Kind::Read, path, errno));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(ArchiveError::io(base::FileError{base::FileError::Kind::NotRegularFile, path.native()}.message()));
  }
  return static_cast<std::uint64_t>(st.st_size);
}

// Reads exactly out.size() bytes at pos; a file that ends first gives the short-read error.
inline std::expected<void, ArchiveError> pread_exact(const Fd& fd, const std::filesystem::path& path,
                                                     std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t want = std::min<std::size_t>(out.size() - done, std::size_t{1} << 30);
    if (pos + done > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(ArchiveError::short_read());
    const ssize_t got = ::pread(fd.get(), out.data() + done, want, static_cast<off_t>(pos + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_io_error(base::FileError::Kind::Read, path, errno));
    }
    if (got == 0) return std::unexpected(ArchiveError::short_read());
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace brv::archive::detail
