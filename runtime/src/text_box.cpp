// Text boxes of message windows, text labels and menus: which text they show (their rich pages,
// menu rows or plain text, or a translation of it) as styled runs, the layout request built from
// the component, the box surface with its background and a menu's nine-slice border, the caret
// written back into message windows, and the cache that makes an unchanged box free.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brenvoria/base/num.h"
#include "brenvoria/render/blend.h"
#include "brenvoria/runtime/scene_rebuild.h"
#include "brenvoria/runtime/visible.h"
#include "brenvoria/text/draw.h"
#include "brenvoria/text/layout.h"
#include "scene_parts.h"

namespace brv::runtime::scene_parts {
namespace {

using Id = ComponentKind::Id;
using render::Color;
using render::RgbaSurface;
using render::SharedSurface;
using render::TextRun;
using render::TextRunStyle;

// Font sizes a text box lays out with.
constexpr float kMinTextBoxFontSize = 6.0f;
constexpr float kMaxTextBoxFontSize = 256.0f;
// The dark outline light text gets, and the light one dark translated text gets.
constexpr Color kDarkOutline{0, 0, 0, 220};
constexpr Color kLightOutline{248, 248, 252, 235};
// Below this luminance a colour counts as dark.
constexpr float kDarkLuminance = 96.0f;
// The light panel a transparent menu with opaque black text is painted on.
constexpr Color kMenuPanel{232, 236, 244, 224};
constexpr Color kOpaqueBlackText{0, 0, 0, 255};
// Smallest margins of a box: untranslated, translated.
constexpr std::int32_t kMinMargin = 8;
constexpr std::int32_t kMinTranslatedMargin = 10;
// Layout widths: the least an untranslated and a translated box wraps at, the least width a
// translated box may take from the scene edge, and a side button's distance from the text.
constexpr std::int64_t kMinWrapWidth = 32;
constexpr std::int64_t kMinTranslatedWrapWidth = 48;
constexpr std::int64_t kMinAvailableWidth = 64;
constexpr float kSideButtonGap = 12.0f;
constexpr std::int32_t kMinSideButtonDistance = 120;
constexpr std::int64_t kMinMessageBandHeight = 60;
// Height limits of a translated box: taken off its own height (at least the minimum), or off
// the room below it to the scene's bottom edge (at least the minimum).
constexpr std::int64_t kOwnHeightInset = 14;
constexpr std::int64_t kMinOwnHeightLimit = 20;
constexpr std::int64_t kSceneBottomInset = 16;
constexpr std::int64_t kMinSceneHeightLimit = 32;
// A box that takes its text's size is at least this large and at most the scene's size or
// this, whichever is larger.
constexpr std::int64_t kMinTextBoxSide = 16;
constexpr std::int64_t kMinTextBoxLimit = 1024;
// A caret's top sits this far above the glyph's baseline, in fifths of its size.
constexpr std::int64_t kCaretRiseFifths = 4;

float luminance(const Color& c) {
  return 0.299f * static_cast<float>(c.r) + 0.587f * static_cast<float>(c.g) + 0.114f * static_cast<float>(c.b);
}

// An opaque colour from the low three bytes (r, g, b) of a rich-text colour.
Color opaque_rgb(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return Color{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16), 255};
}

// The colours a rich-text condition sets: each one that is not negative, made opaque.
void apply_condition_colours(TextRunStyle& style, const qrx::WdCondition& cond) {
  if (cond.argb_or_color >= 0) style.colour = opaque_rgb(cond.argb_or_color);
  if (cond.border_color >= 0) {
    style.outline = true;
    style.outline_colour = opaque_rgb(cond.border_color);
  }
  if (cond.shadow_color >= 0) {
    style.shadow = true;
    style.shadow_colour = opaque_rgb(cond.shadow_color);
  }
}

const qrx::WdCondition* condition_of(const qrx::TpWord& page, const qrx::WdNode& node) {
  if (!node.decor_idx || *node.decor_idx >= page.conditions.size()) return nullptr;
  return &page.conditions[*node.decor_idx];
}

std::string joined_rows(const ComponentState& c, const FrameTranslation* translation, bool* any_translated) {
  std::string out;
  bool first = true;
  for (const auto& [index, item] : c.visible_menu_rows()) {
    if (!first) out += '\n';
    first = false;
    std::optional<std::string> t = translation != nullptr ? translation->state->lookup_text(item->caption) : std::nullopt;
    if (t) *any_translated = true;
    out += t ? *t : item->caption;
  }
  return out;
}

std::optional<std::string> translation_of(const ComponentState& c, const FrameTranslation& translation) {
  if (!translation.active || translation.state == nullptr) return std::nullopt;
  if (!c.menu_items.empty()) {
    bool any = false;
    std::string text = joined_rows(c, &translation, &any);
    return any ? std::optional(std::move(text)) : std::nullopt;
  }
  if (auto t = translation.state->translate_component_text(c.text)) return t;
  return translation.state->lookup_text(c.text);
}

// The base style with the colours of the first styled character, or the light outline that
// keeps dark translated text readable.
TextRunStyle translated_style(const ComponentState& c) {
  TextRunStyle style = base_text_style(c);
  const qrx::WdCondition* cond = nullptr;
  for (const qrx::TpWord& page : c.tpword_chunks) {
    for (const qrx::WdNode& node : page.nodes) {
      if (std::holds_alternative<qrx::wd::Char>(node.kind) && (cond = condition_of(page, node)) != nullptr) break;
    }
    if (cond != nullptr) break;
  }
  if (cond != nullptr) {
    apply_condition_colours(style, *cond);
    if (cond->border_color >= 0) return style;
  }
  if (luminance(style.colour) < kDarkLuminance) {
    style.outline = true;
    style.outline_colour = kLightOutline;
    style.shadow = false;
  }
  return style;
}

void page_runs(const ComponentState& c, const qrx::TpWord& page, const TextRunStyle& base, const FrameImages& images,
               std::vector<TextRun>& out) {
  for (const qrx::WdNode& node : page.nodes) {
    if (const auto* ch = std::get_if<qrx::wd::Char>(&node.kind)) {
      const qrx::WdCondition* cond = condition_of(page, node);
      TextRunStyle style = base;
      std::optional<std::string> font = c.font_name;
      if (cond != nullptr) {
        apply_condition_colours(style, *cond);
        if (!cond->font_name.empty()) font = cond->font_name;
      }
      if (cond != nullptr && !cond->ruby_text.empty()) {
        out.push_back(TextRun{TextRun::Ruby{ch->ch, cond->ruby_text, std::move(font), style, 0.5f}});
      } else {
        out.push_back(TextRun{TextRun::Text{ch->ch, std::move(font), style}});
      }
    } else if (std::holds_alternative<qrx::wd::OpeReturn>(node.kind)) {
      out.push_back(TextRun{TextRun::Break{}});
    } else if (const auto* img = std::get_if<qrx::Box<qrx::wd::Img>>(&node.kind)) {
      // Inline pictures come only from the image cache; they are never loaded here.
      if (SharedSurface picture = images.find((*img)->src)) out.push_back(TextRun{TextRun::Image{std::move(picture), 0}});
    }
  }
}

struct Margins {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
};

Margins margins_of(const ComponentState& c, bool translated) {
  const std::int32_t least = translated ? kMinTranslatedMargin : kMinMargin;
  if (c.kind == Id::Menu) {
    return Margins{std::max(c.margin_x, least), std::max(c.margin_x, least), std::max(c.margin_y, kMinMargin)};
  }
  return Margins{std::max(c.padding_left, least), std::max(c.padding_right, least), kMinMargin};
}

render::TextAlign align_of(std::uint8_t halign) {
  return halign == 1 ? render::TextAlign::Right : halign == 2 ? render::TextAlign::Centre : render::TextAlign::Left;
}

std::uint32_t to_u32(std::int64_t v) { return base::saturate_cast<std::uint32_t>(v); }

// The wrap width and height limit of a translated box, kept clear of the scene edges and, for a
// message window, of buttons on the right-hand side that overlap it vertically.
void translated_limits(const ComponentState& c, std::int32_t ix, std::int32_t iy, const Margins& m,
                       const TextBoxFrame& frame, render::TextLayoutStyle& style) {
  const std::int64_t scene_w = frame.scene_width;
  const std::int64_t scene_h = frame.scene_height;
  const std::int64_t avail = (scene_w != 0 && scene_w - ix > 0) ? std::max(scene_w - ix, kMinAvailableWidth)
                                                                : std::max(scene_w, kMinAvailableWidth);
  std::int64_t w0 = c.width != 0 ? std::min<std::int64_t>(c.width, avail) : avail;
  if (c.kind == Id::Message) {
    const double band_bottom = static_cast<double>(std::int64_t{iy} + std::max<std::int64_t>(c.height, kMinMessageBandHeight));
    for (const SideButton& b : frame.side_buttons) {
      if (!(static_cast<double>(b.top) < band_bottom && static_cast<double>(b.bottom) > static_cast<double>(iy))) continue;
      const std::int32_t d = base::saturate_cast<std::int32_t>(std::floor(b.x - static_cast<float>(ix) - kSideButtonGap));
      if (d >= kMinSideButtonDistance) w0 = std::min<std::int64_t>(w0, d);
    }
  }
  const std::int64_t lr = std::int64_t{m.left} + m.right;
  style.max_width = to_u32(std::max(std::max<std::int64_t>(w0 - lr, 0), kMinTranslatedWrapWidth));
  if (c.height != 0) {
    style.max_height = to_u32(std::max(std::max<std::int64_t>(std::int64_t{c.height} - kOwnHeightInset, 0), kMinOwnHeightLimit));
  } else if (scene_h != 0 && scene_h > iy) {
    style.max_height = to_u32(std::max(scene_h - iy - kSceneBottomInset, kMinSceneHeightLimit));
  }
}

void draw_piece(RgbaSurface& dst, const RgbaSurface& piece, std::uint64_t x, std::uint64_t y,
                std::optional<render::Rect> src = std::nullopt) {
  render::DrawParams p;
  p.x = static_cast<float>(x);
  p.y = static_cast<float>(y);
  p.smooth = true;
  p.src_rect = src;
  render::draw_surface(dst, piece, p);
}

std::uint64_t sub0(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// A w × h surface holding copies of the picture's pixels side by side from the top-left corner,
// the last row and column cut by the edges; none when the renderer refuses the size.
std::optional<RgbaSurface> repeat_surface(const RgbaSurface& picture, std::uint32_t w, std::uint32_t h) {
  auto made = RgbaSurface::create(w, h);
  if (!made) return std::nullopt;
  const std::size_t src_stride = std::size_t{picture.width()} * 4;
  const std::size_t dst_stride = std::size_t{w} * 4;
  const std::span<const std::uint8_t> src = picture.data();
  const std::span<std::uint8_t> dst = made->pixels();
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* from = src.data() + std::size_t{y % picture.height()} * src_stride;
    std::uint8_t* row = dst.data() + std::size_t{y} * dst_stride;
    for (std::uint32_t x = 0; x < w; x += picture.width()) {
      std::copy_n(from, std::size_t{std::min(picture.width(), w - x)} * 4, row + std::size_t{x} * 4);
    }
  }
  return std::move(*made);
}

// A menu's nine-slice frame. A piece that is absent, or whose step along its edge is 0, is left
// out on its own; the others are still drawn.
void draw_border(RgbaSurface& surface, const ComponentState& c, const FrameImages& images) {
  SharedSurface piece[9];
  for (std::size_t i = 0; i < 9; ++i) {
    const auto it = c.extra_props.find(kBorderSourceProps[i]);
    if (it != c.extra_props.end() && it->second.is_str() && !it->second.as_str().empty()) {
      piece[i] = images.find(it->second.as_str());
    }
  }
  const auto& [tl, tc, tr, cl, cc, cr, bl, bc, br] = piece;
  const auto pw = [](const SharedSurface& s) -> std::uint64_t { return s ? s->width() : 0; };
  const auto ph = [](const SharedSurface& s) -> std::uint64_t { return s ? s->height() : 0; };
  const std::uint64_t w = surface.width();
  const std::uint64_t h = surface.height();
  const auto src = [](std::uint64_t sw, std::uint64_t sh) {
    return render::Rect{0, 0, static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh)};
  };
  if (cc && pw(cc) > 0 && ph(cc) > 0) {
    // Copies of the centre side by side cover each pixel once. The layer holds the centre's
    // own pixels copied unblended, so drawing it over the background in one pass gives each
    // pixel what drawing its copy straight onto the surface gives, translucent pieces included.
    if (auto layer = repeat_surface(*cc, surface.width(), surface.height())) draw_piece(surface, *layer, 0, 0);
  }
  if (tc && pw(tc) > 0) {
    for (std::uint64_t x = pw(tl); x < sub0(w, pw(tr)); x += pw(tc)) {
      draw_piece(surface, *tc, x, 0, src(std::min(w - pw(tr) - x, pw(tc)), ph(tc)));
    }
  }
  if (bc && pw(bc) > 0) {
    for (std::uint64_t x = pw(bl); x < sub0(w, pw(br)); x += pw(bc)) {
      draw_piece(surface, *bc, x, sub0(h, ph(bc)), src(std::min(w - pw(br) - x, pw(bc)), ph(bc)));
    }
  }
  if (cl && ph(cl) > 0) {
    for (std::uint64_t y = ph(tl); y < sub0(h, ph(bl)); y += ph(cl)) {
      draw_piece(surface, *cl, 0, y, src(pw(cl), std::min(h - ph(bl) - y, ph(cl))));
    }
  }
  if (cr && ph(cr) > 0) {
    for (std::uint64_t y = ph(tr); y < sub0(h, ph(br)); y += ph(cr)) {
      draw_piece(surface, *cr, sub0(w, pw(cr)), y, src(pw(cr), std::min(h - ph(br) - y, ph(cr))));
    }
  }
  if (tl) draw_piece(surface, *tl, 0, 0);
  if (tr) draw_piece(surface, *tr, sub0(w, pw(tr)), 0);
  if (bl) draw_piece(surface, *bl, 0, sub0(h, ph(bl)));
  if (br) draw_piece(surface, *br, sub0(w, pw(br)), sub0(h, ph(br)));
}

}  // namespace

