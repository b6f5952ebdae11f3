// Fixture writer for project files.
#include "brenvoria/tools/formats_project.h"

#include "brenvoria/tools/formats_bytes.h"

namespace brv::tools {

// Starts with the version as a raw 32-bit number rather than a text tag, then length-prefixed
// strings and 32-bit values, with single bytes and strings inserted from the listed versions.
std::vector<std::uint8_t> write_qjn(const QjnFixture& f) {
  FormatsByteWriter w;
  const std::uint32_t v = f.version;
  w.u32(v).str(f.name).u32(f.screen_width).u32(f.screen_height).u32(f.value_3).u32(f.value_4).str(f.entry_script);
  if (v >= 110) w.str(f.text_3);
  w.str(f.title).u32(f.vsk_seed);
  if (v >= 104) w.u8(f.byte_104);
  if (v >= 106) w.u8(f.byte_106);
  if (v >= 109) w.str(f.audio_extensions);
  if (v >= 113) w.u8(f.byte_113);
  if (v >= 114) w.u8(f.byte_114);
  if (v >= 116) w.u8(f.byte_116);
  w.str(f.text_6).str(f.text_7);
  // sys_var_count defaults to the number of variables but can be overridden; every variable is
  // written regardless.
  w.u32(f.sys_var_count.value_or(static_cast<std::uint32_t>(f.sys_vars.size())));
  for (const auto& var : f.sys_vars) {
    w.u8(var.type_code).str(var.name);
    // The type code picks what follows the name: 1 a 32-bit integer, 2 an extended float, 3 one
    // byte, 4 a string; any other code writes nothing more.
    switch (var.type_code) {
      case 1: w.i32(var.int_value); break;
      case 2:
        // float_raw, when set, is written verbatim in place of encoding float_value.
        if (var.float_raw) {
          w.raw(std::string_view{reinterpret_cast<const char*>(var.float_raw->data()), var.float_raw->size()});
        } else {
          w.extended(var.float_value);
        }
        break;
      case 3: w.u8(var.bool_byte); break;
      case 4: w.str(var.str_value); break;
      default: break;
    }
  }
  // An unset extra_entries omits the whole block; an empty but present list still writes a count.
  if (f.extra_entries) {
    w.u32(f.extra_count.value_or(static_cast<std::uint32_t>(f.extra_entries->size())));
    for (const auto& e : *f.extra_entries) w.str(e.text).u32(e.value);
  }
  w.raw(f.trailing);
  return w.take();
}

}  // namespace brv::tools
