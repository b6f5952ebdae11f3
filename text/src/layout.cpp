// The layout entry (path choice and shrink to fit) and the simple path: one rasterised glyph
// per character, line breaking by the punctuation classes of Japanese and Chinese text and an
// optional word-keeping rule, rubies above their base, inline images on the baseline, and
// underline and strikethrough lines.
#include "brenvoria/text/layout.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"
#include "layout_internal.h"
#include "utf32.h"

namespace brv::text {

using namespace layout_detail;

namespace {

// Scale limits of the font set's text scale.
constexpr float kMinTextScale = 0.5f;
constexpr float kMaxTextScale = 2.0f;
// Sizes of a scaled text run, and the ruby limits.
constexpr float kMinScaledSize = 10.0f;
constexpr float kMaxScaledSize = 256.0f;
// The ruby size is the ruby scale clamped to 0.3..0.85, times the run's size, then raised to at
// least 8 pixels; for example 0.5 at size 22 gives 11, while 0.5 at size 12 gives 6 and is raised
// to 8.
constexpr float kMinRubyScale = 0.3f;
constexpr float kMaxRubyScale = 0.85f;
constexpr float kMinRubySize = 8.0f;

// Closing punctuation: may not begin a line.
bool no_line_start(char32_t c) {
  // break_lines keeps an item with this flag on the current line even when it overflows max_width,
  // so the mark hangs past the edge instead of opening the next line.
  switch (c) {
    case U'!': case U')': case U',': case U'.': case U'?': case U']': case U'}':
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011:
    case 0x30FB: case 0x30FC:
    case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF3D: case 0xFF5D:
    case 0xFF61: case 0xFF63: case 0xFF64:
      return true;
    default:
      return false;
  }
}

// Together with is_word_char this decides is_word_glyph; apostrophe, hyphen and underscore count
// as word characters, so the word-keeping rule carries a contraction or hyphenated word as one
// piece.
bool is_ascii_word(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'\'' ||
         c == U'-' || c == U'_';
}

struct RubyGlyph {
  // The shared raster of one character of a ruby's base or reading text; a base glyph's advance
  // includes bold and letter spacing, a reading glyph's only the raster advance.
  SharedRaster glyph;
  char32_t ch = 0;
  std::int64_t advance = 0;
};

struct GlyphContent {
  SharedRaster glyph;
  // Points into the caller's runs, so those runs must outlive the items; layout_text_simple uses
  // the items only while the runs are alive.
  const std::optional<std::string>* font_name = nullptr;
  render::TextRunStyle style;  // size scaled
  char32_t ch = 0;
};
struct RubyContent {
  // Base and reading glyphs in order; the ruby is one item that is never split across lines.
  std::vector<RubyGlyph> base;
  std::vector<RubyGlyph> ruby;
  const std::optional<std::string>* font_name = nullptr;
  render::TextRunStyle base_style;  // at the base size
  render::TextRunStyle ruby_style;  // at the ruby size
  // Sums of the glyph advances; the item's advance is the larger of the two widths, so the
  // narrower one is centred in the cell.
  std::int64_t base_width = 0;
  std::int64_t ruby_width = 0;
};
struct ImageContent {
  render::SharedSurface image;
  // Pixels of the image that hang below the baseline; a negative value lifts the image above it.
  std::int32_t baseline_offset = 0;
};
struct BreakContent {};

struct Item {
  // One unit of line breaking: a glyph, a whole ruby, an image or a forced break; advance, ascent
  // and descent are pixels, and ruby_height is the band above the ascent, nonzero only for rubies.
  std::variant<GlyphContent, RubyContent, ImageContent, BreakContent> content;
  std::int64_t advance = 0;
  std::int64_t ascent = 0;
  std::int64_t descent = 0;
  std::int64_t ruby_height = 0;
  bool no_line_start = false;
  bool no_line_end = false;
  bool is_break = false;
  bool is_space = false;
};

struct RunMetrics {
  float size = 0;
  std::int64_t ascent = 0;
  std::int64_t descent = 0;
};

// A scale within 0.001 of 1 keeps the style size unclamped; any other scale gives size × scale
// clamped to 10..256, for example 22 × 1.5 = 33. Without face line metrics the ascent and descent
// fall back to 0.82 and 0.2 times the size.
RunMetrics run_metrics(FontSet& fonts, const std::optional<std::string>& font_name, float style_size, float scale) {
  RunMetrics m;
  m.size = std::fabs(scale - 1.0f) > 0.001f ? base::clamp_float(style_size * scale, kMinScaledSize, kMaxScaledSize)
                                            : style_size;
  if (const auto lm = fonts.face_line_metrics(font_name, m.size)) {
    m.ascent = ceil_px(lm->ascent);
    m.descent = std::max<std::int64_t>(ceil_px(-lm->descent), 0);
  } else {
    m.ascent = ceil_px(0.82f * m.size);
    m.descent = ceil_px(0.2f * m.size);
  }
  if (scale > 1.01f) {
    // An enlarged text's line box is at least 1.15 times its size high.
    const std::int64_t extra = ceil_px(1.15f * m.size) - (m.ascent + m.descent);
    if (extra > 0) {
      m.ascent += (extra + 1) / 2;
      m.descent += extra / 2;
    }
  }
  return m;
}

SharedRaster glyph_or_empty(FontSet& fonts, const std::optional<std::string>& font_name, char32_t c, float size) {
  // A character without a glyph is laid out with the shared empty raster; glyph_advance still
  // gives it at least 1 pixel.
  return raster_or_empty(fonts.rasterize_glyph_shared(font_name, c, size));
}

// Upper bound of the items the runs make: one per byte of text, one per image or break.
std::size_t item_bound(const std::vector<render::TextRun>& runs) {
  // UTF-8 decoding yields at most one code point per byte, so reserving this count is enough for
  // every item make_items pushes.
  std::size_t n = 0;
  for (const render::TextRun& run : runs) {
    if (const auto* t = std::get_if<render::TextRun::Text>(&run.value)) {
      n += t->text.size();
    } else {
      ++n;
    }
  }
  return n;
}

std::vector<Item> make_items(const std::vector<render::TextRun>& runs, FontSet& fonts,
                             const render::TextLayoutStyle& style, float scale) {
  std::vector<Item> items;
  items.reserve(item_bound(runs));
  // Letter spacing is added to each glyph, base ruby glyph and image, but not to ruby reading
  // glyphs.
  const std::int64_t spacing = style.letter_spacing;
  for (const render::TextRun& run : runs) {
    if (const auto* t = std::get_if<render::TextRun::Text>(&run.value)) {
      const RunMetrics m = run_metrics(fonts, t->font_name, t->style.size, scale);
      render::TextRunStyle st = t->style;
      st.size = m.size;
      for (char32_t c : decode_utf32(t->text)) {
        // Carriage returns are dropped, so a CR LF pair makes a single break.
        if (c == U'\r') continue;
        Item item;
        if (c == U'\n') {
          item.content = BreakContent{};
          item.is_break = true;
          items.push_back(std::move(item));
          continue;
        }
        // The copy of the style with the scaled size goes into each glyph, so placement and
        // drawing use the scaled size.
        GlyphContent g{glyph_or_empty(fonts, t->font_name, c, m.size), &t->font_name, st, c};
        // Bold widens every glyph by one pixel.
        item.advance = glyph_advance(*g.glyph) + (st.bold ? 1 : 0) + spacing;
        item.ascent = m.ascent;
        item.descent = m.descent;
        item.no_line_start = no_line_start(c);
        item.no_line_end = is_opening_bracket(c);
        item.is_space = c == U' ';
        item.content = std::move(g);
        items.push_back(std::move(item));
      }
    } else if (const auto* r = std::get_if<render::TextRun::Ruby>(&run.value)) {
      const RunMetrics m = run_metrics(fonts, r->font_name, r->style.size, scale);
      const float ruby_size =
          std::fmax(base::clamp_float(r->ruby_scale, kMinRubyScale, kMaxRubyScale) * m.size, kMinRubySize);
      RubyContent rc;
      rc.font_name = &r->font_name;
      rc.base_style = r->style;
      rc.base_style.size = m.size;
      rc.ruby_style = r->style;
      rc.ruby_style.size = ruby_size;
      for (char32_t c : decode_utf32(r->text)) {
        RubyGlyph g{glyph_or_empty(fonts, r->font_name, c, m.size), c, 0};
        g.advance = glyph_advance(*g.glyph) + (r->style.bold ? 1 : 0) + spacing;
        rc.base_width += g.advance;
        rc.base.push_back(std::move(g));
      }
      for (char32_t c : decode_utf32(r->ruby)) {
        RubyGlyph g{glyph_or_empty(fonts, r->font_name, c, ruby_size), c, 0};
        g.advance = glyph_advance(*g.glyph);
        rc.ruby_width += g.advance;
        rc.ruby.push_back(std::move(g));
      }
      Item item;
      item.advance = std::max(rc.base_width, rc.ruby_width);
      item.ascent = m.ascent;
      item.descent = m.descent;
      // The reading band is the ruby size rounded up plus the style's ruby gap, for example 11 + 2
      // = 13 with a gap of 2.
      item.ruby_height = ceil_px(ruby_size) + style.ruby_gap;
      item.content = std::move(rc);
      items.push_back(std::move(item));
    } else if (const auto* im = std::get_if<render::TextRun::Image>(&run.value)) {
      // A null image is laid out as 0 x 0.
      const std::int64_t w = im->image ? im->image->width() : 0;
      const std::int64_t h = im->image ? im->image->height() : 0;
      Item item;
      item.advance = w + spacing;
      // The ascent is the image height above the baseline offset and is at least 1; a 32-pixel
      // image with offset 6 gives ascent 26 and descent 6, while offset 40 gives -8, raised to 1.
      item.ascent = h - im->baseline_offset;
      if (item.ascent < 2) item.ascent = 1;
      item.descent = std::max<std::int64_t>(im->baseline_offset, 0);
      item.content = ImageContent{im->image, im->baseline_offset};
      items.push_back(std::move(item));
    } else {
      // A run that is neither text, ruby nor image is a forced line break.
      Item item;
      item.content = BreakContent{};
      item.is_break = true;
      items.push_back(std::move(item));
    }
  }
  return items;
}

bool is_word_glyph(const Item& item) {
  // Only plain glyph items count, so a ruby, an image or a break ends a word.
  const auto* g = std::get_if<GlyphContent>(&item.content);
  return g != nullptr && (is_ascii_word(g->ch) || is_word_char(g->ch));
}

// Lines as ranges of one list of item positions, so breaking moves no item: a wrapped line's
// carried tail stays where it is and becomes the start of the next line.
struct LineRange {
  // A half-open range of positions in BrokenLines::order.
  std::size_t begin = 0;
  std::size_t end = 0;
};
struct BrokenLines {
  std::vector<std::size_t> order;  // positions in the item list, line after line
  std::vector<LineRange> lines;
};

std::int64_t width_of(const std::vector<Item>& items, const std::vector<std::size_t>& order, std::size_t begin,
                      std::size_t end) {
  std::int64_t w = 0;
  // Trailing spaces are not trimmed, so they count toward the line's width and alignment.
  for (std::size_t j = begin; j < end; ++j) w += items[order[j]].advance;
  return w;
}

// Greedy filling: each item joins the current line unless wrapping is on, the line already has
// items, the item would pass max_width, and it is not closing punctuation; then the line is cut
// and a tail may be carried.
BrokenLines break_lines(const std::vector<Item>& items, const render::TextLayoutStyle& style) {
  BrokenLines out;
  out.order.reserve(items.size());
  std::vector<std::size_t>& order = out.order;
  std::size_t cur = 0;  // where the current line starts in order
  std::int64_t w = 0;
  const std::int64_t max_width = style.max_width;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    const std::size_t pos = k;
    if (item.is_break) {
      out.lines.push_back({cur, order.size()});
      cur = order.size();
      w = 0;
      continue;
    }
    // An empty line always takes the item, so an item wider than max_width stands alone on a line
    // and only forced breaks make empty lines.
    const bool empty = cur == order.size();
    if (!style.wrap || empty || w + item.advance <= max_width || item.no_line_start) {
      w += item.advance;
      order.push_back(pos);
      continue;
    }
    std::size_t split = order.size();  // the carried tail starts here
    // With word keeping, the cut moves back to the start of the run of word glyphs ending the
    // line; for "go hom" followed by 'e', the line keeps "go " and "hom" is carried to the next
    // line.
    if (style.word_wrap && is_word_glyph(item)) {
      std::size_t keep = order.size();
      while (keep > cur && is_word_glyph(items[order[keep - 1]])) --keep;
      // A line that is one long word is split at the item instead.
      if (keep > cur) split = keep;
    } else if (order.size() - cur > 1 && items[order.back()].no_line_end) {
      split = order.size() - 1;
    }
    out.lines.push_back({cur, split});
    cur = split;
    // The carried tail's width is recomputed, because it now opens the next line.
    w = width_of(items, order, cur, order.size());
    // A space that would open a fresh empty line is dropped.
    if (item.is_space && cur == order.size()) continue;
    w += item.advance;
    order.push_back(pos);
  }
  // A last line is added only if it has items or no line exists yet, so text ending in a break
  // gets no trailing empty line, and no runs give one empty line.
  if (cur != order.size() || out.lines.empty()) out.lines.push_back({cur, order.size()});
  return out;
}

void add_decorations(render::TextLayout& out, const render::TextRunStyle& st, std::int64_t x, std::int64_t underline_y,
                     std::int64_t strike_y, std::int64_t width) {
  // Both lines span the item's whole advance and use the text colour.
  if (st.underline) out.decorations.push_back({to_i32(x), to_i32(underline_y), to_i32(width), st.colour});
  if (st.strikethrough) out.decorations.push_back({to_i32(x), to_i32(strike_y), to_i32(width), st.colour});
}

render::TextLayout place_lines(const std::vector<Item>& items, const BrokenLines& broken,
                               const render::TextLayoutStyle& style) {
  render::TextLayout out;
  std::int64_t widest = 0;
  std::size_t glyphs = 0;
  // A first pass finds the widest line and the glyph count, so the glyph list is reserved once.
  for (const LineRange& line : broken.lines) {
    widest = std::max(widest, width_of(items, broken.order, line.begin, line.end));
    for (std::size_t j = line.begin; j < line.end; ++j) {
      const Item& i = items[broken.order[j]];
      if (std::holds_alternative<GlyphContent>(i.content)) {
        ++glyphs;
      } else if (const auto* r = std::get_if<RubyContent>(&i.content)) {
        glyphs += r->base.size();
      }
    }
  }
  out.glyphs.reserve(glyphs);
  // A wrapped layout is at least max_width wide, so alignment works within the box and not within
  // the text.
  std::int64_t layout_width = style.wrap ? std::max<std::int64_t>(style.max_width, widest) : widest;
  if (layout_width < 2) layout_width = 1;
  const auto align = static_cast<std::uint8_t>(style.align);
  std::int64_t y = 0;
  for (const LineRange& line : broken.lines) {
    const std::int64_t lw = width_of(items, broken.order, line.begin, line.end);
    // Align value 0 places the line at the left, 1 centres it and any other value flushes it
    // right; for example a layout of 300 with a line of 101 starts at 99 when centred.
    std::int64_t x = align == 0 ? 0 : align == 1 ? floor_div(std::max<std::int64_t>(layout_width - lw, 0), 2)
                                                 : std::max<std::int64_t>(layout_width - lw, 0);
    if (line.begin == line.end) {
      // An empty line advances by the line spacing plus a fixed empty height, and nothing is
      // drawn.
      y += std::int64_t{style.line_spacing} + kEmptyLineHeight;
      continue;
    }
    std::int64_t rh = 0, asc = 0, desc = 0;
    for (std::size_t j = line.begin; j < line.end; ++j) {
      const Item& i = items[broken.order[j]];
      rh = std::max(rh, i.ruby_height);
      asc = std::max(asc, i.ascent);
      desc = std::max(desc, i.descent);
    }
    // The line box stacks the tallest ruby band, the largest ascent and the largest descent of its
    // items.
    const std::int64_t height = rh + asc + desc;
    const std::int64_t baseline = y + rh + asc;
    const std::int64_t underline_y = baseline + 2;
    // This is one third of the ascent above the baseline, with truncating division; an ascent of
    // 28 gives (9 − 28) / 2 = −9.
    const std::int64_t strike_y = baseline + (asc / 3 - asc) / 2;
    // The reading text's baseline sits ruby_gap above the bottom of the ruby band.
    const std::int64_t ruby_baseline = y + rh - style.ruby_gap;
    for (std::size_t j = line.begin; j < line.end; ++j) {
      const Item& item = items[broken.order[j]];
      if (const auto* g = std::get_if<GlyphContent>(&item.content)) {
        add_decorations(out, g->style, x, underline_y, strike_y, item.advance);
        out.glyphs.push_back(make_glyph(g->glyph, *g->font_name, g->style, g->style.size, g->ch, x, baseline, item.advance));
      } else if (const auto* im = std::get_if<ImageContent>(&item.content)) {
        const std::int64_t h = im->image ? im->image->height() : 0;
        out.images.push_back({im->image, to_i32(x), to_i32(baseline + im->baseline_offset - h)});
      } else if (const auto* r = std::get_if<RubyContent>(&item.content)) {
        // The base glyphs are centred in the cell when the reading is wider than the base.
        std::int64_t bx = x + floor_div(std::max<std::int64_t>(item.advance - r->base_width, 0), 2);
        for (const RubyGlyph& g : r->base) {
          out.glyphs.push_back(make_glyph(g.glyph, *r->font_name, r->base_style, r->base_style.size, g.ch, bx, baseline, g.advance));
          bx += g.advance;
        }
        render::LayoutGlyphGroup group;
        std::int64_t rx = x + (item.advance - r->ruby_width) / 2;
        for (const RubyGlyph& g : r->ruby) {
          group.glyphs.push_back(
              make_glyph(g.glyph, *r->font_name, r->ruby_style, r->ruby_style.size, g.ch, rx, ruby_baseline, g.advance));
          rx += g.advance;
        }
        // The group keeps the cell's position and width beside the placed reading glyphs.
        group.x = to_i32(x);
        group.cell_width = to_i32(item.advance);
        group.baseline_y = to_i32(ruby_baseline);
        group.ruby_width = to_u32(r->ruby_width);
        out.glyph_groups.push_back(std::move(group));
      }
      x += item.advance;
    }
    y += style.line_spacing + height;
  }
  out.width = to_u32(layout_width);
  // The spacing after the last line is removed, and the height is at least 1.
  out.height = to_u32(std::max<std::int64_t>(y - style.line_spacing, 1));
  return out;
}

// Any code point in a complex range, in text or in a ruby's base or reading, sends the whole
// layout to the shaping path; images are not scanned.
bool needs_shaping_path(const std::vector<render::TextRun>& runs) {
  auto scan = [](std::string_view text) {
    while (!text.empty()) {
      const auto step = base::utf8_decode_one(text);
      if (in_complex_range(step.cp)) return true;
      text.remove_prefix(step.len);
    }
    return false;
  };
  for (const auto& run : runs) {
    if (const auto* t = std::get_if<render::TextRun::Text>(&run.value)) {
      if (scan(t->text)) return true;
    } else if (const auto* r = std::get_if<render::TextRun::Ruby>(&run.value)) {
      if (scan(r->text) || scan(r->ruby)) return true;
    }
  }
  return false;
}

}  // namespace

