// The shaping path: runs flattened into paragraphs of one style each, paragraphs cut into
// breakable tokens and packed into lines by measuring whole line texts; then each line either
// shaped as one run image (complex scripts, squeezed when too wide) or reordered for display
// into one glyph per character, and the lines stacked and aligned.
#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/layout.h"
#include "brenvoria/text/shaping.h"
#include "layout_internal.h"
#include "utf32.h"

namespace brv::text {

using namespace layout_detail;

namespace {

// Unlike the simple path, a shaped paragraph's size × scale is always clamped, so a size of 8
// becomes 10 even at scale 1.
constexpr float kMinShapedSize = 10.0f;
constexpr float kMaxShapedSize = 256.0f;
// The narrowest available width of a wrapped paragraph, in pixels.
constexpr std::int64_t kMinAvailableWidth = 24;
// Characters searched after an opening bracket for its partner.
constexpr std::size_t kBracketSearch = 28;
// Squeeze limits of a shaped line too wide for its box.
constexpr float kMinSqueeze = 0.72f;
// The narrowest gap between two lines.
constexpr std::int64_t kMinLineGap = 2;

// If a paragraph contains a ZWSP anywhere, runs of no-space script become single tokens, and each
// ZWSP becomes an empty break token that fill_lines skips.
constexpr char32_t kZwsp = 0x200B;

struct Paragraph {
  // The text of one paragraph, split at each newline or Break, with one font and one style for all
  // of it.
  std::string text;
  std::optional<std::string> font_name;
  render::TextRunStyle style;
};

render::TextRunStyle default_paragraph_style() {
  // Used for a paragraph that no text run reached, for example when the runs are empty or when
  // only breaks come first.
  render::TextRunStyle s;
  s.shadow_dx = 1;
  s.shadow_dy = 1;
  s.size = 22.0f;
  s.colour = {255, 255, 255, 255};
  s.outline_width = 1;
  s.outline = true;
  s.outline_colour = {0, 0, 0, 220};
  s.shadow = true;
  s.shadow_colour = {0, 0, 0, 160};
  return s;
}

struct Line {
  // One output line; right_to_left comes from its paragraph and decides alignment and shaping
  // direction.
  std::string text;
  std::optional<std::string> font_name;
  render::TextRunStyle style;  // size scaled
  bool right_to_left = false;
};

struct Token {
  std::string text;
  bool is_space = false;
  bool is_zero_width_space = false;
};

// Ruby runs contribute only their base text, with the reading dropped, and images contribute
// nothing.
std::vector<Paragraph> build_paragraphs(const std::vector<render::TextRun>& runs) {
  std::vector<Paragraph> paragraphs;
  // The style of the first text the paragraph takes; later runs in the same paragraph are laid out
  // in this style.
  std::optional<std::pair<std::optional<std::string>, render::TextRunStyle>> current;
  std::string buffer;
  auto close = [&] {
    Paragraph p;
    p.text = std::move(buffer);
    buffer.clear();
    if (current) {
      p.font_name = current->first;
      p.style = current->second;
    } else {
      p.style = default_paragraph_style();
    }
    paragraphs.push_back(std::move(p));
  };
  auto take_text = [&](const std::string& text, const std::optional<std::string>& font, const render::TextRunStyle& st) {
    // close leaves `current` set, so after a Break the next paragraph keeps the earlier style;
    // only a newline re-seeds it from the run that contains it.
    if (!current) current.emplace(font, st);
    for (std::string_view rest = text; !rest.empty();) {
      const auto step = base::utf8_decode_one(rest);
      rest.remove_prefix(step.len);
      if (step.cp == U'\r') continue;
      if (step.cp == U'\n') {
        close();
        current.emplace(font, st);
        continue;
      }
      base::utf8_append(buffer, step.cp);
    }
  };
  for (const auto& run : runs) {
    if (const auto* t = std::get_if<render::TextRun::Text>(&run.value)) {
      take_text(t->text, t->font_name, t->style);
    } else if (const auto* r = std::get_if<render::TextRun::Ruby>(&run.value)) {
      take_text(r->text, r->font_name, r->style);
    } else if (std::holds_alternative<render::TextRun::Break>(run.value)) {
      close();
    }
  }
  // A trailing newline or Break adds no empty paragraph; runs with no text give one empty
  // paragraph in the default style.
  if (!buffer.empty() || paragraphs.empty()) close();
  return paragraphs;
}

bool language_is_rtl(const std::optional<std::string>& language) {
  // Only the primary subtag counts: it is trimmed, cut at the first '_' or '-', and lowercased, so
  // " AR-eg" is read as "ar".
  if (!language) return false;
  std::string_view tag = base::trim_white_space(*language);
  tag = tag.substr(0, tag.find_first_of("_-"));
  const std::string lower = base::to_ascii_lower(tag);
  for (const char* l : {"ar", "fa", "he", "iw", "ur", "ps", "yi"}) {
    if (lower == l) return true;
  }
  return false;
}

// Scripts written without spaces between words; when a ZWSP is present, a run of these with its
// marks becomes one token.
bool is_no_space_script(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
         (c >= 0x19E0 && c <= 0x19FF) || (c >= 0xA9E0 && c <= 0xA9FF) || (c >= 0xAA60 && c <= 0xAA7F);
}

bool is_word_closer(char32_t c) {
  // Punctuation glued to the end of a word token, so it never starts a line.
  switch (c) {
    case U'!': case U'"': case U')': case U',': case U'.': case U':': case U';': case U'?': case U']': case U'}':
    case 0x00BB: case 0x3001: case 0x3002: case 0x300D: case 0x300F: case 0x3011: case 0x060C: case 0x061B:
    case 0x061F: case 0xFF01: case 0xFF09: case 0xFF1F:
      return true;
    default:
      return false;
  }
}

bool is_group_closer(char32_t c) {
  // Punctuation taken after a bracketed group's closing partner.
  switch (c) {
    case U'!': case U',': case U'.': case U':': case U';': case U'?': case 0x3001: case 0x3002: case 0xFF01:
    case 0xFF1F: case 0x060C: case 0x061B: case 0x061F:
      return true;
    default:
      return false;
  }
}

char32_t bracket_partner(char32_t c) {
  // Only these four brackets are searched for a partner; the other opening brackets, such as '<'
  // and the corner brackets, fall to the bracket-word rule.
  switch (c) {
    case U'(': return U')';
    case U'[': return U']';
    case 0xFF08: return 0xFF09;
    case 0x3010: return 0x3011;
    default: return 0;
  }
}

bool is_bracket_word_closer(char32_t c) {
  switch (c) {
    case U'!': case U')': case U',': case U'.': case U':': case U';': case U'?': case U']': case U'}': case 0x3011:
    case 0xFF09:
      return true;
    default:
      return false;
  }
}

// Marks and joiners never start a token or a split cluster; they stay with the character before
// them.
bool is_attached(char32_t c) { return is_combining_mark(c) || is_joiner_control(c); }

std::string encode(const std::u32string& s, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) base::utf8_append(out, s[i]);
  return out;
}

// Spaces fold into one space token, words keep their closing punctuation, and a bracket takes its
// group or word; any other character is a token with its attached marks.
std::vector<Token> tokenize(const std::u32string& cps) {
  std::vector<Token> tokens;
  const bool has_zwsp = cps.find(kZwsp) != std::u32string::npos;
  const std::size_t n = cps.size();
  std::size_t i = 0;
  auto closers = [&](std::size_t j, bool (*pred)(char32_t)) {
    while (j < n && pred(cps[j])) ++j;
    return j;
  };
  while (i < n) {
    const char32_t c = cps[i];
    if (c == kZwsp) {
      // The ZWSP token has empty text and only marks a break opportunity.
      tokens.push_back({"", false, true});
      ++i;
      continue;
    }
    if (is_invisible_format(c)) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (c == U' ' || c == U'\t') {
      while (j < n && (cps[j] == U' ' || cps[j] == U'\t')) ++j;
      // Tabs become spaces, one per character, so the token keeps its length.
      tokens.push_back({std::string(j - i, ' '), true, false});
      i = j;
      continue;
    }
    if (has_zwsp && is_no_space_script(c)) {
      while (j < n && (is_no_space_script(cps[j]) || is_combining_mark(cps[j]))) ++j;
    } else if (is_word_char(c)) {
      // A hyphen-minus ends the word, so a line may break after it.
      if (c != U'-') {
        // A hyphen-minus is taken and ends the word, so "well-known," gives "well-" and "known,".
        while (j < n) {
          const char32_t d = cps[j];
          if (!(is_word_char(d) || is_attached(d) || d == 0x2019 || d == U'\'' || d == U'-')) break;
          ++j;
          if (d == U'-') break;
        }
      }
      j = closers(j, is_word_closer);
    } else {
      while (j < n && is_attached(cps[j])) ++j;
      // After the attached marks, a bracket looks up to 28 characters ahead for its partner,
      // stopping at a repeat of itself; "(abc)." becomes one token.
      const char32_t partner = bracket_partner(c);
      bool grouped = false;
      if (partner != 0 && j < n && cps[j] != c) {
        for (std::size_t k = j; k < n && k < j + kBracketSearch; ++k) {
          if (cps[k] == c) break;
          if (cps[k] == partner) {
            j = closers(k + 1, is_group_closer);
            grouped = true;
            break;
          }
        }
      }
      // Without a group, an opening bracket followed by a word character takes that word and its
      // closers, as in "(note".
      if (!grouped && is_opening_bracket(c) && j < n && is_word_char(cps[j])) {
        while (j < n && (is_word_char(cps[j]) || is_attached(cps[j]) || cps[j] == U'\'' || cps[j] == 0x2019)) ++j;
        j = closers(j, is_bracket_word_closer);
      }
    }
    tokens.push_back({encode(cps, i, j), false, false});
    i = j;
  }
  return tokens;
}

// The measure of text without complex scripts: a left fold over its characters, so a line's
// state can be carried while tokens are appended (the same numbers as measuring it whole).
struct Fold {
  // pen is the next glyph's origin; width is the farthest of the pen and any right ink edge.
  std::int64_t pen = 0;
  std::int64_t width = 0;
};

// Marks and invisible formats are skipped. A glyph with advance 12, bitmap width 10 and xmin 1,
// not bold and without spacing, sets width to 11 and then pen and width to 12; a character without
// a face advances half the size.
void fold_chars(Fold& f, std::string_view text, bool bold, std::int32_t letter_spacing, FontSet& fonts, float size) {
  const std::int64_t b = bold ? 1 : 0;
  while (!text.empty()) {
    const auto step = base::utf8_decode_one(text);
    text.remove_prefix(step.len);
    const char32_t c = step.cp;
    if (is_invisible_format(c) || is_combining_mark(c)) continue;
    std::int64_t advance = 0;
    std::int64_t right = 0;
    if (const SharedRaster g = fonts.choose_face_shared(c, size)) {
      advance = glyph_advance(*g);
      // The bitmap width is capped at 2^30 so the sum stays in range; bold adds one pixel to the
      // ink edge.
      right = static_cast<std::int64_t>(std::min<std::uint64_t>(g->metrics.width, 1u << 30)) + g->metrics.xmin + b;
    } else {
      advance = ceil_px(0.5f * size);
    }
    f.width = std::max(f.width, f.pen + right);
    f.pen += advance + letter_spacing + b;
    f.width = std::max(f.width, f.pen);
  }
}

// The current line of line filling with its carried measure.
class FillLine {
 public:
  // The fold is carried while tokens are appended, so measuring simple text costs only the new
  // token; once complex text enters, each measure shapes the whole line again.
  FillLine(bool bold, std::int32_t spacing, bool rtl, FontSet& fonts, float size)
      : bold_(bold), spacing_(spacing), rtl_(rtl), fonts_(fonts), size_(size) {}

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }

