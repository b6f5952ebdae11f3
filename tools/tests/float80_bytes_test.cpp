// The extended-float encoder of the fixture writers against the machine's own x87 long double
// (an independent encoding of the same values) and against the reader of base/float80.h.
#include "brenvoria/tools/float80_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "brenvoria/base/float80.h"

namespace brv::tools {
namespace {

#if LDBL_MANT_DIG == 64
// Only where long double is the x87 format can its bytes be the reference.
std::array<std::uint8_t, 10> long_double_bytes(double v) {
  const long double wide = v;
  std::array<std::uint8_t, 10> out{};
  std::memcpy(out.data(), &wide, out.size());
  return out;
}

TEST(ExtendedBytes, MatchesTheLongDoubleLayout) {
  using L = std::numeric_limits<double>;
  const double cases[] = {0.0,        -0.0,         1.0,          -2.0,         1.5,           -0.1,
                          L::min(),   L::max(),     -L::max(),    L::denorm_min(), 3 * L::denorm_min(),
                          L::min() - L::denorm_min(), L::infinity(), -L::infinity(), L::quiet_NaN()};
  for (const double v : cases) EXPECT_EQ(extended_bytes(v), long_double_bytes(v)) << v;

  // Random bit patterns cover every exponent band, subnormals included.
  std::mt19937_64 rng(0x5eed);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(rng());
    if (std::isnan(v)) continue;
    ASSERT_EQ(extended_bytes(v), long_double_bytes(v)) << std::bit_cast<std::uint64_t>(v);
  }
}
#endif

TEST(ExtendedBytes, ReadsBackExactly) {
  // Every double from 2^-1011 up comes back bit for bit. (The reader scales the 64-bit mantissa
  // by 2^(exponent - 63); below 2^-1011 that power is under 2^-1074, which its rules make zero.)
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(rng());
    if (std::fabs(v) < 0x1p-1011) continue;
    const double back = base::f80_to_double(extended_bytes(v), base::F80Rule::ExactPower);
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << v;
    }
  }
  // NaN keeps its sign; the raw form writes the fields as given.
  EXPECT_EQ(extended_bytes(-std::numeric_limits<double>::quiet_NaN())[9], 0xFF);
  const std::array<std::uint8_t, 10> raw = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x34, 0x12};
  EXPECT_EQ(extended_bytes(0x0102'0304'0506'0708ull, 0x1234), raw);
}

}  // namespace
}  // namespace brv::tools
