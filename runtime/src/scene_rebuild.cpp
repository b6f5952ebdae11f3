// The scene rebuild: placement and parents, the scene items and the image drawables, the
// dispatch to text boxes and scene nodes, and the feed of the host's text-layout snapshot.

#include "brenvoria/runtime/scene_rebuild.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brenvoria/archive/names.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/render/blend.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/visible.h"
#include "brenvoria/text/cg_label.h"
#include "brenvoria/text/snapshot.h"
#include "scene_parts.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;
using render::RgbaSurface;
using render::SharedSurface;

// Converts rotation_rad into the degrees a scene item takes.
constexpr float kRadiansToDegrees = 57.29578f;
// A parent named by one of these image files that no component shows leaves its child shown.
constexpr std::array<std::string_view, 7> kImageExtensions = {".vsk", ".vskx", ".png", ".bmp",
                                                              ".jpg", ".jpeg", ".tga"};

struct SourceRef {
  std::string_view key;
  bool visible = false;
  std::string source_key;
};

// A visible text box waiting for the frame's snapshot.
struct PendingTextBlock {
  std::string id;
  std::int32_t priority = 0;
  // The component's creation order, which breaks ties between equal priorities in publish.
  std::uint64_t order = 0;
  text::TextRole role = text::TextRole::Dialogue;
  text::TextBlockBody body;
};

// A box scaled by less than this (or by a non-finite factor) reports its text unscaled.
constexpr float kMinReportedScale = 0.0001f;

// Only the magnitude is reported, so a flipped box reports the same size as an unflipped one. For
// example, -2 gives 2, while 0.00005 or NaN gives 1.
float reported_scale(float s) {
  const float a = std::fabs(s);
  return std::isfinite(a) && a > kMinReportedScale ? a : 1.0f;
}

// Whether a message window or label shows a speaker's name, judged by its name.
bool speaker_named(const std::string& name) {
  // The ASCII words are matched on a lowered copy, so any case matches; the non-ASCII word is
  // looked for in the name as given.
  const std::string lower = base::to_ascii_lower(name);
  return lower.find("name") != std::string::npos || lower.find("speaker") != std::string::npos ||
         name.find("名前") != std::string::npos;
}

// A menu is always a choice, even when its name would mark a speaker. Any other kind with a
// speaker-like name is a speaker. Of the rest, messages are dialogue and everything else is UI.
text::TextRole text_role(const ComponentState& c) {
  if (c.kind == Id::Menu) return text::TextRole::Choice;
  if (speaker_named(c.name)) return text::TextRole::Speaker;
  return c.kind == Id::Message ? text::TextRole::Dialogue : text::TextRole::Ui;
}

// Starts with no parent name, no offset and visible, which is exactly what a component with a
// blank parent keeps.
struct ParentResult {
  const std::string* name = nullptr;  // the resolved parent's name as stored
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  bool chain_visible = true;
};

// The (key, visible, source key) of every component that has a source path, in key order.
std::vector<SourceRef> component_sources(const ComponentRegistry& registry) {
  std::vector<SourceRef> out;
  next_component_source(registry, [&out](std::string_view key, bool visible, std::string source) {
    out.push_back(SourceRef{key, visible, std::move(source)});
  });
  return out;
}

// Every composed picture is drawn with smoothing on, and the position may be fractional.
void draw_at(RgbaSurface& dst, const RgbaSurface& src, float x, float y) {
  render::DrawParams p;
  p.x = x;
  p.y = y;
  p.smooth = true;
  render::draw_surface(dst, src, p);
}

// An unset parent and one made only of white space both mean no parent.
bool parent_blank(const std::optional<std::string>& parent) {
  return !parent || base::trim_white_space(*parent).empty();
}

// Lives for one frame. It clears the scene, works out the side buttons once, handles every
// component and then publishes the queued text. Its source list, key buffer and pending blocks
// never outlive that run.
class Rebuild {
 public:
  Rebuild(ComponentRegistry& registry, render::Scene& scene, const FrameImages& images, const FrameText& text)
      : registry_(registry),
        scene_(scene),
        images_(images),
        text_(text),
        translation_(scene_parts::FrameTranslation::of(text.translation)) {}

