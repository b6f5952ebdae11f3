// Fuzz target for the font loader: the first byte picks the face index, the rest are the font
// file. A face that loads is asked for glyphs, line metrics and a few rasterisations. Checks
// that the override table is sorted without repeats, that coverage matches the bitmap size
// within the glyph cap, and that errors have a text. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/text/font_face.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::text;
  if (size == 0) return 0;
  const std::uint32_t index = data[0] % 4;
  auto face = load_font_face(brv::base::Bytes(data + 1, data + size), FontLoadSettings{index, 40.0f, false});
  if (!face) {
    check(!face.error().empty(), "errors have a text");
    return 0;
  }
  const auto table = (*face)->override_table();
  for (std::size_t i = 1; i < table.size(); ++i) {
    check(table[i - 1].code_point < table[i].code_point, "overrides are sorted without repeats");
  }
  (void)(*face)->line_metrics(12.5f);
  for (std::uint32_t cp : {0x41u, 0x3042u, 0x4E2Du, 0x20u}) {
    const std::uint16_t g = (*face)->glyph_index(cp);
    for (float px : {4.0f, 32.0f}) {
      const RasterGlyph r = (*face)->rasterize(g, px);
      check(r.coverage.size() == r.metrics.width * r.metrics.height, "coverage matches the bitmap size");
      check(r.metrics.width <= brv::base::limits::kMaxGlyphBitmapSide &&
                r.metrics.height <= brv::base::limits::kMaxGlyphBitmapSide,
            "glyph bitmaps stay within the cap");
    }
  }
  return 0;
}
