// Reads the committed sound fixtures of audio/tests/data (see the README there for how each was
// made) and the raw float references that sox wrote beside them.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brv::audio::test {

inline std::vector<std::uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(std::string(BRV_AUDIO_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<float> read_f32_reference(const std::string& name) {
  const auto bytes = read_fixture(name);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace brv::audio::test
