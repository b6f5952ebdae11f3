// The requests the engine offers the host for texts it has no translation for: one dialogue
// line with its speaker and the lines that follow, the visible menu options, and batches of
// interface labels. One document is offered at a time (unit, then options, then batch) as
// compact JSON; each new request id is announced once. Also the host's configuration call.
#include <algorithm>

#include "brenvoria/base/json.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/runtime/translation.h"

namespace brv::runtime {
namespace {

// A text worth asking for: not empty, holding a letter and not a marker or a file name.
bool is_requestable(std::string_view n) {
  return !n.empty() && has_letter(n) && !is_non_dialogue_string(n);
}

// out must not be empty. Every writer starts it with '{', so the first member of an object gets no
// comma and every later member does, even after a closing ']'.
void append_member_name(std::string& out, std::string_view name) {
  if (out.back() != '{') out.push_back(',');
  base::append_json_string(out, name);
  out.push_back(':');
}

void append_u64_member(std::string& out, std::string_view name, std::uint64_t v) {
  append_member_name(out, name);
  base::append_json_u64(out, v);
}

void append_string_member(std::string& out, std::string_view name, std::string_view v) {
  append_member_name(out, name);
  base::append_json_string(out, v);
}

void append_string_array(std::string& out, std::string_view name, const std::vector<std::string>& texts) {
  append_member_name(out, name);
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    base::append_json_string(out, texts[i]);
  }
  out.push_back(']');
}

// The documents are written member by member in ascending name order, which is the order the
// JSON writer gives untyped objects, without building a value tree on every rebuild.
void write_unit(std::string& out, const PendingUnit& u) {
  // Members that are absent are left out rather than written as null: "next" when no line follows
  // and "speaker" when there is none. For example,
  // {"entry_kind":0,"generation":3,"kind":"unit","rule":0,"serial":7,"source":"Hi"}.
  out = "{";
  append_u64_member(out, "entry_kind", 0);
  append_u64_member(out, "generation", u.generation);
  append_string_member(out, "kind", "unit");
  if (!u.next.empty()) append_string_array(out, "next", u.next);
  append_u64_member(out, "rule", 0);
  append_u64_member(out, "serial", u.id);
  append_string_member(out, "source", u.text);
  if (u.speaker) append_string_member(out, "speaker", *u.speaker);
  out.push_back('}');
}

void write_options(std::string& out, const PendingOptions& o) {
  out = "{";
  append_u64_member(out, "entry_kind", 2);
  append_u64_member(out, "generation", o.generation);
  append_string_member(out, "kind", "options");
  append_string_array(out, "options", o.texts);
  append_u64_member(out, "rule", 0);
  append_u64_member(out, "serial", o.id);
  out.push_back('}');
}

void write_batch(std::string& out, const PendingBatch& b) {
  out = "{";
  append_u64_member(out, "generation", b.generation);
  // The item array sits between "generation" and "kind" to keep the ascending order, and each
  // item's own members follow it too.
  append_member_name(out, "items");
  out.push_back('[');
  for (std::size_t i = 0; i < b.items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('{');
    append_u64_member(out, "entry_kind", b.items[i].entry_kind);
    // The id joins the batch's request id with the item's position, e.g. "b7_0", "b7_1".
    append_string_member(out, "id", b.items[i].id);
    append_u64_member(out, "rule", 0);
    append_string_member(out, "source", b.items[i].source);
    out.push_back('}');
  }
  out.push_back(']');
  append_string_member(out, "kind", "batch");
  append_u64_member(out, "serial", b.id);
  out.push_back('}');
}

}  // namespace

// The counter is raised before it is returned, so each id is the counter's new value. stamp()
// writes 0 where no request is pending.
std::uint64_t TranslationState::take_request_id() noexcept {
  request_counter = base::saturating_inc(request_counter);
  return request_counter;
}

// Only the three pending requests are cleared. Collected and queued texts stay, and request_text
// is not rebuilt here.
void TranslationState::drop_requests() noexcept {
  pending_unit.reset();
  pending_options.reset();
  pending_batch.reset();
}

