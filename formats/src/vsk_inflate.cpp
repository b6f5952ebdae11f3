// inflate_with_limit: the zlib routine of layered images, for the XML header and the layer
// payloads. Output past the bytes the caller keeps goes through a small scratch buffer and is
// only counted, so a stream's size limit and its corruption are judged over the whole stream
// while the memory held stays what the caller can use.
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <new>

#include "brenvoria/formats/vsk.h"

namespace brv::formats {

namespace {

constexpr std::size_t kFirstBuffer = 64 * 1024;
constexpr std::size_t kScratchBytes = 32 * 1024;

FormatError too_large(std::string_view label) {
  return FormatError::invalid_data("VSK", fmt::format("{}: decompressed payload exceeds size limit", label));
}

std::expected<std::vector<std::uint8_t>, FormatError> inflate_keep(std::string_view label,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   std::uint64_t keep) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::unexpected(FormatError::zlib(label, "out of memory"));
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};

  keep = std::min(keep, kVskMaxInflatedBytes);
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, kScratchBytes> scratch;
  const std::uint64_t guess = std::max<std::uint64_t>(kFirstBuffer, static_cast<std::uint64_t>(bytes.size()) * 8);
  out.resize(static_cast<std::size_t>(std::min(keep, guess)));

  const std::uint8_t* in = bytes.data();
  std::size_t in_left = bytes.size();
  std::size_t produced = 0;  // bytes kept in `out`
  std::uint64_t total = 0;   // bytes the stream has produced
  for (;;) {
    if (zs.avail_in == 0 && in_left != 0) {
      const std::size_t n = std::min<std::size_t>(in_left, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = static_cast<uInt>(n);
      in += n;
      in_left -= n;
    }
    const bool keeping = produced < keep;
    if (keeping && produced == out.size()) {
      const std::uint64_t next = std::max<std::uint64_t>(kFirstBuffer, static_cast<std::uint64_t>(out.size()) * 2);
      out.resize(static_cast<std::size_t>(std::min(keep, next)));
    }
    std::size_t room = 0;
    if (keeping) {
      room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
      zs.next_out = out.data() + produced;
    } else {
      room = scratch.size();
      zs.next_out = scratch.data();
    }
    zs.avail_out = static_cast<uInt>(room);
    const int r = inflate(&zs, Z_NO_FLUSH);
    const std::size_t got = room - zs.avail_out;
    if (keeping) produced += got;
    total += got;
    if (total > kVskMaxInflatedBytes) return std::unexpected(too_large(label));
    if (r == Z_STREAM_END) break;
    if (r == Z_OK) continue;
    if (r == Z_BUF_ERROR) {
      if (zs.avail_in == 0 && in_left == 0) {
        return std::unexpected(FormatError::zlib(label, "unexpected end of compressed stream"));
      }
      continue;
    }
    if (r == Z_MEM_ERROR) return std::unexpected(FormatError::zlib(label, "out of memory"));
    return std::unexpected(FormatError::zlib(label, zs.msg != nullptr ? zs.msg : "corrupt deflate stream"));
  }
  out.resize(produced);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FormatError> inflate_with_limit(std::string_view label,
                                                                         std::span<const std::uint8_t> bytes,
                                                                         std::uint64_t keep) {
  try {
    return inflate_keep(label, bytes, keep);
  } catch (const std::bad_alloc&) {
    return std::unexpected(FormatError::zlib(label, "out of memory"));
  }
}

std::expected<std::vector<std::uint8_t>, FormatError> inflate_with_limit(std::string_view label,
                                                                         std::span<const std::uint8_t> bytes) {
  return inflate_with_limit(label, bytes, kVskMaxInflatedBytes);
}

}  // namespace brv::formats
