// Widget overlay drawing: fixed-layout fills for gauges, sliders and scroll bars, edit fields
// with their caret, buttons with a state image or a state colour and a centred caption. All
// rectangle arithmetic is done in 64 bits and saturated into the rectangle's fields.
#include "brenvoria/text/widget_overlay.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "brenvoria/base/hash.h"
#include "brenvoria/base/num.h"
#include "brenvoria/render/blend.h"
#include "brenvoria/text/draw.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/text/font_settings.h"
#include "brenvoria/text/layout.h"

namespace brv::text {
namespace {

using render::Packed;

// Text layout of edit fields and captions.
constexpr std::int32_t kWidgetLineSpacing = 6;
// Layouts a WidgetTextCache keeps; a miss that finds it full empties it first (far more
// captions than one screen shows).
constexpr std::size_t kWidgetTextCacheEntries = 256;
constexpr std::int64_t kEditInset = 4;
constexpr std::int64_t kMinCaptionWidth = 16;
constexpr std::int64_t kMinCaptionHeight = 12;
// Smallest thumbs of sliders and scroll bars.
constexpr std::uint32_t kMinSliderThumb = 5;
constexpr std::int64_t kSmallSliderThumb = 4;
constexpr std::int64_t kMinScrollThumb = 8;
constexpr float kMinScrollFraction = 0.1f;

struct Box {
  std::int64_t x, y, w, h;
};

render::Rect rect_of(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return {base::saturate_cast<std::int32_t>(x), base::saturate_cast<std::int32_t>(y),
          base::saturate_cast<std::uint32_t>(w), base::saturate_cast<std::uint32_t>(h)};
}

void fill(render::RgbaSurface& frame, const Box& b, Packed colour) { frame.fill_rect(rect_of(b.x, b.y, b.w, b.h), colour); }
void stroke(render::RgbaSurface& frame, const Box& b, Packed colour) {
  frame.stroke_rect(rect_of(b.x, b.y, b.w, b.h), 1, colour);
}

// A rounded length: half away from zero, negative gives 0.
std::int64_t round_len(float v) { return base::round_saturate<std::uint32_t>(v); }
// A rounded offset.
std::int64_t round_off(float v) { return base::round_saturate<std::int32_t>(v); }
// Unsigned lengths subtract down to 0.
std::int64_t sub_len(std::int64_t a, std::int64_t b) { return std::max<std::int64_t>(a - b, 0); }

void draw_image(render::RgbaSurface& frame, const render::SharedSurface& image, const Box& b, std::uint8_t opacity) {
  if (!image) return;
  render::DrawParams p;
  p.x = static_cast<float>(b.x);
  p.y = static_cast<float>(b.y);
  p.smooth = true;
  p.opacity = opacity;
  render::draw_surface(frame, *image, p);
}

void draw_gauge(const render::GaugeNode& g, render::RgbaSurface& frame, const Box& b) {
  fill(frame, b, g.back_colour);
  const float span = g.max - g.min;
  const float ratio = span > 0 ? base::clamp_float((g.value - g.min) / span, 0.0f, 1.0f) : 0.0f;
  if (g.vertical) {
    const std::int64_t fh = round_len(ratio * static_cast<float>(b.h));
    fill(frame, {b.x, g.reverse ? b.y : b.y + b.h - fh, b.w, fh}, g.fill_colour);
  } else {
    const std::int64_t fw = round_len(ratio * static_cast<float>(b.w));
    fill(frame, {g.reverse ? b.x + b.w - fw : b.x, b.y, fw, b.h}, g.fill_colour);
  }
  stroke(frame, b, g.frame_colour);
}

void draw_slider(const render::SliderNode& s, render::RgbaSurface& frame, const Box& b) {
  fill(frame, b, s.track_colour);
  const float t = base::clamp_float((s.value - s.min) / std::max(s.max - s.min, 0.00001f), 0.0f, 1.0f);
  const std::int64_t tl = s.thumb_size >= kMinSliderThumb ? static_cast<std::int64_t>(s.thumb_size) : kSmallSliderThumb;
  if (s.vertical) {
    const std::int64_t off = round_off(t * static_cast<float>(sub_len(b.h, tl)));
    fill(frame, {b.x, b.y + off, b.w, tl}, s.thumb_colour);
  } else {
    const std::int64_t off = round_off(t * static_cast<float>(sub_len(b.w, tl)));
    fill(frame, {b.x + off, b.y, tl, b.h}, s.thumb_colour);
  }
}

void draw_scroll(const render::ScrollNode& s, render::RgbaSurface& frame, const Box& b) {
  fill(frame, b, s.track_colour);
  const float f = base::clamp_float(s.page_size / std::max(s.max + s.page_size, 1.0f), kMinScrollFraction, 1.0f);
  const float p = s.max > 0 ? base::clamp_float(s.value / s.max, 0.0f, 1.0f) : 0.0f;
  const std::int64_t len = s.vertical ? b.h : b.w;
  const std::int64_t tl = std::min(std::max(round_len(f * static_cast<float>(len)), kMinScrollThumb), len);
  const std::int64_t off = round_off(p * static_cast<float>(len - tl));
  if (s.vertical) {
    fill(frame, {b.x, b.y + off, b.w, tl}, s.thumb_colour);
  } else {
    fill(frame, {b.x + off, b.y, tl, b.h}, s.thumb_colour);
  }
}

render::TextLayoutStyle widget_text_style() {
  render::TextLayoutStyle st;
  st.wrap = true;
  st.line_spacing = kWidgetLineSpacing;
  st.letter_spacing = 0;
  st.ruby_gap = 1;
  st.word_wrap = true;
  return st;
}

// (height - layout height) / 2, signed, truncating toward zero.
std::int64_t centred_top(const Box& b, const render::TextLayout& layout) {
  return b.y + (b.h - static_cast<std::int64_t>(layout.height)) / 2;
}

void draw_layout(const render::TextLayout& layout, render::RgbaSurface& frame, std::int64_t x, std::int64_t y) {
  draw_text_layout(layout, frame, base::saturate_cast<std::int32_t>(x), base::saturate_cast<std::int32_t>(y));
}

// Lays a text out directly, or through a cache when there is one.
struct TextLayouter {
  FontSet& fonts;
  WidgetTextCache* cache = nullptr;
  render::TextLayout fresh;
  WidgetTextCache::Pass pass;  // one per drawing pass

