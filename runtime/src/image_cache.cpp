// The image cache and the asset helpers beside it. Images are read through the game's file
// system, decoded once (layered images by their own decoder with the project's seed, all other
// images by the standard decoder with a format hint) and kept as shared immutable surfaces,
// bounded by a count and by a decoded-byte budget and evicted in insertion order. A file that
// was read but did not decode is remembered with its stamp and not read again until it changes.
#include <algorithm>
#include <limits>
#include <utility>

#include "brenvoria/archive/names.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/formats/image.h"
#include "brenvoria/formats/vsk.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {

namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Each char is compared as an unsigned byte, so prefix characters with the high bit set still
// match.
bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The decoded size as width × height × 4 in 64 bits: 640×480 gives 1,228,800. Buffer capacity is
// not counted.
std::uint64_t pixel_bytes(const render::RgbaSurface& surface) {
  return static_cast<std::uint64_t>(surface.width()) * surface.height() * 4;
}

}  // namespace

// A recognised signature takes precedence over the name. Otherwise the hint is whatever follows
// the last '.' of the last path piece (either slash counts), with letter case kept: "x.PNG" gives
// "PNG", "x." gives an empty hint, and "a.b/c" gives none.
std::optional<std::string_view> image_format_hint(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (bytes.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin())) {
    return "png";
  }
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return "jpg";
  if (starts_with_bytes(bytes, "BM")) return "bmp";
  if (starts_with_bytes(bytes, "GIF8")) return "gif";
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return last.substr(dot + 1);
}

// Captures and loaded images are keyed the same way, so a capture name can replace a loaded image
// in the map.
std::string image_cache_key(std::string_view name) { return archive::lookup_key(name); }

namespace {

// Reads and decodes one image file; null when it cannot be read or decoded (`read` tells which).
std::optional<render::RgbaSurface> decode_image_file(const archive::Vfs& vfs, std::string_view name,
                                                     const std::optional<formats::ProjectSettings>& project,
                                                     bool& read) {
  // Cleared first so that a failed VFS read reports the file as unread; only files that were read
  // get recorded as failed.
  read = false;
  auto bytes = vfs.read(name);
  if (!bytes) return std::nullopt;
  read = true;
  // Either signature goes to the layered decoder, with the project's vsk_seed when a project
  // exists and no seed otherwise. Only the first frame is kept, and an image with no frames counts
  // as a failure.
  if (starts_with_bytes(*bytes, "Vesk") || starts_with_bytes(*bytes, "VSKX")) {
    const std::optional<std::uint32_t> seed = project ? std::optional<std::uint32_t>(project->vsk_seed) : std::nullopt;
    auto image = formats::decode_vsk_image(*bytes, seed);
    if (!image || image->frames.empty()) return std::nullopt;
    formats::Rgba8888Image& frame = image->frames.front().image;
    auto made = render::RgbaSurface::from_pixels(frame.width, frame.height, std::move(frame.data));
    if (!made) return std::nullopt;
    return std::move(*made);
  }
  auto image = formats::decode_standard_image(*bytes, image_format_hint(*bytes, name));
  if (!image) return std::nullopt;
  auto made = render::RgbaSurface::from_pixels(image->width, image->height, std::move(image->data));
  if (!made) return std::nullopt;
  return std::move(*made);
}

// Drops one queued image from the map.
void evict(ImageCache& cache, const std::string& key) {
  // A missing key does nothing, and a null entry frees no bytes. The capture record under the same
  // key is dropped too. generation is bumped only when something is actually removed.
  if (auto it = cache.map.find(key); it != cache.map.end()) {
    const std::uint64_t freed = it->second ? pixel_bytes(*it->second) : 0;
    cache.total_bytes -= std::min(freed, cache.total_bytes);
    cache.map.erase(it);
    cache.forget_capture(key);
    cache.generation = base::saturating_inc(cache.generation);
  }
}

// Captures are left out of the entry count: 10 map entries, 3 of them captures, count as 7. The >=
// keeps the count at or under the bound once the new entry is added. The byte check already
// includes the incoming size.
bool over_bounds(const ImageCache& cache, std::uint64_t size) {
  return base::saturating_add(cache.total_bytes, size) > kImageCacheMaxBytes ||
         cache.map.size() - cache.captures.size() >= kImageCacheMaxEntries;
}

}  // namespace

// May evict any queued image; the no_room result is discarded.
render::SharedSurface Runtime::load_image(std::string_view name) {
  bool no_room = false;
  return load_image_into_cache(name, nullptr, no_room);
}

render::SharedSurface Runtime::load_image_keeping(
    std::string_view name, const std::unordered_map<std::string, render::SharedSurface>& kept, bool& no_room) {
  return load_image_into_cache(name, &kept, no_room);
}