  // Side buttons come before any component, because every translated text box in the frame narrows
  // against the same list.
  void run() {
    scene_.clear_items();
    scene_.clear_nodes();
    side_buttons_ = scene_parts::side_buttons(registry_, scene_.width, scene_.height, translation_);
    // Components go in registry order. Each item carries its own priority and creation order for
    // the scene, so this loop does not set drawing order.
    for (auto& [key, c] : registry_.components) component(c);
    publish();
  }

 private:
  // The component under a registry key, or null.
  const ComponentState* by_key(std::string_view key) const {
    const auto it = registry_.components.find(key);
    return it == registry_.components.end() ? nullptr : &it->second;
  }

  // The registry key of a trimmed name, in a buffer kept for the frame (no text is built per
  // look-up).
  std::string_view key_of(std::string_view trimmed) {
    // Each call overwrites the buffer, so a returned view is good only until the next call.
    // resolve_parent uses each view at once and copies it into q before it searches the sources.
    key_.assign(trimmed);
    base::ascii_lower_in_place(key_);
    return key_;
  }

  // The components that have a source path, visible ones first and each group in key order;
  // made on the first parent name that is no component's key, which most frames never see.
  const std::vector<SourceRef>& sources() {
    if (!sources_) {
      sources_ = component_sources(registry_);
      // The sort puts visible components first and is stable, and resolve_parent takes the first
      // match. So a visible component wins when several sources match one parent name, and among
      // equals the lower key wins.
      std::ranges::stable_sort(*sources_, [](const SourceRef& a, const SourceRef& b) {
        if (a.visible != b.visible) return a.visible;
        return a.key < b.key;
      });
    }
    return *sources_;
  }

  ParentResult resolve_parent(const ComponentState& c) {
    ParentResult r;
    if (parent_blank(c.parent)) return r;
    const std::string_view trimmed = base::trim_white_space(*c.parent);
    // The marker parent hides the child outright, without any offset.
    if (trimmed == MARKER_PARENT) {
      r.chain_visible = false;
      return r;
    }
    const ComponentState* up = by_key(key_of(trimmed));
    // A name that is no component's key is tried as an image path. Slashes become backslashes, and
    // the name matches a source key equal to it or ending in a backslash followed by it. For
    // example, "title/logo.png" would match "data\title\logo.png".
    if (up == nullptr) {
      std::string q(key_);
      std::ranges::replace(q, '/', '\\');
      const std::string s = "\\" + q;
      for (const SourceRef& ref : sources()) {
        if (ref.source_key == q || ref.source_key.ends_with(s)) {
          up = by_key(ref.key);
          break;
        }
      }
      if (up == nullptr) {
        // When nothing matches at all, the child keeps no offset and no parent name. It stays
        // shown only when the name ends in one of the image extensions; any other unknown name
        // hides it.
        r.chain_visible = std::ranges::any_of(kImageExtensions, [&](std::string_view ext) { return q.ends_with(ext); });
        return r;
      }
    }
    // The item records the first parent found, not the ancestor where the chain ends.
    r.name = &up->name;
    // Each ancestor adds its position and plus offset and ANDs in its visibility. The walk stops
    // after kMaxParentLookups steps, so a cycle ends with the sums gathered so far. An ancestor
    // missing partway up hides the child.
    for (int lookup = 0; lookup < kMaxParentLookups; ++lookup) {
      if (up == nullptr) {
        r.chain_visible = false;
        break;
      }
      r.offset_x += up->x + up->plus_x;
      r.offset_y += up->y + up->plus_y;
      r.chain_visible = r.chain_visible && up->visible;
      if (parent_blank(up->parent)) break;
      const std::string_view next = base::trim_white_space(*up->parent);
      if (next == MARKER_PARENT) {
        r.chain_visible = false;
        break;
      }
      up = by_key(key_of(next));
    }
    return r;
  }

