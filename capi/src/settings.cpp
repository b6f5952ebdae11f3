// The host's settings: value parsers, the settings document read at creation, and the setters
// that the document and the option slot share.
#include "brenvoria/capi/settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/float_chars.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"

namespace brv::capi {
namespace {

// The trimmed text, ASCII lower-cased.
std::string folded(std::string_view text) { return base::to_ascii_lower(base::trim_white_space(text)); }

// The comparison is exact, so callers pass text that is already folded.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// A 32-bit float from trimmed text: an optional sign, then what std::from_chars reads in its
// general format, all of it; none otherwise.
std::optional<float> parse_f32(std::string_view text) {
  std::string_view body = text;
  // A '+' is stripped by hand, so "+-1" is refused while "-1" and "+1.5" are read.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  // from_chars takes a '-' but no '+': after a '+' no further sign may follow.
  if (body.empty() || (body.size() != text.size() && body.front() == '-')) return std::nullopt;
  float v = 0;
  const auto r = base::float_from_chars(body.data(), body.data() + body.size(), v);
  // Trailing characters and a range error both refuse the text.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  return v;
}

// The fraction or percentage rule of the volumes: up to 1 a fraction of the whole, above 1 a
// percentage up to 100.
std::int32_t volume_from_fraction(double v) {
  // 0.5 gives 500 and 1.0 gives 1000, while 1.5 gives 15 and 55.5 gives 555; values above 100 are
  // capped at 100 and negatives raised to 0 before scaling.
  const double per_mille = v <= 1.0 ? std::max(v, 0.0) * 1000.0 : std::min(v, 100.0) * 10.0;
  return std::clamp(base::round_saturate<std::int32_t>(per_mille), 0, kMaxVolume);
}

// The integer rule of the document's volumes: a percentage, negative counting as 0.
std::int32_t volume_from_percent(std::int64_t n) {
  // 50 gives 500, 150 gives 1000, and -5 gives 0.
  return base::saturate_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, 100) * 10);
}

// A valid UTF-8 C string, or none.
std::optional<std::string_view> utf8_arg(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  if (!base::is_valid_utf8(view)) return std::nullopt;
  return view;
}

bool names_regular_file(const std::string& path) {
  std::error_code ec;
  // The error_code overloads make a failing check return false instead of throwing.
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}
bool names_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

// Runs one locked settings step; a failure inside it becomes an engine fault.
template <class F>
void locked_step(EngineCell& cell, F&& fn) {
  (void)cell.with_session(std::forward<F>(fn));
}

}  // namespace

std::optional<bool> parse_bool_option(std::string_view text) {
  const std::string v = folded(text);
  // The text is folded first, so " YES " gives true; any other word gives none.
  if (is_one_of(v, {"1", "on", "yes", "true"})) return true;
  if (is_one_of(v, {"0", "no", "off", "false"})) return false;
  return std::nullopt;
}

std::optional<std::int32_t> parse_volume_option(std::string_view text) {
  const std::string_view v = base::trim_white_space(text);
  if (v.empty()) return std::nullopt;
  // A dot selects the fraction rule, so "0.5" and "50.0" both give 500.
  if (v.find('.') != std::string_view::npos) {
    const auto f = parse_f32(v);
    if (!f || !std::isfinite(*f)) return std::nullopt;
    return volume_from_fraction(*f);
  }
  const auto n = base::parse_decimal<std::int32_t>(v);
  if (!n) return std::nullopt;
  // Integers up to 100 are percentages ("-3" gives 0 and "100" gives 1000); larger ones are taken
  // as already per-mille and capped at kMaxVolume, so "150" gives 150.
  if (*n <= 100) return std::max(*n, 0) * 10;
  return std::min(*n, kMaxVolume);
}

std::optional<std::int32_t> parse_auto_speed_option(std::string_view text) {
  const std::string v = folded(text);
  if (v == "slow") return kAutoSpeedSlow;
  if (v == "fast") return kAutoSpeedFast;
  if (is_one_of(v, {"normal", "medium", "default"})) return kAutoSpeedNormal;
  const auto n = base::parse_decimal<std::int32_t>(v);
  if (!n) return std::nullopt;
  return std::clamp(*n, kMinAutoSpeed, kMaxAutoSpeed);
}