bool has_text_content(const ComponentState& c) {
  return !c.text.empty() || !c.tpword_chunks.empty() || !c.menu_items.empty();
}

TextRunStyle base_text_style(const ComponentState& c) {
  TextRunStyle s;
  s.shadow_dx = 1;
  s.shadow_dy = 1;
  s.size = std::min(std::max(c.font_size, kMinTextBoxFontSize), kMaxTextBoxFontSize);
  s.colour = c.color;
  s.outline_width = 1;
  if (c.font_border > 0) {
    s.outline = c.font_border_color.has_value();
    s.outline_colour = c.font_border_color.value_or(Color{});
  } else if (c.kind == Id::Message || (c.kind == Id::Text && luminance(c.color) >= kDarkLuminance)) {
    s.outline = true;
    s.outline_colour = kDarkOutline;
  }
  if (c.font_shadow > 0) {
    s.shadow = c.font_shadow_color.has_value();
    s.shadow_colour = c.font_shadow_color.value_or(Color{});
  }
  s.bold = (c.font_style & 1) != 0;
  s.italic = (c.font_style & 2) != 0;
  s.underline = (c.font_style & 4) != 0;
  s.strikethrough = (c.font_style & 8) != 0;
  return s;
}

TextRuns text_box_runs(const ComponentState& c, const FrameTranslation& translation, const FrameImages& images) {
  TextRuns out;
  if (std::optional<std::string> t = translation_of(c, translation)) {
    out.translated = true;
    out.runs.push_back(TextRun{TextRun::Text{std::move(*t), c.font_name, translated_style(c)}});
    return out;
  }
  const TextRunStyle base = base_text_style(c);
  if (!c.tpword_chunks.empty()) {
    for (const qrx::TpWord& page : c.tpword_chunks) page_runs(c, page, base, images, out.runs);
  } else if (!c.menu_items.empty()) {
    bool unused = false;
    out.runs.push_back(TextRun{TextRun::Text{joined_rows(c, nullptr, &unused), c.font_name, base}});
  } else {
    out.runs.push_back(TextRun{TextRun::Text{c.text, c.font_name, base}});
  }
  return out;
}