  void component(ComponentState& c) {
    const ParentResult parent = resolve_parent(c);
    // Nodes and text reports use this position, which includes the parent offsets. The item itself
    // gets only its own position plus the parent's name.
    const float placed_x = c.x + c.plus_x + parent.offset_x;
    const float placed_y = c.y + c.plus_y + parent.offset_y;
    SharedSurface image;
    // Timer, Sound, Movie and Cabinet produce nothing, and widgets produce only a node. Every
    // other kind produces an item, possibly with a null image, and menus also produce a node.
    switch (c.kind.id()) {
      case Id::Timer:
      case Id::Sound:
      case Id::Movie:
      case Id::Cabinet:
        return;
      case Id::Button:
      case Id::Map:
      case Id::Gauge:
      case Id::Slider:
      case Id::Edit:
      case Id::Scroll: {
        render::SceneNode node = scene_parts::node_base(c, placed_x, placed_y, parent.chain_visible);
        node.kind = scene_parts::widget_payload(c, translation_, images_);
        scene_.insert_node(std::move(node));
        return;
      }
      case Id::Tile:
        // A Tile without a source is filled with its background colour, like a plain box.
        image = c.source_path ? tile(c) : fill(c);
        break;
      case Id::Cinema:
        image = (!c.cinema_sources.empty() || c.cinema_bg_color.a != 0) ? cinema(c) : fill(c);
        break;
      case Id::PrevMenu:
        image = (!c.nuq_items.empty() || c.nuq_bg_file) ? preview_menu(c) : fill(c);
        break;
      case Id::CGLabel:
        image = cg_label(c);
        break;
      case Id::Message:
      case Id::Text:
      case Id::Menu:
        // A source image takes precedence over text: such a box shows the picture and its text is
        // not laid out here.
        if (c.source_path) {
          image = images_.find(*c.source_path);
        } else if (!scene_parts::has_text_content(c)) {
          image = fill(c);
        } else if (text_.fonts != nullptr) {
          const scene_parts::TextBoxFrame frame{scene_.width, scene_.height, text_.fonts, &translation_,
                                                side_buttons_,  &images_};
          image = scene_parts::text_box(c, placed_x, placed_y, frame);
        }
        break;
      case Id::Box:
      case Id::Image:
      case Id::Custom:
        image = c.source_path ? images_.find(*c.source_path) : fill(c);
        break;
    }
    render::SceneItem item = scene_item(c, parent, image);
    // Visibility and anchor are read before the item moves into the scene.
    const bool visible = item.visible;
    const float anchor_x = item.anchor_x;
    const float anchor_y = item.anchor_y;
    scene_.insert_item(std::move(item));
    const bool text_kind = c.kind == Id::Message || c.kind == Id::Text || c.kind == Id::Menu;
    // Only shown text boxes report. The corner is the placed position less the anchor: placed
    // (100, 50) with anchor (10, 5) reports at (90, 45).
    if (visible && text_kind && scene_parts::has_text_content(c)) report(c, placed_x - anchor_x, placed_y - anchor_y);
    if (c.kind == Id::Menu || c.kind == Id::PrevMenu) {
      // A menu's node answers hits only while its item is shown (alpha included).
      render::SceneNode base = scene_parts::node_base(c, placed_x, placed_y, visible);
      auto node = c.kind == Id::Menu ? scene_parts::menu_node(c, std::move(base), image)
                                     : scene_parts::preview_menu_node(c, std::move(base), image, images_);
      if (node) scene_.insert_node(std::move(*node));
    }
  }

