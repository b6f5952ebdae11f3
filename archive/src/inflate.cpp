// inflate_entry and entry_crc32: zlib streams inflated with an output cap, and CRC-32 over
// buffers of any length.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/base/message.h"

namespace brv::archive {

namespace {

ArchiveError zlib_failed(std::string_view name, std::string_view why) {
  return ArchiveError::extract_failed(std::string(name), base::message("zlib decompress failed: {}", why));
}

// Output memory: the buffer first reserves eight times the input (zlib data of game assets
// rarely expands more). Reserving takes address space only; the vector's size grows a step at
// a time just ahead of the output, so pages are touched only where output lands. A stream that
// outgrows its reservation doubles it (copying what is there) until the next doubling would
// pass a quarter of the cap; then the whole cap is reserved at once. So a stream that runs into
// the cap holds the cap plus at most a quarter of it, never the cap plus a half-sized
// predecessor. Only a result much smaller than its grown reservation is copied into a buffer
// of its own size.
constexpr std::uint64_t kMinFirstBuffer = 64 * 1024;
constexpr std::size_t kGrowStep = 1u << 20;

std::expected<Bytes, ArchiveError> inflate_capped(std::string_view entry_name, std::span<const std::uint8_t> bytes,
                                                  std::uint64_t cap);

}  // namespace

std::expected<Bytes, ArchiveError> inflate_entry(std::string_view entry_name, std::span<const std::uint8_t> bytes,
                                                 std::uint64_t cap) {
  // The reservation can fail where address space is scarce: an error, not an abort.
  try {
    return inflate_capped(entry_name, bytes, cap);
  } catch (const std::bad_alloc&) {
    return std::unexpected(zlib_failed(entry_name, "out of memory"));
  }
}

namespace {

std::expected<Bytes, ArchiveError> inflate_capped(std::string_view entry_name, std::span<const std::uint8_t> bytes,
                                                  std::uint64_t cap) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::unexpected(zlib_failed(entry_name, "out of memory"));
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};

  cap = std::min<std::uint64_t>(cap, SIZE_MAX);
  Bytes out;
  const std::uint64_t guess = std::max<std::uint64_t>(kMinFirstBuffer, static_cast<std::uint64_t>(bytes.size()) * 8);
  const auto first_capacity = static_cast<std::size_t>(std::min(cap, guess));
  out.reserve(first_capacity);

  const std::uint8_t* in = bytes.data();
  std::size_t in_left = bytes.size();
  std::size_t produced = 0;
  for (;;) {
    if (zs.avail_in == 0 && in_left != 0) {
      const std::size_t n = std::min<std::size_t>(in_left, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = static_cast<uInt>(n);
      in += n;
      in_left -= n;
    }
    if (produced == out.size()) {
      if (out.size() >= cap) {
        // Full at the cap: the stream may still end here without more output. Ask for one
        // more byte to tell the two apart.
        std::uint8_t probe = 0;
        zs.next_out = &probe;
        zs.avail_out = 1;
        const int r = inflate(&zs, Z_NO_FLUSH);
        if (r == Z_STREAM_END && zs.avail_out == 1) break;
        if (zs.avail_out == 0) {
          return std::unexpected(zlib_failed(
              entry_name, base::message("inflated data exceeds the limit of {} bytes", cap)));
        }
        if (r == Z_DATA_ERROR || r == Z_NEED_DICT) return std::unexpected(zlib_failed(entry_name, "corrupt deflate stream"));
        if (r == Z_MEM_ERROR) return std::unexpected(zlib_failed(entry_name, "out of memory"));
        if (zs.avail_in == 0 && in_left == 0) return std::unexpected(zlib_failed(entry_name, "incomplete deflate stream"));
        continue;
      }
      if (out.size() == out.capacity()) {
        std::uint64_t next = std::max<std::uint64_t>(kMinFirstBuffer, static_cast<std::uint64_t>(out.capacity()) * 2);
        if (next > cap / 4) next = cap;
        out.reserve(static_cast<std::size_t>(std::min(next, cap)));
      }
      const std::size_t room = std::min<std::size_t>(kGrowStep, out.capacity() - out.size());
      out.resize(out.size() + room);
    }
    const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(room);
    const int r = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (r == Z_STREAM_END) break;
    if (r == Z_OK) continue;
    if (r == Z_BUF_ERROR) {
      // No progress possible: either the output is full (grown above) or the input is gone.
      if (zs.avail_in == 0 && in_left == 0) return std::unexpected(zlib_failed(entry_name, "incomplete deflate stream"));
      continue;
    }
    if (r == Z_MEM_ERROR) return std::unexpected(zlib_failed(entry_name, "out of memory"));
    return std::unexpected(zlib_failed(entry_name, "corrupt deflate stream"));
  }
  out.resize(produced);
  if (out.capacity() > first_capacity && out.capacity() / 2 > produced) out.shrink_to_fit();
  return out;
}

}  // namespace

std::uint32_t entry_crc32(std::span<const std::uint8_t> bytes) noexcept {
  return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

}  // namespace brv::archive