bool parse_custom_font_policy(std::string_view text) {
  // Only the force words enable the policy; anything else, an unknown word included, disables it.
  return is_one_of(folded(text), {"1", "true", "force", "forceall", "force_all"});
}

std::optional<float> parse_text_scale_option(std::string_view text) {
  const auto f = parse_f32(base::trim_white_space(text));
  if (!f || !std::isfinite(*f) || *f <= 0.0f) return std::nullopt;
  return f;
}

base::JsonValue read_settings_document(const char* text) {
  const auto view = utf8_arg(text);
  // Null, invalid UTF-8, empty, unparsable and non-object text all become an empty object, so
  // readers never see an error.
  if (!view || view->empty()) return base::JsonValue::object();
  auto doc = base::parse_json(*view);
  if (!doc || !doc->is_object()) return base::JsonValue::object();
  return std::move(*doc);
}

namespace {

bool bool_key(const base::JsonValue& doc, std::string_view key, bool want) {
  const base::JsonValue* v = doc.find(key);
  // Only a JSON boolean equal to want counts; the string "true" does not.
  return v != nullptr && v->as_bool() != nullptr && *v->as_bool() == want;
}

// The value of the first key present: the alias counts only without the main key.
const base::JsonValue* key_or_alias(const base::JsonValue& doc, std::string_view key, std::string_view alias) {
  const base::JsonValue* v = doc.find(key);
  return v != nullptr ? v : doc.find(alias);
}

const std::string* text_key(const base::JsonValue& doc, std::string_view key, std::string_view alias) {
  // A main key that is present but not a string gives null; the alias is not consulted then.
  const base::JsonValue* v = key_or_alias(doc, key, alias);
  return v != nullptr ? v->as_string() : nullptr;
}

std::optional<std::string> trimmed_path(std::string_view text) {
  const std::string_view t = base::trim_white_space(text);
  if (t.empty() || t.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(t);
}

}  // namespace

std::uint32_t settings_flags(const base::JsonValue& doc) {
  std::uint32_t flags = 0;
  const bool effects_false = bool_key(doc, "effects", false);
  // Either "effects": false or "no_effect": true turns effects off; any of the three skip keys set
  // to true sets the skip flag.
  if (effects_false || bool_key(doc, "no_effect", true)) flags |= kSettingEffectsOff;
  if (bool_key(doc, "fast_text", true)) flags |= kSettingFastText;
  for (const std::string_view key : {"skip_unread", "skip_unseen", "unread_skip"}) {
    if (bool_key(doc, key, true)) flags |= kSettingSkipUnread;
  }
  return flags;
}

std::optional<std::string> settings_encoding(const base::JsonValue& doc) {
  const base::JsonValue* v = doc.find("encoding");
  const std::string* s = v != nullptr ? v->as_string() : nullptr;
  // The encoding is taken untrimmed and must be a non-empty string with no NUL.
  if (s == nullptr || s->empty() || s->find('\0') != std::string::npos) return std::nullopt;
  return *s;
}

std::optional<std::int32_t> settings_volume(const base::JsonValue& value) {
  // A string goes through the text rule, so "150" gives 150 while the number 150 gives 1000.
  if (const std::string* s = value.as_string()) return parse_volume_option(*s);
  if (const std::int64_t* n = value.as_signed()) return volume_from_percent(*n);
  if (const std::uint64_t* u = value.as_unsigned()) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return volume_from_percent(static_cast<std::int64_t>(*u));
    }
    // An unsigned value beyond the i64 range goes through the fraction rule, which caps it at
    // 1000.
    return volume_from_fraction(static_cast<double>(*u));
  }
  if (const double* f = value.as_float()) return volume_from_fraction(*f);
  return std::nullopt;
}