  const render::TextLayout& operator()(const std::string& text, const std::optional<std::string>& font_name,
                                       const render::TextRunStyle& run_style, const render::TextLayoutStyle& style) {
    if (cache != nullptr) return cache->layout(text, font_name, run_style, style, fonts, pass);
    fresh = layout_text({{render::TextRun::Text{text, font_name, run_style}}}, fonts, style);
    return fresh;
  }
};

void draw_edit(const render::EditNode& e, render::RgbaSurface& frame, TextLayouter& lay, const Box& b) {
  fill(frame, b, e.back_colour);
  stroke(frame, b, e.focused ? e.focus_colour : e.frame_colour);
  render::TextLayoutStyle st = widget_text_style();
  st.max_width = base::saturate_cast<std::uint32_t>(sub_len(b.w, 8));
  const render::TextLayout& layout = lay(e.text, e.font_name, e.style, st);
  draw_layout(layout, frame, b.x + kEditInset, centred_top(b, layout));
  if (e.focused) {
    const std::int64_t xc = std::min(b.x + kEditInset + std::min<std::int64_t>(sub_len(b.w, 8), layout.width), b.x + sub_len(b.w, 3));
    fill(frame, {xc, b.y + 3, 2, sub_len(b.h, 6)}, e.focus_colour);
  }
}

void draw_button(const render::ButtonNode& n, const render::SceneNode& node, render::RgbaSurface& frame, TextLayouter& lay,
                 const Box& b) {
  const auto state = node.mouse_enabled ? node.widget_state : render::WidgetState::Disabled;
  render::SharedSurface image;
  Packed colour = n.normal_colour;
  switch (state) {
    case render::WidgetState::Normal: image = n.normal_image; break;
    case render::WidgetState::Hovered:
      image = n.hover_image ? n.hover_image : n.normal_image;
      colour = n.hover_colour;
      break;
    case render::WidgetState::Pressed:
      image = n.pressed_image ? n.pressed_image : n.hover_image ? n.hover_image : n.normal_image;
      colour = n.pressed_colour;
      break;
    default:
      image = n.clicked_image ? n.clicked_image : n.normal_image;
      colour = (n.normal_colour & 0x00FFFFFFu) | (static_cast<Packed>(kDisabledFillAlpha) << 24);
      break;
  }
  const bool disabled = state != render::WidgetState::Normal && state != render::WidgetState::Hovered &&
                        state != render::WidgetState::Pressed;
  if (image) {
    draw_image(frame, image, b, disabled ? kDisabledImageOpacity : 255);
    if (n.caption.empty()) return;
  } else {
    if (n.caption.empty()) return;
    fill(frame, b, colour);
    stroke(frame, b, n.frame_colour);
  }
  render::TextLayoutStyle st = widget_text_style();
  st.language = n.language;
  st.align = render::TextAlign::Centre;
  if (n.translated) {
    st.max_width = base::saturate_cast<std::uint32_t>(std::max(b.w - 8, kMinCaptionWidth));
    st.max_height = base::saturate_cast<std::uint32_t>(std::max(b.h - 4, kMinCaptionHeight));
    st.force_shaping = true;
  } else {
    st.max_width = base::saturate_cast<std::uint32_t>(std::max(b.w, kMinCaptionWidth));
  }
  const render::TextLayout& layout = lay(n.caption, n.font_name, n.style, st);
  draw_layout(layout, frame, n.translated ? b.x + kEditInset : b.x, centred_top(b, layout));
}

void draw_overlay(const render::SceneNode& node, render::RgbaSurface& frame, TextLayouter& lay) {
  if (!node.visible || node.width == 0 || node.height == 0) return;
  const Box b{node.x, node.y, node.width, node.height};
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, render::MapNode>) {
          draw_image(frame, kind.image, b, 255);
        } else if constexpr (std::is_same_v<K, render::GaugeNode>) {
          draw_gauge(kind, frame, b);
        } else if constexpr (std::is_same_v<K, render::SliderNode>) {
          draw_slider(kind, frame, b);
        } else if constexpr (std::is_same_v<K, render::ScrollNode>) {
          draw_scroll(kind, frame, b);
        } else if constexpr (std::is_same_v<K, render::EditNode>) {
          draw_edit(kind, frame, lay, b);
        } else {
          draw_button(kind, node, frame, lay, b);
        }
      },
      node.kind);
}

