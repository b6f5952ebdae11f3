// Builds WAV files in memory: a RIFF/WAVE header and any sequence of chunks, so that malformed
// layouts (chunks out of order, sizes past the end, odd padding) can be written as easily as
// good ones. The decoder tests use it, and the demo game writes its sounds with it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace brv::tools {

class WavBuilder {
 public:
  WavBuilder() { bytes_ = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}; }

  // A plain 16-byte fmt chunk.
  WavBuilder& fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    std::vector<std::uint8_t> body;
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    put32(body, rate * align);
    put16(body, align);
    put16(body, bits);
    return chunk("fmt ", body);
  }

  // A 40-byte extensible fmt chunk whose sub-format GUID starts with `sub_tag`.
  WavBuilder& fmt_extensible(std::uint16_t sub_tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    std::vector<std::uint8_t> body;
    put16(body, 0xFFFE);
    put16(body, channels);
    put32(body, rate);
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    put32(body, rate * align);
    put16(body, align);
    put16(body, bits);
    put16(body, 22);
    put16(body, bits);
    put32(body, 0);
    put16(body, sub_tag);
    const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), rest, rest + 14);
    return chunk("fmt ", body);
  }

  // A chunk with its true size (or `declared` when given), padded to an even length.
  WavBuilder& chunk(std::string_view id, const std::vector<std::uint8_t>& body, std::int64_t declared = -1) {
    bytes_.insert(bytes_.end(), id.begin(), id.end());
    put32(bytes_, declared < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(declared));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) bytes_.push_back(0);
    return *this;
  }

  WavBuilder& data(const std::vector<std::uint8_t>& body, std::int64_t declared = -1) {
    return chunk("data", body, declared);
  }

  // The file, with the RIFF size filled in.
  [[nodiscard]] std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out = bytes_;
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
  }

  static void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  }
  static void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Little-endian signed 16-bit samples.
inline std::vector<std::uint8_t> pcm16(std::initializer_list<std::int16_t> samples) {
  std::vector<std::uint8_t> out;
  for (const std::int16_t s : samples) WavBuilder::put16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace brv::tools
