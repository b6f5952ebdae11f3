// Construction and message texts of ArchiveError.
#include "brenvoria/archive/error.h"

#include <utility>

#include "brenvoria/base/message.h"
#include "brenvoria/base/utf8.h"

namespace brv::archive {

ArchiveError ArchiveError::io(std::string text) { return {Kind::Io, std::move(text), {}}; }

// A short read is an Io error with the fixed kShortRead text, so truncated fields all compare
// equal under operator==, wherever the data ended.
ArchiveError ArchiveError::short_read() { return io(std::string(kShortRead)); }

ArchiveError ArchiveError::not_found(std::string name) { return {Kind::NotFound, std::move(name), {}}; }

// The subject is path_text(path), so a path whose bytes are not UTF-8 still gives printable text,
// with U+FFFD in place of those bytes.
ArchiveError ArchiveError::no_trailer(const std::filesystem::path& path) {
  return {Kind::NoTrailer, path_text(path), {}};
}

ArchiveError ArchiveError::invalid_format(const std::filesystem::path& path, std::string message) {
  return {Kind::InvalidFormat, path_text(path), std::move(message)};
}

ArchiveError ArchiveError::extract_failed(std::string entry_name, std::string message) {
  return {Kind::ExtractFailed, std::move(entry_name), std::move(message)};
}

// Only InvalidFormat and ExtractFailed use detail. For example, not_found("a/b.png").message()
// gives "file not found in VFS: a/b.png".
std::string ArchiveError::message() const {
  switch (kind) {
    case Kind::Io:
      return base::message("I/O error: {}", subject);
    case Kind::NotFound:
      return base::message("file not found in VFS: {}", subject);
    case Kind::NoTrailer:
      return base::message("no embedded vf trailer found in {}", subject);
    case Kind::InvalidText:
      return base::message("invalid CP932 path or text: {}", subject);
    case Kind::InvalidFormat:
      return base::message("invalid archive format ({}): {}", subject, detail);
    case Kind::ExtractFailed:
      return base::message("failed to extract entry '{}': {}", subject, detail);
    case Kind::Unsupported:
      return base::message("unsupported archive feature: {}", subject);
  }
  // Reached only for a Kind outside the listed enumerators, such as a value cast from a byte; it
  // still gives a message rather than leaving the function without a return.
  return base::message("archive error: {}", subject);
}

std::string path_text(const std::filesystem::path& path) { return base::utf8_lossy(path.native()); }

}  // namespace brv::archive
