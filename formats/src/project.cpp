// Reader of the project file.
#include "brenvoria/formats/project.h"

#include <fmt/format.h>

#include <algorithm>

#include "brenvoria/base/try.h"
#include "brenvoria/formats/byte_reader.h"

namespace brv::formats {

namespace {

// Parses the QJN project settings from a byte span with one ByteReader, so every field is read in
// stored order. A u32 version between 100 and 300 comes first, then fixed fields and fields that
// exist only from some version on. Then comes a counted list of typed system variables and, only
// when bytes remain, a counted list of text and value entries. Each read goes through
// BRV_TRY_ASSIGN, so the first short or invalid read returns its error and no partly filled
// settings are returned.
constexpr std::string_view kLabel = "QJN";
// The smallest system variable record: type byte, empty name (u32 length), Bool value byte.
constexpr std::size_t kMinSysVarBytes = 1 + 4 + 1;
// The smallest extra entry: empty text (u32 length) and the u32 value.
constexpr std::size_t kMinExtraEntryBytes = 4 + 4;

}  // namespace

std::expected<ProjectSettings, FormatError> read_qjn_project(std::span<const std::uint8_t> bytes,
                                                            base::TextEncoding encoding) {
  ByteReader r{bytes, kLabel, encoding};
  ProjectSettings p;
  BRV_TRY_ASSIGN(p.version, r.read_u32());
  const std::uint32_t v = p.version;
  // Every later read depends on this value. For example, version 105 reads byte_104 but not
  // byte_106, and 99 or 301 is rejected before any other field is read.
  if (v < 100 || v > 300) {
    return std::unexpected(FormatError::invalid_data(kLabel, fmt::format("unexpected QJN version {}", v)));
  }
  BRV_TRY_ASSIGN(p.name, r.read_text());
  BRV_TRY_ASSIGN(p.screen_width, r.read_u32());
  BRV_TRY_ASSIGN(p.screen_height, r.read_u32());
  BRV_TRY_ASSIGN(p.value_3, r.read_u32());
  BRV_TRY_ASSIGN(p.value_4, r.read_u32());
  BRV_TRY_ASSIGN(p.entry_script, r.read_string());
  // Each gated field is present only from its version on. The reads must keep this exact order,
  // because skipping or moving one shifts every field after it.
  if (v >= 110) { BRV_TRY_ASSIGN(p.text_3, r.read_string()); }
  BRV_TRY_ASSIGN(p.title, r.read_text());
  BRV_TRY_ASSIGN(p.vsk_seed, r.read_u32());
  if (v >= 104) { BRV_TRY_ASSIGN(p.byte_104, r.read_u8()); }
  if (v >= 106) { BRV_TRY_ASSIGN(p.byte_106, r.read_u8()); }
  if (v >= 109) { BRV_TRY_ASSIGN(p.audio_extensions, r.read_string()); }
  if (v >= 113) { BRV_TRY_ASSIGN(p.byte_113, r.read_u8()); }
  if (v >= 114) { BRV_TRY_ASSIGN(p.byte_114, r.read_u8()); }
  if (v >= 116) { BRV_TRY_ASSIGN(p.byte_116, r.read_u8()); }
  BRV_TRY_ASSIGN(p.text_6, r.read_text());
  BRV_TRY_ASSIGN(p.text_7, r.read_text());

  std::uint32_t count = 0;
  // The same variable is later reused for the count of the extra entries.
  BRV_TRY_ASSIGN(count, r.read_u32());
  // The count is untrusted: reserve no more records than the bytes left could hold.
  p.sys_vars.reserve(std::min<std::size_t>(count, r.remaining() / kMinSysVarBytes));
  for (std::uint32_t i = 0; i < count; ++i) {
    SysVarDef var;
    BRV_TRY_ASSIGN(var.type_code, r.read_u8());
    BRV_TRY_ASSIGN(var.name, r.read_string());
    // The type code fixes how many bytes the value takes: 1 is an i32, 2 an extended real read as
    // double, 3 a byte where any non-zero value is true, and 4 a string. An unknown code has no
    // known size, so the rest of the stream cannot be followed and parsing stops.
    switch (var.type_code) {
      case 1: {
        std::int32_t value = 0;
        BRV_TRY_ASSIGN(value, r.read_i32());
        var.value = value;
        break;
      }
      case 2: {
        double value = 0;
        BRV_TRY_ASSIGN(value, r.read_extended());
        var.value = value;
        break;
      }
      case 3: {
        std::uint8_t value = 0;
        BRV_TRY_ASSIGN(value, r.read_u8());
        var.value = value != 0;
        break;
      }
      case 4: {
        std::string value;
        BRV_TRY_ASSIGN(value, r.read_string());
        var.value = std::move(value);
        break;
      }
      default:
        return std::unexpected(FormatError::invalid_data(
            kLabel, fmt::format("unknown sys_var type {} for '{}'", var.type_code, var.name)));
    }
    p.sys_vars.push_back(std::move(var));
  }

  // A file that ends exactly after the system variables returns with no extra entries. Any byte
  // left means a u32 count must follow.
  if (r.remaining() == 0) return p;
  BRV_TRY_ASSIGN(count, r.read_u32());
  // For example, with 80 bytes left at most 10 entries are reserved, whatever the count says. A
  // count past the data fails on the first short read.
  p.extra_entries.reserve(std::min<std::size_t>(count, r.remaining() / kMinExtraEntryBytes));
  for (std::uint32_t i = 0; i < count; ++i) {
    ProjectExtraEntry entry;
    BRV_TRY_ASSIGN(entry.text, r.read_string());
    BRV_TRY_ASSIGN(entry.value, r.read_u32());
    p.extra_entries.push_back(std::move(entry));
  }
  // Bytes after the last entry are not checked.
  return p;
}

}  // namespace brv::formats
