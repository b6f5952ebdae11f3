// The Session: the engine's whole mutable state behind one engine cell.
//
// Every slot except the audio pull reaches it only under the engine lock, so its fields are
// plain values; only the two log counters are atomic. The component runtime and the script
// machine join the record when the game can be booted.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "brenvoria/audio/ring.h"
#include "brenvoria/base/clock.h"
#include "brenvoria/capi/save_names.h"
#include "brenvoria/formats/cursor.h"
#include "brenvoria/runtime/game_open.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/text/snapshot.h"
#include "brenvoria/vm/event.h"
#include "brenvoria/vm/save_state.h"
#include "brenvoria/vm/status_file.h"
#include "brenvoria/vm/vm.h"

namespace brv::capi {

// Number of log lines the session keeps.
inline constexpr std::size_t kLogRingLines = 64;

// Engine log levels. Every level other than 1 counts as an error.
inline constexpr std::uint32_t kLogWarning = 1;
inline constexpr std::uint32_t kLogError = 2;

// Bits of the settings flags.
inline constexpr std::uint32_t kSettingEffectsOff = 1u << 0;
inline constexpr std::uint32_t kSettingFastText = 1u << 1;
inline constexpr std::uint32_t kSettingSkipUnread = 1u << 2;

// The name an unreadable "save.dat" is kept under before the first write replaces it: neither
// a save file nor a data file name, so listings and scans pass over it.
inline constexpr std::string_view kStatusFileBackupName = "save.dat.bad";

// Cursor names the session remembers (found or not); the oldest goes first beyond this, so
// names a script makes up cannot grow the cache without bound.
inline constexpr std::size_t kMaxCursorCacheEntries = 256;

// Translation submissions kept before boot; a further one is refused rather than dropped.
inline constexpr std::size_t kMaxQueuedSubmissions = 128;

// An allocator whose default construction leaves the element uninitialised, so a buffer made to
// be written whole is not filled with zeros first.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// The pixels of a published frame (RGBA rows without padding). Publication writes every byte.
using FramePixels = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// Text scales closer than this to the runtime's count as the same scale.
inline constexpr float kTextScaleTolerance = 1e-4f;

// Installs a text scale in a runtime's fonts unless it is within kTextScaleTolerance of the
// scale already there.
void install_text_scale(runtime::Runtime& rt, float scale);
// A save's title keeps at most this many characters (Unicode scalar values) of the latest
// dialogue line; its thumbnail is at most this many pixels wide.
inline constexpr std::size_t kSaveTitleMaxChars = 48;
inline constexpr std::uint32_t kSaveThumbnailMaxWidth = 160;

// The thumbnail of a save: the frame scaled by nearest neighbour to min(width, 160) pixels wide
// and height × that ÷ width (at least 1) high, as a PNG. None when the frame is empty, a side
// is 0 or beyond i32, the buffer is not exactly width × height × 4 bytes, or scaling or
// encoding fails.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> save_thumbnail_png(std::span<const std::uint8_t> frame,
                                                                          std::uint32_t frame_width,
                                                                          std::uint32_t frame_height);

// The saved script-machine state in a save file's bytes. A JSON object with a "vm_state"
// member is decoded from that member alone ("decode PVBVSAVE1 vm_state failed: {}");
// anything else is read whole as a bare state text ("decode VmSaveState failed: {}").
[[nodiscard]] std::expected<vm::VmSaveState, std::string> decode_save_document(std::span<const std::uint8_t> bytes);

// Pointer actions the input slots route to the session, and their button flags.
enum class PointerAction : std::uint8_t { Move = 0, Press = 1, Release = 2, ReleaseAll = 3, Wheel = 4 };
inline constexpr std::uint32_t kPointerLeft = 1;
inline constexpr std::uint32_t kPointerRight = 2;
inline constexpr std::uint32_t kPointerMiddle = 4;

// Receives each log line with its engine level (installed when the host gave callbacks).
using HostLogSink = std::function<void(std::uint32_t level, std::string_view text)>;

