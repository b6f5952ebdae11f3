// The start and tick slots and the arithmetic of the tick: elapsed time, time scale, the
// millisecond budget with its carried fraction, the slices, the frame interval, and the host
// events raised after the locks are released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brenvoria/capi/engine.h"

namespace brv::capi {

// Longest host frame one tick steps, in seconds.
inline constexpr double kMaxTickSeconds = 0.25;
// What a negative, infinite or NaN elapsed time counts as, in seconds.
inline constexpr double kFallbackTickSeconds = 1.0 / 60.0;
// Largest time scale, fast-forward included.
inline constexpr std::int32_t kMaxTimeScale = 16;
// Longest slice of game time, in milliseconds.
inline constexpr std::uint32_t kSliceMs = 33;
// Frame-pacing intervals longer than this are not counted in the statistics.
inline constexpr std::uint64_t kMaxTimedIntervalNs = 500'000'000;
// Frame-rate caps above this are stored as it.
inline constexpr std::int32_t kMaxFpsCap = 240;
// Longest cursor-animation step of one tick, in milliseconds.
inline constexpr std::int32_t kMaxCursorStepMs = 250;
// Auto mode waits the auto speed (clamped to 10..1000) times this many milliseconds.
inline constexpr std::uint64_t kAutoDelayUnitMs = 15;

// A finite non-negative dt (-0 included) capped at 0.25 s; anything else 1/60 s.
[[nodiscard]] double tick_elapsed_seconds(double dt) noexcept;
// The base scale (0 counts as 1) times 4 with hold-fast-forward, else times 2 with
// fast-forward, at most 16.
[[nodiscard]] std::int32_t tick_time_scale(std::int32_t base, bool hold_fast_forward, bool fast_forward) noexcept;

struct TickBudget {
  std::uint32_t ms = 0;
  double carry = 0;
};
// scale x dt milliseconds plus the carry, split into whole milliseconds and the fraction left.
[[nodiscard]] TickBudget tick_budget(std::int32_t scale, double dt_seconds, double carry) noexcept;
// The slice lengths of a budget: 33 ms each, the rest last.
[[nodiscard]] std::vector<std::uint32_t> tick_slices(std::uint32_t budget_ms);
// Seconds between composed frames: 1 / min(cap, 240) for a positive cap, else 1/60.
[[nodiscard]] double frame_interval_seconds(std::int32_t fps_cap) noexcept;

// The "cursor_appearance" payload for a cursor shown with an image: its RGBA pixels and
// hotspot, or "{"visible":true,"clearImage":true}" when the image is missing or its sides are
// outside 1..kMaxCursorSide.
[[nodiscard]] std::string cursor_image_payload(EngineCell& cell);

// Calls the host's event callback (when there is one); no engine lock may be held.
void raise_event(const PluginHandle& h, const char* name, const std::string& payload);

std::int32_t start_slot(PluginHandle* h);
std::int32_t tick_slot(PluginHandle* h, double dt_seconds);

}  // namespace brv::capi
