// RgbaSurface: constructors, rectangle fills, bilinear sampling and nearest-neighbour resizing.
#include "brenvoria/render/surface.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "blend_rows.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/render/blend.h"
#include "pixel_ops.h"

namespace brv::render {

namespace limits = base::limits;

// Taken as u64 so that u32 sides are multiplied without wrapping. A zero side passes, so a 0×0
// surface is allowed.
bool surface_size_allowed(std::uint64_t width, std::uint64_t height) noexcept {
  return width <= limits::kMaxSurfaceSide && height <= limits::kMaxSurfaceSide &&
         width * height <= limits::kMaxSurfacePixels;  // both sides <= 2^14, so no overflow
}

namespace {

// Byte count of a width × height surface, none when not representable.
std::optional<std::size_t> byte_count(std::uint32_t width, std::uint32_t height) {
  // Empty when width × height × 4 does not fit in size_t. For sizes that surface_size_allowed
  // accepts, it always fits.
  return base::checked_mul(width, height, 4);
}

// Fills one row of `count` pixels with a packed colour.
void store_row(std::uint8_t* row, std::size_t count, Packed c) noexcept {
  // Storing through a four-byte array puts the channels in memory order whatever the layout of
  // Packed. When all four bytes are equal, for example 0 or opaque white, one memset fills the
  // row.
  std::uint8_t px[4];
  detail::store_px(px, c);
  if (px[0] == px[1] && px[1] == px[2] && px[2] == px[3]) {
    std::memset(row, px[0], count * 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) std::memcpy(row + i * 4, px, 4);
}

}  // namespace

// byte_count is dereferenced without a check because the size test above bounds the area.
std::expected<RgbaSurface, RenderError> RgbaSurface::create(std::uint32_t width, std::uint32_t height) {
  if (!surface_size_allowed(width, height)) return std::unexpected(RenderError::invalid_dimensions(width, height));
  return RgbaSurface(width, height, std::vector<std::uint8_t>(*byte_count(width, height), 0));
}

std::expected<RgbaSurface, RenderError> RgbaSurface::new_filled(std::uint32_t width, std::uint32_t height,
                                                                Packed colour) {
  auto s = create(width, height);
  if (s) s->fill(colour);
  return s;
}

// The buffer is adopted under kMaxAdoptedPixels, not under the surface side and area limits. Its
// length must match exactly: a 2×3 surface needs 24 bytes, and 23 bytes gives
// pixel_buffer_mismatch(24, 23).
std::expected<RgbaSurface, RenderError> RgbaSurface::from_pixels(std::uint32_t width, std::uint32_t height,
                                                                 std::vector<std::uint8_t> bytes) {
  const std::uint64_t count = std::uint64_t{width} * height;  // u32 × u32 fits in 64 bits
  const auto expected = byte_count(width, height);
  if (count >= kMaxAdoptedPixels || !expected) return std::unexpected(RenderError::invalid_dimensions(width, height));
  if (bytes.size() != *expected) return std::unexpected(RenderError::pixel_buffer_mismatch(*expected, bytes.size()));
  return RgbaSurface(width, height, std::move(bytes));
}

// Reads outside the surface give 0, transparent black, and set_pixel ignores writes outside it.
// The 64-bit coordinates let callers pass any offset without wrapping.
Packed RgbaSurface::pixel(std::int64_t x, std::int64_t y) const noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::uint8_t* p = data_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 4;
  return detail::load_px(p);
}

void RgbaSurface::set_pixel(std::int64_t x, std::int64_t y, Packed colour) noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  detail::store_px(data_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 4, colour);
}

// Overwrites every pixel, alpha included, without blending, unlike fill_rect.
void RgbaSurface::fill(Packed colour) noexcept {
  if (empty()) return;
  store_row(data_.data(), std::size_t{width_} * height_, colour);
}