std::optional<std::int32_t> settings_auto_speed(const base::JsonValue& value) {
  if (const std::string* s = value.as_string()) return parse_auto_speed_option(*s);
  if (const std::int64_t* n = value.as_signed()) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*n, kMinAutoSpeed, kMaxAutoSpeed));
  }
  if (const std::uint64_t* u = value.as_unsigned()) {
    // Unlike volumes, an unsigned value beyond the i64 range is refused here.
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(std::clamp<std::uint64_t>(*u, kMinAutoSpeed, kMaxAutoSpeed));
  }
  return std::nullopt;
}

std::optional<std::string> settings_path(const base::JsonValue& doc, std::string_view key) {
  const base::JsonValue* v = doc.find(key);
  const std::string* s = v != nullptr ? v->as_string() : nullptr;
  return s != nullptr ? trimmed_path(*s) : std::nullopt;
}

void apply_settings(EngineCell& cell, const base::JsonValue& doc) {
  // 1. Custom font and its policy.
  {
    const std::string* policy_text = text_key(doc, "custom_font_policy", "customFontPolicy");
    const bool policy = policy_text != nullptr && parse_custom_font_policy(*policy_text);
    const std::string* path_text = text_key(doc, "custom_font_path", "customFontPath");
    const std::optional<std::string> path = path_text != nullptr ? trimmed_path(*path_text) : std::nullopt;
    // The policy travels with the font only when the path names a regular file; otherwise a true
    // policy is applied on its own and a false one changes nothing.
    if (path && names_regular_file(*path)) {
      locked_step(cell, [&](Session& s) {
        if (auto r = s.set_custom_font(*path, policy); !r) cell.set_last_error(r.error());
      });
    } else if (policy) {
      (void)set_custom_font_policy(&cell, true);
    }
  }
  // 2. and 3. Translation fonts: the directory, then the file.
  if (const auto dir = settings_path(doc, "translation_fonts_dir"); dir && names_directory(*dir)) {
    cell.set_translation_font_path(dir->c_str());
  }
  {
    const std::string* text = text_key(doc, "translation_font_path", "translationFontPath");
    const auto file = text != nullptr ? trimmed_path(*text) : std::nullopt;
    if (file && names_regular_file(*file)) cell.set_translation_font_path(file->c_str());
  }
  // 4. System fallback fonts.
  if (const base::JsonValue* list = doc.find("system_fallback_fonts"); list != nullptr && list->is_array()) {
    locked_step(cell, [&](Session& s) {
      for (const base::JsonValue& item : *list->as_array()) {
        const std::string* text = item.as_string();
        const auto path = text != nullptr ? trimmed_path(*text) : std::nullopt;
        // Entries that are not strings or name no regular file are skipped silently. Duplicates
        // are compared as paths against the session's list, earlier items of this list included.
        if (!path || !names_regular_file(*path)) continue;
        const std::filesystem::path p(*path);
        const bool seen = std::any_of(s.system_fallback_fonts.begin(), s.system_fallback_fonts.end(),
                                      [&](const std::string& have) { return std::filesystem::path(have) == p; });
        if (!seen) s.system_fallback_fonts.push_back(*path);
      }
    });
  }
  // 5. Prepared overlay: the runtime loads it at boot.
  if (const auto overlay = settings_path(doc, "prepared_overlay_path"); overlay && names_regular_file(*overlay)) {
    locked_step(cell, [&](Session& s) { s.overlay_path = *overlay; });
  }
  // 6. Volumes, every key present in this order: a later key of a channel wins.
  static constexpr std::array<std::pair<std::string_view, std::int32_t Session::*>, 10> kVolumeKeys = {{
      {"musicVolume", &Session::bgm_volume},
      {"bgmVolume", &Session::bgm_volume},
      {"music_volume", &Session::bgm_volume},
      {"bgm_volume", &Session::bgm_volume},
      {"soundVolume", &Session::se_volume},
      {"seVolume", &Session::se_volume},
      {"sound_volume", &Session::se_volume},
      {"se_volume", &Session::se_volume},
      {"voiceVolume", &Session::voice_volume},
      {"voice_volume", &Session::voice_volume},
  }};
  // Keys are read in table order and a later key overwrites an earlier one: musicVolume 20 and
  // then bgm_volume 80 leave bgm_volume at 800. A value that does not parse leaves the field as it
  // was.
  locked_step(cell, [&](Session& s) {
    for (const auto& [key, field] : kVolumeKeys) {
      const base::JsonValue* v = doc.find(key);
      if (v == nullptr) continue;
      if (const auto per_mille = settings_volume(*v)) s.*field = std::clamp(*per_mille, 0, kMaxVolume);
    }
  });
  // 7. Auto speed.
  if (const base::JsonValue* v = key_or_alias(doc, "autoSpeed", "auto_speed")) {
    if (const auto speed = settings_auto_speed(*v)) locked_step(cell, [&](Session& s) { s.auto_speed = *speed; });
  }
}

