// Fuzz target for the host's settings: the input is a settings document as a host could pass
// it at creation (any bytes), applied to a fresh engine cell, and the same bytes as an option value
// through each value parser. Checks that every stored value stays in its range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brenvoria/audio/ring.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/settings.h"
#include "fuzz_check.h"

namespace {

using brv::fuzz::check;

// A listed path is as the settings steps leave it: trimmed, non-empty, without NUL.
bool clean_path(const std::string& p) {
  return !p.empty() && p.find('\0') == std::string::npos && brv::base::trim_white_space(p) == p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::capi;
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const auto v = parse_volume_option(text)) check(*v >= 0 && *v <= kMaxVolume, "an option volume is per mille");
  if (const auto v = parse_auto_speed_option(text)) {
    check(*v >= kMinAutoSpeed && *v <= kMaxAutoSpeed, "an option auto speed is in range");
  }
  if (const auto v = parse_text_scale_option(text)) check(std::isfinite(*v) && *v > 0, "a text scale is positive");

  const brv::base::JsonValue doc = read_settings_document(text.c_str());
  check(doc.is_object(), "a settings document is an object");
  const std::uint32_t flags = settings_flags(doc);
  check((flags & ~(kSettingEffectsOff | kSettingFastText | kSettingSkipUnread)) == 0, "only the three flags");

  SessionParams params;
  params.game_dir = "/nonexistent-fuzz-game";
  params.game_root = params.game_dir;
  params.save_root = "/nonexistent-fuzz-save";
  params.setting_flags = flags;
  // A fresh engine cell per input around one audio ring for the process: applying settings
  // never touches the ring, and making one zeroes its whole buffer.
  static const auto ring = std::make_shared<brv::audio::AudioRing>(params.sample_rate);
  EngineCell cell(ring, std::move(params), nullptr);
  apply_settings(cell, doc);
  {
    auto s = cell.engine.lock();
    check(!s->fault_message.has_value(), "applying settings never faults");
    for (const std::int32_t v : {s->bgm_volume, s->se_volume, s->voice_volume}) {
      check(v >= 0 && v <= kMaxVolume, "a volume is per mille");
    }
    check(s->auto_speed >= kMinAutoSpeed && s->auto_speed <= kMaxAutoSpeed, "the auto speed is in range");
    for (const auto& p : s->translation_font_paths) check(clean_path(p), "a translation font path is clean");
    for (const auto& p : s->system_fallback_fonts) check(clean_path(p), "a fallback font path is clean");
    if (s->custom_font_path) check(clean_path(*s->custom_font_path), "the custom font path is clean");
    if (s->overlay_path) check(clean_path(*s->overlay_path), "the overlay path is clean");
    s->halted = true;  // nothing to persist on the way out
  }
  return 0;
}
