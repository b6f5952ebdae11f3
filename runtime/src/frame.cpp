// The frame pipeline: Runtime::refresh_scene.

#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "brenvoria/archive/names.h"
#include "brenvoria/base/hash.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/scene_rebuild.h"
#include "brenvoria/runtime/visible.h"
#include "brenvoria/text/widget_overlay.h"

namespace brv::runtime {
namespace {

bool interface_kind(const ComponentKind& kind) {
  using Id = ComponentKind::Id;
  return kind == Id::Message || kind == Id::Button || kind == Id::Edit || kind == Id::PrevMenu || kind == Id::Menu;
}

// Hides the visible interface components for one frame and shows them again on every way out
// of the frame, a failed composition included. A component deleted meanwhile is skipped.
class HiddenInterface {
 public:
  HiddenInterface(ComponentRegistry& registry, bool hide) : registry_(registry) {
    if (!hide) return;
    for (auto& [key, c] : registry.components) {
      if (interface_kind(c.kind) && c.visible) {
        hidden_.push_back(c.name);
        c.visible = false;
      }
    }
  }
  HiddenInterface(const HiddenInterface&) = delete;
  HiddenInterface& operator=(const HiddenInterface&) = delete;
  ~HiddenInterface() {
    for (const std::string& name : hidden_) {
      if (ComponentState* c = registry_.get_mut(name)) c->visible = true;
    }
  }

 private:
  ComponentRegistry& registry_;
  std::vector<std::string> hidden_;
};

}  // namespace

// Loads the pictures the components refer to and keeps every one it got in `pinned` for this
// frame, so a picture that a later load evicts (or one too large to be cached) is still drawn.
// The pictures of components that are visible themselves (every picture the frame may draw)
// come first and are never evicted for the others. The others are preloaded only while they fit
// beside what is pinned; the first that does not ends the preload, which is not tried again
// while the cache and the referenced paths stay the same, so a scene past the cache's bounds
// does not decode its hidden pictures again every frame.
void Runtime::preload_images(std::unordered_map<std::string, render::SharedSurface>& pinned) {
  std::string key;
  std::uint64_t paths = base::kFnv64Offset;
  bool hidden_paths = false;
  for (const auto& [name, c] : components.components) {
    const bool drawn = c.visible;
    referenced_image_paths(c, [&](std::string_view path) {
      paths = base::fnv1a64(path, base::fnv1a64(drawn ? std::string_view("d") : std::string_view("h"), paths));
      if (!drawn) {
        hidden_paths = true;
        return;
      }
      archive::lookup_key_into(path, key);
      if (key.empty() || pinned.contains(key)) return;
      bool no_room = false;
      if (render::SharedSurface image = load_image_keeping(path, pinned, no_room)) {
        pinned.emplace(key, std::move(image));
      }
    });
  }
  if (!hidden_paths) return;
  const auto& stop = image_cache.preload_stop;
  if (stop && stop->generation == image_cache.generation && stop->paths == paths) return;
  image_cache.preload_stop.reset();
  bool stopped = false;
  for (const auto& [name, c] : components.components) {
    if (c.visible) continue;
    referenced_image_paths(c, [&](std::string_view path) {
      if (stopped) return;
      archive::lookup_key_into(path, key);
      if (key.empty() || pinned.contains(key)) return;
      bool no_room = false;
      render::SharedSurface image = load_image_keeping(path, pinned, no_room);
      if (no_room) {
        stopped = true;
        return;
      }
      if (image) pinned.emplace(key, std::move(image));
    });
    if (stopped) break;
  }
  if (stopped) image_cache.preload_stop = ImageCache::PreloadStop{image_cache.generation, paths};
}

std::expected<const render::RgbaSurface*, RuntimeError> Runtime::render_scene() {
  if (active_transition) {
    auto frame = active_transition->render_frame(active_transition->progress());
    if (!frame) return std::unexpected(RuntimeError::render(frame.error()));
    last_frame = std::move(*frame);
    return &*last_frame;
  }

  std::unordered_map<std::string, render::SharedSurface> pinned;
  preload_images(pinned);

  const HiddenInterface hidden(components, interface_hidden);
  rebuild_scene(components, scene, FrameImages{&image_cache, &pinned}, FrameText{&fonts, &translation, text_snapshot.get()});
  // The new frame is composed over the last one, whose buffer is reused at the same size (the
  // composition writes every pixel): no fresh buffer is allocated, zeroed and faulted in.
  const bool had_frame = last_frame.has_value();
  if (!had_frame) last_frame.emplace();
  if (auto composed = scene.compose_frame_into(*last_frame); !composed) {
    if (!had_frame) last_frame.reset();
    return std::unexpected(RuntimeError::render(composed.error()));
  }
  if (!interface_hidden) {
    text::draw_widget_overlays(scene.visible_nodes_sorted(), *last_frame, fonts, widget_text_cache);
  }
  return &*last_frame;
}

std::expected<render::RgbaSurface, RuntimeError> Runtime::refresh_scene() {
  auto frame = render_scene();
  if (!frame) return std::unexpected(std::move(frame.error()));
  return **frame;
}

}  // namespace brv::runtime
