// The widget overlay: paints one interactive scene node (button, map, gauge, slider, edit box,
// scroll bar) over the composed frame from the node alone: its rectangle, an image per state,
// the fills of value controls, and a caption or field text laid out and drawn on top.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/font.h"

namespace brv::text {

// Opacity of a button's image when the button is not mouse-enabled.
inline constexpr std::uint8_t kDisabledImageOpacity = 140;
// Alpha of a disabled button's background colour.
inline constexpr std::uint8_t kDisabledFillAlpha = 120;

// Layouts of captions and field texts kept from frame to frame, for one font set. An entry is
// used again while its text, font name, run style, layout request (which holds the box size
// and the language) and the fonts stay the same, and, where the layout read it, the font set's
// preferred language (only the shaping path reads it, and a request with a language sets it
// first). The fonts count as changed when the font set's revision, text scale or custom-font
// policy, the process's font settings or the font root change; that drops every entry. A layout
// that took the shaping path chose its faces through the script-font search, so its entry is
// used again only while the state of what that search reads is settled and unchanged (a font
// added to or removed from a searched folder, or appearing or going behind a link there, is
// seen on the next frame, as laying out again would see it; while a folder has changed within
// the settle margin such a caption is laid out every frame, and so is one whose search went
// past a read that failed, until a search reads everything it needs). Used on the font set's
// thread.
class WidgetTextCache {
 public:
  // The searched folders' state for one drawing pass (a clock read and their metadata): read
  // at most once, when the first caption that took the shaping path is looked up, and not at
  // all in a pass without one.
  class Pass {
   public:
    [[nodiscard]] const ScriptFontFolders& folders(const FontSettingsSnapshot& settings);

   private:
    std::optional<ScriptFontFolders> folders_;
  };

  // Layouts made through this cache since it was created (for tests and benchmarks).
  [[nodiscard]] std::uint64_t layouts() const { return layouts_; }

  // The layout of one text run, made on a miss. A hit repeats what the layout did to the font
  // set's preferred language: a layout that set it sets it again, any other leaves it as it is.
  const render::TextLayout& layout(const std::string& text, const std::optional<std::string>& font_name,
                                   const render::TextRunStyle& run_style, const render::TextLayoutStyle& style,
                                   FontSet& fonts, Pass& pass);

 private:
  struct FontsStamp {
    const FontSet* fonts = nullptr;
    std::uint64_t revision = 0;
    float text_scale = 0;
    bool force_custom_font = false;
    std::uint64_t settings_revision = 0;
    std::uint64_t root_revision = 0;
    friend bool operator==(const FontsStamp&, const FontsStamp&) = default;
  };
  struct Entry {
    std::uint64_t hash = 0;
    std::string text;
    std::optional<std::string> font_name;
    render::TextRunStyle run_style;
    render::TextLayoutStyle style;
    bool reads_language = false;  // whether the layout depended on language_before
    bool sets_language = false;   // whether the layout set the language (to language_after)
    bool shaped = false;          // whether the layout took the shaping path (under `folders`)
    // The font set's preferred language before and after laying out.
    std::optional<std::string> language_before;
    std::optional<std::string> language_after;
    ScriptFontFolders folders;  // the searched folders' state, for a shaped layout
    render::TextLayout layout;
  };
  std::optional<FontsStamp> stamp_;
  FontSettingsSnapshot settings_;  // the process's font settings as of stamp_
  std::vector<Entry> entries_;
  std::uint64_t layouts_ = 0;
};

// Draws nothing unless the node is visible and has a non-zero width and height.
void draw_widget_overlay(const render::SceneNode& node, render::RgbaSurface& frame, FontSet& fonts);
// The same, with caption and field layouts kept in `cache` between frames; one drawing pass.
void draw_widget_overlay(const render::SceneNode& node, render::RgbaSurface& frame, FontSet& fonts,
                         WidgetTextCache& cache);
// Draws each node in turn through `cache` in one drawing pass (a frame's widgets, in order).
void draw_widget_overlays(std::span<const render::SceneNode* const> nodes, render::RgbaSurface& frame,
                          FontSet& fonts, WidgetTextCache& cache);

}  // namespace brv::text
