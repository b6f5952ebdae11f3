// Shaping faces and their process-wide cache, and shaping one piece of text with one face.
#include <hb.h>
#include <hb-ot.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "font_internal.h"
#include "shaping_face.h"

namespace brv::text {
namespace {

// The key of one parsed face: the file path together with the face index inside that file.
struct CacheKey {
  std::filesystem::path path;  // parsed once per key, compared component by component
  std::uint32_t face_index = 0;
};

// Paths are ordered first. When neither path orders before the other, the face index decides.
struct CacheKeyLess {
  bool operator()(const CacheKey& a, const CacheKey& b) const {
    if (base::path_order_less(a.path, b.path)) return true;
    if (base::path_order_less(b.path, a.path)) return false;
    return a.face_index < b.face_index;
  }
};

using CacheMap = std::map<CacheKey, ShapingFaceHandle, CacheKeyLess>;

// Built on first use and shared by every thread; the map is reached only through the mutex.
base::Mutex<CacheMap>& cache_cell() {
  static base::Mutex<CacheMap> cell;
  return cell;
}

// An unreadable file gives a null handle. The bytes are shared so the parser and HarfBuzz read one
// buffer.
ShapingFaceHandle load_uncached(const std::string& path, std::uint32_t face_index) {
  auto bytes = read_font_file(path);
  if (!bytes) return nullptr;
  return make_shaping_face(std::make_shared<const base::Bytes>(std::move(*bytes)), face_index);
}

}  // namespace

ShapingFaceHandle make_shaping_face(std::shared_ptr<const base::Bytes> bytes, std::uint32_t face_index) {
  // Substitutions are enabled only for files up to `kShapingSubstitutionMaxBytes`.
  const bool substitutions = bytes->size() <= kShapingSubstitutionMaxBytes;
  FontLoadSettings settings{face_index, kFaceLoadScale, substitutions};
  settings.refuse_cff2 = false;
  auto face = load_font_face(bytes, settings);
  if (!face) return nullptr;
  return std::make_shared<const ShapingFace>(std::make_unique<ShapingFace::Impl>(bytes, face_index, std::move(*face)));
}

ShapingFace::Impl::Impl(std::shared_ptr<const base::Bytes> b, std::uint32_t index, FaceHandle f)
    : bytes(std::move(b)), face_index(index), font(std::in_place, std::move(f)) {
  auto guard = font.lock();
  units_per_em = (*guard)->units_per_em();
  line_units = (*guard)->line_metrics_units();
  // The read-only blob points into `bytes` without copying it; `bytes` is kept in this Impl so the
  // buffer outlives `hb_face`. Without a blob, `hb_face` stays null and shaping with this face
  // fails.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()),
                                   static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (blob == nullptr) return;
  hb_face = hb_face_create(blob, face_index);
  // The HarfBuzz face holds its own reference to the blob, so releasing ours here does not free
  // it.
  hb_blob_destroy(blob);
}

ShapingFace::Impl::~Impl() {
  if (hb_face != nullptr) hb_face_destroy(hb_face);
}

ShapingFace::ShapingFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShapingFace::~ShapingFace() = default;

bool ShapingFace::has_glyph(char32_t c) const {
  // The face's glyph lookup answers as the parser does (its override table holds the
  // parser's answer wherever the rasteriser's own map differs).
  auto guard = impl_->font.lock();
  return (*guard)->has_glyph(c);
}

const std::shared_ptr<const base::Bytes>& ShapingFace::file_bytes() const { return impl_->bytes; }

std::uint32_t ShapingFace::face_index() const { return impl_->face_index; }

ShapingFaceHandle FaceCache::load(const std::string& path, std::uint32_t face_index) {
  auto& cell = cache_cell();
  CacheKey key{std::filesystem::path(path), face_index};
  {
    auto guard = cell.lock();
    // Under a poisoned lock the lookup is skipped and the face is loaded without the cache.
    if (!cell.poisoned()) {
      if (auto it = guard->find(key); it != guard->end()) return it->second;
    }
  }
  // Read and parse without the lock; two callers may load the same file, the later store wins.
  ShapingFaceHandle value = load_uncached(path, face_index);
  auto guard = cell.lock();
  // A null result is stored too, so a path that failed to load keeps failing from the cache
  // without being read again.
  if (!cell.poisoned()) (*guard)[std::move(key)] = value;
  return value;
}

std::optional<std::pair<std::vector<ShapedGlyph>, float>> shape_with_harfbuzz(const ShapingFace& face,
                                                                                std::string_view text, float size,
                                                                                float horizontal_scale,
                                                                                bool right_to_left) {
  hb_face_t* hb_face = face.impl().hb_face;
  if (hb_face == nullptr) return std::nullopt;
  unsigned upem = hb_face_get_upem(hb_face);
  // A zero units-per-em is taken as 1, so the divisions below never divide by zero.
  if (upem == 0) upem = 1;
  hb_font_t* font = hb_font_create(hb_face);
  if (font == nullptr) return std::nullopt;
  // The scale equals units per em, so HarfBuzz positions come back in font units, clamped to the
  // int range.
  const int scale = static_cast<int>(std::min<unsigned>(upem, 0x7FFFFFFF));
  hb_font_set_scale(font, scale, scale);
  hb_buffer_t* buffer = hb_buffer_create();
  if (buffer == nullptr) {
    hb_font_destroy(font);
    return std::nullopt;
  }
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
  hb_buffer_add_utf8(buffer, text.data(), length, 0, length);
  // Script and language are guessed from the text, then the direction is forced to the caller's.
  hb_buffer_guess_segment_properties(buffer);
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(font, buffer, nullptr, 0);
  unsigned info_count = 0;
  unsigned pos_count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &info_count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &pos_count);
  const unsigned n = std::min(info_count, pos_count);
  const float u = static_cast<float>(upem);
  // Font units to pixels: an advance of 500 at 1000 units and size 20 gives 10, or 5 with a
  // horizontal scale of 0.5. Vertical offsets are not scaled.
  const float sy = size / u;
  const float sx = horizontal_scale * size / u;
  std::pair<std::vector<ShapedGlyph>, float> out{{}, 0.0f};
  // Without glyph arrays the result is an empty list with advance 0, not a failure.
  if (infos != nullptr && positions != nullptr) {
    out.first.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      ShapedGlyph g;
      g.x_advance = static_cast<float>(positions[i].x_advance) * sx;
      g.x_offset = static_cast<float>(positions[i].x_offset) * sx;
      g.y_offset = static_cast<float>(positions[i].y_offset) * sy;
      // Glyph ids are kept to their low 16 bits.
      g.glyph = static_cast<std::uint16_t>(infos[i].codepoint & 0xFFFFu);
      out.second += g.x_advance;
      out.first.push_back(g);
    }
  }
  // The buffer and the font are destroyed on this path as on each earlier return after their
  // creation.
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  return out;
}

}  // namespace brv::text
