// Component properties: the one canonical name of every way a script names a property
// ("Left", "PR_LEFT", " left ", "3"), the table that maps canonical names to the fields of a
// ComponentState (ComponentState::set_prop and get_prop), and the small operations that read
// the same fields: blend-mode names, the items of a menu and its visible rows.
//
// Integer properties clamp or bound the 64-bit value first (one named function per bound,
// below, which restoring a saved state uses too), then store it into the field's width with
// saturation. Float properties store the double as the nearest f32. Reads round half away
// from zero where a field is read back as an integer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/render/records.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/vm/value.h"

namespace brv::runtime {

// Names longer than this never name a field: they are kept as extra properties.
inline constexpr std::size_t kMaxFieldPropertyName = 15;

// "angle" turns 256 units into radians with this factor (0x3CC9D9B5 as an f32), so 255 units
// make one full turn and 256 wrap to 0.
inline constexpr float kAngleUnitRadians = 0.024639944f;
// One full turn in radians as an f32, by which a read of "angle" divides.
inline constexpr float kFullTurnRadians = 6.2831855f;

// The canonical name: white space trimmed; one leading "+" dropped from an all-digit text
// below 65536, whose number is a property id (ids below 173 name the compiled scripts'
// properties, "3" is "left"; larger ids stay as their text); otherwise ASCII lower-cased with
// a leading "pr_" dropped ("PR_" alone gives "").
[[nodiscard]] std::string canonical_property_name(std::string_view text);

// ComponentState::get_prop of a name already in canonical form, for a caller that reads the
// same property of many components.
[[nodiscard]] vm::VmValue get_canonical_prop(const ComponentState& state, std::string_view canonical);

// Whether get_canonical_prop reads the name from a component's extra properties (the event
// handlers among them), so a caller may look it up there itself.
[[nodiscard]] bool reads_extra_prop(std::string_view canonical);

// The blend mode a script value names: an Int 0..7 is the mode of that number (any other Int
// is Normal); any other value is read as text, trimmed and lower-cased: "add"/"additive",
// "sub"/"subtract", "mul"/"multiply", "screen", "lighten", "darken", "copy"/"opaque";
// anything else is Normal.
[[nodiscard]] render::BlendMode blend_mode_from_name(const vm::VmValue& value);
// "Normal", "Add", "Subtract", "Multiply", "Screen", "Lighten", "Darken", "Opaque".
[[nodiscard]] std::string_view blend_mode_name(render::BlendMode mode) noexcept;

// One item per non-empty line of the text (lines split at "\n", trailing "\r" removed), with
// the item defaults.
[[nodiscard]] std::vector<MenuItemState> menu_items_from_text(std::string_view text);

// ---- Bounds of the property rows ----
[[nodiscard]] std::int32_t bound_size(std::int64_t v) noexcept;                // -65536..16384 ("width", "height")
[[nodiscard]] std::int32_t bound_alpha(std::int64_t v) noexcept;               // 0..511
[[nodiscard]] std::int32_t bound_int(std::int64_t v) noexcept;                 // the i32 range
[[nodiscard]] std::uint32_t bound_non_negative(std::int64_t v) noexcept;       // 0..u32 max
[[nodiscard]] std::int32_t bound_non_negative_i32(std::int64_t v) noexcept;    // 0..i32 max ("index", "count")
[[nodiscard]] std::uint64_t bound_top_index(std::int64_t v) noexcept;          // 0 or more
[[nodiscard]] std::uint32_t bound_glyph_size(std::int64_t v) noexcept;         // 1..u32 max
[[nodiscard]] std::uint8_t bound_font_style(std::int64_t v) noexcept;          // max(v, 0), low 8 bits
[[nodiscard]] std::int32_t bound_font_decoration(std::int64_t v) noexcept;     // 0..8 (border, shadow)
[[nodiscard]] std::uint8_t bound_halign(std::int64_t v) noexcept;              // 0..2
[[nodiscard]] std::int16_t bound_tone_channel(std::int64_t v) noexcept;        // -255..255 (and brightness)
[[nodiscard]] std::uint8_t bound_tone_gray(std::int64_t v) noexcept;           // 0..255
[[nodiscard]] std::int32_t bound_margin(std::int64_t v) noexcept;              // 0..512
[[nodiscard]] std::int32_t bound_line_space(std::int64_t v) noexcept;          // -64..256
[[nodiscard]] std::uint32_t bound_row_count(std::int64_t v) noexcept;          // 0..4096
// Float rows clamp in double (NaN gives the lower bound) and store the nearest f32.
[[nodiscard]] float bound_pan(double v) noexcept;        // -1000..1000
[[nodiscard]] float bound_volume(double v) noexcept;     // 0..1000
[[nodiscard]] float bound_font_size(double v) noexcept;  // 6..256

}  // namespace brv::runtime
