// Conversion between stored 80-bit extended floats and doubles (see float80.h for the rules).
#include "brenvoria/base/float80.h"

#include <bit>
#include <cmath>
#include <limits>

namespace brv::base {

double f80_power_of_two(int p, F80Rule rule) noexcept {
  if (p >= 1024) return std::numeric_limits<double>::infinity();
  const int lowest = rule == F80Rule::ScriptBands ? -1023 : -1074;
  if (p < lowest) return 0.0;
  if (p >= -1022) {
    // A normal double: biased exponent p + 1023, zero fraction.
    return std::bit_cast<double>(static_cast<std::uint64_t>(p + 1023) << 52);
  }
  // A subnormal: 2^-1074 is the lowest fraction bit, so 2^p is bit p + 1074.
  return std::bit_cast<double>(std::uint64_t{1} << (p + 1074));
}

double f80_to_double(std::uint64_t mantissa, std::uint16_t sign_exponent, F80Rule rule) noexcept {
  const bool negative = (sign_exponent & 0x8000u) != 0;
  const int e = sign_exponent & 0x7FFF;
  if (e == 0x7FFF) {
    if ((mantissa & 0x7FFF'FFFF'FFFF'FFFFull) != 0) return std::numeric_limits<double>::quiet_NaN();
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (e == 0) return negative ? -0.0 : 0.0;
  const double value = static_cast<double>(mantissa) * f80_power_of_two(e - kF80ScaleBias, rule);
  return negative ? -value : value;
}

double f80_to_double(std::span<const std::uint8_t, 10> bytes, F80Rule rule) noexcept {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | bytes[static_cast<std::size_t>(i)];
  const auto se = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
  return f80_to_double(m, se, rule);
}

std::array<std::uint8_t, 10> f80_bytes(std::uint64_t mantissa, std::uint16_t sign_exponent) noexcept {
  std::array<std::uint8_t, 10> out{};
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<std::uint8_t>(sign_exponent);
  out[9] = static_cast<std::uint8_t>(sign_exponent >> 8);
  return out;
}

std::array<std::uint8_t, 10> double_to_f80_bytes(double value) noexcept {
  std::uint64_t m = 0;
  std::uint16_t e = 0;
  if (std::isnan(value)) {
    m = 0xC000'0000'0000'0000ull;
    e = 0x7FFF;
  } else if (std::isinf(value)) {
    m = 0x8000'0000'0000'0000ull;
    e = 0x7FFF;
  } else if (value != 0.0) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto exp = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    if (exp != 0) {
      m = (std::uint64_t{1} << 63) | (frac << 11);
      e = static_cast<std::uint16_t>(exp - 1023 + 16383);
    } else {
      // A subnormal double: frac * 2^-1074. Shift the fraction up until the integer bit is set;
      // value = m * 2^(-1074 - shift) = m * 2^(e - kF80ScaleBias).
      const int shift = std::countl_zero(frac);
      m = frac << shift;
      e = static_cast<std::uint16_t>(kF80ScaleBias - 1074 - shift);
    }
  }
  if (std::signbit(value)) e = static_cast<std::uint16_t>(e | 0x8000);
  return f80_bytes(m, e);
}

}  // namespace brv::base
