// The text-layout snapshot: block validation, the content hash behind the revision, the JSON
// document and its cache, and the conversion of a laid-out text into a block body.
#include "brenvoria/text/snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <limits>

#include "brenvoria/base/hash.h"
#include "brenvoria/base/json.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"

namespace brv::text {
namespace {

bool is_continuation_byte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of valid UTF-8 `s` of at most `max` bytes that ends on a character boundary.
std::string_view cut_on_boundary(std::string_view s, std::size_t max) noexcept {
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && is_continuation_byte(s[n])) --n;
  return s.substr(0, n);
}

// True when `offset` (at most the text's length) starts a character or ends the text.
bool on_boundary(std::string_view s, std::uint32_t offset) noexcept {
  return offset == s.size() || !is_continuation_byte(s[offset]);
}

bool finite_box(const TextCluster& c) noexcept {
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.w) && std::isfinite(c.h);
}

// A position in tenths of a pixel: v × 10 in single precision, rounded half away from zero.
float tenths_product(float v) noexcept { return std::round(v * 10.0f); }

// The hashed form of a position: its tenths as a saturated 32-bit integer (NaN gives 0).
std::int32_t hashed_tenths(float v) noexcept { return base::saturate_cast<std::int32_t>(tenths_product(v)); }

// A position in the document: its tenths divided by 10 in single precision, written with one
// decimal and never an exponent. Values whose tenths are not finite (non-finite positions and
// finite ones beyond about 3.4e37, whose product overflows) are written as 0.0, as is -0.
void append_tenths(std::string& out, float v) {
  const float t = tenths_product(v);
  float shown = std::isfinite(t) ? t / 10.0f : 0.0f;
  if (shown == 0.0f) shown = 0.0f;
  fmt::format_to(std::back_inserter(out), "{:.1f}", shown);
}

void hash_u32(std::uint64_t& h, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * base::kFnv64Prime;
}

std::uint64_t hash_content(const std::vector<TextBlock>& blocks, std::uint32_t width, std::uint32_t height) noexcept {
  std::uint64_t h = base::kFnv64Offset;
  hash_u32(h, width);
  hash_u32(h, height);
  hash_u32(h, static_cast<std::uint32_t>(blocks.size()));
  for (const TextBlock& b : blocks) {
    h = base::fnv1a64(b.block_id, h);
    h = (h ^ 0xFF) * base::kFnv64Prime;
    h = base::fnv1a64(text_role_name(b.role), h);
    h = base::fnv1a64(writing_mode_name(b.writing_mode), h);
    h = base::fnv1a64(b.utf8_text, h);
    hash_u32(h, static_cast<std::uint32_t>(b.clusters.size()));
    for (const TextCluster& c : b.clusters) {
      hash_u32(h, c.s);
      hash_u32(h, c.e);
      for (float v : {c.x, c.y, c.w, c.h}) hash_u32(h, static_cast<std::uint32_t>(hashed_tenths(v)));
    }
  }
  return h == 0 ? 1 : h;
}

// Adds 1 with wrap-around, skipping 0.
std::uint64_t next_sequence(std::uint64_t s) noexcept { return s == std::numeric_limits<std::uint64_t>::max() ? 1 : s + 1; }

void append_block(std::string& out, const TextBlock& b) {
  out.append("{\"block_id\":");
  base::append_json_string(out, b.block_id);
  out.append(",\"role\":\"");
  out.append(text_role_name(b.role));
  out.append("\",\"writing_mode\":\"");
  out.append(writing_mode_name(b.writing_mode));
  out.append("\",\"utf8_text\":");
  base::append_json_string(out, b.utf8_text);
  out.append(",\"clusters\":[");
  bool first = true;
  for (const TextCluster& c : b.clusters) {
    if (!first) out.push_back(',');
    first = false;
    fmt::format_to(std::back_inserter(out), "{{\"s\":{},\"e\":{},\"x\":", c.s, c.e);
    append_tenths(out, c.x);
    out.append(",\"y\":");
    append_tenths(out, c.y);
    out.append(",\"w\":");
    append_tenths(out, c.w);
    out.append(",\"h\":");
    append_tenths(out, c.h);
    out.push_back('}');
  }
  out.append("]}");
}

