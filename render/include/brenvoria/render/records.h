// Small value records shared by component state and the renderer: colours, rectangles, colour
// tones, blend modes and map regions.
//
// A colour passed as one 32-bit value is packed r | g << 8 | b << 16 | a << 24, which is how
// the four bytes r, g, b, a of a pixel read as one little-endian word. `Color` stays a record;
// the renderer packs it at its boundary with `Color::packed`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brv::render {

// A packed colour or pixel: r | g << 8 | b << 16 | a << 24.
using Packed = std::uint32_t;

constexpr Packed pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
  return static_cast<Packed>(r) | (static_cast<Packed>(g) << 8) | (static_cast<Packed>(b) << 16) |
         (static_cast<Packed>(a) << 24);
}
constexpr std::uint8_t red_of(Packed p) noexcept { return static_cast<std::uint8_t>(p); }
constexpr std::uint8_t green_of(Packed p) noexcept { return static_cast<std::uint8_t>(p >> 8); }
constexpr std::uint8_t blue_of(Packed p) noexcept { return static_cast<std::uint8_t>(p >> 16); }
constexpr std::uint8_t alpha_of(Packed p) noexcept { return static_cast<std::uint8_t>(p >> 24); }

// Opaque black, the background of a composed frame.
inline constexpr Packed kOpaqueBlack = pack_rgba(0, 0, 0, 255);

// A colour with straight alpha.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  [[nodiscard]] constexpr Packed packed() const noexcept { return pack_rgba(r, g, b, a); }
  [[nodiscard]] static constexpr Color from_packed(Packed p) noexcept {
    return Color{red_of(p), green_of(p), blue_of(p), alpha_of(p)};
  }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A colour without alpha: a tone's tint and a map region's colour key.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// A rectangle in pixels: signed top-left corner, unsigned size. Ends (x + width) are computed
// in 64 bits wherever they are used, so no sum overflows.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A colour tone applied to every sampled source pixel: invert, then tint, then desaturate by
// `gray` (0 none, 255 full grey), then add the channel offsets. Alpha is never changed.
struct ColorTone {
  std::int16_t red = 0;
  std::int16_t green = 0;
  std::int16_t blue = 0;
  std::uint8_t gray = 0;
  std::optional<Rgb> tint;
  bool invert = false;

  [[nodiscard]] constexpr bool is_neutral() const noexcept {
    return red == 0 && green == 0 && blue == 0 && gray == 0 && !tint && !invert;
  }
  friend constexpr bool operator==(const ColorTone&, const ColorTone&) = default;
};

// How a source pixel combines with the destination (see blend_pixel).
enum class BlendMode : std::uint8_t {
  Normal = 0,
  Add = 1,
  Subtract = 2,
  Multiply = 3,
  Screen = 4,
  Lighten = 5,
  Darken = 6,
  Opaque = 7,
};

// One clickable region of a map component: a rectangle in component-local pixels and/or a
// colour compared with the pixel of the component's mask image.
struct MapRegion {
  std::string id;
  std::optional<Rect> bounds;
  std::optional<Rgb> color_key;
  friend bool operator==(const MapRegion&, const MapRegion&) = default;
};

}  // namespace brv::render
