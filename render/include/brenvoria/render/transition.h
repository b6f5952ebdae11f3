// Screen transitions: TransitionKind (the sixteen effects a Flip command can ask for, with
// their parameters), the two ways a Flip command names one (a text such as "wipe_left" or
// "iris close", or a numeric effect code of the authoring tool), and FlipTransition, a
// transition in progress, whose render_frame mixes the frame before and the frame after the
// change into the frame to show.
//
// Rendering rules shared by every effect:
// - Between progress 0 and 1 the output is as wide as the wider frame and as tall as the taller
//   one; any read outside a frame (or outside the rule image's tiling) gives opaque black, so
//   the area that neither frame covers is opaque black. At progress 0 and 1 the frames come
//   back at their own sizes.
// - The weight of a progress value q is q clamped to [0, 1], times 255, rounded half away from
//   zero. Two pixels mix per channel, alpha included: (a × (255 − w) + b × w) / 255 rounded to
//   nearest. This is not blend_pixel's rule (which never mixes alpha that way): transitions
//   cross-fade whole frames, alpha and all.
// - All geometry is 32-bit float arithmetic through the C library's sinf, atan2f and sqrtf, so
//   the boundary cases (a wipe edge exactly at x / W = p, a block switching exactly at k / n)
//   come out the same on every build.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "brenvoria/render/error.h"
#include "brenvoria/render/records.h"
#include "brenvoria/render/surface.h"

namespace brv::render {

// The way the new frame moves in.
enum class Direction : std::uint8_t { Left = 0, Right = 1, Up = 2, Down = 3 };
enum class Orientation : std::uint8_t { Horizontal = 0, Vertical = 1 };

// One screen transition with its parameters. The alternatives are in tag order (value.index()
// is the tag 0..15) and their type and field names are the names used in saved state, except
// where noted. Parameters are stored as selected; render_frame applies its own lower bounds.
struct TransitionKind {
  struct Instant {  // the new frame shows at once
    friend constexpr bool operator==(const Instant&, const Instant&) = default;
  };
  struct Fade {
    friend constexpr bool operator==(const Fade&, const Fade&) = default;
  };
  struct FadeColor {  // through a colour, alpha included; saved as the one unnamed field
    Color color;
    friend constexpr bool operator==(const FadeColor&, const FadeColor&) = default;
  };
  struct Wipe {  // saved as the one unnamed field
    Direction direction = Direction::Left;
    friend constexpr bool operator==(const Wipe&, const Wipe&) = default;
  };
  struct Slide {  // saved as the one unnamed field
    Direction direction = Direction::Left;
    friend constexpr bool operator==(const Slide&, const Slide&) = default;
  };
  struct Blinds {
    Orientation orientation = Orientation::Horizontal;
    std::uint32_t bands = 0;
    friend constexpr bool operator==(const Blinds&, const Blinds&) = default;
  };
  struct Grid {
    std::uint32_t cell_size = 0;
    std::optional<Orientation> orientation;  // none: every cell opens as a square from its centre
    friend constexpr bool operator==(const Grid&, const Grid&) = default;
  };
  struct Dither {
    friend constexpr bool operator==(const Dither&, const Dither&) = default;
  };
  struct Flash {
    friend constexpr bool operator==(const Flash&, const Flash&) = default;
  };
  struct Ripple {
    std::uint32_t amplitude = 0;  // pixels
    friend constexpr bool operator==(const Ripple&, const Ripple&) = default;
  };
  struct RuleMask {
    float feather = 0.0f;  // fraction of the luminance range
    bool invert = false;
    friend constexpr bool operator==(const RuleMask&, const RuleMask&) = default;
  };
  struct Mosaic {
    std::uint32_t max_block = 0;  // pixels
    friend constexpr bool operator==(const Mosaic&, const Mosaic&) = default;
  };
  struct Iris {
    bool open = true;  // true: a growing circle of the new frame; false: a closing circle of the old
    friend constexpr bool operator==(const Iris&, const Iris&) = default;
  };
  struct Clockhand {
    friend constexpr bool operator==(const Clockhand&, const Clockhand&) = default;
  };
  struct Fan {
    // Two opposite blades instead of one. The saved name of this field is "double", a C++
    // keyword; the snapshot code maps it.
    bool is_double = false;
    friend constexpr bool operator==(const Fan&, const Fan&) = default;
  };
  struct RandomBlocks {
    std::uint32_t block_size = 0;  // pixels
    bool coil = false;             // by distance from the centre instead of a pseudo-random order
    friend constexpr bool operator==(const RandomBlocks&, const RandomBlocks&) = default;
  };

  using Variant = std::variant<Instant, Fade, FadeColor, Wipe, Slide, Blinds, Grid, Dither, Flash, Ripple, RuleMask,
                               Mosaic, Iris, Clockhand, Fan, RandomBlocks>;
  Variant value;

  // The effect a Flip command's text names. Never fails: blank text (after trimming Unicode
  // White_Space) is Instant, "wp_N" and "wipe_N" with a decimal N go through from_effect_code,
  // anything unrecognised is Fade.
  [[nodiscard]] static TransitionKind parse_spec(std::string_view text);

  // The effect of the authoring tool's numeric code, sized by `parameter` where the effect has
  // a size (clamped to that effect's range) and reversed by a negative `direction` where it has
  // a reverse form. The code is taken as unsigned, so a negative code is unknown: Fade.
  [[nodiscard]] static TransitionKind from_effect_code(std::int64_t code, std::int32_t parameter,
                                                       std::int32_t direction);

  friend constexpr bool operator==(const TransitionKind&, const TransitionKind&) = default;
};

// A screen transition in progress: the frame before the Flip command, the frame after it, the
// rule image of a RuleMask, the effect and its timing. Field names are the saved names.
struct FlipTransition {
  RgbaSurface from;
  RgbaSurface to;
  std::optional<RgbaSurface> rule;
  TransitionKind kind;
  std::uint32_t duration_ms = 0;
  std::uint32_t elapsed_ms = 0;

  // elapsed / duration in 32-bit floats, at most 1; 1 for a zero duration or an Instant kind.
  [[nodiscard]] float progress() const noexcept;

  // Adds a tick's milliseconds (saturating) and tells whether the transition is over
  // (elapsed ≥ duration; an Instant one is over at its first tick).
  [[nodiscard]] bool advance(std::uint32_t ms) noexcept;

  // The frame to show at `progress` (clamped to [0, 1], NaN counting as 0): a copy of `from`
  // at 0, a copy of `to` at 1 or for Instant, otherwise the effect's mix at the larger size.
  // Fails only with InvalidDimensions when that size exceeds the surface limits. Parameters
  // below an effect's lower bound are raised to it (bands 1, grid cell 4, mosaic block 2,
  // random block 8), so no stored value divides by zero; a RuleMask without a rule image
  // renders as Fade.
  [[nodiscard]] std::expected<RgbaSurface, RenderError> render_frame(float progress) const;

  friend bool operator==(const FlipTransition&, const FlipTransition&) = default;
};

}  // namespace brv::render
