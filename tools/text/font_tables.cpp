// Font table directory and collection writers for the probe tests.
#include "brenvoria/tools/font_tables.h"

#include <stdexcept>

namespace brv::tools {

// If the two bytes would run past the end, the vector first grows with zeros, so patching past the
// end extends the fixture. The high byte goes first.
void store_be16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = static_cast<std::uint8_t>(v >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(v);
}

// The value is stored as two 16-bit halves, high half first; 0x00010000 becomes 00 01 00 00.
void store_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  store_be16(bytes, at, static_cast<std::uint16_t>(v >> 16));
  store_be16(bytes, at + 2, static_cast<std::uint16_t>(v));
}

// A 12-byte header holds version 1.0 at offset 0 and the table count at offset 4, with the rest
// zero. Each 16-byte record gets only its four tag bytes; its other fields stay zero.
std::vector<std::uint8_t> write_font_directory(const std::vector<std::string>& tags) {
  if (tags.size() > 0xFFFF) throw std::invalid_argument("too many tables");
  std::vector<std::uint8_t> out(12 + 16 * tags.size(), 0);
  store_be32(out, 0, 0x00010000);
  store_be16(out, 4, static_cast<std::uint16_t>(tags.size()));
  for (std::size_t j = 0; j < tags.size(); ++j) {
    if (tags[j].size() != 4) throw std::invalid_argument("a table tag has 4 bytes");
    for (std::size_t k = 0; k < 4; ++k) out[12 + 16 * j + k] = static_cast<std::uint8_t>(tags[j][k]);
  }
  return out;
}

// Each member's offset is the buffer size just before that member's directory is appended, so the
// offsets point at the directories in order. With two members the header is 20 bytes, the first
// offset is 20 and the second is 20 + 12 + 16 × (the first member's tag count).
std::vector<std::uint8_t> write_font_collection(const std::vector<std::vector<std::string>>& members) {
  std::vector<std::uint8_t> out(12 + 4 * members.size(), 0);
  out[0] = 't';
  out[1] = 't';
  out[2] = 'c';
  out[3] = 'f';
  store_be32(out, 4, 0x00010000);
  store_be32(out, 8, static_cast<std::uint32_t>(members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    store_be32(out, 12 + 4 * i, static_cast<std::uint32_t>(out.size()));
    const auto dir = write_font_directory(members[i]);
    out.insert(out.end(), dir.begin(), dir.end());
  }
  return out;
}

}  // namespace brv::tools
