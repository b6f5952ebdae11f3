// Directory streams and their stepping helpers.
#include "brenvoria/base/dir_stream.h"

#include <string>
#include <system_error>
#include <utility>

#include "brenvoria/base/file.h"

namespace brv::base {

namespace fs = std::filesystem;

// Follows symbolic links through fs::status. The error_code overload turns a missing path or a
// failed stat into a status that is not a regular file, so the result is false rather than an
// exception.
bool is_regular_file_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// Follows links just as is_regular_file_followed does, so a link to a directory counts, and any
// failure gives false.
bool is_directory_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

namespace {

// Drops entries whose name is empty or starts with a dot, as well as anything that is not a
// directory once links are followed.
bool is_visible_directory_entry(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name.front() != '.' && is_directory_followed(path);
}

// The next entry of the optional stream that passes `keep`; the stream is released at its end.
template <class Keep>
std::optional<fs::path> next_kept(std::optional<DirectoryStream>& stream, Keep keep) {
  // A stream that was released when it ran out yields nothing on every later call.
  if (!stream) return std::nullopt;
  while (auto path = stream->next_path()) {
    if (keep(*path)) return path;
  }
  // Resetting the optional closes the reader as soon as the listing is used up.
  stream.reset();
  return std::nullopt;
}

}  // namespace

std::optional<DirectoryStream> DirectoryStream::open(const fs::path& dir) {
  if (path_has_nul(dir)) return std::nullopt;
  auto reader = DirectoryReader::open(dir);
  if (!reader) return std::nullopt;
  return DirectoryStream{dir, std::move(*reader)};
}

// Adds '/' only when the directory text lacks one. For example, "fonts/" and "a.ttf" give
// "fonts/a.ttf", not "fonts//a.ttf".
std::optional<fs::path> DirectoryStream::next_path() {
  auto name = reader.next();
  if (!name) return std::nullopt;
  std::string joined = dir.string();
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += *name;
  return fs::path(std::move(joined));
}

// Unlike the optional-stream helpers, this leaves the stream open after its last entry.
std::optional<fs::path> next_regular_file(DirectoryStream& stream) {
  while (auto path = stream.next_path()) {
    if (is_regular_file_followed(*path)) return path;
  }
  return std::nullopt;
}

std::optional<fs::path> next_filtered_file(std::optional<DirectoryStream>& stream) {
  return next_kept(stream, is_regular_file_followed);
}

std::optional<fs::path> next_subdirectory(std::optional<DirectoryStream>& stream) {
  return next_kept(stream, is_visible_directory_entry);
}

// The lambda fills in is_font_file_entry's remaining parameter from its default, which naming the
// function alone could not do.
std::optional<fs::path> next_font_file(std::optional<DirectoryStream>& stream) {
  return next_kept(stream, [](const fs::path& path) { return is_font_file_entry(path); });
}

}  // namespace brv::base
