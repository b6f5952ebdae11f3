// The host's settings: the value parsers shared by the settings document and the option slot,
// the reading of the settings document given at creation (its flags, encoding, volumes and
// auto speed), and the setters for fonts, text scale, scaling mode and text-layout tracking.
//
// Every parser trims Unicode White_Space at both ends first. Number texts take an optional
// leading "+" or "-"; a sign alone is never a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/engine.h"

namespace brv::capi {

// Auto speed bounds and the named speeds.
inline constexpr std::int32_t kMinAutoSpeed = 10;
inline constexpr std::int32_t kMaxAutoSpeed = 1000;
inline constexpr std::int32_t kAutoSpeedSlow = 200;
inline constexpr std::int32_t kAutoSpeedNormal = 100;
inline constexpr std::int32_t kAutoSpeedFast = 50;
// Volumes are per mille.
inline constexpr std::int32_t kMaxVolume = 1000;
// Text scale bounds.
inline constexpr float kMinTextScale = 0.5f;
inline constexpr float kMaxTextScale = 2.0f;
// The render scale mode word for integer scaling (0 is the default mode).
inline constexpr std::uint32_t kRenderScaleInteger = 4;

// ---- Value parsers

// ASCII case-insensitive "1", "on", "yes", "true" or "0", "no", "off", "false"; else none.
[[nodiscard]] std::optional<bool> parse_bool_option(std::string_view text);
// Per mille: a text with a '.' is a 32-bit float (at most 1 is a fraction of the whole, above
// 1 a percentage up to 100); any other text a 32-bit integer (up to 100 a percentage, above it
// per mille up to 1000). None when empty, not a number or not finite.
[[nodiscard]] std::optional<std::int32_t> parse_volume_option(std::string_view text);
// "slow", "fast", "normal", "medium", "default" (ASCII case-insensitive) or a 32-bit integer
// clamped to 10..1000; else none.
[[nodiscard]] std::optional<std::int32_t> parse_auto_speed_option(std::string_view text);
// "1", "true", "force", "forceall" and "force_all" (ASCII case-insensitive) are true; every
// other text is false.
[[nodiscard]] bool parse_custom_font_policy(std::string_view text);
// A positive finite 32-bit float; else none.
[[nodiscard]] std::optional<float> parse_text_scale_option(std::string_view text);

// ---- The settings document

// The document at `text` when it is valid UTF-8, non-empty, parses and is a JSON object; an
// empty object otherwise (the document then counts as empty).
[[nodiscard]] base::JsonValue read_settings_document(const char* text);
// The settings flags (kSettingEffectsOff, kSettingFastText, kSettingSkipUnread).
[[nodiscard]] std::uint32_t settings_flags(const base::JsonValue& doc);
// The "encoding" text; none when absent, empty or holding a NUL byte.
[[nodiscard]] std::optional<std::string> settings_encoding(const base::JsonValue& doc);
// A volume value of the document: numbers as below, texts through parse_volume_option. An
// integer n gives min(n, 100) x 10 (0 when negative); a fraction v, or an integer above the
// signed 64-bit range, gives max(v, 0) x 1000 up to 1, else min(v, 100) x 10, rounded half
// away from zero.
[[nodiscard]] std::optional<std::int32_t> settings_volume(const base::JsonValue& value);
// An auto-speed value of the document: texts through parse_auto_speed_option, integers clamped
// to 10..1000; fractions and integers above the signed 64-bit range give none.
[[nodiscard]] std::optional<std::int32_t> settings_auto_speed(const base::JsonValue& value);
// A path value of the document: a text trimmed of white space, non-empty and free of NUL.
[[nodiscard]] std::optional<std::string> settings_path(const base::JsonValue& doc, std::string_view key);

// Applies the settings that act on fonts, translation and audio to a new engine, each key
// group in one locked step: custom font, translation fonts directory, translation font path,
// system fallback fonts, prepared overlay path, volumes, auto speed.
void apply_settings(EngineCell& cell, const base::JsonValue& doc);

// Adds each font candidate to the session's host-font list, each under the engine lock: one
// that no longer names a regular file records "Font file does not exist: {}" as the last error
// and is dropped; one whose canonical path or lower-cased file name is listed already is
// skipped.
void register_font_candidates(EngineCell& cell, const std::vector<std::string>& candidates);

// ---- Setters (each -1 for a missing cell; each takes the engine lock for its whole body)
// A running game takes each change at once and, when booted, publishes a new frame.

// Records the policy and hands it to the running game's fonts. Returns 0.
std::int32_t set_custom_font_policy(EngineCell* cell, bool flag);
// Ignores x unless it is positive and finite; then Session::apply_text_scale (the view slot's
// road). Returns 0.
std::int32_t set_text_scale(EngineCell* cell, float x);
// An empty path clears the custom font; the custom-font policy in force stays. -1 when the
// session refuses the path.
std::int32_t set_custom_font_path(EngineCell* cell, std::string_view path);
void set_integer_scaling(EngineCell* cell, bool on);

}  // namespace brv::capi
