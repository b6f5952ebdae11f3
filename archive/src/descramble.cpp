// MwcRng and the entry descrambler.
#include "brenvoria/archive/descramble.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "brenvoria/archive/format_constants.h"
#include "brenvoria/base/bytes.h"
#include "brenvoria/base/message.h"

namespace brv::archive {

namespace {

std::uint32_t xorshift32(std::uint32_t s) noexcept {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Order-statistic tree over positions 0..n-1, all present at the start: select(i) removes and
// returns the i-th (0-based) position still present. Index is 32-bit where the count allows,
// halving the tree's memory for large entries with tiny chunks.
template <class Index>
class RemainingSet {
 public:
  explicit RemainingSet(std::uint64_t n) : tree_(static_cast<std::size_t>(n) + 1) {
    // Every position present: node i covers lowbit(i) positions.
    for (std::size_t i = 1; i < tree_.size(); ++i) tree_[i] = static_cast<Index>(i & (~i + 1));
    top_ = std::bit_floor(static_cast<std::size_t>(n == 0 ? 1 : n));
  }

  std::uint64_t take(std::uint64_t i) {
    // Binary lifting: the largest prefix whose count is <= i, then the next position.
    std::size_t pos = 0;
    std::uint64_t rest = i;
    for (std::size_t step = top_; step != 0; step >>= 1) {
      const std::size_t next = pos + step;
      if (next < tree_.size() && tree_[next] <= rest) {
        pos = next;
        rest -= tree_[next];
      }
    }
    // pos is the 1-based index before the chosen one; remove the chosen (1-based pos + 1).
    for (std::size_t k = pos + 1; k < tree_.size(); k += k & (~k + 1)) --tree_[k];
    return pos;
  }

 private:
  std::vector<Index> tree_;
  std::size_t top_;
};

template <class Index>
void place_chunks(std::uint32_t seed, std::uint64_t k, std::uint64_t chunk, const std::uint8_t* payload,
                  std::uint64_t payload_size, std::uint8_t* out) {
  RemainingSet<Index> remaining(k);
  MwcRng rng(seed ^ format::kScrambleSeedMask);
  for (std::uint64_t j = 0; j < k; ++j) {
    const std::uint64_t left = k - j;
    std::uint64_t i = 0;
    if (left >= 2) i = (static_cast<std::uint64_t>(rng.next_u32()) * (left - 1)) >> 32;
    const std::uint64_t c = remaining.take(i);
    // Stored chunk j is original chunk c. Only the last chunk can be short, and it is always
    // chosen last (c == k - 1 when j == k - 1), so source and target lengths agree.
    const std::uint64_t src = j * chunk;
    const std::uint64_t dst = c * chunk;
    const std::uint64_t len = std::min(chunk, payload_size - src);
    std::memcpy(out + dst, payload + src, static_cast<std::size_t>(len));
  }
}

}  // namespace

MwcRng::MwcRng(std::uint32_t seed) noexcept {
  std::uint32_t s = seed == 0 ? format::kZeroSeedReplacement : seed;
  s = xorshift32(s);
  x0_ = s;
  s = xorshift32(s);
  x1_ = s;
  s = xorshift32(s);
  x2_ = s;
  s = xorshift32(s);
  x3_ = s;
  s = xorshift32(s);
  carry_ = s;
  for (int i = 0; i < 19; ++i) (void)next_u32();
}

std::uint32_t MwcRng::next_u32() noexcept {
  const std::uint64_t sum = 2111111111ull * x3_ + 1492ull * x2_ + 1776ull * x1_ + 5115ull * x0_ + carry_;
  x3_ = x2_;
  x2_ = x1_;
  x1_ = x0_;
  x0_ = static_cast<std::uint32_t>(sum);
  carry_ = static_cast<std::uint32_t>(sum >> 32);
  return x0_;
}

std::expected<std::vector<std::uint8_t>, ArchiveError> descramble_entry(std::string_view entry_name,
                                                                        std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  if (n < 8) {
    return std::unexpected(ArchiveError::extract_failed(
        std::string(entry_name), base::message("scrambled entry shorter than 8-byte header ({} bytes)", n)));
  }
  if (n == 8) return std::vector<std::uint8_t>{};
  const std::uint32_t chunk = base::load_le32(data.data());
  const std::uint32_t seed = base::load_le32(data.data() + 4);
  if (chunk == 0) {
    return std::unexpected(
        ArchiveError::extract_failed(std::string(entry_name), std::string("scrambled chunk_size is 0")));
  }
  const std::uint64_t p = n - 8;
  const std::uint64_t k = (p - 1) / chunk + 1;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(p));
  if (k <= std::numeric_limits<std::uint32_t>::max()) {
    place_chunks<std::uint32_t>(seed, k, chunk, data.data() + 8, p, out.data());
  } else {
    place_chunks<std::uint64_t>(seed, k, chunk, data.data() + 8, p, out.data());
  }
  return out;
}

}  // namespace brv::archive