namespace {

// fill_rect on 64-bit coordinates, so that stroke strips computed from a rectangle near the
// i32 limits are placed exactly instead of wrapping.
void fill_rect64(std::uint8_t* data, std::uint32_t sw, std::uint32_t sh, std::int64_t x, std::int64_t y, std::int64_t w,
                 std::int64_t h, Packed colour) noexcept {
  // Clips to the surface. x + w is computed in 64 bits, so values near the i32 limits cannot wrap.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(sw, x + w);
  const std::int64_t y1 = std::min<std::int64_t>(sh, y + h);
  if (x1 <= x0 || y1 <= y0) return;
  // Alpha 0 changes nothing, alpha 255 stores the colour directly, and any other alpha blends row
  // by row.
  const std::uint32_t a = alpha_of(colour);
  if (a == 0) return;
  const auto cols = static_cast<std::size_t>(x1 - x0);
  const std::size_t stride = std::size_t{sw} * 4;
  if (a == 255) {
    for (std::int64_t row = y0; row < y1; ++row)
      store_row(data + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x0) * 4, cols, colour);
    return;
  }
  // Source over destination on straight alpha; the destination alpha does not weight the colour.
  for (std::int64_t row = y0; row < y1; ++row) {
    detail::fill_row_over(data + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x0) * 4, cols,
                          colour);
  }
}

}  // namespace

void RgbaSurface::fill_rect(const Rect& rect, Packed colour) noexcept {
  fill_rect64(data_.data(), width_, height_, rect.x, rect.y, rect.width, rect.height, colour);
}

// The thickness is the smallest of line_width and the two sides. The top and bottom strips span
// the full width, and the side strips fill only the rows between them, so a translucent corner is
// blended once. Example: a 10×10 rectangle with width 2 fills rows 0–1 and 8–9, then columns 0–1
// and 8–9 over rows 2–7. When h ≤ 2t there are no side strips.
void RgbaSurface::stroke_rect(const Rect& rect, std::uint32_t line_width, Packed colour) noexcept {
  if (line_width == 0 || rect.width == 0 || rect.height == 0) return;
  const std::int64_t t = std::min({line_width, rect.width, rect.height});
  const std::int64_t x = rect.x;
  const std::int64_t y = rect.y;
  const std::int64_t w = rect.width;
  const std::int64_t h = rect.height;
  std::uint8_t* d = data_.data();
  fill_rect64(d, width_, height_, x, y, w, t, colour);
  fill_rect64(d, width_, height_, x, y + h - t, w, t, colour);
  if (h > 2 * t) {
    fill_rect64(d, width_, height_, x, y + t, t, h - 2 * t, colour);
    fill_rect64(d, width_, height_, x + w - t, y + t, t, h - 2 * t, colour);
  }
}

// Returns 0 for an empty surface, because detail::bilinear needs at least one pixel.
Packed RgbaSurface::sample_bilinear(float x, float y) const noexcept {
  if (empty()) return 0;
  return detail::bilinear(data_.data(), width_, height_, x, y);
}

// A requested zero side becomes 1, and an unchanged size returns a copy. Source column x × sw /
// width is rounded down: shrinking 4 columns to 2 takes columns 0 and 2. An empty source yields
// transparent black.
std::expected<RgbaSurface, RenderError> RgbaSurface::resize_nearest(std::uint32_t width, std::uint32_t height) const {
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  if (width == width_ && height == height_) return *this;
  const std::uint64_t count = std::uint64_t{width} * height;
  // Beyond the representable limit, a requested size (it may come from a script) is also held
  // to the renderer's own area cap: the result is allocated here, and a hostile size must not
  // be able to ask for gigabytes.
  if (count >= kMaxAdoptedPixels || count > limits::kMaxSurfacePixels)
    return std::unexpected(RenderError::invalid_dimensions(width, height));
  // Dereferenced without a check because the count test above holds the area under
  // kMaxSurfacePixels.
  std::vector<std::uint8_t> out(*byte_count(width, height), 0);
  const std::uint64_t sw = std::max<std::uint64_t>(width_, 1);
  const std::uint64_t sh = std::max<std::uint64_t>(height_, 1);
  if (!empty()) {
    const std::size_t src_stride = std::size_t{width_} * 4;
    for (std::uint64_t y = 0; y < height; ++y) {
      const std::uint64_t sy = std::min(y * sh / height, sh - 1);
      const std::uint8_t* src_row = data_.data() + sy * src_stride;
      std::uint8_t* dst = out.data() + y * std::uint64_t{width} * 4;
      for (std::uint64_t x = 0; x < width; ++x) {
        const std::uint64_t sx = std::min(x * sw / width, sw - 1);
        std::memcpy(dst + x * 4, src_row + sx * 4, 4);
      }
    }
  }
  return RgbaSurface(width, height, std::move(out));
}

}  // namespace brv::render
