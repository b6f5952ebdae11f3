// Tests of the numeric helpers: saturating float-to-int, rounding, wrapping script arithmetic
// and checked size arithmetic.
#include "brenvoria/base/num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace brv::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A NaN input must give 0 for every target type; the Int32 cases also negate it, which flips only
// the sign bit, so both NaN signs are covered.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

template <class T>
struct FloatCase {
  double in;
  T want;
};

// Runs saturate_cast on every case and streams the input into the failure message, so a failing
// row can be told apart from the others in the list.
template <class T>
void expect_saturate(const std::vector<FloatCase<T>>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(saturate_cast<T>(c.in), c.want) << "input " << c.in;
  }
}

TEST(SaturateCast, Int32) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // Conversion truncates toward zero (1.9 gives 1, -1.9 gives -1), so any input strictly between
  // hi and hi + 1, such as 2147483647.9, stays at hi, while -2147483648.9 truncates to exactly lo.
  expect_saturate<std::int32_t>({
      {kNan, 0},
      {-kNan, 0},
      {kInf, hi},
      {-kInf, lo},
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {2147483647.0, hi},
      {2147483647.9, hi},
      {2147483648.0, hi},
      {-2147483648.0, lo},
      {-2147483648.9, lo},
      {-2147483649.0, lo},
      {1e300, hi},
      {-1e300, lo},
  });
}

TEST(SaturateCast, Int64) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  // 2^63 is one past the int64 maximum and must saturate; doubles just below 2^63 are 1024 apart,
  // so the nearest one below is 2^63 - 1024 = 9223372036854774784, which fits and converts without
  // loss.
  const double two63 = std::ldexp(1.0, 63);
  expect_saturate<std::int64_t>({
      {kNan, 0},
      {kInf, hi},
      {-kInf, lo},
      {two63, hi},
      // The largest double below 2^63 converts exactly.
      {std::nextafter(two63, 0.0), 9223372036854774784},
      {-two63, lo},
      {std::nextafter(-two63, -kInf), lo},
      {std::nextafter(-two63, 0.0), -9223372036854774784},
      {-1.5, -1},
  });
}

TEST(SaturateCast, Uint32) {
  constexpr auto hi = std::numeric_limits<std::uint32_t>::max();
  // Any negative input becomes 0, and 4294967294.9 truncates down rather than rounding up to the
  // maximum.
  expect_saturate<std::uint32_t>({
      {kNan, 0},
      {kInf, hi},
      {-kInf, 0},
      {-1.0, 0},
      {-0.9, 0},
      {4294967295.0, hi},
      {4294967295.5, hi},
      {4294967296.0, hi},
      {4294967294.9, 4294967294u},
  });
}

TEST(SaturateCast, Uint64) {
  constexpr auto hi = std::numeric_limits<std::uint64_t>::max();
  // Doubles just below 2^64 are 2048 apart, giving 2^64 - 2048 = 18446744073709549568; 2^63 fits
  // in uint64 although it saturates for int64.
  const double two64 = std::ldexp(1.0, 64);
  expect_saturate<std::uint64_t>({
      {kNan, 0},
      {kInf, hi},
      {-kInf, 0},
      {-1.0, 0},
      {two64, hi},
      {std::nextafter(two64, 0.0), 18446744073709549568ull},
      {std::ldexp(1.0, 63), 9223372036854775808ull},
  });
}

// Truncation again: 127.5 gives 127, and 255.9 gives 255 without being clamped.
TEST(SaturateCast, Uint8) {
  expect_saturate<std::uint8_t>({
      {kNan, 0},
      {-0.5, 0},
      {-300.0, 0},
      {255.0, 255},
      {255.9, 255},
      {256.0, 255},
      {127.5, 127},
  });
}

