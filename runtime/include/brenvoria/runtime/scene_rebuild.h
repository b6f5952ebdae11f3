// The scene rebuild: the component registry turned into the render scene once per frame. Every
// component is placed (its own position plus its ancestors'), judged shown or hidden, given its
// drawable (its picture, a fill, a tiled picture, a cinema, a preview menu, a CG label, a text
// box) and recorded as a SceneItem; interactive components become SceneNodes; timers, sounds,
// movies and cabinets produce nothing. The visible text boxes are published to the host's
// text-layout snapshot at the end of every rebuild.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/runtime/registry.h"
#include "brenvoria/runtime/translation.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/snapshot.h"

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

// What the rebuild needs for text: the fonts it lays out with (without them text boxes have no
// drawable), the translation it shows (none counts as not active) and the snapshot it publishes
// the visible text boxes to (none: nothing is published).
struct FrameText {
  text::FontSet* fonts = nullptr;
  const TranslationState* translation = nullptr;
  text::TextLayoutSnapshot* snapshot = nullptr;
};

// Buttons are side buttons (which keep translated message text clear of them) only in scenes
// at least this wide.
inline constexpr std::uint32_t kMinSideButtonSceneWidth = 320;

// Empties the scene's items and nodes and fills them from the registry. Writes only the
// components' drawable and layout caches and the carets of message windows. Never fails: what
// cannot be drawn is left without a picture.
void rebuild_scene(ComponentRegistry& registry, render::Scene& scene, const FrameImages& images,
                   const FrameText& text = {});

}  // namespace brv::runtime
