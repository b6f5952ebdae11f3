// The translation overlay's state in the runtime: the host's switches and display mode, the
// prepared overlay's maps, the host's submitted translations, the texts answered without one,
// and the three kinds of request (a dialogue line, the visible menu options, a batch of labels)
// offered to the host one document at a time. Also the text tests and key normalisation that
// the lookups and the request builders share.
//
// Everything here runs on the engine thread under the engine lock. Maps and sets are hash
// containers looked up by string_view; nothing is iterated in an observable order except
// `collected` and the pending requests, which are lists.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/runtime/registry.h"

namespace brv::runtime {

// Next lines one unit request carries at most.
inline constexpr std::size_t kMaxTranslationNextLines = 4;
// Labels waiting for a batch request at most; further labels are dropped.
inline constexpr std::size_t kMaxCollectedTexts = 64;
// Items in one batch request at most.
inline constexpr std::size_t kMaxBatchItems = 16;

enum class TranslationDisplayMode : std::uint8_t { Replace = 0, Original = 1, Compare = 2 };

// Hash and equality over texts that look up by string_view without building a string.
struct TranslationTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TranslationMap = std::unordered_map<std::string, std::string, TranslationTextHash, std::equal_to<>>;
using TranslationSet = std::unordered_set<std::string, TranslationTextHash, std::equal_to<>>;

struct CollectedText {
  std::string text;  // the normalised label
  std::uint8_t entry_kind = 0;
};

struct PendingUnit {
  std::string text;
  std::vector<std::string> next;
  std::optional<std::string> speaker;
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
};

struct PendingOptions {
  std::vector<std::string> texts;
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
};

struct BatchItem {
  std::string id;  // "b{request id}_{index}"
  std::string source;
  std::uint8_t entry_kind = 0;
};

struct PendingBatch {
  std::vector<BatchItem> items;
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
};

// A setting that an operation leaves, clears or sets.
struct TranslationUnchanged {};
struct TranslationCleared {};
using TranslationSetting = std::variant<TranslationUnchanged, TranslationCleared, std::string>;

// What applying the host's configuration or submission asks the runtime to do on its fonts.
struct TranslationEffects {
  std::optional<std::string> fonts_dir;
  TranslationSetting font_path = TranslationUnchanged{};
  TranslationSetting preferred_language = TranslationUnchanged{};
  std::uint32_t font_face_index = 0;
  bool changed = false;
  bool request_changed = false;
};

// ---- Text tests (none fails) ----
// "\r\n" and then a lone "\r" become "\n"; White_Space is trimmed at both ends.
[[nodiscard]] std::string normalize_line_breaks(std::string_view text);
// The same normalised text as a view: into `text` itself when it holds no '\r' (nothing is
// copied), otherwise into `scratch`, which receives the converted line breaks.
[[nodiscard]] std::string_view normalized_view(std::string_view text, std::string& scratch);
// An ASCII letter, or a code point from U+00AA with the Alphabetic property.
[[nodiscard]] bool has_letter(std::string_view text) noexcept;
// Empty after trimming, a marker prefix, or a file name by its extension.
[[nodiscard]] bool is_non_dialogue_string(std::string_view text) noexcept;
// A text worth offering from a menu: it has a letter and is not excluded above.
[[nodiscard]] bool is_translatable_text(std::string_view text) noexcept;
// "【speaker】rest" split into trimmed speaker and rest; no speaker and the whole trimmed text
// otherwise.
struct SpeakerSplit {
  std::optional<std::string_view> speaker;
  std::string_view rest;
};
[[nodiscard]] SpeakerSplit split_speaker_prefix(std::string_view text) noexcept;
// The trimmed name of a text that is a whole "【name】" (6 bytes or more); none when the text
// is not bracketed so or the name is empty.
[[nodiscard]] std::optional<std::string_view> bracketed_name(std::string_view text) noexcept;
[[nodiscard]] std::optional<TranslationDisplayMode> parse_translation_display_mode(std::string_view keyword) noexcept;

// The current dialogue line (normalised, not empty) and its speaker, as captured on screen.
struct CapturedDialogue {
  std::optional<std::string> speaker;
  std::string text;
};

// A shown Message with non-empty text and the speaker-label test's answer for it.
struct MessageView {
  const ComponentState* state = nullptr;
  bool speaker_label = false;
};

// The main message window: among the Messages that are not speaker labels, the largest
// creation order, then area, then priority; when all are labels, the most code points, then
// creation order, then priority. A full tie goes to the later one. Null for none.
[[nodiscard]] const ComponentState* choose_main_message(std::span<const MessageView> messages);
// The speaker box among the candidates that passed the speaker-box test: the largest creation
// order, then priority, the later one on a full tie. Null for none.
[[nodiscard]] const ComponentState* choose_speaker_box(std::span<const ComponentState* const> boxes);
// The capture of the main message's line with the speaker box (or the line's own 【name】
// prefix when there is no box); none when the line normalises to nothing.
[[nodiscard]] std::optional<CapturedDialogue> capture_from(const ComponentState& main, const ComponentState* box);
// The same capture written into `out`, reusing its storage; false for none (`out` is then
// unspecified).
bool capture_into(const ComponentState& main, const ComponentState* box, CapturedDialogue& out);
// Takes texts from the front until one has a letter and is not excluded; none when used up.
[[nodiscard]] std::optional<std::string> next_translatable_text(std::deque<std::string>& texts);

// A label shown on screen and its entry kind, as the sync hands it to the batch collector.
struct LabelView {
  std::string_view text;
  std::uint8_t entry_kind = 0;
};

// Buffers the runtime's sync reuses from tick to tick, so that a steady screen allocates
// nothing. The views point into the component registry and are valid during one sync only.
struct TranslationSyncScratch {
  std::vector<std::uint8_t> shown;  // each watched component's shown-chain answer, once known
  std::vector<MessageView> messages;
  std::vector<const ComponentState*> boxes;
  std::vector<std::string_view> menu_texts;
  std::vector<LabelView> labels;
  CapturedDialogue dialogue;
};

// What the dialogue capture and the translation sync read of one component, as last seen,
// with the text tests that depend only on its text, name and height. The text, sizes and
// items are kept for Messages, Texts, Buttons and Menus only; any other component is read
// only as a link of a parent chain (name, parent, visibility).
struct ScreenEntry {
  const ComponentState* state = nullptr;  // the component seen; compared by address only
  ComponentKind::Id kind = ComponentKind::Id::Box;
  bool visible = false;
  bool text_blank = true;      // the text trims to nothing
  bool speaker_label = false;  // is_speaker_label's answer
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t priority = 0;
  std::uint64_t creation_order = 0;
  std::string name;
  std::optional<std::string> parent;
  std::string text;
  std::vector<MenuItemState> menu_items;  // kept for Menus only
};

// The registry as the capture and the sync last read it. A look compares every component with
// its entry and takes over what changed, so a steady screen costs one comparing walk and the
// text tests run again only for a component whose text, name or height changed. The version
// is raised by every look that found a change (the first one included).
class ScreenWatch {
 public:
  // True when anything the capture or the sync reads changed since the last look.
  bool look(const ComponentRegistry& registry);
  [[nodiscard]] std::uint64_t version() const noexcept { return version_; }
  // One entry per component, in registry order, valid until the registry changes.
  [[nodiscard]] std::span<const ScreenEntry> entries() const noexcept { return entries_; }

