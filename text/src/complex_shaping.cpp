// Shaping a complex-script run into one coverage bitmap: strip the controls, split into
// direction runs, find a face per piece, shape each piece, rasterise the glyphs onto a
// bounded canvas and crop it to the ink. Measuring stops before rasterising.
#include "brenvoria/text/complex_shaping.h"

#include <algorithm>
#include <cmath>

#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"
#include "brenvoria/text/shaping.h"
#include "shaping_face.h"

namespace brv::text {
namespace {

// Glyph scale limits for a squeezed or stretched run.
constexpr float kMinHorizontalScale = 0.1f;
constexpr float kMaxHorizontalScale = 4.0f;

// One face and the glyphs it shaped; pieces are drawn in list order with one shared pen.
struct ShapedPiece {
  ShapingFaceHandle face;
  std::vector<ShapedGlyph> glyphs;
};

// The totals over every piece: `advance` is the sum of the pieces' advances, and `ascent` and
// `descent` start from defaults that scale with size and only grow.
struct ShapedPieces {
  std::vector<ShapedPiece> pieces;
  float advance = 0;
  float ascent = 0;
  float descent = 0;
};

enum class Outcome { Empty, Failed, Shaped };

// NaN, infinity and sizes below one pixel are refused: shaping then returns nothing and measuring
// returns 0.
bool usable_size(float size) { return std::isfinite(size) && size >= 1.0f; }

// A non-finite, zero or negative scale becomes 1; any other is clamped to [0.1, 4], so 6 gives 4
// and 0.05 gives 0.1.
float clamp_scale(float scale) {
  return std::isfinite(scale) && scale > 0 ? std::clamp(scale, kMinHorizontalScale, kMaxHorizontalScale) : 1.0f;
}

// A NaN candidate leaves the value as it is.
float raise_to(float value, float candidate) { return candidate > value ? candidate : value; }

// Steps shared by shaping and measuring: Empty when there is no direction run, Failed when a
// piece finds no font or fails to shape.
Outcome shape_pieces(const std::string& stripped, bool rtl_paragraph, float size, float scale, ShapedPieces& out) {
  // One snapshot for the whole call, so every direction run searches under the same settings.
  const FontSettingsSnapshot settings = FontSettings::snapshot();
  const std::vector<DirectionRun> runs = split_direction_runs(stripped, rtl_paragraph);
  if (runs.empty()) return Outcome::Empty;
  const ScriptFontFolders folders = script_font_folders(settings);
  // Defaults before any face is seen: size 20 gives ascent 17 and descent 6.
  out.ascent = 0.85f * size;
  out.descent = 0.3f * size;
  for (const DirectionRun& run : runs) {
    std::vector<ScriptFontRun> pieces = find_script_font(run.text, run.right_to_left, settings, folders);
    // One run with no usable font fails the whole text; no partial result is returned.
    if (pieces.empty()) return Outcome::Failed;
    for (ScriptFontRun& piece : pieces) {
      auto shaped = shape_with_harfbuzz(*piece.face, piece.text, size, scale, piece.right_to_left);
      if (!shaped) return Outcome::Failed;
      const ShapingFace::Impl& impl = piece.face->impl();
      if (impl.line_units) {
        // Font units to pixels: ascent 800 at 1000 units per em and size 20 gives 16. Descent is
        // negated because a font stores it below the baseline as a negative value.
        out.ascent = raise_to(out.ascent, impl.line_units->ascent * size / impl.units_per_em);
        out.descent = raise_to(out.descent, -impl.line_units->descent * size / impl.units_per_em);
      }
      out.advance += shaped->second;
      out.pieces.push_back({std::move(piece.face), std::move(shaped->first)});
    }
  }
  return Outcome::Shaped;
}

std::uint32_t ceil_u32(float v) { return base::saturate_cast<std::uint32_t>(std::ceil(v)); }

}  // namespace

// Every character is decoded and re-encoded, so the output holds only what the decoder yields,
// minus the shaping controls.
std::string strip_shaping_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const base::Utf8Step step = base::utf8_decode_one(text);
    if (!is_shaping_control(step.cp)) base::utf8_append(out, step.cp);
    text.remove_prefix(step.len);
  }
  return out;
}

// Left, top and bottom margins grow with size but never fall below 10, 18 and 14: size 20 gives
// 10, 18, 14, and size 40 gives 20, 36, 28.
ShapedRunMargins shaped_run_margins(float size) {
  return {std::max(ceil_u32(0.5f * size), 10u), std::max(ceil_u32(0.9f * size), 18u),
          std::max(ceil_u32(0.7f * size), 14u)};
}

std::optional<ShapedRunBitmap> crop_coverage(std::span<const std::uint8_t> canvas, std::uint32_t width,
                                             std::uint32_t height, std::int32_t left_margin, float advance,
                                             std::int32_t baseline) {
  const std::size_t w = width;
  const std::size_t h = height;
  // A canvas shorter than width times height cannot be scanned and gives nothing.
  if (canvas.size() < w * h) return std::nullopt;
  // The start bounds begin past the last column and row. If `r0` is still `h` after the scan, no
  // byte was non-zero.
  std::size_t c0 = w, c1 = 0, r0 = h, r1 = 0;
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* row = canvas.data() + r * w;
    for (std::size_t c = 0; c < w; ++c) {
      if (row[c] == 0) continue;
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
      r0 = std::min(r0, r);
      // Rows are scanned in increasing order, so the latest inked row is the lowest one.
      r1 = r;
    }
  }
  if (r0 == h) return std::nullopt;
  ShapedRunBitmap out;
  out.width = static_cast<std::uint32_t>(c1 - c0 + 1);
  out.height = static_cast<std::uint32_t>(r1 - r0 + 1);
  out.coverage.reserve(static_cast<std::size_t>(out.width) * out.height);
  for (std::size_t r = r0; r <= r1; ++r) {
    const std::uint8_t* row = canvas.data() + r * w;
    out.coverage.insert(out.coverage.end(), row + c0, row + c1 + 1);
  }
  // The offsets are measured from the pen origin (the left margin) and from the baseline. Ink
  // starting at column 12 with a margin of 10 gives `offset_x` 2.
  out.offset_x = base::saturate_cast<std::int32_t>(static_cast<std::int64_t>(c0) - left_margin);
  out.offset_y = base::saturate_cast<std::int32_t>(static_cast<std::int64_t>(r0) - baseline);
  out.advance = advance;
  return out;
}