const SharedRaster& layout_detail::empty_raster() {
  // A function-local static, built once and shared by every glyph that has no face.
  static const SharedRaster empty = std::make_shared<const RasterGlyph>();
  return empty;
}

float layout_detail::clamped_text_scale(const FontSet& fonts) { return base::clamp_float(fonts.text_scale, kMinTextScale, kMaxTextScale); }

render::TextLayout layout_text_simple(const std::vector<render::TextRun>& runs, FontSet& fonts,
                                      const render::TextLayoutStyle& style, float scale) {
  const std::vector<Item> items = make_items(runs, fonts, style, scale);
  // The items are built once and the broken lines refer to them by position, so both live until
  // placement ends.
  return place_lines(items, break_lines(items, style), style);
}

bool takes_shaping_path(const std::vector<render::TextRun>& runs, const render::TextLayoutStyle& style) {
  return style.force_shaping || needs_shaping_path(runs);
}

render::TextLayout layout_text(const std::vector<render::TextRun>& runs, FontSet& fonts,
                               const render::TextLayoutStyle& style) {
  // The simple path shrinks only when the clamped scale is above 1.01 and a maximum height is set.
  // Each shrink factor is tried in turn until a layout fits, and if none fits the last attempt is
  // kept.
  if (takes_shaping_path(runs, style)) return layout_text_shaped(runs, fonts, style);
  const float s = clamped_text_scale(fonts);
  render::TextLayout layout = layout_text_simple(runs, fonts, style, s);
  if (s > 1.01f && style.max_height) {
    for (float factor : kShrinkFactors) {
      if (layout.height <= *style.max_height) break;
      layout = layout_text_simple(runs, fonts, style, factor * s);
    }
  }
  return layout;
}

}  // namespace brv::text