  // Queues the text box of a shown component for the snapshot while its layout is current;
  // (left, top) is the box's corner in the frame.
  void report(const ComponentState& c, float left, float top) {
    // The cached layout is used only when it was made for the current revision and the current
    // translation generation. A stale layout is skipped, so old text is never reported.
    if (!c.cached_layout || c.layout_revision != c.revision || c.layout_key != translation_.generation) return;
    const float sx = reported_scale(c.scale_x);
    const float sy = reported_scale(c.scale_y);
    // The layout origin is in unscaled box pixels, so it is scaled before it is added to the
    // corner. For example, an origin of 10 at scale 2 moves the block 20 pixels.
    text::TextBlockBody body = text::to_text_block(*c.cached_layout, left + static_cast<float>(c.layout_origin_x) * sx,
                                                   top + static_cast<float>(c.layout_origin_y) * sy, sx, sy);
    if (body.clusters.empty()) return;
    const text::TextRole role = text_role(c);
    // Blocks are keyed by role name, a hyphen and the component name.
    std::string id(text::text_role_name(role));
    id += '-';
    id += c.name;
    pending_.push_back(PendingTextBlock{std::move(id), c.priority, c.creation_order, role, std::move(body)});
  }

  // Hands the queued boxes to the snapshot back to front, as they are drawn; an empty list is
  // published too, so text that left the screen leaves the snapshot.
  void publish() {
    if (text_.snapshot == nullptr) return;
    std::ranges::stable_sort(pending_, [](const PendingTextBlock& a, const PendingTextBlock& b) {
      return a.priority != b.priority ? a.priority < b.priority : a.order < b.order;
    });
    text::TextBlockList list;
    for (PendingTextBlock& p : pending_) {
      // The writing mode follows the direction flag of the laid-out body.
      list.upsert(p.id, p.role, p.body.right_to_left ? text::WritingMode::Rtl : text::WritingMode::Ltr, p.body.text,
                  std::move(p.body.clusters));
    }
    text_.snapshot->publish(std::move(list), scene_.width, scene_.height);
  }

  // The item's position leaves out parent offsets; the parent is passed by name instead.
  static render::SceneItem scene_item(const ComponentState& c, const ParentResult& parent, SharedSurface image) {
    render::SceneItem item;
    item.name = c.name;
    if (parent.name != nullptr) item.parent = *parent.name;
    item.x = c.x + c.plus_x;
    item.y = c.y + c.plus_y;
    // With pos_zoomed the anchor scales with the item, so an anchor of 10 at scale 2 becomes 20.
    item.anchor_x = c.pos_zoomed ? c.anchor_x * c.scale_x : c.anchor_x;
    item.anchor_y = c.pos_zoomed ? c.anchor_y * c.scale_y : c.anchor_y;
    item.scale_x = c.scale_x;
    item.scale_y = c.scale_y;
    item.flip_x = c.flip_x;
    item.flip_y = c.flip_y;
    item.rotation_deg = c.rotation_rad * kRadiansToDegrees;
    item.order = c.creation_order;
    item.priority = c.priority;
    item.tone = c.tone;
    item.src_rect = c.src_rect;
    // The clip rectangle is relative to the component, so it is moved by the item's rounded
    // position. For example, clip x 5 on an item at x 100 becomes 105.
    if (c.clip_rect) {
      render::Rect clip = *c.clip_rect;
      clip.x = base::wrap_add(base::round_saturate<std::int32_t>(item.x), clip.x);
      clip.y = base::wrap_add(base::round_saturate<std::int32_t>(item.y), clip.y);
      item.clip_rect = clip;
    }
    item.image = std::move(image);
    const auto [alpha, blend] = alpha_and_blend(c.raw_alpha);
    item.alpha = alpha;
    // An explicit blend mode overrides the one that raw_alpha implies.
    item.blend = c.explicit_blend.value_or(blend);
    // Alpha 0 hides the item, and through the visibility that component() passes on, the menu's
    // node too.
    item.visible = c.visible && parent.chain_visible && alpha != 0;
    item.smooth = true;
    return item;
  }

