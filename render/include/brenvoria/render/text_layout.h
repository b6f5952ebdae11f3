// Text layout records: the styled runs that go into a layout and the positioned glyphs, ruby
// groups, inline images, shaped run images and decoration lines that come out of it. Drawing,
// the host's text snapshot and the scene read a TextLayout and never measure text again.
//
// Positions in a TextLayout are pixels relative to the block's top-left corner, x to the right
// and y downwards. Each list keeps the order in which the layout made its items.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"

namespace brv::render {

// The look of a text or ruby run.
struct TextRunStyle {
  std::int32_t shadow_dx = 0;
  std::int32_t shadow_dy = 0;
  float size = 0.0f;  // font size in pixels
  Color colour;
  std::uint32_t outline_width = 0;  // outline radius; drawing uses at most 3
  bool outline = false;
  Color outline_colour;
  bool shadow = false;
  Color shadow_colour;
  bool bold = false;  // drawing repeats each glyph one pixel to the right
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  friend bool operator==(const TextRunStyle&, const TextRunStyle&) = default;
};

// One styled piece of the input: text, text with a ruby reading, an inline image or a forced
// line break.
struct TextRun {
  struct Text {
    std::string text;
    std::optional<std::string> font_name;
    TextRunStyle style;
  };
  struct Ruby {
    std::string text;  // the base text
    std::string ruby;  // the reading shown above it
    std::optional<std::string> font_name;
    TextRunStyle style;
    float ruby_scale = 0.5f;  // ruby size relative to the base size
  };
  struct Image {
    SharedSurface image;
    std::int32_t baseline_offset = 0;  // how far the image's bottom edge lies below the baseline
  };
  struct Break {};

  std::variant<Text, Ruby, Image, Break> value;
};

// Horizontal alignment of each line. Stored as a byte: the simple layout path treats every
// value other than Left and Centre as Right.
enum class TextAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

// A layout request.
struct TextLayoutStyle {
  std::optional<std::string> language;  // language tag (shaping path only)
  bool wrap = false;
  std::uint32_t max_width = 0;
  std::optional<std::uint32_t> max_height;  // when present the layout shrinks until it fits
  std::int32_t line_spacing = 0;            // between lines, not after the last
  std::int32_t letter_spacing = 0;          // added to every glyph and image advance
  std::int32_t ruby_gap = 0;                // between a ruby line and its base line
  bool word_wrap = false;
  bool force_shaping = false;
  TextAlign align = TextAlign::Left;

  friend bool operator==(const TextLayoutStyle&, const TextLayoutStyle&) = default;

  // The style of an untranslated text box: no wrap limit set yet, ruby one pixel above its
  // base, whole words kept together, left aligned.
  [[nodiscard]] static TextLayoutStyle plain() {
    TextLayoutStyle s;
    s.ruby_gap = 1;
    s.word_wrap = true;
    return s;
  }
};

// Immutable coverage bytes that laid-out glyphs share with the glyph cache they came from, so a
// layout of many characters holds one bitmap per distinct glyph rather than one per character.
// Reads like a byte vector; assigning a vector or a list of bytes makes a holder of its own.
class SharedCoverage {
 public:
  using Bytes = std::vector<std::uint8_t>;
  SharedCoverage() = default;
  SharedCoverage(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}  // NOLINT: implicit
  SharedCoverage(std::initializer_list<std::uint8_t> bytes) : SharedCoverage(Bytes(bytes)) {}
  explicit SharedCoverage(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}

  [[nodiscard]] std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  [[nodiscard]] std::uint8_t operator[](std::size_t i) const { return (*bytes_)[i]; }
  [[nodiscard]] const std::uint8_t* begin() const { return data(); }
  [[nodiscard]] const std::uint8_t* end() const { return data() + size(); }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {data(), size()}; }
  operator std::span<const std::uint8_t>() const { return span(); }  // NOLINT: implicit
  // Whether two hold the same bytes.
  friend bool operator==(const SharedCoverage& a, const SharedCoverage& b) {
    return a.bytes_ == b.bytes_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::shared_ptr<const Bytes> bytes_;
};

// One rasterised glyph on a baseline.
struct LayoutGlyph {
  SharedCoverage coverage;                // bitmap_width × bitmap_height bytes, row-major
  std::array<float, 4> outline_bounds{};  // carried from the glyph metrics, not used here
  std::uint64_t bitmap_width = 0;
  std::uint64_t bitmap_height = 0;
  std::int32_t xmin = 0;  // left edge at x + xmin
  std::int32_t ymin = 0;  // bottom edge ymin pixels above the baseline
  float advance_width = 0.0f;
  float advance_height = 0.0f;
  std::optional<std::string> font_name;
  std::int32_t shadow_dx = 0;
  std::int32_t shadow_dy = 0;
  float size = 0.0f;  // after scaling
  Color colour;
  std::uint32_t outline_width = 0;
  bool outline = false;
  Color outline_colour;
  bool shadow = false;
  Color shadow_colour;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  std::uint32_t ch = 0;  // Unicode scalar value
  std::int32_t x = 0;    // pen position
  std::int32_t baseline_y = 0;
  std::int32_t advance = 0;  // space taken in the line, spacing included
};

// A ruby reading over its base text.
struct LayoutGlyphGroup {
  std::vector<LayoutGlyph> glyphs;
  std::int32_t x = 0;  // left edge of the ruby cell
  std::int32_t cell_width = 0;
  std::int32_t baseline_y = 0;  // baseline of the reading
  std::uint32_t ruby_width = 0;
};

// An inline image placed by its top-left corner.
struct LayoutImage {
  SharedSurface image;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A decoration line one pixel high (underline or strikethrough).
struct LayoutUnderline {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;  // drawn as 0 when not positive
  Color colour;
};

// One line of complex-script text shaped and rendered as a single bitmap, drawn with its
// top-left corner at (x + offset_x, baseline_y + offset_y).
struct LayoutRunImage {
  std::string text;
  std::vector<std::uint8_t> coverage;  // bitmap_width × bitmap_height bytes
  std::uint32_t bitmap_width = 0;
  std::uint32_t bitmap_height = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  float advance = 0.0f;
  std::optional<std::string> font_name;
  std::int32_t shadow_dx = 0;
  std::int32_t shadow_dy = 0;
  float size = 0.0f;
  Color colour;
  std::uint32_t outline_width = 0;
  bool outline = false;
  Color outline_colour;
  bool shadow = false;
  Color shadow_colour;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  std::int32_t x = 0;  // pen position
  std::int32_t baseline_y = 0;
  bool right_to_left = false;
};

// The result of laying out a text.
struct TextLayout {
  std::vector<LayoutGlyph> glyphs;
  std::vector<LayoutRunImage> run_images;
  std::vector<LayoutGlyphGroup> glyph_groups;
  std::vector<LayoutImage> images;
  std::vector<LayoutUnderline> decorations;
  std::uint32_t width = 1;  // at least 1
  std::uint32_t height = 1;
};

}  // namespace brv::render
