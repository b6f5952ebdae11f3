// The scene: the render-side picture of the component registry, rebuilt every frame. Items
// are drawables (an image and how to place it), composed into a frame in draw order; nodes
// are interactive components (a screen rectangle and what the widget overlay draws), used for
// hit testing and focus order.
//
// Draw order: priority, then insertion order, then name byte-wise. Node order: priority, then
// name byte-wise, bottom first. The maps are keyed by the exact bytes of component names;
// their iteration order means nothing and every consumer sorts.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brenvoria/render/blend.h"
#include "brenvoria/render/error.h"
#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"

namespace brv::render {

// One drawable.
struct SceneItem {
  std::string name;
  std::optional<std::string> parent;  // exact bytes of the parent item's name
  float x = 0.0f;                     // own position, without parent offsets
  float y = 0.0f;
  float anchor_x = 0.0f;
  float anchor_y = 0.0f;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  float rotation_deg = 0.0f;
  bool flip_x = false;
  bool flip_y = false;
  std::uint64_t order = 0;  // draw-order tie-break; 0 = assigned on insertion
  SharedSurface image;      // none: the item still takes part in parent chains
  std::optional<Rect> src_rect;
  std::optional<Rect> clip_rect;  // frame pixels
  ColorTone tone;
  std::int32_t priority = 0;
  bool visible = true;
  bool smooth = false;
  BlendMode blend = BlendMode::Normal;
  std::uint8_t alpha = 255;  // multiplied along the parent chain
};

// What a chain of parents contributes to an item.
struct ParentChain {
  float offset_x = 0.0f;  // sum of the ancestors' positions (not the item's own)
  float offset_y = 0.0f;
  bool visible = true;
  std::uint8_t opacity = 255;  // product of the alphas, the item's own included
};

enum class WidgetState : std::uint8_t { Normal = 0, Hovered = 1, Pressed = 2, Disabled = 3 };

// The payload of each kind of interactive node. Colours are packed.
struct ButtonNode {
  std::string caption;
  std::optional<std::string> font_name;
  TextRunStyle style;
  std::optional<std::string> language;  // present only for a translated caption
  SharedSurface normal_image;
  SharedSurface hover_image;
  SharedSurface pressed_image;
  SharedSurface clicked_image;
  Packed normal_colour = 0;
  Packed hover_colour = 0;
  Packed pressed_colour = 0;
  Packed frame_colour = 0;
  bool translated = false;
};

struct MapNode {
  std::vector<MapRegion> regions;
  SharedSurface image;  // the component's source image
  SharedSurface mask;   // the component's mask image, for colour-keyed regions
};

struct GaugeNode {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  Packed fill_colour = 0;
  Packed back_colour = 0;
  Packed frame_colour = 0;
  bool reverse = false;
  bool vertical = false;
};

struct SliderNode {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  Packed track_colour = 0;
  Packed thumb_colour = 0;
  std::uint32_t thumb_size = 0;
  bool vertical = false;
};

struct EditNode {
  std::string text;
  std::optional<std::string> font_name;
  TextRunStyle style;
  Packed back_colour = 0;
  Packed frame_colour = 0;
  Packed focus_colour = 0;
  bool focused = false;
};

struct ScrollNode {
  float value = 0.0f;
  float max = 0.0f;
  float page_size = 0.0f;
  Packed track_colour = 0;
  Packed thumb_colour = 0;
  bool vertical = false;
};

using SceneNodeKind = std::variant<ButtonNode, MapNode, GaugeNode, SliderNode, EditNode, ScrollNode>;

// One interactive component.
struct SceneNode {
  std::string name;
  SceneNodeKind kind;
  std::int32_t x = 0;  // top-left in frame pixels, parent offsets included
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t priority = 0;
  bool visible = true;
  bool mouse_enabled = true;
  WidgetState widget_state = WidgetState::Normal;

  // For a Map node: the region under the node-local point. A visible mask pixel is matched
  // against the regions' colour keys first (list order), then the point against their bounds.
  // Other kinds, and points in no region: none.
  [[nodiscard]] std::optional<std::string> region_at(std::int32_t x, std::int32_t y) const;
};

// The answer of a hit test: the node's name and, for a map, the region's id.
struct SceneHit {
  std::string name;
  std::optional<std::string> region_id;
  friend bool operator==(const SceneHit&, const SceneHit&) = default;
};

class Scene {
 public:
  // Parent chains longer than this many lookups (the item's own included) are cut and count as
  // visible, so a cycle of parents cannot hang the frame.
  static constexpr int kMaxChainLookups = 65;

  // A scene of the given frame size (0 counts as 1), opaque black background, next_order 1.
  Scene(std::uint32_t width, std::uint32_t height);

  std::map<std::string, SceneItem, std::less<>> items;
  std::uint64_t next_order = 1;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  Packed background = kOpaqueBlack;
  std::map<std::string, SceneNode, std::less<>> nodes;

  // Removes every item (releasing their images); next_order keeps counting.
  void clear_items();
  // Adds or replaces the item of that name. An item with order 0 keeps the order of the item
  // it replaces, or takes next_order.
  void insert_item(SceneItem item);
  // Adds or replaces the node of that name.
  void insert_node(SceneNode node);
  void clear_nodes();

  // Offset, visibility and opacity that the item's chain of parents gives it.
  [[nodiscard]] ParentChain resolve_parent_chain(std::string_view name) const;
  // Items with an image whose chain is visible, in draw order.
  [[nodiscard]] std::vector<const SceneItem*> items_in_draw_order() const;
  // Fills the target with the background and draws the items onto it.
  void draw_items(RgbaSurface& target) const;
  // A new frame of the scene's size; InvalidDimensions beyond the surface limits.
  [[nodiscard]] std::expected<RgbaSurface, RenderError> compose_frame() const;
  // The same frame composed into `frame`, whose pixel buffer is kept when it has the scene's
  // size already (draw_items writes every pixel, so nothing it held shows through) and is
  // replaced by a new surface otherwise. On failure `frame` is left as it was.
  [[nodiscard]] std::expected<void, RenderError> compose_frame_into(RgbaSurface& frame) const;
  // The visible nodes, bottom first; the last one is drawn last and is the topmost.
  [[nodiscard]] std::vector<const SceneNode*> visible_nodes_sorted() const;
  // The topmost node under a frame point that answers hits.
  [[nodiscard]] std::optional<SceneHit> hit_test(std::int32_t x, std::int32_t y) const;
};

}  // namespace brv::render