bool TranslationState::on_dialogue_line(std::string_view text, std::optional<std::string_view> speaker,
                                        std::vector<std::string> next_lines) {
  if (!requesting()) return false;
  // Views first: a steady screen returns below without copying any text.
  std::string text_scratch;
  std::string speaker_scratch;
  const std::string_view t = normalized_view(text, text_scratch);
  // An unrequestable line asks for nothing. An unrequestable speaker only drops the speaker from
  // the request.
  if (!is_requestable(t)) return false;
  std::optional<std::string_view> s;
  if (speaker) {
    const std::string_view n = normalized_view(*speaker, speaker_scratch);
    if (is_requestable(n)) s = n;
  }
  // A text is done when it has a translation or has already been asked for and left unanswered. A
  // missing speaker counts as done.
  const bool text_done = lookup_entry(t, t).has_value() || unanswered.contains(t);
  const bool speaker_done = !s || find_text(*s).translation != nullptr || unanswered.contains(*s);
  if (text_done && speaker_done) return false;
  // The same line and speaker already pending take no new id, so a steady screen does not keep
  // replacing the request.
  if (pending_unit && pending_unit->text == t && pending_unit->speaker == s) return false;
  std::vector<std::string> next;
  // Up to kMaxTranslationNextLines lines are kept, and skipped lines do not count toward the cap.
  // For t "Hi" and next_lines ["Hi", "", "Bye"] with "Bye" untranslated, next is ["Bye"].
  for (std::string& line : next_lines) {
    if (next.size() >= kMaxTranslationNextLines) break;
    std::string n = normalize_line_breaks(line);
    if (n == t || !is_requestable(n) || lookup_entry(n, n).has_value()) continue;
    next.push_back(std::move(n));
  }
  const std::uint64_t id = take_request_id();
  std::optional<std::string> speaker_text;
  if (s) speaker_text.emplace(*s);
  // Any earlier pending unit is replaced, and its id is never announced again.
  pending_unit = PendingUnit{std::string(t), std::move(next), std::move(speaker_text), id, generation};
  build_request();
  return true;
}

// views refer into texts, which lives until this call returns.
bool TranslationState::request_options(std::vector<std::string> texts) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return request_options(std::span<const std::string_view>(views));
}

bool TranslationState::request_options(std::span<const std::string_view> texts) {
  if (!requesting()) return false;
  // The kept texts are the non-empty normalised ones; they are compared with the pending
  // request in place and copied only for a new request.
  std::string scratch;
  bool needed = false;
  // same starts false when nothing is pending, so the && below stops before pending_options is
  // dereferenced.
  bool same = pending_options.has_value();
  std::size_t kept = 0;
  for (const std::string_view text : texts) {
    const std::string_view n = normalized_view(text, scratch);
    if (n.empty()) continue;
    // needed is set when one option is requestable, untranslated and not already left unanswered.
    if (!needed && is_requestable(n) && find_text(n).translation == nullptr && !unanswered_options.contains(n)) {
      needed = true;
    }
    same = same && kept < pending_options->texts.size() && pending_options->texts[kept] == n;
    ++kept;
  }
  if (!needed) return false;
  // An unchanged list asks nothing new. For example, with ["Yes", "No"] pending, a screen of
  // ["Yes", "No", ""] skips the empty text, gives kept 2 and same true, and returns false.
  if (same && kept == pending_options->texts.size()) return false;
  std::vector<std::string> kept_texts;
  kept_texts.reserve(kept);
  // The same non-empty filter as the first pass fills exactly kept texts. Unrequestable options
  // are kept too, so the request holds the whole menu.
  for (const std::string_view text : texts) {
    std::string n = normalize_line_breaks(text);
    if (!n.empty()) kept_texts.push_back(std::move(n));
  }
  const std::uint64_t id = take_request_id();
  pending_options = PendingOptions{std::move(kept_texts), id, generation};
  build_request();
  return true;
}

bool TranslationState::collect_text(std::string_view text, std::uint8_t entry_kind) {
  if (!requesting()) return false;
  std::string scratch;
  const std::string_view n = normalized_view(text, scratch);
  // A text already queued, left unanswered or translated is not collected again. queued is not
  // emptied when texts move into a batch, so a text in the pending batch is not collected twice
  // either.
  if (!is_requestable(n) || queued.contains(n) || unanswered.contains(n) || find_text(n).translation != nullptr) {
    return false;
  }
  // The cap counts only texts still waiting, and collected shrinks each time a batch is formed.
  if (collected.size() >= kMaxCollectedTexts) return false;
  queued.emplace(n);
  collected.push_back(CollectedText{std::string(n), entry_kind});
  enqueue_pending();
  // Returns whether the offered document changed.
  return build_request();
}

