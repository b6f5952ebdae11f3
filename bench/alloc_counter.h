// Allocation counting for benchmarks: the program's global operator new counts every call made
// on a thread while that thread holds an armed AllocationScope, so a benchmark can show that a
// hot path allocates nothing.
#pragma once

#include <cstdint>

namespace brv::bench {

// Allocations counted on this thread since the program started.
[[nodiscard]] std::uint64_t counted_allocations() noexcept;

// Arms counting on this thread for its lifetime. Keep it around the code under measurement
// only; cheap enough (one thread-local store each way) to sit inside a timed loop.
class AllocationScope {
 public:
  AllocationScope() noexcept;
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;
};

}  // namespace brv::bench
