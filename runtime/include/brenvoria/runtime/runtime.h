// The component runtime: one object per opened game that owns the game's file system, fonts,
// translation state, scene, audio backend, component registry and image cache, and serves the
// script machine as its HostInterface. Game opening builds it around the mounted file system;
// the session boots it (which creates the Vm and starts the entry script) and then calls the
// Vm with it as host for the rest of the session. Everything runs on the engine thread; the
// only lock is inside the shared text-layout snapshot.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brenvoria/archive/vfs.h"
#include "brenvoria/audio/backend.h"
#include "brenvoria/base/clock.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/formats/project.h"
#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/transition.h"
#include "brenvoria/runtime/error.h"
#include "brenvoria/runtime/motion.h"
#include "brenvoria/runtime/registry.h"
#include "brenvoria/runtime/snapshot.h"
#include "brenvoria/runtime/translation.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/snapshot.h"
#include "brenvoria/text/widget_overlay.h"
#include "brenvoria/vm/host.h"
#include "brenvoria/vm/vm.h"

namespace brv::runtime {

// The image cache's bounds: entries and decoded pixel bytes (96 MiB) of the images it loaded.
inline constexpr std::size_t kImageCacheMaxEntries = 128;
inline constexpr std::uint64_t kImageCacheMaxBytes = 0x6000000;

// The random generator's state in a new runtime.
inline constexpr std::uint64_t kInitialPrngState = 0x5EEDCAFEBABE1234ULL;

// The Vm that boot creates: call depth and run steps per tick.
inline constexpr std::uint64_t kBootMaxCallDepth = 256;
inline constexpr std::uint64_t kBootMaxStepsPerTick = 12000;

// Decoded images by key (the name normalised as an asset path, then Unicode lower-cased). The
// images load_image inserted are queued in insertion order and counted in `total_bytes`; a
// captured screen stored under a key is neither queued nor counted, so loads never evict it.
struct ImageCache {
  std::unordered_map<std::string, render::SharedSurface> map;
  std::deque<std::string> queue;
  std::uint64_t total_bytes = 0;
  // The captures the map holds, oldest first, with their pixel bytes, and their budget.
  std::deque<std::pair<std::string, std::uint64_t>> captures;
  std::uint64_t capture_bytes = 0;
  std::uint64_t capture_max_bytes = base::limits::kMaxCaptureBytes;
  std::size_t capture_max_count = base::limits::kMaxCaptures;
  // Forgets the capture bookkeeping of a key whose map entry is going away or being replaced.
  void forget_capture(std::string_view key) noexcept;
  // The key of the name being looked up, its storage kept so a hit allocates nothing.
  mutable std::string key_buffer;
  // Raised by every change of the map (an image stored or evicted, a capture, a clear).
  std::uint64_t generation = 0;
  // Files that were read but did not decode, by key, with the stamp they had: such a file is
  // not read again while its stamp stays the same.
  std::unordered_map<std::string, archive::VfsStamp> failed;
  // Where the frame's preload last stopped for want of room: the generation it left and a hash
  // of the image paths the components referred to. While both hold it does not try again.
  struct PreloadStop {
    std::uint64_t generation = 0;
    std::uint64_t paths = 0;
  };
  std::optional<PreloadStop> preload_stop;
};

// The key the image cache files a name under; empty for a name that normalises to nothing.
[[nodiscard]] std::string image_cache_key(std::string_view name);

// A project variable's value as a script value of the same kind (Int, Float, Bool, Str).
[[nodiscard]] vm::VmValue sys_var_value(const formats::SysVarValue& value);

// The standard image decoder's format hint for a file: "png", "jpg", "bmp" or "gif" from the
// first bytes, else the name's own extension (after the last '.' of its last piece, letter
// case kept), else none.
[[nodiscard]] std::optional<std::string_view> image_format_hint(std::span<const std::uint8_t> bytes,
                                                                std::string_view name);

// What boot hands the session: the script machine and the entry script it started, if any.
struct BootedVm {
  vm::Vm vm;
  std::optional<std::string> entry_script;
};

class Runtime final : public vm::HostInterface {
 public:
  // A runtime around the mounted file system with a frame of width x height (0 counts as 1).
  // `text_snapshot` is the session's one snapshot, which outlives every runtime it opens.
  Runtime(archive::Vfs vfs, std::uint32_t width, std::uint32_t height,
          std::shared_ptr<text::TextLayoutSnapshot> text_snapshot);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Creates the Vm, gives it the project's title and variables, chooses the entry script and
  // starts it. Fails only when entering the entry script fails (RuntimeError Vm).
  [[nodiscard]] std::expected<BootedVm, RuntimeError> boot();

