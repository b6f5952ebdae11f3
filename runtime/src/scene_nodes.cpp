// Interactive scene nodes: the rectangle, flags and payload the widget overlay paints and hit
// testing answers for buttons, maps, gauges, sliders, edit boxes and scroll bars, and the row
// regions that make menus and preview menus clickable item by item.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/base/num.h"
#include "scene_parts.h"

namespace brv::runtime::scene_parts {
namespace {

using Id = ComponentKind::Id;
using render::pack_rgba;
using render::Packed;

// Gauges, sliders, scroll bars, edit boxes and buttons all use these fixed colours. The one
// exception is an edit box's background, which the component's own background replaces whenever
// that colour's alpha is not 0.
constexpr Packed kGaugeFill = pack_rgba(80, 180, 240, 255);
constexpr Packed kGaugeBack = pack_rgba(28, 32, 40, 210);
constexpr Packed kGaugeFrame = pack_rgba(200, 210, 225, 255);
constexpr Packed kSliderTrack = pack_rgba(45, 50, 62, 220);
constexpr Packed kSliderThumb = pack_rgba(220, 230, 245, 255);
constexpr std::uint32_t kSliderThumbSize = 14;
constexpr Packed kScrollTrack = pack_rgba(30, 34, 42, 210);
constexpr Packed kScrollThumb = pack_rgba(155, 168, 190, 240);
constexpr Packed kEditBack = pack_rgba(20, 24, 32, 235);
constexpr Packed kEditFrame = pack_rgba(130, 140, 160, 255);
constexpr Packed kEditFocus = pack_rgba(100, 180, 255, 255);
constexpr Packed kButtonNormal = pack_rgba(40, 48, 68, 220);
constexpr Packed kButtonHover = pack_rgba(68, 86, 128, 235);
constexpr Packed kButtonPressed = pack_rgba(28, 36, 52, 240);
constexpr Packed kButtonFrame = pack_rgba(190, 205, 230, 255);
// Every caption style gets these outline and shadow colours, whatever colour the caption text has.
constexpr render::Color kCaptionOutline{0, 0, 0, 220};
constexpr render::Color kCaptionShadow{0, 0, 0, 160};
// The caption size and colour of a node that only answers hit tests.
constexpr float kFallbackCaptionSize = 22.0f;
constexpr render::Color kFallbackCaptionColour{255, 255, 255, 255};
// Font sizes an edit box lays out with.
constexpr float kMinEditFontSize = 6.0f;
constexpr float kMaxEditFontSize = 256.0f;
// A menu answers hits over at least this size, and its rows keep at least this padding.
constexpr std::uint32_t kMinMenuNodeWidth = 120;
constexpr std::uint32_t kMinMenuNodeHeight = 32;
constexpr std::int64_t kMinMenuRowPadding = 8;
// The clickable size of a preview-menu item without a cached picture.
constexpr std::uint32_t kPreviewItemWidth = 32;
constexpr std::uint32_t kPreviewItemHeight = 24;

// Only the size and colour change from one caption to the next; each caption gets a one-pixel
// outline and a shadow one pixel right and one pixel down.
render::TextRunStyle caption_style(float size, render::Color colour) {
  render::TextRunStyle s;
  s.shadow_dx = 1;
  s.shadow_dy = 1;
  s.size = size;
  s.colour = colour;
  s.outline_width = 1;
  s.outline = true;
  s.outline_colour = kCaptionOutline;
  s.shadow = true;
  s.shadow_colour = kCaptionShadow;
  return s;
}

// Takes the node by value and returns it with the four fixed button colours. Real buttons and
// hit-only nodes therefore share one palette.
render::ButtonNode button_colours(render::ButtonNode b) {
  b.normal_colour = kButtonNormal;
  b.hover_colour = kButtonHover;
  b.pressed_colour = kButtonPressed;
  b.frame_colour = kButtonFrame;
  return b;
}

// The payload of a node that draws nothing and answers hits over its whole rectangle.
render::ButtonNode hit_only_button() {
  render::ButtonNode b;
  b.style = caption_style(kFallbackCaptionSize, kFallbackCaptionColour);
  return button_colours(std::move(b));
}

// An absent path gives no surface. A present path gives whatever the frame's images hold for it,
// which may also be none.
render::SharedSurface image_of(const std::optional<std::string>& path, const FrameImages& images) {
  return path ? images.find(*path) : nullptr;
}

render::ButtonNode button_payload(const ComponentState& c, const FrameTranslation& translation,
                                  const FrameImages& images) {
  render::ButtonNode b;
  b.caption = c.text;
  // A caption is translated only when the translation is active, has a state and the caption text
  // is not empty. If the lookup finds nothing, the original text stays and `translated` stays
  // false.
  if (translation.active && translation.state != nullptr && !c.text.empty()) {
    if (std::optional<std::string> t = translation.state->lookup_text(c.text)) {
      b.caption = std::move(*t);
      b.translated = true;
    }
  }
  b.font_name = c.font_name;
  b.style = caption_style(c.font_size, c.color);
  // The target language goes only on a translated caption, and only when the language is set and
  // not empty.
  if (b.translated && translation.language && !translation.language->empty()) b.language = translation.language;
  b.normal_image = image_of(c.source_path, images);
  b.hover_image = image_of(c.hover_source, images);
  b.pressed_image = image_of(c.pressed_source, images);
  b.clicked_image = image_of(c.clicked_source, images);
  return button_colours(std::move(b));
}

render::EditNode edit_payload(const ComponentState& c) {
  render::EditNode e;
  e.text = c.text;
  e.font_name = c.font_name;
  e.style.shadow_dx = 1;
  e.style.shadow_dy = 1;
  // Keeps the edit font size within [6, 256]. For example, a size of 2 lays out at 6 and 400 lays
  // out at 256.
  e.style.size = std::min(std::max(c.font_size, kMinEditFontSize), kMaxEditFontSize);
  e.style.colour = c.color;
  e.style.outline_width = 1;
  // A component background with alpha 0 falls back to the fixed edit background; any other alpha
  // uses the component's own colour.
  e.back_colour = c.bg_color.a != 0 ? c.bg_color.packed() : kEditBack;
  e.frame_colour = kEditFrame;
  e.focus_colour = kEditFocus;
  e.focused = c.focused;
  return e;
}

// The row identifiers of a menu: the indexes of its visible items, or the positions of the
// non-empty lines of its text.
std::vector<std::uint64_t> menu_row_ids(const ComponentState& c) {
  std::vector<std::uint64_t> ids;
  // Menu items take precedence over text. When any exist, the ids are the indexes that
  // visible_menu_rows yields, even if the text has lines too.
  if (!c.menu_items.empty()) {
    for (const auto& [index, item] : c.visible_menu_rows()) ids.push_back(index);
    return ids;
  }
  // Otherwise the text is split on LF and trailing CRs are cut, so CRLF text counts the same as LF
  // text. Empty lines get no id and do not advance the count. For example, "a\n\nb\r\n" gives ids
  // 0 and 1.
  std::string_view rest = c.text;
  std::uint64_t position = 0;
  while (true) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) ids.push_back(position++);
    // The last piece has no LF after it but is checked before the loop ends, so text without a
    // final newline still gets its last line.
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return ids;
}

}  // namespace

