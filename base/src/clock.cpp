// The system clock behind the injectable Clock interface: CLOCK_REALTIME for wall time,
// CLOCK_MONOTONIC for intervals.
#include "brenvoria/base/clock.h"

#include <time.h>

#include <limits>

#include "brenvoria/base/num.h"

namespace brv::base {
namespace {

// Seconds and nanoseconds to nanoseconds, saturating instead of overflowing (the int64 range
// ends in the year 2262).
std::int64_t to_nanos(const timespec& ts) noexcept {
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(ts.tv_sec), std::int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, static_cast<std::int64_t>(ts.tv_nsec), &ns)) {
    return ts.tv_sec < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return ns;
}

class SystemClock final : public Clock {
 public:
  std::int64_t wall_unix_nanos() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return to_nanos(ts);
  }
  std::uint64_t monotonic_nanos() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return saturate_cast<std::uint64_t>(to_nanos(ts));
  }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace brv::base
