// The translation overlay's text tests, key normalisation and the three lookups the scene
// rebuild asks for a component's text.
#include <array>

#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/runtime/translation.h"

namespace brv::runtime {
namespace {

constexpr std::string_view kOpenBracket = "\xE3\x80\x90";   // U+3010
constexpr std::string_view kCloseBracket = "\xE3\x80\x91";  // U+3011

constexpr std::array<std::string_view, 4> kMarkerPrefixes = {"$$$", "@@", "\\", "PR_"};
// Each extension is matched against the end of the trimmed text with A-Z folded to lower case, so
// "FACE.PNG" counts as a file name.
constexpr std::array<std::string_view, 26> kFileExtensions = {
    ".png", ".jpg", ".jpeg", ".bmp", ".vsk", ".vskx", ".ogg", ".wav", ".mp3", ".qrx", ".qry", ".qjn", ".nuq",
    ".dwn", ".dyr", ".wvk", ".dat", ".sav", ".txt", ".ttf", ".otf", ".ttc", ".dll", ".exe", ".cur", ".ani"};

const std::string* find_in(const TranslationMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The string lookup order for one key: submitted before overlay, strings before dialogue.
const std::string* find_string(const TranslationState& s, std::string_view key) {
  for (const TranslationMap* m : {&s.submitted_strings, &s.overlay_strings, &s.submitted_dialogue,
                                  &s.overlay_dialogue}) {
    if (const std::string* hit = find_in(*m, key)) return hit;
  }
  return nullptr;
}

bool all_maps_empty(const TranslationState& s) {
  return s.overlay_dialogue.empty() && s.overlay_strings.empty() && s.submitted_dialogue.empty() &&
         s.submitted_strings.empty();
}

}  // namespace

// Each CR or CR LF becomes LF, so "a\r\nb\rc" turns into "a\nb\nc", and the result is then
// trimmed. Without a CR, the view points into the text and scratch is untouched. Otherwise the
// view points into scratch, which must outlive it.
std::string_view normalized_view(std::string_view text, std::string& scratch) {
  if (text.find('\r') == std::string_view::npos) return base::trim_white_space(text);
  scratch.clear();
  scratch.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      scratch.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      scratch.push_back(text[i]);
    }
  }
  return base::trim_white_space(scratch);
}

std::string normalize_line_breaks(std::string_view text) {
  std::string scratch;
  const std::string_view n = normalized_view(text, scratch);
  // When the view spans all of scratch, the buffer is returned whole. Otherwise the view is
  // copied, as happens when it points into the original text or when trimming shortened it.
  if (n.data() == scratch.data() && n.size() == scratch.size()) return scratch;
  return std::string(n);
}

