// Message windows and measured text: the styled runs a Message component's text and pages
// give the text layout, where the caret stands after them, and the runs and style that size
// a Text or Menu component after its text changed. These are plain functions of the state, so
// they can be checked without drawing anything; the Runtime methods that store the results
// are in runtime.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenvoria/render/records.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/runtime/component.h"

namespace brv::runtime {

// The colour a linked run takes under the pointer.
inline constexpr render::Color kLinkHoverColour{255, 220, 96, 255};

// Font sizes are laid out within 6 to 256 pixels (NaN as 6).
inline constexpr float kMinLayoutFontSize = 6.0f;
inline constexpr float kMaxLayoutFontSize = 256.0f;

// A Message wraps its lines when wider than this, at its width less this.
inline constexpr std::uint32_t kMessageWrapInset = 16;
// The caret's offset from the end of the text, and its place when nothing was laid out.
inline constexpr std::int64_t kCaretInset = 8;
// A Message narrower than this puts the caret within 8 pixels.
inline constexpr std::uint32_t kCaretMinWindowWidth = 9;

// Measured Text and Menu components: the fixed outline and shadow of the measuring run, the
// smallest side, and the side a frame narrower than it still allows.
inline constexpr render::Color kFitOutlineColour{0, 0, 0, 220};
inline constexpr render::Color kFitShadowColour{0, 0, 0, 160};
inline constexpr std::int32_t kFitShadowOffset = 1;
inline constexpr std::uint64_t kFitMinSide = 16;
inline constexpr std::uint64_t kFitMinFrameSide = 1024;
// Extra space around measured text: a Menu's margins are at least this on each side; a Text
// gets this much height on top of its lines.
inline constexpr std::int64_t kFitMenuMinMargin = 8;
inline constexpr std::uint64_t kFitTextExtraHeight = 4;

// The link a run of a page carries: its id, the event a click on it starts, and its hover
// colour. Links stay with the runtime; the layout sees only the text.
struct MessageLink {
  std::string id;
  std::string target;
  render::Color hover = kLinkHoverColour;
  friend bool operator==(const MessageLink&, const MessageLink&) = default;
};

struct MessageRun {
  render::TextRun run;
  std::optional<MessageLink> link;
};

struct Caret {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  friend bool operator==(const Caret&, const Caret&) = default;
};

// The opaque colour of a 0x00BBGGRR value of a game file (the top byte is not read).
[[nodiscard]] render::Color colour_of_value(std::int32_t value) noexcept;

// A font size clamped into 6..256, NaN giving 6.
[[nodiscard]] float layout_font_size(float size) noexcept;

// The component's own text style: size clamped, colour, outline of width font_border (drawn
// when at least 1 with a colour set), shadow offset by font_shadow (likewise), bold and italic
// from font_style bits 0 and 1.
[[nodiscard]] render::TextRunStyle message_base_style(const ComponentState& state);

// The runs of a Message: its text in the base style when it has no pages; otherwise, page by
// page, one run per character node (styled by the page's condition at the node's index, the
// base style when the index is past the list; a ruby text makes it a ruby run; a link number
// 1..count or a non-empty link name gives the run a link) and a line break per return node.
[[nodiscard]] std::vector<MessageRun> message_runs(const ComponentState& state);

// The layout style of a Message: the plain style, wrapping at width - 16 when the window is
// wider than 16, with the component's line spacing.
[[nodiscard]] render::TextLayoutStyle message_layout_style(const ComponentState& state);

// Where the caret stands after the layout's last glyph (or at 8, 8 without one), its height the
// larger of that glyph's size and the component's font size. Computed in 64 bits and saturated.
[[nodiscard]] Caret caret_after(const ComponentState& state, const render::TextLayout& layout);

// The text a Text or Menu is measured by: a Menu's rows in view joined by line feeds when it
// has items, otherwise the component's text.
[[nodiscard]] std::string fit_text_of(const ComponentState& state);
// The one run a Text or Menu is measured with.
[[nodiscard]] render::TextRun fit_text_run(const ComponentState& state, std::string text);

// The measured size of a component with text laid out w x h in a frame of the given size: the
// extra space added, at least 16, at most the frame (or 1024 when the frame is narrower).
struct FitSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FitSize&, const FitSize&) = default;
};
[[nodiscard]] FitSize fit_size(const ComponentState& state, std::uint32_t layout_width, std::uint32_t layout_height,
                               std::uint32_t frame_width, std::uint32_t frame_height);

}  // namespace brv::runtime
