// Fixture writer for motion and cinema headers.
#include "brenvoria/tools/formats_animation.h"

#include <fmt/format.h>

#include "brenvoria/tools/formats_bytes.h"

namespace brv::tools {

// Serialises the fixture as magic, a version tag, little-endian header fields and at most one
// entry; entry_count is written as given, whether or not first_entry is set, so version 104 writes
// option_byte, value_e and value_f but not value_g.
std::vector<std::uint8_t> write_dwn_dyr(const AnimFixture& f) {
  FormatsByteWriter w;
  const std::uint32_t v = f.version;
  // A non-empty version_text replaces the tag; otherwise the version is zero-padded to three
  // digits, so 7 gives "007" and 113 gives "113".
  w.raw(f.magic).raw(f.version_text.empty() ? fmt::format("{:03}", v) : f.version_text);
  w.u32(f.width).u32(f.height).u32(f.bg_color);
  if (v >= 102) w.u8(f.option_byte);
  if (v >= 104) w.u32(f.value_e).u32(f.value_f);
  if (v >= 106) w.i32(f.value_g);
  w.u32(f.entry_count);
  if (f.first_entry) {
    const auto& e = *f.first_entry;
    w.u8(e.mode_byte).i32(e.value_1).i32(e.area_a).i32(e.area_b).i32(e.area_c).i32(e.area_d).i32(e.value_6);
    w.u8(e.flag_1).u8(e.flag_2).u8(e.tail_byte);
    // Entry names are length-prefixed strings, present only from version 113.
    if (v >= 113) w.str(e.name);
  }
  w.raw(f.trailing);
  return w.take();
}

}  // namespace brv::tools
