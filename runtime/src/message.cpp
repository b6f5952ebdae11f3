// Message windows and measured text: the appends that add text or pages to a message window
// and place its caret, the runs its text and pages give the layout, and the sizing of Text and
// Menu components after their text, fonts or margins changed.
#include "brenvoria/runtime/message.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/text/layout.h"

namespace brv::runtime {

namespace {

// The style, font name and ruby text that one character's run is drawn with: message_runs builds
// it from the component's settings, and char_look may override it for each character from the
// page's conditions.
struct RunLook {
  render::TextRunStyle style;
  std::optional<std::string> font_name;
  std::string ruby;
};

// Starts from the base look. A page colour field replaces the base one only when it is zero or
// more, and a font name or ruby text only when it is non-empty. A cond_idx past the page's
// conditions returns the base unchanged, so a character without a usable condition takes the
// component's look.
RunLook char_look(const RunLook& base, const qrx::TpWord& page, std::uint32_t cond_idx) {
  if (cond_idx >= page.conditions.size()) return base;
  const qrx::WdCondition& cond = page.conditions[cond_idx];
  RunLook look = base;
  // A negative colour keeps the base colour. For example, a condition with argb_or_color -1 and
  // border_color 0 keeps the base text colour but turns on an opaque black outline.
  if (cond.argb_or_color >= 0) look.style.colour = colour_of_value(cond.argb_or_color);
  if (cond.border_color >= 0) {
    look.style.outline_colour = colour_of_value(cond.border_color);
    look.style.outline = true;
  }
  if (cond.shadow_color >= 0) {
    look.style.shadow_colour = colour_of_value(cond.shadow_color);
    look.style.shadow = true;
  }
  if (!cond.font_name.empty()) look.font_name = cond.font_name;
  if (!cond.ruby_text.empty()) look.ruby = cond.ruby_text;
  return look;
}

// The link of a character: link n of the page (1-based), or a link named directly. An empty
// name (what pages of the older versions carry on every character) is no link.
std::optional<MessageLink> char_link(const qrx::TpWord& page, const std::optional<qrx::TextRef>& ref) {
  if (!ref) return std::nullopt;
  // A numeric reference picks a link of the page by position. With two links, references 1 and 2
  // select page.links[0] and page.links[1], while 0 or 3 give no link.
  if (const auto* number = std::get_if<std::uint32_t>(&*ref)) {
    if (*number == 0 || *number > page.links.size()) return std::nullopt;
    const qrx::WdLink& link = page.links[*number - 1];
    // The link's numeric id, written as decimal text, names the link, and the link's own click
    // event goes with it.
    return MessageLink{std::to_string(link.link_id), link.event_on_click};
  }
  const std::string& name = std::get<std::string>(*ref);
  if (name.empty()) return std::nullopt;
  // A link named directly uses its name both as the link name and as the event it raises.
  return MessageLink{name, name};
}

// A non-empty ruby turns the run into a Ruby run, which holds the base text, the annotation and
// the look. Without ruby the run is plain Text with the same font and style.
render::TextRun styled_run(std::string text, const RunLook& look) {
  if (!look.ruby.empty()) {
    render::TextRun::Ruby ruby;
    ruby.text = std::move(text);
    ruby.ruby = look.ruby;
    ruby.font_name = look.font_name;
    ruby.style = look.style;
    return render::TextRun{std::move(ruby)};
  }
  return render::TextRun{render::TextRun::Text{std::move(text), look.font_name, look.style}};
}

// Rounds to the nearest int32, saturating, with a floor of 1. So 0.4 gives 1 and 23.6 gives 24,
// and a caret or line height is never zero.
std::int64_t rounded_size(float size) { return std::max<std::int64_t>(1, base::round_saturate<std::int32_t>(size)); }

}  // namespace

// The low byte becomes red, the next byte green and the third blue, and the top byte is ignored.
// The result is always opaque. For example 0x123456 gives r 0x56, g 0x34, b 0x12.
render::Color colour_of_value(std::int32_t value) noexcept {
  const auto v = static_cast<std::uint32_t>(value);
  return render::Color{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
                        static_cast<std::uint8_t>((v >> 16) & 0xFF), 255};
}

// Keeps a font size inside [kMinLayoutFontSize, kMaxLayoutFontSize] before it reaches the layout.
float layout_font_size(float size) noexcept {
  return base::clamp_float(size, kMinLayoutFontSize, kMaxLayoutFontSize);
}

// The outline width is font_border floored at 0. The outline is drawn only when font_border is at
// least 1 and a border colour is set, and the shadow follows the same rule with its own fields.
// Bit 0 of font_style means bold and bit 1 italic, so a font_style of 3 gives both.
render::TextRunStyle message_base_style(const ComponentState& state) {
  render::TextRunStyle style;
  style.size = layout_font_size(state.font_size);
  style.colour = state.color;
  style.outline_width = static_cast<std::uint32_t>(std::max(state.font_border, 0));
  if (state.font_border >= 1 && state.font_border_color) {
    style.outline = true;
    style.outline_colour = *state.font_border_color;
  }
  // The shadow offset uses the same value on both axes, so a font_shadow of 2 shifts the shadow 2
  // right and 2 down.
  const std::int32_t shadow = std::max(state.font_shadow, 0);
  style.shadow_dx = shadow;
  style.shadow_dy = shadow;
  if (state.font_shadow >= 1 && state.font_shadow_color) {
    style.shadow = true;
    style.shadow_colour = *state.font_shadow_color;
  }
  style.bold = (state.font_style & 1) != 0;
  style.italic = (state.font_style & 2) != 0;
  return style;
}

// With no pages, the whole text becomes one run in the base look, with no link. When pages exist,
// state.text is not read: each character node becomes its own run and each return node a Break,
// and other node kinds add nothing.
std::vector<MessageRun> message_runs(const ComponentState& state) {
  const RunLook base{message_base_style(state), state.font_name, {}};
  std::vector<MessageRun> runs;
  if (state.tpword_chunks.empty()) {
    runs.push_back({styled_run(state.text, base), std::nullopt});
    return runs;
  }
  for (const qrx::TpWord& page : state.tpword_chunks) {
    for (const qrx::WdNode& node : page.nodes) {
      if (const auto* ch = std::get_if<qrx::wd::Char>(&node.kind)) {
        runs.push_back({styled_run(ch->ch, char_look(base, page, ch->cond_idx)), char_link(page, ch->link_ref)});
      } else if (std::holds_alternative<qrx::wd::OpeReturn>(node.kind)) {
        runs.push_back({render::TextRun{render::TextRun::Break{}}, std::nullopt});
      }
    }
  }
  return runs;
}

render::TextLayoutStyle message_layout_style(const ComponentState& state) {
  render::TextLayoutStyle style = render::TextLayoutStyle::plain();
  // Wrapping happens only when the width is greater than kMessageWrapInset, and the line may then
  // use the width minus that inset. A width equal to the inset lays the text out on unwrapped
  // lines.
  style.wrap = state.width > kMessageWrapInset;
  if (style.wrap) style.max_width = state.width - kMessageWrapInset;
  style.line_spacing = state.line_space;
  return style;
}

// A window narrower than kCaretMinWindowWidth counts as kCaretInset wide. With no glyphs the caret
// sits at the inset, and its height is the rounded font size. Otherwise the caret follows the last
// glyph: its x is the glyph's end plus the inset, capped at the window width.
Caret caret_after(const ComponentState& state, const render::TextLayout& layout) {
  const std::int64_t window = state.width < kCaretMinWindowWidth ? kCaretInset : state.width;
  std::int64_t f = 0;
  std::int64_t x = std::min(window, kCaretInset);
  std::int64_t y = kCaretInset;
  if (!layout.glyphs.empty()) {
    const render::LayoutGlyph& last = layout.glyphs.back();
    f = rounded_size(last.size);
    x = std::min<std::int64_t>(window, std::int64_t{last.x} + last.advance + kCaretInset);
    // The caret top is the baseline minus four fifths of the glyph size, in integer steps. For a
    // last glyph of size 20 on baseline 40, f is 20, top is 40 - 16 = 24, and y is 24 plus
    // kCaretInset.
    const std::int64_t top = std::int64_t{last.baseline_y} - 4 * f / 5;
    y = std::max<std::int64_t>(top, 0) + kCaretInset;
  }
  // The height is the larger of the last glyph's size and the component's font size, so a smaller
  // ruby or font run never shrinks the caret below the base size.
  const std::int64_t height = std::max(f, rounded_size(state.font_size));
  return Caret{base::saturate_cast<std::int32_t>(x), base::saturate_cast<std::int32_t>(y),
               base::saturate_cast<std::int32_t>(height)};
}

// A Menu with items measures the captions of its visible rows, joined by newlines. These are the
// rows that visible_menu_rows gives after its row_count window. Any other component measures its
// own text.
std::string fit_text_of(const ComponentState& state) {
  if (state.kind != ComponentKind::Id::Menu || state.menu_items.empty()) return state.text;
  std::string text;
  bool first = true;
  for (const auto& row : state.visible_menu_rows()) {
    if (!first) text += '\n';
    text += row.second->caption;
    first = false;
  }
  return text;
}

// Takes the size, colour, bold and italic of the component, but always adds a 1-pixel outline and
// a shadow in the fixed kFit colours, whatever font_border and font_shadow say.
render::TextRun fit_text_run(const ComponentState& state, std::string text) {
  render::TextRunStyle style;
  style.size = layout_font_size(state.font_size);
  style.colour = state.color;
  style.bold = (state.font_style & 1) != 0;
  style.italic = (state.font_style & 2) != 0;
  style.outline_width = 1;
  style.outline = true;
  style.outline_colour = kFitOutlineColour;
  style.shadow = true;
  style.shadow_dx = kFitShadowOffset;
  style.shadow_dy = kFitShadowOffset;
  style.shadow_colour = kFitShadowColour;
  return render::TextRun{render::TextRun::Text{std::move(text), state.font_name, style}};
}

// A Menu adds twice its margin on each axis, with the margin taken as at least kFitMenuMinMargin.
// Other kinds add the left and right padding, with negative padding counted as 0, and a fixed
// extra height. The sums are made in 64 bits so that large paddings cannot overflow.
FitSize fit_size(const ComponentState& state, std::uint32_t layout_width, std::uint32_t layout_height,
                 std::uint32_t frame_width, std::uint32_t frame_height) {
  std::uint64_t extra_width = 0;
  std::uint64_t extra_height = 0;
  if (state.kind == ComponentKind::Id::Menu) {
    extra_width = 2 * static_cast<std::uint64_t>(std::max<std::int64_t>(state.margin_x, kFitMenuMinMargin));
    extra_height = 2 * static_cast<std::uint64_t>(std::max<std::int64_t>(state.margin_y, kFitMenuMinMargin));
  } else {
    extra_width = static_cast<std::uint64_t>(std::max(state.padding_left, 0)) +
                  static_cast<std::uint64_t>(std::max(state.padding_right, 0));
    extra_height = kFitTextExtraHeight;
  }
  const auto side = [](std::uint64_t laid_out, std::uint64_t extra, std::uint32_t frame) {
    const std::uint64_t wanted = std::max<std::uint64_t>(laid_out + extra, kFitMinSide);
    // Each side is at least kFitMinSide but never more than the frame side. The frame side is
    // itself taken as at least kFitMinFrameSide, so the cap still applies when the scene size is
    // zero.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, std::max<std::uint64_t>(frame, kFitMinFrameSide)));
  };
  return FitSize{side(layout_width, extra_width, frame_width), side(layout_height, extra_height, frame_height)};
}

// ---- Runtime ----

vm::VmResult<void> Runtime::append_message_text(std::string_view component, std::string_view text, bool /*flag*/) {
  // Creates the component as a Message if none exists yet, and makes it visible. The text is
  // changed before message_layout, because the caret is measured from the updated text; the flag
  // is not used.
  ComponentState& state = insert_component(components, component, ComponentKind::Id::Message);
  state.visible = true;
  state.text += text;
  state.revision = base::saturating_inc(state.revision);
  message_layout(component);
  mark_changed();
  return {};
}

vm::VmResult<void> Runtime::append_message_tpword(std::string_view component, const qrx::TpWord& page) {
  ComponentState& state = insert_component(components, component, ComponentKind::Id::Message);
  state.visible = true;
  // The page's plain text is also appended to text. This keeps text non-empty whenever a page
  // holds characters, and message_layout relies on that when it skips the layout for an empty
  // message.
  state.text += page.plain_text();
  state.tpword_chunks.push_back(page);
  state.revision = base::saturating_inc(state.revision);
  message_layout(component);
  mark_changed();
  return {};
}

// Acts only on an existing Message. An empty one puts the caret at the origin, with the rounded
// font size as its height. Otherwise it lays out the runs in the component's wrap style and stores
// the caret that caret_after finds.
void Runtime::message_layout(std::string_view component) {
  ComponentState* state = components.get_mut(component);
  if (state == nullptr || state->kind != ComponentKind::Id::Message) return;
  if (state->text.empty() && state->tpword_chunks.empty()) {
    state->caret_x = 0;
    state->caret_y = 0;
    state->caret_height = static_cast<std::int32_t>(rounded_size(state->font_size));
    return;
  }
  std::vector<render::TextRun> runs;
  // Only the runs are laid out: the links that message_runs finds are dropped here, since the
  // caret does not depend on them.
  for (MessageRun& run : message_runs(*state)) runs.push_back(std::move(run.run));
  const render::TextLayout layout = text::layout_text(runs, fonts, message_layout_style(*state));
  const Caret caret = caret_after(*state, layout);
  state->caret_x = caret.x;
  state->caret_y = caret.y;
  state->caret_height = caret.height;
}

// Acts only on Text and Menu components. The text is laid out unwrapped, and fit_size caps each
// side at the scene size. orig_width and orig_height are always updated, but width and height
// change only on an axis that was not set explicitly.
void Runtime::fit_text_size(std::string_view component) {
  ComponentState* state = components.get_mut(component);
  if (state == nullptr) return;
  if (state->kind != ComponentKind::Id::Text && state->kind != ComponentKind::Id::Menu) return;
  std::string text = fit_text_of(*state);
  // Text made only of white space leaves every size as it was, so a blank Text or Menu is never
  // shrunk to the minimum.
  if (base::trim_white_space(text).empty()) return;
  render::TextLayoutStyle style = render::TextLayoutStyle::plain();
  style.wrap = false;
  style.line_spacing = state->line_space;
  const render::TextLayout layout = text::layout_text({fit_text_run(*state, std::move(text))}, fonts, style);
  const FitSize size = fit_size(*state, layout.width, layout.height, scene.width, scene.height);
  state->orig_width = size.width;
  state->orig_height = size.height;
  // explicit_width is set only when the script wrote a positive Width in set_row. After a write of
  // zero or less, this fitting may size the component again.
  if (!state->explicit_width) {
    state->width = size.width;
    state->raw_width = base::saturate_cast<std::int32_t>(size.width);
  }
  if (!state->explicit_height) {
    state->height = size.height;
    state->raw_height = base::saturate_cast<std::int32_t>(size.height);
  }
  state->revision = base::saturating_inc(state->revision);
}

}  // namespace brv::runtime