// The document, blocks in list order as long as the whole stays within kMaxSnapshotJsonBytes.
void build_document(std::string& out, const std::vector<TextBlock>& blocks, std::uint64_t sequence,
                    std::uint32_t width, std::uint32_t height) {
  out.clear();
  fmt::format_to(std::back_inserter(out), "{{\"schema\":1,\"sequence\":{},\"canvas_width\":{},\"canvas_height\":{},\"blocks\":[",
                 sequence, width, height);
  std::string block;
  bool first = true;
  for (const TextBlock& b : blocks) {
    block.clear();
    append_block(block, b);
    const std::size_t closing = 2;  // "]}"
    const std::size_t comma = first ? 0 : 1;
    if (out.size() + comma + block.size() + closing > kMaxSnapshotJsonBytes) break;
    if (!first) out.push_back(',');
    out.append(block);
    first = false;
  }
  out.append("]}");
}

float usable_scale(float s) noexcept {
  const float a = std::fabs(s);
  return std::isfinite(a) && a > 0.0001f ? a : 1.0f;
}

std::uint32_t offset_of(const std::string& text) noexcept { return base::saturate_cast<std::uint32_t>(text.size()); }

void end_line(std::string& text) {
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
}

}  // namespace

std::string_view text_role_name(TextRole role) noexcept {
  switch (role) {
    case TextRole::Dialogue: return "dialogue";
    case TextRole::Speaker: return "speaker";
    case TextRole::Choice: return "choice";
    case TextRole::Ui: return "ui";
  }
  return "dialogue";
}

std::string_view writing_mode_name(WritingMode mode) noexcept {
  switch (mode) {
    case WritingMode::Ltr: return "ltr";
    case WritingMode::Rtl: return "rtl";
    case WritingMode::VerticalRl: return "vertical_rl";
  }
  return "ltr";
}

void TextBlockList::upsert(std::string_view block_id, TextRole role, WritingMode writing_mode, std::string_view text,
                           std::vector<TextCluster> clusters) {
  if (text.empty() || clusters.empty()) return;
  // Invalid UTF-8 could not be written as a JSON string; the engine's own texts never are.
  if (!base::is_valid_utf8(text) || !base::is_valid_utf8(block_id)) return;
  text = cut_on_boundary(text, kMaxBlockTextBytes);

  std::vector<TextCluster> kept;
  const std::size_t examined = std::min(clusters.size(), kMaxBlockClusters);
  for (std::size_t i = 0; i < examined; ++i) {
    TextCluster c = clusters[i];
    if (c.s >= c.e || c.e > text.size() || !on_boundary(text, c.s) || !on_boundary(text, c.e) || !finite_box(c))
      continue;
    c.w = std::max(c.w, 1.0f);
    c.h = std::max(c.h, 1.0f);
    kept.push_back(c);
  }
  if (kept.empty()) return;
  block_id = cut_on_boundary(block_id, kMaxBlockIdBytes);

  for (TextBlock& b : blocks_) {
    if (b.block_id == block_id) {
      b.role = role;
      b.writing_mode = writing_mode;
      b.utf8_text.assign(text);
      b.clusters = std::move(kept);
      return;
    }
  }
  if (blocks_.size() >= kMaxTextBlocks) return;
  blocks_.push_back(TextBlock{std::string(block_id), role, writing_mode, std::string(text), std::move(kept)});
}

void TextLayoutSnapshot::State::drop_cache() noexcept { cached = false; }

std::pair<std::uint64_t, bool> TextLayoutSnapshot::State::revision() noexcept {
  if (!stale) return {sequence, shown};
  stale = false;
  shown = !(canvas_width == 0 || canvas_height == 0 || blocks.empty());
  if (!shown) {
    if (has_content && content_hash != 0) {
      sequence = next_sequence(sequence);
      content_hash = 0;
      drop_cache();
    }
    return {sequence, false};
  }
  const std::uint64_t h = hash_content(blocks.blocks(), canvas_width, canvas_height);
  if (sequence == 0 || h != content_hash) {
    sequence = next_sequence(sequence);
    content_hash = h;
    has_content = true;
    drop_cache();
  }
  return {sequence, true};
}

void TextLayoutSnapshot::publish(TextBlockList list, std::uint32_t canvas_width, std::uint32_t canvas_height) noexcept {
  auto state = state_.lock();
  if (state_.poisoned()) return;
  state->canvas_width = canvas_width;
  state->canvas_height = canvas_height;
  state->blocks = std::move(list);
  state->stale = true;
  // The cached document stays while the revision does: it shows only what the revision hashes.
  state->revision();
}

