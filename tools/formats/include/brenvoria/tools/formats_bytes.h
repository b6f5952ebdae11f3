// Little-endian byte building for the resource-file fixture writers: integers, length-prefixed
// strings, 80-bit extended floats and UTF-16 text. Test-only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/tools/float80_bytes.h"

namespace brv::tools {

enum class Utf16Order : std::uint8_t { Le, Be };
// UTF-8 text as UTF-16 code units (with a byte-order mark when asked). The input must be
// valid UTF-8.
[[nodiscard]] std::vector<std::uint8_t> utf16_bytes(std::string_view utf8, Utf16Order order, bool with_bom);

class FormatsByteWriter {
 public:
  FormatsByteWriter& u8(std::uint8_t v);
  FormatsByteWriter& u16(std::uint16_t v);
  FormatsByteWriter& u32(std::uint32_t v);
  FormatsByteWriter& i32(std::int32_t v);
  FormatsByteWriter& raw(std::string_view bytes);
  FormatsByteWriter& raw(const std::vector<std::uint8_t>& bytes);
  // u32 byte length, then the bytes as given (already in the file's code page).
  FormatsByteWriter& str(std::string_view bytes);
  FormatsByteWriter& extended(double value);
  FormatsByteWriter& extended(std::uint64_t mantissa, std::uint16_t sign_exponent);

  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return out_; }
  [[nodiscard]] std::vector<std::uint8_t> take() noexcept { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

}  // namespace brv::tools
