// Component state: the one plain record of a named component (a box, an image, a message
// window, a timer, a sound, a cabinet and so on), its kind with the class names scripts use,
// and the creation defaults. The registry keeps these records by value; the scene draws from
// them, the snapshot saves them field by field, and the property operations (properties.h)
// read and change them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/formats/prev_menu.h"
#include "brenvoria/qrx/tp_word.h"
#include "brenvoria/render/records.h"
#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/vm/value.h"

namespace brv::runtime {

// The parent text that marks a component hidden by a screen transition or kept by a cabinet:
// the one character U+0001. Parent links are not checked, so a parent may name it although no
// component has that name.
inline constexpr std::string_view MARKER_PARENT = "\x01";

// The kind of a component. `Custom` carries the class name it was created with.
class ComponentKind {
 public:
  enum class Id : std::uint8_t {
    Box = 0,
    Image = 1,
    Tile = 2,
    Message = 3,
    Button = 4,
    Map = 5,
    Gauge = 6,
    Slider = 7,
    Edit = 8,
    Scroll = 9,
    Timer = 10,
    Sound = 11,
    Movie = 12,
    Cinema = 13,
    PrevMenu = 14,
    Text = 15,
    CGLabel = 16,
    Menu = 17,
    Cabinet = 18,
    Custom = 19,
  };
  static constexpr std::size_t kCount = 20;

  ComponentKind() = default;
  // A kind without a carried text (Custom made so carries the empty text).
  ComponentKind(Id id) : id_(id) {}  // NOLINT: implicit, so a plain Id serves wherever a kind does
  [[nodiscard]] static ComponentKind custom(std::string class_name) {
    ComponentKind k(Id::Custom);
    k.custom_ = std::move(class_name);
    return k;
  }

  [[nodiscard]] Id id() const noexcept { return id_; }
  // The carried class name of Custom; empty for every other kind.
  [[nodiscard]] const std::string& custom_name() const noexcept { return custom_; }

  // "TBox" ... "TBrenCabinet"; Custom gives its carried text.
  [[nodiscard]] std::string_view class_name() const noexcept;
  // The kind a script's class name stands for: Unicode white space trimmed, ASCII letters
  // lower-cased, looked up among the accepted names; any other text gives Custom carrying the
  // trimmed text with its letter case kept.
  [[nodiscard]] static ComponentKind from_class_name(std::string_view class_name);

  friend bool operator==(const ComponentKind&, const ComponentKind&) = default;
  friend bool operator==(const ComponentKind& k, Id id) noexcept { return k.id_ == id; }

