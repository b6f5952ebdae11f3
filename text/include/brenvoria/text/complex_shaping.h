// Complex-script shaping: the process-wide cache of shaping faces, the per-script font search
// that splits a direction run into pieces with one face each, shaping a piece with the
// shaping engine, and shaping or measuring a whole run into one cropped coverage bitmap.
//
// Shaping faces belong to no font set: the process-wide FaceCache reads and parses each (path,
// face index) at most once, keeps failures too, and hands out shared faces that engines on
// different threads may use at once (each face serialises its rasteriser calls). The font
// library and the shaping engine stay behind the face's private part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/clock.h"
#include "brenvoria/base/file.h"
#include "brenvoria/text/font_settings.h"

namespace brv::text {

// Files up to this size are loaded with substitution glyphs (no effect with this rasteriser).
inline constexpr std::uint64_t kShapingSubstitutionMaxBytes = 4194304;

// Canvas bounds of a shaped run, whatever its text.
inline constexpr std::uint32_t kShapedRunMaxWidth = 8192;
inline constexpr std::uint32_t kShapedRunMaxHeight = 512;

class ShapingFace {
 public:
  struct Impl;
  explicit ShapingFace(std::unique_ptr<Impl> impl);
  ~ShapingFace();
  ShapingFace(const ShapingFace&) = delete;
  ShapingFace& operator=(const ShapingFace&) = delete;

  // Whether the font file's Unicode character maps give c a glyph.
  [[nodiscard]] bool has_glyph(char32_t c) const;
  [[nodiscard]] const std::shared_ptr<const base::Bytes>& file_bytes() const;
  [[nodiscard]] std::uint32_t face_index() const;
  [[nodiscard]] Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

using ShapingFaceHandle = std::shared_ptr<const ShapingFace>;

struct FaceCache {
  // The face of (path, face index), read and parsed on first use; null when the file can't be
  // read (a missing, special or oversized file) or parsed. Answers, null ones too, are kept
  // for the life of the process.
  [[nodiscard]] static ShapingFaceHandle load(const std::string& path, std::uint32_t face_index);
};

// The shaping face of a font file's bytes, outside the cache (what the cache loads for a path);
// null when they don't parse.
[[nodiscard]] ShapingFaceHandle make_shaping_face(std::shared_ptr<const base::Bytes> bytes, std::uint32_t face_index);

struct ScriptFontRun {
  ShapingFaceHandle face;
  bool right_to_left = false;
  std::string text;  // the piece's characters in logical order
};

// The state of what the script-font search reads under these settings, as metadata shows it:
// the stamps of the translation font folders, then of the Android font folders under the font
// root, then of what each symbolic link in those folders with a font file's name names (a
// link's own folder doesn't change when its target appears or goes; the search reads no entry
// of another name). Answers are kept under it only while it is settled: every folder listed in
// full and every stamp's times older than the look by the settle margin, so that any later
// change moves a stamp. Reading it costs one clock read and one metadata read per folder and
// per such link; a folder's links are listed again only when its stamp moves or is unsettled,
// or its listing failed.
struct ScriptFontFolders {
  std::vector<base::PathStamp> stamps;
  bool settled = false;
  friend bool operator==(const ScriptFontFolders&, const ScriptFontFolders&) = default;

