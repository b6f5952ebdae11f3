// Conversion of stored 80-bit extended floats to doubles (see float80.h for the rules).
#include "brenvoria/base/float80.h"

#include <bit>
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

}  // namespace brv::base