TEST(SaturateCast, FromFloat) {
  // 2^31 is exactly representable in float, 2^31 - 1 is not; the largest float below 2^31
  // must still convert exactly.
  EXPECT_EQ(saturate_cast<std::int32_t>(2147483648.0f), std::numeric_limits<std::int32_t>::max());
  // Floats just below 2^31 are 128 apart, so the largest one is 2^31 - 128 = 2147483520.
  EXPECT_EQ(saturate_cast<std::int32_t>(std::nextafter(2147483648.0f, 0.0f)), 2147483520);
  EXPECT_EQ(saturate_cast<std::int32_t>(-2147483648.0f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate_cast<std::int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(SaturateCast, IntegerToInteger) {
  // Integer sources clamp by value, not by keeping low bits: 2^40 keeps all-zero low 32 bits but
  // still saturates to the int32 maximum.
  EXPECT_EQ(saturate_cast<std::int32_t>(std::int64_t{1} << 40), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate_cast<std::int32_t>(-(std::int64_t{1} << 40)), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate_cast<std::uint32_t>(-1), 0u);
  EXPECT_EQ(saturate_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturate_cast<std::uint8_t>(std::int64_t{-5}), 0);
  EXPECT_EQ(saturate_cast<std::int16_t>(1234u), 1234);

  // checked_cast reports an out-of-range value as nullopt instead of clamping it.
  EXPECT_EQ(checked_cast<std::uint8_t>(255), std::optional<std::uint8_t>(255));
  EXPECT_EQ(checked_cast<std::uint8_t>(256), std::nullopt);
  EXPECT_EQ(checked_cast<std::uint32_t>(-1), std::nullopt);
  EXPECT_EQ(checked_cast<std::int32_t>(std::int64_t{-2147483648}), std::optional<std::int32_t>(-2147483647 - 1));
}

TEST(RoundSaturate, HalfAwayFromZero) {
  struct Case {
    double in;
    std::int32_t want;
  };
  // 1.4999999999999998 is the largest double below 1.5 and must round down; 2147483647.5 rounds
  // away from zero to 2147483648, which then saturates to the int32 maximum.
  const Case cases[] = {
      {0.5, 1},
      {-0.5, -1},
      {1.5, 2},
      {2.5, 3},
      {-2.5, -3},
      {1.4999999999999998, 1},
      // Adding 0.5 and flooring gets this one wrong (the sum rounds up to 1.0).
      {0.49999999999999994, 0},
      {-0.49999999999999994, 0},
      {2147483646.5, 2147483647},
      {2147483647.5, 2147483647},
      {-2147483648.5, -2147483647 - 1},
      {kNan, 0},
      {kInf, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(round_saturate<std::int32_t>(c.in), c.want) << "input " << c.in;
  // Half away from zero turns 254.5 into 255, which still fits in uint8; the half-even version
  // below gives 254 for the same input.
  EXPECT_EQ(round_saturate<std::uint8_t>(254.5), 255);
  EXPECT_EQ(round_saturate<std::uint8_t>(-0.4), 0);
}

TEST(ClampFloat, NanGivesLow) {
  // NaN is neither below nor above the range, so the test pins it to the low bound rather than
  // passing it through.
  EXPECT_EQ(clamp_float(kNan, 0.0, 1.0), 0.0);
  EXPECT_EQ(clamp_float(-3.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(clamp_float(3.0, 0.0, 1.0), 1.0);
  EXPECT_EQ(clamp_float(0.25, 0.0, 1.0), 0.25);
  EXPECT_EQ(clamp_float(std::numeric_limits<float>::infinity(), -1.0f, 1.0f), 1.0f);
}

TEST(NarrowToF32, NearestFloatAndOverflowEdge) {
  constexpr float kMaxF = std::numeric_limits<float>::max();
  constexpr float kInfF = std::numeric_limits<float>::infinity();
  const struct {
    double in;
    float want;
  } cases[] = {
      {0.1, 0.1f},
      {-2.5, -2.5f},
      {1.0 + 0x1p-24, 1.0f},                    // a tie rounds to even
      {1.0 + 0x1p-24 + 0x1p-40, 1.0f + 0x1p-23f},
      {static_cast<double>(kMaxF), kMaxF},
      {0x1.ffffffp127 - 0x1p80, kMaxF},          // below half a unit above the largest float
      {0x1.ffffffp127, kInfF},                   // half a unit above it
      {1e300, kInfF},
      {-1e300, -kInfF},
      {kInf, kInfF},
      {1e-50, 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow_to_f32(c.in), c.want) << "input " << c.in;
  // NaN never equals itself, so it is checked with isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(narrow_to_f32(kNan)));
}

TEST(Wrap, Int32) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  // Results are taken modulo 2^32 in two's complement: hi + hi = 2^32 - 2 becomes -2, 65536 *
  // 65536 = 2^32 becomes 0.
  EXPECT_EQ(wrap_add(hi, 1), lo);
  EXPECT_EQ(wrap_add(lo, -1), hi);
  EXPECT_EQ(wrap_add(hi, hi), -2);
  EXPECT_EQ(wrap_sub(lo, 1), hi);
  EXPECT_EQ(wrap_sub(hi, -1), lo);
  EXPECT_EQ(wrap_sub(0, lo), lo);
  EXPECT_EQ(wrap_mul(lo, -1), lo);
  EXPECT_EQ(wrap_mul(65536, 65536), 0);
  EXPECT_EQ(wrap_mul(hi, 2), -2);
  // 46341 squared is 2147488281, one step past the int32 range; subtracting 2^32 gives
  // -2147479015.
  EXPECT_EQ(wrap_mul(46341, 46341), -2147479015);
  EXPECT_EQ(wrap_neg(lo), lo);
  EXPECT_EQ(wrap_neg(hi), lo + 1);
  EXPECT_EQ(wrap_add(3, -5), -2);
  EXPECT_EQ(wrap_mul(-7, 6), -42);
}

TEST(Wrap, Int64) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(wrap_add(hi, std::int64_t{1}), lo);
  EXPECT_EQ(wrap_sub(lo, std::int64_t{1}), hi);
  EXPECT_EQ(wrap_mul(lo, std::int64_t{-1}), lo);
  EXPECT_EQ(wrap_mul(std::int64_t{1} << 32, std::int64_t{1} << 32), 0);
  EXPECT_EQ(wrap_mul(hi, std::int64_t{2}), -2);
  EXPECT_EQ(wrap_neg(lo), lo);
  // The 64-bit overloads must not truncate to 32 bits.
  EXPECT_EQ(wrap_add(std::int64_t{2147483647}, std::int64_t{1}), std::int64_t{2147483648});
}

TEST(Saturating, Add) {
  // 200 + 55 reaches 255 exactly, while 200 + 56 would be 256 and is clamped to 255.
  EXPECT_EQ(saturating_add<std::uint8_t>(200, 55), 255);
  EXPECT_EQ(saturating_add<std::uint8_t>(200, 56), 255);
  EXPECT_EQ(saturating_add<std::uint8_t>(200, 100), 255);
  EXPECT_EQ(saturating_add<std::uint8_t>(1, 2), 3);
  EXPECT_EQ(saturating_add(std::numeric_limits<std::uint32_t>::max(), 1u), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(saturating_add(std::numeric_limits<std::uint64_t>::max() - 1, std::uint64_t{1}),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_add(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_inc(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(saturating_inc(41u), 42u);
}

TEST(Checked, SizeArithmetic) {
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(checked_mul(max, 2), std::nullopt);
  // The size_t maximum is odd, so doubling max / 2 gives max - 1 without overflow.
  EXPECT_EQ(checked_mul(max / 2, 2), std::optional<std::size_t>(max - 1));
  EXPECT_EQ(checked_mul(max, 0), std::optional<std::size_t>(0));
  EXPECT_EQ(checked_mul(std::size_t{1} << 32, std::size_t{1} << 32), std::nullopt);
  // With the 64-bit size_t these cases expect, 2^32 * 2^32 = 2^64 overflows, but 2^32 * 2^31 =
  // 2^63 fits.
  EXPECT_EQ(checked_mul(std::size_t{1} << 32, std::size_t{1} << 31), std::optional<std::size_t>(std::size_t{1} << 63));
  // Three factors: the overflow can sit in either product.
  EXPECT_EQ(checked_mul(std::size_t{1} << 40, std::size_t{1} << 30, 1), std::nullopt);
  EXPECT_EQ(checked_mul(1, std::size_t{1} << 40, std::size_t{1} << 30), std::nullopt);
  // 2^14 * 2^14 * 2^2 = 2^30 = 1073741824, well inside the range.
  EXPECT_EQ(checked_mul(16384, 16384, 4), std::optional<std::size_t>(1073741824));
  EXPECT_EQ(checked_add(max, 1), std::nullopt);
  EXPECT_EQ(checked_add(max - 1, 1), std::optional<std::size_t>(max));
}

TEST(Wrap, DivisionRemainderAndShifts) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t a, b, div, mod;
  };
  // Division truncates toward zero and the remainder takes the dividend's sign; the one
  // quotient that does not fit wraps instead of trapping.
  const Case cases[] = {
      {7, 2, 3, 1},     {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1},
      {lo, -1, lo, 0},  {lo, 1, lo, 0},  {hi, -1, -hi, 0}, {lo, 2, lo / 2, 0},
      {-1, lo, 0, -1},  {0, -1, 0, 0},
  };
  for (const auto& c : cases) {
    // lo / -1 would be 2^31, which does not fit, so it wraps to lo with remainder 0; -1 % lo keeps
    // -1 because the quotient truncates to 0.
    EXPECT_EQ(wrap_div(c.a, c.b), c.div) << c.a << " / " << c.b;
    EXPECT_EQ(wrap_mod(c.a, c.b), c.mod) << c.a << " % " << c.b;
  }
  struct Shift {
    std::int32_t a, count, shl, shr;
  };
  const Shift shifts[] = {
      {1, 31, lo, 0},
      {1, 32, 1, 1},          // the count is taken modulo 32
      {1, 33, 2, 0},
      {-1, 28, -268435456, 15},  // the right shift is logical
      {lo, 31, 0, 1},
      {5, -31, 10, 2},        // -31 modulo 32 is 1
      {hi, 0, hi, hi},
  };
  for (const auto& s : shifts) {
    // -1 << 28 leaves 0xF0000000, which is -268435456, and the logical right shift of all ones by
    // 28 leaves 0xF, which is 15; a count of 32 reduces to 0, so the value is unchanged.
    EXPECT_EQ(wrap_shl(s.a, s.count), s.shl) << s.a << " << " << s.count;
    EXPECT_EQ(wrap_shr(s.a, s.count), s.shr) << s.a << " >> " << s.count;
  }
}

TEST(Wrap, LowBitsOf64) {
  // low_i32 keeps the low 32 bits as a signed value: 2^31 becomes lo, -2^32 - 5 becomes -5, the
  // int64 minimum has all-zero low bits and gives 0, and the maximum has all-one low bits and
  // gives -1.
  EXPECT_EQ(low_i32(0), 0);
  EXPECT_EQ(low_i32(-1), -1);
  EXPECT_EQ(low_i32(std::int64_t{2147483648}), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(low_i32(std::int64_t{4294967296} + 5), 5);
  EXPECT_EQ(low_i32(std::int64_t{-4294967296} - 5), -5);
  EXPECT_EQ(low_i32(std::numeric_limits<std::int64_t>::min()), 0);
  EXPECT_EQ(low_i32(std::numeric_limits<std::int64_t>::max()), -1);
}

TEST(RoundHalfEvenSaturate, TiesGoToEven) {
  struct Case {
    double in;
    std::int32_t want;
  };
  // A tie goes to the even neighbour (2.5 gives 2, -1.5 gives -2), but 2.5000000000000004 lies
  // above the tie and gives 3; an input that is not a tie rounds to nearest, so -3.7 gives -4.
  const Case cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.5000000000000004, 3},
      {0.49999999999999994, 0},
      {-3.7, -4},
      {2147483646.5, 2147483646},
      {2147483647.5, 2147483647},  // 2147483648 saturates
      {-2147483648.5, -2147483647 - 1},
      {1e300, 2147483647},
      {-1e300, -2147483647 - 1},
      {kNan, 0},
      {kInf, 2147483647},
      {-kInf, -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_even_saturate<std::int32_t>(c.in), c.want) << "input " << c.in;
  EXPECT_EQ(round_half_even_saturate<std::uint8_t>(254.5), 254);
  EXPECT_EQ(round_half_even_saturate<std::uint8_t>(-0.5), 0);
  // A float argument follows the same tie rule as a double.
  EXPECT_EQ(round_half_even_saturate<std::int32_t>(2.5f), 2);
}

}  // namespace
}  // namespace brv::base