  // Whether answers kept under this state still hold in `now`: only a settled state that
  // nothing has moved since.
  [[nodiscard]] bool holds_in(const ScriptFontFolders& now) const { return settled && *this == now; }
};
[[nodiscard]] ScriptFontFolders script_font_folders(const FontSettingsSnapshot& settings);

// The wall clock the folders' stamps are judged by, for the whole process as the kept answers
// are: the system clock until set; null sets it back. Tests set a fixed one. The clock must
// outlive its use.
void set_script_font_clock(const base::Clock* clock);

// Splits one direction run into pieces whose face covers them (see the script tables in the
// source); characters before the first covered one are dropped; right-to-left reverses the
// list. Empty when no character found a face. The face found for each character is kept for
// later calls (from any thread) while the settings (the preferred language aside), the font
// root and the settled state of the searched folders stay the same and the process's settings
// are not set again: a font file added to or removed from a searched folder, or appearing or
// going behind a link there, is seen on the next call. Under an unsettled state nothing is
// kept or used, and every call searches; an answer found past a read of the search's own that
// failed is not kept either (script_font_failed_reads).
[[nodiscard]] std::vector<ScriptFontRun> find_script_font(std::string_view text, bool right_to_left,
                                                          const FontSettingsSnapshot& settings);
// The same with the folders' state read by the caller for these settings, once for all the
// direction runs of one text.
[[nodiscard]] std::vector<ScriptFontRun> find_script_font(std::string_view text, bool right_to_left,
                                                          const FontSettingsSnapshot& settings,
                                                          const ScriptFontFolders& folders);

// File checks (a regular-file test or a directory listing) the script-font search has made in
// this process, from every thread; for tests and benchmarks.
[[nodiscard]] std::uint64_t script_font_file_checks();

// Searches on this thread whose answer was found past a read of their own that failed: a
// translation folder's font listing (out of descriptors, unreadable, a read error partway) or a
// font path's metadata (error_names_nothing in base/file.h tells failures from answers). Such
// an answer is given for that call and not kept, since reading again may find a font this
// search missed. A caller that keeps what it builds from the answers reads this before and
// after, and keeps nothing when it moved.
[[nodiscard]] std::uint64_t script_font_failed_reads();

struct ShapedGlyph {
  float x_advance = 0;  // pixels, times the horizontal scale
  float x_offset = 0;   // pixels, times the horizontal scale
  float y_offset = 0;   // pixels, upwards positive
  std::uint16_t glyph = 0;
  friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

struct ShapedRunBitmap {
  std::vector<std::uint8_t> coverage;  // width * height bytes, top row first, cropped to the ink
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t offset_x = 0;  // left edge from the run's pen start
  std::int32_t offset_y = 0;  // top edge from the baseline (negative above it)
  float advance = 0;          // the run's whole advance
  friend bool operator==(const ShapedRunBitmap&, const ShapedRunBitmap&) = default;
};

// Removes the controls the shaping engine must not see (soft hyphen, zero-width space,
// direction marks and embeddings, word joiner, isolates, byte-order mark).
[[nodiscard]] std::string strip_shaping_controls(std::string_view text);

// Shapes text with one face at a pixel size; glyphs and their advance sum, or none when the
// shaping engine fails.
[[nodiscard]] std::optional<std::pair<std::vector<ShapedGlyph>, float>> shape_with_harfbuzz(
    const ShapingFace& face, std::string_view text, float size, float horizontal_scale, bool right_to_left);

// The run shaped and rasterised into one cropped bitmap; none for a size below 1 or not
// finite, an empty text, a text no font covers, or a run without ink.
[[nodiscard]] std::optional<ShapedRunBitmap> shape_complex_run(std::string_view text, bool rtl_paragraph, float size,
                                                               float horizontal_scale);
// The same run's advance without rasterising: 0 for a size below 1 or not finite or an empty
// text; none when no font covers it or shaping fails.
[[nodiscard]] std::optional<float> measure_complex_run(std::string_view text, bool rtl_paragraph, float size,
                                                       float horizontal_scale);

// The blank margins around a shaped run's ink on its canvas, in pixels, at a pixel size.
struct ShapedRunMargins {
  std::uint32_t left = 0;  // also right
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  friend bool operator==(const ShapedRunMargins&, const ShapedRunMargins&) = default;
};
[[nodiscard]] ShapedRunMargins shaped_run_margins(float size);

// The smallest rectangle of the canvas holding every non-zero byte, placed relative to the
// left margin and the baseline row; none for an empty canvas.
[[nodiscard]] std::optional<ShapedRunBitmap> crop_coverage(std::span<const std::uint8_t> canvas, std::uint32_t width,
                                                           std::uint32_t height, std::int32_t left_margin,
                                                           float advance, std::int32_t baseline);

}  // namespace brv::text
