// The stored form of 80-bit extended floats (x87 layout) for the fixture writers: the inverse of
// the reader in base/float80.h. Test-only.
#pragma once

#include <array>
#include <cstdint>

namespace brv::tools {

// The 10 stored bytes of an extended float: the 64-bit mantissa m (integer bit included),
// little-endian, then the sign/exponent word, little-endian.
[[nodiscard]] std::array<std::uint8_t, 10> extended_bytes(std::uint64_t mantissa, std::uint16_t sign_exponent);

// The extended float equal to `value` (exact for every double, subnormals included). NaN is
// written as the default quiet NaN with the value's sign.
[[nodiscard]] std::array<std::uint8_t, 10> extended_bytes(double value);

}  // namespace brv::tools