std::int32_t set_custom_font_policy(EngineCell* cell, bool flag) {
  // Only a null cell gives -1; the outcome of the locked step is discarded.
  if (cell == nullptr) return -1;
  (void)cell->with_session([&](Session& s) {
    s.custom_font_policy = flag;
    if (s.runtime) s.runtime->fonts.set_custom_font_policy(flag);
    s.redraw();
  });
  return 0;
}

std::int32_t set_text_scale(EngineCell* cell, float x) {
  if (cell == nullptr) return -1;
  // A non-finite or non-positive scale is ignored, yet still returns 0.
  if (!std::isfinite(x) || x <= 0.0f) return 0;
  // The same road as the view slot's scale.
  (void)cell->with_session([&](Session& s) { s.apply_text_scale(x); });
  return 0;
}

std::int32_t set_custom_font_path(EngineCell* cell, std::string_view path) {
  if (cell == nullptr) return -1;
  auto r = cell->with_session([&](Session& s) -> bool {
    std::optional<std::string> p;
    // An empty path is passed on as no path.
    if (!path.empty()) p = std::string(path);
    // The policy in force stays: the running game's, or before boot the one boot installs.
    const bool policy = s.runtime ? s.runtime->fonts.force_custom_font : s.custom_font_policy;
    return s.set_custom_font(std::move(p), policy).has_value();
  });
  // -1 covers a null cell, a locked step that gave no value, and a failed set_custom_font.
  return r.value_or(false) ? 0 : -1;
}

void set_integer_scaling(EngineCell* cell, bool on) {
  if (cell == nullptr) return;
  (void)cell->with_session([&](Session& s) {
    if (on) {
      s.render_scale_mode = kRenderScaleInteger;
    } else if (s.render_scale_mode == kRenderScaleInteger) {
      s.render_scale_mode = 0;
    }
  });
}

void EngineCell::set_translation_font_path(const char* path) {
  const auto view = utf8_arg(path);
  // A null, invalid or empty path is ignored without setting an error.
  if (!view || view->empty()) return;
  const std::string text(*view);
  (void)with_session([&](Session& s) {
    std::error_code ec;
    const std::filesystem::path p(text);
    // A missing path records an error and leaves the list unchanged.
    if (!std::filesystem::exists(p, ec)) {
      set_last_error(base::message("Translation font path does not exist: {}", text));
      return;
    }
    const bool seen = std::any_of(s.translation_font_paths.begin(), s.translation_font_paths.end(),
                                  [&](const std::string& have) { return std::filesystem::path(have) == p; });
    // A path already in the list is not added again, but it is still installed into a running
    // game.
    if (!seen) s.translation_font_paths.push_back(text);
    if (!s.runtime) return;  // boot installs the list
    if (auto installed = s.runtime->set_translation_fonts(text); !installed) {
      set_last_error(installed.error());
      return;
    }
    if (s.booted) s.render_and_publish(true, 0.0);
  });
}

std::int32_t EngineCell::set_text_layout_tracking(bool on) {
  // The flag belongs to the runtime: before the game is opened nothing is stored.
  (void)with_session([&](Session& s) {
    // Before a runtime exists the flag is dropped; the redraw happens only when tracking is turned
    // on.
    if (!s.runtime) return;
    s.runtime->text_layout_tracking = on;
    if (on) s.redraw();
  });
  return 0;
}

}  // namespace brv::capi