render::SharedSurface Runtime::load_image_into_cache(
    std::string_view name, const std::unordered_map<std::string, render::SharedSurface>* kept, bool& no_room) {
  // A hit returns the cached surface without moving it in the queue, so eviction follows insertion
  // order rather than recent use.
  no_room = false;
  ImageCache& cache = image_cache;
  // key_buffer is reused so a hit allocates nothing; the key is copied only on a miss.
  archive::lookup_key_into(name, cache.key_buffer);
  if (cache.key_buffer.empty()) return nullptr;
  if (auto it = cache.map.find(cache.key_buffer); it != cache.map.end()) return it->second;
  std::string key = cache.key_buffer;

  // A file that did not decode is read again only once its stamp changed.
  const std::optional<archive::VfsStamp> stamp = vfs.stamp(name);
  // A matching stamp returns null without reading the file. A changed stamp, or a file that now
  // has no stamp, clears the record and tries again.
  if (auto failed = cache.failed.find(key); failed != cache.failed.end()) {
    if (stamp && *stamp == failed->second) return nullptr;
    cache.failed.erase(failed);
  }
  bool read = false;
  std::optional<render::RgbaSurface> surface = decode_image_file(vfs, name, project, read);
  if (!surface) {
    // Unreadable files and files without a stamp are not recorded, so they are tried again on
    // every call.
    if (read && stamp) cache.failed.insert_or_assign(std::move(key), *stamp);
    return nullptr;
  }

  const std::uint64_t size = pixel_bytes(*surface);
  auto shared = std::make_shared<const render::RgbaSurface>(std::move(*surface));
  // Evicts the oldest queued images until the new one fits or the queue is empty.
  if (kept == nullptr) {
    // Captures in the map do not count toward the entry bound.
    while (!cache.queue.empty() && over_bounds(cache, size)) {
      const std::string oldest = std::move(cache.queue.front());
      cache.queue.pop_front();
      evict(cache, oldest);
    }
    // An image larger than the whole budget is returned without being cached, after everything
    // queued was evicted; only the caller's pointer keeps it alive.
    if (size > kImageCacheMaxBytes) return shared;
  } else {
    // What evicting every queued image outside `kept` would free.
    std::uint64_t free_bytes = 0;
    std::size_t free_entries = 0;
    for (const std::string& queued : cache.queue) {
      if (kept->contains(queued)) continue;
      if (auto it = cache.map.find(queued); it != cache.map.end()) {
        free_bytes += it->second ? pixel_bytes(*it->second) : 0;
        ++free_entries;
      }
    }
    const std::uint64_t left_bytes = cache.total_bytes - std::min(free_bytes, cache.total_bytes);
    const std::size_t loaded = cache.map.size() - cache.captures.size();
    if (size > kImageCacheMaxBytes || base::saturating_add(left_bytes, size) > kImageCacheMaxBytes ||
        loaded - std::min(free_entries, loaded) >= kImageCacheMaxEntries) {
      no_room = true;
      return shared;
    }
    // Then evicts only as many non-kept images as needed, oldest first, stepping over kept ones.
    for (auto it = cache.queue.begin(); it != cache.queue.end() && over_bounds(cache, size);) {
      if (kept->contains(*it)) {
        ++it;
        continue;
      }
      const std::string oldest = std::move(*it);
      it = cache.queue.erase(it);
      evict(cache, oldest);
    }
  }
  // The new key joins the back of the queue, and the generation bump invalidates any recorded
  // preload stop.
  cache.map.insert_or_assign(key, shared);
  cache.queue.push_back(std::move(key));
  cache.total_bytes = base::saturating_add(cache.total_bytes, size);
  cache.generation = base::saturating_inc(cache.generation);
  return shared;
}

// Never loads anything: a miss, or a name with an empty key, returns null.
render::SharedSurface Runtime::cached_image(std::string_view name) const {
  archive::lookup_key_into(name, image_cache.key_buffer);
  if (image_cache.key_buffer.empty()) return nullptr;
  auto it = image_cache.map.find(image_cache.key_buffer);
  return it == image_cache.map.end() ? nullptr : it->second;
}

// Clears loaded images, captures, failure records and the preload stop together with the font
// caches.
void Runtime::clear_image_cache() {
  image_cache.map = {};
  image_cache.queue = {};
  image_cache.total_bytes = 0;
  image_cache.captures = {};
  image_cache.capture_bytes = 0;
  image_cache.failed = {};
  image_cache.preload_stop.reset();
  image_cache.generation = base::saturating_inc(image_cache.generation);
  fonts.clear_caches();
}

// Tries the name as given, then dir/name; for dir "img" and name "a.png", "img/a.png" is returned
// only if the bare name is absent and the joined one exists. If neither exists, the name is
// returned unchanged.
std::string Runtime::resolve_asset_path(const archive::Vfs& vfs, std::string_view dir, std::string_view name) {
  if (name.empty()) return {};
  if (vfs.contains(name)) return std::string(name);
  if (!dir.empty()) {
    std::string joined;
    joined.reserve(dir.size() + 1 + name.size());
    joined.append(dir).append("/").append(name);
    if (vfs.contains(joined)) return joined;
  }
  return std::string(name);
}

// A failure message is prefixed, and mark_changed runs only on success.
std::expected<void, std::string> Runtime::set_custom_font(const std::optional<std::string>& path, bool force) {
  if (auto loaded = fonts.load_custom_font(path, force); !loaded) {
    return std::unexpected("set custom font: " + loaded.error().message());
  }
  mark_changed();
  return {};
}

// Picks the first playing, unpaused sound in registry order that is looped or has "bgm" in its
// name (any case) and has a non-empty source path; a match without a path is skipped. Otherwise it
// falls back to the audio backend's track, or none without audio.
std::optional<std::string> Runtime::current_music_track() const {
  for (const auto& [key, state] : components.components) {
    if (state.kind != ComponentKind::Id::Sound || !state.playing || state.paused) continue;
    if (!state.looped && base::to_ascii_lower(state.name).find("bgm") == std::string::npos) continue;
    if (state.source_path && !state.source_path->empty()) return *state.source_path;
  }
  return audio ? audio->current_bgm() : std::nullopt;
}

}  // namespace brv::runtime
