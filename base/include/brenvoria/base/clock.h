// The one injectable clock. Engine code reads no clock of its own: the few places that need
// wall time or a monotonic time (save timestamps, reports, frame-pacing statistics) take a
// Clock, so tests can fix the time.
#pragma once

#include <cstdint>
#include <string>

namespace brv::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since 1970-01-01 00:00:00 UTC (negative before it).
  [[nodiscard]] virtual std::int64_t wall_unix_nanos() const = 0;
  // Nanoseconds on a monotonic clock with an arbitrary origin.
  [[nodiscard]] virtual std::uint64_t monotonic_nanos() const = 0;
};

// The process-wide system clock.
[[nodiscard]] const Clock& system_clock();

// The clock's whole seconds as a UTC date and time, "YYYY-MM-DD HH:MM:SS" (proleptic
// Gregorian); a time before 1970 counts as 1970-01-01 00:00:00. A pure formatter: save files
// stamp their time with it.
[[nodiscard]] std::string utc_timestamp_now(const Clock& clock);

}  // namespace brv::base
