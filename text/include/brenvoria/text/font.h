// FontSet: one runtime's font context. It holds every vector face the engine draws with (faces
// loaded in full at start-up, the optional custom font as the primary face, a Latin face, an
// optional translation override face and fallback faces read from disk on first use) and the
// game's bitmap fonts, chooses a face for each character, rasterises glyphs through two glyph
// caches and gives line metrics.
//
// Slots that read their file lazily (the Latin face, the fallbacks, the override face) move
// from Pending to Loaded or Failed once; Failed is set before the file is read and is final.
// A Pending slot (face 0) whose canonical path is already a loaded face is answered by that
// face and never read.
//
// Glyph caches are keyed by face, code point and size in tenths of a pixel (sizes clamp to
// 4..256 px, NaN counts as 4). Each is emptied wholesale when a miss finds kGlyphCacheEntries
// entries or when its coverage bytes would pass base::limits::kMaxGlyphCacheBytes. Operations
// that shift the positions a cache key holds (a host font inserted in front, a fallback
// inserted in front) empty that cache too, so no character is drawn with another face's glyph.
//
// A FontSet is used on one thread (the engine's, under the engine lock); it has no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/formats/bitmap_font.h"
#include "brenvoria/render/error.h"
#include "brenvoria/text/font_face.h"

namespace brv::text {

// Entries at which a glyph cache is emptied on the next miss.
inline constexpr std::size_t kGlyphCacheEntries = 8192;
// Glyph and metric sizes are clamped to this range of pixels.
inline constexpr float kMinGlyphSize = 4.0f;
inline constexpr float kMaxGlyphSize = 256.0f;
// Geometry scale every face is loaded with.
inline constexpr float kFaceLoadScale = 40.0f;

enum class ScriptClass : std::uint8_t {
  Devanagari,
  Bengali,
  Gurmukhi,
  Gujarati,
  Oriya,
  Tamil,
  Telugu,
  Kannada,
  Malayalam,
  Sinhala,
  Thai,
  Lao,
  Tibetan,
  Myanmar,
  Khmer,
  Arabic,
  Hebrew,
  Cjk,
  Other,
};

[[nodiscard]] ScriptClass script_of_codepoint(std::uint32_t code_point) noexcept;

// A size clamped to kMinGlyphSize..kMaxGlyphSize (NaN gives the minimum) and its tenths,
// rounded half away from zero.
[[nodiscard]] float clamp_glyph_size(float size) noexcept;
[[nodiscard]] std::uint32_t size_tenths(float clamped_size) noexcept;

struct LoadedFace {
  std::string name;  // a file stem or a label such as "host-font"
  FaceHandle face;
};

struct PrimaryFace {
  std::string name;  // lower-cased file stem, or "custom-font"
  std::string path;  // as given
  FaceHandle face;
  bool has_layout_tables = false;
};

// A face slot that reads its file only when first needed.
struct FallbackFont {
  struct Pending {
    std::string path;
    std::uint32_t face_index = 0;
  };
  struct Loaded {
    std::string name;  // lower-cased file stem, or "tx-font"
    FaceHandle face;
  };
  struct Failed {};
  std::variant<Pending, Loaded, Failed> state = Failed{};

  static FallbackFont pending(std::string path, std::uint32_t face_index = 0) {
    return FallbackFont{Pending{std::move(path), face_index}};
  }
  [[nodiscard]] const Pending* as_pending() const { return std::get_if<Pending>(&state); }
  [[nodiscard]] const Loaded* as_loaded() const { return std::get_if<Loaded>(&state); }
  [[nodiscard]] bool failed() const { return std::holds_alternative<Failed>(state); }

