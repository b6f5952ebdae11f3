// Text layout: styled runs, the font set and a layout style in, positioned glyphs, ruby
// groups, inline images, shaped run images and decoration lines out. Text with complex
// scripts (or a forced request) takes the shaping path, which cuts paragraphs into breakable
// tokens and shapes whole lines; all other text takes the simple path, one glyph per
// character with the line-breaking rules of Japanese and Chinese punctuation. Layout never
// fails: missing glyphs and fonts only change the result.
//
// Pixel arithmetic is done in 64 bits and saturated into the records' fields, and every float
// reaches an integer through the saturating helpers, so a script's NaN, infinite or huge size
// or spacing still gives a layout.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brenvoria/render/text_layout.h"
#include "brenvoria/text/font.h"

namespace brv::text {

// The height of a line without items on the simple path, whatever the font size.
inline constexpr std::int32_t kEmptyLineHeight = 22;
// Shrink-to-fit factors, tried in turn against the text scale.
inline constexpr float kShrinkFactors[] = {0.9f, 0.82f, 0.74f, 0.66f, 0.58f, 0.5f, 0.42f};

[[nodiscard]] render::TextLayout layout_text(const std::vector<render::TextRun>& runs, FontSet& fonts,
                                             const render::TextLayoutStyle& style);

// Whether layout_text takes the shaping path for these runs: a forced request, or a character
// of the complex ranges in a text or ruby. Only that path reads the font set's preferred
// language, and a request with a language sets it first.
[[nodiscard]] bool takes_shaping_path(const std::vector<render::TextRun>& runs, const render::TextLayoutStyle& style);

// The two paths on their own (layout_text chooses between them).
[[nodiscard]] render::TextLayout layout_text_simple(const std::vector<render::TextRun>& runs, FontSet& fonts,
                                                    const render::TextLayoutStyle& style, float scale);
[[nodiscard]] render::TextLayout layout_text_shaped(const std::vector<render::TextRun>& runs, FontSet& fonts,
                                                    const render::TextLayoutStyle& style);

// The width the shaping path gives a piece of text on a line.
[[nodiscard]] float measure_token_width(std::string_view text, bool bold, std::int32_t letter_spacing,
                                        bool right_to_left, FontSet& fonts, float size);

}  // namespace brv::text
