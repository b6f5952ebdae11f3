// Records the VM keeps about where it has been: the ring of recently started commands and the
// read positions (each script's executed command indexes, kept as a set of disjoint intervals so
// that a long script read from start to end costs one entry, not one per command).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brv::vm {

// One command started by the run step.
struct RecentOp {
  std::string script;
  std::uint64_t ip = 0;
  std::uint8_t kind = 0;
  std::string kind_name;
  bool operator==(const RecentOp&) const = default;
};

// How many commands the recent-operations ring keeps.
inline constexpr std::size_t kRecentOpsCapacity = 64;

// A set of 64-bit positions stored as disjoint, non-adjacent closed intervals [first, last].
class IntervalSet {
 public:
  [[nodiscard]] bool contains(std::uint64_t v) const;
  void insert(std::uint64_t v);
  // Adds every position of [first, last]; nothing when first > last.
  void insert_range(std::uint64_t first, std::uint64_t last);
  [[nodiscard]] bool empty() const noexcept { return ranges_.empty(); }
  void clear() noexcept { ranges_.clear(); }
  // The intervals in ascending order.
  [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges() const {
    return {ranges_.begin(), ranges_.end()};
  }
  bool operator==(const IntervalSet&) const = default;

 private:
  std::map<std::uint64_t, std::uint64_t> ranges_;  // first -> last
};

// The read-position key of a script name: A-Z lowered, nothing else changed.
[[nodiscard]] std::string read_position_key(std::string_view script);

}  // namespace brv::vm