// What persist could not make durable. Persist still runs every step; this tells the caller.
struct PersistError {
  std::vector<std::string> failures;
  [[nodiscard]] std::string message() const;
};

// The values creation settles before the session exists.
struct SessionParams {
  std::string game_dir;   // the game directory as the host gave it
  std::string game_root;  // the directory the scan chose
  std::string save_root;
  std::optional<std::string> cache_dir;
  std::optional<std::string> font_path;
  std::optional<std::string> encoding_name;
  std::uint32_t sample_rate = 44100;  // already resolved and clamped
  std::int32_t fps_cap = 0;           // already clamped to 0..240
  std::uint32_t setting_flags = 0;
  // The archives the scan opened (optional): the first boot mounts them unless they changed.
  std::shared_ptr<runtime::ScannedArchives> scanned_archives;
  // The engine's clock (outlives the session); build_handle sets it.
  const base::Clock* clock = &base::system_clock();
};

class Session {
 public:
  Session(SessionParams params, std::shared_ptr<audio::AudioRing> ring, std::shared_ptr<const HostLogSink> sink);

  // ---- Paths and creation settings
  std::string game_dir;
  std::string game_root;
  std::string save_root;
  std::optional<std::string> cache_dir;
  std::optional<std::string> font_path;
  std::optional<std::string> encoding_name;
  std::uint32_t sample_rate;
  std::uint32_t setting_flags;
  // What the creation scan opened, for the first boot; released once a boot has run.
  std::shared_ptr<runtime::ScannedArchives> scanned_archives;
  std::vector<std::string> host_fonts;
  std::vector<std::string> system_fallback_fonts;
  std::vector<std::string> translation_font_paths;
  std::vector<std::string> queued_submissions;
  std::optional<std::string> custom_font_path;
  bool custom_font_policy = false;
  std::optional<std::string> overlay_path;
  std::optional<bool> translation_enabled;
  bool translation_requests_enabled = false;
  std::uint64_t translation_generation = 0;

  // ---- Modes and speeds
  bool booted = false;
  bool paused = false;
  bool halted = false;
  bool fast_forward = false;
  bool hold_fast_forward = false;
  bool auto_mode = false;
  bool skip_unread;
  bool skip_mode = false;
  std::int32_t time_scale = 1;
  std::int32_t auto_speed = 100;
  std::int32_t fps_cap;
  std::int32_t view_width = 0;
  std::int32_t view_height = 0;
  float text_scale = 1.0f;
  // The render scale mode word: 0 the default, 4 integer scaling. Nothing reads it yet.
  std::uint32_t render_scale_mode = 0;
  std::int32_t master_volume = 1000;
  std::int32_t bgm_volume = 1000;
  std::int32_t se_volume = 1000;
  std::int32_t voice_volume = 1000;

  // ---- Input state
  std::deque<vm::VmEvent> vm_events;
  std::int32_t last_pointer_x = 0;
  std::int32_t last_pointer_y = 0;
  std::int32_t pending_wheel_steps = 0;
  bool left_held = false;
  bool right_held = false;
  bool escape_pending = false;
  bool advance_requested = false;
  std::optional<std::size_t> focus_index;

  // ---- Runtime and VM (absent until boot; dropped by restart)
  std::unique_ptr<runtime::Runtime> runtime;
  std::unique_ptr<vm::Vm> vm;

  // ---- Script position
  std::optional<std::string> entry_script;

  // ---- Boot inputs
  // The clock handed to every runtime boot builds; tests inject a fixed one.
  const base::Clock* clock = &base::system_clock();
  // The text-layout snapshot lives as long as the session and is shared by each runtime.
  std::shared_ptr<text::TextLayoutSnapshot> text_snapshot = std::make_shared<text::TextLayoutSnapshot>();
  // "save.dat" as boot read it; its carried fields go back into every rewrite.
  std::optional<vm::StatusFile> boot_status_file;
  // A "save.dat" that boot could not read or parse: the next write keeps it as the backup.
  std::optional<std::filesystem::path> unreadable_status_file;
  // Successful restarts so far (the tick re-arms its end report when this moves).
  std::uint64_t revival_count = 0;

