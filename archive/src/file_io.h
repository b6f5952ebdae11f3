// The archive reader's file access: base's descriptor calls with their errors as ArchiveError
// (a short file is the short-read error every truncated field gives).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "brenvoria/archive/error.h"
#include "brenvoria/base/fd.h"

namespace brv::archive::detail {

// Adds to the count index_bytes_read_on_this_thread() reports.
void count_index_bytes(std::uint64_t bytes) noexcept;

inline ArchiveError archive_error(const base::FileError& e) {
  if (e.kind == base::FileError::Kind::ShortRead) return ArchiveError::short_read();
  return ArchiveError::io(e.message());
}

// Opens a file for reading; non-blocking, so a FIFO named as an archive cannot hang the open.
inline std::expected<base::UniqueFd, ArchiveError> open_read(const std::filesystem::path& path) {
  auto fd = base::open_for_read(path);
  if (!fd) return std::unexpected(archive_error(fd.error()));
  return std::move(*fd);
}

inline std::expected<std::uint64_t, ArchiveError> file_size(const base::UniqueFd& fd,
                                                            const std::filesystem::path& path) {
  auto size = base::regular_file_size(fd, path);
  if (!size) return std::unexpected(archive_error(size.error()));
  return *size;
}

// Reads exactly out.size() bytes at pos; a file that ends first gives the short-read error.
inline std::expected<void, ArchiveError> pread_exact(const base::UniqueFd& fd, const std::filesystem::path& path,
                                                     std::uint64_t pos, std::span<std::uint8_t> out) {
  auto r = base::pread_exact(fd, path, pos, out);
  if (!r) return std::unexpected(archive_error(r.error()));
  return {};
}

}  // namespace brv::archive::detail