  // ---- Members ----
  archive::Vfs vfs;
  text::FontSet fonts;
  // Widget captions and field texts laid out for the frames, kept while nothing they read changed.
  text::WidgetTextCache widget_text_cache;
  TranslationState translation;
  std::deque<vm::VmEvent> pending_events;
  std::vector<ActiveMotion> motions;
  std::optional<formats::ProjectSettings> project;
  std::optional<render::FlipTransition> active_transition;
  std::optional<std::string> save_root;
  std::optional<render::RgbaSurface> last_frame;
  render::Scene scene;
  std::shared_ptr<audio::AudioBackend> audio;
  vm::VmValue::StructData sys_vars;                 // by trimmed, ASCII-lower-cased name
  std::map<std::int32_t, SaveSlotEntry> save_slots;  // by slot number
  std::map<std::string, std::string> cabinet_saved_parents;  // by component key
  ImageCache image_cache;
  ComponentRegistry components;
  std::uint64_t change_counter = 1;
  std::uint64_t clock_ms = 0;  // the runtime clock (HostInterface::now_ms reads it)
  std::uint64_t prng_state = kInitialPrngState;
  std::shared_ptr<text::TextLayoutSnapshot> text_snapshot;
  bool skip_mode = false;
  // The encoding code of script strings; 255 (automatic) is resolved whenever it is needed.
  std::uint8_t script_encoding_code = 255;
  bool interface_hidden = false;      // the session's hide-interface toggle
  bool text_layout_tracking = false;  // laid-out text is recorded for the host's text query
  // The wall clock that stamps save records: the session's (the system clock unless a test
  // injects one). Nothing else in the runtime reads the time.
  std::reference_wrapper<const base::Clock> clock{base::system_clock()};
  // Save files that could not be written ("write {}: {}"), oldest first, at most
  // kMaxSaveWarnings; the session takes them into its log.
  std::vector<std::string> save_warnings;

  [[nodiscard]] bool translation_enabled() const noexcept { return translation.enabled; }
  [[nodiscard]] bool translation_sync() const noexcept { return translation.display_enabled; }
  [[nodiscard]] bool translation_request_pending() const noexcept { return translation.request_pending; }

  // Raises the change counter by one (saturating), so the next frame is composed again.
  void mark_changed() noexcept;

  // ---- Translation ----
  // Reads the overlay file and loads it; the count of entries read. A count above 0 marks the
  // runtime changed. Errors read "read translation overlay {}: {}" or the overlay's own.
  [[nodiscard]] std::expected<std::uint64_t, std::string> load_translation_overlay(const std::string& path);
  // Applies a host submission and carries out its font effects (font failures are ignored).
  [[nodiscard]] std::expected<void, std::string> submit_translation(std::string_view text);
  // Adds a font file or directory as translation font(s); "add translation font {}: {}".
  [[nodiscard]] std::expected<void, std::string> set_translation_fonts(const std::string& path);
  // Offers what is on screen to the translation requests, only while requesting: the captured
  // line with the upcoming script lines, the texts of the shown menus, then every shown Text
  // and Button label. A steady screen neither makes nor announces a request.
  void sync_translation(std::vector<std::string> upcoming);
  // The same, asking for the upcoming script lines only when a line is captured, and doing
  // nothing while the screen and the translation state are as the last sync left them.
  void sync_translation_from(const std::function<std::vector<std::string>()>& upcoming);
  // capture_dialogue's answer, captured again only when the screen changed since the last call
  // (or the last sync).
  [[nodiscard]] const std::optional<CapturedDialogue>& current_dialogue();
  // The current dialogue line on screen and its speaker; none without a shown Message whose
  // text normalises to something.
  [[nodiscard]] std::optional<CapturedDialogue> capture_dialogue() const;
  // Whether `candidate` names the speaker of the main message: another, shown Text or Message
  // with text that looks like a speaker label.
  [[nodiscard]] bool is_visible_speaker_box(const ComponentState& message, const ComponentState& candidate) const;
  // ---- Per-frame advance and screen pictures ----
  // Moves the runtime on by one host tick of dt milliseconds: the clock, waiting sounds, the
  // audio backend, media ends, auto-scrapped components, timers (queuing Notify events), the
  // property motions and the running transition. Never fails.
  void tick(std::uint32_t dt);
  // Moves every property motion on by dt and writes the values (errors dropped).
  void advance_motions(std::uint32_t dt);

