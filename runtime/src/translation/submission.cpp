// The host's translation submissions: one JSON document per call that configures the overlay,
// supplies translations ahead of time, or answers a pending request.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/translation.h"

namespace brv::runtime {
namespace {

// The first of the alternative member names that is present decides, whatever its type.
const base::JsonValue* first_present(const base::JsonValue& doc, std::initializer_list<std::string_view> names) {
  // Returns the value of the first name that is present even when it has the wrong type. With both
  // "text": 5 and "translated": "x", the lookup yields the number and the caller gets no string. A
  // later name is tried only when every earlier one is absent.
  for (std::string_view name : names) {
    if (const base::JsonValue* v = doc.find(name)) return v;
  }
  return nullptr;
}

// Yields null both when the member is absent and when it is not a string, and callers cannot tell
// these two cases apart.
const std::string* string_member(const base::JsonValue& doc, std::string_view name) {
  const base::JsonValue* v = doc.find(name);
  return v != nullptr ? v->as_string() : nullptr;
}

// A translation counts only as a non-empty string.
std::optional<std::string> translation_of(const base::JsonValue* v) {
  const std::string* s = v != nullptr ? v->as_string() : nullptr;
  if (s == nullptr || s->empty()) return std::nullopt;
  return *s;
}

// Reads the answer text under its three accepted names. The first name present decides, and an
// empty string counts as no answer.
std::optional<std::string> answer_text(const base::JsonValue& doc) {
  return translation_of(first_present(doc, {"text", "translated", "translated_text"}));
}

// An object with no members takes the place of a document that parsed to something other than an
// object, so every member lookup below finds nothing.
const base::JsonValue kNoMembers = base::JsonValue::object();

// The size of the longest string value anywhere in the document.
std::size_t longest_string(const base::JsonValue& doc) {
  // Walks the whole tree with an explicit stack rather than recursion, so nesting depth does not
  // grow the call stack. Only string values are measured, not member names.
  std::size_t longest = 0;
  std::vector<const base::JsonValue*> todo{&doc};
  while (!todo.empty()) {
    const base::JsonValue* v = todo.back();
    todo.pop_back();
    if (const std::string* s = v->as_string()) {
      longest = std::max(longest, s->size());
    } else if (const base::JsonArray* a = v->as_array()) {
      for (const base::JsonValue& item : *a) todo.push_back(&item);
    } else if (const base::JsonObject* o = v->as_object()) {
      for (const auto& [name, member] : *o) todo.push_back(&member);
    }
  }
  return longest;
}

}  // namespace

std::expected<base::JsonValue, std::string> check_translation_submission(std::string_view text) {
  // The byte size is checked before parsing, so an oversized document is refused without being
  // parsed. The same limit is also passed to the parser.
  if (text.size() > base::limits::kMaxTranslationSubmissionBytes) {
    return std::unexpected(base::message("submit_translation document too large: {} bytes (limit {})", text.size(),
                                         base::limits::kMaxTranslationSubmissionBytes));
  }
  auto parsed = base::parse_json(text, base::JsonParseOptions{base::limits::kMaxTranslationSubmissionBytes});
  if (!parsed) return std::unexpected(base::message("invalid submit_translation JSON: {}", parsed.error().message()));
  // A single string over the translated-text limit anywhere in the document rejects the whole
  // submission, even when it sits under a member that nothing reads.
  if (const std::size_t longest = longest_string(*parsed); longest > base::limits::kMaxTranslatedTextBytes) {
    return std::unexpected(base::message("submit_translation text too long: {} bytes (limit {})", longest,
                                         base::limits::kMaxTranslatedTextBytes));
  }
  return std::move(*parsed);
}

std::expected<TranslationEffects, std::string> TranslationState::apply_submission(std::string_view text) {
  auto parsed = check_translation_submission(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // The count goes up once the document passes the checks and before any member is read, so a
  // stale or ignored document still counts.
  ++edits;
  const base::JsonValue& doc = parsed->is_object() ? *parsed : kNoMembers;
  TranslationEffects effects;
  std::string_view kind;
  std::uint64_t answered_serial = 0;

  // An empty object skips every keyed branch and falls through to the unit answer below, which
  // then finds no text.
  if (const base::JsonObject* members = doc.as_object(); members != nullptr && !members->empty()) {
    if (const base::JsonValue* g = doc.find("generation")) {
      // A generation of zero on either side turns this check off. Only two non-zero values that
      // differ mark the document stale, and then even its language members are ignored.
      if (const std::uint64_t* n = g->as_unsigned(); n != nullptr && *n != 0 && generation != 0 && *n != generation) {
        return effects;  // a stale document: nothing of it applies
      }
    }
    if (const std::string* lang = string_member(doc, "target_language")) {
      const std::string_view t = base::trim_white_space(*lang);
      // A non-empty trimmed language that differs from the current one is set and reported. A
      // blank one clears a set language and reports the clearing. Sending the same value again
      // reports nothing.
      if (!t.empty() && target_language != t) {
        target_language = std::string(t);
        effects.preferred_language = std::string(t);
      } else if (t.empty() && target_language) {
        target_language.reset();
        effects.preferred_language = TranslationCleared{};
      }
    }
    if (const std::string* lang = string_member(doc, "source_language")) {
      const std::string_view t = base::trim_white_space(*lang);
      // Unlike the target language, the source language is set without being reported in the
      // effects.
      source_language = t.empty() ? std::nullopt : std::optional<std::string>(t);
    }
    if (const std::string* k = string_member(doc, "kind")) kind = *k;

    // A prefetch stores a translation before it is requested. The normalised source becomes the
    // key in both maps, so either the dialogue lookups or the string lookups can find the pair.
    if (kind == "prefetch") {
      const std::string* source = string_member(doc, "source");
      const base::JsonValue* tv = first_present(doc, {"text", "translated", "translated_text"});
      const std::string* translated = tv != nullptr ? tv->as_string() : nullptr;
      if (source != nullptr && translated != nullptr) {
        const std::string n = normalize_line_breaks(*source);
        if (!translated->empty() && !n.empty()) {
          submitted_dialogue.insert_or_assign(n, *translated);
          submitted_strings.insert_or_assign(n, *translated);
          // When trimming changes the source, the untrimmed form is kept as a further dialogue key
          // so that a lookup by the exact raw text also hits. For example, " Hi" is stored under
          // both "Hi" and " Hi".
          if (base::trim_white_space(*source).size() != source->size()) {
            submitted_dialogue.insert_or_assign(*source, *translated);
          }
        }
      }
      const std::string* speaker = string_member(doc, "speaker");
      const std::string* speaker_source = string_member(doc, "speaker_source");
      if (speaker != nullptr && speaker_source != nullptr && !speaker->empty() && !speaker_source->empty()) {
        // The speaker pair goes only to the string map, keyed by the normalised speaker source.
        submitted_strings.insert_or_assign(normalize_line_breaks(*speaker_source), *speaker);
      }
      return effects;
    }

    if (kind == "config") {
      // The earlier activity and display settings are kept so that the change test below can
      // compare before and after.
      const bool was_active = active();
      const bool was_display = display_enabled;
      const TranslationDisplayMode was_mode = display_mode;
      if (const base::JsonValue* v = doc.find("enabled"); v != nullptr && v->is_bool()) enabled = *v->as_bool();
      if (const base::JsonValue* v = first_present(doc, {"display_mode", "mode"}); v != nullptr && v->is_string()) {
        if (auto mode = parse_translation_display_mode(*v->as_string())) {
          display_mode = *mode;
          // Choosing the original mode turns the display off, while replace and compare turn it
          // on. An unknown keyword leaves both as they were.
          display_enabled = *mode != TranslationDisplayMode::Original;
        }
      }
      if (const base::JsonValue* v = doc.find("font_path")) {
        // An explicit null or a blank string clears the font path. Any other type leaves it
        // unchanged.
        if (v->is_null()) {
          effects.font_path = TranslationCleared{};
        } else if (const std::string* p = v->as_string()) {
          const std::string_view t = base::trim_white_space(*p);
          if (t.empty()) {
            effects.font_path = TranslationCleared{};
          } else {
            effects.font_path = std::string(t);
          }
        }
      }
      if (const std::string* dir = string_member(doc, "translation_fonts_dir")) {
        const std::string_view t = base::trim_white_space(*dir);
        if (!t.empty()) effects.fonts_dir = std::string(t);
      }
      if (const std::string* path = string_member(doc, "prepared_overlay_path")) {
        const std::string_view t = base::trim_white_space(*path);
        if (!t.empty()) {
          // An unreadable or invalid overlay is dropped; the rest of the document applies.
          if (auto bytes = read_translation_overlay(std::string(t))) (void)load_overlay_json(*bytes);
        }
      }
      if (const base::JsonValue* v = doc.find("font_face_index")) {
        // Only the low 32 bits are kept, so 4294967297 becomes 1.
        if (const std::uint64_t* n = v->as_unsigned()) effects.font_face_index = static_cast<std::uint32_t>(*n & 0xFFFFFFFFu);
      }
      // Only activity, language, display and font path count as a change. A fonts directory or
      // face index alone leaves changed false and the serial as it was, although the request is
      // still rebuilt.
      effects.changed = was_active != active() || !std::holds_alternative<TranslationUnchanged>(effects.preferred_language) ||
                        was_display != display_enabled || was_mode != display_mode ||
                        !std::holds_alternative<TranslationUnchanged>(effects.font_path);
      if (effects.changed) advance_serial();
      effects.request_changed = build_request();
      return effects;
    }

    if (const base::JsonValue* v = doc.find("serial")) {
      if (const std::uint64_t* n = v->as_unsigned()) answered_serial = *n;
    }
    // A serial of zero matches whichever request is pending, and so does an absent or non-numeric
    // serial, since both leave the value at zero. Any other value must equal that request's id.
    const auto matches = [&](std::uint64_t id) { return answered_serial == 0 || answered_serial == id; };

    // The pending options are taken and cleared before the answers are read, so even an answer
    // with no usable entries uses up the request. Answers pair with the pending texts by position,
    // and extra answers are ignored.
    if ((kind == "options" || doc.find("options") != nullptr) && pending_options && matches(pending_options->id)) {
      PendingOptions pending = std::move(*pending_options);
      pending_options.reset();
      bool noted = false;
      const base::JsonValue* ov = doc.find("options");
      if (const base::JsonArray* answers = ov != nullptr ? ov->as_array() : nullptr) {
        const std::size_t count = std::min(answers->size(), pending.texts.size());
        for (std::size_t i = 0; i < count; ++i) {
          std::string k = normalize_line_breaks(pending.texts[i]);
          // An entry that is not a non-empty string marks its normalised text as unanswered
          // instead of storing it.
          if (auto t = translation_of(&(*answers)[i])) {
            submitted_strings.insert_or_assign(std::move(k), std::move(*t));
            noted = true;
          } else if (!k.empty()) {
            unanswered_options.insert(std::move(k));
          }
        }
      } else {
        // Without an options array, every non-empty pending text is marked unanswered, here in its
        // raw form.
        for (const std::string& t : pending.texts) {
          if (!t.empty()) unanswered_options.insert(t);
        }
      }
      if (noted) {
        advance_serial();
        effects.changed = true;
      }
      effects.request_changed = build_request();
      return effects;
    }

    if ((kind == "batch" || doc.find("items") != nullptr) && pending_batch && matches(pending_batch->id)) {
      PendingBatch pending = std::move(*pending_batch);
      pending_batch.reset();
      TranslationMap sources;
      // The pending sources are keyed by item id, so an answer may name its item by id instead of
      // repeating the source.
      for (const BatchItem& item : pending.items) sources.insert_or_assign(item.id, item.source);
      TranslationSet answered;
      bool noted = false;
      const base::JsonValue* iv = doc.find("items");
      if (const base::JsonArray* items = iv != nullptr ? iv->as_array() : nullptr) {
        for (const base::JsonValue& item : *items) {
          const base::JsonObject* obj = item.as_object();
          if (obj == nullptr || obj->empty()) continue;
          const std::string* source = nullptr;
          // The id lookup wins over the item's own source member, which is used only when the id
          // is absent or not pending. Items with neither are skipped.
          if (const std::string* id = string_member(item, "id")) {
            if (auto it = sources.find(*id); it != sources.end()) source = &it->second;
          }
          if (source == nullptr) source = string_member(item, "source");
          if (source == nullptr) continue;
          std::string n = normalize_line_breaks(*source);
          if (auto t = answer_text(item)) {
            answered.insert(n);
            submitted_strings.insert_or_assign(std::move(n), std::move(*t));
            noted = true;
          } else if (!n.empty()) {
            unanswered.insert(std::move(n));
          }
        }
      }
      // Any pending source left without an answer is marked unanswered, including sources the
      // document never mentioned.
      for (const BatchItem& item : pending.items) {
        std::string n = normalize_line_breaks(item.source);
        if (!n.empty() && !answered.contains(n)) unanswered.insert(std::move(n));
      }
      if (noted) {
        advance_serial();
        effects.changed = true;
      }
      enqueue_pending();
      effects.request_changed = build_request();
      return effects;
    }
  }

  // A unit answer (also for a non-object or empty document, which has no members).
  const std::optional<std::string> translation = answer_text(doc);
  const std::optional<std::string> speaker_translation =
      translation_of(first_present(doc, {"speaker", "translated_speaker"}));
  // When no unit is pending, or the serial names another request, a translation that carries its
  // source is still kept as a dialogue entry and the pending unit is left untouched.
  if (!pending_unit || (answered_serial != 0 && answered_serial != pending_unit->id)) {
    if (translation) {
      if (const std::string* source = string_member(doc, "source")) {
        std::string n = normalize_line_breaks(*source);
        if (!n.empty()) {
          submitted_dialogue.insert_or_assign(std::move(n), *translation);
          advance_serial();
          effects.changed = true;
        }
      }
    }
    return effects;
  }
  // A non-object document also reaches this point, with no text and a serial of zero. It therefore
  // uses up the pending unit and marks the unit's line unanswered.
  PendingUnit unit = std::move(*pending_unit);
  pending_unit.reset();
  if (translation) {
    // The unit text serves as the key exactly as it is stored in the pending unit; it is not
    // normalised here.
    unanswered.erase(unit.text);
    submitted_dialogue.insert_or_assign(unit.text, *translation);
  } else {
    unanswered.insert(unit.text);
  }
  if (unit.speaker) {
    if (speaker_translation) {
      unanswered.erase(*unit.speaker);
      submitted_strings.insert_or_assign(*unit.speaker, *speaker_translation);
    } else {
      // Also after a translated line: otherwise the untranslated speaker keeps the line
      // requested again after every answer.
      unanswered.insert(*unit.speaker);
    }
  }
  // The serial advances only when something was translated, not for an answer that only marks
  // lines unanswered.
  if (translation || (unit.speaker && speaker_translation)) {
    advance_serial();
    effects.changed = true;
  }
  enqueue_pending();
  effects.request_changed = build_request();
  return effects;
}

}  // namespace brv::runtime
