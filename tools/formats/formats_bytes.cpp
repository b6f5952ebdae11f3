// Byte building for the resource-file fixture writers.
#include "brenvoria/tools/formats_bytes.h"

#include <stdexcept>

#include "brenvoria/base/utf8.h"

namespace brv::tools {

// Converts UTF-8 to UTF-16 code units in the chosen byte order, optionally led by U+FEFF, and
// throws std::invalid_argument at the first sequence utf8_decode_one marks invalid.
std::vector<std::uint8_t> utf16_bytes(std::string_view utf8, Utf16Order order, bool with_bom) {
  std::vector<std::uint8_t> out;
  auto unit = [&](std::uint16_t u) {
    if (order == Utf16Order::Le) {
      out.push_back(static_cast<std::uint8_t>(u));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
    } else {
      out.push_back(static_cast<std::uint8_t>(u >> 8));
      out.push_back(static_cast<std::uint8_t>(u));
    }
  };
  if (with_bom) unit(0xFEFF);
  while (!utf8.empty()) {
    const auto step = base::utf8_decode_one(utf8);
    if (!step.valid) throw std::invalid_argument("utf16_bytes: input is not UTF-8");
    const char32_t cp = step.cp;
    // Code points above the basic plane become a surrogate pair: U+1F600 gives v = 0xF600, high
    // unit 0xD800 + 0x3D = 0xD83D and low unit 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      unit(static_cast<std::uint16_t>(cp));
    }
    // Advances by the decoded length, so the loop ends exactly when the input is consumed.
    utf8.remove_prefix(step.len);
  }
  return out;
}

// Every writer appends to the same buffer and returns the writer, so calls chain in file order.
FormatsByteWriter& FormatsByteWriter::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}
FormatsByteWriter& FormatsByteWriter::u16(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}
FormatsByteWriter& FormatsByteWriter::u32(std::uint32_t v) {
  // Byte i carries bits 8i to 8i+7, so 0x11223344 is written 44 33 22 11.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
// Signed values are written as their two's-complement bit pattern, so -1 becomes FF FF FF FF.
FormatsByteWriter& FormatsByteWriter::i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
FormatsByteWriter& FormatsByteWriter::raw(std::string_view bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}
FormatsByteWriter& FormatsByteWriter::raw(const std::vector<std::uint8_t>& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}
// Writes a 32-bit byte count then the bytes, with no terminator: "ab" gives 02 00 00 00 61 62.
FormatsByteWriter& FormatsByteWriter::str(std::string_view bytes) {
  u32(static_cast<std::uint32_t>(bytes.size()));
  return raw(bytes);
}
// Both overloads append the bytes extended_bytes returns, unchanged.
FormatsByteWriter& FormatsByteWriter::extended(double value) {
  const auto b = extended_bytes(value);
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}
FormatsByteWriter& FormatsByteWriter::extended(std::uint64_t mantissa, std::uint16_t sign_exponent) {
  const auto b = extended_bytes(mantissa, sign_exponent);
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

}  // namespace brv::tools
