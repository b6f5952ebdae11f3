// Fuzz target for cursor files (icon/cursor directories, bitmaps, animated cursors). The whole
// input goes to decode_cursor_file, and from its third byte on to decode_cursor_dib with the
// first two bytes as fallback sides. Checks every frame's size, pixels and hotspot. Aborts
// when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_check.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/formats/cursor_file.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  const std::span<const std::uint8_t> bytes{data, size};
  if (const auto frames = decode_cursor_file(bytes)) {
    check(!frames->empty(), "a result has frames");
    check(frames->size() <= 256, "at most 256 steps");
    for (const auto& f : *frames) {
      check(f.width >= 1 && f.width <= brv::base::limits::kMaxCursorSide, "width 1..256");
      check(f.height >= 1 && f.height <= brv::base::limits::kMaxCursorSide, "height 1..256");
      check(f.pixels.size() == std::size_t{f.width} * f.height * 4, "pixels match the size");
      check(f.hotspot_x < f.width && f.hotspot_y < f.height, "the hotspot lies inside");
    }
  }
  if (size >= 2) {
    const auto dib = decode_cursor_dib(bytes.subspan(2), data[0], data[1]);
    if (dib) {
      check(dib->data.size() == std::size_t{dib->width} * dib->height * 4, "bitmap pixels match the size");
    } else {
      check(!dib.error().message().empty(), "errors have a message");
    }
  }
  return 0;
}
