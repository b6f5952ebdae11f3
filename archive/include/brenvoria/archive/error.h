// ArchiveError: the error of the archive layer and the virtual file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brv::archive {

// The read error of data that ends before a field or an entry is complete.
inline constexpr std::string_view kShortRead = "failed to fill whole buffer";

struct ArchiveError {
  enum class Kind : std::uint8_t {
    Io,             // "I/O error: {}"
    NotFound,       // "file not found in VFS: {}"
    NoTrailer,      // "no embedded vf trailer found in {}"
    InvalidText,    // "invalid CP932 path or text: {}"
    InvalidFormat,  // "invalid archive format ({}): {}"
    ExtractFailed,  // "failed to extract entry '{}': {}"
    Unsupported,    // "unsupported archive feature: {}"
  };

  Kind kind = Kind::Io;
  std::string subject;  // the error text, name, path or text of the variant
  std::string detail;   // InvalidFormat and ExtractFailed: the message

  [[nodiscard]] static ArchiveError io(std::string text);
  [[nodiscard]] static ArchiveError short_read();
  [[nodiscard]] static ArchiveError not_found(std::string name);
  [[nodiscard]] static ArchiveError no_trailer(const std::filesystem::path& path);
  [[nodiscard]] static ArchiveError invalid_format(const std::filesystem::path& path, std::string message);
  [[nodiscard]] static ArchiveError extract_failed(std::string entry_name, std::string message);

  [[nodiscard]] std::string message() const;
  friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

// A path as text for messages and source names: bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace brv::archive