void place_caret(ComponentState& c, const render::TextLayout& layout, std::int32_t left) {
  const Margins m{left, 0, kMinMargin};
  const std::int32_t font_px = std::max(base::round_saturate<std::int32_t>(c.font_size), 1);
  if (layout.glyphs.empty()) {
    c.caret_x = m.left;
    c.caret_y = m.top;
    c.caret_height = font_px;
    return;
  }
  const render::LayoutGlyph& g = layout.glyphs.back();
  const std::int64_t s = std::max(base::round_saturate<std::int32_t>(g.size), 1);
  c.caret_x = base::saturate_cast<std::int32_t>(std::min(std::int64_t{g.x} + g.advance + m.left,
                                                         std::max<std::int64_t>(c.width, m.left)));
  c.caret_y = base::saturate_cast<std::int32_t>(
      std::max(std::int64_t{g.baseline_y} - (kCaretRiseFifths * s) / 5, std::int64_t{0}) + m.top);
  c.caret_height = static_cast<std::int32_t>(std::max<std::int64_t>(font_px, s));
}

render::TextLayoutStyle text_box_style(const ComponentState& c, bool translated, float placed_x, float placed_y,
                                       const TextBoxFrame& frame) {
  const Margins m = margins_of(c, translated);
  render::TextLayoutStyle style = render::TextLayoutStyle::plain();
  style.line_spacing = c.line_space;
  style.align = align_of(c.halign);
  if (translated) {
    style.language = frame.translation->language;
    style.wrap = true;
    style.force_shaping = true;
    translated_limits(c, base::round_saturate<std::int32_t>(placed_x), base::round_saturate<std::int32_t>(placed_y), m,
                      frame, style);
  } else {
    style.wrap = c.width != 0;
    const std::int64_t lr = std::int64_t{m.left} + m.right;
    style.max_width = to_u32(std::max(std::max<std::int64_t>(std::int64_t{c.width} - lr, 0), kMinWrapWidth));
  }
  return style;
}

