// Scene: item insertion, parent chains, draw order, frame composition, node order and hit
// testing.
#include "brenvoria/render/scene.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "brenvoria/base/num.h"

namespace brv::render {

// A zero side is raised to 1, so compose_frame_into never asks RgbaSurface::create for a zero
// side. A side above the surface limits is kept here and fails later in create as invalid
// dimensions.
Scene::Scene(std::uint32_t w, std::uint32_t h) : width(w == 0 ? 1 : w), height(h == 0 ? 1 : h) {}

void Scene::clear_items() { items.clear(); }

// An order of 0 means none was chosen. A name that is already present keeps its earlier order, so
// replacing an item does not move it among items of the same priority. A new name takes
// next_order, which saturates instead of wrapping, so once it reaches its maximum the later items
// share one order and are ranked by name.
void Scene::insert_item(SceneItem item) {
  if (item.order == 0) {
    const auto it = items.find(item.name);
    if (it != items.end()) {
      item.order = it->second.order;
    } else {
      item.order = next_order;
      next_order = base::saturating_inc(next_order);
    }
  }
  std::string key = item.name;
  items.insert_or_assign(std::move(key), std::move(item));
}

void Scene::insert_node(SceneNode node) {
  std::string key = node.name;
  nodes.insert_or_assign(std::move(key), std::move(node));
}

void Scene::clear_nodes() { nodes.clear(); }

// Walks from the named item up through its parents, with at most kMaxChainLookups lookups, so a
// parent cycle still ends. A missing name stops the walk and keeps what was gathered so far.
// Offsets add only the ancestors' positions, because the caller adds the item's own x and y.
// Opacity multiplies every alpha on the chain: two alphas of 128 give 0.25196 × 255 ≈ 64.25, which
// is stored as 64.
ParentChain Scene::resolve_parent_chain(std::string_view name) const {
  ParentChain out;
  float opacity = 1.0f;
  std::string_view current = name;
  for (int lookups = 0; lookups < kMaxChainLookups; ++lookups) {
    const auto it = items.find(current);
    if (it == items.end()) break;
    const SceneItem& item = it->second;
    // One hidden item anywhere on the chain hides the whole chain, and the walk stops there.
    if (!item.visible) {
      out.visible = false;
      break;
    }
    if (lookups > 0) {
      out.offset_x += item.x;
      out.offset_y += item.y;
    }
    opacity *= static_cast<float>(item.alpha) / 255.0f;
    if (!item.parent) break;
    current = *item.parent;
  }
  out.opacity = static_cast<std::uint8_t>(std::clamp(base::round_saturate<int>(opacity * 255.0f), 0, 255));
  return out;
}

// Only items that have an image and a visible chain are kept. Among equal priorities, insertion
// order decides, then name.
std::vector<const SceneItem*> Scene::items_in_draw_order() const {
  std::vector<const SceneItem*> out;
  out.reserve(items.size());
  for (const auto& [name, item] : items)
    if (item.image && resolve_parent_chain(name).visible) out.push_back(&item);
  // The keys are unique (names are), so any correct sort gives this order.
  std::sort(out.begin(), out.end(), [](const SceneItem* a, const SceneItem* b) {
    return std::tie(a->priority, a->order, a->name) < std::tie(b->priority, b->order, b->name);
  });
  return out;
}

void Scene::draw_items(RgbaSurface& target) const {
  target.fill(background);
  for (const SceneItem* item : items_in_draw_order()) {
    const ParentChain chain = resolve_parent_chain(item->name);
    // At zero chain opacity only items whose blend mode is not Opaque are skipped.
    if (!chain.visible || (chain.opacity == 0 && item->blend != BlendMode::Opaque)) continue;
    DrawParams p;
    p.src_rect = item->src_rect;
    p.clip_rect = item->clip_rect;
    p.tone = item->tone;
    p.x = item->x + chain.offset_x;
    p.y = item->y + chain.offset_y;
    p.anchor_x = item->anchor_x;
    p.anchor_y = item->anchor_y;
    p.scale_x = item->scale_x;
    p.scale_y = item->scale_y;
    p.rotation_deg = item->rotation_deg;
    p.flip_x = item->flip_x;
    p.flip_y = item->flip_y;
    p.smooth = item->smooth;
    p.blend = item->blend;
    p.opacity = chain.opacity;
    draw_surface(target, *item->image, p);
  }
}

std::expected<RgbaSurface, RenderError> Scene::compose_frame() const {
  RgbaSurface frame;
  if (auto composed = compose_frame_into(frame); !composed) return std::unexpected(std::move(composed.error()));
  return frame;
}

// The caller's frame is reused when it already has the scene's size, which avoids a new allocation
// per frame. If creating a new frame fails, the frame is left as it was.
std::expected<void, RenderError> Scene::compose_frame_into(RgbaSurface& frame) const {
  if (frame.empty() || frame.width() != width || frame.height() != height) {
    auto made = RgbaSurface::create(width, height);
    if (!made) return std::unexpected(std::move(made.error()));
    frame = std::move(*made);
  }
  draw_items(frame);
  return {};
}

// Sorted ascending by priority, then by name. hit_test walks this list from the end, so the
// last-drawn node is tested first.
std::vector<const SceneNode*> Scene::visible_nodes_sorted() const {
  std::vector<const SceneNode*> out;
  out.reserve(nodes.size());
  for (const auto& [name, node] : nodes)
    if (node.visible) out.push_back(&node);
  std::sort(out.begin(), out.end(), [](const SceneNode* a, const SceneNode* b) {
    return std::tie(a->priority, a->name) < std::tie(b->priority, b->name);
  });
  return out;
}

namespace {

// x lies in [start, start + length), computed in 64 bits.
bool within(std::int64_t v, std::int64_t start, std::uint32_t length) { return start <= v && v < start + length; }

}  // namespace

// Nodes with the mouse disabled or a zero side are skipped. A map node with no region at the point
// lets the search continue to the nodes below it. Any other node that contains the point is a hit
// with no region.
std::optional<SceneHit> Scene::hit_test(std::int32_t x, std::int32_t y) const {
  const auto sorted = visible_nodes_sorted();
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    const SceneNode& node = **it;
    if (!node.mouse_enabled || node.width == 0 || node.height == 0) continue;
    if (!within(x, node.x, node.width) || !within(y, node.y, node.height)) continue;
    if (std::holds_alternative<MapNode>(node.kind)) {
      // The offset is taken in 64 bits and then saturated into i32, so a node near the i32 limits
      // cannot wrap the local coordinate.
      auto region = node.region_at(base::saturate_cast<std::int32_t>(std::int64_t{x} - node.x),
                                   base::saturate_cast<std::int32_t>(std::int64_t{y} - node.y));
      if (region) return SceneHit{node.name, std::move(region)};
      continue;
    }
    return SceneHit{node.name, std::nullopt};
  }
  return std::nullopt;
}

// The mask decides first. A mask pixel with nonzero alpha has its RGB compared with each region's
// colour key, and the first match wins. Otherwise the first region whose non-empty bounds contain
// the point wins. Negative coordinates skip the mask but are still tested against the bounds.
std::optional<std::string> SceneNode::region_at(std::int32_t x, std::int32_t y) const {
  const auto* map = std::get_if<MapNode>(&kind);
  if (map == nullptr) return std::nullopt;
  if (x >= 0 && y >= 0 && map->mask) {
    const Packed px = map->mask->pixel(x, y);  // transparent black outside the mask
    if (alpha_of(px) != 0) {
      const Rgb key{red_of(px), green_of(px), blue_of(px)};
      for (const MapRegion& r : map->regions)
        if (r.color_key && *r.color_key == key) return r.id;
    }
  }
  for (const MapRegion& r : map->regions) {
    if (!r.bounds || r.bounds->width == 0 || r.bounds->height == 0) continue;
    if (within(x, r.bounds->x, r.bounds->width) && within(y, r.bounds->y, r.bounds->height)) return r.id;
  }
  return std::nullopt;
}

}  // namespace brv::render
