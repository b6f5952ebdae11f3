// The start and tick slots. Phase 1 of a tick runs under the engine lock: it turns the host's
// elapsed time into a budget of whole milliseconds (the fraction carried to the next tick),
// steps the game in slices of at most 33 ms, paces the frames and detects the game's end and
// faults. Phase 2 runs after the lock is released: the handle's frame size and pacing
// statistics under the view lock, then the host events, raised with no lock held so that a
// callback may call other slots.
#include "brenvoria/capi/tick.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "brenvoria/base/base64.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/visible.h"
#include "brenvoria/vm/vm.h"

namespace brv::capi {

// A non-finite or negative host delta becomes kFallbackTickSeconds. A large one is capped at
// kMaxTickSeconds, so one late host tick cannot hand the game an unbounded burst of time.
double tick_elapsed_seconds(double dt) noexcept {
  if (!std::isfinite(dt) || dt < 0.0) return kFallbackTickSeconds;
  return std::min(dt, kMaxTickSeconds);
}

// A base of 0 counts as 1. Holding fast forward multiplies by 4 and otherwise toggled fast forward
// by 2; the two never stack. The math is done in 64 bits so that a base near the int32 limit times
// 4 cannot overflow before the clamp. Example: base 3 with fast forward gives 6. A negative base
// clamps to 1.
std::int32_t tick_time_scale(std::int32_t base, bool hold_fast_forward, bool fast_forward) noexcept {
  std::int64_t scale = base == 0 ? 1 : base;
  if (hold_fast_forward) {
    scale *= 4;
  } else if (fast_forward) {
    scale *= 2;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(scale, 1, kMaxTimeScale));
}

// Game milliseconds are scale times real milliseconds plus the fraction left from the last tick.
// Example: scale 2, dt 0.0168 s, carry 0.4 gives x = 34.0 (floating point may land just below), so
// ms is 33 or 34 and the remainder becomes the next carry.
TickBudget tick_budget(std::int32_t scale, double dt_seconds, double carry) noexcept {
  const double x = static_cast<double>(scale) * (dt_seconds * 1000.0) + carry;
  TickBudget b;
  b.ms = base::saturate_cast<std::uint32_t>(std::floor(x));
  b.carry = x - static_cast<double>(b.ms);
  return b;
}

// Cuts the budget into steps of kSliceMs, with the remainder last. With a limit of 33, a budget of
// 70 gives 33, 33, 4, and a budget of 0 gives an empty list.
std::vector<std::uint32_t> tick_slices(std::uint32_t budget_ms) {
  std::vector<std::uint32_t> slices;
  for (std::uint32_t left = budget_ms; left > 0;) {
    const std::uint32_t step = std::min(left, kSliceMs);
    slices.push_back(step);
    left -= step;
  }
  return slices;
}

// A cap of zero or less means 60 fps. A positive cap above kMaxFpsCap is lowered to it. Example: a
// cap of 30 gives about 0.0333 s.
double frame_interval_seconds(std::int32_t fps_cap) noexcept {
  return fps_cap > 0 ? 1.0 / static_cast<double>(std::min(fps_cap, kMaxFpsCap)) : 1.0 / 60.0;
}

namespace {

// ---- One slice of game time

struct SliceOutcome {
  bool stop = false;
  std::optional<std::string> fault;
};

// Any fault also stops the slice loop.
SliceOutcome stop_with(std::string fault) { return {.stop = true, .fault = std::move(fault)}; }

// The wait the VM stands in: its own, else that of the innermost call frame holding one.
bool vm_waits_for_input(const vm::Vm& machine) {
  // A pointer to the optional is kept so the walk can stop at the first frame whose saved wait is
  // set. Outer frames are never consulted once an inner one holds a wait.
  const std::optional<vm::PendingWait>* wait = &machine.pending_wait;
  for (auto it = machine.frames.rbegin(); !*wait && it != machine.frames.rend(); ++it) wait = &it->saved_wait;
  return *wait && (*wait)->kind == vm::PendingWait::Kind::Input;
}

bool some_message_playing(const runtime::ComponentRegistry& registry) {
  for (const auto& [key, state] : registry.components) {
    if (state.kind == runtime::ComponentKind::Id::Message && state.visible && state.playing) return true;
  }
  return false;
}

// A shown, enabled Menu or Edit: the player is choosing, so skip and auto hold off.
bool choice_on_screen(const runtime::ComponentRegistry& registry) {
  for (const auto& [key, state] : registry.components) {
    if (state.kind != runtime::ComponentKind::Id::Menu && state.kind != runtime::ComponentKind::Id::Edit) continue;
    if (state.enabled && runtime::shown_with_ancestors(registry, state)) return true;
  }
  return false;
}

bool mouse_node_visible(const render::Scene& scene) {
  return std::ranges::any_of(scene.nodes,
                             [](const auto& entry) { return entry.second.visible && entry.second.mouse_enabled; });
}

// One slice of `step` milliseconds: the queued input, the skip and auto modes, the script step,
// the runtime's own time and the timer events that time fired.
SliceOutcome run_slice(Session& s, std::uint32_t step) {
  // Taken only when there are any: a new deque allocates even while empty.
  std::optional<std::deque<vm::VmEvent>> events;
  // The queued events, advance request and wheel steps are all taken out before the runtime check.
  // Without a runtime or VM they are therefore discarded, not kept for a later slice.
  if (!s.vm_events.empty()) events.emplace(std::exchange(s.vm_events, {}));
  const bool advance = std::exchange(s.advance_requested, false);
  const std::int32_t wheel = std::exchange(s.pending_wheel_steps, 0);
  if (!s.runtime || !s.vm) return {.stop = true, .fault = std::nullopt};
  runtime::Runtime& rt = *s.runtime;
  vm::Vm& machine = *s.vm;

  if (wheel != 0) {
    if (wheel > 0) {
      machine.wheel_up = true;
    } else {
      machine.wheel_down = true;
    }
    (void)rt.scroll_wheel(machine.mouse_x, machine.mouse_y, wheel);
  }

  if (events) {
    for (const vm::VmEvent& event : *events) {
      std::optional<std::string> scrap;
      // Whether the hit target is an auto-scrap Cabinet is decided before dispatch. Its removal
      // then happens only after the handler has run.
      if (const auto* hit = std::get_if<vm::ComponentHit>(&event)) {
        const runtime::ComponentState* target = rt.components.get(hit->name);
        if (target != nullptr && target->kind == runtime::ComponentKind::Id::Cabinet && target->auto_scrap) {
          scrap = hit->name;
        }
      }
      // On the first failing event the slice stops, and the events still in the taken deque are
      // dropped with it.
      if (auto r = machine.dispatch_input_event(event, rt); !r) {
        return stop_with(base::message("Brenvoria event error: {}", r.error().message()));
      }
      if (scrap) {
        (void)rt.components.remove_with_descendants(*scrap);
        rt.mark_changed();
      }
    }
  }
  if (advance) machine.skip_wait();

  const bool text_paused = machine.any_text_paused(rt);
  const bool message_playing = some_message_playing(rt.components);
  const bool waits_for_input = vm_waits_for_input(machine);
  // A visible mouse node only counts as a choice while the VM waits for input and neither paused
  // text nor a playing message explains that wait.
  const bool choosing = choice_on_screen(rt.components) ||
                        (waits_for_input && !text_paused && !message_playing && mouse_node_visible(rt.scene));
  if (choosing) {
    s.auto_advance_ms = 0;
  } else {
    if (s.hold_fast_forward || s.fast_forward) {
      // Holding fast forward skips everything. Toggled fast forward skips only where skip_unread
      // is set or the current script position was already read.
      const bool skip = s.hold_fast_forward || s.skip_unread || machine.is_position_read(machine.script_path, machine.ip);
      if (skip) {
        if (text_paused) machine.advance_requested = true;
        machine.skip_wait();
      }
    }
    if (s.auto_mode && (waits_for_input || text_paused)) {
      s.auto_advance_ms = base::saturating_add(s.auto_advance_ms, std::uint64_t{step});
      // auto_speed is clamped to 10..1000 units of kAutoDelayUnitMs. The timer only accumulates
      // while something waits, and it restarts after each advance, so each wait gets a full delay.
      const std::uint64_t delay = static_cast<std::uint64_t>(std::clamp(s.auto_speed, 10, 1000)) * kAutoDelayUnitMs;
      if (s.auto_advance_ms >= delay) {
        s.auto_advance_ms = 0;
        if (text_paused) machine.advance_requested = true;
        machine.skip_wait();
      }
    } else {
      s.auto_advance_ms = 0;
    }
  }

  // With effects off, transitions end at once. Forced skipping needs both held fast forward and
  // skip_unread.
  if ((s.setting_flags & kSettingEffectsOff) != 0) {
    rt.active_transition.reset();
    machine.clear_transition_waits();
    if (s.hold_fast_forward && s.skip_unread) machine.force_skip();
  }

  // The script steps before the runtime and VM clock advance, so timer waits it sets start from
  // this slice's time. A halt ends the loop without a fault.
  if (s.entry_script && !machine.halted) {
    auto ran = machine.tick(rt);
    if (!ran) {
      return stop_with(base::message("Brenvoria VM fault at {}:{}: {} ({})", machine.script_path, machine.ip,
                                     ran.error().message(), machine.fault_context()));
    }
    if (machine.halted || ran->kind == vm::RunOutcome::Kind::Halted) {
      s.halted = true;
      return {.stop = true, .fault = std::nullopt};
    }
  }

  // The timer events fired by this step of runtime time are dispatched in the same slice, after
  // both clocks have moved.
  rt.tick(step);
  machine.advance_clock(step);

  for (const vm::VmEvent& event : rt.take_pending_events()) {
    if (auto r = machine.dispatch_input_event(event, rt); !r) {
      return stop_with(
          base::message("Brenvoria timer event error: {} ({})", r.error().message(), machine.fault_context()));
    }
  }
  return {};
}

// ---- Phase 1

bool input_pending(const Session& s) {
  // Tells whether any input would be lost if this tick advanced no game time.
  return !s.vm_events.empty() || s.advance_requested || s.pending_wheel_steps != 0;
}

// Returns OK when not booted or halted, DONE when paused or after a normal tick, and FAIL on a
// stored or new fault. finish_tick raises the exit event on OK, so a halt and a tick before boot
// both reach it.
std::int32_t step_session(EngineCell& cell, Session& s, double dt_arg) {
  // A stored fault makes every later tick fail without stepping, until something clears
  // fault_message.
  if (s.fault_message) {
    cell.set_last_error(*s.fault_message);
    return BRV_RESULT_FAIL;
  }
  if (!s.booted) return BRV_RESULT_OK;
  if (s.halted) {
    s.ring->set_stopped(true);
    return BRV_RESULT_OK;
  }
  if (s.paused) {
    s.ring->set_stopped(true);
    return BRV_RESULT_DONE;
  }
  s.ring->set_stopped(false);

  const double dt = tick_elapsed_seconds(dt_arg);
  const std::int32_t scale = tick_time_scale(s.time_scale, s.hold_fast_forward, s.fast_forward);
  TickBudget budget = tick_budget(scale, dt, s.ms_carry);
  s.ms_carry = budget.carry;
  // The carry is already stored, so the forced extra millisecond is not taken from it. Example: dt
  // 0.0004 s at scale 1 leaves ms 0 and carry 0.4; with input pending, one millisecond still runs.
  if (budget.ms == 0 && input_pending(s)) budget.ms = 1;

  std::optional<std::string> fault;
  // The slices of tick_slices, without making the list.
  for (std::uint32_t left = budget.ms; left > 0;) {
    const std::uint32_t step = std::min(left, kSliceMs);
    left -= step;
    SliceOutcome out = run_slice(s, step);
    if (out.fault) fault = std::move(out.fault);
    // An early stop drops the rest of the budget; it is not carried into the next tick.
    if (out.stop || fault) break;
  }
  s.log_vfs_misses();

  // Storing the fault makes the next tick fail at the top of step_session. Setting halted keeps
  // the game from stepping even if the fault is cleared.
  if (fault) {
    s.log(kLogError, *fault);
    s.fault_message = *fault;
    s.halted = true;
    s.ring->set_stopped(true);
    cell.set_last_error(*fault);
    return BRV_RESULT_FAIL;
  }
  // Counts stepped ticks, including ones that publish no frame.
  s.frame_count = base::saturating_inc(s.frame_count);
  // The cursor uses unscaled real time, so fast forward does not speed up its animation.
  const double elapsed_ms = std::clamp(std::round(dt * 1000.0), 0.0, static_cast<double>(kMaxCursorStepMs));
  s.update_cursor(base::round_saturate<std::uint32_t>(elapsed_ms));
  s.pacing_seconds += dt;
  // Time is accumulated until one frame interval has passed. Example: a cap of 30 with 1/60 s
  // ticks renders every second tick. The first frame and the final frame after a halt are always
  // published.
  if (s.pacing_seconds >= frame_interval_seconds(s.fps_cap) || s.frame_generation == 0 || s.halted) {
    s.render_and_publish(s.halted, s.pacing_seconds);
    s.pacing_seconds = 0;
  }
  s.sync_translation_text();
  s.poll_translation_request();
  // The session is persisted once when the game ends. OK then lets finish_tick raise the exit
  // event.
  if (s.halted) {
    (void)s.persist();
    s.ring->set_stopped(true);
    return BRV_RESULT_OK;
  }
  return BRV_RESULT_DONE;
}

// ---- Phase 2

// Stores the frame size and, the first time, puts the pointer in the middle of the frame.
void take_frame_size(ViewState& view, const StatusSnapshot& snap) {
  // A non-positive size from the snapshot leaves the stored size untouched. Centering happens only
  // once, so later size changes keep the pointer where the host left it. Example: 1280x720 puts it
  // at 640, 360.
  if (snap.frame_width <= 0 || snap.frame_height <= 0) return;
  view.frame_width = snap.frame_width;
  view.frame_height = snap.frame_height;
  if (!view.pointer_valid) {
    view.pointer_x = snap.frame_width * 0.5;
    view.pointer_y = snap.frame_height * 0.5;
    view.pointer_valid = true;
  }
}

void time_frames(ViewState& view, const StatusSnapshot& snap, bool host_paused, const base::Clock& clock) {
  // Forgetting the last frame time keeps a pause from being timed as one long frame interval.
  if (snap.paused || host_paused) {
    view.last_frame_ns.reset();
    return;
  }
  if (snap.frame_count <= view.frame_count_seen) return;
  // frames is at least 1 here. The maximum uses the average per frame over the interval. Example:
  // 2 frames in 40 ms give 20 ms.
  const std::uint64_t frames = snap.frame_count - view.frame_count_seen;
  view.frame_count_seen = snap.frame_count;
  const std::uint64_t now = clock.monotonic_nanos();
  if (view.last_frame_ns && now > *view.last_frame_ns) {
    const std::uint64_t elapsed = now - *view.last_frame_ns;
    // An interval above kMaxTimedIntervalNs is left out of the statistics. The new timestamp is
    // still taken, so timing resumes from now.
    if (elapsed <= kMaxTimedIntervalNs) {
      view.frames_timed = base::saturating_add(view.frames_timed, frames);
      view.frame_time_ns = base::saturating_add(view.frame_time_ns, elapsed);
      view.max_frame_interval_ns = std::max(view.max_frame_interval_ns, elapsed / frames);
    }
  }
  view.last_frame_ns = now;
}

// What the cursor report decides under the view lock.
struct CursorReport {
  bool report = false;
  bool visible = true;
  bool image = false;
  std::uint64_t previous_generation = 0;
};

CursorReport decide_cursor_report(ViewState& view, const StatusSnapshot& snap) {
  CursorReport r;
  r.visible = snap.cursor_visible;
  r.image = snap.cursor_image_present;
  r.previous_generation = view.cursor_last_generation;
  // Before the first report, a visible cursor without an image matches the host's default and
  // needs no event. Later reports are sent on a change of visibility or image generation.
  if (!view.cursor_reported) {
    r.report = !snap.cursor_visible || snap.cursor_image_present;
  } else {
    r.report = snap.cursor_visible != view.cursor_last_visible || snap.cursor_generation != view.cursor_last_generation;
  }
  if (r.report) {
    view.cursor_reported = true;
    view.cursor_last_visible = snap.cursor_visible;
    view.cursor_last_generation = snap.cursor_generation;
  }
  return r;
}

constexpr const char* kClearImage = R"({"visible":true,"clearImage":true})";

std::string cursor_payload(EngineCell* cell, const CursorReport& r) {
  if (!r.visible) return R"({"visible":false})";
  // With no image, plain visibility suffices if no image was ever reported. Otherwise clearImage
  // tells the host to drop the image it still shows.
  if (!r.image || cell == nullptr) return r.previous_generation == 0 ? R"({"visible":true})" : kClearImage;
  return cursor_image_payload(*cell);
}

// Runs after the engine lock is released, and also when the step failed. The view lock is dropped
// before any event is raised, so a callback may call other slots.
std::int32_t finish_tick(PluginHandle& h, std::int32_t result) {
  EngineCell* cell = h.cell.get();
  const StatusSnapshot snap = cell != nullptr ? cell->status_snapshot() : StatusSnapshot{};
  CursorReport cursor;
  {
    auto view = h.view.lock();
    take_frame_size(*view, snap);
    time_frames(*view, snap, h.host_paused.load(), *h.clock);
    cursor = decide_cursor_report(*view, snap);
  }
  if (cursor.report) raise_event(h, BRV_EVENT_CURSOR_APPEARANCE, cursor_payload(cell, cursor));
  // One event per change of the request counter, not one per request. Example: a counter that goes
  // from 3 to 5 between ticks raises a single event.
  if (h.screenshot_reported.exchange(snap.screenshot_requests) != snap.screenshot_requests) {
    raise_event(h, BRV_EVENT_SCREENSHOT_REQUEST, "{}");
  }
  if (cell != nullptr && cell->take_translation_request_flag()) {
    raise_event(h, BRV_EVENT_TRANSLATION_REQUEST_READY, "{}");
  }
  // A revived game (restart, or a load into a halted session) may end again: re-arm the event.
  if (h.revival_seen.exchange(snap.revival_count) != snap.revival_count) h.exit_reported.store(false);
  // The exit event is raised once per OK result until a revival re-arms it.
  if (result == BRV_RESULT_OK && !h.exit_reported.exchange(true)) raise_event(h, BRV_EVENT_REQUEST_EXIT, "{}");
  return result;
}

}  // namespace

void raise_event(const PluginHandle& h, const char* name, const std::string& payload) {
  // Without callbacks or an event function the event is silently dropped.
  if (h.callbacks && h.callbacks->event != nullptr) h.callbacks->event(h.callbacks->user_data, name, payload.c_str());
}

std::string cursor_image_payload(EngineCell& cell) {
  CursorImageInfo info;
  // The first call, with no buffer, must report TOO_SMALL and fill in the size. Any other answer,
  // including an error, gives clearImage.
  if (cell.cursor_image(nullptr, 0, info) != BRV_RESULT_TOO_SMALL) return kClearImage;
  const auto in_range = [](std::int32_t side) {
    return side >= 1 && static_cast<std::uint32_t>(side) <= base::limits::kMaxCursorSide;
  };
  if (!in_range(info.width) || !in_range(info.height)) return kClearImage;
  // Both sides are at most 256, so the size fits easily.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height) * 4, 0);
  CursorImageInfo again;
  // The second call must succeed at the same size. Otherwise the image changed between the calls
  // and clearImage is sent instead of a mismatched buffer.
  if (cell.cursor_image(pixels.data(), pixels.size(), again) != BRV_RESULT_DONE || again.width != info.width ||
      again.height != info.height) {
    return kClearImage;
  }
  // The doubled braces are literal braces for the format string.
  return fmt::format(R"({{"height":{},"hotspot_x":{},"hotspot_y":{},"rgba_base64":"{}","visible":true,"width":{}}})",
                     again.height, again.hotspot_x, again.hotspot_y, base::base64_encode(pixels), again.width);
}

std::int32_t start_slot(PluginHandle* h) {
  // Starting from inside a callback fails, because the engine lock may be this thread's own.
  if (h == nullptr || inside_host_callback()) return BRV_RESULT_FAIL;
  EngineCell* cell = h->cell.get();
  if (cell == nullptr) return BRV_RESULT_FAIL;
  const auto booted = cell->with_session([&](Session& s) -> bool {
    auto r = s.boot();
    if (!r) {
      cell->set_last_error(to_c_string_lossy(r.error()));
      return false;
    }
    // A successful boot clears the fault of an earlier failed boot; a fault that halted the
    // session before start stays until a restart or a load.
    if (s.fault_message) {
      cell->set_last_error(*s.fault_message);
      return false;
    }
    return true;
  });
  if (!booted.value_or(false)) return BRV_RESULT_FAIL;

  h->started.store(true);
  // An early tick may have raised "request_exit" before the game ran; the real end raises it.
  h->exit_reported.store(false);
  // The handle's fps cap is applied to the session only after boot, capped at kMaxFpsCap.
  if (h->fps_cap > 0) {
    const std::int32_t cap = std::min(h->fps_cap, kMaxFpsCap);
    (void)cell->with_session([&](Session& s) { s.fps_cap = cap; });
  }
  // Mute set before start is replayed into the booted engine.
  if (h->muted.load()) (void)cell->run_command(BRV_CMD_MUTE, 1);

  // The counters are taken as baselines, so the first finish_tick neither reports screenshot
  // requests or revivals from before start nor times the frames made during boot.
  const StatusSnapshot snap = cell->status_snapshot();
  h->screenshot_reported.store(snap.screenshot_requests);
  h->revival_seen.store(snap.revival_count);
  {
    auto view = h->view.lock();
    if (snap.frame_width > 0 && snap.frame_height > 0) {
      view->frame_width = snap.frame_width;
      view->frame_height = snap.frame_height;
    }
    view->frame_count_seen = snap.frame_count;
  }
  // A translation request raised during boot is reported here, since no tick has run yet.
  if (cell->take_translation_request_flag()) raise_event(*h, BRV_EVENT_TRANSLATION_REQUEST_READY, "{}");
  return BRV_RESULT_OK;
}

std::int32_t tick_slot(PluginHandle* h, double dt_seconds) {
  if (h == nullptr || inside_host_callback()) return BRV_RESULT_FAIL;
  std::int32_t result = BRV_RESULT_FAIL;
  if (EngineCell* cell = h->cell.get()) {
    // A session that cannot be entered counts as FAIL. finish_tick still runs, so the host events
    // and view state stay current.
    result = cell->with_session([&](Session& s) { return step_session(*cell, s, dt_seconds); })
                 .value_or(BRV_RESULT_FAIL);
  }
  return finish_tick(*h, result);
}

}  // namespace brv::capi
