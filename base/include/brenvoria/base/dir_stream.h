// Directory streams: the entries of one directory, not recursively, in the order the file
// system gives them ("." and ".." left out), and the steps that pick the next entry of a kind.
// Kinds are decided by the entry's status with symbolic links followed; an entry whose status
// can't be read is passed over. The steps that take an optional stream release it when it runs
// out, so later calls answer none at once.
#pragma once

#include <filesystem>
#include <optional>

#include "brenvoria/base/fd.h"

namespace brv::base {

// The kind of a path by its status with symbolic links followed; false when it can't be read.
[[nodiscard]] bool is_regular_file_followed(const std::filesystem::path& path);
[[nodiscard]] bool is_directory_followed(const std::filesystem::path& path);

struct DirectoryStream {
  std::filesystem::path dir;
  DirectoryReader reader;

  // None when the directory can't be opened (or its path holds NUL).
  [[nodiscard]] static std::optional<DirectoryStream> open(const std::filesystem::path& dir);
  // The path of the next entry (directory and name joined by one '/'), whatever its kind.
  [[nodiscard]] std::optional<std::filesystem::path> next_path();
};

// The next regular file; the caller owns and releases the stream.
[[nodiscard]] std::optional<std::filesystem::path> next_regular_file(DirectoryStream& stream);
// The next regular file.
[[nodiscard]] std::optional<std::filesystem::path> next_filtered_file(std::optional<DirectoryStream>& stream);
// The next directory whose name does not begin with '.'.
[[nodiscard]] std::optional<std::filesystem::path> next_subdirectory(std::optional<DirectoryStream>& stream);
// The next regular file with the extension "ttf", "otf" or "ttc" (ASCII case ignored).
[[nodiscard]] std::optional<std::filesystem::path> next_font_file(std::optional<DirectoryStream>& stream);

}  // namespace brv::base