bool has_letter(std::string_view text) noexcept {
  while (!text.empty()) {
    const base::Utf8Step step = base::utf8_decode_one(text);
    const char32_t cp = step.cp;
    // ASCII letters count even when their bytes do not decode as valid UTF-8. Other code points
    // must decode and are tested from U+00AA up.
    if ((cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z')) return true;
    if (step.valid && cp >= 0xAA && base::is_alphabetic(cp)) return true;
    text.remove_prefix(step.len);
  }
  return false;
}

bool is_translatable_text(std::string_view text) noexcept {
  return has_letter(text) && !is_non_dialogue_string(text);
}

// Blank text counts as non-dialogue, as does text that begins with a marker prefix or ends in a
// listed file extension.
bool is_non_dialogue_string(std::string_view text) noexcept {
  const std::string_view t = base::trim_white_space(text);
  if (t.empty()) return true;
  for (std::string_view p : kMarkerPrefixes) {
    if (t.starts_with(p)) return true;
  }
  for (std::string_view ext : kFileExtensions) {
    if (t.size() < ext.size()) continue;
    const std::string_view tail = t.substr(t.size() - ext.size());
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == ext[i];
    }
    if (same) return true;
  }
  return false;
}

SpeakerSplit split_speaker_prefix(std::string_view text) noexcept {
  const std::string_view t = base::trim_white_space(text);
  if (t.starts_with(kOpenBracket)) {
    // The closing bracket is searched for only after the opening one. For "【Ann】 Hello" the split
    // is "Ann" and "Hello". If either side is blank, the whole trimmed text comes back as the
    // rest, with no speaker.
    const std::size_t close = t.find(kCloseBracket, kOpenBracket.size());
    if (close != std::string_view::npos) {
      const std::string_view speaker =
          base::trim_white_space(t.substr(kOpenBracket.size(), close - kOpenBracket.size()));
      const std::string_view rest = base::trim_white_space(t.substr(close + kCloseBracket.size()));
      if (!speaker.empty() && !rest.empty()) return {speaker, rest};
    }
  }
  return {std::nullopt, t};
}

std::optional<std::string_view> bracketed_name(std::string_view text) noexcept {
  // Each bracket is three bytes, so six bytes is the least that can hold both. "【】" alone passes
  // this test but then has an empty inner name. The text is not trimmed here.
  if (text.size() < 6 || !text.starts_with(kOpenBracket) || !text.ends_with(kCloseBracket)) return std::nullopt;
  const std::string_view inner = base::trim_white_space(
      text.substr(kOpenBracket.size(), text.size() - kOpenBracket.size() - kCloseBracket.size()));
  if (inner.empty()) return std::nullopt;
  return inner;
}

std::optional<TranslationDisplayMode> parse_translation_display_mode(std::string_view keyword) noexcept {
  const std::string_view t = base::trim_white_space(keyword);
  // No keyword is longer than sixteen bytes, so longer input is refused before the fixed buffer is
  // filled.
  if (t.empty() || t.size() > 16) return std::nullopt;
  std::array<char, 16> buf{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view k(buf.data(), t.size());
  if (k == "replace" || k == "translated") return TranslationDisplayMode::Replace;
  if (k == "original") return TranslationDisplayMode::Original;
  if (k == "compare" || k == "bilingual") return TranslationDisplayMode::Compare;
  return std::nullopt;
}

void TranslationState::advance_serial() noexcept {
  // The serial wraps from the largest value to 1, so advancing never brings it back to 0.
  serial = serial == UINT64_MAX ? 1 : serial + 1;
}

// Runs three lookups in turn: the raw text, then its normalised form when that differs, then the
// name inside brackets. The last one is flagged so the caller can put the brackets back.
TextHit TranslationState::find_text(std::string_view text) const {
  if (!active() || all_maps_empty(*this)) return {};
  if (!text.empty()) {
    if (const std::string* hit = find_string(*this, text)) return {hit, false};
  }
  std::string scratch;
  const std::string_view n = normalized_view(text, scratch);
  if (!n.empty() && n != text) {
    if (const std::string* hit = find_string(*this, n)) return {hit, false};
  }
  if (const auto inner = bracketed_name(n)) {
    if (const std::string* hit = find_string(*this, *inner)) return {hit, true};
  }
  return {};
}

std::optional<std::string> TranslationState::lookup_text(std::string_view text) const {
  const TextHit hit = find_text(text);
  if (hit.translation == nullptr) return std::nullopt;
  if (!hit.bracketed) return *hit.translation;
  std::string out;
  // Reserves six extra bytes for the two three-byte brackets added around the translation.
  out.reserve(hit.translation->size() + 6);
  out.append(kOpenBracket).append(*hit.translation).append(kCloseBracket);
  return out;
}

// Dialogue maps are searched before string maps, for the key, then the raw text, then the trimmed
// text, in that order. Empty keys are skipped.
std::optional<std::string_view> TranslationState::lookup_entry(std::string_view text, std::string_view key) const {
  if (!active() || all_maps_empty(*this)) return std::nullopt;
  const std::array<std::string_view, 3> keys = {key, text, base::trim_white_space(text)};
  for (std::string_view k : keys) {
    if (k.empty()) continue;
    for (const TranslationMap* m : {&submitted_dialogue, &overlay_dialogue, &submitted_strings, &overlay_strings}) {
      if (const std::string* hit = find_in(*m, k)) return std::string_view(*hit);
    }
  }
  return std::nullopt;
}

std::optional<std::string> TranslationState::translate_component_text(std::string_view text) const {
  if (!active()) return std::nullopt;
  std::string scratch;
  const std::string_view n = normalized_view(text, scratch);
  if (n.empty()) return std::nullopt;
  std::string result;
  // When there is no whole-text entry, a line such as "【Ann】Hello" is split and its parts are
  // looked up separately. If only Ann is translated, as Bea, the result is "【Bea】\nHello". If
  // neither part is found, there is no result.
  if (auto hit = lookup_entry(text, n)) {
    result.assign(*hit);
  } else {
    const SpeakerSplit split = split_speaker_prefix(n);
    if (!split.speaker) return std::nullopt;
    const auto line = lookup_entry(split.rest, split.rest);
    const auto name = lookup_text(*split.speaker);
    if (!line && !name) return std::nullopt;
    result.append(kOpenBracket);
    result.append(name ? std::string_view(*name) : *split.speaker);
    result.append(kCloseBracket);
    result.push_back('\n');
    result.append(line ? *line : split.rest);
  }
  // Compare mode appends the normalised original below the translation, separated by a line break.
  if (display_mode == TranslationDisplayMode::Compare) {
    result.push_back('\n');
    result.append(n);
  }
  return result;
}

}  // namespace brv::runtime
