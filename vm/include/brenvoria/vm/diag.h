// Records the VM keeps about where it has been: the ring of recently started commands and the
// read positions (each script's executed command indexes, kept as a set of disjoint intervals so
// that a long script read from start to end costs one entry, not one per command).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brv::vm {

// One command started by the run step: a fixed record, so keeping it costs no allocation. The
// script is an id that the ring interned; the text form is made only when a fault is reported.
struct RecentOp {
  std::uint32_t script = 0;
  std::uint64_t ip = 0;
  std::uint8_t kind = 0;
  bool operator==(const RecentOp&) const = default;
};

// How many commands the recent-operations ring keeps.
inline constexpr std::size_t kRecentOpsCapacity = 64;

// The last kRecentOpsCapacity commands started, oldest first, in a fixed array.
class RecentOpRing {
 public:
  // The id of a script name, interned on first sight (a name costs an allocation once).
  std::uint32_t intern(std::string_view script);
  [[nodiscard]] const std::string& script_name(std::uint32_t id) const { return names_[id]; }

  void push(std::uint32_t script, std::uint64_t ip, std::uint8_t kind) noexcept {
    ops_[(first_ + size_) % kRecentOpsCapacity] = RecentOp{script, ip, kind};
    if (size_ < kRecentOpsCapacity) {
      ++size_;
    } else {
      first_ = (first_ + 1) % kRecentOpsCapacity;
    }
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  // i = 0 is the oldest.
  [[nodiscard]] const RecentOp& operator[](std::size_t i) const noexcept {
    return ops_[(first_ + i) % kRecentOpsCapacity];
  }
  [[nodiscard]] const RecentOp& front() const noexcept { return (*this)[0]; }
  [[nodiscard]] const RecentOp& back() const noexcept { return (*this)[size_ - 1]; }
  void clear() noexcept {
    first_ = 0;
    size_ = 0;
  }
  // "script:ip:0xKK(KindName)".
  [[nodiscard]] std::string render(const RecentOp& op) const;

 private:
  std::array<RecentOp, kRecentOpsCapacity> ops_{};
  std::size_t first_ = 0;
  std::size_t size_ = 0;
  std::vector<std::string> names_;
};

// A set of 64-bit positions stored as disjoint, non-adjacent closed intervals [first, last].
class IntervalSet {
 public:
  [[nodiscard]] bool contains(std::uint64_t v) const;
  void insert(std::uint64_t v);
  // Adds v; true when it was there already.
  bool mark(std::uint64_t v) {
    if (contains(v)) return true;
    insert(v);
    return false;
  }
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

// The read positions of every script, by read-position key. The run step reaches the set of
// the running script through a pointer it keeps between steps; generation() changes whenever
// a set may have been removed and differs between any two objects (a copy gets its own), which
// tells it to look the set up again.
class ReadPositions {
 public:
  using Map = std::map<std::string, IntervalSet, std::less<>>;

  ReadPositions() noexcept : generation_(next_generation()) {}
  ReadPositions(const ReadPositions& o) : sets_(o.sets_), generation_(next_generation()) {}
  ReadPositions(ReadPositions&& o) noexcept : sets_(std::move(o.sets_)), generation_(next_generation()) {
    o.generation_ = next_generation();
  }
  ReadPositions& operator=(const ReadPositions& o) {
    sets_ = o.sets_;
    generation_ = next_generation();
    return *this;
  }
  ReadPositions& operator=(ReadPositions&& o) noexcept {
    sets_ = std::move(o.sets_);
    generation_ = next_generation();
    o.generation_ = next_generation();
    return *this;
  }
  ~ReadPositions() = default;

  [[nodiscard]] bool contains(std::string_view script, std::uint64_t at) const;
  void mark(std::string_view script, std::uint64_t at);
  // The set of a key, made empty when missing; valid until the generation changes.
  IntervalSet& set_of_key(std::string_view key);

  [[nodiscard]] bool empty() const noexcept { return sets_.empty(); }
  [[nodiscard]] const Map& by_key() const noexcept { return sets_; }
  void clear() noexcept {
    sets_.clear();
    generation_ = next_generation();
  }
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }

 private:
  static std::uint64_t next_generation() noexcept {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  Map sets_;
  std::uint64_t generation_ = 0;
};

}  // namespace brv::vm