std::optional<ShapedRunBitmap> shape_complex_run(std::string_view text, bool rtl_paragraph, float size,
                                                 float horizontal_scale) {
  const std::string stripped = strip_shaping_controls(text);
  // Text that is empty after stripping gives nothing.
  if (!usable_size(size) || stripped.empty()) return std::nullopt;
  ShapedPieces shaped;
  if (shape_pieces(stripped, rtl_paragraph, size, clamp_scale(horizontal_scale), shaped) != Outcome::Shaped) {
    return std::nullopt;
  }
  // If every piece shaped to no glyph, there is no ink to draw.
  if (std::all_of(shaped.pieces.begin(), shaped.pieces.end(), [](const ShapedPiece& p) { return p.glyphs.empty(); })) {
    return std::nullopt;
  }

  // Margins around the ink, then the bounded canvas.
  const auto [left, top, bottom] = shaped_run_margins(size);
  // With advance 100.2 at size 20, the width is 101 + 2·10 = 121 and the height is 18 + 14 +
  // ceil(17 + 6) = 55, both computed in 64 bits.
  const std::uint64_t w64 = static_cast<std::uint64_t>(ceil_u32(shaped.advance)) + 2ull * left;
  const std::uint64_t h64 =
      static_cast<std::uint64_t>(top) + bottom + static_cast<std::uint64_t>(ceil_u32(shaped.ascent + shaped.descent));
  // The canvas is clamped to the maximum sides and to at least 1. Ink beyond the clamp is dropped
  // by the bounds checks below.
  const auto width = static_cast<std::uint32_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(w64, kShapedRunMaxWidth), 1));
  const auto height = static_cast<std::uint32_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(h64, kShapedRunMaxHeight), 1));
  // The baseline row is the top margin plus the ascent: 18 + 17 gives row 35.
  const std::int32_t baseline = base::round_saturate<std::int32_t>(shaped.ascent + static_cast<float>(top));
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height, 0);

  float pen = static_cast<float>(left);
  for (const ShapedPiece& piece : shaped.pieces) {
    // The font's lock is held while every glyph of this piece is rasterised.
    auto font = piece.face->impl().font.lock();
    for (const ShapedGlyph& g : piece.glyphs) {
      const RasterGlyph r = (*font)->rasterize(g.glyph, size);
      const std::uint64_t gw = r.metrics.width;
      const std::uint64_t gh = r.metrics.height;
      // A glyph with no size or too little coverage draws nothing but still moves the pen.
      if (gw != 0 && gh != 0 && r.coverage.size() >= gw * gh) {
        // Positions in 64 bits; only bytes that land inside the canvas are drawn.
        const std::int64_t x0 = static_cast<std::int64_t>(base::round_saturate<std::int32_t>(pen + g.x_offset)) + r.metrics.xmin;
        // `ymin` is the bitmap's bottom edge, counted upward from the baseline. With baseline 35,
        // `ymin` -2 and height 14, the top row is 35 - 12 = 23.
        const std::int64_t y0 = static_cast<std::int64_t>(base::round_saturate<std::int32_t>(static_cast<float>(baseline) - g.y_offset)) -
                                (static_cast<std::int64_t>(r.metrics.ymin) + static_cast<std::int64_t>(gh));
        for (std::uint64_t gy = 0; gy < gh; ++gy) {
          const std::int64_t y = y0 + static_cast<std::int64_t>(gy);
          if (y < 0 || y >= height) continue;
          std::uint8_t* row = canvas.data() + static_cast<std::size_t>(y) * width;
          const std::uint8_t* src = r.coverage.data() + gy * gw;
          for (std::uint64_t gx = 0; gx < gw; ++gx) {
            const std::int64_t x = x0 + static_cast<std::int64_t>(gx);
            if (x < 0 || x >= width || src[gx] == 0) continue;
            // Overlapping glyphs keep the larger coverage rather than adding up, so a byte never
            // exceeds 255.
            row[x] = std::max(row[x], src[gx]);
          }
        }
      }
      pen += g.x_advance;
    }
  }
  // The left margin is passed as the pen origin, so the crop offsets are relative to where the
  // first glyph started.
  return crop_coverage(canvas, width, height, static_cast<std::int32_t>(left), shaped.advance, baseline);
}

// Zero means nothing to measure. No value means a run found no font or failed to shape, which a
// caller can tell apart from an empty width.
std::optional<float> measure_complex_run(std::string_view text, bool rtl_paragraph, float size,
                                         float horizontal_scale) {
  const std::string stripped = strip_shaping_controls(text);
  if (!usable_size(size) || stripped.empty()) return 0.0f;
  ShapedPieces shaped;
  switch (shape_pieces(stripped, rtl_paragraph, size, clamp_scale(horizontal_scale), shaped)) {
    case Outcome::Empty: return 0.0f;
    case Outcome::Failed: return std::nullopt;
    case Outcome::Shaped: break;
  }
  return shaped.advance;
}

}  // namespace brv::text
