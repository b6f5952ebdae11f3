// Shared helpers of the archive tests: byte helpers, and the shared scratch directory and file
// helpers under the names the archive tests use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brenvoria/test_support/temp_dir.h"

namespace brv::archive::testing {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Deterministic, poorly compressible-but-not-random test data.
inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x % 23 + 'a');
  }
  return out;
}

}  // namespace brv::archive::testing
