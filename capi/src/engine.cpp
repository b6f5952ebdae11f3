// The engine cell: last-error texts, the fault path, the log bridge to the host and the small
// queries the status, frame and translation slots share.
#include "brenvoria/capi/engine.h"

#include <algorithm>
#include <cstring>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"

namespace brv::capi {

// Zero or negative requests take kDefaultSampleRate, and the result, default included, is clamped
// into the base limits. So -1 gives the default, and a request above kMaxSampleRate gives
// kMaxSampleRate.
std::uint32_t resolve_sample_rate(std::int32_t requested) noexcept {
  const std::uint32_t rate = requested <= 0 ? kDefaultSampleRate : static_cast<std::uint32_t>(requested);
  return std::clamp(rate, base::limits::kMinSampleRate, base::limits::kMaxSampleRate);
}

// Each embedded NUL becomes a space, so the text is not cut short when it is later read as a C
// string. "a\0b" comes out as "a b". Both last-error stores and the log bridge pass their text
// through here.
std::string to_c_string_lossy(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

// The text plus its terminator must fit, so cap must be strictly greater than the size: five bytes
// of text need a cap of six. On a null or short buffer nothing is written and false is returned.
bool copy_c_string(std::string_view text, char* out, std::size_t cap) noexcept {
  if (out == nullptr || cap <= text.size()) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// An empty pointer or a non-standard exception gives "unknown panic". A std::exception gives its
// what() text.
std::string panic_message(std::exception_ptr payload) {
  if (!payload) return "unknown panic";
  try {
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown panic";
  }
}

namespace {
// Kept per thread, so a failure that leaves no handle, such as create returning null, can still be
// read on the calling thread.
thread_local std::string g_thread_last_error;
// The nesting depth of host callbacks on this thread, raised and lowered by HostCallbackScope.
thread_local unsigned g_callback_depth = 0;
}  // namespace

// The depth stays non-zero while any scope lives, so inside_host_callback also reports true during
// nested callbacks.
HostCallbackScope::HostCallbackScope() noexcept { ++g_callback_depth; }
HostCallbackScope::~HostCallbackScope() { --g_callback_depth; }
bool inside_host_callback() noexcept { return g_callback_depth != 0; }

const std::string& thread_last_error() noexcept { return g_thread_last_error; }

void set_thread_last_error(std::string_view text) { g_thread_last_error = to_c_string_lossy(text); }

// Engine levels 0 and below map to info, 1 maps to warning, and anything higher maps to error. For
// example, 2 and 7 both map to error.
std::int32_t host_log_level(std::int32_t engine_level) noexcept {
  if (engine_level <= 0) return BRV_LOG_INFO;
  if (engine_level == 1) return BRV_LOG_WARNING;
  return BRV_LOG_ERROR;
}

// Does nothing without callbacks or a log function. The tag is built once from kEngineId. The call
// runs inside a HostCallbackScope, so engine code reached from the host's log function can tell it
// is inside a callback.
void forward_log_to_host(const HostCallbacks* cb, std::int32_t level, const char* message) {
  if (cb == nullptr || cb->log == nullptr) return;
  static const std::string tag(kEngineId);
  const HostCallbackScope in_callback;
  cb->log(cb->user_data, host_log_level(level), tag.c_str(), message);
}

// The lambda holds its own share of the callbacks, so they live as long as the sink does, whatever
// happens to the caller's pointer.
std::shared_ptr<const HostLogSink> make_log_bridge(std::shared_ptr<const HostCallbacks> callbacks) {
  return std::make_shared<const HostLogSink>([cb = std::move(callbacks)](std::uint32_t level, std::string_view text) {
    const std::string c_text = to_c_string_lossy(text);
    // Engine levels are unsigned; the host's mapping reads them as signed 32-bit values.
    forward_log_to_host(cb.get(), static_cast<std::int32_t>(level), c_text.c_str());
  });
}

// The cell keeps its own share of the audio ring, separate from the session's, so fault can stop
// it.
EngineCell::EngineCell(std::shared_ptr<audio::AudioRing> ring_in, SessionParams params,
                       std::shared_ptr<const HostLogSink> sink)
    : ring(ring_in), engine(std::in_place, std::move(params), std::move(ring_in), std::move(sink)) {}

// Stored under last_error's lock. Unlike the thread-local text, this one belongs to the cell.
void EngineCell::set_last_error(std::string_view text) {
  auto guard = last_error.lock();
  *guard = to_c_string_lossy(text);
}

// Builds one message and uses it four ways: it is logged, kept as the session's fault message,
// used to halt the session, and stored as last error. Both rings are stopped, the session's and
// the cell's, and each is checked for null. Afterwards status_snapshot reports running as false.
void EngineCell::fault(Session& session, std::string_view payload_text) {
  const std::string text = base::message("Brenvoria runtime fault: {}", payload_text);
  session.log(kLogError, text);
  session.fault_message = text;
  session.halted = true;
  if (session.ring) session.ring->set_stopped(true);
  if (ring) ring->set_stopped(true);
  set_last_error(text);
}

// Returns null when there are no frames. An index past the end falls back to the first frame
// rather than none: with 3 frames and index 5, frame 0 is shown.
const formats::CursorFrame* shown_cursor_frame(const Session& s) noexcept {
  if (!s.cursor_frames || s.cursor_frames->empty()) return nullptr;
  const auto& frames = *s.cursor_frames;
  return s.cursor_frame_index < frames.size() ? &frames[s.cursor_frame_index] : &frames.front();
}

// Every field is read under one engine lock, so the snapshot is consistent. Sizes and hotspots
// saturate into int32. The cursor fields are set only when a frame is shown.
StatusSnapshot EngineCell::status_snapshot() {
  auto s = engine.lock();
  StatusSnapshot snap;
  snap.frame_width = base::saturate_cast<std::int32_t>(s->frame_width);
  snap.frame_height = base::saturate_cast<std::int32_t>(s->frame_height);
  snap.running = s->booted && !s->halted;
  snap.paused = s->paused;
  snap.fast_forward = s->fast_forward;
  snap.auto_mode = s->auto_mode;
  snap.frame_count = s->frame_count;
  snap.screenshot_requests = s->screenshot_requests;
  snap.cursor_visible = s->cursor_visible;
  if (const formats::CursorFrame* f = shown_cursor_frame(*s)) {
    snap.cursor_image_present = true;
    snap.cursor_hotspot_x = base::saturate_cast<std::int32_t>(f->hotspot_x);
    snap.cursor_hotspot_y = base::saturate_cast<std::int32_t>(f->hotspot_y);
  }
  snap.cursor_generation = s->cursor_generation;
  snap.revival_count = s->revival_count;
  return snap;
}

// Info is reset first, so every return leaves it either zeroed or describing the shown frame. The
// pixel size is width × height × 4 with overflow checked, so a 32×32 frame needs 4096 bytes.
std::int32_t EngineCell::cursor_image(std::uint8_t* dst, std::size_t capacity, CursorImageInfo& info) {
  auto s = engine.lock();
  info = {};
  const formats::CursorFrame* f = shown_cursor_frame(*s);
  if (f == nullptr) return BRV_RESULT_OK;
  info.width = base::saturate_cast<std::int32_t>(f->width);
  info.height = base::saturate_cast<std::int32_t>(f->height);
  info.hotspot_x = base::saturate_cast<std::int32_t>(f->hotspot_x);
  info.hotspot_y = base::saturate_cast<std::int32_t>(f->hotspot_y);
  const auto size = base::checked_mul(f->width, f->height, 4);
  // A frame whose pixel buffer disagrees with its size is not handed out.
  if (!size || *size != f->pixels.size()) {
    info = {};
    return BRV_RESULT_OK;
  }
  // Info is already filled here, so a caller given TOO_SMALL can read the width and height and
  // size its buffer.
  if (dst == nullptr || capacity < *size) return BRV_RESULT_TOO_SMALL;
  std::memcpy(dst, f->pixels.data(), *size);
  return BRV_RESULT_DONE;
}

void EngineCell::pointer_event(PointerAction action, std::int32_t x, std::int32_t y, std::uint32_t buttons) {
  (void)with_session([&](Session& s) { s.pointer_event(action, x, y, buttons); });
}

// The touch lock is a temporary, released at the end of its statement, before with_session takes
// the engine lock.
void EngineCell::reset_input() {
  *touch.lock() = TouchState{};
  (void)with_session([](Session& s) { s.clear_input(); });
}

bool EngineCell::take_translation_request_flag() {
  // The request-pending flag belongs to the runtime's translation state; a session without a
  // runtime has no request to report.
  auto s = engine.lock();
  if (!s->runtime) return false;
  // exchange returns the flag and clears it, so each request is reported once.
  return std::exchange(s->runtime->translation.request_pending, false);
}

// The clock is kept by pointer in both the params and the handle, so it must outlive the handle.
// The handle stores the fps cap unclamped, as passed.
std::unique_ptr<PluginHandle> build_handle(SessionParams params, std::shared_ptr<const HostCallbacks> callbacks,
                                           bool start_muted, std::int32_t raw_fps_cap, const base::Clock& clock) {
  params.clock = &clock;
  // The ring is sized from params.sample_rate here, before params is moved into the cell further
  // down.
  auto ring = std::make_shared<audio::AudioRing>(params.sample_rate);
  std::shared_ptr<const HostLogSink> sink;
  // A log sink exists only when callbacks were given; otherwise the session gets a null sink.
  if (callbacks) sink = make_log_bridge(callbacks);
  auto handle = std::make_unique<PluginHandle>();
  handle->cell = std::make_unique<EngineCell>(std::move(ring), std::move(params), std::move(sink));
  handle->callbacks = std::move(callbacks);
  handle->fps_cap = raw_fps_cap;
  handle->clock = &clock;
  handle->muted.store(start_muted);
  return handle;
}

}  // namespace brv::capi
