// The host's steering: the numbered command table, lifecycle events (pause, resume, memory
// trim, output silencing), the view (size, text scale, frame-rate cap), and the shutdown and
// persist roads the commands and slots share.
#include "brenvoria/capi/commands.h"

#include <algorithm>
#include <cmath>

#include "brenvoria/base/num.h"
#include "brenvoria/capi/settings.h"
#include "brenvoria/capi/tick.h"

namespace brv::capi {
namespace {

// A negative value (bit 31 set) inverts the flag; any other value sets it to value != 0.
bool toggle_or_set(bool current, std::int32_t value) { return value < 0 ? !current : value != 0; }

// Clamps to 0..kMaxVolume before dividing, so 750 gives 0.75, 1500 gives 1.0 and -5 gives 0.0.
float per_mille(std::int32_t value) { return static_cast<float>(std::clamp(value, 0, kMaxVolume)) / 1000.0f; }

// Time scales the command accepts.
constexpr std::int32_t kMinTimeScale = 1;

// Stores the clamped value in whichever volume field the member pointer names, then pushes all
// four volumes to the mixer at once; always answers 0.
std::int32_t set_volume(Session& s, std::int32_t Session::*field, std::int32_t value) {
  s.*field = std::clamp(value, 0, kMaxVolume);
  s.update_mixer();
  return 0;
}

// Save and load commands with a negative slot act as a right click, as command 2 does.
std::int32_t right_click_at_pointer(Session& s) {
  // Uses the pointer position last recorded on the session, not a position passed with the
  // command.
  s.right_click(s.last_pointer_x, s.last_pointer_y);
  return 0;
}

// Dispatches one numbered command on a session; ids outside the table answer -1, and most others
// answer 0 whatever the session does with them.
std::int32_t run_on_session(Session& s, std::int32_t id, std::int32_t value) {
  switch (id) {
    case BRV_CMD_CLICK:
      s.synthetic_click();
      return 0;
    case BRV_CMD_RIGHT_CLICK:
      return right_click_at_pointer(s);
    case BRV_CMD_FAST_FORWARD:
      s.fast_forward = toggle_or_set(s.fast_forward, value);
      return 0;
    case BRV_CMD_HOLD_FAST_FORWARD:
      s.hold_fast_forward = value != 0;
      return 0;
    case BRV_CMD_AUTO_MODE:
      s.auto_mode = toggle_or_set(s.auto_mode, value);
      return 0;
    case BRV_CMD_AUTO_SPEED:
      s.auto_speed = std::clamp(value, kMinAutoSpeed, kMaxAutoSpeed);
      return 0;
    case BRV_CMD_SKIP_MODE:
      s.skip_mode = toggle_or_set(s.skip_mode, value);
      // Skip mode is mirrored into the runtime when there is one, and a booted game redraws and
      // publishes a frame so the change shows at once.
      if (s.runtime) s.runtime->skip_mode = s.skip_mode;
      if (s.booted) s.render_and_publish(true, 0.0);
      return 0;
    case BRV_CMD_SCROLL_BACK:
      s.scroll_back();
      return 0;
    case BRV_CMD_FOCUS_PREV:
      s.focus_step(-1);
      return 0;
    case BRV_CMD_FOCUS_NEXT:
      s.focus_step(1);
      return 0;
    case BRV_CMD_KEY_LEFT_PREV:
      s.key_event(vm::kKeyLeft, true);
      s.focus_step(-1);
      return 0;
    case BRV_CMD_KEY_RIGHT_NEXT:
      s.key_event(vm::kKeyRight, true);
      s.focus_step(1);
      return 0;
    case BRV_CMD_SELECT_CHOICE:
      // The value is 1-based: 3 selects choice index 2, while 0 or any negative value selects
      // nothing.
      if (value > 0) s.select_choice(static_cast<std::uint64_t>(value) - 1);
      return 0;
    case BRV_CMD_BACK_BUTTON:
      s.back_button();
      return 0;
    case BRV_CMD_MUTE:
      // Acts only on the audio ring; without one the command does nothing and still answers 0.
      if (s.ring) s.ring->set_muted(toggle_or_set(s.ring->muted(), value));
      return 0;
    case BRV_CMD_FPS_CAP:
      // Zero or negative stores 0, which the frame interval treats as 1/60 s; larger caps are cut,
      // so 300 is stored as 240.
      s.fps_cap = value <= 0 ? 0 : std::min(value, kMaxFpsCap);
      return 0;
    case BRV_CMD_REQUEST_SCREENSHOT:
      // Saturating, so repeated requests never wrap the counter back to zero.
      s.screenshot_requests = base::saturating_inc(s.screenshot_requests);
      return 0;
    case BRV_CMD_BGM_VOLUME:
      return set_volume(s, &Session::bgm_volume, value);
    case BRV_CMD_SE_VOLUME:
      return set_volume(s, &Session::se_volume, value);
    case BRV_CMD_VOICE_VOLUME:
      return set_volume(s, &Session::voice_volume, value);
    case BRV_CMD_MASTER_VOLUME:
      return set_volume(s, &Session::master_volume, value);
    case BRV_CMD_CLEAR_IMAGE_CACHE:
      if (s.runtime) s.runtime->clear_image_cache();
      return 0;
    case BRV_CMD_SHUTDOWN:
      s.shut_down();
      return 0;
    case BRV_CMD_TIME_SCALE:
      s.time_scale = std::clamp(value, kMinTimeScale, kMaxTimeScale);
      return 0;
    case BRV_CMD_SKIP_UNREAD:
      s.skip_unread = toggle_or_set(s.skip_unread, value);
      return 0;
    case BRV_CMD_SAVE_SLOT:
      if (value < 0) return right_click_at_pointer(s);
      return s.save_slot(value) ? 0 : -1;
    case BRV_CMD_LOAD_SLOT:
      if (value < 0) return right_click_at_pointer(s);
      return s.load_slot(value) ? 0 : -1;
    case BRV_CMD_SAVE_SLOT_DIRECT:
      // Unlike the plain save and load commands, a negative slot here becomes slot 0 instead of a
      // right click.
      return s.save_slot(std::max(value, 0)) ? 0 : -1;
    case BRV_CMD_LOAD_SLOT_DIRECT:
      // Loaded and nothing to load both answer 0; only a failure is -1.
      return s.load_slot(std::max(value, 0)) ? 0 : -1;
    case BRV_CMD_RESTART:
      // A failed boot has logged its own error; the command only reports the failure.
      return s.restart() ? 0 : -1;
    default:
      return -1;
  }
}

}  // namespace

void install_text_scale(runtime::Runtime& rt, float scale) {
  // Leaves the fonts' scale untouched when the difference is within kTextScaleTolerance, so tiny
  // float drift does not overwrite it.
  if (std::fabs(scale - rt.fonts.text_scale) > kTextScaleTolerance) rt.fonts.text_scale = scale;
}

void Session::update_mixer() {
  // A session without a runtime or without an audio backend keeps its volume fields but applies
  // nothing.
  if (!runtime || !runtime->audio) return;
  audio::AudioBackend& backend = *runtime->audio;
  backend.set_master_volume(per_mille(master_volume));
  backend.set_category_volume(audio::AudioCategory::Music, per_mille(bgm_volume));
  backend.set_category_volume(audio::AudioCategory::Effects, per_mille(se_volume));
  backend.set_category_volume(audio::AudioCategory::Voice, per_mille(voice_volume));
}

void Session::shut_down() {
  // The halted flag makes persisting happen only on the first call, and its result is ignored;
  // stopping audio and stopping and draining the ring run on every call.
  if (!halted) {
    (void)persist();
    halted = true;
  }
  if (runtime && runtime->audio) runtime->audio->stop_all();
  if (ring) {
    ring->set_stopped(true);
    ring->drain();
  }
}

void Session::apply_text_scale(float scale) {
  // The clamped value is stored even without a runtime; with one, it is installed and the view is
  // redrawn.
  text_scale = std::clamp(scale, kMinTextScale, kMaxTextScale);
  if (!runtime) return;
  install_text_scale(*runtime, text_scale);
  // Laid out again even when the scale did not change.
  redraw();
}

std::int32_t EngineCell::run_command(std::int32_t id, std::int32_t value) {
  // When with_session yields no value, the command answers -1.
  return with_session([&](Session& s) { return run_on_session(s, id, value); }).value_or(-1);
}

std::int32_t EngineCell::persist() {
  return with_session([](Session& s) { return s.persist() ? 0 : -1; }).value_or(-1);
}

void EngineCell::shut_down() {
  (void)with_session([](Session& s) { s.shut_down(); });
}

std::int32_t command_slot(PluginHandle& h, std::int32_t id, std::int32_t value) {
  EngineCell* cell = h.cell.get();
  // Both mute ids resolve the new state from the handle's flag, and the session receives that
  // state as an explicit 1 or 0. A negative value therefore toggles only once. The answer is 0
  // even when there is no cell.
  if (id == BRV_CMD_MUTE || id == BRV_CMD_MUTE_ALT) {
    // The handle's flag silences the pull at once, before the engine lock is taken.
    const bool muted = toggle_or_set(h.muted.load(), value);
    h.muted.store(muted);
    if (cell != nullptr) (void)cell->run_command(BRV_CMD_MUTE, muted ? 1 : 0);
    return 0;
  }
  return cell != nullptr ? cell->run_command(id, value) : -1;
}

namespace {

void pause(PluginHandle& h, bool persist) {
  // Handle-level state is reset first: host pause flag, wheel accumulator, last frame time and
  // gamepad. This happens even when there is no cell. Input is then reset and, if asked, the
  // session persisted before it is marked paused.
  h.host_paused.store(true);
  {
    auto view = h.view.lock();
    view->wheel_accumulator = 0;
    view->last_frame_ns.reset();
  }
  *h.gamepad.lock() = GamepadState{};
  EngineCell* cell = h.cell.get();
  if (cell == nullptr) return;
  cell->reset_input();
  if (persist) (void)cell->persist();
  (void)cell->with_session([](Session& s) {
    s.paused = true;
    // Hold-fast-forward is released so that resuming does not continue fast-forwarding.
    s.hold_fast_forward = false;
    if (s.ring) s.ring->set_stopped(true);
  });
}

void resume(PluginHandle& h) {
  h.host_paused.store(false);
  if (EngineCell* cell = h.cell.get()) {
    (void)cell->with_session([](Session& s) {
      s.paused = false;
      // Sound comes back only for a running game.
      if (s.ring) s.ring->set_stopped(s.booted ? s.halted : true);
    });
  }
}

}  // namespace

// Unknown events are ignored; the silence events only flip a handle flag and never touch the cell.
void lifecycle_slot(PluginHandle& h, std::uint32_t event) {
  switch (event) {
    case BRV_LIFECYCLE_RESUME:
    case BRV_LIFECYCLE_RESUME_ALT:
      resume(h);
      return;
    case BRV_LIFECYCLE_PAUSE_AND_PERSIST:
      pause(h, true);
      return;
    case BRV_LIFECYCLE_PAUSE:
      pause(h, false);
      return;
    case BRV_LIFECYCLE_TRIM_MEMORY:
      if (EngineCell* cell = h.cell.get()) {
        (void)cell->with_session([](Session& s) {
          if (s.runtime) s.runtime->clear_image_cache();
        });
      }
      return;
    case BRV_LIFECYCLE_SILENCE_OUTPUT:
      h.output_silenced.store(true);
      return;
    case BRV_LIFECYCLE_UNSILENCE_OUTPUT:
      h.output_silenced.store(false);
      return;
    default:
      return;
  }
}

std::int32_t set_view_slot(PluginHandle& h, std::int32_t width, std::int32_t height, std::int32_t fps, float scale) {
  EngineCell* cell = h.cell.get();
  // With no cell the view change is dropped and the answer is still 0.
  if (cell == nullptr) return 0;
  (void)cell->with_session([&](Session& s) {
    // Stored as given: the frame keeps the game's size.
    s.view_width = width;
    s.view_height = height;
    // The text scale is left alone unless the given scale is positive and finite.
    if (std::isfinite(scale) && scale > 0.0f) s.apply_text_scale(scale);
  });
  // A separate with_session call: a negative fps leaves the cap as it was, 0 stores 0 and larger
  // values are capped at kMaxFpsCap.
  if (fps >= 0) (void)cell->with_session([&](Session& s) { s.fps_cap = std::min(fps, kMaxFpsCap); });
  return 0;
}

}  // namespace brv::capi