// Only one batch is pending at a time. It takes up to kMaxBatchItems texts from the front in the
// order they were collected, and the rest wait until the pending batch is cleared.
void TranslationState::enqueue_pending() {
  if (pending_batch || collected.empty()) return;
  const std::uint64_t id = take_request_id();
  const std::size_t count = std::min(kMaxBatchItems, collected.size());
  PendingBatch batch{{}, id, generation};
  batch.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    CollectedText& c = collected.front();
    batch.items.push_back(BatchItem{base::message("b{}_{}", id, i), std::move(c.text), c.entry_kind});
    collected.pop_front();
  }
  pending_batch = std::move(batch);
}

// Only one document is offered: a unit before options and options before a batch. When not
// requesting, the text is left empty.
bool TranslationState::build_request() {
  std::string old = std::move(request_text);
  request_text.clear();
  std::uint64_t id = 0;
  if (requesting()) {
    if (pending_unit) {
      write_unit(request_text, *pending_unit);
      id = pending_unit->id;
    } else if (pending_options) {
      write_options(request_text, *pending_options);
      id = pending_options->id;
    } else if (pending_batch) {
      write_batch(request_text, *pending_batch);
      id = pending_batch->id;
    }
  }
  // request_pending is raised only for an id not yet announced, so rebuilding the same request
  // does not announce it again. An empty text leaves announced_request as it was.
  if (!request_text.empty() && id != announced_request) {
    announced_request = id;
    request_pending = true;
  }
  // For example, if unit 5 is cleared and options 6 are pending, the text differs, id 6 is
  // announced and true is returned.
  return request_text != old;
}

// The stamp is a snapshot of counters, map sizes and pending ids, with 0 for an absent request. It
// lets a caller tell that the state changed between syncs.
TranslationStamp TranslationState::stamp() const noexcept {
  TranslationStamp st;
  st.edits = edits;
  st.generation = generation;
  st.request_counter = request_counter;
  st.announced_request = announced_request;
  st.sizes = {overlay_dialogue.size(), overlay_strings.size(), submitted_dialogue.size(), submitted_strings.size(),
              unanswered.size(),       unanswered_options.size(), queued.size(),          collected.size()};
  st.pending = {pending_unit ? pending_unit->id : 0, pending_options ? pending_options->id : 0,
                pending_batch ? pending_batch->id : 0};
  st.enabled = enabled;
  st.display_enabled = display_enabled;
  return st;
}

TranslationEffects TranslationState::configure(bool enabled_flag, bool display_flag, std::uint64_t new_generation) {
  // edits rises on every call, so the stamp changes even when no flag does.
  ++edits;
  const bool was_active = active();
  const bool was_display = display_enabled;
  bool generation_changed = false;
  // A generation of 0 keeps the current one. A new generation forgets everything submitted, left
  // unanswered, collected or pending.
  if (new_generation != 0 && new_generation != generation) {
    generation = new_generation;
    generation_changed = true;
    submitted_dialogue.clear();
    submitted_strings.clear();
    unanswered.clear();
    unanswered_options.clear();
    collected.clear();
    queued.clear();
    drop_requests();
  }
  enabled = enabled_flag;
  display_enabled = display_flag;
  // Turning either flag off drops the requests and the waiting texts, and turning display off also
  // forces the Original mode.
  if (!display_enabled || !enabled) {
    if (!display_enabled) display_mode = TranslationDisplayMode::Original;
    drop_requests();
    collected.clear();
    queued.clear();
  }
  // With display on, every mode other than Compare becomes Replace, so Original turns into
  // Replace.
  if (display_enabled && display_mode != TranslationDisplayMode::Compare) display_mode = TranslationDisplayMode::Replace;
  TranslationEffects effects;
  // The serial advances only when the active state, the generation or the display flag changed.
  // The request is rebuilt either way.
  effects.changed = was_active != active() || generation_changed || was_display != display_enabled;
  if (effects.changed) advance_serial();
  effects.request_changed = build_request();
  return effects;
}

}  // namespace brv::runtime
