// The project file (".qjn"): the game's settings as the authoring tool saved them. The engine
// uses the screen size, entry script, title, layered-image seed and the system variables; the
// other fields are read and kept as they are.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "brenvoria/base/text_encoding.h"
#include "brenvoria/formats/error.h"

namespace brv::formats {

// The initial value of a system variable: Int, Float, Bool or Str, in the order of the
// stored type codes 1 to 4.
using SysVarValue = std::variant<std::int32_t, double, bool, std::string>;

struct SysVarDef {
  std::string name;
  SysVarValue value;
  std::uint8_t type_code = 1;  // the stored byte: 1 Int, 2 Float, 3 Bool, 4 Str

  friend bool operator==(const SysVarDef&, const SysVarDef&) = default;
};

struct ProjectExtraEntry {
  std::string text;
  std::uint32_t value = 0;

  friend bool operator==(const ProjectExtraEntry&, const ProjectExtraEntry&) = default;
};

// Audio extensions of files before version 109, which don't store them.
inline constexpr std::string_view kDefaultAudioExtensions = ".wav.wma.ogg.mid.mp3";

struct ProjectSettings {
  std::uint32_t version = 0;
  std::string name;
  std::uint32_t screen_width = 0;
  std::uint32_t screen_height = 0;
  std::uint32_t value_3 = 0;
  std::uint32_t value_4 = 0;
  std::string entry_script;
  std::string text_3;
  std::string title;
  std::uint32_t vsk_seed = 0;
  std::uint8_t byte_104 = 0;
  std::uint8_t byte_106 = 0;
  std::string audio_extensions{kDefaultAudioExtensions};
  std::uint8_t byte_113 = 0;
  std::uint8_t byte_114 = 0;
  std::uint8_t byte_116 = 1;
  std::string text_6;
  std::string text_7;
  std::vector<SysVarDef> sys_vars;
  std::vector<ProjectExtraEntry> extra_entries;

  friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

// Reads a whole project file. `encoding` is the code page of its texts; Shift_JIS (0) also
// lets the "detected" texts (name, title, text_6, text_7) guess their code page. Errors are
// labelled "QJN".
[[nodiscard]] std::expected<ProjectSettings, FormatError> read_qjn_project(std::span<const std::uint8_t> bytes,
                                                                          base::TextEncoding encoding);

}  // namespace brv::formats
