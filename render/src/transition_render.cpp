// FlipTransition::render_frame and the renderers that mix colours: fade, fade through a
// colour, flash, dither, mosaic and rule mask. The geometric renderers are in
// transition_geometric.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

#include "brenvoria/base/num.h"
#include "brenvoria/render/transition.h"
#include "transition_pixels.h"

namespace brv::render {

namespace {

// Lower bounds that render_frame applies to stored parameters (which may come from a save).
constexpr std::uint32_t kMinBlindsBands = 1;
constexpr std::uint32_t kMinGridCell = 4;
constexpr std::uint32_t kMinMosaicBlock = 2;
constexpr std::uint32_t kMinRandomBlock = 8;

}  // namespace

namespace detail {

void render_fade(const Frames& f, float p) noexcept {
  const std::uint32_t w = weight(p);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    std::uint8_t* out = f.out_row(y);
    for_each_piece(f.from, f.to, y, f.width,
                   [&](std::uint32_t x0, std::uint32_t x1, const std::uint8_t* a, const std::uint8_t* b) {
                     const std::size_t o = std::size_t{x0} * 4;
                     mix_bytes(out + o, a + o, b + o, std::size_t{x1 - x0} * 4, w);
                   });
  }
}

void render_fade_color(const Frames& f, Color colour, float p) {
  // One output-wide row of the colour, repeated down the height.
  std::vector<std::uint8_t> colour_row(std::size_t{f.width} * 4);
  for (std::size_t i = 0; i < colour_row.size(); i += 4) store_px(colour_row.data() + i, colour.packed());
  const FrameView solid{colour_row.data(), f.width, f.height, 0};
  const bool first_half = p < 0.5f;
  const std::uint32_t w = first_half ? weight(2.0f * p) : weight(2.0f * (p - 0.5f));
  const FrameView& a = first_half ? f.from : solid;
  const FrameView& b = first_half ? solid : f.to;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    std::uint8_t* out = f.out_row(y);
    for_each_piece(a, b, y, f.width,
                   [&](std::uint32_t x0, std::uint32_t x1, const std::uint8_t* ra, const std::uint8_t* rb) {
                     const std::size_t o = std::size_t{x0} * 4;
                     mix_bytes(out + o, ra + o, rb + o, std::size_t{x1 - x0} * 4, w);
                   });
  }
}

void render_flash(const Frames& f, float p) noexcept {
  const bool first_half = p < 0.5f;
  const FrameView& source = first_half ? f.from : f.to;
  const std::uint32_t g = first_half ? weight(2.0f * p) : weight(2.0f * (1.0f - p));
  const FrameView white{kWhiteRow.data(), f.width, f.height, 0};
  for (std::uint32_t y = 0; y < f.height; ++y) {
    std::uint8_t* out = f.out_row(y);
    for_each_piece(source, white, y, f.width,
                   [&](std::uint32_t x0, std::uint32_t x1, const std::uint8_t* a, const std::uint8_t* b) {
                     const std::size_t o = std::size_t{x0} * 4;
                     mix_bytes(out + o, a + o, b + o, std::size_t{x1 - x0} * 4, g);
                   });
  }
}

