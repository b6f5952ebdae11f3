// Engine creation: checks the host's directories, reads the settings document, finds the game
// below the game directory, builds the handle, registers the font candidates and applies the
// settings that act on fonts, translation and audio. Only the archives that confirm the game
// are opened here (kept for the first boot); nothing else of the game is.
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "brenvoria/base/message.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/settings.h"
#include "brenvoria/capi/tick.h"
#include "brenvoria/runtime/game_open.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/text/font_setup.h"

namespace brv::capi {
namespace {

// An optional text argument: NULL, not UTF-8 or empty gives none.
std::optional<std::string> optional_arg(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  if (view.empty() || !base::is_valid_utf8(view)) return std::nullopt;
  return std::string(view);
}

}  // namespace

void register_font_candidates(EngineCell& cell, const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    (void)cell.with_session([&](Session& s) {
      const std::filesystem::path path(candidate);
      if (!text::is_regular_font_path(path)) {
        cell.set_last_error(base::message("Font file does not exist: {}", candidate));
        return;
      }
      const std::filesystem::path canonical = text::canonical_path_or_self(path);
      const std::string name = text::font_file_name_lower(path);
      const bool seen = std::any_of(s.host_fonts.begin(), s.host_fonts.end(), [&](const std::string& have) {
        return text::canonical_path_or_self(have) == canonical || text::font_file_name_lower(have) == name;
      });
      if (!seen) s.host_fonts.push_back(candidate);
    });
  }
}

std::expected<std::string, std::string> absolute_path_arg(const char* text, std::string_view name) {
  if (text == nullptr || *text == '\0' || !base::is_valid_utf8(text)) {
    return std::unexpected(base::message("Missing {} path.", name));
  }
  if (text[0] != '/') return std::unexpected(base::message("The {} path must be absolute.", name));
  return std::string(text);
}

PluginHandle* create_engine(const CreateParams* params, const HostCallbacks* callbacks, const base::Clock& clock) {
  if (params == nullptr) return nullptr;
  try {
    std::shared_ptr<const HostCallbacks> cb;
    if (callbacks != nullptr) cb = std::make_shared<const HostCallbacks>(*callbacks);

    const base::JsonValue settings = read_settings_document(params->settings_json);
    const std::uint32_t flags = settings_flags(settings);

    auto game = absolute_path_arg(params->game_root, "game_root");
    if (!game) {
      set_thread_last_error(game.error());
      return nullptr;
    }
    auto save = absolute_path_arg(params->save_root, "save_root");
    if (!save) {
      set_thread_last_error(save.error());
      return nullptr;
    }

    SessionParams p;
    p.game_dir = *game;
    p.save_root = std::move(*save);
    p.cache_dir = optional_arg(params->cache_dir);
    p.font_path = optional_arg(params->font_path);
    p.encoding_name = settings_encoding(settings);
    p.sample_rate = resolve_sample_rate(params->sample_rate);
    p.fps_cap = std::clamp(params->fps_cap, 0, kMaxFpsCap);
    p.setting_flags = flags;

    // The archives the scan opens are kept for the first boot, which then reads no index again.
    auto scanned = std::make_shared<runtime::ScannedArchives>();
    const auto root = runtime::scan_game_root(*game, scanned.get());
    if (!root) {
      set_thread_last_error(
          base::message("No Brenvoria vf archives, .qjn project, or .qrx scripts found under {}", *game));
      return nullptr;
    }
    p.game_root = root->string();
    p.scanned_archives = std::move(scanned);

    const std::optional<std::string> host_font_dir = p.font_path;
    auto handle = build_handle(std::move(p), std::move(cb), params->start_muted != 0, params->fps_cap, clock);
    EngineCell& cell = *handle->cell;

    register_font_candidates(cell, text::gather_font_candidates(&settings, host_font_dir));
    apply_settings(cell, settings);

    const std::int32_t view_width = params->view_width;
    const std::int32_t view_height = params->view_height;
    const float scale = params->text_scale;
    (void)cell.with_session([&](Session& s) {
      s.view_width = view_width;
      s.view_height = view_height;
      if (std::isfinite(scale) && scale > 0.0f) s.text_scale = std::clamp(scale, kMinTextScale, kMaxTextScale);
    });
    return handle.release();
  } catch (...) {
    set_thread_last_error(base::message("Brenvoria create panicked: {}", panic_message(std::current_exception())));
    return nullptr;
  }
}

}  // namespace brv::capi