render::SceneNode node_base(const ComponentState& c, float placed_x, float placed_y, bool chain_visible) {
  render::SceneNode node;
  node.name = c.name;
  node.x = base::round_saturate<std::int32_t>(placed_x);
  node.y = base::round_saturate<std::int32_t>(placed_y);
  node.width = c.width;
  node.height = c.height;
  node.priority = c.priority;
  // A node is visible only when its component and the whole parent chain are visible. A menu
  // passes its item's visibility here instead, so that alpha 0 hides its node too.
  node.visible = c.visible && chain_visible;
  // A disabled component never takes the mouse. Bit 0 of ignore_mouse alone also turns the mouse
  // off; no other bit of it is read here.
  node.mouse_enabled = c.enabled && (c.ignore_mouse & 1) == 0;
  node.widget_state = c.widget_state;
  return node;
}

render::SceneNodeKind widget_payload(const ComponentState& c, const FrameTranslation& translation,
                                     const FrameImages& images) {
  // Map, Gauge, Slider, Scroll and Edit each get their own payload. Every other kind, Button
  // included, gets the button payload.
  switch (c.kind.id()) {
    case Id::Map:
      // The map's base image and mask are each looked up by path; either one is none when its path
      // is absent or unknown.
      return render::MapNode{c.map_regions, image_of(c.source_path, images), image_of(c.mask_path, images)};
    case Id::Gauge:
      return render::GaugeNode{c.value,     c.min_value, c.max_value, kGaugeFill, kGaugeBack,
                               kGaugeFrame, c.reverse,   c.vertical};
    case Id::Slider:
      return render::SliderNode{c.value,       c.min_value,      c.max_value, kSliderTrack,
                                kSliderThumb, kSliderThumbSize, c.vertical};
    case Id::Scroll:
      return render::ScrollNode{c.value, c.max_value, c.page_size, kScrollTrack, kScrollThumb, c.vertical};
    case Id::Edit:
      return edit_payload(c);
    default:
      return button_payload(c, translation, images);
  }
}

