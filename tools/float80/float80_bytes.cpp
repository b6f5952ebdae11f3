// Encoding doubles as stored 80-bit extended floats.
#include "brenvoria/tools/float80_bytes.h"

#include <bit>
#include <cmath>

#include "brenvoria/base/float80.h"

namespace brv::tools {

std::array<std::uint8_t, 10> extended_bytes(std::uint64_t mantissa, std::uint16_t sign_exponent) {
  std::array<std::uint8_t, 10> out{};
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<std::uint8_t>(sign_exponent);
  out[9] = static_cast<std::uint8_t>(sign_exponent >> 8);
  return out;
}

std::array<std::uint8_t, 10> extended_bytes(double value) {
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
      e = static_cast<std::uint16_t>(base::kF80ScaleBias - 1074 - shift);
    }
  }
  if (std::signbit(value)) e = static_cast<std::uint16_t>(e | 0x8000);
  return extended_bytes(m, e);
}

}  // namespace brv::tools
