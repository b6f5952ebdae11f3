// The engine cell and the plug-in handle behind the C boundary, the slot conventions they
// share (last-error texts, the fault path, the log bridge) and the three small queries the
// status, frame and translation slots read (status snapshot, cursor image, request flag).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "brenvoria/audio/ring.h"
#include "brenvoria/base/clock.h"
#include "brenvoria/base/mutex.h"
#include "brenvoria/capi/plugin.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/runtime/save_slots.h"

namespace brv::capi {

using runtime::kEngineId;
inline constexpr std::string_view kBuildId = "brenvoria-android-2";
inline constexpr std::uint32_t kDefaultSampleRate = 44100;

// The host's sample rate as the engine uses it everywhere: 0 or less means 44100, and the
// result is clamped into the safe range of base/limits.h.
[[nodiscard]] std::uint32_t resolve_sample_rate(std::int32_t requested) noexcept;

// ---- Texts handed to the host

// The bytes of text with every NUL replaced by a space, so the C string carries all of it.
[[nodiscard]] std::string to_c_string_lossy(std::string_view text);

// Copies text with its NUL into a host buffer when the buffer has room for both; false (and
// nothing written) otherwise.
bool copy_c_string(std::string_view text, char* out, std::size_t cap) noexcept;

// The text of a caught internal failure: what() of a std::exception, else "unknown panic".
[[nodiscard]] std::string panic_message(std::exception_ptr payload);

// The calling thread's last-error text (empty until a creation fails on this thread).
[[nodiscard]] const std::string& thread_last_error() noexcept;
void set_thread_last_error(std::string_view text);

// Marks the calling thread as inside a host callback for the scope's lifetime (scopes nest).
// The log callback runs while the engine lock is held, so a slot entered from it on the same
// thread must not wait for that lock: slots check the mark and answer at once instead.
class HostCallbackScope {
 public:
  HostCallbackScope() noexcept;
  ~HostCallbackScope();
  HostCallbackScope(const HostCallbackScope&) = delete;
  HostCallbackScope& operator=(const HostCallbackScope&) = delete;
};
[[nodiscard]] bool inside_host_callback() noexcept;

// Engine levels up to 0 reach the host as 1, level 1 as 2, levels 2 and above as 3.
[[nodiscard]] std::int32_t host_log_level(std::int32_t engine_level) noexcept;
// Calls the host's log callback (when there is one) inside a HostCallbackScope.
void forward_log_to_host(const HostCallbacks* cb, std::int32_t level, const char* message);
// The session's host-log sink over a copy of the host's callbacks.
[[nodiscard]] std::shared_ptr<const HostLogSink> make_log_bridge(std::shared_ptr<const HostCallbacks> callbacks);

// ---- Records behind the handle

struct TouchState {
  std::uint32_t pressed = 0;
  std::int32_t press_x = 0;
  std::int32_t press_y = 0;
};

struct ViewState {
  double pointer_x = 0;
  double pointer_y = 0;
  std::int32_t frame_width = 0;
  std::int32_t frame_height = 0;
  bool pointer_valid = false;
  double wheel_accumulator = 0;
  std::uint64_t frame_count_seen = 0;
  // Frame-pacing statistics.
  std::uint64_t frames_timed = 0;
  std::uint64_t frame_time_ns = 0;
  std::uint64_t max_frame_interval_ns = 0;
  std::optional<std::uint64_t> last_frame_ns;
  // Cursor report state.
  bool cursor_reported = false;
  bool cursor_last_visible = false;
  std::uint64_t cursor_last_generation = 0;
};

struct GamepadState {
  bool up = false, down = false, left = false, right = false;
  bool left_trigger = false, right_trigger = false;
};

// What the status, start and tick slots report, gathered in one locked pass.
struct StatusSnapshot {
  std::int32_t frame_width = 0;
  std::int32_t frame_height = 0;
  bool running = false;
  bool paused = false;
  bool fast_forward = false;
  bool auto_mode = false;
  std::uint64_t frame_count = 0;
  std::uint64_t screenshot_requests = 0;
  bool cursor_visible = true;
  bool cursor_image_present = false;
  std::int32_t cursor_hotspot_x = 0;
  std::int32_t cursor_hotspot_y = 0;
  std::uint64_t cursor_generation = 0;
  std::uint64_t revival_count = 0;
};

struct CursorImageInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;
};

class EngineCell {
 public:
  EngineCell(std::shared_ptr<audio::AudioRing> ring, SessionParams params, std::shared_ptr<const HostLogSink> sink);

  // Read by the audio pull without any lock.
  const std::shared_ptr<audio::AudioRing> ring;
  base::Mutex<Session> engine;
  base::Mutex<std::string> last_error;
  base::Mutex<TouchState> touch;