  // The width of the line with `more` appended.
  [[nodiscard]] float measure_with(std::string_view more) {
    // Complex text is measured whole, because shaping across the token boundary can change widths.
    if (complex_ || needs_complex_shaping(more)) {
      std::string whole = text_;
      whole.append(more);
      return measure_token_width(whole, bold_, spacing_, rtl_, fonts_, size_);
    }
    if (text_.empty() && more.empty()) return 0.0f;
    // The measure works on a copy, so only append moves the carried fold.
    Fold f = fold_;
    fold_chars(f, more, bold_, spacing_, fonts_, size_);
    return static_cast<float>(f.width);
  }

  void append(std::string_view more) {
    text_.append(more);
    // The complex flag stays set until take, and the fold then stops updating.
    if (!complex_ && needs_complex_shaping(more)) complex_ = true;
    if (!complex_) fold_chars(fold_, more, bold_, spacing_, fonts_, size_);
  }

  // Hands the text out and starts an empty line.
  std::string take() {
    // Resets the fold and the complex flag together with the text, so the next line measures from
    // zero.
    std::string out = std::move(text_);
    text_.clear();
    fold_ = {};
    complex_ = false;
    return out;
  }

 private:
  bool bold_;
  std::int32_t spacing_;
  bool rtl_;
  FontSet& fonts_;
  float size_;
  std::string text_;
  Fold fold_;
  bool complex_ = false;
};

