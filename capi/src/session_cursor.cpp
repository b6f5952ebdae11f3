// The pointer cursor: which cursor name applies under the pointer (component, script, project),
// finding its frames in the game's files (cached by name, the cache bounded), falling back to
// the executable's cursor, and stepping its animation.
#include <algorithm>
#include <system_error>

#include "brenvoria/archive/names.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/formats/cursor_file.h"

namespace brv::capi {

namespace {

// A cursor frame that is shown for less than this steps at the minimum delay instead.
constexpr std::uint32_t kMinCursorDelayMs = 17;
// Worked example: delays of 0 or 16 ms step at 16 ms, while 17 ms stays 17.
constexpr std::uint32_t kShortCursorDelayMs = 16;

using Frames = std::vector<formats::CursorFrame>;

// Two absent frame sets count as equal. Sets of different lengths differ, and frames must match in
// every field, pixels included.
bool same_frames(const std::optional<Frames>& a, const std::optional<Frames>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                    [](const formats::CursorFrame& x, const formats::CursorFrame& y) {
                      return x.width == y.width && x.height == y.height && x.hotspot_x == y.hotspot_x &&
                             x.hotspot_y == y.hotspot_y && x.delay_ms == y.delay_ms && x.pixels == y.pixels;
                    });
}

// "Cursors/Arrow" and "cursors\arrow" share one cache entry.
std::string cache_key(std::string_view name) {
  std::string key = base::to_ascii_lower(name);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

// Takes the part after the last '/' or '\', so both separator styles work.
std::string_view base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Expects the name already ASCII-lowered.
bool is_hidden_name(std::string_view lower) {
  return lower == "-1" || lower == "none" || lower == "hide" || lower == "crnone";
}

// The file `candidate` below `root` when it stays inside the root once every link is resolved
// and is a regular file; names with ".." pieces or a leading "/" are normalised first.
std::optional<Frames> read_cursor_below(const std::string& root, std::string_view candidate) {
  if (root.empty()) return std::nullopt;
  const std::string relative = archive::normalize_vfs_path(candidate);
  if (relative.empty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::canonical(std::filesystem::path(root), ec);
  if (ec) return std::nullopt;
  const std::filesystem::path file = std::filesystem::canonical(base / relative, ec);
  if (ec) return std::nullopt;
  // The canonical root must be a leading run of the file's path elements, and the file must have
  // at least one element more. For example, a link under the root that resolves outside it, or a
  // candidate that resolves to the root itself, is refused.
  const auto [base_end, file_it] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (base_end != base.end() || file_it == file.end()) return std::nullopt;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto bytes = base::read_file_capped(file, base::limits::kMaxCursorFileBytes);
  if (!bytes) return std::nullopt;
  return formats::decode_cursor_file(*bytes);
}

// The frames of a cursor name not in the cache: the candidates through the file system, then
// by base name anywhere in its listing, then on disk below the game root and directory.
std::optional<Frames> look_up_cursor(const Session& s, std::string_view name) {
  // A name without a .cur or .ani ending also tries both endings. For example, "arrow" tries
  // "arrow", "arrow.cur" and "arrow.ani", in that order.
  std::vector<std::string> candidates{std::string(name)};
  const std::string lower = base::to_ascii_lower(name);
  if (!lower.ends_with(".cur") && !lower.ends_with(".ani")) {
    candidates.push_back(std::string(name) + ".cur");
    candidates.push_back(std::string(name) + ".ani");
  }
  if (s.runtime) {
    const archive::Vfs& vfs = s.runtime->vfs;
    for (const std::string& c : candidates) {
      // A candidate that reads but does not decode falls through to the next candidate.
      if (auto bytes = vfs.read(c)) {
        if (auto frames = formats::decode_cursor_file(*bytes)) return frames;
      }
    }
    std::vector<std::string> wanted;
    for (const std::string& c : candidates) wanted.push_back(base::to_ascii_lower(base_name(c)));
    const std::vector<archive::VfsEntryInfo> listing = vfs.list_all();
    // The first entry in listing order whose lowered base name matches any candidate is used,
    // whatever its directory.
    for (const archive::VfsEntryInfo& entry : listing) {
      const std::string entry_base = base::to_ascii_lower(base_name(entry.name));
      if (std::find(wanted.begin(), wanted.end(), entry_base) == wanted.end()) continue;
      auto bytes = vfs.read(entry.name);
      if (!bytes) continue;
      if (auto frames = formats::decode_cursor_file(*bytes)) return frames;
    }
  }
  // Each candidate tries the game root before the game directory.
  for (std::string c : candidates) {
    std::replace(c.begin(), c.end(), '\\', '/');
    if (auto frames = read_cursor_below(s.game_root, c)) return frames;
    if (auto frames = read_cursor_below(s.game_dir, c)) return frames;
  }
  return std::nullopt;
}

}  // namespace

// The cursor name comes from the component under the pointer first, then the VM's cursor, then the
// project default; each is trimmed.
void Session::update_cursor(std::uint32_t elapsed_ms) {
  std::string name;
  if (runtime) {
    if (auto hit = runtime->scene.hit_test(last_pointer_x, last_pointer_y)) {
      if (const runtime::ComponentState* c = runtime->components.get(hit->name)) {
        name = std::string(base::trim_white_space(c->cursor));
      }
    }
  }
  if (name.empty() && vm) name = std::string(base::trim_white_space(vm->cursor));
  if (name.empty()) name = std::string(base::trim_white_space(default_cursor));

  const std::string lower = base::to_ascii_lower(name);
  // A hidden name leaves the frames and the animation state as they were.
  if (is_hidden_name(lower)) {
    cursor_visible = false;
    return;
  }
  cursor_visible = true;

  const bool same_name = name == cursor_name;
  // A name that already resolved to no frames is looked up again only while the generation is
  // still 0 and an executable cursor exists. Otherwise the call ends here.
  if (same_name && !cursor_frames && !(exe_cursor && cursor_generation == 0)) return;
  if (!same_name || !cursor_frames) {
    cursor_name = name;
    std::optional<Frames> frames;
    // Default names take the executable's cursor directly and never touch the cache.
    if (lower == "0" || lower == "default" || lower == "crdefault") {
      frames = exe_cursor;
    } else {
      const std::string key = cache_key(name);
      auto it = cursor_cache.find(key);
      if (it == cursor_cache.end()) {
        // When the cache is full, the key inserted earliest is evicted; a hit does not move a key.
        // Failed lookups are cached too, so a missing name is not searched again.
        if (cursor_cache.size() >= kMaxCursorCacheEntries && !cursor_cache_order.empty()) {
          cursor_cache.erase(cursor_cache_order.front());
          cursor_cache_order.pop_front();
        }
        it = cursor_cache.emplace(key, look_up_cursor(*this, name)).first;
        cursor_cache_order.push_back(key);
      }
      frames = it->second ? it->second : exe_cursor;
    }
    // A new name with identical frames keeps the current frame and the elapsed time, and does not
    // bump the generation.
    if (!same_frames(frames, cursor_frames)) {
      cursor_frames = std::move(frames);
      cursor_frame_index = 0;
      cursor_elapsed_ms = 0;
      cursor_generation = base::saturating_inc(cursor_generation);
    }
  }

  if (elapsed_ms == 0 || !cursor_frames || cursor_frames->size() <= 1) return;
  cursor_elapsed_ms = base::saturating_add(cursor_elapsed_ms, elapsed_ms);
  const formats::CursorFrame* shown = shown_cursor_frame(*this);
  const std::uint32_t delay = shown->delay_ms < kMinCursorDelayMs ? kShortCursorDelayMs : shown->delay_ms;
  if (cursor_elapsed_ms >= delay) {
    // At most one frame advances per call, and the leftover is capped at one delay. For example,
    // with delay 100 and 350 ms elapsed, one frame advances and 100 ms is carried.
    cursor_elapsed_ms = std::min(delay, cursor_elapsed_ms - delay);
    cursor_frame_index = (cursor_frame_index + 1) % cursor_frames->size();
    cursor_generation = base::saturating_inc(cursor_generation);
  }
}

}  // namespace brv::capi