  // raw_alpha packs two ranges. A value of 0 or below is invisible, 1 to 255 is normal alpha, and
  // above 255 is additive blending with alpha raw - 256, capped at 255. For example, 300 gives
  // additive at 44 and 600 gives additive at 255.
  static std::pair<std::uint8_t, render::BlendMode> alpha_and_blend(std::int32_t raw) {
    if (raw <= 0) return {0, render::BlendMode::Normal};
    if (raw <= 255) return {static_cast<std::uint8_t>(raw), render::BlendMode::Normal};
    return {static_cast<std::uint8_t>(std::min(raw - 256, 255)), render::BlendMode::Add};
  }

  // A cached drawable is served while the component is unchanged and the key matches.
  static bool cache_current(const ComponentState& c, std::uint64_t key) {
    return c.cached_surface && c.cached_revision == c.revision && c.cached_key == key;
  }
  // Records the surface with the current revision and key, even when it is null, so a failed build
  // is not retried until the component or the key changes.
  static SharedSurface store(ComponentState& c, std::uint64_t key, SharedSurface surface) {
    c.cached_surface = surface;
    c.cached_revision = c.revision;
    c.cached_key = key;
    return surface;
  }
  // A render failure becomes no image rather than an error.
  static SharedSurface share(std::expected<RgbaSurface, render::RenderError>&& made) {
    if (!made) return nullptr;
    return std::make_shared<const RgbaSurface>(std::move(*made));
  }

  // Not cached: a new surface is filled on every call. Each side is capped at the larger of the
  // scene's side and kMaxComposedSide, and the renderer's size limit is checked before filling.
  SharedSurface fill(const ComponentState& c) const {
    if (c.width == 0 || c.height == 0 || c.bg_color.a == 0) return nullptr;
    const std::uint32_t w = std::min(c.width, std::max(scene_.width, kMaxComposedSide));
    const std::uint32_t h = std::min(c.height, std::max(scene_.height, kMaxComposedSide));
    if (!render::surface_size_allowed(w, h)) return nullptr;
    return share(RgbaSurface::new_filled(w, h, c.bg_color.packed()));
  }

  SharedSurface tile(ComponentState& c) const {
    SharedSurface picture = images_.find(*c.source_path);
    if (!picture || picture->empty()) return nullptr;
    // Without an explicit size, a side grows to at least the picture's size. An explicit size is
    // kept even when it is smaller, which cuts the picture.
    std::uint32_t w = c.explicit_width ? c.width : std::max(c.width, picture->width());
    std::uint32_t h = c.explicit_height ? c.height : std::max(c.height, picture->height());
    if (w == 0 || h == 0) return nullptr;
    w = std::min(w, kMaxComposedSide);
    h = std::min(h, kMaxComposedSide);
    // A tile exactly the picture's size is the picture itself, with no copy and no cache entry.
    if (w == picture->width() && h == picture->height()) return picture;
    // Width fills the low 32 bits and height the high bits, so for example 640 × 480 gives 640 |
    // 480 << 32, and any change of size draws the tile again.
    const std::uint64_t key = std::uint64_t{w} | (std::uint64_t{h} << 32);
    if (cache_current(c, key)) return c.cached_surface;
    auto made = scene_parts::tile_surface(*picture, w, h);
    if (!made) return store(c, key, nullptr);
    return store(c, key, std::make_shared<const RgbaSurface>(std::move(*made)));
  }

  SharedSurface cinema(ComponentState& c) const {
    // Key 0 is used here, so the revision alone decides reuse.
    if (cache_current(c, 0)) return c.cached_surface;
    std::vector<SharedSurface> pictures;
    std::uint32_t w = c.width;
    std::uint32_t h = c.height;
    // Pictures that cannot be found are skipped. The surface grows to the largest picture found
    // and is filled with the cinema background, then each picture is drawn at the corner over the
    // one before.
    for (const std::string& path : c.cinema_sources) {
      if (SharedSurface p = images_.find(path)) {
        w = std::max(w, p->width());
        h = std::max(h, p->height());
        pictures.push_back(std::move(p));
      }
    }
    if (w == 0 || h == 0) return store(c, 0, nullptr);
    auto made = RgbaSurface::new_filled(std::min(w, kMaxComposedSide), std::min(h, kMaxComposedSide),
                                        c.cinema_bg_color.packed());
    if (!made) return store(c, 0, nullptr);
    for (const SharedSurface& p : pictures) draw_at(*made, *p, 0.0f, 0.0f);
    return store(c, 0, std::make_shared<const RgbaSurface>(std::move(*made)));
  }

