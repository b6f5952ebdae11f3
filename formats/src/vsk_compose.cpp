// Layer images and frame composition of layered images: a layer's alpha plane or colour key
// turns its colour plane into RGBA, and the visible layers are laid bottom first onto a canvas
// that is transparent or filled with the image's background colour.
#include <algorithm>
#include <cstring>

#include "brenvoria/formats/vsk.h"

namespace brv::formats {

std::expected<Rgba8888Image, FormatError> vsk_layer_image(std::span<const std::uint8_t> colour,
                                                          std::span<const std::uint8_t> alpha,
                                                          std::int32_t layer_trans_color,
                                                          std::int32_t frame_trans_color, std::uint32_t width,
                                                          std::uint32_t height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> out(pixels * 4);
  const bool use_alpha = alpha.size() == pixels;
  const bool keyed = layer_trans_color >= 0 || frame_trans_color >= 0;
  const std::uint32_t key =
      static_cast<std::uint32_t>(layer_trans_color >= 0 ? layer_trans_color : frame_trans_color) & 0xFFFFFFu;
  const std::size_t full = std::min(pixels, colour.size() / 3);
  const std::uint8_t* c = colour.data();
  std::uint8_t* o = out.data();
  for (std::size_t i = 0; i < full; ++i) {
    o[i * 4] = c[i * 3];
    o[i * 4 + 1] = c[i * 3 + 1];
    o[i * 4 + 2] = c[i * 3 + 2];
  }
  // A short colour plane: the missing bytes read as 0.
  for (std::size_t b = full * 3; b < std::min(colour.size(), pixels * 3); ++b) o[(b / 3) * 4 + b % 3] = c[b];
  if (use_alpha) {
    for (std::size_t i = 0; i < pixels; ++i) o[i * 4 + 3] = alpha[i];
  } else if (!keyed) {
    for (std::size_t i = 0; i < pixels; ++i) o[i * 4 + 3] = 255;
  } else {
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t rgb = o[i * 4] | (static_cast<std::uint32_t>(o[i * 4 + 1]) << 8) |
                                (static_cast<std::uint32_t>(o[i * 4 + 2]) << 16);
      o[i * 4 + 3] = rgb == key ? 0 : 255;
    }
  }
  return Rgba8888Image::from_vec(width, height, std::move(out));
}

Rgba8888Image compose_vsk_frame(const VeskFrame& frame, const VeskHeader& header,
                                std::span<const VeskLayerImage> layers) {
  const std::uint32_t w = frame.width;
  const std::uint32_t h = frame.height;
  std::uint32_t fill = 0;
  const bool keyed_or_alpha = std::any_of(layers.begin(), layers.end(), [](const VeskLayerImage& l) {
    return l.visible && (l.alpha_on || l.trans_color >= 0);
  });
  if (frame.trans_color < 0 && !header.not_fill_bg && !keyed_or_alpha && header.bg_color >= 0) {
    fill = (static_cast<std::uint32_t>(header.bg_color) & 0xFFFFFFu) | 0xFF000000u;
  }
  // The canvas, filled a whole pixel at a time (a transparent one is just zeroed memory).
  Rgba8888Image canvas;
  canvas.width = w;
  canvas.height = h;
  canvas.data.resize(static_cast<std::size_t>(w) * h * 4);
  if (fill != 0) {
    const std::uint8_t px[4] = {static_cast<std::uint8_t>(fill), static_cast<std::uint8_t>(fill >> 8),
                                static_cast<std::uint8_t>(fill >> 16), static_cast<std::uint8_t>(fill >> 24)};
    for (std::size_t i = 0; i < canvas.data.size(); i += 4) std::memcpy(canvas.data.data() + i, px, 4);
  }
  for (const auto& layer : layers) {
    if (!layer.visible || layer.alpha == 0 || layer.image.data.empty()) continue;
    const std::uint32_t lw = layer.image.width;
    const std::uint32_t lh = layer.image.height;
    const std::uint32_t opacity = layer.alpha;
    // The columns and rows of the layer that land on the canvas, in 64 bits so that no sum
    // of a position and an index can overflow.
    const std::int64_t left = layer.left;
    const std::int64_t top = layer.top;
    const std::int64_t x_begin = std::max<std::int64_t>(0, -left);
    const std::int64_t x_end = std::min<std::int64_t>(lw, static_cast<std::int64_t>(w) - left);
    const std::int64_t y_begin = std::max<std::int64_t>(0, -top);
    const std::int64_t y_end = std::min<std::int64_t>(lh, static_cast<std::int64_t>(h) - top);
    if (x_begin >= x_end || y_begin >= y_end) continue;
    for (std::int64_t y = y_begin; y < y_end; ++y) {
      const std::uint8_t* src = layer.image.data.data() + (static_cast<std::size_t>(y) * lw + x_begin) * 4;
      std::uint8_t* dst = canvas.data.data() + (static_cast<std::size_t>(y + top) * w + (x_begin + left)) * 4;
      for (std::int64_t x = x_begin; x < x_end; ++x, src += 4, dst += 4) {
        const std::uint32_t p = src[3] * opacity;
        if (p < 128) continue;
        const std::uint32_t s = (p + 127) / 255;
        const std::uint32_t da = dst[3];
        if (s == 255 || da == 0) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
          dst[3] = static_cast<std::uint8_t>(s);
          continue;
        }
        const std::uint32_t t = (255 - s) * da;
        const std::uint32_t out_a = std::min<std::uint32_t>(255, s + (t + 127) / 255);
        const std::uint32_t dd = out_a * 255;
        for (int ch = 0; ch < 3; ++ch) {
          dst[ch] = static_cast<std::uint8_t>((dst[ch] * t + src[ch] * s * 255 + dd / 2) / dd);
        }
        dst[3] = static_cast<std::uint8_t>(out_a);
      }
    }
  }
  return canvas;
}

}  // namespace brv::formats
