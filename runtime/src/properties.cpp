// The property table of ComponentState: canonical names, set and get, blend-mode names and
// menu items.
#include "brenvoria/runtime/properties.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/qrx/expr.h"

namespace brv::runtime {

// Fixes the exact float bits of kAngleUnitRadians, so any change to that constant, even in its
// last bit, fails to compile.
static_assert(std::bit_cast<std::uint32_t>(kAngleUnitRadians) == 0x3CC9D9B5u);

namespace {

using vm::VmValue;

// One row of the property table; the names of a row are aliases.
enum class Prop : std::uint8_t {
  // The enumerators are the rows of the property table. set_row and get_row each have a case for
  // every row, and kPropNames maps each alias to one row.
  X, Y, Width, Height, Priority, AnchorX, AnchorY, PlusX, PlusY, Value, Min, Max, PageSize, Pan, Volume,
  Alpha, ZoomX, ZoomY, ScaleX, ScaleY, Angle, Rotation, FlipX, FlipY, Blend, Color, FontColor,
  FontBorderColor, FontShadowColor, FontBorder, FontShadow, FontName, FontSize, FontStyle, Text, Parent,
  Source, Mask, HoverSource, PressedSource, ClickedSource, Cursor, MapText, Loop, Interval, HAlign, Paused,
  Playing, Visible, Enabled, Reverse, Selected, PosZoomed, AutoScrap, RclickScrap, CaptureLink, TextPaused,
  Focused, Vertical, ClipLeft, ClipTop, ClipWidth, ClipHeight, ToneRed, ToneGreen, ToneBlue, ToneGray,
  Brightness, MarginX, MarginY, LineSpace, TextDelay, RowCount, TopIndex, GlyphWidth, GlyphHeight,
  IgnoreMouse, PaddingLeft, PaddingRight, Index, Count, Name, Class, CaretX, CaretY, CaretHeight, OrigWidth,
  OrigHeight,
};

struct PropName {
  std::string_view name;
  Prop prop;
};

// Every name here is lowercase, because canonical_property_name lowercases a name before it is
// looked up. A name with capitals would never match.
constexpr PropName kPropNames[] = {
    {"x", Prop::X}, {"left", Prop::X}, {"y", Prop::Y}, {"top", Prop::Y},
    {"w", Prop::Width}, {"width", Prop::Width}, {"h", Prop::Height}, {"height", Prop::Height},
    {"z", Prop::Priority}, {"zorder", Prop::Priority}, {"priority", Prop::Priority},
    {"ox", Prop::AnchorX}, {"anchorx", Prop::AnchorX}, {"centerx", Prop::AnchorX}, {"offsetx", Prop::AnchorX},
    {"oy", Prop::AnchorY}, {"anchory", Prop::AnchorY}, {"centery", Prop::AnchorY}, {"offsety", Prop::AnchorY},
    {"plusx", Prop::PlusX}, {"plusy", Prop::PlusY},
    {"pos", Prop::Value}, {"position", Prop::Value}, {"value", Prop::Value},
    {"min", Prop::Min}, {"max", Prop::Max}, {"pagesize", Prop::PageSize},
    {"pan", Prop::Pan}, {"balance", Prop::Pan}, {"volume", Prop::Volume},
    {"alpha", Prop::Alpha}, {"opacity", Prop::Alpha},
    {"zoomx", Prop::ZoomX}, {"zoomy", Prop::ZoomY},
    {"scalex", Prop::ScaleX}, {"floatzoomx", Prop::ScaleX}, {"scaley", Prop::ScaleY}, {"floatzoomy", Prop::ScaleY},
    {"angle", Prop::Angle}, {"rotate", Prop::Rotation}, {"rotation", Prop::Rotation}, {"floatangle", Prop::Rotation},
    {"mirror", Prop::FlipX}, {"fliph", Prop::FlipX}, {"flipx", Prop::FlipX},
    {"flipv", Prop::FlipY}, {"flipy", Prop::FlipY},
    {"blend", Prop::Blend}, {"blendmode", Prop::Blend},
    {"color", Prop::Color}, {"fontcolor", Prop::FontColor},
    {"fontbordercolor", Prop::FontBorderColor}, {"fontshadowcolor", Prop::FontShadowColor},
    {"fontborder", Prop::FontBorder}, {"fontshadow", Prop::FontShadow},
    {"font", Prop::FontName}, {"fontname", Prop::FontName},
    {"fontsize", Prop::FontSize}, {"fontheight", Prop::FontSize}, {"fontstyle", Prop::FontStyle},
    {"text", Prop::Text}, {"caption", Prop::Text}, {"parent", Prop::Parent},
    {"file", Prop::Source}, {"filename", Prop::Source}, {"image", Prop::Source}, {"source", Prop::Source},
    {"mask", Prop::Mask}, {"maskfile", Prop::Mask}, {"mapsource", Prop::Mask},
    {"hoversource", Prop::HoverSource}, {"pressedsource", Prop::PressedSource},
    {"clickedsource", Prop::ClickedSource},
    {"cursor", Prop::Cursor}, {"maptext", Prop::MapText},
    {"loop", Prop::Loop}, {"repeat", Prop::Loop}, {"delay", Prop::Interval}, {"interval", Prop::Interval},
    {"halign", Prop::HAlign}, {"paused", Prop::Paused}, {"playing", Prop::Playing},
    {"visible", Prop::Visible}, {"enabled", Prop::Enabled}, {"reverse", Prop::Reverse},
    {"selected", Prop::Selected}, {"poszoomed", Prop::PosZoomed}, {"autoscrap", Prop::AutoScrap},
    {"rclickscrap", Prop::RclickScrap}, {"capturelink", Prop::CaptureLink}, {"textpaused", Prop::TextPaused},
    {"focus", Prop::Focused}, {"focused", Prop::Focused},
    {"vertical", Prop::Vertical}, {"orientation", Prop::Vertical},
    {"clipleft", Prop::ClipLeft}, {"cliptop", Prop::ClipTop},
    {"clipwidth", Prop::ClipWidth}, {"clipheight", Prop::ClipHeight},
    {"tonered", Prop::ToneRed}, {"tonegreen", Prop::ToneGreen}, {"toneblue", Prop::ToneBlue},
    {"tonegray", Prop::ToneGray}, {"brightness", Prop::Brightness},
    {"marginx", Prop::MarginX}, {"marginy", Prop::MarginY}, {"linespace", Prop::LineSpace},
    {"textdelay", Prop::TextDelay}, {"rowcount", Prop::RowCount}, {"topindex", Prop::TopIndex},
    {"glyphwidth", Prop::GlyphWidth}, {"glyphheight", Prop::GlyphHeight}, {"ignoremouse", Prop::IgnoreMouse},
    {"paddingleft", Prop::PaddingLeft}, {"paddingright", Prop::PaddingRight},
    {"index", Prop::Index}, {"count", Prop::Count}, {"name", Prop::Name},
    {"class", Prop::Class}, {"classname", Prop::Class}, {"compotype", Prop::Class},
    {"caretx", Prop::CaretX}, {"carety", Prop::CaretY}, {"caretheight", Prop::CaretHeight},
    {"origwidth", Prop::OrigWidth}, {"origheight", Prop::OrigHeight},
};

constexpr std::size_t kPropNameCount = std::size(kPropNames);

// The names in byte order, for a binary search.
const std::array<PropName, kPropNameCount>& sorted_prop_names() {
  // The array is sorted once, on first use. A function-local static is initialised only once, even
  // when threads race to use it. The source table keeps its grouping by row, so the sorted copy is
  // what find_row searches.
  static const std::array<PropName, kPropNameCount> sorted = [] {
    std::array<PropName, kPropNameCount> a;
    std::copy(std::begin(kPropNames), std::end(kPropNames), a.begin());
    std::sort(a.begin(), a.end(), [](const PropName& l, const PropName& r) { return l.name < r.name; });
    return a;
  }();
  return sorted;
}

// The row of a canonical name, or none for an extra property.
std::optional<Prop> find_row(std::string_view canonical) {
  // An empty name, or one longer than kMaxFieldPropertyName, is turned away before the search and
  // counts as an extra property.
  if (canonical.empty() || canonical.size() > kMaxFieldPropertyName) return std::nullopt;
  const auto& names = sorted_prop_names();
  const auto it = std::lower_bound(names.begin(), names.end(), canonical,
                                   [](const PropName& p, std::string_view n) { return p.name < n; });
  // lower_bound gives the first name not less than the one searched, so an exact compare is still
  // needed. For example, "zoo" lands on "zoomx" and finds no row.
  if (it == names.end() || it->name != canonical) return std::nullopt;
  return it->prop;
}

// Rows that a get does not answer: they read extra_props like an unknown name.
constexpr bool readable(Prop p) {
  // For these four rows a read goes to extra_props. set_row stores them in their fields and never
  // in extra_props, so a read returns whatever extra_props holds under that name.
  return p != Prop::FontBorderColor && p != Prop::FontShadowColor && p != Prop::FontBorder && p != Prop::FontShadow;
}

// Rows that a set does not apply: the value is kept as an extra property.
constexpr bool settable(Prop p) {
  // A write to these rows goes to extra_props: set_prop sends it there directly, and set_row's own
  // cases for these rows do the same.
  return p != Prop::Class && p != Prop::CaretX && p != Prop::CaretY && p != Prop::CaretHeight &&
         p != Prop::OrigWidth && p != Prop::OrigHeight;
}

float to_f32(const VmValue& v) { return base::narrow_to_f32(v.to_float()); }

// A colour given as 0xBBGGRR, opaque.
render::Color color_of(std::int64_t v) {
  // Only the low 24 bits count, so a negative or oversized value still gives some colour. Callers
  // check for negative values first when they mean something else. For example 0x102030 gives r
  // 0x30, g 0x20, b 0x10.
  const auto bits = static_cast<std::uint64_t>(v);
  return render::Color{static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
                       static_cast<std::uint8_t>((bits >> 16) & 0xFF), 255};
}

// The inverse of color_of for the three colour bytes, dropping alpha. For example r 0x30, g 0x20,
// b 0x10 gives 0x102030.
std::int64_t color_value(const render::Color& c) {
  return std::int64_t{c.r} + std::int64_t{c.g} * 256 + std::int64_t{c.b} * 65536;
}

// The text of a path property: empty makes it absent.
std::optional<std::string> optional_text(const VmValue& v) {
  std::string t = v.to_text();
  if (t.empty()) return std::nullopt;
  return t;
}

void set_path(std::optional<std::string>& field, const VmValue& v) {
  if (v.is_bool()) return;  // a Bool never names a file
  field = optional_text(v);
}

void update_clip_rect(ComponentState& s) {
  // A clip rectangle exists only while both the clip width and the clip height are nonzero. It is
  // rebuilt after each of the four clip fields changes, so setting the fields one by one leaves no
  // stale rectangle. For example, a clip width of 0 removes it but keeps left and top.
  if (s.clip_width != 0 && s.clip_height != 0) {
    s.clip_rect = render::Rect{s.clip_left, s.clip_top, s.clip_width, s.clip_height};
  } else {
    s.clip_rect.reset();
  }
}

// A repeated write to the same name replaces the earlier value.
void set_extra(ComponentState& s, std::string canonical, const VmValue& v) {
  s.extra_props.insert_or_assign(std::move(canonical), v);
}

// A name never written reads as a null VmValue.
VmValue get_extra(const ComponentState& s, std::string_view canonical) {
  const auto it = s.extra_props.find(canonical);
  return it == s.extra_props.end() ? VmValue() : it->second;
}

// An absent path and an empty one both read as an empty string. This matches optional_text, which
// stores an empty write as absent.
VmValue str_of(const std::optional<std::string>& t) { return t ? VmValue::str(*t) : VmValue::str(std::string()); }

VmValue int_of(std::int64_t v) { return VmValue::integer(v); }
VmValue float_of(float v) { return VmValue::flt(static_cast<double>(v)); }

// Round half away from zero into 64 bits; NaN gives 0.
std::int64_t round_f32(float v) { return base::round_saturate<std::int64_t>(v); }

// Converts and bounds a script value into the field of its row. canonical is used only by the rows
// that fall back to extra_props.
void set_row(ComponentState& s, Prop p, std::string canonical, const VmValue& v) {
  switch (p) {
    case Prop::X: s.x = to_f32(v); break;
    case Prop::Y: s.y = to_f32(v); break;
    // raw_width keeps the signed, bounded value that reads return, and width is its unsigned form
    // for layout. Only a positive write marks the width as explicit, so writing 0 hands the size
    // back to fit_text_size.
    case Prop::Width: {
      const std::int64_t n = v.to_int();
      s.raw_width = bound_size(n);
      s.width = bound_non_negative(s.raw_width);
      s.explicit_width = n > 0;
      break;
    }
    case Prop::Height: {
      const std::int64_t n = v.to_int();
      s.raw_height = bound_size(n);
      s.height = bound_non_negative(s.raw_height);
      s.explicit_height = n > 0;
      break;
    }
    case Prop::Priority: s.priority = bound_int(v.to_int()); break;
    case Prop::AnchorX: s.anchor_x = to_f32(v); break;
    case Prop::AnchorY: s.anchor_y = to_f32(v); break;
    case Prop::PlusX: s.plus_x = to_f32(v); break;
    case Prop::PlusY: s.plus_y = to_f32(v); break;
    case Prop::Value: s.value = to_f32(v); break;
    case Prop::Min: s.min_value = to_f32(v); break;
    case Prop::Max: s.max_value = to_f32(v); break;
    case Prop::PageSize: s.page_size = to_f32(v); break;
    case Prop::Pan: s.pan = bound_pan(v.to_float()); break;
    case Prop::Volume: s.volume = bound_volume(v.to_float()); break;
    case Prop::Alpha: s.raw_alpha = bound_alpha(v.to_int()); break;
    // Zoom is in steps of 1/256: 256 gives a scale of 1.0 and 128 gives 0.5. get_row multiplies by
    // 256 to read it back.
    case Prop::ZoomX: s.scale_x = base::narrow_to_f32(v.to_float() * 0.00390625); break;
    case Prop::ZoomY: s.scale_y = base::narrow_to_f32(v.to_float() * 0.00390625); break;
    case Prop::ScaleX: s.scale_x = to_f32(v); break;
    case Prop::ScaleY: s.scale_y = to_f32(v); break;
    case Prop::Angle: {
      // The remainder keeps the sign of a, so negative angles are brought up by one period.
      const float a = to_f32(v);
      // For example, -64 gives r = -64 - trunc(-0.25) * 256 = -64, which becomes 192 after the
      // correction below, and 300 gives 44.
      float r = a - std::trunc(a / 256.0f) * 256.0f;
      if (r < 0.0f) r += 256.0f;
      s.rotation_rad = r * kAngleUnitRadians;
      break;
    }
    case Prop::Rotation: s.rotation_rad = to_f32(v); break;
    case Prop::FlipX: s.flip_x = v.to_bool(); break;
    case Prop::FlipY: s.flip_y = v.to_bool(); break;
    case Prop::Blend: s.explicit_blend = blend_mode_from_name(v); break;
    case Prop::Color: {
      const std::int64_t n = v.to_int();
      // A negative colour clears the background to full transparency, and get_row reads that back
      // as -1.
      s.bg_color = n < 0 ? render::Color{0, 0, 0, 0} : color_of(n);
      break;
    }
    case Prop::FontColor: {
      const std::int64_t n = v.to_int();
      // A negative font colour is ignored, and the previous colour stays.
      if (n >= 0) s.color = color_of(n);
      break;
    }
    case Prop::FontBorderColor: {
      const std::int64_t n = v.to_int();
      // A negative value removes the colour. message_base_style then draws no outline, whatever
      // font_border says.
      s.font_border_color = n >= 0 ? std::optional<render::Color>(color_of(n)) : std::nullopt;
      break;
    }
    case Prop::FontShadowColor: {
      const std::int64_t n = v.to_int();
      s.font_shadow_color = n >= 0 ? std::optional<render::Color>(color_of(n)) : std::nullopt;
      break;
    }
    case Prop::FontBorder: s.font_border = bound_font_decoration(v.to_int()); break;
    case Prop::FontShadow: s.font_shadow = bound_font_decoration(v.to_int()); break;
    case Prop::FontName: s.font_name = optional_text(v); break;
    case Prop::FontSize: s.font_size = bound_font_size(v.to_float()); break;
    case Prop::FontStyle: s.font_style = bound_font_style(v.to_int()); break;
    // Writing text drops the pages appended before. A Menu also rebuilds its items from the text,
    // so the flags set earlier on its items are lost.
    case Prop::Text:
      s.text = v.to_text();
      s.tpword_chunks.clear();
      if (s.kind == ComponentKind::Id::Menu) s.menu_items = menu_items_from_text(s.text);
      break;
    case Prop::Parent: s.parent = optional_text(v); break;
    case Prop::Source: set_path(s.source_path, v); break;
    case Prop::Mask: set_path(s.mask_path, v); break;
    case Prop::HoverSource: set_path(s.hover_source, v); break;
    case Prop::PressedSource: set_path(s.pressed_source, v); break;
    case Prop::ClickedSource: set_path(s.clicked_source, v); break;
    case Prop::Cursor: s.cursor = v.to_text(); break;
    case Prop::MapText: s.map_text = v.to_text(); break;
    case Prop::Loop: s.looped = v.to_bool(); break;
    case Prop::Interval: s.interval_ms = bound_non_negative(v.to_int()); break;
    case Prop::HAlign: s.halign = bound_halign(v.to_int()); break;
    // Pausing also stops playback, but unpausing does not start it again.
    case Prop::Paused:
      s.paused = v.to_bool();
      if (s.paused) s.playing = false;
      break;
    case Prop::Playing: s.playing = v.to_bool(); break;
    case Prop::Visible: s.visible = v.to_bool(); break;
    case Prop::Enabled: s.enabled = v.to_bool(); break;
    case Prop::Reverse: s.reverse = v.to_bool(); break;
    case Prop::Selected: s.selected = v.to_bool(); break;
    case Prop::PosZoomed: s.pos_zoomed = v.to_bool(); break;
    case Prop::AutoScrap: s.auto_scrap = v.to_bool(); break;
    case Prop::RclickScrap: s.rclick_scrap = v.to_bool(); break;
    case Prop::CaptureLink: s.capture_link = v.to_bool(); break;
    case Prop::TextPaused: s.text_paused = v.to_bool(); break;
    case Prop::Focused: s.focused = v.to_bool(); break;
    case Prop::Vertical: s.vertical = v.to_bool(); break;
    case Prop::ClipLeft:
      s.clip_left = bound_int(v.to_int());
      update_clip_rect(s);
      break;
    case Prop::ClipTop:
      s.clip_top = bound_int(v.to_int());
      update_clip_rect(s);
      break;
    case Prop::ClipWidth:
      s.clip_width = bound_non_negative(v.to_int());
      update_clip_rect(s);
      break;
    case Prop::ClipHeight:
      s.clip_height = bound_non_negative(v.to_int());
      update_clip_rect(s);
      break;
    case Prop::ToneRed: s.tone.red = bound_tone_channel(v.to_int()); break;
    case Prop::ToneGreen: s.tone.green = bound_tone_channel(v.to_int()); break;
    case Prop::ToneBlue: s.tone.blue = bound_tone_channel(v.to_int()); break;
    case Prop::ToneGray: s.tone.gray = bound_tone_gray(v.to_int()); break;
    // Brightness sets all three colour channels of the tone. A later write to one channel changes
    // that channel but leaves brightness as it was.
    case Prop::Brightness: {
      const std::int16_t b = bound_tone_channel(v.to_int());
      s.brightness = b;
      s.tone.red = b;
      s.tone.green = b;
      s.tone.blue = b;
      break;
    }
    case Prop::MarginX: s.margin_x = bound_margin(v.to_int()); break;
    case Prop::MarginY: s.margin_y = bound_margin(v.to_int()); break;
    case Prop::LineSpace: s.line_space = bound_line_space(v.to_int()); break;
    case Prop::TextDelay: s.text_delay = bound_int(v.to_int()); break;
    case Prop::RowCount: s.row_count = bound_row_count(v.to_int()); break;
    case Prop::TopIndex: s.top_index = bound_top_index(v.to_int()); break;
    case Prop::GlyphWidth: s.glyph_width = bound_glyph_size(v.to_int()); break;
    case Prop::GlyphHeight: s.glyph_height = bound_glyph_size(v.to_int()); break;
    case Prop::IgnoreMouse: s.ignore_mouse = bound_int(v.to_int()); break;
    case Prop::PaddingLeft: s.padding_left = bound_int(v.to_int()); break;
    case Prop::PaddingRight: s.padding_right = bound_int(v.to_int()); break;
    // Index and Count are fields only on a Message. On any other kind they are kept as extra
    // properties, and get_row answers from those.
    case Prop::Index:
      if (s.kind == ComponentKind::Id::Message) {
        s.page_index = bound_non_negative_i32(v.to_int());
      } else {
        set_extra(s, std::move(canonical), v);
      }
      break;
    case Prop::Count:
      if (s.kind == ComponentKind::Id::Message) {
        s.page_count = bound_non_negative_i32(v.to_int());
      } else {
        set_extra(s, std::move(canonical), v);
      }
      break;
    case Prop::Name:
      // A rename moves the component in the registry, so it is the registry's to do
      // (set_component_prop); the state alone keeps its name.
      break;
    case Prop::Class:
    case Prop::CaretX:
    case Prop::CaretY:
    case Prop::CaretHeight:
    case Prop::OrigWidth:
    case Prop::OrigHeight:
      set_extra(s, std::move(canonical), v);
      break;
  }
}

// Gives back each row in the units a script writes it in. Rows with no case of their own fall
// through to extra_props.
VmValue get_row(const ComponentState& s, Prop p, std::string_view canonical) {
  switch (p) {
    case Prop::X: return float_of(s.x);
    case Prop::Y: return float_of(s.y);
    // The raw value is returned, so a negative write reads back as its bounded negative value
    // rather than as the unsigned width.
    case Prop::Width: return int_of(s.raw_width);
    case Prop::Height: return int_of(s.raw_height);
    case Prop::Priority: return int_of(s.priority);
    case Prop::AnchorX: return float_of(s.anchor_x);
    case Prop::AnchorY: return float_of(s.anchor_y);
    case Prop::PlusX: return float_of(s.plus_x);
    case Prop::PlusY: return float_of(s.plus_y);
    case Prop::Value: return float_of(s.value);
    case Prop::Min: return float_of(s.min_value);
    case Prop::Max: return float_of(s.max_value);
    case Prop::PageSize: return float_of(s.page_size);
    case Prop::Pan: return float_of(s.pan);
    case Prop::Volume: return float_of(s.volume);
    case Prop::Alpha: return int_of(s.raw_alpha);
    // Rounds the scale times 256, so a scale of 0.5 reads as 128 and 1.0 as 256.
    case Prop::ZoomX: return int_of(round_f32(s.scale_x * 256.0f));
    case Prop::ZoomY: return int_of(round_f32(s.scale_y * 256.0f));
    case Prop::ScaleX: return float_of(s.scale_x);
    case Prop::ScaleY: return float_of(s.scale_y);
    // The rotation is taken as a fraction of kFullTurnRadians in [0, 1) and scaled by 255. A
    // rotation of half of kFullTurnRadians gives t = 0.5 and round(127.5) = 128.
    case Prop::Angle: {
      float t = s.rotation_rad / kFullTurnRadians;
      t = t - std::trunc(t);
      if (t < 0.0f) t += 1.0f;
      return int_of(round_f32(t * 255.0f));
    }
    case Prop::Rotation: return float_of(s.rotation_rad);
    case Prop::FlipX: return VmValue::boolean(s.flip_x);
    case Prop::FlipY: return VmValue::boolean(s.flip_y);
    // An explicit blend mode wins. Without one, an alpha above 255 reads as Add, and any other
    // alpha as Normal.
    case Prop::Blend: {
      render::BlendMode mode = render::BlendMode::Normal;
      if (s.explicit_blend) {
        mode = *s.explicit_blend;
      } else if (s.raw_alpha > 255) {
        mode = render::BlendMode::Add;
      }
      return VmValue::str(blend_mode_name(mode));
    }
    // A fully transparent background reads as -1, the same value whose write made it transparent.
    case Prop::Color: return int_of(s.bg_color.a == 0 ? -1 : color_value(s.bg_color));
    case Prop::FontColor: return int_of(color_value(s.color));
    case Prop::FontName: return str_of(s.font_name);
    case Prop::FontSize: return float_of(s.font_size);
    case Prop::FontStyle: return int_of(s.font_style);
    case Prop::Text: return VmValue::str(s.text);
    case Prop::Parent: return str_of(s.parent);
    case Prop::Source: return str_of(s.source_path);
    case Prop::Mask: return str_of(s.mask_path);
    case Prop::HoverSource: return str_of(s.hover_source);
    case Prop::PressedSource: return str_of(s.pressed_source);
    case Prop::ClickedSource: return str_of(s.clicked_source);
    case Prop::Cursor: return VmValue::str(s.cursor);
    case Prop::MapText: return VmValue::str(s.map_text);
    case Prop::Loop: return VmValue::boolean(s.looped);
    case Prop::Interval: return int_of(s.interval_ms);
    case Prop::HAlign: return int_of(s.halign);
    case Prop::Paused: return VmValue::boolean(s.paused);
    case Prop::Playing: return VmValue::boolean(s.playing);
    case Prop::Visible: return VmValue::boolean(s.visible);
    case Prop::Enabled: return VmValue::boolean(s.enabled);
    case Prop::Reverse: return VmValue::boolean(s.reverse);
    case Prop::Selected: return VmValue::boolean(s.selected);
    case Prop::PosZoomed: return VmValue::boolean(s.pos_zoomed);
    case Prop::AutoScrap: return VmValue::boolean(s.auto_scrap);
    case Prop::RclickScrap: return VmValue::boolean(s.rclick_scrap);
    case Prop::CaptureLink: return VmValue::boolean(s.capture_link);
    case Prop::TextPaused: return VmValue::boolean(s.text_paused);
    case Prop::Focused: return VmValue::boolean(s.focused);
    case Prop::Vertical: return VmValue::boolean(s.vertical);
    case Prop::ClipLeft: return int_of(s.clip_left);
    case Prop::ClipTop: return int_of(s.clip_top);
    case Prop::ClipWidth: return int_of(s.clip_width);
    case Prop::ClipHeight: return int_of(s.clip_height);
    case Prop::ToneRed: return int_of(s.tone.red);
    case Prop::ToneGreen: return int_of(s.tone.green);
    case Prop::ToneBlue: return int_of(s.tone.blue);
    case Prop::ToneGray: return int_of(s.tone.gray);
    case Prop::Brightness: return int_of(s.brightness);
    case Prop::MarginX: return int_of(s.margin_x);
    case Prop::MarginY: return int_of(s.margin_y);
    case Prop::LineSpace: return int_of(s.line_space);
    case Prop::TextDelay: return int_of(s.text_delay);
    case Prop::RowCount: return int_of(s.row_count);
    case Prop::TopIndex: return int_of(base::saturate_cast<std::int64_t>(s.top_index));
    case Prop::GlyphWidth: return int_of(s.glyph_width);
    case Prop::GlyphHeight: return int_of(s.glyph_height);
    case Prop::IgnoreMouse: return int_of(s.ignore_mouse);
    case Prop::PaddingLeft: return int_of(s.padding_left);
    case Prop::PaddingRight: return int_of(s.padding_right);
    case Prop::Index:
      if (s.kind == ComponentKind::Id::Message) return int_of(s.page_index);
      // On other kinds Index reads the extra property that set_row stored, or 0 if it was never
      // set.
      if (const auto it = s.extra_props.find(canonical); it != s.extra_props.end()) return it->second;
      return int_of(0);
    case Prop::Count:
      if (s.kind == ComponentKind::Id::Message) return int_of(s.page_count);
      // A Map without items of its own counts its regions, which answer as its items.
      if (s.kind == ComponentKind::Id::Map && s.menu_items.empty()) {
        return int_of(base::saturate_cast<std::int64_t>(s.map_regions.size()));
      }
      return int_of(base::saturate_cast<std::int64_t>(s.menu_items.size()));
    case Prop::Name: return VmValue::str(s.name);
    case Prop::Class: return VmValue::str(s.kind.class_name());
    case Prop::CaretX: return int_of(s.caret_x);
    case Prop::CaretY: return int_of(s.caret_y);
    // Before any message layout, a caret height that is not positive falls back to the rounded
    // font size.
    case Prop::CaretHeight: return int_of(s.caret_height > 0 ? s.caret_height : round_f32(s.font_size));
    case Prop::OrigWidth: return int_of(s.orig_width);
    case Prop::OrigHeight: return int_of(s.orig_height);
    case Prop::FontBorderColor:
    case Prop::FontShadowColor:
    case Prop::FontBorder:
    case Prop::FontShadow:
      break;  // not readable: answered from extra_props by the caller
  }
  return get_extra(s, canonical);
}

// Clamps in 64 bits and then narrows the result. Each bound below fits its target type, so the
// narrowing keeps the clamped value; for example bound_halign(7) gives 2.
template <std::integral To>
To clamp_to(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept {
  return base::saturate_cast<To>(std::clamp(v, lo, hi));
}

}  // namespace

// ---- bounds ----

std::int32_t bound_size(std::int64_t v) noexcept { return clamp_to<std::int32_t>(v, -65536, 16384); }
// Alpha may go up to 511, and get_row reads any value above 255 as the Add blend mode.
std::int32_t bound_alpha(std::int64_t v) noexcept { return clamp_to<std::int32_t>(v, 0, 511); }
std::int32_t bound_int(std::int64_t v) noexcept { return base::saturate_cast<std::int32_t>(v); }
std::uint32_t bound_non_negative(std::int64_t v) noexcept { return base::saturate_cast<std::uint32_t>(v); }
std::int32_t bound_non_negative_i32(std::int64_t v) noexcept { return base::saturate_cast<std::int32_t>(std::max<std::int64_t>(v, 0)); }
std::uint64_t bound_top_index(std::int64_t v) noexcept { return base::saturate_cast<std::uint64_t>(v); }
std::uint32_t bound_glyph_size(std::int64_t v) noexcept { return base::saturate_cast<std::uint32_t>(std::max<std::int64_t>(v, 1)); }
// A negative style becomes 0; otherwise only the low 8 bits are kept, so 257 gives 1 (bold).
std::uint8_t bound_font_style(std::int64_t v) noexcept {
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)) & 0xFFu);
}
std::int32_t bound_font_decoration(std::int64_t v) noexcept { return clamp_to<std::int32_t>(v, 0, 8); }
std::uint8_t bound_halign(std::int64_t v) noexcept { return clamp_to<std::uint8_t>(v, 0, 2); }
std::int16_t bound_tone_channel(std::int64_t v) noexcept { return clamp_to<std::int16_t>(v, -255, 255); }
std::uint8_t bound_tone_gray(std::int64_t v) noexcept { return clamp_to<std::uint8_t>(v, 0, 255); }
std::int32_t bound_margin(std::int64_t v) noexcept { return clamp_to<std::int32_t>(v, 0, 512); }
std::int32_t bound_line_space(std::int64_t v) noexcept { return clamp_to<std::int32_t>(v, -64, 256); }
std::uint32_t bound_row_count(std::int64_t v) noexcept { return clamp_to<std::uint32_t>(v, 0, 4096); }
float bound_pan(double v) noexcept { return base::narrow_to_f32(base::clamp_float(v, -1000.0, 1000.0)); }
float bound_volume(double v) noexcept { return base::narrow_to_f32(base::clamp_float(v, 0.0, 1000.0)); }
float bound_font_size(double v) noexcept { return base::narrow_to_f32(base::clamp_float(v, 6.0, 256.0)); }

