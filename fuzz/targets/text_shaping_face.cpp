// Fuzz target for font bytes through the shaping engine: the input is a face index, a
// direction and size choice, a text (made valid UTF-8, as the engine's texts always are) and
// a font file. The bytes become a shaping face as the face cache makes one from a file, and
// the text is shaped with it in both directions at a few sizes. Checks that the glyphs'
// advances are finite and sum to the run's advance, that a shaping answer repeats, and that
// the glyph lookup answers for every character. Aborts when an invariant breaks.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/text/complex_shaping.h"
#include "fuzz_check.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace t = brv::text;
  if (size < 3) return 0;
  const std::uint32_t face_index = data[0] % 4;
  const std::uint8_t flags = data[1];
  const std::size_t text_len = std::min<std::size_t>(data[2], size - 3);
  const std::string text = brv::base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data + 3), text_len));
  auto bytes = std::make_shared<const brv::base::Bytes>(data + 3 + text_len, data + size);
  const t::ShapingFaceHandle face = t::make_shaping_face(std::move(bytes), face_index);
  if (face == nullptr) return 0;

  for (std::string_view rest = text; !rest.empty();) {
    const auto step = brv::base::utf8_decode_one(rest);
    rest.remove_prefix(step.len);
    (void)face->has_glyph(step.cp);
  }
  const float sizes[] = {1.0f, 16.0f, 24.0f, 300.0f};
  const float scales[] = {1.0f, 0.72f};
  const std::string shaped_text = t::strip_shaping_controls(text);
  for (const bool rtl : {false, true}) {
    const float px = sizes[(flags >> (rtl ? 2 : 0)) & 3];
    const float scale = scales[(flags >> 4) & 1];
    const auto shaped = t::shape_with_harfbuzz(*face, shaped_text, px, scale, rtl);
    if (!shaped) continue;
    float sum = 0;
    for (const t::ShapedGlyph& g : shaped->first) {
      check(std::isfinite(g.x_advance) && std::isfinite(g.x_offset) && std::isfinite(g.y_offset),
            "glyph positions are finite");
      sum += g.x_advance;
    }
    check(sum == shaped->second, "the run's advance is the sum of its glyphs'");
    const auto again = t::shape_with_harfbuzz(*face, shaped_text, px, scale, rtl);
    check(again.has_value() && again->first == shaped->first, "shaping repeats");
  }
  return 0;
}
