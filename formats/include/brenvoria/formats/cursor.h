// CursorFrame: one image of a cursor as the cursor readers produce it and the session shows it.
#pragma once

#include <cstdint>
#include <vector>

namespace brv::formats {

struct CursorFrame {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, width * height * 4 bytes
  std::uint32_t width = 0;           // 1..256
  std::uint32_t height = 0;          // 1..256
  std::uint32_t hotspot_x = 0;       // at most width - 1
  std::uint32_t hotspot_y = 0;       // at most height - 1
  std::uint32_t delay_ms = 0;        // 0 for the single frame of a static cursor
};

}  // namespace brv::formats