  // ---- Fault state: while present every tick fails without running.
  std::optional<std::string> fault_message;

  // ---- Audio
  std::shared_ptr<audio::AudioRing> ring;

  // ---- Frame publication
  std::shared_ptr<const FramePixels> current_frame;
  // The buffers publication writes into, the published one among them. One that nothing else
  // holds (neither published nor lent to the host) is overwritten whole by the next publication
  // of its size instead of a new one being allocated.
  std::array<std::shared_ptr<FramePixels>, 2> frame_buffers;
  std::uint64_t frame_generation = 0;
  std::uint64_t frame_hash = 0;  // XXH3-64 of the size and pixels of the published frame
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
  std::uint64_t rendered_change_count = 0;
  bool rendered_skip_mode = false;
  double measured_fps = 0;
  std::uint32_t fps_frames = 0;
  double fps_seconds = 0;

  // ---- Pointer cursor
  bool cursor_visible = true;
  std::string cursor_name;
  std::string default_cursor;
  std::optional<std::vector<formats::CursorFrame>> cursor_frames;
  std::uint64_t cursor_frame_index = 0;
  std::uint32_t cursor_elapsed_ms = 0;
  std::uint64_t cursor_generation = 0;
  std::map<std::string, std::optional<std::vector<formats::CursorFrame>>> cursor_cache;
  std::deque<std::string> cursor_cache_order;  // the cache's keys, oldest first
  std::optional<std::vector<formats::CursorFrame>> exe_cursor;

  // ---- Counters and the save listing
  std::uint64_t frame_count = 0;
  std::uint64_t screenshot_requests = 0;
  std::vector<SaveListingEntry> save_listing;

  // ---- Translation hand-off
  std::uint64_t request_id = 0;
  std::string request_speaker;
  std::string request_text;
  std::string last_dialogue_key;

  // ---- Timing
  double ms_carry = 0;
  double pacing_seconds = 0;
  std::uint64_t auto_advance_ms = 0;

  // ---- Boot and restart
  // Opens the game, builds the runtime and VM, runs the first script step and publishes the
  // first frame. A booted session succeeds at once. A failure is logged, cached as the fault
  // and returned.
  std::expected<void, std::string> boot();
  // Drops the running game (after writing "save.dat" when booted without a fault) and boots
  // it again; modes, volumes, the published frame, the cursor and the log survive.
  std::expected<void, std::string> restart();

  // ---- Frame publication
  // Renders when something may have changed, forces the frame opaque and publishes it when it
  // differs from the last one (or when forced). `elapsed` counts towards the render rate.
  void render_and_publish(bool force, double elapsed_seconds);
  // Shows a change of fonts, text scale or text tracking: the runtime's change counter is
  // raised, so the scene is laid out again, and a booted game publishes a new frame at once.
  // Nothing without a runtime.
  void redraw();
  // The publication half: copies a rendered frame with alpha forced to 255 and hashes it, and
  // publishes the copy when forced, first, resized or different.
  void publish_rendered(const render::RgbaSurface& frame, bool force);

  // ---- Host controls
  // Hands the four volumes (master, music, effects, voices) to the runtime's audio backend,
  // each clamped to 0..1000 and divided by 1000; nothing without a runtime.
  void update_mixer();
  // Persists once (its failure dropped) and halts unless halted already; then stops every
  // sound, stops the ring and drops its queued samples.
  void shut_down();
  // Stores a text scale (clamped to 0.5..2), installs it in the runtime, lays the scene out
  // again and, when booted, redraws. The caller passes a positive finite scale.
  void apply_text_scale(float scale);
  // ---- Saves by slot
  // Writes the running game to "quicksave.sav" (slot 0) or "save{:03}.sav" in the save root,
  // atomically, then rewrites "save.dat". Needs the runtime and the VM; changes nothing of the
  // game. The slot is never negative.
  std::expected<void, std::string> save_slot(std::int32_t slot);
  // Puts the game back into the state saved in the slot's file (found ignoring ASCII case):
  // true when loaded, false when there is no such file. A successful load revives an ended or
  // faulted game and publishes a new frame at once.
  std::expected<bool, std::string> load_slot(std::int32_t slot);