// ---- names ----

std::string canonical_property_name(std::string_view text) {
  // Trims the text first. Text made of decimal digits, with an optional leading "+", becomes the
  // property name of that id when it parses and is below kPropertyIdCount. Any other text is
  // lowercased and loses a leading "pr_", so " PR_Width " becomes "width", while "99999" stays a
  // name.
  const std::string_view trimmed = base::trim_white_space(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // A lone "+" leaves no digits and a lone "-" has none, so both stay names.
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), base::is_ascii_digit)) {
    if (const auto id = base::parse_decimal<std::uint16_t>(digits); id && *id < qrx::kPropertyIdCount) {
      return qrx::property_name_of_id(*id);
    }
  }
  std::string name = base::to_ascii_lower(trimmed);
  // "pr_" on its own becomes an empty name. find_row gives no row for that, so a write to it is
  // kept in extra_props under the empty name.
  if (name.size() > 2 && name.starts_with("pr_")) name.erase(0, 3);
  return name;
}

// An integer from 0 to 7 is cast straight to a blend mode, in the order that blend_mode_name lists
// them, and any other integer gives Normal. Other values are read as text, trimmed and matched
// without regard to case, and an unknown name gives Normal.
render::BlendMode blend_mode_from_name(const VmValue& value) {
  if (value.is_int()) {
    const std::int64_t n = value.as_int();
    return n >= 0 && n <= 7 ? static_cast<render::BlendMode>(n) : render::BlendMode::Normal;
  }
  const std::string text = value.to_text();
  const std::string name = base::to_ascii_lower(base::trim_white_space(text));
  using render::BlendMode;
  if (name == "add" || name == "additive") return BlendMode::Add;
  if (name == "sub" || name == "subtract") return BlendMode::Subtract;
  if (name == "mul" || name == "multiply") return BlendMode::Multiply;
  if (name == "screen") return BlendMode::Screen;
  if (name == "lighten") return BlendMode::Lighten;
  if (name == "darken") return BlendMode::Darken;
  if (name == "copy" || name == "opaque") return BlendMode::Opaque;
  return BlendMode::Normal;
}

