// Helpers shared by the font set's sources: the capped read of a font file and the load
// settings every face uses.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/render/error.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_face.h"

namespace brv::text {

// The whole file, read through the capped whole-file read (non-blocking open, regular files
// only, at most base::limits::kMaxFontFileBytes); a refusal is RenderError::Io with the file
// error's text.
[[nodiscard]] std::expected<base::Bytes, render::RenderError> read_font_file(const std::string& path);

// A glyph from a glyph cache, shared with it: a miss empties the cache at kGlyphCacheEntries
// entries, rasterises through `make`, empties it again when the new glyph would pass
// base::limits::kMaxGlyphCacheBytes, and stores it. Layouts still holding a glyph of an
// emptied cache keep it alive.
template <class Cache, class Key, class Make>
SharedRaster cached_glyph(Cache& cache, const Key& key, Make&& make) {
  if (auto it = cache.map.find(key); it != cache.map.end()) return it->second;
  if (cache.size() >= kGlyphCacheEntries) cache.clear();
  auto glyph = std::make_shared<const RasterGlyph>(make());
  const std::uint64_t bytes = glyph->coverage.size();
  if (cache.bytes + bytes > base::limits::kMaxGlyphCacheBytes) cache.clear();
  cache.bytes += bytes;
  cache.map.emplace(key, glyph);
  return glyph;
}

[[nodiscard]] inline FontLoadSettings face_load_settings(std::uint32_t face_index) {
  return FontLoadSettings{face_index, kFaceLoadScale, false};
}

}  // namespace brv::text