  // Loaded: its name and face. Pending: marked Failed, then read and parsed; Loaded on
  // success. Failed: nothing. Nothing is reported.
  const Loaded* ensure_loaded();
};

enum class FaceSource : std::uint8_t { Primary, Override, Latin, Fallback, Loaded };

struct FaceChoice {
  FaceSource source = FaceSource::Primary;
  std::uint64_t index = 0;  // position in fallbacks (Fallback) or loaded_faces (Loaded)
  friend bool operator==(const FaceChoice& a, const FaceChoice& b) {
    if (a.source != b.source) return false;
    return (a.source != FaceSource::Fallback && a.source != FaceSource::Loaded) || a.index == b.index;
  }
};

// A rasterised glyph as the caches hold it: immutable and shared with the layouts using it.
using SharedRaster = std::shared_ptr<const RasterGlyph>;

// A glyph cache: the map plus the coverage bytes it holds.
template <class Key, class Hash>
struct GlyphCache {
  std::unordered_map<Key, SharedRaster, Hash> map;
  std::uint64_t bytes = 0;

  [[nodiscard]] std::size_t size() const { return map.size(); }
  void clear() {  // storage kept
    map.clear();
    bytes = 0;
  }
  void release() {  // storage given back
    map = {};
    bytes = 0;
  }
};

struct ChoiceKey {
  FaceSource source;
  std::uint64_t index;  // 0 for the sources that carry none
  std::uint32_t code_point;
  std::uint32_t tenths;
  friend bool operator==(const ChoiceKey&, const ChoiceKey&) = default;
};
struct ChoiceKeyHash {
  std::size_t operator()(const ChoiceKey& k) const noexcept;
};

struct NamedKey {
  bool primary;
  std::uint64_t index;  // position in loaded_faces unless primary
  std::uint32_t tenths;
  std::uint32_t code_point;
  friend bool operator==(const NamedKey&, const NamedKey&) = default;
};
struct NamedKeyHash {
  std::size_t operator()(const NamedKey& k) const noexcept;
};

class FontSet {
 public:
  // A set with the Latin slot and the fallback slots of the fixed system locations that
  // exist (under the font root); nothing is read.
  FontSet();

  std::vector<LoadedFace> loaded_faces;
  std::vector<std::optional<std::string>> loaded_paths;  // canonical; none for game fonts
  std::vector<std::pair<std::string, formats::PixelFont>> pixel_fonts;
  std::vector<FallbackFont> fallbacks;
  std::vector<std::string> translation_font_dirs;
  std::optional<PrimaryFace> primary;
  std::optional<std::string> preferred_language;
  FallbackFont latin;
  std::optional<FallbackFont> override_face;
  std::map<std::string, std::size_t, std::less<>> face_names;        // byte-wise order
  std::map<std::string, std::size_t, std::less<>> pixel_font_names;  // byte-wise order
  GlyphCache<NamedKey, NamedKeyHash> named_glyph_cache;
  GlyphCache<ChoiceKey, ChoiceKeyHash> choice_glyph_cache;
  float text_scale = 1.0f;
  bool force_custom_font = false;

  // ---- Face choice (shaping path) ----
  // The glyph of a code point from the face the choice rules pick; none without any face.
  [[nodiscard]] std::optional<RasterGlyph> choose_face(std::uint32_t code_point, float size);
  // The same glyph as the cache holds it; null without any face.
  [[nodiscard]] SharedRaster choose_face_shared(std::uint32_t code_point, float size);
  // The choice alone.
  [[nodiscard]] std::optional<FaceChoice> choose_face_source(std::uint32_t code_point);
  [[nodiscard]] std::optional<LineMetrics> line_metrics(float size);
  [[nodiscard]] bool primary_coverage() const;
  // The indices of `fallbacks`, lowest language category first (stable).
  [[nodiscard]] const std::vector<std::size_t>& fallback_order() const;
  [[nodiscard]] std::optional<std::size_t> loaded_index_of_path(const std::string& path,
                                                                std::uint32_t face_index) const;

  // ---- Named fonts (simple path) ----
  [[nodiscard]] std::optional<RasterGlyph> rasterize_glyph(const std::optional<std::string>& font_name,
                                                           std::uint32_t code_point, float size);
  // The same glyph shared with the cache (a bitmap-font glyph is made anew); null for none.
  [[nodiscard]] SharedRaster rasterize_glyph_shared(const std::optional<std::string>& font_name,
                                                    std::uint32_t code_point, float size);
  [[nodiscard]] std::optional<LineMetrics> face_line_metrics(const std::optional<std::string>& font_name,
                                                             float size) const;
  [[nodiscard]] std::optional<std::pair<std::size_t, formats::PixelGlyph>> pixel_glyph(
      const std::optional<std::string>& font_name, std::uint32_t code_point) const;
  [[nodiscard]] std::vector<std::size_t> named_face_candidates(const std::optional<std::string>& font_name) const;
  [[nodiscard]] std::optional<std::size_t> named_face_for_char(const std::optional<std::string>& font_name,
                                                               std::uint32_t code_point) const;
  // Empties both glyph caches and gives their storage back.
  void clear_caches();
  void set_custom_font_policy(bool force);

