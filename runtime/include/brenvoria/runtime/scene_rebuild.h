// The scene rebuild: the component registry turned into the render scene once per frame. Every
// component is placed (its own position plus its ancestors'), judged shown or hidden, given its
// drawable (its picture, a fill, a tiled picture, a cinema, a preview menu, a CG label) and
// recorded as a SceneItem; timers, sounds, movies and cabinets produce nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/runtime/registry.h"

namespace brv::runtime {

struct ImageCache;

// The widest and tallest side the rebuild composes a drawable to.
inline constexpr std::uint32_t kMaxComposedSide = 4096;
// Ancestor lookups of one parent walk; a cycle of parents ends there.
inline constexpr int kMaxParentLookups = 64;

// Where the rebuild finds pictures: the image cache first, then the surfaces the frame's
// preload kept (by image cache key), so a picture the preload's own loads evicted still shows.
struct FrameImages {
  const ImageCache* cache = nullptr;
  const std::unordered_map<std::string, render::SharedSurface>* pinned = nullptr;

  [[nodiscard]] render::SharedSurface find(std::string_view name) const;
};

// Empties the scene's items and nodes and fills them from the registry. Writes only the
// components' drawable caches. Never fails: what cannot be drawn is left without a picture.
void rebuild_scene(ComponentRegistry& registry, render::Scene& scene, const FrameImages& images);

}  // namespace brv::runtime