  SharedSurface preview_menu(ComponentState& c) const {
    if (cache_current(c, 0)) return c.cached_surface;
    SharedSurface background = c.nuq_bg_file ? images_.find(*c.nuq_bg_file) : nullptr;
    std::uint32_t w = c.width;
    std::uint32_t h = c.height;
    if (background) {
      w = std::max(w, background->width());
      h = std::max(h, background->height());
    }
    struct Placed {
      float left;
      float top;
      SharedSurface picture;
    };
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < c.nuq_items.size(); ++i) {
      const formats::PrevMenuItem& item = c.nuq_items[i];
      const std::string* path = &item.path;
      if (i < c.menu_items.size()) {
        const MenuItemState& m = c.menu_items[i];
        // Hidden items are not drawn. A disabled item is drawn with its disabled picture when it
        // has one, and otherwise with its normal picture.
        if (!m.visible) continue;
        if (!m.enabled && !item.dis_image_path.empty()) path = &item.dis_image_path;
      }
      if (path->empty()) continue;
      SharedSurface picture = images_.find(*path);
      if (!picture) continue;
      // Negative offsets count as 0 when the surface grows, but the picture is still drawn at its
      // true position, which may be negative.
      const auto left = static_cast<std::uint32_t>(std::max(item.left, std::int32_t{0}));
      const auto top = static_cast<std::uint32_t>(std::max(item.top, std::int32_t{0}));
      w = std::max(w, base::saturating_add(left, picture->width()));
      h = std::max(h, base::saturating_add(top, picture->height()));
      placed.push_back(Placed{static_cast<float>(item.left), static_cast<float>(item.top), std::move(picture)});
    }
    if (w == 0 || h == 0) return store(c, 0, nullptr);
    auto made = RgbaSurface::create(std::min(w, kMaxComposedSide), std::min(h, kMaxComposedSide));
    if (!made) return store(c, 0, nullptr);
    if (background) draw_at(*made, *background, 0.0f, 0.0f);
    for (const Placed& p : placed) draw_at(*made, *p.picture, p.left, p.top);
    return store(c, 0, std::make_shared<const RgbaSurface>(std::move(*made)));
  }

  SharedSurface cg_label(ComponentState& c) const {
    if (cache_current(c, 0)) return c.cached_surface;
    SharedSurface sheet = c.source_path ? images_.find(*c.source_path) : nullptr;
    // With no sheet there is no image, and nothing is stored in the cache.
    if (!sheet) return nullptr;
    // halign 1 means right, 2 means centre, and any other value means left.
    const render::TextAlign align = c.halign == 1   ? render::TextAlign::Right
                                    : c.halign == 2 ? render::TextAlign::Centre
                                                    : render::TextAlign::Left;
    return store(c, 0,
                 share(text::render_cg_label(c.text, c.map_text, *sheet, c.glyph_width, c.glyph_height, align,
                                             c.width, 2, kMaxComposedSide)));
  }

  ComponentRegistry& registry_;
  render::Scene& scene_;
  const FrameImages& images_;
  const FrameText& text_;
  const scene_parts::FrameTranslation translation_;
  std::optional<std::vector<SourceRef>> sources_;
  std::string key_;
  std::vector<scene_parts::SideButton> side_buttons_;
  std::vector<PendingTextBlock> pending_;
};

}  // namespace