SharedSurface text_box(ComponentState& c, float placed_x, float placed_y, const TextBoxFrame& frame) {
  const std::uint64_t key = frame.translation->generation;
  if (c.cached_surface && c.cached_key == key && c.cached_revision == c.revision) return c.cached_surface;

  TextRuns runs = text_box_runs(c, *frame.translation, *frame.images);
  const Margins m = margins_of(c, runs.translated);
  const std::int64_t lr = std::int64_t{m.left} + m.right;
  const render::TextLayoutStyle style = text_box_style(c, runs.translated, placed_x, placed_y, frame);
  render::TextLayout layout = text::layout_text(runs.runs, *frame.fonts, style);
  if (c.kind == Id::Message && !runs.translated) place_caret(c, layout, m.left);

  const std::int64_t scene_w = frame.scene_width;
  const std::int64_t scene_h = frame.scene_height;
  const std::int64_t w = c.width != 0 ? std::int64_t{c.width}
                                      : std::min(std::max(scene_w, kMinTextBoxLimit),
                                                 std::max(lr + std::int64_t{layout.width}, kMinTextBoxSide));
  const std::int64_t h = c.height != 0 ? std::int64_t{c.height}
                                       : std::min(std::max(scene_h, kMinTextBoxLimit),
                                                  std::max(2 * std::int64_t{m.top} + layout.height, kMinTextBoxSide));
  Color background = c.bg_color;
  if (c.kind == Id::Menu && c.bg_color.a == 0 && c.color == kOpaqueBlackText) background = kMenuPanel;

  SharedSurface surface;
  if (render::surface_size_allowed(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    if (auto made = RgbaSurface::new_filled(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                            background.packed())) {
      if (c.kind == Id::Menu) draw_border(*made, c, *frame.images);
      text::draw_text_layout(layout, *made, m.left, m.top);
      surface = std::make_shared<const RgbaSurface>(std::move(*made));
    }
  }
  c.cached_layout = std::move(layout);
  c.layout_revision = c.revision;
  c.layout_key = key;
  c.layout_origin_x = m.left;
  c.layout_origin_y = m.top;
  c.cached_surface = surface;
  c.cached_revision = c.revision;
  c.cached_key = key;
  return surface;
}

}  // namespace brv::runtime::scene_parts
