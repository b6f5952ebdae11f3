// The entry descrambler: scrambled entries store their payload cut into chunks in an order
// drawn from MwcRng; descramble_entry puts the chunks back.
//
// Layout: u32 chunk_size, u32 seed, then the chunks. For each stored chunk j in turn, one of
// the not yet placed chunks is chosen by index (v * (L - 1)) >> 32 from the ordered list of
// the L remaining ones; the last chunk therefore never moves. The selection uses an
// order-statistic (Fenwick) tree: the same choice as removing from an ordered list, in
// O(k log k) for k chunks.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "brenvoria/archive/error.h"

namespace brv::archive {

// Marsaglia's Mother-of-All multiply-with-carry generator.
class MwcRng {
 public:
  // Seeds from five xorshift32 steps of seed (a 0 seed becomes kZeroSeedReplacement) and
  // discards the first 19 values.
  explicit MwcRng(std::uint32_t seed) noexcept;
  std::uint32_t next_u32() noexcept;

 private:
  std::uint32_t x0_ = 0, x1_ = 0, x2_ = 0, x3_ = 0, carry_ = 0;
};

// The unscrambled payload (stored size - 8 bytes), or ExtractFailed for a short header or a
// zero chunk size.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ArchiveError> descramble_entry(
    std::string_view entry_name, std::span<const std::uint8_t> data);

}  // namespace brv::archive
