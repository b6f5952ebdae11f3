// Pieces of the scene rebuild shared between its files: the frame's translation values, the
// side buttons that narrow translated message text, the text boxes of message windows, labels
// and menus (their runs, layout, surface, border and caret) and the interactive scene nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/runtime/scene_rebuild.h"
#include "brenvoria/runtime/translation.h"
#include "brenvoria/text/font.h"

namespace brv::runtime::scene_parts {

// The translation as this frame shows it. `generation` is 0 when inactive and at least 1
// otherwise; it keys the text boxes' caches, so new translated content draws them anew.
struct FrameTranslation {
  const TranslationState* state = nullptr;  // null counts as not active
  bool active = false;
  std::uint64_t generation = 0;
  std::optional<std::string> language;

  [[nodiscard]] static FrameTranslation of(const TranslationState* state);
};

// A button on the right-hand side of the screen, in its own position (parents not added).
struct SideButton {
  float x = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

// The side buttons of a frame: none unless the translation is active and the scene at least
// kMinSideButtonSceneWidth wide.
[[nodiscard]] std::vector<SideButton> side_buttons(const ComponentRegistry& registry, std::uint32_t scene_width,
                                                   std::uint32_t scene_height, const FrameTranslation& translation);

// A w × h surface covered with copies of the picture from the top-left corner, the last row and
// column cut by the edges; none for an empty picture or a size the renderer refuses.
[[nodiscard]] std::optional<render::RgbaSurface> tile_surface(const render::RgbaSurface& picture, std::uint32_t w,
                                                              std::uint32_t h);

// Whether a Message, Text or Menu has text to lay out.
[[nodiscard]] bool has_text_content(const ComponentState& c);

// The runs a text box shows and whether they are a translation.
struct TextRuns {
  std::vector<render::TextRun> runs;
  bool translated = false;
};
[[nodiscard]] TextRuns text_box_runs(const ComponentState& c, const FrameTranslation& translation,
                                     const FrameImages& images);
// The base look of a text box's runs, from the component's font properties.
[[nodiscard]] render::TextRunStyle base_text_style(const ComponentState& c);

// Everything a text box needs besides its component.
struct TextBoxFrame {
  std::uint32_t scene_width = 0;
  std::uint32_t scene_height = 0;
  text::FontSet* fonts = nullptr;
  const FrameTranslation* translation = nullptr;
  std::span<const SideButton> side_buttons;
  const FrameImages* images = nullptr;
};

// The layout request of a text box: its wrap width from the component's size and margins, and
// for a translation the limits that keep it inside the scene and clear of the side buttons.
[[nodiscard]] render::TextLayoutStyle text_box_style(const ComponentState& c, bool translated, float placed_x,
                                                     float placed_y, const TextBoxFrame& frame);
// Writes the caret of an untranslated message window laid out at margin `left`: after the last
// glyph, or at the text's start when nothing was laid out.
void place_caret(ComponentState& c, const render::TextLayout& layout, std::int32_t left);

// The drawable of a text box: served from the component's cache while it is current, else laid
// out, painted and cached with its layout (message windows also get their caret). `placed_x`,
// `placed_y` are the component's position with its parents' offsets.
[[nodiscard]] render::SharedSurface text_box(ComponentState& c, float placed_x, float placed_y,
                                             const TextBoxFrame& frame);

// The fields every scene node takes from its component: name, rounded position with the parent
// offset, size, priority, visibility, mouse and widget state. The payload is left default.
[[nodiscard]] render::SceneNode node_base(const ComponentState& c, float placed_x, float placed_y,
                                          bool chain_visible);
// The payload of a Button, Map, Gauge, Slider, Edit or Scroll node.
[[nodiscard]] render::SceneNodeKind widget_payload(const ComponentState& c, const FrameTranslation& translation,
                                                   const FrameImages& images);
// The node of a Menu (after its item is made, whose image is `drawn`), or none when the menu
// has no items, text or size.
[[nodiscard]] std::optional<render::SceneNode> menu_node(const ComponentState& c, render::SceneNode base,
                                                         const render::SharedSurface& drawn);
// The node of a preview menu, or none when it has no items and no size.
[[nodiscard]] std::optional<render::SceneNode> preview_menu_node(const ComponentState& c, render::SceneNode base,
                                                                 const render::SharedSurface& drawn,
                                                                 const FrameImages& images);

}  // namespace brv::runtime::scene_parts
