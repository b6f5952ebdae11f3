// Fuzz target for cursors in executables: the input is the executable's bytes. Checks that
// every cursor found has valid frames. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_check.h"
#include "brenvoria/formats/exe_cursor.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  const auto cursors = load_exe_cursors(std::span<const std::uint8_t>{data, size});
  for (const auto& c : cursors) {
    check(!c.frames.empty(), "a cursor has frames");
    check(!c.name.has_value(), "names are never filled");
    for (const auto& f : c.frames) {
      check(f.width >= 1 && f.width <= 256 && f.height >= 1 && f.height <= 256, "sides 1..256");
      check(f.pixels.size() == std::size_t{f.width} * f.height * 4, "pixels match the size");
      check(f.hotspot_x < f.width && f.hotspot_y < f.height, "the hotspot lies inside");
    }
  }
  return 0;
}
