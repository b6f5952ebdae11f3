// CG labels: a text drawn from a glyph-sheet image instead of a font. The sheet holds one cell
// per character of the label's character list, in reading order, row after row; each character
// of the text copies its cell into the label's picture.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "brenvoria/render/error.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"

namespace brv::text {

// The picture of `text` cut from `sheet`: the i-th character of `characters` is the i-th cell
// (the first occurrence counts). Lines split at every line feed, are `line_gap` apart (negative
// counts as 0) and aligned within the widest line or `min_width`, whichever is wider. A
// character missing from the list leaves its cell empty. Sizes of 0 count as 1. Fails with the
// dimension error, width saturated to the 32-bit maximum, when the picture would exceed the
// surface limits. Each side of the picture is cut to `max_side` (the lines keep the places they
// have in the whole picture), so with a small enough `max_side` it never fails.
[[nodiscard]] std::expected<render::RgbaSurface, render::RenderError> render_cg_label(
    std::string_view text, std::string_view characters, const render::RgbaSurface& sheet, std::uint32_t cell_width,
    std::uint32_t cell_height, render::TextAlign align, std::uint32_t min_width, std::int32_t line_gap,
    std::uint32_t max_side = std::numeric_limits<std::uint32_t>::max());

}  // namespace brv::text
