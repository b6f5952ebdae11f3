// The UTC save timestamp against dates printed by `date -u -d @N`.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "brenvoria/base/clock.h"
#include "brenvoria/test_support/fixed_clock.h"

namespace brv::base {
namespace {

using test_support::FixedClock;

// Each case runs a fixed nanosecond count through FixedClock and expects the formatted UTC text,
// so the table pins down two rules: fractions of a second are dropped, and any negative count
// prints as the epoch.
TEST(UtcTimestamp, MatchesTheSystemDateTool) {
  // kMax is 9,223,372,036 whole seconds after the epoch, the latest instant an int64 nanosecond
  // count can hold.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t nanos;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01 00:00:00"},
      {999'999'999, "1970-01-01 00:00:00"},  // whole seconds only
      {1'000'000'000, "1970-01-01 00:00:01"},
      {-1, "1970-01-01 00:00:00"},  // before 1970 counts as 0
      {std::numeric_limits<std::int64_t>::min(), "1970-01-01 00:00:00"},
      {951782399'000'000'000, "2000-02-28 23:59:59"},
      {951782400'000'000'000, "2000-02-29 00:00:00"},
      {1709251199'000'000'000, "2024-02-29 23:59:59"},
      {1772694489'000'000'000, "2026-03-05 07:08:09"},
      {4107542400'000'000'000, "2100-03-01 00:00:00"},
      {kMax, "2262-04-11 23:47:16"},
  };
  for (const auto& c : cases) {
    // The loop gives no case index, so the trace tags any failure with its input count.
    SCOPED_TRACE(c.nanos);
    EXPECT_EQ(utc_timestamp_now(FixedClock(c.nanos)), c.text);
  }
}

}  // namespace
}  // namespace brv::base