  // Runs fn(session) under the engine lock. A failure escaping fn becomes an engine fault
  // (logged, cached, session halted, ring stopped, last-error text set) and gives none; the
  // lock stays usable.
  template <class F>
  auto with_session(F&& fn) -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F, Session&>>,
                                                                 std::monostate, std::invoke_result_t<F, Session&>>> {
    auto guard = engine.lock();
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F, Session&>>) {
        std::forward<F>(fn)(*guard);
        return std::monostate{};
      } else {
        return std::forward<F>(fn)(*guard);
      }
    } catch (...) {
      fault(*guard, panic_message(std::current_exception()));
      engine.mark_poisoned();
      return std::nullopt;
    }
  }

  // The fault path for a failure caught while the engine lock is held.
  void fault(Session& session, std::string_view payload_text);

  // Replaces the engine's last-error text (NULs become spaces).
  void set_last_error(std::string_view text);

  [[nodiscard]] StatusSnapshot status_snapshot();
  // 1 copied, -2 buffer missing or too small (info still set), 0 no cursor (info zero).
  [[nodiscard]] std::int32_t cursor_image(std::uint8_t* dst, std::size_t capacity, CursorImageInfo& info);
  // Session::pointer_event under the engine lock.
  void pointer_event(PointerAction action, std::int32_t x, std::int32_t y, std::uint32_t buttons);
  // Session::key_event under the engine lock.
  void key_event(std::uint32_t vk, bool pressed);
  // Presses or releases one virtual button (capi/input_codes.h) under the engine lock; a word
  // with kVirtualButtonRawKey set sends its low 16 bits as a key. Unknown buttons do nothing.
  void press_virtual_button(std::uint32_t button, bool pressed);
  // Forgets the touch tracking, then clears the session's held input.
  void reset_input();
  // Reads and clears the translation state's request-pending flag.
  [[nodiscard]] bool take_translation_request_flag();

  // Runs one numbered host command under the engine lock; -1 for an id it does not know.
  std::int32_t run_command(std::int32_t id, std::int32_t value);
  // Session::persist under the engine lock: 0, or -1 when something could not be made durable
  // (the error text is dropped).
  std::int32_t persist();
  // Session::shut_down under the engine lock.
  void shut_down();
  // Adds an existing font file or directory to the translation fonts (a non-UTF-8 or empty
  // path does nothing) and installs it in the running game, which a booted session redraws; a
  // path that names nothing records "Translation font path does not exist: {}" as the last
  // error, and so does a font the running game refuses.
  void set_translation_font_path(const char* path);
  // Switches the runtime's text-layout tracking (redrawing when switched on); without a
  // runtime nothing is stored.
  std::int32_t set_text_layout_tracking(bool on);
};

// The frame shown of a cursor state: the one at the index, the first when the index is
// beyond the list; none without frames.
[[nodiscard]] const formats::CursorFrame* shown_cursor_frame(const Session& session) noexcept;

}  // namespace brv::capi

// The opaque handle returned to the host.
struct PluginHandle {
  brv::base::Mutex<std::shared_ptr<const brv::capi::FramePixels>> lent_frame;
  std::unique_ptr<brv::capi::EngineCell> cell;
  std::shared_ptr<const HostCallbacks> callbacks;
  std::atomic<std::uint64_t> screenshot_reported{0};
  brv::base::Mutex<brv::capi::ViewState> view;
  std::int32_t fps_cap = 0;  // exactly as the host passed it
  // The clock of this engine (the system clock unless a test injects one); outlives the handle.
  const brv::base::Clock* clock = &brv::base::system_clock();
  brv::base::Mutex<brv::capi::GamepadState> gamepad;
  // Read by the audio pull without a lock.
  std::atomic<bool> muted{false};
  std::atomic<bool> output_silenced{false};
  std::atomic<bool> host_paused{false};
  std::atomic<bool> started{false};
  std::atomic<bool> exit_reported{false};
  // The session's revival count when the tick last looked: a change re-arms "request_exit".
  std::atomic<std::uint64_t> revival_seen{0};
  std::atomic<bool> pointer_capture{false};
};

namespace brv::capi {

// Builds the ring, the session, the cell and the handle for an engine. The caller has
// validated the parameters.
[[nodiscard]] std::unique_ptr<PluginHandle> build_handle(SessionParams params,
                                                         std::shared_ptr<const HostCallbacks> callbacks,
                                                         bool start_muted, std::int32_t raw_fps_cap,
                                                         const base::Clock& clock = base::system_clock());

// A required directory argument of creation: the owned text, or "Missing {} path." (NULL, not
// UTF-8 or empty) or "The {} path must be absolute." with the parameter's name.
[[nodiscard]] std::expected<std::string, std::string> absolute_path_arg(const char* text, std::string_view name);

// Creation behind the create slot: NULL without a message for NULL params; any other failure
// gives NULL with its reason as the calling thread's last-error text.
[[nodiscard]] PluginHandle* create_engine(const CreateParams* params, const HostCallbacks* callbacks,
                                          const base::Clock& clock = base::system_clock());

// The static descriptor.
[[nodiscard]] const EnginePluginDescriptor& descriptor() noexcept;

// The slot behind the exported text-layout entry point.
std::int32_t copy_text_layout(PluginHandle* h, std::uint64_t* revision, char* out, std::size_t cap);

}  // namespace brv::capi
