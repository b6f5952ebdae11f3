// Owned POSIX file descriptors and the system calls the engine makes through them: opening for
// reading, exact positioned reads, fsync of a path and reading a directory's entry names.
// Every call goes on after an interruption (EINTR), and every path is refused before the
// system sees it when it holds a NUL byte. No other module calls open, read, pread or opendir
// itself.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "brenvoria/base/file.h"

namespace brv::base {

// Closes its descriptor when it goes out of scope. Errors of close are of no interest to the
// owners that let it close (reads, and cleanup after a failure already reported); a writer
// that must see them calls release() and closes it itself.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  // Closes the descriptor held (if any) and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Hands the descriptor over to the caller, who closes it.
  [[nodiscard]] int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// open(2) with the flags given, repeated while it is interrupted. On failure the result is not
// valid() and errno says why. The caller has checked the path for NUL bytes.
[[nodiscard]] UniqueFd open_retrying(const std::filesystem::path& path, int flags, unsigned mode = 0) noexcept;

// fsync(2), repeated while it is interrupted. Returns 0, or -1 with errno set.
int fsync_retrying(const UniqueFd& fd) noexcept;

// Opens a file for reading. Non-blocking and never the controlling terminal, so a FIFO or a
// device named where a file is expected cannot hang the caller.
[[nodiscard]] std::expected<UniqueFd, FileError> open_for_read(const std::filesystem::path& path);

// The size of the regular file behind `fd`: NotRegularFile for anything else, Read when it
// cannot be taken.
[[nodiscard]] std::expected<std::uint64_t, FileError> regular_file_size(const UniqueFd& fd,
                                                                       const std::filesystem::path& path);

// Reads exactly out.size() bytes at file position `pos`, going on after short reads. A file
// that ends first (or a position past what the system can address) gives ShortRead.
[[nodiscard]] std::expected<void, FileError> pread_exact(const UniqueFd& fd, const std::filesystem::path& path,
                                                         std::uint64_t pos, std::span<std::uint8_t> out);

// Opens the file or directory at `path` and fsyncs it: Open when it cannot be opened (an
// os_error of ENOENT means it is not there), Sync when the fsync fails.
[[nodiscard]] std::expected<void, FileError> sync_path(const std::filesystem::path& path);

// The entry names of one directory, read through the raw bytes of the path and of each name,
// so names that are not valid UTF-8 can still be listed and opened.
class DirectoryReader {
 public:
  // Opens `dir` for reading: Open when it can't be opened or is not a directory.
  [[nodiscard]] static std::expected<DirectoryReader, FileError> open(const std::filesystem::path& dir);

  DirectoryReader(DirectoryReader&& o) noexcept;
  DirectoryReader& operator=(DirectoryReader&& o) noexcept;
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  ~DirectoryReader();

  // The descriptor of the directory, for the *at() calls on its entries.
  [[nodiscard]] int fd() const noexcept;

  // The next entry's name in directory order, passing over "." and ".."; none at the end. A
  // read error also ends the walk: past one, the stream position is not reliable. The view
  // stays valid until the next call.
  [[nodiscard]] std::optional<std::string_view> next() noexcept;

  // The errno of the read error that ended the walk; 0 while none has (a walk that ran to the
  // end of the listing included). A caller that must know it saw every entry asks this.
  [[nodiscard]] int read_error() const noexcept { return read_error_; }

 private:
  explicit DirectoryReader(void* stream) noexcept : stream_(stream) {}
  void* stream_ = nullptr;  // the DIR stream; closing it closes its descriptor too
  int read_error_ = 0;
};

}  // namespace brv::base