std::string_view blend_mode_name(render::BlendMode mode) noexcept {
  static constexpr std::string_view kNames[] = {"Normal", "Add", "Subtract", "Multiply",
                                                "Screen", "Lighten", "Darken", "Opaque"};
  const auto i = static_cast<std::size_t>(mode);
  // A mode outside the table is named "Normal".
  return i < std::size(kNames) ? kNames[i] : kNames[0];
}

// Splits the text at '\n', strips any '\r' at the end of each line and skips empty lines. Each
// remaining line becomes an item with the default flags. For example "A\r\n\nB" gives the two
// items A and B.
std::vector<MenuItemState> menu_items_from_text(std::string_view text) {
  std::vector<MenuItemState> items;
  std::size_t start = 0;
  // The loop stays on while start equals the text size, so the last line is read even without a
  // final '\n'. The empty piece after a closing '\n' is skipped, and start then passes the end.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view piece = text.substr(start, end - start);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (!piece.empty()) items.push_back(MenuItemState{.caption = std::string(piece)});
    start = end + 1;
  }
  return items;
}

// ---- ComponentState ----

void ComponentState::set_prop(std::string_view property, const VmValue& value) {
  // A null value changes nothing and does not bump the revision.
  if (value.is_null()) return;
  std::string canonical = canonical_property_name(property);
  const std::optional<Prop> row = find_row(canonical);
  // Unknown names and rows that cannot be set are stored as extra properties. Every non-null write
  // bumps the revision, even one that stores the value it replaces.
  if (row && settable(*row)) {
    set_row(*this, *row, std::move(canonical), value);
  } else {
    set_extra(*this, std::move(canonical), value);
  }
  revision = base::saturating_inc(revision);
}