void render_dither(const Frames& f, float p) noexcept {
  // Ordered 4 × 4 dither: pixel (x, y) shows `to` once its threshold is below h = floor(16p).
  static constexpr std::uint8_t kThreshold[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const auto h = static_cast<std::uint32_t>(std::clamp(std::floor(16.0f * p), 0.0f, 255.0f));
  for (std::uint32_t y = 0; y < f.height; ++y) {
    std::uint8_t* out = f.out_row(y);
    const std::uint8_t* th = kThreshold[y % 4];
    // Byte mask per column phase: 0xFF where the pixel shows `to`.
    std::uint32_t take_to[4];
    for (int i = 0; i < 4; ++i) take_to[i] = th[i] < h ? 0xFFFF'FFFFu : 0u;
    for_each_piece(f.from, f.to, y, f.width,
                   [&](std::uint32_t x0, std::uint32_t x1, const std::uint8_t* a, const std::uint8_t* b) {
                     for (std::uint32_t x = x0; x < x1; ++x) {
                       std::uint32_t pa;
                       std::uint32_t pb;
                       std::memcpy(&pa, a + std::size_t{x} * 4, 4);
                       std::memcpy(&pb, b + std::size_t{x} * 4, 4);
                       const std::uint32_t m = take_to[x % 4];
                       const std::uint32_t v = (pb & m) | (pa & ~m);
                       std::memcpy(out + std::size_t{x} * 4, &v, 4);
                     }
                   });
  }
}

void render_mosaic(const Frames& f, std::uint32_t max_block, float p) noexcept {
  // The block grows on `from` up to max_block at p = 0.5, then shrinks on `to`.
  const bool first_half = p < 0.5f;
  const FrameView& source = first_half ? f.from : f.to;
  const auto grow = static_cast<float>(max_block - 1);
  const float b = first_half ? grow * (2.0f * p) : grow * 2.0f * (1.0f - p);
  const std::uint64_t s = std::uint64_t{base::round_saturate<std::uint32_t>(b)} + 1;
  const std::uint64_t half = s / 2;
  if (s == 1) {
    for (std::uint32_t y = 0; y < f.height; ++y) copy_span(f.out_row(y), source, y, 0, f.width);
    return;
  }
  for (std::uint64_t y0 = 0; y0 < f.height; y0 += s) {
    const std::uint64_t sy = std::min<std::uint64_t>(y0 + half, f.height - 1);
    std::uint8_t* first = f.out_row(static_cast<std::uint32_t>(y0));
    for (std::uint64_t x0 = 0; x0 < f.width; x0 += s) {
      const std::uint64_t sx = std::min<std::uint64_t>(x0 + half, f.width - 1);
      const Packed v = source.at(sx, sy);
      const std::uint64_t x1 = std::min<std::uint64_t>(x0 + s, f.width);
      for (std::uint64_t x = x0; x < x1; ++x) store_px(first + x * 4, v);
    }
    // The other rows of the block row repeat the first.
    const std::uint64_t y1 = std::min<std::uint64_t>(y0 + s, f.height);
    for (std::uint64_t y = y0 + 1; y < y1; ++y) {
      std::memcpy(f.out_row(static_cast<std::uint32_t>(y)), first, std::size_t{f.width} * 4);
    }
  }
}

void render_rule_mask(const Frames& f, const FrameView& rule, float feather, bool invert, float p) {
  // Dark rule pixels change first; the feather softens the edge over a luminance band of its
  // width, and the edge A runs from −f/2 to 1 + f/2 so that both ends are pure frames.
  const float fe = base::clamp_float(feather, 0.0f, 0.5f);
  const bool hard = fe <= 0.0001f;
  const float edge = -0.5f * fe + (1.0f + fe) * p;
  const auto weight_of = [&](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    float l =
        (0.299f * static_cast<float>(red) + 0.587f * static_cast<float>(green) + 0.114f * static_cast<float>(blue)) /
        255.0f;
    if (invert) l = 1.0f - l;
    if (hard) return static_cast<std::uint8_t>(p >= l ? 255 : 0);
    return static_cast<std::uint8_t>(weight(base::clamp_float((edge - l) / fe + 0.5f, 0.0f, 1.0f)));
  };
  // Rule images are grey levels: the weights of the 256 greys are worked out once.
  std::array<std::uint8_t, 256> grey_weight{};
  for (std::uint32_t v = 0; v < 256; ++v) grey_weight[v] = weight_of(v, v, v);

  // The weights of one output row, one per byte so the mix loop needs no lookup.
  std::vector<std::uint8_t> weights(std::size_t{f.width} * 4);
  const bool has_pixels = rule.width > 0 && rule.height > 0;
  // A rule without pixels has luminance 0 everywhere.
  if (!has_pixels) std::memset(weights.data(), weight_of(0, 0, 0), weights.size());
  const std::uint32_t period = has_pixels ? std::min(rule.width, f.width) : 0;
  std::uint32_t cached_rule_row = UINT32_MAX;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const std::uint32_t ry = has_pixels ? y % rule.height : 0;
    if (has_pixels && ry != cached_rule_row) {
      cached_rule_row = ry;
      // A word per pixel: a grey pixel (red = green = blue) takes its weight from the table,
      // and the weight byte is repeated into all four bytes by one multiply.
      const std::uint8_t* const src = rule.row(ry);
      std::uint8_t* const row = weights.data();
      for (std::uint32_t x = 0; x < period; ++x) {
        std::uint32_t px;
        std::memcpy(&px, src + std::size_t{x} * 4, 4);
        const bool grey = ((px ^ (px >> 8)) & 0xFFFFu) == 0;
        const std::uint32_t w = grey ? grey_weight[px & 0xFFu]
                                     : weight_of(px & 0xFFu, (px >> 8) & 0xFFu, (px >> 16) & 0xFFu);
        const std::uint32_t word = w * 0x0101'0101u;
        std::memcpy(row + std::size_t{x} * 4, &word, 4);
      }
      // Tile the first period across the row.
      for (std::size_t done = std::size_t{period} * 4; done < weights.size();) {
        const std::size_t n = std::min(done, weights.size() - done);
        std::memcpy(weights.data() + done, weights.data(), n);
        done += n;
      }
    }
    std::uint8_t* out = f.out_row(y);
    for_each_piece(f.from, f.to, y, f.width,
                   [&](std::uint32_t x0, std::uint32_t x1, const std::uint8_t* a, const std::uint8_t* b) {
                     const std::size_t o = std::size_t{x0} * 4;
                     mix_bytes_weighted(out + o, a + o, b + o, weights.data() + o, std::size_t{x1 - x0} * 4);
                   });
  }
}

}  // namespace detail

