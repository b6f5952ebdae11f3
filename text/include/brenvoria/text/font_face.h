// Parsed vector faces: loading a font file's bytes into a face (the rasteriser's font plus a
// glyph-index override table), glyph lookup, line metrics and rasterisation of one glyph to an
// 8-bit coverage bitmap. The face is an opaque handle; the font library behind it stays private.
//
// Two readings of the same bytes take part in a load. The rasteriser uses the default Unicode
// character map, unhinted outlines only and fractional sizes; the parser looks a code point up
// in the first Unicode subtable, in table order, that maps it to a glyph. Where the two
// disagree, the override table holds the parser's answer, so every code point resolves as the
// parser would. Every glyph the parser can reach is also in the rasteriser's font (it loads
// the whole glyph set), so no reload with substitution glyphs is ever needed; the setting that
// asks for one is kept and changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/base/bytes.h"

namespace brv::text {

// Refusal of fonts with CFF2 (variable) outlines, which the rasteriser cannot draw as drawn here.
inline constexpr std::string_view kCff2RefusalText = "CFF2 variable outlines are unsupported by the rasteriser";

struct FontLoadSettings {
  std::uint32_t face_index = 0;     // face within a collection file
  float scale = 40.0f;              // pixel size the geometry is prepared for
  bool load_substitutions = false;  // no effect: every glyph is reachable already
  bool refuse_cff2 = true;          // the font set's loader refuses CFF2 faces; shaping faces don't
};

struct GlyphMetrics {
  float bounds_x = 0, bounds_y = 0, bounds_width = 0, bounds_height = 0;  // y upwards
  std::uint64_t width = 0;   // bitmap width in pixels
  std::uint64_t height = 0;  // bitmap height in pixels
  std::int32_t xmin = 0;     // bitmap's left edge from the pen
  std::int32_t ymin = 0;     // bitmap's bottom edge above the baseline
  float advance_width = 0;
  float advance_height = 0;
  friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

struct RasterGlyph {
  std::vector<std::uint8_t> coverage;  // width * height bytes, top row first
  GlyphMetrics metrics;
  friend bool operator==(const RasterGlyph&, const RasterGlyph&) = default;
};

// A face's line metrics: in font units as stored, or in pixels once scaled.
struct LineMetrics {
  float ascent = 0;
  float descent = 0;  // negative below the baseline
  float line_gap = 0;
  float new_line_size = 0;  // ascent - descent + line_gap
  friend bool operator==(const LineMetrics&, const LineMetrics&) = default;
};

// One override entry: a code point and the glyph the parser gives it (0: no glyph).
struct GlyphOverride {
  std::uint32_t code_point = 0;
  std::uint16_t glyph = 0;
  friend bool operator==(const GlyphOverride&, const GlyphOverride&) = default;
};

class FontFace {
 public:
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // The glyph index of a code point: the override table first (an entry wins even when 0),
  // then the rasteriser's character map; 0 means no glyph.
  [[nodiscard]] std::uint16_t glyph_index(std::uint32_t code_point) const;
  [[nodiscard]] bool has_glyph(std::uint32_t code_point) const { return glyph_index(code_point) != 0; }

  [[nodiscard]] float units_per_em() const;
  [[nodiscard]] std::uint32_t glyph_count() const;
  // From the horizontal header, in font units; none when the font has no such header.
  [[nodiscard]] const std::optional<LineMetrics>& line_metrics_units() const;
  // The same scaled to a pixel size; none without a horizontal header.
  [[nodiscard]] std::optional<LineMetrics> line_metrics(float size) const;

  // Rasterises a glyph index at a pixel size (already clamped by the caller). A glyph whose
  // bitmap would pass base::limits::kMaxGlyphBitmapSide a side, or that cannot be loaded,
  // comes out empty with its advance.
  [[nodiscard]] RasterGlyph rasterize(std::uint16_t glyph, float size);

  // Sorted by code point.
  [[nodiscard]] std::span<const GlyphOverride> override_table() const;
  [[nodiscard]] const std::shared_ptr<const base::Bytes>& bytes() const;

  struct Impl;

 private:
  friend std::expected<std::shared_ptr<FontFace>, std::string> load_font_face(std::shared_ptr<const base::Bytes>,
                                                                              const FontLoadSettings&);
  explicit FontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

using FaceHandle = std::shared_ptr<FontFace>;

// Loads a face from a font file's bytes (shared with the face). Fails with kCff2RefusalText
// for a face with a CFF2 table (unless the settings allow one), or with the rasteriser's error text.
[[nodiscard]] std::expected<FaceHandle, std::string> load_font_face(std::shared_ptr<const base::Bytes> bytes,
                                                                    const FontLoadSettings& settings);
[[nodiscard]] std::expected<FaceHandle, std::string> load_font_face(base::Bytes bytes,
                                                                    const FontLoadSettings& settings);

}  // namespace brv::text