  // Raised by every operation of this class that changes which face or glyph a layout gets
  // (faces, bitmap fonts, fallbacks, the override face, the preferred language, the custom
  // font policy). The public fields written directly (text_scale among them) don't raise it.
  [[nodiscard]] std::uint64_t revision() const { return revision_; }

  // ---- Adding faces ----
  std::expected<std::size_t, render::RenderError> add_labelled_font(const std::string& label,
                                                                    const std::string& path);
  std::expected<std::size_t, render::RenderError> load_host_font(const std::string& path);
  std::expected<void, render::RenderError> load_custom_font(const std::optional<std::string>& path, bool force);
  void ensure_default_fallbacks();
  void add_fallback_font(const std::string& path);
  std::expected<void, render::RenderError> add_translation_fonts(const std::string& path);
  std::expected<void, render::RenderError> set_translation_override_font(const std::optional<std::string>& path,
                                                                         std::uint32_t face_index);
  void set_preferred_language(const std::optional<std::string>& language);
  // The game's own vector font (bytes moved in): loaded at face 0, appended to loaded_faces
  // with no path and mapped by its lower-cased label; an unloadable font is dropped silently.
  void add_game_font(std::string label, base::Bytes bytes);
  // The game's bitmap font: its lower-cased label maps to it (replacing), its lower-cased
  // face name only when not mapped yet.
  void add_pixel_font(std::string label, formats::PixelFont font);

 private:
  [[nodiscard]] std::optional<std::size_t> pending_loaded_index(const FallbackFont& slot) const;
  [[nodiscard]] FontFace* resolve_choice(const FaceChoice& choice);
  [[nodiscard]] bool primary_covers_language() const;
  // A font name's resolution for the simple path, kept per name until the revision changes:
  // the bitmap font its key maps to and the vector faces to try, in order.
  struct NamedFonts {
    std::optional<std::size_t> pixel_font;  // set when the name maps to a bitmap font
    std::vector<std::size_t> candidates;
  };
  [[nodiscard]] const NamedFonts& named_fonts(const std::optional<std::string>& font_name) const;

  // Results kept between calls, recomputed when what they depend on changes: the coverage
  // test (the primary face and the language), the fallback order (the language and each
  // slot's state and name) and each Pending path's loaded position (the loaded faces, which
  // change only through this class's operations).
  struct CoverageMemo {
    std::uint64_t primary_generation = 0;
    std::optional<std::string> language;
    bool value = false;
  };
  struct OrderMemo {
    std::string language;
    std::vector<std::pair<std::size_t, std::string>> slots;  // state index, path or name
    std::vector<std::size_t> order;
  };
  mutable std::optional<CoverageMemo> coverage_memo_;
  mutable std::optional<OrderMemo> order_memo_;
  mutable std::unordered_map<std::string, std::optional<std::size_t>> loaded_index_memo_;
  mutable std::uint64_t loaded_index_memo_generation_ = 0;
  std::uint64_t primary_generation_ = 0;
  std::uint64_t faces_generation_ = 1;
  std::uint64_t revision_ = 0;
  mutable std::unordered_map<std::string, NamedFonts> named_memo_;
  mutable std::optional<NamedFonts> unnamed_memo_;
  mutable std::uint64_t named_memo_revision_ = 0;
};

// The category (0, 1 or 2; lower first) of fallback i under the lower-cased preferred
// language p, with the index.
[[nodiscard]] std::pair<std::uint8_t, std::size_t> font_script_category(const FontSet& set, std::string_view p,
                                                                         std::size_t i);

}  // namespace brv::text