 private:
  Id id_ = Id::Box;
  std::string custom_;
};

// One item of a Menu component.
struct MenuItemState {
  std::string caption;
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  bool selected = false;
  std::int32_t group_index = 0;
  friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};

// The state of one component. The members up to `top_index` are the saved record, in its
// order; the ones after it are never saved and start empty (the change counter and the scene's
// caches).
struct ComponentState {
  std::string name;
  ComponentKind kind;
  std::optional<std::string> parent;
  bool visible = true;
  bool enabled = true;
  float x = 0.0f;
  float y = 0.0f;
  std::uint32_t width = 0;   // max(raw_width, 0)
  std::uint32_t height = 0;  // max(raw_height, 0)
  std::int32_t raw_width = 0;
  std::int32_t raw_height = 0;
  std::uint32_t orig_width = 0;
  std::uint32_t orig_height = 0;
  std::int32_t priority = 0;
  std::int32_t raw_alpha = 255;  // 0..511; above 255 draws additively when no blend is set
  float plus_x = 0.0f;
  float plus_y = 0.0f;
  float anchor_x = 0.0f;
  float anchor_y = 0.0f;
  bool pos_zoomed = false;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  float rotation_rad = 0.0f;
  bool flip_x = false;
  bool flip_y = false;
  std::optional<render::BlendMode> explicit_blend;
  std::int16_t brightness = 0;
  render::ColorTone tone;
  std::int32_t clip_left = 0;
  std::int32_t clip_top = 0;
  std::uint32_t clip_width = 0;
  std::uint32_t clip_height = 0;
  std::optional<render::Rect> clip_rect;  // present exactly when both clip sizes are non-zero
  std::optional<render::Rect> src_rect;
  std::optional<std::string> source_path;
  std::optional<std::string> hover_source;
  std::optional<std::string> pressed_source;
  std::optional<std::string> clicked_source;
  std::optional<std::string> mask_path;
  std::uint8_t halign = 0;
  std::uint8_t font_style = 0;
  std::int32_t padding_left = 0;
  std::int32_t padding_right = 0;
  std::string map_text;
  std::uint32_t glyph_width = 1;  // at least 1
  std::uint32_t glyph_height = 1;
  bool reverse = false;
  bool selected = false;
  std::int32_t ignore_mouse = 0;
  bool capture_link = false;
  std::string cursor;
  std::string text;
  std::vector<qrx::TpWord> tpword_chunks;
  std::optional<std::string> font_name;
  float font_size = 22.0f;
  render::Color color{255, 255, 255, 255};
  render::Color bg_color{0, 0, 0, 0};
  float value = 0.0f;
  float min_value = 0.0f;
  float max_value = 100.0f;
  float page_size = 20.0f;
  bool vertical = false;
  std::uint32_t interval_ms = 0;
  std::uint32_t elapsed_ms = 0;
  bool looped = false;
  float volume = 1000.0f;
  float pan = 0.0f;
  bool focused = false;
  render::WidgetState widget_state = render::WidgetState::Normal;
  std::vector<render::MapRegion> map_regions;
  std::vector<MenuItemState> menu_items;
  std::map<std::string, vm::VmValue, std::less<>> extra_props;
  std::uint64_t creation_order = 0;
  std::optional<std::string> nuq_bg_file;
  std::vector<formats::PrevMenuItem> nuq_items;
  bool paused = false;
  bool playing = false;
  bool auto_scrap = false;
  bool rclick_scrap = false;
  bool media_started = false;
  std::uint32_t media_elapsed_ms = 0;
  bool timer_pending_scrap = false;
  render::Color cinema_bg_color{0, 0, 0, 0};
  std::vector<std::string> cinema_sources;
  bool text_paused = false;
  std::int32_t text_delay = 256;
  std::int32_t page_index = 0;
  std::int32_t page_count = 0;
  std::int32_t caret_x = 0;
  std::int32_t caret_y = 0;
  std::int32_t caret_height = 0;
  std::int32_t line_space = 0;
  std::int32_t margin_x = 0;
  std::int32_t margin_y = 0;
  std::int32_t font_border = 0;
  std::optional<render::Color> font_border_color;
  std::int32_t font_shadow = 0;
  std::optional<render::Color> font_shadow_color;
  bool explicit_width = false;
  bool explicit_height = false;
  std::uint32_t row_count = 0;  // visible menu rows, 0 = all
  std::uint64_t top_index = 0;

  // ---- never saved ----
  // Raised by every change that may alter the picture; the scene compares it with the
  // revisions its caches were made for.
  std::uint64_t revision = 0;
  // The drawable the scene last produced, the revision it was produced for and a second key
  // whose meaning depends on the kind.
  render::SharedSurface cached_surface;
  std::uint64_t cached_revision = 0;
  std::uint64_t cached_key = 0;
  // The text layout drawn into the cached surface, its revision and key, and where it was drawn.
  std::optional<render::TextLayout> cached_layout;
  std::uint64_t layout_revision = 0;
  std::uint64_t layout_key = 0;
  std::int32_t layout_origin_x = 0;
  std::int32_t layout_origin_y = 0;

  // A state with the creation defaults of its kind; the name is kept as given (not trimmed).
  [[nodiscard]] static ComponentState make(ComponentKind kind, std::string name);

  // Property access by name ("Left", "PR_LEFT", " left ", "3"); see properties.h.
  void set_prop(std::string_view property, const vm::VmValue& value);
  [[nodiscard]] vm::VmValue get_prop(std::string_view property) const;

  // The visible items of `menu_items` with their indexes, limited to `row_count` rows from
  // `top_index` (pulled back so the last rows fill the window) when `row_count` is set.
  [[nodiscard]] std::vector<std::pair<std::size_t, const MenuItemState*>> visible_menu_rows() const;
};

// The creation size of a kind: Message 640 x 180, Gauge and Slider 200 x 24, Edit 240 x 32,
// Scroll 20 x 200, every other kind 0 x 0.
[[nodiscard]] std::uint32_t default_width(ComponentKind::Id kind) noexcept;
[[nodiscard]] std::uint32_t default_height(ComponentKind::Id kind) noexcept;

}  // namespace brv::runtime
