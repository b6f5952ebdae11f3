// Fixture writer for motion (".dwn") and cinema (".dyr") headers with their first entry. The
// version decides which gated fields are written. Test-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brv::tools {

struct AnimFixtureEntry {
  std::uint8_t mode_byte = 0;
  std::int32_t value_1 = 0;
  std::int32_t area_a = 0;  // as stored (the reader doubles them before version 107)
  std::int32_t area_b = 0;
  std::int32_t area_c = 0;
  std::int32_t area_d = 0;
  std::int32_t value_6 = 0;
  std::uint8_t flag_1 = 0;
  std::uint8_t flag_2 = 0;
  std::uint8_t tail_byte = 0;
  std::string name;  // raw bytes; written from version 113 on
};

struct AnimFixture {
  std::string magic = "BrenMotion";  // written as given (10 bytes for a valid file)
  std::uint32_t version = 113;
  std::string version_text;          // written instead of the three digits of `version` when set
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bg_color = 0;
  std::uint8_t option_byte = 0;      // version 102 on
  std::uint32_t value_e = 0;         // version 104 on
  std::uint32_t value_f = 0;         // version 104 on
  std::int32_t value_g = 0;          // version 106 on, as stored
  std::uint32_t entry_count = 0;
  std::optional<AnimFixtureEntry> first_entry;
  std::string trailing;  // bytes appended after the entry
};

[[nodiscard]] std::vector<std::uint8_t> write_dwn_dyr(const AnimFixture& fixture);

}  // namespace brv::tools
