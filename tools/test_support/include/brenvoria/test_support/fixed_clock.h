// A clock for tests: the wall time is whatever the test sets, the monotonic time stays 0.
#pragma once

#include <cstdint>

#include "brenvoria/base/clock.h"

namespace brv::test_support {

class FixedClock final : public base::Clock {
 public:
  explicit FixedClock(std::int64_t nanos = 0) : nanos(nanos) {}
  [[nodiscard]] std::int64_t wall_unix_nanos() const override { return nanos; }
  [[nodiscard]] std::uint64_t monotonic_nanos() const override { return 0; }

  std::int64_t nanos;
};

}  // namespace brv::test_support