  // ---- Image cache and asset helpers ----
  // The cached image of the name, or the file decoded and cached; null for an empty name, a
  // missing file or a failed decode.
  [[nodiscard]] render::SharedSurface load_image(std::string_view name);
  // load_image that makes room only by evicting images whose keys `kept` does not hold. When
  // that cannot make room, the image is returned without being stored and `no_room` is set.
  [[nodiscard]] render::SharedSurface load_image_keeping(
      std::string_view name, const std::unordered_map<std::string, render::SharedSurface>& kept, bool& no_room);
  // The cached image of the name, never reading a file.
  [[nodiscard]] render::SharedSurface cached_image(std::string_view name) const;
  // Drops every cached image (captures included) and the text renderer's glyph caches.
  void clear_image_cache();
  // The name itself when the file system has it, else "{dir}/{name}" when dir is non-empty and
  // that exists, else the name unchanged; empty for an empty name.
  [[nodiscard]] static std::string resolve_asset_path(const archive::Vfs& vfs, std::string_view dir,
                                                      std::string_view name);
  // Installs the custom font; its failure reads "set custom font: {}".
  [[nodiscard]] std::expected<void, std::string> set_custom_font(const std::optional<std::string>& path, bool force);
  // The source of the first playing, unpaused Sound that loops or whose name holds "bgm", in
  // registry order; otherwise the audio backend's answer.
  [[nodiscard]] std::optional<std::string> current_music_track() const;

  // The encoding the runtime resolves for script strings and the names inside game files.
  [[nodiscard]] base::TextEncoding resolved_script_encoding() const;

  // ---- Frame pipeline ----
  // The frame to show: during a screen transition its mix at the current progress; otherwise
  // the images the components reference are loaded, the scene is rebuilt from the components,
  // composed and overlaid with the widget layer (the five interface kinds and the overlay left
  // out while `interface_hidden`). A success becomes `last_frame` and is returned there, not
  // copied (it stays valid until the next render); a failure (Render) leaves it as it was.
  [[nodiscard]] std::expected<const render::RgbaSurface*, RuntimeError> render_scene();
  // render_scene, returning a copy of the frame.
  [[nodiscard]] std::expected<render::RgbaSurface, RuntimeError> refresh_scene();
  // The frame's picture preload (see frame.cpp): every picture it got, by cache key.
  void preload_images(std::unordered_map<std::string, render::SharedSurface>& pinned);

  // ---- Save slots ----
  // Drops the slot's cached save, so the next script load of the slot reads its file (the
  // session calls it after writing that file itself).
  void forget_save_slot(std::int32_t slot);
  // The save warnings gathered since the last call, oldest first.
  [[nodiscard]] std::vector<std::string> take_save_warnings();

