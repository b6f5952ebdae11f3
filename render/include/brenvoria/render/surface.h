// RgbaSurface: the one pixel container of the engine (decoded images, composed frames,
// transition frames, text images, thumbnails).
//
// Pixels are 8-bit r, g, b, a, row-major, top row first, straight alpha. The byte count is
// always width × height × 4: every constructor checks it, so the pixel loops can index freely.
// Surfaces the renderer creates are at most kMaxSurfaceSide a side and kMaxSurfacePixels in
// all; pixels adopted from a decoder are limited only by a representable byte count.
// A surface shared between holders is shared immutably through SharedSurface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "brenvoria/render/error.h"
#include "brenvoria/render/records.h"

namespace brv::render {

class RgbaSurface {
 public:
  // from_pixels and resize_nearest refuse pixel counts at or above this (2^62), so that the
  // byte count stays representable.
  static constexpr std::uint64_t kMaxAdoptedPixels = std::uint64_t{1} << 62;

  // The empty 0 × 0 surface.
  RgbaSurface() = default;

  // A surface of transparent black pixels; InvalidDimensions beyond the surface limits.
  [[nodiscard]] static std::expected<RgbaSurface, RenderError> create(std::uint32_t width, std::uint32_t height);
  // A surface whose every pixel is `colour` (stored as is, alpha included).
  [[nodiscard]] static std::expected<RgbaSurface, RenderError> new_filled(std::uint32_t width, std::uint32_t height,
                                                                          Packed colour);
  // Adopts `bytes` as the pixels without copying; on failure the bytes are released.
  [[nodiscard]] static std::expected<RgbaSurface, RenderError> from_pixels(std::uint32_t width, std::uint32_t height,
                                                                           std::vector<std::uint8_t> bytes);

  [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
  [[nodiscard]] std::uint32_t height() const noexcept { return height_; }
  [[nodiscard]] bool empty() const noexcept { return width_ == 0 || height_ == 0; }
  [[nodiscard]] std::span<const std::uint8_t> data() const noexcept { return data_; }
  // Mutable access to the pixels; the size cannot change through it.
  [[nodiscard]] std::span<std::uint8_t> pixels() noexcept { return data_; }
  // Hands the pixel buffer over without copying; the surface is left empty (0 x 0).
  [[nodiscard]] std::vector<std::uint8_t> release() && noexcept {
    width_ = 0;
    height_ = 0;
    return std::move(data_);
  }

  // The packed pixel at (x, y); transparent black outside the surface.
  [[nodiscard]] Packed pixel(std::int64_t x, std::int64_t y) const noexcept;
  // Stores a packed pixel at (x, y); does nothing outside the surface.
  void set_pixel(std::int64_t x, std::int64_t y, Packed colour) noexcept;

  // Stores `colour` in every pixel, without blending.
  void fill(Packed colour) noexcept;
  // Fills the part of `rect` inside the surface: an opaque colour is stored, a transparent one
  // changes nothing, anything else is blended source-over on straight alpha.
  void fill_rect(const Rect& rect, Packed colour) noexcept;
  // The outline of `rect`, `line_width` pixels thick, as four fill_rect strips (top, bottom,
  // then the sides when there is room between them).
  void stroke_rect(const Rect& rect, std::uint32_t line_width, Packed colour) noexcept;

  // Bilinear sample at (x, y), pixel centres at whole coordinates; outside coordinates repeat
  // the edge pixels. An empty surface gives transparent black.
  [[nodiscard]] Packed sample_bilinear(float x, float y) const noexcept;

  // A nearest-neighbour copy at a new size (0 counts as 1); the source is unchanged.
  [[nodiscard]] std::expected<RgbaSurface, RenderError> resize_nearest(std::uint32_t width, std::uint32_t height) const;

  // A complete PNG file (truecolour with alpha, 8 bits, deflate level 6, adaptive filters, no
  // ancillary chunks). An empty surface fails with PngEncode.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> encode_png() const;

  friend bool operator==(const RgbaSurface&, const RgbaSurface&) = default;

 private:
  RgbaSurface(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data) noexcept
      : width_(width), height_(height), data_(std::move(data)) {}

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> data_;
};

// A surface shared by several holders (image cache, scene items, published frame); never
// changed once shared.
using SharedSurface = std::shared_ptr<const RgbaSurface>;

// True when a surface of this size may be created by the renderer (both sides within
// kMaxSurfaceSide, area within kMaxSurfacePixels).
[[nodiscard]] bool surface_size_allowed(std::uint64_t width, std::uint64_t height) noexcept;

}  // namespace brv::render