 private:
  std::vector<ScreenEntry> entries_;
  std::uint64_t version_ = 0;
};

// What the sync reads of the translation state beyond its maps' contents: the count of the
// state's operations that change it (configure, submissions, overlay loads), the switches, the
// size of every map and set and the pending requests. Equal stamps around a sync that changed
// nothing mean the next sync of the same screen changes nothing either.
struct TranslationStamp {
  std::uint64_t edits = 0;
  std::uint64_t generation = 0;
  std::uint64_t request_counter = 0;
  std::uint64_t announced_request = 0;
  std::array<std::size_t, 8> sizes{};
  std::array<std::uint64_t, 3> pending{};  // the ids of the unit, options and batch requests, 0 for none
  bool enabled = false;
  bool display_enabled = false;
  friend bool operator==(const TranslationStamp&, const TranslationStamp&) = default;
};

// A translation found for a text: the stored translation, and whether it was found for the
// name inside the text's 【】 brackets (the answer is then that translation in brackets).
struct TextHit {
  const std::string* translation = nullptr;
  bool bracketed = false;
};

struct TranslationState {
  bool enabled = false;          // the host's translation service is switched on
  bool display_enabled = false;  // translated text is shown at all
  TranslationDisplayMode display_mode = TranslationDisplayMode::Replace;
  bool request_pending = false;  // a new request waits for the host; read and cleared by the session
  std::uint64_t generation = 0;
  std::uint64_t serial = 0;
  std::uint64_t request_counter = 0;
  std::uint64_t announced_request = 0;
  std::optional<std::string> target_language;
  std::optional<std::string> source_language;
  std::string request_text;
  TranslationMap overlay_dialogue;
  TranslationMap overlay_strings;
  TranslationMap submitted_dialogue;
  TranslationMap submitted_strings;
  TranslationSet unanswered;
  TranslationSet unanswered_options;
  TranslationSet queued;
  std::deque<CollectedText> collected;
  std::optional<PendingUnit> pending_unit;
  std::optional<PendingOptions> pending_options;
  std::optional<PendingBatch> pending_batch;
  TranslationSyncScratch sync_scratch;
  std::uint64_t edits = 0;  // raised by configure, apply_submission and load_overlay_json

