// The slot functions of the plug-in descriptor and the descriptor itself.
//
// Every slot accepts a NULL handle (or a handle without an engine cell) and then returns its
// failure value at once without touching anything. A slot entered from inside a host callback
// on the same thread does the same: the engine lock may be held by that very thread. Every slot
// body runs inside a guard: no exception ever crosses the C boundary, and a caught failure
// gives the slot's failure value.
#include <algorithm>
#include <cstring>
#include <limits>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>

#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/commands.h"
#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/input.h"
#include "brenvoria/capi/report_slots.h"
#include "brenvoria/capi/settings.h"
#include "brenvoria/capi/tick.h"

namespace brv::capi {
namespace {

// Runs a slot body; a failure that escapes it gives the slot's failure value.
template <class R, class F>
R guarded(R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return failure;
  }
}
template <class F>
void guarded_void(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

// The engine cell a slot may work on: none for a missing handle, and none inside a host
// callback (waiting for the engine lock there could wait for this thread itself).
EngineCell* cell_of(PluginHandle* h) noexcept {
  return h != nullptr && !inside_host_callback() ? h->cell.get() : nullptr;
}

constexpr std::int32_t kDone = BRV_RESULT_DONE;
constexpr std::int32_t kOk = BRV_RESULT_OK;
constexpr std::int32_t kFail = BRV_RESULT_FAIL;
constexpr std::int32_t kTooSmall = BRV_RESULT_TOO_SMALL;

std::int32_t plugin_probe_game(const char* game_dir, const void*, char* out, std::size_t cap) {
  return guard_engine_free_slot([&] { return probe_game_slot(game_dir, out, cap); });
}

std::int32_t plugin_read_save_info(const unsigned char* data, std::size_t len, const char* request, char* out,
                                   std::size_t cap) {
  return guard_engine_free_slot([&] { return read_save_info_slot(data, len, request, out, cap); });
}

PluginHandle* plugin_create(const CreateParams* params, const HostCallbacks* callbacks) {
  return guarded<PluginHandle*>(nullptr, [&] { return create_engine(params, callbacks); });
}

std::int32_t plugin_start(PluginHandle* h) {
  return guarded(kFail, [&] { return start_slot(h); });
}
std::int32_t plugin_tick(PluginHandle* h, double dt_seconds) {
  return guarded(kFail, [&] { return tick_slot(h, dt_seconds); });
}
void plugin_lifecycle(PluginHandle* h, std::uint32_t event) {
  if (cell_of(h) == nullptr) return;
  guarded_void([&] { lifecycle_slot(*h, event); });
}
std::int32_t plugin_flush(PluginHandle* h) {
  EngineCell* cell = cell_of(h);
  if (cell == nullptr) return kFail;
  return guarded(kFail, [&] { return cell->persist(); });
}
void plugin_persist(PluginHandle* h) {
  EngineCell* cell = cell_of(h);
  if (cell == nullptr) return;
  guarded_void([&] { cell->shut_down(); });
}

void plugin_destroy(PluginHandle* h) {
  // Inside a callback this thread may hold the engine lock of this very handle.
  if (h == nullptr || inside_host_callback()) return;
  guarded_void([&] {
    if (EngineCell* cell = h->cell.get()) {
      cell->ring->set_stopped(true);
      cell->ring->drain();
      cell->shut_down();
    }
  });
  delete h;
}

bool plugin_acquire_frame(PluginHandle* h, HostFrame* out) {
  if (h != nullptr && inside_host_callback()) return false;
  EngineCell* cell = cell_of(h);
  if (cell == nullptr || out == nullptr) return false;
  return guarded(false, [&] {
    struct Taken {
      const std::uint8_t* pixels = nullptr;
      std::uint32_t width = 0;
      std::uint32_t height = 0;
      std::uint64_t generation = 0;
    };
    auto taken = cell->with_session([&](Session& s) -> std::optional<Taken> {
      const auto size = base::checked_mul(s.frame_width, s.frame_height, 4);
      if (!s.current_frame || s.current_frame->empty() || s.frame_width == 0 || s.frame_height == 0 || !size ||
          *size > s.current_frame->size()) {
        return std::nullopt;
      }
      // The frame lent last stays valid until this replaces it, and is let go under the engine
      // lock: publication writes into a buffer again once the session alone holds it, which it
      // reads under that lock.
      auto lent = h->lent_frame.lock();
      const std::shared_ptr<const FramePixels> released = std::exchange(*lent, s.current_frame);
      return Taken{s.current_frame->data(), s.frame_width, s.frame_height, s.frame_generation};
    });
    if (!taken || !*taken) return false;
    const Taken& t = **taken;
    *out = HostFrame{};
    out->pixels = t.pixels;
    out->width = t.width;
    out->height = t.height;
    out->stride = base::saturate_cast<std::int32_t>(std::uint64_t{t.width} * 4);
    out->format = BRV_FRAME_FORMAT_RGBA8;
    out->generation = t.generation;
    return true;
  });
}

void plugin_pull_audio(PluginHandle* h, std::int16_t* out, std::size_t, std::int32_t frames) {
  if (out == nullptr || frames <= 0) return;
  // frames is positive, so twice it fits in size_t.
  const std::size_t c = static_cast<std::size_t>(frames) * 2;
  std::span<std::int16_t> buffer(out, c);
  EngineCell* cell = cell_of(h);
  if (cell == nullptr || !cell->ring) {
    std::fill(buffer.begin(), buffer.end(), std::int16_t{0});
    return;
  }
  cell->ring->pull(buffer);
  if (h->muted.load(std::memory_order_relaxed) || h->output_silenced.load(std::memory_order_relaxed) ||
      h->host_paused.load(std::memory_order_relaxed)) {
    std::fill(buffer.begin(), buffer.end(), std::int16_t{0});
  }
}

void plugin_input(PluginHandle* h, const InputEvent* event) {
  if (cell_of(h) == nullptr) return;
  guarded_void([&] { input_slot(h, event); });
}
void plugin_send_keys(PluginHandle* h, const char* utf8) {
  if (cell_of(h) == nullptr) return;
  guarded_void([&] { send_keys_slot(h, utf8); });
}
void plugin_reset_input(PluginHandle* h) {
  EngineCell* cell = cell_of(h);
  if (cell == nullptr) return;
  guarded_void([&] {
    *h->gamepad.lock() = GamepadState{};
    h->view.lock()->wheel_accumulator = 0;
    cell->reset_input();
  });
}
std::int32_t plugin_command(PluginHandle* h, std::int32_t id, std::int32_t value) {
  if (cell_of(h) == nullptr) return kFail;
  return guarded(kFail, [&] { return command_slot(*h, id, value); });
}
std::int32_t plugin_set_view(PluginHandle* h, std::int32_t width, std::int32_t height, std::int32_t fps, float scale) {
  if (cell_of(h) == nullptr) return kFail;
  return guarded(kFail, [&] { return set_view_slot(*h, width, height, fps, scale); });
}
std::int32_t plugin_translation_configure(PluginHandle* h, std::int32_t enabled, std::int32_t requests_enabled,
                                          std::uint64_t generation) {
  if (cell_of(h) == nullptr) return kFail;
  return guarded(kFail, [&] { return translation_configure_slot(*h, enabled, requests_enabled, generation); });
}
std::int32_t plugin_get_translation_text(PluginHandle* h, char* out, std::size_t cap) {
  if (cell_of(h) == nullptr) return kFail;
  return guarded(kFail, [&] { return translation_text_slot(*h, out, cap); });
}
std::int32_t plugin_submit_translation(PluginHandle* h, const char* utf8_json) {
  if (cell_of(h) == nullptr) return kFail;
  return guarded(kFail, [&] { return submit_translation_slot(*h, utf8_json); });
}

std::int32_t plugin_get_translation_request(PluginHandle* h, std::uint64_t* id, char* speaker, std::size_t speaker_cap,
                                            char* text, std::size_t text_cap) {
  if (h == nullptr) return kOk;
  EngineCell* cell = cell_of(h);
  if (cell == nullptr) return kFail;
  return guarded(kFail, [&] {
    auto r = cell->with_session([&](Session& s) -> std::int32_t {
      if (s.request_id == 0 || s.request_text.empty()) return kOk;
      if (id != nullptr) *id = s.request_id;
      if (speaker != nullptr && speaker_cap != 0 && !copy_c_string(s.request_speaker, speaker, speaker_cap)) {
        return kTooSmall;
      }
      if (!copy_c_string(s.request_text, text, text_cap)) return kTooSmall;
      return kDone;
    });
    return r.value_or(kFail);
  });
}

void plugin_get_status(PluginHandle* h, EngineStatus* out) {
  EngineCell* cell = cell_of(h);
  if (cell == nullptr || out == nullptr) return;
  // A declared size below the short form leaves no room for any form: nothing is written.
  if (out->size != 0 && out->size < BRV_STATUS_SIZE_SHORT) return;
  guarded_void([&] {
    const StatusSnapshot snap = cell->status_snapshot();
    const bool long_form = out->size == 0 || out->size >= BRV_STATUS_SIZE_LONG;
    EngineStatus st{};
    st.size = long_form ? BRV_STATUS_SIZE_LONG : BRV_STATUS_SIZE_SHORT;
    st.running = snap.running ? 1 : 0;
    st.paused = snap.paused ? 1 : 0;
    st.flags = h->started.load() ? BRV_STATUS_FLAG_STARTED : 0u;
    st.frame_width = static_cast<std::uint32_t>(std::max(snap.frame_width, 0));
    st.frame_height = static_cast<std::uint32_t>(std::max(snap.frame_height, 0));
    st.auto_mode = snap.auto_mode ? 1 : 0;
    st.fast_forward = snap.fast_forward ? 1 : 0;
    st.frame_count = snap.frame_count;
    if (long_form) {
      auto view = h->view.lock();
      st.frames_timed = view->frames_timed;
      st.frame_time_ns = view->frame_time_ns;
      st.max_frame_interval_ns = std::exchange(view->max_frame_interval_ns, 0);
      st.reserved_one = 1;
      std::memcpy(out, &st, sizeof st);
    } else {
      std::memcpy(out, &st, BRV_STATUS_SIZE_SHORT);
    }
  });
}

std::int32_t plugin_engine_state_json(PluginHandle* h, char* out, std::size_t cap) {
  EngineCell* cell = cell_of(h);
  if (cell == nullptr) return kFail;
  return guarded(kFail, [&] { return engine_state_slot(*cell, out, cap); });
}

std::int32_t plugin_copy_frame(PluginHandle* h, void* dst, std::size_t cap, std::int32_t* width,
                               std::int32_t* height) {
  if (h != nullptr && inside_host_callback()) return kFail;
  EngineCell* cell = cell_of(h);
  if (cell == nullptr) return kOk;
  return guarded(kFail, [&] {
    auto r = cell->with_session([&](Session& s) -> std::int32_t {
      if (width != nullptr) *width = base::saturate_cast<std::int32_t>(s.frame_width);
      if (height != nullptr) *height = base::saturate_cast<std::int32_t>(s.frame_height);
      if (s.frame_generation == 0 || !s.current_frame || s.current_frame->empty()) return kOk;
      const auto size = base::checked_mul(s.frame_width, s.frame_height, 4);
      if (!size || *size > s.current_frame->size()) return kOk;
      if (dst == nullptr || cap < *size) return kTooSmall;
      std::memcpy(dst, s.current_frame->data(), *size);
      return kDone;
    });
    return r.value_or(kFail);
  });
}

const char* plugin_last_error(PluginHandle* h) {
  EngineCell* cell = h != nullptr ? h->cell.get() : nullptr;
  if (cell == nullptr) return thread_last_error().c_str();
  try {
    if (inside_host_callback()) {
      // The engine lock may be this thread's own: hand out the text already stored. The
      // last-error lock is never held while a callback runs, so taking it cannot wait on us.
      auto guard = cell->last_error.lock();
      return guard->c_str();
    }
    {
      auto s = cell->engine.lock();
      const std::string& text = s->fault_message ? *s->fault_message : s->last_log_error();
      if (!text.empty()) cell->set_last_error(text);
    }
    auto guard = cell->last_error.lock();
    return guard->c_str();
  } catch (...) {
    return "";
  }
}

// A host text as the option slot reads it: none for NULL or text that is not UTF-8.
std::optional<std::string_view> option_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  if (!base::is_valid_utf8(view)) return std::nullopt;
  return view;
}

bool is_key(std::string_view key, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

std::int32_t set_option(PluginHandle* h, EngineCell* cell, std::string_view key, std::string_view value) {
  // A command key: its parser's value goes to the dispatcher; an invalid value gives -1.
  auto command = [&](std::int32_t id, std::optional<std::int32_t> v) {
    return v ? cell->run_command(id, *v) : kFail;
  };
  if (is_key(key, {"bgm_volume", "music_volume"})) return command(BRV_CMD_BGM_VOLUME, parse_volume_option(value));
  if (is_key(key, {"se_volume", "sound_volume"})) return command(BRV_CMD_SE_VOLUME, parse_volume_option(value));
  if (key == "voice_volume") return command(BRV_CMD_VOICE_VOLUME, parse_volume_option(value));
  if (key == "auto_speed") return command(BRV_CMD_AUTO_SPEED, parse_auto_speed_option(value));
  if (is_key(key, {"skip_unread", "skip_unseen"})) {
    const auto on = parse_bool_option(value);
    return command(BRV_CMD_SKIP_UNREAD, on ? std::optional<std::int32_t>(*on ? 1 : 0) : std::nullopt);
  }
  if (key == "mute_audio") {
    const auto on = parse_bool_option(value);
    if (!on) return kFail;
    h->muted.store(*on);
    (void)cell->run_command(BRV_CMD_MUTE, *on ? 1 : 0);
    return kOk;
  }
  if (key == "text_scale") {
    const auto scale = parse_text_scale_option(value);
    return scale ? set_text_scale(cell, *scale) : kFail;
  }
  if (is_key(key, {"font_path", "translation_font_path", "translation_fonts_dir"})) {
    const std::string path(base::trim_white_space(value));
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(std::filesystem::path(path), ec)) {
      cell->set_translation_font_path(path.c_str());
    }
    return kOk;
  }
  if (key == "custom_font_path") return set_custom_font_path(cell, base::trim_white_space(value));
  if (key == "custom_font_policy") return set_custom_font_policy(cell, parse_custom_font_policy(value));
  if (key == "text_layout_tracking") {
    const auto on = parse_bool_option(value);
    if (!on) return kFail;
    (void)cell->set_text_layout_tracking(*on);
    return kOk;
  }
  if (is_key(key, {"integer_scaling", "brenvoria.integerScaling", "brenvoria.integer_scaling"})) {
    const auto on = parse_bool_option(value);
    if (!on) return kFail;
    set_integer_scaling(cell, *on);
    return kOk;
  }
  return kOk;  // an unknown key changes nothing
}

std::int32_t plugin_set_option(PluginHandle* h, const char* key, const char* value) {
  EngineCell* cell = cell_of(h);
  const auto k = option_text(key);
  if (cell == nullptr || !k) return kFail;
  // A NULL value, or one that is not UTF-8, is the empty text.
  const std::string_view v = option_text(value).value_or(std::string_view{});
  return guarded(kFail, [&] { return set_option(h, cell, *k, v); });
}

// The two words after the strings; their meaning is the host's.
constexpr std::uint32_t kDescriptorWord = 1;

// kEngineId and kBuildId view string literals, so their data is NUL-terminated.
constexpr EnginePluginDescriptor kDescriptor = {
    .abi_version = BRV_PLUGIN_ABI_VERSION,
    .padding = 0,
    .engine_id = kEngineId.data(),
    .build_id = kBuildId.data(),
    .word_a = kDescriptorWord,
    .word_b = kDescriptorWord,
    .probe_game = plugin_probe_game,
    .read_save_info = plugin_read_save_info,
    .create = plugin_create,
    .start = plugin_start,
    .tick = plugin_tick,
    .lifecycle = plugin_lifecycle,
    .flush = plugin_flush,
    .persist = plugin_persist,
    .destroy = plugin_destroy,
    .acquire_frame = plugin_acquire_frame,
    .null_112 = nullptr,
    .null_120 = nullptr,
    .null_128 = nullptr,
    .pull_audio = plugin_pull_audio,
    .input = plugin_input,
    .send_keys = plugin_send_keys,
    .reset_input = plugin_reset_input,
    .command = plugin_command,
    .set_view = plugin_set_view,
    .null_184 = nullptr,
    .translation_configure = plugin_translation_configure,
    .get_translation_text = plugin_get_translation_text,
    .submit_translation = plugin_submit_translation,
    .get_translation_request = plugin_get_translation_request,
    .get_status = plugin_get_status,
    .engine_state_json = plugin_engine_state_json,
    .copy_frame = plugin_copy_frame,
    .last_error = plugin_last_error,
    .set_option = plugin_set_option,
    .null_264 = nullptr,
    .null_272 = nullptr,
};

}  // namespace

const EnginePluginDescriptor& descriptor() noexcept { return kDescriptor; }

std::int32_t copy_text_layout(PluginHandle* h, std::uint64_t* revision, char* out, std::size_t cap) {
  EngineCell* cell = cell_of(h);
  if (cell == nullptr) return kFail;
  return guarded(kFail, [&] {
    auto r = cell->with_session([&](Session& s) -> std::int32_t {
      if (s.runtime && s.runtime->text_snapshot) return s.runtime->text_snapshot->copy_json(revision, out, cap);
      // Without a runtime there is no text on screen: revision 0 and an empty text.
      if (revision != nullptr) *revision = 0;
      if (out != nullptr && cap != 0) out[0] = '\0';
      return kOk;
    });
    return r.value_or(kFail);
  });
}

}  // namespace brv::capi
