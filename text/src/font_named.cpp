// The font set's named-font queries for the simple layout path: bitmap-font glyphs, the
// candidates of a font name, rasterize_glyph with its cache, named line metrics and the cache
// controls.
#include <algorithm>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/text/font.h"
#include "font_internal.h"

namespace brv::text {

namespace {

// Font names whose resolution is kept; the memo is emptied when a new name finds it full.
constexpr std::size_t kFontNameMemoEntries = 256;

// Example: "  Arial " becomes "arial". face_names and pixel_font_names are keyed the same way.
std::string name_key(const std::string& name) { return base::to_ascii_lower(base::trim_white_space(name)); }

// ymin is the bottom edge, computed in signed 32-bit. Example: bearing_y 10 and height 12 give
// ymin -2, not a wrapped unsigned value.
RasterGlyph from_pixel_glyph(const formats::PixelGlyph& g) {
  RasterGlyph out;
  out.coverage = g.pixels;
  out.metrics.width = g.width;
  out.metrics.height = g.height;
  out.metrics.xmin = g.bearing_x;
  out.metrics.ymin = static_cast<std::int32_t>(g.bearing_y) - static_cast<std::int32_t>(g.height);
  out.metrics.advance_width = static_cast<float>(g.advance_x);
  out.metrics.advance_height = static_cast<float>(g.advance_y);
  return out;
}

}  // namespace

// Any refusal of the capped read becomes RenderError::Io carrying the file error's message.
std::expected<base::Bytes, render::RenderError> read_font_file(const std::string& path) {
  auto bytes = base::read_file_capped(path, base::limits::kMaxFontFileBytes);
  if (!bytes) return std::unexpected(render::RenderError::io(bytes.error().message()));
  return std::move(*bytes);
}

// A name that maps to a pixel font searches only that font; an index past pixel_fonts gives none.
// Otherwise pixel fonts are searched in order only when no primary and no loaded face exist. The
// first font holding the glyph wins.
std::optional<std::pair<std::size_t, formats::PixelGlyph>> FontSet::pixel_glyph(const std::optional<std::string>& font_name,
                                                                                 std::uint32_t c) const {
  if (font_name) {
    if (const auto i = named_fonts(font_name).pixel_font) {
      if (*i >= pixel_fonts.size()) return std::nullopt;
      auto g = pixel_fonts[*i].second.glyph_for_char(c);
      if (g) return std::pair{*i, std::move(*g)};
      return std::nullopt;
    }
  }
  if (primary || !loaded_faces.empty()) return std::nullopt;
  for (std::size_t i = 0; i < pixel_fonts.size(); ++i) {
    if (auto g = pixel_fonts[i].second.glyph_for_char(c)) return std::pair{i, std::move(*g)};
  }
  return std::nullopt;
}

// The stamp XORs the revision with each container size shifted into its own bit range, plus
// primary presence in the top bit. Any change empties both memos before lookup.
const FontSet::NamedFonts& FontSet::named_fonts(const std::optional<std::string>& font_name) const {
  // Writes to the public fields that bypass the revision still change one of these sizes.
  const std::uint64_t stamp = revision_ ^ (std::uint64_t{loaded_faces.size()} << 40) ^
                              (std::uint64_t{pixel_fonts.size()} << 20) ^ (std::uint64_t{face_names.size()} << 50) ^
                              (std::uint64_t{pixel_font_names.size()} << 30) ^ (primary ? 1ull << 63 : 0);
  // A memo that is full at kFontNameMemoEntries is emptied rather than trimmed.
  if (named_memo_revision_ != stamp || named_memo_.size() >= kFontNameMemoEntries) {
    named_memo_.clear();
    unnamed_memo_.reset();
    named_memo_revision_ = stamp;
  }
  if (!font_name) {
    // With no name, the candidates are every loaded face in position order.
    if (!unnamed_memo_) unnamed_memo_ = NamedFonts{std::nullopt, named_face_candidates(std::nullopt)};
    return *unnamed_memo_;
  }
  // Keyed by the raw name, so " Arial" and "arial" get separate entries that resolve alike.
  auto [it, fresh] = named_memo_.try_emplace(*font_name);
  if (fresh) {
    if (auto p = pixel_font_names.find(name_key(*font_name)); p != pixel_font_names.end()) it->second.pixel_font = p->second;
    it->second.candidates = named_face_candidates(font_name);
  }
  return it->second;
}

// An exact key comes first. Failing that, the first key that contains the name, or that the name
// contains, is used; example: "dejavu" matches "dejavusans". Every other loaded face then follows
// in position order. An empty trimmed name partially matches the first key.
std::vector<std::size_t> FontSet::named_face_candidates(const std::optional<std::string>& font_name) const {
  std::vector<std::size_t> out;
  if (font_name) {
    const std::string n = name_key(*font_name);
    if (auto it = face_names.find(n); it != face_names.end()) {
      out.push_back(it->second);
    } else {
      // The first partial match in byte-wise key order.
      for (const auto& [key, index] : face_names) {
        if (key.find(n) != std::string::npos || n.find(key) != std::string::npos) {
          out.push_back(index);
          break;
        }
      }
    }
  }
  out.erase(std::remove_if(out.begin(), out.end(), [&](std::size_t i) { return i >= loaded_faces.size(); }), out.end());
  for (std::size_t i = 0; i < loaded_faces.size(); ++i) {
    if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  }
  return out;
}

// Returns the first candidate that has the glyph. If none has it, the first candidate is returned
// so its missing-glyph outline is drawn. None is returned only when no face is loaded.
std::optional<std::size_t> FontSet::named_face_for_char(const std::optional<std::string>& font_name,
                                                        std::uint32_t c) const {
  const auto& candidates = named_fonts(font_name).candidates;
  if (candidates.empty()) return std::nullopt;
  for (const std::size_t i : candidates) {
    if (loaded_faces[i].face->has_glyph(c)) return i;
  }
  return candidates.front();
}

// Order: pixel glyph, unless forced; then the primary, if it has the glyph; then a pixel glyph
// when forced; then the named candidate. Sizes are clamped and keyed in tenths, so sizes that
// round to the same tenth share a cache entry. Pixel glyphs are never cached.
SharedRaster FontSet::rasterize_glyph_shared(const std::optional<std::string>& font_name, std::uint32_t c, float size) {
  if (!force_custom_font) {
    if (auto g = pixel_glyph(font_name, c)) return std::make_shared<const RasterGlyph>(from_pixel_glyph(g->second));
  }
  const float s = clamp_glyph_size(size);
  const std::uint32_t tenths = size_tenths(s);
  FontFace* face = nullptr;
  NamedKey key{true, 0, tenths, c};
  if (primary && primary->face->has_glyph(c)) {
    face = primary->face.get();
  } else {
    if (force_custom_font) {
      if (auto g = pixel_glyph(font_name, c)) return std::make_shared<const RasterGlyph>(from_pixel_glyph(g->second));
    }
    const auto i = named_face_for_char(font_name, c);
    // No loaded face gives a null glyph.
    if (!i) return nullptr;
    face = loaded_faces[*i].face.get();
    key = NamedKey{false, *i, tenths, c};
  }
  return cached_glyph(named_glyph_cache, key, [&] { return face->rasterize(face->glyph_index(c), s); });
}

std::optional<RasterGlyph> FontSet::rasterize_glyph(const std::optional<std::string>& font_name, std::uint32_t c,
                                                    float size) {
  if (SharedRaster g = rasterize_glyph_shared(font_name, c, size)) return *g;
  return std::nullopt;
}

// The primary wins only if it reports metrics. Otherwise the first candidate for the name is used,
// and none is returned when no face is loaded.
std::optional<LineMetrics> FontSet::face_line_metrics(const std::optional<std::string>& font_name, float size) const {
  const float s = clamp_glyph_size(size);
  if (primary) {
    if (auto m = primary->face->line_metrics(s)) return m;
  }
  const auto& candidates = named_fonts(font_name).candidates;
  if (candidates.empty()) return std::nullopt;
  return loaded_faces[candidates.front()].face->line_metrics(s);
}

// Only the two glyph caches; the name memo and the faces are untouched.
void FontSet::clear_caches() {
  named_glyph_cache.release();
  choice_glyph_cache.release();
}

// An unchanged flag is a no-op. A change empties the named cache, since the flag decides whether
// pixel or outline glyphs come first.
void FontSet::set_custom_font_policy(bool force) {
  if (force == force_custom_font) return;
  force_custom_font = force;
  ++revision_;
  named_glyph_cache.clear();
}

}  // namespace brv::text