  // Lookups are answered only while active; requests are made only while requesting.
  [[nodiscard]] bool active() const noexcept {
    return display_enabled && (enabled || !overlay_dialogue.empty() || !overlay_strings.empty());
  }
  [[nodiscard]] bool requesting() const noexcept { return enabled && display_enabled; }
  // Adds 1; the largest value advances to 1, so once advanced it is never 0 again.
  void advance_serial() noexcept;
  [[nodiscard]] TranslationStamp stamp() const noexcept;

  // ---- Lookups ----
  [[nodiscard]] std::optional<std::string> lookup_text(std::string_view text) const;
  // lookup_text without building its answer.
  [[nodiscard]] TextHit find_text(std::string_view text) const;
  [[nodiscard]] std::optional<std::string_view> lookup_entry(std::string_view text, std::string_view key) const;
  [[nodiscard]] std::optional<std::string> translate_component_text(std::string_view text) const;

  // ---- Overlay ----
  // Replaces the overlay maps by the document's entries; the count of string members read.
  [[nodiscard]] std::expected<std::uint64_t, std::string> load_overlay_json(std::string_view bytes);

  // ---- Requests ----
  bool on_dialogue_line(std::string_view text, std::optional<std::string_view> speaker,
                        std::vector<std::string> next_lines);
  bool request_options(std::vector<std::string> texts);
  bool request_options(std::span<const std::string_view> texts);
  bool collect_text(std::string_view text, std::uint8_t entry_kind);
  void enqueue_pending();
  bool build_request();
  TranslationEffects configure(bool enabled_flag, bool display_flag, std::uint64_t new_generation);

  // ---- Sync ----
  // Feeds what is on screen to the request builders: the captured line with the upcoming
  // script lines, the visible menu texts, then each visible label with its entry kind.
  void sync_screen(const CapturedDialogue* dialogue, std::vector<std::string> upcoming,
                   std::span<const std::string_view> menu_texts, std::span<const LabelView> labels);

  // ---- Submissions ----
  // Refuses (nothing changes) a document that check_translation_submission refuses.
  [[nodiscard]] std::expected<TranslationEffects, std::string> apply_submission(std::string_view text);

 private:
  std::uint64_t take_request_id() noexcept;
  void drop_requests() noexcept;
};

// The checks a submitted translation document passes before any of it applies, at once or
// queued for the boot: at most kMaxTranslationSubmissionBytes, a JSON text, and no string in it
// longer than kMaxTranslatedTextBytes. Returns the parsed document or the refusal's text.
[[nodiscard]] std::expected<base::JsonValue, std::string> check_translation_submission(std::string_view text);

// Reads an overlay file with the overlay cap; refusals read "read translation overlay {}: {}".
[[nodiscard]] std::expected<std::string, std::string> read_translation_overlay(const std::string& path);

}  // namespace brv::runtime