std::expected<RgbaSurface, RenderError> FlipTransition::render_frame(float progress) const {
  using K = TransitionKind;
  const float p = base::clamp_float(progress, 0.0f, 1.0f);
  if (p <= 0.0f) return from;
  if (p >= 1.0f || std::holds_alternative<K::Instant>(kind.value)) return to;

  const std::uint32_t width = std::max(from.width(), to.width());
  const std::uint32_t height = std::max(from.height(), to.height());
  auto out = RgbaSurface::create(width, height);
  if (!out) return out;
  if (out->empty()) return out;

  const detail::Frames f{detail::FrameView::of(from), detail::FrameView::of(to), out->pixels().data(), width, height};
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, K::Instant> || std::is_same_v<T, K::Fade>) {
          detail::render_fade(f, p);
        } else if constexpr (std::is_same_v<T, K::FadeColor>) {
          detail::render_fade_color(f, k.color, p);
        } else if constexpr (std::is_same_v<T, K::Wipe>) {
          detail::render_wipe(f, k.direction, p);
        } else if constexpr (std::is_same_v<T, K::Slide>) {
          detail::render_slide(f, k.direction, p);
        } else if constexpr (std::is_same_v<T, K::Blinds>) {
          detail::render_blinds(f, k.orientation, std::max(k.bands, kMinBlindsBands), p);
        } else if constexpr (std::is_same_v<T, K::Grid>) {
          detail::render_grid(f, std::max(k.cell_size, kMinGridCell), k.orientation, p);
        } else if constexpr (std::is_same_v<T, K::Dither>) {
          detail::render_dither(f, p);
        } else if constexpr (std::is_same_v<T, K::Flash>) {
          detail::render_flash(f, p);
        } else if constexpr (std::is_same_v<T, K::Ripple>) {
          detail::render_ripple(f, k.amplitude, p);
        } else if constexpr (std::is_same_v<T, K::RuleMask>) {
          if (rule) {
            detail::render_rule_mask(f, detail::FrameView::of(*rule), k.feather, k.invert, p);
          } else {
            detail::render_fade(f, p);
          }
        } else if constexpr (std::is_same_v<T, K::Mosaic>) {
          detail::render_mosaic(f, std::max(k.max_block, kMinMosaicBlock), p);
        } else if constexpr (std::is_same_v<T, K::Iris>) {
          detail::render_iris(f, k.open, p);
        } else if constexpr (std::is_same_v<T, K::Clockhand>) {
          detail::render_fan(f, false, p);
        } else if constexpr (std::is_same_v<T, K::Fan>) {
          detail::render_fan(f, k.is_double, p);
        } else {
          static_assert(std::is_same_v<T, K::RandomBlocks>);
          detail::render_random_blocks(f, std::max(k.block_size, kMinRandomBlock), k.coil, p);
        }
      },
      kind.value);
  return out;
}

}  // namespace brv::render
