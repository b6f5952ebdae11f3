// Parsed faces on FreeType: the loader (CFF2 refusal, the rasteriser's face, the override
// table built from the parser's Unicode lookup), glyph lookup, line metrics and rasterisation.
#include "brenvoria/text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <array>
#include <cmath>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"

namespace brv::text {

namespace {

// FreeType's own texts for its error codes, from its error definition table.
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST \
  { 0, nullptr }          \
  }                       \
  ;
struct FtErrorText {
  int code;
  const char* text;
};
const FtErrorText kFtErrorTexts[] =
#include FT_ERRORS_H

std::string ft_error_text(FT_Error err) {
  for (const auto& e : kFtErrorTexts) {
    if (e.text == nullptr) break;
    if (e.code == err) return e.text;
  }
  return "unknown error";
}

bool is_scalar(FT_ULong cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// A Unicode subtable as the parser counts them: platform 0; Windows BMP (3,1); Windows full
// repertoire (3,10) in format 12 or 13.
bool is_unicode_subtable(FT_CharMap cm) {
  const FT_Long format = FT_Get_CMap_Format(cm);
  if (format == 14) return false;  // variation sequences, not a code point map
  if (cm->platform_id == 0) return true;
  if (cm->platform_id == 3 && cm->encoding_id == 1) return true;
  return cm->platform_id == 3 && cm->encoding_id == 10 && (format == 12 || format == 13);
}

std::uint16_t to_glyph16(FT_UInt g) { return base::saturate_cast<std::uint16_t>(g); }

bool by_code_point(const GlyphOverride& a, const GlyphOverride& b) { return a.code_point < b.code_point; }
bool same_code_point(const GlyphOverride& a, const GlyphOverride& b) { return a.code_point == b.code_point; }

// Unicode scalar values: every code point up to U+10FFFF but the surrogates.
constexpr std::size_t kUnicodeScalarCount = 0x110000 - 0x800;

// Room the first walk starts with, so that a large map is not copied as it grows: the code
// points of the Basic Multilingual Plane (256 KiB of entries; pages are touched only as used).
constexpr std::size_t kFirstWalkReserve = 0x10000;

// Where each of the face's character maps starts in its 'cmap' table, by charmap index, read
// from the font's own encoding records. Empty unless the records and FreeType's charmap list
// pair up one to one (same count, same platform and encoding at each place): FreeType leaves
// out a record whose subtable it refuses, and then no offset is trusted.
std::vector<std::uint32_t> subtable_offsets(FT_Face face) {
  std::array<FT_Byte, 4> head{};
  FT_ULong len = head.size();
  if (FT_Load_Sfnt_Table(face, TTAG_cmap, 0, head.data(), &len) != 0) return {};
  const std::size_t n = (std::size_t{head[2]} << 8) | head[3];
  if (n == 0 || n != static_cast<std::size_t>(std::max(face->num_charmaps, 0))) return {};
  std::vector<FT_Byte> records(8 * n);
  len = records.size();
  if (FT_Load_Sfnt_Table(face, TTAG_cmap, 4, records.data(), &len) != 0) return {};
  std::vector<std::uint32_t> offsets(n);
  for (std::size_t i = 0; i < n; ++i) {
    const FT_Byte* r = records.data() + 8 * i;
    const unsigned platform = (unsigned{r[0]} << 8) | r[1];
    const unsigned encoding = (unsigned{r[2]} << 8) | r[3];
    const FT_CharMap cm = face->charmaps[i];
    if (platform != cm->platform_id || encoding != cm->encoding_id) return {};
    offsets[i] = (std::uint32_t{r[4]} << 24) | (std::uint32_t{r[5]} << 16) | (std::uint32_t{r[6]} << 8) | r[7];
  }
  return offsets;
}

// True when the format-12 subtable at `offset` in the face's 'cmap' table is plainly well
// formed: its groups rise without overlap, and every glyph they map is one of the face's. The
// rasteriser's lookup and its walk then give the same glyph for every code point (none where
// the walk gives none), so the walk stands for the lookup. `scratch` holds the groups.
bool groups_walk_as_looked_up(FT_Face face, std::uint32_t offset, std::vector<FT_Byte>& scratch) {
  std::array<FT_Byte, 16> head{};
  FT_ULong len = head.size();
  if (FT_Load_Sfnt_Table(face, TTAG_cmap, offset, head.data(), &len) != 0) return false;
  auto u32 = [](const FT_Byte* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  };
  if (head[0] != 0 || head[1] != 12) return false;
  const std::uint64_t groups = u32(head.data() + 12);
  FT_ULong table = 0;
  if (groups == 0 || FT_Load_Sfnt_Table(face, TTAG_cmap, 0, nullptr, &table) != 0 ||
      std::uint64_t{offset} + 16 + groups * 12 > table) {
    return false;
  }
  scratch.resize(static_cast<std::size_t>(groups) * 12);
  len = scratch.size();
  if (FT_Load_Sfnt_Table(face, TTAG_cmap, offset + 16, scratch.data(), &len) != 0) return false;
  const std::uint64_t glyphs = static_cast<std::uint64_t>(std::max<FT_Long>(face->num_glyphs, 0));
  std::uint64_t next = 0;  // the lowest code point the next group may start at
  for (std::size_t i = 0; i < scratch.size(); i += 12) {
    const std::uint64_t start = u32(scratch.data() + i);
    const std::uint64_t end = u32(scratch.data() + i + 4);
    const std::uint64_t glyph = u32(scratch.data() + i + 8);
    if (start < next || end < start || glyph + (end - start) >= glyphs) return false;
    next = end + 1;
  }
  return true;
}

// Scratch lists of the override table's build, kept from one load to the next so that their
// pages are not faulted in afresh for every face. A list that grew past kKeptScratchEntries
// (a face mapping far more than the Basic Multilingual Plane) is let go after its load, so an
// unusual font does not pin its memory for the rest of the run.
constexpr std::size_t kKeptScratchEntries = 2 * kFirstWalkReserve;
struct OverrideScratch {
  std::vector<GlyphOverride> lookup;
  std::vector<GlyphOverride> sub;
  std::vector<GlyphOverride> merged;
  std::vector<GlyphOverride> own;
  std::vector<FT_Byte> groups;
  void trim() {
    for (auto* v : {&lookup, &sub, &merged, &own}) {
      if (v->capacity() > kKeptScratchEntries) *v = {};
    }
    if (groups.capacity() > kKeptScratchEntries) groups = {};
  }
};

}  // namespace

struct FontFace::Impl {
  std::shared_ptr<const base::Bytes> bytes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<GlyphOverride> overrides;  // sorted by code point
  std::optional<LineMetrics> line_units;
  float units_per_em = 0;
  FT_F26Dot6 current_size = -1;  // the char size last set on the face

  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::~FontFace() = default;

std::uint16_t FontFace::glyph_index(std::uint32_t code_point) const {
  const auto& o = impl_->overrides;
  auto it = std::lower_bound(o.begin(), o.end(), code_point,
                             [](const GlyphOverride& e, std::uint32_t c) { return e.code_point < c; });
  if (it != o.end() && it->code_point == code_point) return it->glyph;
  return to_glyph16(FT_Get_Char_Index(impl_->face, code_point));
}

float FontFace::units_per_em() const { return impl_->units_per_em; }

std::uint32_t FontFace::glyph_count() const { return base::saturate_cast<std::uint32_t>(impl_->face->num_glyphs); }

const std::optional<LineMetrics>& FontFace::line_metrics_units() const { return impl_->line_units; }

std::optional<LineMetrics> FontFace::line_metrics(float size) const {
  if (!impl_->line_units || impl_->units_per_em <= 0) return std::nullopt;
  const float k = size / impl_->units_per_em;
  const LineMetrics& u = *impl_->line_units;
  return LineMetrics{u.ascent * k, u.descent * k, u.line_gap * k, u.new_line_size * k};
}

std::span<const GlyphOverride> FontFace::override_table() const { return impl_->overrides; }

const std::shared_ptr<const base::Bytes>& FontFace::bytes() const { return impl_->bytes; }

RasterGlyph FontFace::rasterize(std::uint16_t glyph, float size) {
  RasterGlyph out;
  FT_Face face = impl_->face;
  const auto char_size = static_cast<FT_F26Dot6>(base::round_saturate<std::int32_t>(size * 64.0f));
  if (char_size != impl_->current_size) {
    if (FT_Set_Char_Size(face, 0, char_size, 72, 72) != 0) {
      impl_->current_size = -1;
      return out;
    }
    impl_->current_size = char_size;
  }
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  FT_GlyphSlot slot = face->glyph;
  out.metrics.advance_width = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return out;

  FT_BBox box{};
  FT_Outline_Get_CBox(&slot->outline, &box);
  // The bitmap's extent in whole pixels; a corrupt outline far beyond any drawn size is left
  // empty rather than rendered into a huge bitmap.
  const std::int64_t px_w = (static_cast<std::int64_t>(box.xMax) + 63) / 64 - static_cast<std::int64_t>(box.xMin) / 64;
  const std::int64_t px_h = (static_cast<std::int64_t>(box.yMax) + 63) / 64 - static_cast<std::int64_t>(box.yMin) / 64;
  if (px_w > base::limits::kMaxGlyphBitmapSide + 1 || px_h > base::limits::kMaxGlyphBitmapSide + 1) return out;
  out.metrics.bounds_x = static_cast<float>(box.xMin) / 64.0f;
  out.metrics.bounds_y = static_cast<float>(box.yMin) / 64.0f;
  out.metrics.bounds_width = static_cast<float>(box.xMax - box.xMin) / 64.0f;
  out.metrics.bounds_height = static_cast<float>(box.yMax - box.yMin) / 64.0f;

  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width > base::limits::kMaxGlyphBitmapSide || bm.rows > base::limits::kMaxGlyphBitmapSide) {
    out.metrics.bounds_x = out.metrics.bounds_y = out.metrics.bounds_width = out.metrics.bounds_height = 0;
    return out;
  }
  out.metrics.width = bm.width;
  out.metrics.height = bm.rows;
  out.metrics.xmin = slot->bitmap_left;
  out.metrics.ymin = slot->bitmap_top - static_cast<std::int32_t>(bm.rows);
  out.coverage.resize(static_cast<std::size_t>(bm.width) * bm.rows);
  const std::size_t pitch = static_cast<std::size_t>(bm.pitch < 0 ? -bm.pitch : bm.pitch);
  for (unsigned row = 0; row < bm.rows; ++row) {
    // A negative pitch stores the rows bottom-up.
    const unsigned src_row = bm.pitch < 0 ? bm.rows - 1 - row : row;
    std::copy_n(bm.buffer + src_row * pitch, bm.width, out.coverage.data() + static_cast<std::size_t>(row) * bm.width);
  }
  return out;
}

std::expected<FaceHandle, std::string> load_font_face(base::Bytes bytes, const FontLoadSettings& settings) {
  return load_font_face(std::make_shared<const base::Bytes>(std::move(bytes)), settings);
}

std::expected<FaceHandle, std::string> load_font_face(std::shared_ptr<const base::Bytes> bytes,
                                                      const FontLoadSettings& settings) {
  auto impl = std::make_unique<FontFace::Impl>();
  impl->bytes = bytes ? std::move(bytes) : std::make_shared<const base::Bytes>();
  if (FT_Error err = FT_Init_FreeType(&impl->library); err != 0) {
    impl->library = nullptr;
    return std::unexpected(ft_error_text(err));
  }
  const auto* data = impl->bytes->data();
  const auto size = static_cast<FT_Long>(impl->bytes->size());

  // One face serves as both the parser's reading (its Unicode subtables walked one by one) and
  // the rasteriser's: both open the same bytes at the same index, and the face's own character
  // map is put back once the walks are done. Only sfnt faces (TrueType and OpenType) are kept.
  if (settings.face_index > 0xFFFF) return std::unexpected(ft_error_text(FT_Err_Invalid_Argument));
  const auto index = static_cast<FT_Long>(settings.face_index);
  if (FT_Error err = FT_New_Memory_Face(impl->library, data, size, index, &impl->face); err != 0) {
    impl->face = nullptr;
    return std::unexpected(ft_error_text(err));
  }
  FT_Face face = impl->face;
  if (settings.refuse_cff2) {
    FT_ULong len = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_CFF2, 0, nullptr, &len) == 0) return std::unexpected(std::string(kCff2RefusalText));
  }
  if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return std::unexpected(ft_error_text(FT_Err_Unknown_File_Format));
  impl->units_per_em = static_cast<float>(face->units_per_EM);
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    const auto a = static_cast<float>(hhea->Ascender);
    const auto d = static_cast<float>(hhea->Descender);
    const auto g = static_cast<float>(hhea->Line_Gap);
    impl->line_units = LineMetrics{a, d, g, a - d + g};
  }

  {
    // The parser's Unicode lookup over the distinct code points of all Unicode subtables: for
    // each code point the first subtable in table order that maps it. One flat sorted list,
    // however many subtables repeat the same range.
    const FT_CharMap own = face->charmap;  // the rasteriser's map
    const FT_Int own_index = own != nullptr ? FT_Get_Charmap_Index(own) : -1;
    thread_local OverrideScratch scratch;
    std::vector<GlyphOverride>& lookup = scratch.lookup;  // the parser's answer per code point, sorted
    std::vector<GlyphOverride>& sub = scratch.sub;
    std::vector<GlyphOverride>& merged = scratch.merged;
    // The walk of the rasteriser's own subtable, when it is one of those walked and its walk
    // stands for its lookup: then the comparison below needs no lookup per code point.
    std::vector<GlyphOverride>& own_walk = scratch.own;
    lookup.clear();
    own_walk.clear();
    bool own_walked = false;
    std::vector<bool> unicode(static_cast<std::size_t>(std::max(face->num_charmaps, 0)), false);
    // A subtable that several records point at is walked once: walked again it would add
    // nothing, so a later record of it only counts its entries against the walk cap.
    struct Walked {
      FT_CharMap map;
      std::uint32_t offset;
      std::uint64_t entries;
    };
    const std::vector<std::uint32_t> offsets = subtable_offsets(face);
    auto same_subtable = [&](FT_Int a, FT_Int b) {
      if (offsets.empty()) return a == b;
      const FT_CharMap x = face->charmaps[a];
      const FT_CharMap y = face->charmaps[b];
      return offsets[static_cast<std::size_t>(a)] == offsets[static_cast<std::size_t>(b)] &&
             FT_Get_CMap_Format(x) == FT_Get_CMap_Format(y) &&
             FT_Get_CMap_Language_ID(x) == FT_Get_CMap_Language_ID(y);
    };
    const bool own_stands = own_index >= 0 && own_index < face->num_charmaps && !offsets.empty() &&
                            FT_Get_CMap_Format(own) == 12 &&
                            groups_walk_as_looked_up(face, offsets[static_cast<std::size_t>(own_index)],
                                                     scratch.groups);
    std::vector<Walked> done;
    auto walked_before = [&](FT_Int i) -> const Walked* {
      if (offsets.empty()) return nullptr;
      const FT_CharMap cm = face->charmaps[i];
      for (const Walked& w : done) {
        if (w.offset == offsets[static_cast<std::size_t>(i)] && FT_Get_CMap_Format(w.map) == FT_Get_CMap_Format(cm) &&
            FT_Get_CMap_Language_ID(w.map) == FT_Get_CMap_Language_ID(cm)) {
          return &w;
        }
      }
      return nullptr;
    };
    // Merge: code points already answered by an earlier subtable keep that answer.
    auto merge_into_lookup = [&](const std::vector<GlyphOverride>& other) {
      merged.clear();
      merged.reserve(lookup.size() + other.size());
      std::size_t a = 0;
      std::size_t b = 0;
      while (a < lookup.size() || b < other.size()) {
        if (b == other.size() || (a < lookup.size() && lookup[a].code_point <= other[b].code_point)) {
          const std::uint32_t cp = lookup[a].code_point;
          merged.push_back(lookup[a++]);
          if (b < other.size() && other[b].code_point == cp) ++b;
        } else {
          merged.push_back(other[b++]);
        }
      }
      lookup.swap(merged);
    };
    // The rasteriser's own walk waits to be merged until another walk follows it: when none
    // does, the comparison below reads it beside the lookup, and the code points only it maps
    // (answered by it, so never overridden) need no merge.
    bool own_pending = false;
    std::uint64_t walked = 0;
    for (FT_Int i = 0; i < face->num_charmaps && walked <= base::limits::kMaxCharMapWalkEntries; ++i) {
      FT_CharMap cm = face->charmaps[i];
      if (!is_unicode_subtable(cm) || FT_Set_Charmap(face, cm) != 0) continue;
      unicode[static_cast<std::size_t>(i)] = true;
      if (lookup.size() == kUnicodeScalarCount) continue;  // nothing left for this subtable to add
      if (const Walked* w = walked_before(i)) {
        walked = std::min(walked + w->entries, base::limits::kMaxCharMapWalkEntries + 1);
        continue;
      }
      if (own_pending) {
        own_pending = false;
        merge_into_lookup(own_walk);
        if (lookup.size() == kUnicodeScalarCount) continue;
      }
      // The first subtable's walk is the lookup itself; a later one is merged into it.
      std::vector<GlyphOverride>& into = lookup.empty() ? lookup : sub;
      into.clear();
      if (into.capacity() == 0) into.reserve(kFirstWalkReserve);
      const std::uint64_t walked_at_start = walked;
      FT_UInt g = 0;
      for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) {
        if (++walked > base::limits::kMaxCharMapWalkEntries) break;
        if (is_scalar(c)) into.push_back({static_cast<std::uint32_t>(c), to_glyph16(g)});
      }
      const bool whole = walked <= base::limits::kMaxCharMapWalkEntries;
      if (!offsets.empty() && whole) {
        done.push_back({cm, offsets[static_cast<std::size_t>(i)], walked - walked_at_start});
      }
      // In order, first mapping of each code point kept: what the merge gives. A walk as
      // FreeType gives it rises already.
      if (std::adjacent_find(into.begin(), into.end(), [](const GlyphOverride& a, const GlyphOverride& b) {
            return a.code_point >= b.code_point;
          }) != into.end()) {
        std::stable_sort(into.begin(), into.end(), by_code_point);
        into.erase(std::unique(into.begin(), into.end(), same_code_point), into.end());
      }
      const bool is_own = own_stands && whole && same_subtable(i, own_index);
      if (is_own && &into == &sub) {
        own_walk.swap(sub);
        own_walked = true;
        own_pending = true;
        continue;
      }
      if (is_own) {
        own_walk = into;
        own_walked = true;
      }
      if (&into == &sub) merge_into_lookup(sub);
    }
    // The rasteriser's map again, as the face was opened with.
    if (own != nullptr) {
      (void)FT_Set_Charmap(face, own);
    } else {
      face->charmap = nullptr;
    }
    auto parser_glyph = [&](std::uint32_t c) -> std::uint16_t {
      auto it = std::lower_bound(lookup.begin(), lookup.end(), c,
                                 [](const GlyphOverride& e, std::uint32_t x) { return e.code_point < x; });
      return it != lookup.end() && it->code_point == c ? it->glyph : std::uint16_t{0};
    };

    if (own_walked) {
      // Both lists rise: the rasteriser's glyph of each code point is its walk's, or none.
      std::size_t b = 0;
      for (const GlyphOverride& e : lookup) {
        while (b < own_walk.size() && own_walk[b].code_point < e.code_point) ++b;
        const std::uint16_t r = b < own_walk.size() && own_walk[b].code_point == e.code_point ? own_walk[b].glyph : 0;
        if (r != e.glyph) impl->overrides.push_back(e);
      }
    } else {
      for (const GlyphOverride& e : lookup) {
        if (to_glyph16(FT_Get_Char_Index(face, e.code_point)) != e.glyph) impl->overrides.push_back(e);
      }
    }
    // The rasteriser's own map, unless it is one of the Unicode subtables just compared (the
    // same bytes, so the same subtable list).
    if (own != nullptr && !(own_index >= 0 && static_cast<std::size_t>(own_index) < unicode.size() &&
                            unicode[static_cast<std::size_t>(own_index)])) {
      const std::size_t first_pass = impl->overrides.size();
      FT_UInt g = 0;
      std::uint64_t own_count = 0;
      for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) {
        if (++own_count > base::limits::kMaxCharMapWalkEntries) break;
        if (c > 0xFFFFFFFFu) continue;
        const auto cp = static_cast<std::uint32_t>(c);
        const std::uint16_t p = parser_glyph(cp);
        if (p != to_glyph16(g)) impl->overrides.push_back({cp, p});
      }
      if (impl->overrides.size() != first_pass) {
        std::stable_sort(impl->overrides.begin(), impl->overrides.end(),
                         [](const GlyphOverride& a, const GlyphOverride& b) { return a.code_point < b.code_point; });
        impl->overrides.erase(std::unique(impl->overrides.begin(), impl->overrides.end(),
                                          [](const GlyphOverride& a, const GlyphOverride& b) {
                                            return a.code_point == b.code_point;
                                          }),
                              impl->overrides.end());
      }
    }
    scratch.trim();
  }
  // settings.load_substitutions and the reload it would trigger: nothing to do, see the header.
  return FaceHandle(new FontFace(std::move(impl)));
}

}  // namespace brv::text
