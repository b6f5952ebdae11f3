// The one conversion of a stored 80-bit extended-precision float (x87 layout) to a double.
//
// Bytes 0..7 hold the 64-bit mantissa m with its explicit integer bit, bytes 8..9 a
// little-endian word whose bit 15 is the sign and whose low 15 bits are the exponent e.
// - e = 0x7FFF: NaN when any of the low 63 bits of m is set, otherwise an infinity with the
//   sign (so pseudo-infinities, integer bit clear, are infinities too).
// - e = 0: a zero with the sign, whatever m holds (denormals and pseudo-denormals included).
// - otherwise: double(m), rounded to nearest, times 2^(e - 16446), negated when the sign is
//   set. Unnormals (integer bit clear) take the same road. The power of two is itself a double,
//   and the two readers that use this routine build it differently:
//     F80Rule::ScriptBands — the compiled-script reader's rule: the power is 0 when the exponent
//       is -1024 or less and infinity when it is 1024 or more (so a mantissa of 0 with a huge
//       exponent gives NaN, and results below 2^-1024 or so become zero);
//     F80Rule::ExactPower — the resource readers' rule: the power is exact wherever a double
//       can hold it (down to the subnormal 2^-1074), 0 below and infinity from 2^1024 on.
//   The two differ only for powers between 2^-1074 and 2^-1024.
// The power is built from its bits, not with ldexp or a long double cast, whose roundings
// of tiny results differ from this two-step product.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brv::base {

enum class F80Rule : std::uint8_t {
  ScriptBands,  // power of two 0 at or below 2^-1024, infinity at or above 2^1024
  ExactPower,   // power of two exact down to 2^-1074, 0 below, infinity at or above 2^1024
};

// The exponent bias of the extended format plus its 63 fraction bits.
inline constexpr int kF80ScaleBias = 16383 + 63;

// 2^p as a double under the rule.
[[nodiscard]] double f80_power_of_two(int p, F80Rule rule) noexcept;

// The value of the mantissa and sign/exponent word.
[[nodiscard]] double f80_to_double(std::uint64_t mantissa, std::uint16_t sign_exponent,
                                   F80Rule rule) noexcept;

// The 10 stored bytes of the extended float equal to `value`, exact for every double:
// subnormals are normalised (the integer bit set), zeros and infinities keep their sign, and
// NaN is written as the default quiet NaN (mantissa C000000000000000) with the value's sign.
[[nodiscard]] std::array<std::uint8_t, 10> double_to_f80_bytes(double value) noexcept;

// The 10 stored bytes of a mantissa and sign/exponent word, as given.
[[nodiscard]] std::array<std::uint8_t, 10> f80_bytes(std::uint64_t mantissa, std::uint16_t sign_exponent) noexcept;

// The value of the 10 stored bytes.
[[nodiscard]] double f80_to_double(std::span<const std::uint8_t, 10> bytes, F80Rule rule) noexcept;

}  // namespace brv::base
