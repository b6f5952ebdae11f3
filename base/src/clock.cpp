// The system clock behind the injectable Clock interface: CLOCK_REALTIME for wall time,
// CLOCK_MONOTONIC for intervals.
#include "brenvoria/base/clock.h"

#include <time.h>

#include <limits>

#include <fmt/format.h>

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

std::string utc_timestamp_now(const Clock& clock) {
  const std::int64_t nanos = clock.wall_unix_nanos();
  const std::int64_t secs = nanos < 0 ? 0 : nanos / 1'000'000'000;
  const std::int64_t days = secs / 86400;
  const std::int64_t rest = secs % 86400;
  // Days since 1970-01-01 to a civil date, counted in 400-year eras from 0000-03-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace brv::base
