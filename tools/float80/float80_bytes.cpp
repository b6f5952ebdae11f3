// Encoding doubles as stored 80-bit extended floats: the fixture writers use the engine's own
// encoder in base/float80.h.
#include "brenvoria/tools/float80_bytes.h"

#include "brenvoria/base/float80.h"

namespace brv::tools {

std::array<std::uint8_t, 10> extended_bytes(std::uint64_t mantissa, std::uint16_t sign_exponent) {
  return base::f80_bytes(mantissa, sign_exponent);
}

std::array<std::uint8_t, 10> extended_bytes(double value) { return base::double_to_f80_bytes(value); }

}  // namespace brv::tools
