// Tests of the 80-bit extended float conversion: the special encodings under both power-of-two
// rules, and normalised values against the x87 long double of the same bytes.
#include "brenvoria/base/float80.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace brv::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kTop = 0x8000'0000'0000'0000ull;

std::array<std::uint8_t, 10> bytes_of(std::uint64_t m, std::uint16_t se) {
  std::array<std::uint8_t, 10> b{};
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m >> (8 * i));
  b[8] = static_cast<std::uint8_t>(se);
  b[9] = static_cast<std::uint8_t>(se >> 8);
  return b;
}

// Bit-exact comparison that also tells zeros apart and accepts any NaN for a NaN.
bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Case {
  const char* what;
  std::uint64_t m;
  std::uint16_t se;
  double bands;  // F80Rule::ScriptBands
  double exact;  // F80Rule::ExactPower
};

TEST(Float80, SpecialEncodings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double min_sub = std::numeric_limits<double>::denorm_min();
  // Exponent field of a value whose power of two is 2^p: p + 16446.
  const auto ex = [](int p) { return static_cast<std::uint16_t>(p + kF80ScaleBias); };
  const std::vector<Case> cases = {
      {"one", kTop, 0x3FFF, 1.0, 1.0},
      {"minus two", kTop, 0xC000, -2.0, -2.0},
      {"1.5", 0xC000'0000'0000'0000ull, 0x3FFF, 1.5, 1.5},
      {"zero exponent, mantissa set", 0x1234'5678'9ABC'DEF0ull, 0x0000, 0.0, 0.0},
      {"zero exponent, signed", kTop, 0x8000, -0.0, -0.0},
      {"pseudo-denormal", kTop | 1, 0x0000, 0.0, 0.0},
      {"infinity", kTop, 0x7FFF, kInf, kInf},
      {"minus infinity", kTop, 0xFFFF, -kInf, -kInf},
      {"pseudo-infinity (integer bit clear)", 0, 0x7FFF, kInf, kInf},
      {"NaN", kTop | 1, 0x7FFF, nan, nan},
      {"pseudo-NaN (integer bit clear)", 1, 0x7FFF, nan, nan},
      {"unnormal 0.5 with exponent of 1.0", 0x4000'0000'0000'0000ull, 0x3FFF, 0.5, 0.5},
      {"unnormal zero mantissa", 0, 0x3FFF, 0.0, 0.0},
      {"unnormal mantissa 1", 1, ex(0), 1.0, 1.0},
      // The bands: 2^p with mantissa 1.
      {"2^-1022 (lowest normal)", 1, ex(-1022), 0x1p-1022, 0x1p-1022},
      {"2^-1023 (still in the band)", 1, ex(-1023), 0x1p-1023, 0x1p-1023},
      {"2^-1024 (zero band)", 1, ex(-1024), 0.0, 0x1p-1024},
      {"2^-1074 (smallest subnormal)", 1, ex(-1074), 0.0, min_sub},
      {"2^-1075 (below every double)", 1, ex(-1075), 0.0, 0.0},
      {"minus 2^-1030", 1, static_cast<std::uint16_t>(0x8000 | ex(-1030)), -0.0, -0x1p-1030},
      // A value of 2^-1000 built from a full mantissa: the power 2^-1063 is in the zero band
      // of the script rule although the value is a normal double.
      {"2^-1000 from a normalised mantissa", kTop, ex(-1063), 0.0, 0x1p-1000},
      {"2^1023 (largest power)", 1, ex(1023), 0x1p1023, 0x1p1023},
      {"2^1024 power (infinity band)", 1, ex(1024), kInf, kInf},
      {"mantissa 0 with an infinite power", 0, ex(1024), nan, nan},
      {"mantissa 0 with a zero power", 0, ex(-2000), 0.0, 0.0},
      {"largest finite exponent", kTop, 0x7FFE, kInf, kInf},
      {"smallest exponent", kTop, 0x0001, 0.0, 0.0},
      {"rounds up to 2^1024", ~0ull, ex(960), kInf, kInf},
      {"halfway, odd: rounds up", 0xFFFF'FFFF'FFFF'FC00ull, 0x3FFF, 2.0, 2.0},
      {"halfway, even: rounds down", kTop | 0x400, 0x3FFF, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    const auto b = bytes_of(c.m, c.se);
    EXPECT_TRUE(same(f80_to_double(b, F80Rule::ScriptBands), c.bands)) << c.what;
    EXPECT_TRUE(same(f80_to_double(b, F80Rule::ExactPower), c.exact)) << c.what;
  }
}

TEST(Float80, PowerOfTwoBands) {
  EXPECT_EQ(f80_power_of_two(0, F80Rule::ScriptBands), 1.0);
  EXPECT_EQ(f80_power_of_two(-1023, F80Rule::ScriptBands), 0x1p-1023);
  EXPECT_EQ(f80_power_of_two(-1024, F80Rule::ScriptBands), 0.0);
  EXPECT_EQ(f80_power_of_two(-1024, F80Rule::ExactPower), 0x1p-1024);
  EXPECT_EQ(f80_power_of_two(-1074, F80Rule::ExactPower), 0x1p-1074);
  EXPECT_EQ(f80_power_of_two(-1075, F80Rule::ExactPower), 0.0);
  EXPECT_EQ(f80_power_of_two(1023, F80Rule::ExactPower), 0x1p1023);
  EXPECT_EQ(f80_power_of_two(1024, F80Rule::ExactPower), kInf);
  EXPECT_EQ(f80_power_of_two(-30000, F80Rule::ExactPower), 0.0);
  EXPECT_EQ(f80_power_of_two(30000, F80Rule::ScriptBands), kInf);
}

#if LDBL_MANT_DIG == 64
// For normalised values whose magnitude is a normal double the two-step product is exact
// apart from one rounding, so it must equal the x87 conversion of the same bytes. Guarded by
// the long double's format, not the processor: x86-64 Android has a 128-bit long double.
TEST(Float80, MatchesLongDoubleInTheNormalRange) {
  std::mt19937_64 rng(0xF80F80);
  std::uniform_int_distribution<int> exp_dist(-960, 1023);
  int checked = 0;
  for (int i = 0; i < 100'000; ++i) {
    const std::uint64_t m = rng() | kTop;
    const int unbiased = exp_dist(rng);  // the value lies in [2^unbiased, 2^(unbiased+1))
    const bool negative = (rng() & 1) != 0;
    const auto se = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (unbiased + 16383));
    const auto b = bytes_of(m, se);
    long double oracle = 0;
    std::memcpy(&oracle, b.data(), 10);
    const double want = static_cast<double>(oracle);
    for (const auto rule : {F80Rule::ScriptBands, F80Rule::ExactPower}) {
      const double got = f80_to_double(b, rule);
      if (!same(got, want)) {
        ADD_FAILURE() << std::hex << "m=" << m << " se=" << se << " got " << got << " want " << want;
        return;
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, 100'000);
}
#endif


#if LDBL_MANT_DIG == 64
// The encoder against the machine's x87 long double, which holds every double exactly: a million
// doubles drawn across normal and subnormal bit patterns, zeros and infinities. NaN is written as
// the default quiet NaN with its sign, whatever its payload.
TEST(Float80Encode, MatchesTheLongDoubleBytes) {
  std::mt19937_64 rng(0xF80);
  const double specials[] = {0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::min()};
  for (int i = 0; i < 1'000'000; ++i) {
    std::uint64_t bits = rng();
    switch (i % 8) {
      case 0: bits &= 0x800F'FFFF'FFFF'FFFFull; break;  // subnormal (or zero)
      case 1: bits = std::bit_cast<std::uint64_t>(specials[(i / 8) % std::size(specials)]); break;
      default: break;
    }
    const double v = std::bit_cast<double>(bits);
    const std::array<std::uint8_t, 10> got = double_to_f80_bytes(v);
    if (std::isnan(v)) {
      ASSERT_EQ(got, f80_bytes(0xC000'0000'0000'0000ull, std::signbit(v) ? 0xFFFF : 0x7FFF)) << bits;
      continue;
    }
    const long double wide = v;
    std::array<std::uint8_t, 10> want{};
    std::memcpy(want.data(), &wide, want.size());
    ASSERT_EQ(got, want) << bits;
  }
}
#endif

}  // namespace
}  // namespace brv::base