  // ---- Custom font
  // Checks that the path names a regular file, records path and policy (surviving restarts)
  // and installs them in the running game, redrawing when booted.
  std::expected<void, std::string> set_custom_font(std::optional<std::string> path, bool policy);

  // ---- Translation hand-off and asset misses
  void sync_translation_text();
  void poll_translation_request();
  // Writes every file name the game asked for but lacks, and every asset its sources hold but
  // failed to read (with the source's error), into the log as a warning, each once.
  void log_vfs_misses();

  // ---- Pointer cursor
  // Re-evaluates the cursor at the last pointer position and advances its animation.
  void update_cursor(std::uint32_t elapsed_ms);

  // ---- Input gestures (each queues VmEvents for the next tick)
  void key_event(std::uint32_t key, bool pressed);
  // Drops queued events and held input (the session's and the VM's); a pending Escape stays.
  void clear_input();
  // Sets the pointer, marks the node under it hovered (pressed while the left button is held)
  // and re-evaluates the cursor.
  void move_pointer(std::int32_t x, std::int32_t y);
  void right_click(std::int32_t x, std::int32_t y);
  // A confirm click at the pointer (or the frame's centre), touching no node state.
  void synthetic_click();
  void back_button();
  void scroll_back();
  void focus_step(std::int32_t direction);
  void select_choice(std::uint64_t index);
  // Routes one pointer action: presses and releases of the three buttons (with the hit node
  // pressed and its ComponentHit queued, Escape for an unhandled right press), the wheel steps
  // passed as y for Wheel.
  void pointer_event(PointerAction action, std::int32_t x, std::int32_t y, std::uint32_t buttons);
  // Clears skip mode (and the runtime's copy) and redraws when booted.
  void end_skip_mode();
  // The last pointer position, each coordinate at or below 0 replaced by the frame's centre.
  [[nodiscard]] std::pair<std::int32_t, std::int32_t> pointer_or_centre() const;

  // ---- Session log
  // Records one line: counts it, keeps it in the ring of the last 64 and forwards it to the
  // host. Level 1 is a warning; every other level is an error and becomes the last error.
  void log(std::uint32_t level, std::string_view text);
  [[nodiscard]] std::vector<std::string> recent_log_lines() const;
  [[nodiscard]] const std::string& last_log_error() const noexcept { return last_log_error_; }
  [[nodiscard]] std::uint64_t warning_count() const noexcept { return warning_count_.load(); }
  [[nodiscard]] std::uint64_t error_count() const noexcept { return error_count_.load(); }

  // ---- Persistence
  // Rescans the save root into `save_listing`.
  void refresh_save_listing();
  // Rewrites "save.dat" from the script machine's Status variables; nothing before boot.
  // A failure is logged as a warning and returned.
  std::expected<void, PersistError> write_save_dat();
  // Makes the on-disk state durable: "save.dat", fsync of every listed save file, the log
  // file in the cache directory. Runs every step; reports what could not be made durable.
  std::expected<void, PersistError> persist();
  // Removes the temporary files that killed atomic writes left in the save root and the cache
  // directory (base::remove_stale_atomic_temps), logging a warning for each; boot runs it.
  void remove_stale_temp_files();

  // Writes the Status-variables bytes to save root / "save.dat" atomically (creating the save
  // root first); a failure is logged as "write save.dat failed: {}".
  std::expected<void, PersistError> write_status_file(std::span<const std::uint8_t> bytes);

 private:
  std::deque<std::string> log_lines_;
  std::string last_log_error_;
  std::atomic<std::uint64_t> warning_count_{0};
  std::atomic<std::uint64_t> error_count_{0};
  std::shared_ptr<const HostLogSink> log_sink_;
};

}  // namespace brv::capi
