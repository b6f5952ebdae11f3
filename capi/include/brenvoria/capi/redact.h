// Redaction of host paths in texts that leave the engine in the state report: the session's
// directories become markers ("<game>", "<save>", "<cache>") and the text is cut to a bounded
// length, so a report never shows where the host keeps its files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace brv::capi {

// The most bytes a redacted text keeps.
inline constexpr std::size_t kMaxRedactedBytes = 512;
// Paths whose text is shorter than this are not replaced (a lone "/" would take every slash).
inline constexpr std::size_t kMinRedactedPathBytes = 2;

// One directory and the marker that replaces it.
struct PathMarker {
  std::filesystem::path path;
  std::string_view marker;
};

// The text with each path replaced by its marker, in the order given, each over the result of
// the one before: the path's bytes are read as UTF-8 (invalid sequences as U+FFFD), paths
// shorter than kMinRedactedPathBytes are skipped, and every non-overlapping occurrence from the
// left is replaced, byte for byte. The result is then cut to the longest prefix of at most
// kMaxRedactedBytes that ends on a UTF-8 character boundary.
[[nodiscard]] std::string redact_paths(std::string_view text, std::span<const PathMarker> paths);

}  // namespace brv::capi