// Only spaces are trimmed; tokenize has already turned tabs into spaces.
void trim_trailing_spaces(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Packs one wrapped paragraph's tokens into line texts.
std::vector<std::string> fill_lines(const std::vector<Token>& tokens, float available, bool bold, std::int32_t spacing,
                                    bool rtl, FontSet& fonts, float size) {
  // Lines must fit `available`; when a token overflows, the line is closed with its trailing
  // spaces trimmed, and a space token that overflowed is dropped rather than moved to the next
  // line.
  std::vector<std::string> lines;
  FillLine line(bold, spacing, rtl, fonts, size);
  auto close = [&](bool trim) {
    std::string t = line.take();
    if (trim) trim_trailing_spaces(t);
    lines.push_back(std::move(t));
  };
  for (const Token& token : tokens) {
    if (token.is_zero_width_space) continue;
    // Spaces never open a line.
    if (token.is_space && line.empty()) continue;
    if (!line.empty()) {
      if (line.measure_with(token.text) <= available) {
        line.append(token.text);
        continue;
      }
      close(true);
      if (token.is_space) continue;
    }
    // An empty line: a token wider than the line is split into clusters.
    if (line.measure_with(token.text) > available) {
      const std::u32string cps = decode_utf32(token.text);
      for (std::size_t i = 0; i < cps.size();) {
        std::size_t j = i + 1;
        while (j < cps.size() && is_attached(cps[j])) ++j;
        const std::string cluster = encode(cps, i, j);
        // Cluster lines are not trimmed, and the last piece stays open so the following tokens can
        // join it.
        if (!line.empty() && line.measure_with(cluster) > available) close(false);
        line.append(cluster);
        i = j;
      }
    } else {
      line.append(token.text);
    }
  }
  std::string last = line.take();
  trim_trailing_spaces(last);
  // The trimmed last line is kept if it has text or is the only line, so an empty paragraph still
  // makes one line.
  if (!last.empty() || lines.empty()) lines.push_back(std::move(last));
  return lines;
}

// ---- Line rendering and placement ----

struct DisplayGlyph {
  // A mark has zero advance and is drawn centred over the glyph before it.
  SharedRaster glyph = empty_raster();
  char32_t ch = 0;
  std::int64_t advance = 0;
  bool zero_advance = false;
};

struct LineBox {
  // A box holds either a shaped run image in `run` or one glyph per character in `glyphs`; `line`
  // points into the caller's lines.
  const Line* line = nullptr;
  std::optional<ShapedRunBitmap> run;
  std::vector<DisplayGlyph> glyphs;
  std::int64_t width = 0;
  std::int64_t ascent = 0;
  std::int64_t descent = 0;
};

LineBox make_box(const Line& line, FontSet& fonts, const render::TextLayoutStyle& style) {
  LineBox box;
  box.line = &line;
  const float size = line.style.size;
  // Outline width counts for at most 3 pixels of room.
  const std::int64_t o = std::min<std::uint32_t>(line.style.outline_width, 3);
  std::int64_t a = 0, d = 0;
  if (const auto lm = fonts.line_metrics(size)) {
    a = ceil_px(lm->ascent);
    d = std::max<std::int64_t>(ceil_px(-lm->descent), 0);
  } else {
    a = ceil_px(0.84f * size);
    d = ceil_px(0.24f * size);
  }
  // The box is at least 0.78 × size above and 0.22 × size below the baseline, whatever the face
  // reports.
  const std::int64_t base_ascent = std::max(ceil_px(0.78f * size), a);
  const std::int64_t base_descent = std::max(ceil_px(0.22f * size), d);

  if (!line.text.empty() && needs_complex_shaping(line.text)) {
    box.run = shape_complex_run(line.text, line.right_to_left, size, 1.0f);
    if (box.run && style.wrap) {
      const ShapedRunBitmap& r = *box.run;
      // n is the widest extent of the run: the bitmap, the rounded advance, or the bitmap shifted
      // by its offset.
      const std::int64_t n = std::max({static_cast<std::int64_t>(r.width), ceil_px(r.advance),
                                       static_cast<std::int64_t>(r.offset_x) + r.width});
      if (n > static_cast<std::int64_t>(style.max_width)) {
        // For example, max_width 300 and n 400 give 298 / 400 = 0.745; n 500 gives 0.596, raised
        // to 0.72. If reshaping fails, the first run is kept.
        const float squeeze =
            std::clamp((static_cast<float>(style.max_width) - 2.0f) / static_cast<float>(n), kMinSqueeze, 1.0f);
        if (auto again = shape_complex_run(line.text, line.right_to_left, size, squeeze)) box.run = std::move(again);
      }
    }
    if (box.run) {
      const ShapedRunBitmap& r = *box.run;
      box.width = std::max({static_cast<std::int64_t>(r.offset_x) + r.width, static_cast<std::int64_t>(r.width),
                            ceil_px(r.advance)});
      // The box leaves room for the bitmap from offset_y, plus outline and one pixel, but is never
      // smaller than the base ascent or descent.
      box.ascent = std::max(o + 1 - r.offset_y, base_ascent);
      box.descent = std::max(o + 1 + static_cast<std::int64_t>(r.height) + r.offset_y, base_descent);
      return box;
    }
  }

  // A glyph line: the display order, Arabic forms applied, one glyph per character.
  const std::u32string cps = decode_utf32(line.text);
  // One strong right-to-left character switches the line's whole visual order.
  const bool rtl_order = std::any_of(cps.begin(), cps.end(), [](char32_t c) { return is_strong_rtl(c); });
  box.ascent = base_ascent + o + 1;
  box.descent = base_descent + o;
  const std::int64_t extra = (line.style.bold ? 1 : 0) + static_cast<std::int64_t>(style.letter_spacing);
  for (const VisualChar& v : order_visual_chars(line.text, rtl_order)) {
    if (is_invisible_format(v.ch)) continue;
    DisplayGlyph g;
    g.glyph = raster_or_empty(fonts.choose_face_shared(v.ch, size));
    g.ch = v.ch;
    g.zero_advance = v.is_mark;
    const RasterGlyph& raster = *g.glyph;
    // The ascent grows to each glyph's top (height + ymin) plus the outline, and the descent to
    // any ink below the baseline.
    box.ascent = std::max(box.ascent, static_cast<std::int64_t>(raster.metrics.height) + raster.metrics.ymin + o + 1);
    if (raster.metrics.ymin < 0) box.descent = std::max(box.descent, o - raster.metrics.ymin);
    g.advance = g.zero_advance ? 0 : glyph_advance(raster) + extra;
    box.width += g.advance;
    box.glyphs.push_back(std::move(g));
  }
  return box;
}

render::LayoutRunImage make_run_image(const Line& line, const ShapedRunBitmap& r, std::int64_t x, std::int64_t baseline) {
  const render::TextRunStyle& st = line.style;
  render::LayoutRunImage out;
  out.text = line.text;
  out.coverage = r.coverage;
  out.bitmap_width = r.width;
  out.bitmap_height = r.height;
  out.offset_x = r.offset_x;
  out.offset_y = r.offset_y;
  out.advance = r.advance;
  out.font_name = line.font_name;
  out.shadow_dx = st.shadow_dx;
  out.shadow_dy = st.shadow_dy;
  out.size = st.size;
  out.colour = st.colour;
  out.outline_width = st.outline_width;
  out.outline = st.outline;
  out.outline_colour = st.outline_colour;
  out.shadow = st.shadow;
  out.shadow_colour = st.shadow_colour;
  out.bold = st.bold;
  out.italic = st.italic;
  out.underline = st.underline;
  out.strikethrough = st.strikethrough;
  out.x = to_i32(x);
  out.baseline_y = to_i32(baseline);
  out.right_to_left = line.right_to_left;
  return out;
}

render::TextLayout render_lines(const std::vector<Line>& lines, FontSet& fonts, const render::TextLayoutStyle& style,
                                std::int64_t gap) {
  std::vector<LineBox> boxes;
  boxes.reserve(lines.size());
  std::int64_t widest = 0;
  for (const Line& line : lines) {
    // `boxes` is reserved for every line, so the `line` pointers stay valid while the boxes are
    // made.
    boxes.push_back(make_box(line, fonts, style));
    widest = std::max(widest, boxes.back().width);
  }
  std::int64_t layout_width = style.wrap ? std::max<std::int64_t>(style.max_width, widest) : widest;
  if (layout_width < 2) layout_width = 1;

  render::TextLayout out;
  std::size_t glyphs = 0;
  for (const LineBox& box : boxes) glyphs += box.glyphs.size();
  out.glyphs.reserve(glyphs);
  std::int64_t y = 0;
  for (const LineBox& box : boxes) {
    const Line& line = *box.line;
    const std::int64_t height = std::max<std::int64_t>(box.ascent + box.descent, 1);
    const std::int64_t baseline = y + box.ascent;
    const std::int64_t underline_y = baseline + 2;
    const std::int64_t strike_y = baseline + (floor_div(box.ascent, 3) - box.ascent) / 2;
    render::TextAlign align = style.align;
    // Left-aligned right-to-left lines are flushed right; centre and right are unchanged.
    if (line.right_to_left && align == render::TextAlign::Left) align = render::TextAlign::Right;
    const std::int64_t free = std::max<std::int64_t>(layout_width - box.width, 0);
    if (box.run) {
      const ShapedRunBitmap& r = *box.run;
      const std::int64_t ox = r.offset_x;
      const std::int64_t bw = r.width;
      std::int64_t x0 = 0;
      if (align == render::TextAlign::Centre) {
        // A run is centred by its bitmap width and then shifted back by its offset.
        x0 = floor_div(std::max<std::int64_t>(layout_width - bw, 0), 2) - ox;
      } else if (align != render::TextAlign::Left) {
        // Flush right uses the wider of the box and the shifted bitmap; layout 300, box 120,
        // bitmap 110 at offset 4 gives 180.
        x0 = layout_width - std::max(box.width, bw + ox);
      }
      // This keeps the bitmap's left edge (x0 + offset) from going below 0.
      x0 = std::max(x0, -ox);
      out.run_images.push_back(make_run_image(line, r, x0, baseline));
    } else {
      std::int64_t pen = align == render::TextAlign::Left ? 0 : align == render::TextAlign::Centre ? floor_div(free, 2) : free;
      std::int64_t centre = pen;
      const render::TextRunStyle& st = line.style;
      for (const DisplayGlyph& g : box.glyphs) {
        std::int64_t x = pen;
        // For a mark after a glyph at pen 40 with advance 14, the centre is 47; a mark 6 wide with
        // xmin 1 goes to 47 − 3 − 1 = 43, clamped at 0.
        if (g.zero_advance) {
          // Centred over the glyph before it.
          x = std::max<std::int64_t>(centre - static_cast<std::int64_t>(g.glyph->metrics.width / 2) - g.glyph->metrics.xmin, 0);
        } else {
          centre = pen + g.advance / 2;
          // Decorations follow each advancing glyph, so marks add none.
          if (st.underline) out.decorations.push_back({to_i32(pen), to_i32(underline_y), to_i32(g.advance), st.colour});
          if (st.strikethrough) out.decorations.push_back({to_i32(pen), to_i32(strike_y), to_i32(g.advance), st.colour});
        }
        out.glyphs.push_back(make_glyph(g.glyph, line.font_name, st, st.size, g.ch, x, baseline, g.advance));
        pen += g.advance;
      }
    }
    y += height + gap;
  }
  out.width = to_u32(layout_width);
  out.height = to_u32(std::max<std::int64_t>(y - gap, 1));
  return out;
}

render::TextLayout build_shaped_lines(const std::vector<Paragraph>& paragraphs, FontSet& fonts,
                                      const render::TextLayoutStyle& style, float scale) {
  // The line gap is the line spacing scaled and rounded, and at least 2 pixels.
  const std::int64_t gap =
      std::max<std::int64_t>(base::round_saturate<std::int32_t>(static_cast<float>(style.line_spacing) * scale), kMinLineGap);
  const bool rtl_language = language_is_rtl(style.language);
  std::vector<Line> lines;
  for (const Paragraph& p : paragraphs) {
    render::TextRunStyle st = p.style;
    st.size = base::clamp_float(p.style.size * scale, kMinShapedSize, kMaxShapedSize);
    const bool rtl = rtl_language || is_rtl_paragraph(p.text);
    const std::int64_t o = std::min<std::uint32_t>(p.style.outline_width, 3);
    // The available width leaves the outline on both sides and is at least 24; max_width 300 with
    // outline 1 gives 298.
    const float available =
        static_cast<float>(std::max<std::int64_t>(static_cast<std::int64_t>(style.max_width) - 2 * o, kMinAvailableWidth));
    std::vector<std::string> texts;
    // Without wrapping, each paragraph is one line with invisible format characters removed.
    if (!style.wrap) {
      std::string visible;
      for (char32_t c : decode_utf32(p.text)) {
        if (!is_invisible_format(c)) base::utf8_append(visible, c);
      }
      texts.push_back(std::move(visible));
    } else {
      texts = fill_lines(tokenize(decode_utf32(p.text)), available, st.bold, style.letter_spacing, rtl, fonts, st.size);
    }
    for (std::string& t : texts) lines.push_back({std::move(t), p.font_name, st, rtl});
  }
  return render_lines(lines, fonts, style, gap);
}

}  // namespace