VmValue ComponentState::get_prop(std::string_view property) const {
  return get_canonical_prop(*this, canonical_property_name(property));
}

// True exactly when get_canonical_prop would answer from extra_props: for an unknown name, or for
// a row that cannot be read.
bool reads_extra_prop(std::string_view canonical) {
  const std::optional<Prop> row = find_row(canonical);
  return !(row && readable(*row));
}

VmValue get_canonical_prop(const ComponentState& state, std::string_view canonical) {
  const std::optional<Prop> row = find_row(canonical);
  if (row && readable(*row)) return get_row(state, *row, canonical);
  return get_extra(state, canonical);
}

// Returns pairs of an item's index in menu_items and the item itself, for visible items only. When
// row_count is 0 or at least the number of visible items, all of them are returned. Otherwise a
// window of row_count rows starts at top_index, moved back so the window stays full.
std::vector<std::pair<std::size_t, const MenuItemState*>> ComponentState::visible_menu_rows() const {
  std::vector<std::pair<std::size_t, const MenuItemState*>> rows;
  for (std::size_t i = 0; i < menu_items.size(); ++i) {
    if (menu_items[i].visible) rows.emplace_back(i, &menu_items[i]);
  }
  const std::size_t count = rows.size();
  if (row_count == 0 || row_count >= count) return rows;
  // With 10 visible items, row_count 4 and top_index 8, start is min(8, 6) = 6, so visible rows 6
  // to 9 are kept.
  const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(top_index, count - row_count));
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(start));
  rows.resize(row_count);
  return rows;
}

}  // namespace brv::runtime
