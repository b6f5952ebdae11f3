// The frame pipeline: Runtime::refresh_scene.

#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "brenvoria/archive/names.h"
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

std::expected<render::RgbaSurface, RuntimeError> Runtime::refresh_scene() {
  if (active_transition) {
    auto frame = active_transition->render_frame(active_transition->progress());
    if (!frame) return std::unexpected(RuntimeError::render(frame.error()));
    last_frame = *frame;
    return std::move(*frame);
  }

  // Every loaded picture is kept for this call, so one that a later load of the same preload
  // evicts from the cache (or one too large to be cached) is still drawn in this frame.
  std::unordered_map<std::string, render::SharedSurface> pinned;
  next_referenced_image_path(components, [&](std::string_view path) {
    if (render::SharedSurface image = load_image(path)) pinned.insert_or_assign(archive::lookup_key(path), std::move(image));
  });

  const HiddenInterface hidden(components, interface_hidden);
  rebuild_scene(components, scene, FrameImages{&image_cache, &pinned}, FrameText{&fonts, &translation, text_snapshot.get()});
  auto frame = scene.compose_frame();
  if (!frame) return std::unexpected(RuntimeError::render(frame.error()));
  if (!interface_hidden) {
    for (const render::SceneNode* node : scene.visible_nodes_sorted()) text::draw_widget_overlay(*node, *frame, fonts);
  }
  last_frame = *frame;
  return std::move(*frame);
}

}  // namespace brv::runtime
