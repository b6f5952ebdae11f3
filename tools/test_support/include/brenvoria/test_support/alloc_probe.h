// Allocation probes for tests and benchmarks. The program's global operator new and delete are
// replaced (link the object library brv_alloc_probe, so the replacements are always taken) with
// malloc and free plus per-thread bookkeeping:
// - AllocationScope counts the calls to operator new made on its thread while it is alive, so a
//   test or a benchmark can show that a hot path allocates nothing. Cheap (one thread-local
//   store each way), so it may sit inside a timed loop.
// - PeakBytesProbe reports the highest number of live bytes that its thread held through
//   operator new while it was alive, counted from zero when it was made, so a test can bound
//   the memory a reader takes.
// Both look at their own thread only: work handed to other threads is not counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brv::test_support {

// Allocations counted on this thread (while a scope was armed) since the thread started.
[[nodiscard]] std::uint64_t counted_allocations() noexcept;

class AllocationScope {
 public:
  AllocationScope() noexcept;
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  // Allocations made on this thread since this scope was made.
  [[nodiscard]] std::uint64_t count() const noexcept;

 private:
  std::uint64_t start_;
  bool was_armed_;
};

class PeakBytesProbe {
 public:
  PeakBytesProbe() noexcept;
  ~PeakBytesProbe();
  PeakBytesProbe(const PeakBytesProbe&) = delete;
  PeakBytesProbe& operator=(const PeakBytesProbe&) = delete;

  [[nodiscard]] std::size_t peak_bytes() const noexcept;

 private:
  long long base_;
  long long outer_peak_;
  bool outer_armed_;
};

}  // namespace brv::test_support