std::int32_t TextLayoutSnapshot::copy_json(std::uint64_t* out_sequence, char* buffer, std::size_t capacity) noexcept {
  auto state = state_.lock();
  if (state_.poisoned()) return -1;
  try {
    const auto [sequence, has_content] = state->revision();
    if (out_sequence != nullptr) *out_sequence = sequence;
    if (!has_content) {
      if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
      return 0;
    }
    if (!state->cached || state->cached_sequence != sequence) {
      build_document(state->cached_json, state->blocks.blocks(), sequence, state->canvas_width, state->canvas_height);
      state->cached = true;
      state->cached_sequence = sequence;
    }
    const std::string& json = state->cached_json;
    const auto length = base::checked_cast<std::int32_t>(json.size());
    if (!length) return -1;
    if (buffer == nullptr) return *length;
    if (capacity > json.size()) {
      std::memcpy(buffer, json.data(), json.size());
      buffer[json.size()] = '\0';
      return *length;
    }
    if (capacity > 0) buffer[0] = '\0';
    return -2;
  } catch (...) {
    // Building the document failed (out of memory): the cache may be half written.
    state->drop_cache();
    state_.mark_poisoned();
    return -1;
  }
}

TextBlockBody to_text_block(const render::TextLayout& layout, float x, float y, float scale_x, float scale_y) {
  const float sx = usable_scale(scale_x);
  const float sy = usable_scale(scale_y);
  TextBlockBody body;
  std::string& text = body.text;

  // Shaped runs: the run's text cut into clusters (a combining mark joins the cluster before
  // it), spread evenly over the run's width, from the right end for right-to-left runs.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (const render::LayoutRunImage& run : layout.run_images) {
    if (run.text.empty()) continue;
    if (run.right_to_left) body.right_to_left = true;
    end_line(text);
    ranges.clear();
    std::string_view rest = run.text;
    while (!rest.empty()) {
      const base::Utf8Step step = base::utf8_decode_one(rest);
      rest.remove_prefix(step.len);
      if (is_invisible_format(step.cp)) continue;
      const std::uint32_t start = offset_of(text);
      base::utf8_append(text, step.cp);
      if (is_combining_mark(step.cp) && !ranges.empty()) {
        ranges.back().second = offset_of(text);
      } else {
        ranges.emplace_back(start, offset_of(text));
      }
    }
    if (ranges.empty()) continue;
    const float run_width = std::max({run.advance, static_cast<float>(run.bitmap_width), 1.0f}) * sx;
    const float cell = std::max(run_width / static_cast<float>(ranges.size()), 1.0f);
    const float top = (static_cast<float>(run.baseline_y) + run.size * -0.84f) * sy + y;
    const float height = std::max(run.size * 1.15f * sy, 1.0f);
    const float left = static_cast<float>(run.x) * sx + x;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      const float kf = static_cast<float>(k);
      const float cx = run.right_to_left ? left + run_width - (kf + 1.0f) * cell : left + kf * cell;
      body.clusters.push_back(TextCluster{ranges[k].first, ranges[k].second, cx, top, cell, height});
    }
  }

  // Glyphs, one cluster per character; a mark with no advance joins the cluster just before it.
  const render::LayoutGlyph* previous = nullptr;
  for (const render::LayoutGlyph& g : layout.glyphs) {
    const char32_t ch = g.ch;
    if (is_invisible_format(ch)) continue;
    if (is_combining_mark(ch) && g.advance == 0 && !body.clusters.empty() && body.clusters.back().e == text.size()) {
      base::utf8_append(text, ch);
      body.clusters.back().e = offset_of(text);
      continue;
    }
    if (previous != nullptr && std::abs(std::int64_t{g.baseline_y} - previous->baseline_y) > 2)
      end_line(text);
    const float width = g.advance > 0 ? static_cast<float>(g.advance) : std::max(g.size * 0.5f, 1.0f);
    const float height = g.size * 1.15f;
    const std::uint32_t start = offset_of(text);
    base::utf8_append(text, ch);
    body.clusters.push_back(TextCluster{start, offset_of(text), static_cast<float>(g.x) * sx + x,
                                        (static_cast<float>(g.baseline_y) + g.size * -0.82f) * sy + y,
                                        std::max(width * sx, 1.0f), std::max(height * sy, 1.0f)});
    previous = &g;
  }
  return body;
}

}  // namespace brv::text
