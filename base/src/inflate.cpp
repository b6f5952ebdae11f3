// The capped zlib inflate and CRC-32.
#include "brenvoria/base/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <new>

#include "brenvoria/base/message.h"

namespace brv::base {

namespace {

// Output memory: the buffer first reserves eight times the input (zlib data of game assets
// rarely expands more). Reserving takes address space only; the vector's size grows a step at
// a time just ahead of the output, so pages are touched only where output lands. A stream that
// outgrows its reservation doubles it (copying what is there) until the next doubling would
// pass a quarter of what is kept; then all of that is reserved at once. So a stream that runs
// into the limit holds it plus at most a quarter of it, never it plus a half-sized
// predecessor. Only a result much smaller than its grown reservation is copied into a buffer
// of its own size.
constexpr std::uint64_t kMinFirstBuffer = 64 * 1024;
constexpr std::size_t kGrowStep = 1u << 20;
// Output past what is kept lands here and is only counted.
constexpr std::size_t kScratchBytes = 32 * 1024;

InflateError zlib_error(InflateError::Kind kind, int code, const z_stream& zs) {
  return InflateError{.kind = kind, .zlib_code = code, .zlib_text = zs.msg != nullptr ? zs.msg : "", .cap = 0};
}

std::expected<Bytes, InflateError> inflate_impl(std::span<const std::uint8_t> bytes, std::uint64_t keep,
                                                std::uint64_t cap) {
  z_stream zs{};
  if (const int r = inflateInit(&zs); r != Z_OK) {
    return std::unexpected(zlib_error(InflateError::Kind::InitFailed, r, zs));
  }
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};

  keep = std::min({keep, cap, std::uint64_t{SIZE_MAX}});
  Bytes out;
  const std::uint64_t guess = std::max<std::uint64_t>(kMinFirstBuffer, static_cast<std::uint64_t>(bytes.size()) * 8);
  const auto first_capacity = static_cast<std::size_t>(std::min(keep, guess));
  out.reserve(first_capacity);
  std::array<std::uint8_t, kScratchBytes> scratch;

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
      if (out.size() == out.capacity()) {
        std::uint64_t next = std::max<std::uint64_t>(kMinFirstBuffer, static_cast<std::uint64_t>(out.capacity()) * 2);
        if (next > keep / 4) next = keep;
        out.reserve(static_cast<std::size_t>(std::min(next, keep)));
      }
      const std::size_t room = std::min<std::size_t>(kGrowStep, out.capacity() - out.size());
      out.resize(out.size() + room);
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
    if (total > cap) {
      return std::unexpected(
          InflateError{.kind = InflateError::Kind::TooLarge, .zlib_code = 0, .zlib_text = {}, .cap = cap});
    }
    if (r == Z_STREAM_END) break;
    if (r == Z_OK) continue;
    if (r == Z_BUF_ERROR) {
      // No progress possible: the output always has room, so the input is gone.
      if (zs.avail_in == 0 && in_left == 0) return std::unexpected(zlib_error(InflateError::Kind::Truncated, r, zs));
      continue;
    }
    if (r == Z_MEM_ERROR) return std::unexpected(zlib_error(InflateError::Kind::OutOfMemory, r, zs));
    return std::unexpected(zlib_error(InflateError::Kind::Corrupt, r, zs));
  }
  out.resize(produced);
  if (out.capacity() > first_capacity && out.capacity() / 2 > produced) out.shrink_to_fit();
  return out;
}

}  // namespace

std::string InflateError::message() const {
  switch (kind) {
    case Kind::InitFailed:
    case Kind::OutOfMemory:
      return "out of memory";
    case Kind::TooLarge:
      return base::message("inflated data exceeds the limit of {} bytes", cap);
    case Kind::Truncated:
      return "incomplete deflate stream";
    case Kind::Corrupt:
      return "corrupt deflate stream";
  }
  return "corrupt deflate stream";
}

std::expected<Bytes, InflateError> inflate_zlib(std::span<const std::uint8_t> in, std::uint64_t keep,
                                                std::uint64_t cap) {
  // The reservation can fail where address space is scarce: an error, not an abort.
  try {
    return inflate_impl(in, keep, cap);
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        InflateError{.kind = InflateError::Kind::OutOfMemory, .zlib_code = Z_MEM_ERROR, .zlib_text = {}, .cap = 0});
  }
}

std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes) noexcept {
  return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

}  // namespace brv::base
