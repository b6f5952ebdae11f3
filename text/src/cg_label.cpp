// CG label pictures: the text split into lines of characters, the picture sized in 64 bits and
// checked before anything is allocated, then one cell copy per listed character.
#include "brenvoria/text/cg_label.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/render/blend.h"

namespace brv::text {
namespace {

constexpr std::uint64_t kMaxRectOffset = std::numeric_limits<std::int32_t>::max();

// The characters of valid or invalid UTF-8 (an invalid sequence counts as one U+FFFD).
std::vector<char32_t> characters_of(std::string_view s) {
  std::vector<char32_t> out;
  while (!s.empty()) {
    const base::Utf8Step step = base::utf8_decode_one(s);
    out.push_back(step.cp);
    s.remove_prefix(step.len);
  }
  return out;
}

}  // namespace

std::expected<render::RgbaSurface, render::RenderError> render_cg_label(std::string_view text,
                                                                        std::string_view characters,
                                                                        const render::RgbaSurface& sheet,
                                                                        std::uint32_t cell_width,
                                                                        std::uint32_t cell_height,
                                                                        render::TextAlign align,
                                                                        std::uint32_t min_width,
                                                                        std::int32_t line_gap,
                                                                        std::uint32_t max_side) {
  const std::uint64_t cw = std::max<std::uint32_t>(cell_width, 1);
  const std::uint64_t ch = std::max<std::uint32_t>(cell_height, 1);
  const std::uint64_t columns = std::max<std::uint64_t>(sheet.width() / cw, 1);
  const std::uint64_t gap = static_cast<std::uint64_t>(std::max(line_gap, 0));

  std::vector<std::vector<char32_t>> lines(1);
  for (char32_t c : characters_of(text)) {
    if (c == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  std::uint64_t longest = 0;
  for (const auto& line : lines) longest = std::max<std::uint64_t>(longest, line.size());

  // The width in 64 bits: a long line of wide cells must fail the check, not wrap to a small
  // picture. The height saturates at the 32-bit maximum.
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t width = std::max<std::uint64_t>({base::checked_mul(longest, cw).value_or(kHuge), min_width, 1});
  const std::uint64_t n_lines = lines.size();
  const std::uint64_t cells_high = base::checked_mul(n_lines, ch).value_or(kHuge);
  const std::uint64_t gaps_high = base::checked_mul(n_lines - 1, gap).value_or(kHuge);
  const std::uint32_t height = std::max<std::uint32_t>(
      base::saturate_cast<std::uint32_t>(base::checked_add(cells_high, gaps_high).value_or(kHuge)), 1);
  // The lines are placed within the full width; the picture keeps at most `max_side` of each side.
  const std::uint64_t kept_width = std::min<std::uint64_t>(width, max_side);
  const std::uint32_t kept_height = std::min(height, max_side);
  if (!render::surface_size_allowed(kept_width, kept_height)) {
    return std::unexpected(
        render::RenderError::invalid_dimensions(base::saturate_cast<std::uint32_t>(kept_width), kept_height));
  }
  auto picture = render::RgbaSurface::create(static_cast<std::uint32_t>(kept_width), kept_height);
  if (!picture) return std::unexpected(picture.error());

  std::unordered_map<char32_t, std::uint64_t> cell_of;
  {
    std::uint64_t n = 0;
    for (char32_t c : characters_of(characters)) cell_of.try_emplace(c, n++);  // the first occurrence wins
  }
  if (cell_of.empty()) return picture;

  // Positions grow one cell at a time and stop at the picture's edge, so they never wrap.
  std::uint64_t y = 0;
  for (std::uint64_t i = 0; i < n_lines && y < kept_height; ++i, y += ch + gap) {
    const auto& line = lines[i];
    const std::uint64_t line_width = base::checked_mul(line.size(), cw).value_or(kHuge);
    const std::uint64_t spare = width > line_width ? width - line_width : 0;
    const std::uint64_t x0 = align == render::TextAlign::Left ? 0 : align == render::TextAlign::Centre ? spare / 2 : spare;
    std::uint64_t x = x0;
    for (std::uint64_t k = 0; k < line.size() && x < kept_width; ++k, x += cw) {
      const auto found = cell_of.find(line[k]);
      if (found == cell_of.end()) continue;
      const std::uint64_t n = found->second;
      const std::uint64_t sx = (n % columns) * cw;
      const std::uint64_t sy = (n / columns) * ch;
      // A cell that starts beyond the sheet copies nothing (and would not fit the rectangle).
      if (sx >= sheet.width() || sy >= sheet.height() || sx > kMaxRectOffset || sy > kMaxRectOffset) continue;
      render::DrawParams p;
      p.src_rect = render::Rect{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy),
                                static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch)};
      p.x = static_cast<float>(x);
      p.y = static_cast<float>(y);
      p.smooth = true;
      render::draw_surface(*picture, sheet, p);
    }
  }
  return picture;
}

}  // namespace brv::text
