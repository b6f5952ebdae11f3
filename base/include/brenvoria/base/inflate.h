// zlib streams inflated with an output cap, and the CRC-32 that goes with them. Every reader
// that inflates goes through inflate_zlib, so memory and time stay bounded by the cap whatever
// a stream claims; zlib itself stays private to base.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>

#include "brenvoria/base/bytes.h"

namespace brv::base {

struct InflateError {
  enum class Kind : std::uint8_t {
    InitFailed,   // zlib could not set up a stream (it fails only for lack of memory)
    OutOfMemory,  // zlib or the output buffer ran out of memory
    TooLarge,     // the whole output passes the cap
    Truncated,    // the data ends before the stream does
    Corrupt,      // the stream is no valid zlib data (zlib_code and zlib_text say more)
  };
  Kind kind;
  int zlib_code = 0;       // zlib's return code where it gave the failure
  std::string zlib_text;   // zlib's own description, when it gave one
  std::uint64_t cap = 0;   // TooLarge: the cap passed

  // "out of memory", "inflated data exceeds the limit of N bytes", "incomplete deflate
  // stream" or "corrupt deflate stream". Readers with texts of their own build them from the
  // fields.
  [[nodiscard]] std::string message() const;
};

// Inflates one zlib stream (with its header) to its end marker; bytes after the marker are
// ignored. The first `keep` bytes of output are returned; the rest is inflated into a small
// scratch buffer and dropped, so corruption and the cap are judged over the whole stream while
// the memory held stays what the caller keeps. A stream whose whole output passes `cap` bytes
// fails as TooLarge. Out of memory is an error, never an exception.
[[nodiscard]] std::expected<Bytes, InflateError> inflate_zlib(
    std::span<const std::uint8_t> in, std::uint64_t keep,
    std::uint64_t cap = std::numeric_limits<std::uint64_t>::max());

// CRC-32 (IEEE 802.3, as zlib and PNG use it) of any length of bytes.
[[nodiscard]] std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace brv::base