namespace scene_parts {

FrameTranslation FrameTranslation::of(const TranslationState* state) {
  FrameTranslation t;
  t.state = state;
  t.active = state != nullptr && state->active();
  if (t.active) {
    // When active, the generation is at least 1 even if serial is 0, so translated layouts never
    // share key 0 with untranslated ones.
    t.generation = std::max<std::uint64_t>(1, state->serial);
    t.language = state->target_language;
  }
  return t;
}

std::vector<SideButton> side_buttons(const ComponentRegistry& registry, std::uint32_t scene_width,
                                     std::uint32_t scene_height, const FrameTranslation& translation) {
  std::vector<SideButton> out;
  // A side button is a visible Button not under the marker parent, with some width and some height
  // (current or original), whose x is at or right of 72% of the scene width and whose height is
  // under 45% of the scene height. For example, on a 1280 × 720 scene that means x ≥ 921.6 and
  // height < 324.
  if (!translation.active || scene_width < kMinSideButtonSceneWidth) return out;
  const float left = 0.72f * static_cast<float>(scene_width);
  const float limit = 0.45f * static_cast<float>(scene_height);
  for (const auto& [key, c] : registry.components) {
    if (c.kind != Id::Button || !c.visible) continue;
    if (c.parent && base::trim_white_space(*c.parent) == MARKER_PARENT) continue;
    if ((c.width == 0 && c.orig_width == 0) || (c.height == 0 && c.orig_height == 0)) continue;
    const float x = c.x + c.plus_x;
    // The taller of the current and original height is used, so a button shrunk to 0 high still
    // counts.
    const float h = static_cast<float>(std::max(c.height, c.orig_height));
    if (x >= left && h < limit) {
      const float top = c.y + c.plus_y;
      out.push_back(SideButton{x, top, top + h});
    }
  }
  return out;
}

std::optional<RgbaSurface> tile_surface(const RgbaSurface& picture, std::uint32_t w, std::uint32_t h) {
  if (picture.empty()) return std::nullopt;
  auto made = RgbaSurface::create(w, h);
  if (!made) return std::nullopt;
  // The first copy is drawn onto transparent pixels, so every further copy equals it: the
  // copies are replicated from the first one instead of drawn again.
  draw_at(*made, picture, 0.0f, 0.0f);
  // pw and ph are the part of the picture that fits. Each of the first ph rows is extended by
  // copying its first pw pixels to the right, with the last copy cut at the edge. Then every lower
  // row repeats row y mod ph. For example, a 3-wide picture in width 8 has copies at 3 and 6, and
  // the last one is 2 pixels wide.
  const std::uint32_t pw = std::min(picture.width(), w);
  const std::uint32_t ph = std::min(picture.height(), h);
  std::span<std::uint8_t> px = made->pixels();
  const std::size_t stride = std::size_t{w} * 4;
  for (std::uint32_t y = 0; y < ph; ++y) {
    std::uint8_t* row = px.data() + y * stride;
    for (std::uint32_t x = pw; x < w; x += pw) {
      std::copy_n(row, std::size_t{std::min(pw, w - x)} * 4, row + std::size_t{x} * 4);
    }
  }
  for (std::uint32_t y = ph; y < h; ++y) {
    std::copy_n(px.data() + std::size_t{y % ph} * stride, stride, px.data() + std::size_t{y} * stride);
  }
  return std::move(*made);
}

}  // namespace scene_parts

// Every call reuses one buffer to turn the name into a lookup key, and an empty key finds nothing.
// The frame's cache is searched first and the pinned images second. Without a cache nothing is
// found, not even pinned images.
SharedSurface FrameImages::find(std::string_view name) const {
  if (cache == nullptr) return nullptr;
  archive::lookup_key_into(name, cache->key_buffer);
  if (cache->key_buffer.empty()) return nullptr;
  if (auto it = cache->map.find(cache->key_buffer); it != cache->map.end()) return it->second;
  if (pinned == nullptr) return nullptr;
  auto it = pinned->find(cache->key_buffer);
  return it == pinned->end() ? nullptr : it->second;
}

void rebuild_scene(ComponentRegistry& registry, render::Scene& scene, const FrameImages& images,
                   const FrameText& text) {
  // A new Rebuild is made on every call, so the source list and pending text never carry over
  // between frames.
  Rebuild(registry, scene, images, text).run();
}

}  // namespace brv::runtime