float measure_token_width(std::string_view text, bool bold, std::int32_t letter_spacing, bool right_to_left,
                          FontSet& fonts, float size) {
  // Complex text is shaped and its advance rounded up, plus 2 for bold; text that is not complex,
  // or whose shaping gives no advance, is measured by the fold.
  if (text.empty()) return 0.0f;
  if (needs_complex_shaping(text)) {
    if (const auto advance = measure_complex_run(text, right_to_left, size, 1.0f)) {
      return static_cast<float>(ceil_px(*advance) + (bold ? 2 : 0));
    }
  }
  Fold fold;
  fold_chars(fold, text, bold, letter_spacing, fonts, size);
  return static_cast<float>(fold.width);
}

render::TextLayout layout_text_shaped(const std::vector<render::TextRun>& runs, FontSet& fonts,
                                      const render::TextLayoutStyle& style) {
  if (style.language) fonts.set_preferred_language(style.language);
  const float s = clamped_text_scale(fonts);
  // Paragraphs are built once and reused for each shrink attempt. Unlike the simple path,
  // shrinking needs only a maximum height, whatever the scale.
  const std::vector<Paragraph> paragraphs = build_paragraphs(runs);
  render::TextLayout layout = build_shaped_lines(paragraphs, fonts, style, s);
  if (style.max_height) {
    for (float factor : kShrinkFactors) {
      if (layout.height <= *style.max_height) break;
      layout = build_shaped_lines(paragraphs, fonts, style, factor * s);
    }
  }
  return layout;
}

}  // namespace brv::text