  // ---- HostInterface ----
  vm::VmResult<base::Bytes> load_script_bytes(std::string_view name) override;
  base::TextEncoding script_encoding() override;
  vm::VmResult<vm::VmValue> get_prop(std::string_view component, std::string_view prop) override;
  vm::VmResult<void> set_prop(std::string_view component, std::string_view prop, vm::VmValue value) override;
  void create_object(std::string_view class_name, std::string_view name) override;
  void create_component(std::string_view class_name, std::string_view name,
                        std::optional<std::string_view> parent) override;
  void delete_object(std::string_view name) override;
  bool exists(std::string_view name) override;
  std::vector<std::string> list_component_names(std::optional<std::string_view> parent) override;
  std::vector<std::string> list_component_names_alt(std::string_view ignored,
                                                    std::optional<std::string_view> parent) override;
  vm::VmResult<void> start_flip(const vm::FlipRequest& request) override;
  void notify_wait(std::uint32_t ms, bool flag) override;
  vm::VmResult<void> append_message_text(std::string_view component, std::string_view text, bool flag) override;
  vm::VmResult<void> append_message_tpword(std::string_view component, const qrx::TpWord& page) override;
  void clear_message(std::string_view component) override;
  vm::VmResult<void> audio_request(const vm::AudioRequest& request) override;
  vm::VmResult<void> media_play(std::string_view component, bool play, std::uint32_t fade_ms, bool flag1,
                                bool flag2) override;
  vm::VmResult<void> prop_motion(const vm::PropMotionRequest& request) override;
  vm::VmResult<vm::VmValue> menu_item(std::string_view menu, const vm::MenuItemOp& op) override;
  vm::VmResult<base::Bytes> load_text_file(std::string_view name) override;
  bool file_exists(std::string_view name) override;
  std::vector<vm::ScrappedMenu> rclick_scrap_menus() override;
  std::vector<vm::VmEvent> take_pending_events() override;
  vm::VmResult<std::optional<vm::VmValue>> system_var(std::string_view name) override;
  std::uint64_t now_ms() override;
  std::uint32_t random(std::uint32_t n) override;
  void reset() override;
  vm::VmResult<void> save_game(std::int32_t slot, std::string_view title,
                               std::span<const std::uint8_t> state) override;
  vm::VmResult<std::optional<base::Bytes>> load_game_state(std::int32_t slot) override;
  std::optional<std::string> save_caption(std::int32_t slot) override;
  vm::VmResult<base::Bytes> save_host_snapshot() override;
  vm::VmResult<void> restore_host_snapshot(std::span<const std::uint8_t> bytes) override;
  vm::VmResult<void> capture_screen_image(std::string_view name, std::optional<std::uint32_t> width,
                                          std::optional<std::uint32_t> height) override;
  void cabinet_save(std::string_view cabinet, bool invert, std::span<const std::string> names) override;
  void cabinet_load(std::string_view cabinet, bool invert, std::span<const std::string> names) override;
  bool in_cabinet(std::string_view cabinet, std::string_view component) override;
  std::optional<vm::HandlerRef> pointer_handler_at(std::int32_t x, std::int32_t y, std::string_view event) override;
  std::optional<vm::HandlerRef> key_handler(std::string_view event) override;
  std::vector<vm::HandlerRef> idle_handlers() override;
  std::optional<std::string> edit_at_point(std::int32_t x, std::int32_t y) override;
  bool edit_key_input(std::optional<std::string_view> edit, std::uint32_t key) override;

  // ---- Property effects, message windows and text sizing ----
  // Loads a file into the component, the first that succeeds of: a preview menu (a ".nuq"
  // name or a PrevMenu), an animation (".dyr", ".dwn" or a Cinema, which it becomes), the
  // media reset of a Sound or Movie, or the image (8 x 8 when it does not load). Names inside
  // the file resolve against the file's directory. Failures only fall through.
  void load_component_file(std::string_view component, const std::string& file);
  // Pauses or resumes the media of a Sound, Movie or Cinema after "paused" was written.
  void apply_media_pause(std::string_view component);
  // Measures a Text or Menu's text and stores the size (the width or height the script fixed
  // explicitly stays; the measured size always goes to orig_width and orig_height).
  void fit_text_size(std::string_view component);
  // Lays a Message component's text out again and stores where the caret stands after it.
  void message_layout(std::string_view component);

  // Moves the scrollable Menu a wheel step at frame point (x, y) targets: positive delta towards
  // the first rows, negative towards the last. True when the top row moved.
  bool scroll_wheel(std::int32_t x, std::int32_t y, std::int32_t delta);

 private:
  // What the dialogue capture and the translation sync last read of the registry, the screen
  // version the last sync and the last capture were made for, and that capture.
  ScreenWatch translation_screen_;
  std::uint64_t synced_screen_ = 0;
  TranslationStamp synced_stamp_;
  std::uint64_t dialogue_screen_ = 0;
  std::optional<CapturedDialogue> dialogue_;

  // Both loads above: `kept` null evicts in insertion order as load_image does.
  render::SharedSurface load_image_into_cache(
      std::string_view name, const std::unordered_map<std::string, render::SharedSurface>* kept, bool& no_room);
};

// The transition a Flip command's effect names: "wp_N" or "wipe_N" with a signed 64-bit decimal
// N is the numbered effect N, sized and turned by the last two parameters (saturated to 32
// bits); any other text is read as an effect name.
[[nodiscard]] render::TransitionKind flip_transition_kind(std::string_view effect,
                                                          std::span<const vm::VmValue> params);

// A render failure as the script machine sees it: a Host error with the renderer's text.
[[nodiscard]] vm::VmError host_error_from_render_error(const render::RenderError& error);

}  // namespace brv::runtime
