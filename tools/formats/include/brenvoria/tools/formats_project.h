// Fixture writer for project files (".qjn"). Texts are written as the raw bytes given (in
// whatever code page the test wants); the version decides which gated fields are written,
// exactly as the reader expects them. Test-only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brv::tools {

struct QjnFixtureVar {
  std::uint8_t type_code = 1;  // 1 Int, 2 Float, 3 Bool, 4 Str; any other code writes no value
  std::string name;
  std::int32_t int_value = 0;
  double float_value = 0.0;                                // written as its exact 80-bit form
  std::optional<std::array<std::uint8_t, 10>> float_raw;  // written instead when set
  std::uint8_t bool_byte = 0;
  std::string str_value;
};

struct QjnFixtureExtra {
  std::string text;
  std::uint32_t value = 0;
};

struct QjnFixture {
  std::uint32_t version = 116;
  std::string name;
  std::uint32_t screen_width = 800;
  std::uint32_t screen_height = 600;
  std::uint32_t value_3 = 0;
  std::uint32_t value_4 = 0;
  std::string entry_script;
  std::string text_3;  // version 110 on
  std::string title;
  std::uint32_t vsk_seed = 0;
  std::uint8_t byte_104 = 0;          // version 104 on
  std::uint8_t byte_106 = 0;          // version 106 on
  std::string audio_extensions;       // version 109 on
  std::uint8_t byte_113 = 0;          // version 113 on
  std::uint8_t byte_114 = 0;          // version 114 on
  std::uint8_t byte_116 = 0;          // version 116 on
  std::string text_6;
  std::string text_7;
  std::optional<std::uint32_t> sys_var_count;  // written instead of sys_vars.size() when set
  std::vector<QjnFixtureVar> sys_vars;
  std::optional<std::vector<QjnFixtureExtra>> extra_entries;  // none: the file ends after the variables
  std::optional<std::uint32_t> extra_count;  // written instead of the entries' count when set
  std::string trailing;                      // bytes appended at the very end
};

[[nodiscard]] std::vector<std::uint8_t> write_qjn(const QjnFixture& fixture);

}  // namespace brv::tools