std::uint64_t entry_hash(const std::string& text, const std::optional<std::string>& font_name,
                         const render::TextLayoutStyle& style) {
  std::uint64_t h = base::fnv1a64(text);
  h = base::fnv1a64(font_name ? std::string_view(*font_name) : std::string_view("\xff"), h);
  const std::uint64_t box = (std::uint64_t{style.max_width} << 32) ^ style.max_height.value_or(0xFFFFFFFFu);
  return h ^ (box * 0x9E3779B97F4A7C15ull);
}

}  // namespace

const ScriptFontFolders& WidgetTextCache::Pass::folders(const FontSettingsSnapshot& settings) {
  if (!folders_) folders_ = script_font_folders(settings);
  return *folders_;
}

const render::TextLayout& WidgetTextCache::layout(const std::string& text, const std::optional<std::string>& font_name,
                                                  const render::TextRunStyle& run_style,
                                                  const render::TextLayoutStyle& style, FontSet& fonts, Pass& pass) {
  const FontsStamp stamp{&fonts, fonts.revision(), fonts.text_scale, fonts.force_custom_font, FontSettings::revision(),
                         font_root_revision()};
  if (stamp_ != stamp) {
    entries_.clear();
    stamp_ = stamp;
    // Read after the revision: a later setting raises the revision again and is read then.
    settings_ = FontSettings::snapshot();
  }
  const std::uint64_t hash = entry_hash(text, font_name, style);
  // An entry laid out before a searched folder changed is laid out again in its place.
  Entry* stale = nullptr;
  for (Entry& e : entries_) {
    if (e.hash != hash || e.text != text || e.font_name != font_name || !(e.run_style == run_style) ||
        !(e.style == style) || (e.reads_language && e.language_before != fonts.preferred_language)) {
      continue;
    }
    if (e.shaped && !e.folders.holds_in(pass.folders(settings_))) {
      stale = &e;
      break;
    }
    // Laying out again would set the language only where the layout set it.
    if (e.sets_language && e.language_after != fonts.preferred_language) fonts.set_preferred_language(e.language_after);
    return e.layout;
  }
  Entry e;
  e.hash = hash;
  e.text = text;
  e.font_name = font_name;
  e.run_style = run_style;
  e.style = style;
  e.language_before = fonts.preferred_language;
  const std::vector<render::TextRun> runs{{render::TextRun::Text{text, font_name, run_style}}};
  // Only the shaping path reads the preferred language (its face choice) and searches the font
  // folders, and a request with a language sets the language first.
  e.shaped = takes_shaping_path(runs, style);
  e.reads_language = e.shaped && !style.language;
  e.sets_language = e.shaped && style.language.has_value();
  // Read before laying out, so a change made during the layout is seen by the next look-up.
  if (e.shaped) e.folders = pass.folders(settings_);
  const std::uint64_t failed_reads = script_font_failed_reads();
  e.layout = layout_text(runs, fonts, style);
  // A face chosen past a read that failed holds for this frame only, as the search keeps it:
  // the state it was laid out under can't vouch for it, so the next look-up lays it out again.
  if (script_font_failed_reads() != failed_reads) e.folders.settled = false;
  e.language_after = fonts.preferred_language;
  ++layouts_;
  // Laying out may load a lazily read face; that changes no revision, so the stamp holds.
  if (stale != nullptr) {
    *stale = std::move(e);
    return stale->layout;
  }
  if (entries_.size() >= kWidgetTextCacheEntries) entries_.clear();
  entries_.push_back(std::move(e));
  return entries_.back().layout;
}

void draw_widget_overlay(const render::SceneNode& node, render::RgbaSurface& frame, FontSet& fonts) {
  TextLayouter lay{fonts, nullptr, {}, {}};
  draw_overlay(node, frame, lay);
}

void draw_widget_overlay(const render::SceneNode& node, render::RgbaSurface& frame, FontSet& fonts,
                         WidgetTextCache& cache) {
  TextLayouter lay{fonts, &cache, {}, {}};
  draw_overlay(node, frame, lay);
}

void draw_widget_overlays(std::span<const render::SceneNode* const> nodes, render::RgbaSurface& frame,
                          FontSet& fonts, WidgetTextCache& cache) {
  TextLayouter lay{fonts, &cache, {}, {}};
  for (const render::SceneNode* node : nodes) draw_overlay(*node, frame, lay);
}

}  // namespace brv::text
