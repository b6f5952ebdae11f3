// Session boot and restart: opening the game, building the runtime around the plug-in's audio
// player, fonts and translation set-up, the Status-variables file, the executable and project
// cursors, the first script step and the first frame; and the restart that drops the running
// game and boots it again.
#include <algorithm>
#include <cmath>
#include <system_error>

#include "brenvoria/audio/player.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/formats/exe_cursor.h"
#include "brenvoria/runtime/game_open.h"
#include "brenvoria/text/font_setup.h"

namespace brv::capi {

namespace {

// The game time the first script step stands for: the runtime and the VM clock move on by it.
constexpr std::uint32_t kBootStepMs = 16;

// The text boot reports for a runtime error: the archive error's own text when opening failed
// in the file system, else the runtime's.
std::string runtime_error_text(const runtime::RuntimeError& e) {
  if (const archive::ArchiveError* a = e.archive_error()) return a->message();
  return e.message();
}

// The trimmed value of the first project variable named "cursor" or "@cursor" (trimmed, ASCII
// case ignored) whose value is a non-blank text; empty when there is none.
std::string project_default_cursor(const std::optional<formats::ProjectSettings>& project) {
  if (!project) return {};
  for (const formats::SysVarDef& var : project->sys_vars) {
    const std::string_view name = base::trim_white_space(var.name);
    if (!base::ascii_iequals(name, "cursor") && !base::ascii_iequals(name, "@cursor")) continue;
    const auto* text = std::get_if<std::string>(&var.value);
    if (text == nullptr) continue;
    const std::string_view value = base::trim_white_space(*text);
    if (!value.empty()) return std::string(value);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> Session::boot() {
  if (booted) return {};
  // A fault that halted the session stays for the start slot to report; one left by an earlier
  // failed boot goes once a boot succeeds.
  const bool clear_fault_on_success = !halted;
  const auto fail = [this](std::string text) -> std::expected<void, std::string> {
    log(kLogError, text);
    fault_message = text;
    return std::unexpected(std::move(text));
  };

  (void)base::create_directories(std::filesystem::path(save_root), 0777);
  remove_stale_temp_files();
  const base::TextEncoding encoding =
      encoding_name ? base::parse_text_encoding(*encoding_name) : base::TextEncoding::Auto;
  // The archives the creation scan opened serve this boot alone; a restart reads them again.
  const std::shared_ptr<runtime::ScannedArchives> scanned = std::move(scanned_archives);
  auto opened = runtime::open_game(std::filesystem::path(game_root), static_cast<std::uint8_t>(encoding),
                                   text_snapshot, scanned.get());
  if (!opened) return fail(base::message("Brenvoria open failed: {}", runtime_error_text(opened.error())));
  std::unique_ptr<runtime::Runtime> rt = std::move(*opened);
  rt->save_root = save_root;
  rt->clock = std::cref(*clock);  // save records are stamped by the session's clock

  // The player keeps no audio event list (event cap 0); its sink feeds the session's ring.
  rt->audio = std::shared_ptr<audio::AudioBackend>(audio::make_engine_player(sample_rate, ring));

  text::setup_engine_fonts(rt->fonts, font_path, host_fonts);
  if (custom_font_path) {
    (void)rt->set_custom_font(custom_font_path, custom_font_policy);
  } else {
    rt->fonts.set_custom_font_policy(custom_font_policy);
    rt->mark_changed();
  }
  if (std::isfinite(text_scale) && text_scale > 0.0f) install_text_scale(*rt, std::clamp(text_scale, 0.5f, 2.0f));
  rt->mark_changed();
  for (const std::string& path : translation_font_paths) (void)rt->set_translation_fonts(path);
  for (const std::string& path : system_fallback_fonts) rt->fonts.add_fallback_font(path);
  if (overlay_path) (void)rt->load_translation_overlay(*overlay_path);
  if (translation_enabled) {
    const runtime::TranslationEffects effects =
        rt->translation.configure(*translation_enabled, translation_requests_enabled, translation_generation);
    if (effects.changed) rt->mark_changed();
  }
  // Replayed in arrival order; the queue stays for a later restart.
  for (const std::string& text : queued_submissions) (void)rt->submit_translation(text);
  rt->skip_mode = skip_mode;

  auto started = rt->boot();
  if (!started) return fail(base::message("Brenvoria VM boot failed: {}", started.error().message()));
  auto machine = std::make_unique<vm::Vm>(std::move(started->vm));
  if ((setting_flags & kSettingFastText) != 0) machine->text_delay = 0;

  boot_status_file.reset();
  unreadable_status_file.reset();
  if (auto path = find_file_ignoring_case(std::filesystem::path(save_root), kStatusFileName)) {
    std::string problem;
    if (auto bytes = base::read_file_capped(*path); !bytes) {
      problem = bytes.error().message();
    } else if (auto parsed = vm::StatusFile::parse(*bytes); !parsed) {
      problem = parsed.error().message();
    } else {
      parsed->apply_to_vm(*machine);
      boot_status_file = std::move(*parsed);
    }
    if (!problem.empty()) {
      // Kept aside at the next write instead of being silently replaced.
      log(kLogWarning, base::message("unreadable {} ignored: {}", path->string(), problem));
      unreadable_status_file = *path;
    }
  }

  exe_cursor = formats::load_game_exe_cursors(std::filesystem::path(game_root));
  if (!exe_cursor) exe_cursor = formats::load_game_exe_cursors(std::filesystem::path(game_dir));
  default_cursor = project_default_cursor(rt->project);

  runtime = std::move(rt);
  vm = std::move(machine);
  entry_script = std::move(started->entry_script);

  update_mixer();
  update_cursor(0);

  if (entry_script && !vm->halted) {
    auto step = vm->tick(*runtime);
    if (!step) {
      return fail(base::message("Brenvoria boot step failed: {} ({})", step.error().message(), vm->fault_context()));
    }
    if (vm->halted || step->kind == vm::RunOutcome::Kind::Halted) halted = true;
    runtime->tick(kBootStepMs);
    vm->advance_clock(kBootStepMs);
  }
  log_vfs_misses();
  booted = true;
  if (clear_fault_on_success) fault_message.reset();
  if (ring) ring->set_stopped(paused || halted);
  sync_translation_text();
  render_and_publish(true, 0.0);
  poll_translation_request();
  return {};
}

std::expected<void, std::string> Session::restart() {
  // The Status variables and read marks changed since the last persist would be lost with the
  // VM; after a fault nothing is written, as on shutdown.
  if (booted && !fault_message) (void)write_save_dat();
  if (ring) {
    ring->set_stopped(true);
    ring->drain();
  }
  clear_input();
  booted = false;
  halted = false;
  fault_message.reset();
  frame_count = 0;
  auto_advance_ms = 0;
  ms_carry = 0;
  pacing_seconds = 0;
  vm.reset();
  runtime.reset();
  entry_script.reset();
  auto result = boot();
  if (result) revival_count = base::saturating_inc(revival_count);
  return result;
}

void Session::clear_input() {
  hold_fast_forward = false;
  left_held = false;
  right_held = false;
  advance_requested = false;
  pending_wheel_steps = 0;
  vm_events.clear();
  if (vm) vm->clear_held_input();
}

std::expected<void, PersistError> Session::write_save_dat() {
  if (!vm) return {};
  if (unreadable_status_file) {
    // Keep the file boot could not read beside the new one, replacing an older backup.
    std::error_code ec;
    std::filesystem::rename(*unreadable_status_file, std::filesystem::path(save_root) / std::string(kStatusFileBackupName),
                            ec);
    if (ec) log(kLogWarning, base::message("keep unreadable save.dat failed: {}", ec.message()));
    unreadable_status_file.reset();
  }
  const base::Bytes bytes = vm::StatusFile::from_vm(*vm, boot_status_file).to_bytes();
  return write_status_file(bytes);
}

void Session::log_vfs_misses() {
  if (!runtime) return;
  const std::vector<std::string> missing = runtime->vfs.take_newly_missing();
  const std::vector<archive::VfsReadFailure> unreadable = runtime->vfs.take_newly_unreadable();
  if (missing.empty() && unreadable.empty()) return;
  const std::string script = vm ? vm->script_path : std::string();
  const std::uint64_t pc = vm ? vm->ip : 0;
  for (const std::string& name : missing) log(kLogWarning, base::message("[vfs:miss] {} at {}:{}", name, script, pc));
  // An asset the game's archives list but whose bytes cannot be read: the game goes on without
  // it, so the damage shows here rather than as silence or a missing picture.
  for (const archive::VfsReadFailure& f : unreadable) {
    log(kLogWarning, base::message("[vfs:unreadable] {} at {}:{}: {}", f.name, script, pc, f.error.message()));
  }
}

std::expected<void, std::string> Session::set_custom_font(std::optional<std::string> path, bool policy) {
  if (path) {
    std::error_code ec;
    const bool regular = path->find('\0') == std::string::npos &&
                         std::filesystem::is_regular_file(std::filesystem::path(*path), ec) && !ec;
    if (!regular) return std::unexpected(base::message("Custom font file does not exist: {}", *path));
  }
  custom_font_path = std::move(path);
  custom_font_policy = policy;
  if (runtime) {
    if (auto installed = runtime->set_custom_font(custom_font_path, policy); !installed) {
      return std::unexpected(std::move(installed.error()));
    }
    if (booted) render_and_publish(true, 0.0);
  }
  return {};
}

// How many upcoming text commands the overlay may request ahead of time.
constexpr std::uint64_t kUpcomingTranslationLines = 4;

void Session::sync_translation_text() {
  // The sync does nothing while no translation is requested, so the script is not scanned then;
  // otherwise the script is read only when the sync has a new line to send with its next lines.
  if (!runtime || !runtime->translation.requesting()) return;
  runtime->sync_translation_from([this] {
    return vm ? vm->upcoming_texts(kUpcomingTranslationLines) : std::vector<std::string>{};
  });
}

void Session::poll_translation_request() {
  if (!runtime) return;
  // The capture is made again only when the screen changed since the last one.
  const std::optional<runtime::CapturedDialogue>& line = runtime->current_dialogue();
  if (!line || line->text.empty()) return;
  // The key tells lines apart by speaker and text; U+001F cannot occur in either. It is
  // compared in place, so a line already reported costs no text.
  const std::string_view speaker = line->speaker ? std::string_view(*line->speaker) : std::string_view();
  const std::string_view key = last_dialogue_key;
  if (key.size() == speaker.size() + 1 + line->text.size() && key.starts_with(speaker) &&
      key[speaker.size()] == '\x1F' && key.ends_with(line->text)) {
    return;
  }
  last_dialogue_key.assign(speaker);
  last_dialogue_key.push_back('\x1F');
  last_dialogue_key += line->text;
  request_id = base::saturating_inc(request_id);
  request_speaker.assign(speaker);
  request_text = line->text;
}

}  // namespace brv::capi