std::optional<render::SceneNode> menu_node(const ComponentState& c, render::SceneNode node,
                                           const render::SharedSurface& drawn) {
  // A menu has no node only when it has no items, no text and a size of 0 on both sides. A menu
  // that has a size but nothing in it still answers hits.
  if (c.menu_items.empty() && c.text.empty() && c.width == 0 && c.height == 0) return std::nullopt;
  // The node covers at least the drawn image, the component's size and 120 × 32, so a tiny or
  // undrawn menu still has an area to click.
  node.width = std::max({drawn ? drawn->width() : 0u, c.width, kMinMenuNodeWidth});
  node.height = std::max({drawn ? drawn->height() : 0u, c.height, kMinMenuNodeHeight});
  const std::vector<std::uint64_t> ids = menu_row_ids(c);
  // With zero or one row there is nothing to tell apart, so the whole node becomes a single
  // hit-only button.
  if (ids.size() <= 1) {
    node.kind = hit_only_button();
    return node;
  }
  const auto n = static_cast<std::int64_t>(ids.size());
  const std::int64_t nh = node.height;
  // The padding is the larger of margin_y and 8, but never more than a quarter of the node height.
  // For example, with height 100 and margin_y 4, pad = min(25, 8) = 8.
  const std::int64_t pad = std::min<std::int64_t>(nh / 4, std::max<std::int64_t>(c.margin_y, kMinMenuRowPadding));
  // The rows share the height left after padding at the top and bottom. The dividend is never less
  // than the row count, so each row is at least 1 pixel high. For example, height 100, pad 8 and 3
  // rows give (100 - 16) / 3 = 28.
  const std::int64_t rh = std::max<std::int64_t>(std::max(std::max<std::int64_t>(nh - 2 * pad, 0), n) / n, 1);
  render::MapNode map;
  map.regions.reserve(ids.size());
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t y = i * rh + pad;
    // Every row except the last is rh high. The last row runs to the node's bottom, taking the
    // remainder and the bottom padding, or is 1 high when it starts at or below that bottom. With
    // the numbers above, rows start at 8, 36 and 64, and the last is 100 - 64 = 36 high.
    const std::int64_t h = i + 1 < n ? rh : (y < nh ? nh - y : 1);
    // Each region is named by its row id in decimal, so a hit reports the item index or the line
    // position.
    map.regions.push_back(render::MapRegion{
        std::to_string(ids[static_cast<std::size_t>(i)]),
        render::Rect{0, base::saturate_cast<std::int32_t>(y), node.width, base::saturate_cast<std::uint32_t>(h)},
        std::nullopt});
  }
  node.kind = std::move(map);
  return node;
}

std::optional<render::SceneNode> preview_menu_node(const ComponentState& c, render::SceneNode node,
                                                   const render::SharedSurface& drawn, const FrameImages& images) {
  // A preview menu with no items and no size has no node, even when something was drawn for it.
  if (c.nuq_items.empty() && c.width == 0 && c.height == 0) return std::nullopt;
  render::MapNode map;
  for (std::size_t i = 0; i < c.nuq_items.size(); ++i) {
    const formats::PrevMenuItem& item = c.nuq_items[i];
    // An item is skipped unless its matching menu-item state is both enabled and visible. Items
    // past the end of menu_items have no state and are never skipped here.
    if (i < c.menu_items.size() && !(c.menu_items[i].enabled && c.menu_items[i].visible)) continue;
    std::uint32_t w = kPreviewItemWidth;
    std::uint32_t h = kPreviewItemHeight;
    // An item with a picture in the frame is clickable over that picture's size, at least 1 × 1.
    // Otherwise, including when the path is empty, it is clickable over 32 × 24. The region sits
    // at the item's own left and top, as given.
    if (render::SharedSurface picture = item.path.empty() ? nullptr : images.find(item.path)) {
      w = std::max(picture->width(), 1u);
      h = std::max(picture->height(), 1u);
    }
    // An unnamed item is named by its index among all items, skipped ones included, so names do
    // not shift when other items hide.
    map.regions.push_back(render::MapRegion{item.name.empty() ? std::to_string(i) : item.name,
                                            render::Rect{item.left, item.top, w, h}, std::nullopt});
  }
  // Unlike a menu, this node has no minimum size; a side of 0 after taking the larger of component
  // and drawn image means no node.
  node.width = std::max(c.width, drawn ? drawn->width() : 0u);
  node.height = std::max(c.height, drawn ? drawn->height() : 0u);
  if (node.width == 0 || node.height == 0) return std::nullopt;
  // When every item was skipped, the node still answers hits over its whole area as one hit-only
  // button.
  if (map.regions.empty()) {
    node.kind = hit_only_button();
  } else {
    node.kind = std::move(map);
  }
  return node;
}

}  // namespace brv::runtime::scene_parts
