// inflate_with_limit: the zlib routine of layered images, for the XML header and the layer
// payloads, on base's capped inflate: output past the bytes the caller keeps is only counted,
// so a stream's size limit and its corruption are judged over the whole stream while the
// memory held stays what the caller can use.
#include <fmt/format.h>

#include <algorithm>

#include "brenvoria/base/inflate.h"
#include "brenvoria/formats/vsk.h"

namespace brv::formats {

std::expected<std::vector<std::uint8_t>, FormatError> inflate_with_limit(std::string_view label,
                                                                         std::span<const std::uint8_t> bytes,
                                                                         std::uint64_t keep) {
  auto out = base::inflate_zlib(bytes, std::min(keep, kVskMaxInflatedBytes), kVskMaxInflatedBytes);
  if (out) return std::move(*out);
  const base::InflateError& e = out.error();
  using Kind = base::InflateError::Kind;
  switch (e.kind) {
    case Kind::InitFailed:
    case Kind::OutOfMemory:
      return std::unexpected(FormatError::zlib(label, "out of memory"));
    case Kind::TooLarge:
      return std::unexpected(
          FormatError::invalid_data("VSK", fmt::format("{}: decompressed payload exceeds size limit", label)));
    case Kind::Truncated:
      return std::unexpected(FormatError::zlib(label, "unexpected end of compressed stream"));
    case Kind::Corrupt:
      break;
  }
  return std::unexpected(FormatError::zlib(label, e.zlib_text.empty() ? "corrupt deflate stream" : e.zlib_text));
}

std::expected<std::vector<std::uint8_t>, FormatError> inflate_with_limit(std::string_view label,
                                                                         std::span<const std::uint8_t> bytes) {
  return inflate_with_limit(label, bytes, kVskMaxInflatedBytes);
}

}  // namespace brv::formats
