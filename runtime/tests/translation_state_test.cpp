// The translation state: key normalisation and text tests, the three lookups, the overlay
// document, the request documents and the host's configuration.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/runtime/translation.h"

namespace brv::runtime {
namespace {

// A state that shows translations and may request them, in generation 3.
TranslationState requesting_state() {
  // Generation 3 appears as "generation":3 in every request document built from this state.
  TranslationState s;
  (void)s.configure(true, true, 3);
  return s;
}

TEST(TranslationText, NormaliseAndTextTests) {
  struct Case {
    std::string_view text, normalised;
  };
  // A lone CR and a CRLF each count as one break, so "\r\r\n" becomes two line feeds. Leading and
  // trailing whitespace, the ideographic space included, is trimmed after the breaks are
  // rewritten.
  for (const Case& c : std::vector<Case>{{"a\r\nb", "a\nb"},
                                         {"a\rb", "a\nb"},
                                         {"a\r\r\nb", "a\n\nb"},
                                         {" \t\xE3\x80\x80line\r\n ", "line"},  // ideographic space is White_Space
                                         {"\r\n", ""}}) {
    EXPECT_EQ(normalize_line_breaks(c.text), c.normalised) << c.text;
  }
  struct Letter {
    std::string_view text;
    bool letter;
  };
  // One letter anywhere is enough, as "7z" shows. Digits, punctuation and symbols such as U+00A9
  // never count, while the ordinal U+00AA does.
  for (const Letter& c : std::vector<Letter>{{"123!?", false},
                                             {"\xE2\x80\xA6\xE2\x80\xA6", false},  // two ellipses
                                             {"\xEF\xBD\x81", true},                // fullwidth a
                                             {"\xE3\x81\x82", true},                // hiragana a
                                             {"\xE6\xBC\xA2", true},                // ideograph
                                             {"\xC2\xAA", true},                    // U+00AA
                                             {"\xC2\xA9", false},                   // U+00A9 is a symbol
                                             {"7z", true}}) {
    EXPECT_EQ(has_letter(c.text), c.letter) << c.text;
  }
  struct NonDialogue {
    std::string_view text;
    bool excluded;
  };
  // File extensions match after trimming and regardless of case ("voice.Ogg "), but only as the
  // whole suffix ("a.jpegx" is dialogue). The "PR_" prefix is case-sensitive. "@@" and "$$$" are
  // prefixes, yet "@" and "$$" alone pass. A literal backslash-n and blank text are excluded.
  for (const NonDialogue& c : std::vector<NonDialogue>{{"bg01.PNG", true},
                                                       {" $$$flag", true},
                                                       {"PR_title", true},
                                                       {"pr_title", false},
                                                       {"\\n", true},
                                                       {"@", false},
                                                       {"@@x", true},
                                                       {"$$", false},
                                                       {"voice.Ogg ", true},
                                                       {"a.jpegx", false},
                                                       {"  ", true},
                                                       {"Hello.", false}}) {
    EXPECT_EQ(is_non_dialogue_string(c.text), c.excluded) << c.text;
  }
}

TEST(TranslationText, SpeakerSplitAndModes) {
  // Spaces are trimmed outside the brackets, inside them around the name, and from the rest.
  const SpeakerSplit a = split_speaker_prefix(" \xE3\x80\x90 Mio \xE3\x80\x91 Hello ");
  ASSERT_TRUE(a.speaker);
  EXPECT_EQ(*a.speaker, "Mio");
  EXPECT_EQ(a.rest, "Hello");
  // A name with nothing after it, an empty name, or an unclosed bracket yields no speaker, and
  // rest returns the input unchanged.
  for (std::string_view whole : {"\xE3\x80\x90Mio\xE3\x80\x91", "\xE3\x80\x90\xE3\x80\x91Hi", "\xE3\x80\x90Mio Hi"}) {
    const SpeakerSplit s = split_speaker_prefix(whole);
    EXPECT_FALSE(s.speaker) << whole;
    EXPECT_EQ(s.rest, whole);
  }
  // Parsing trims and ignores case. "bilingual" and "translated" are accepted as names for Compare
  // and Replace, while "replaced" is not.
  EXPECT_EQ(parse_translation_display_mode(" BILINGUAL "), TranslationDisplayMode::Compare);
  EXPECT_EQ(parse_translation_display_mode("Translated"), TranslationDisplayMode::Replace);
  EXPECT_EQ(parse_translation_display_mode("original"), TranslationDisplayMode::Original);
  EXPECT_EQ(parse_translation_display_mode(""), std::nullopt);
  EXPECT_EQ(parse_translation_display_mode("replaced"), std::nullopt);

  TranslationState s;
  // The serial wraps from the largest value to 1, so 0 never appears after an advance.
  s.serial = UINT64_MAX;
  s.advance_serial();
  EXPECT_EQ(s.serial, 1u);
}

TEST(TranslationLookup, KeysMapsBracketsAndModes) {
  TranslationState s = requesting_state();
  s.overlay_strings.insert_or_assign("Guard", "Wache");
  s.overlay_strings.insert_or_assign("Both", "overlay");
  s.submitted_strings.insert_or_assign("Both", "submitted");
  s.submitted_dialogue.insert_or_assign("Both", "dialogue");
  s.overlay_dialogue.insert_or_assign("one\ntwo", "eins\nzwei");

  // For "Both", lookup_text answers from submitted_strings even though submitted_dialogue holds
  // the key too, while lookup_entry answers from submitted_dialogue.
  EXPECT_EQ(s.lookup_text("Both"), "submitted");
  EXPECT_EQ(s.lookup_entry("Both", "Both"), "dialogue");
  // The text is normalised before lookup, so CRLF, lone CR and padding all reach the "one\ntwo"
  // entry.
  EXPECT_EQ(s.lookup_text(" one\r\ntwo "), "eins\nzwei");
  EXPECT_EQ(s.lookup_text("one\rtwo"), "eins\nzwei");
  // A bracketed name is looked up by its trimmed inner text, and the answer is wrapped back in
  // brackets without the padding. Empty brackets find nothing.
  EXPECT_EQ(s.lookup_text("\xE3\x80\x90 Guard \xE3\x80\x91"), "\xE3\x80\x90Wache\xE3\x80\x91");
  EXPECT_EQ(s.lookup_text("\xE3\x80\x90\xE3\x80\x91"), std::nullopt);
  // The key order beats the map order: the text itself in a later map wins over its
  // normalised form in an earlier one.
  s.overlay_dialogue.insert_or_assign(" x ", "raw");
  s.submitted_strings.insert_or_assign("x", "normalised");
  // " x " exists raw in overlay_dialogue and normalised in submitted_strings. lookup_text takes
  // the raw key first, while lookup_entry, given " x " and "x", answers from the "x" entry.
  EXPECT_EQ(s.lookup_text(" x "), "raw");
  EXPECT_EQ(s.lookup_entry(" x ", "x"), "normalised");

  // The speaker prefix is translated and put on its own line above the untranslated rest. An
  // unknown speaker leaves the whole text without an answer.
  EXPECT_EQ(s.translate_component_text("\xE3\x80\x90Guard\xE3\x80\x91Hello"), "\xE3\x80\x90Wache\xE3\x80\x91\nHello");
  EXPECT_EQ(s.translate_component_text("\xE3\x80\x90Nobody\xE3\x80\x91Hello"), std::nullopt);
  s.display_mode = TranslationDisplayMode::Compare;
  // Compare mode stacks the translation above the normalised original: trailing spaces are cut and
  // CRLF becomes LF.
  EXPECT_EQ(s.translate_component_text("one\r\ntwo  "), "eins\nzwei\none\ntwo");

  // Display off: nothing answers. Service off without an overlay: submissions are not shown.
  TranslationState off = s;
  off.display_enabled = false;
  EXPECT_EQ(off.lookup_text("Both"), std::nullopt);
  EXPECT_EQ(off.translate_component_text("one\ntwo"), std::nullopt);
  TranslationState no_service = s;
  no_service.enabled = false;
  no_service.overlay_dialogue.clear();
  no_service.overlay_strings.clear();
  EXPECT_EQ(no_service.lookup_text("Both"), std::nullopt);
}

TEST(TranslationOverlay, LoadsReplacesAndCounts) {
  TranslationState s;
  s.display_mode = TranslationDisplayMode::Original;
  // Seven entries load: four dialogue strings (5 is skipped), one string (null is skipped), and
  // two entries (the array is skipped). "entries" fills overlay_strings, and the unknown "other"
  // member is ignored.
  const auto count = s.load_overlay_json(R"({
    "dialogue": {"a\r\nb": "AB", " pad ": "padded", "pad": "exact", "same": "dlg", "num": 5},
    "strings": {"n": null, "Guard": "Wache"},
    "entries": {"same": "entry", "extra": "E", "arr": []},
    "other": {"x": "ignored"}})");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 7u);
  // A successful load turns display on, moves Original to Replace, and advances the serial from 0
  // to 1.
  EXPECT_TRUE(s.display_enabled);
  EXPECT_EQ(s.display_mode, TranslationDisplayMode::Replace);
  EXPECT_EQ(s.serial, 1u);
  // Each key is stored both raw and normalised. Where a normalised form meets an exact key, as "
  // pad " and "pad" do, the exact key keeps its value.
  EXPECT_EQ(s.overlay_dialogue.at("a\nb"), "AB");
  EXPECT_EQ(s.overlay_dialogue.at("a\r\nb"), "AB");
  EXPECT_EQ(s.overlay_dialogue.at("pad"), "exact");  // an exact name beats a normalised one
  EXPECT_EQ(s.overlay_dialogue.at(" pad "), "padded");
  EXPECT_EQ(s.overlay_dialogue.at("same"), "dlg");
  EXPECT_EQ(s.overlay_strings.at("same"), "entry");
  EXPECT_EQ(s.overlay_strings.at("extra"), "E");
  EXPECT_FALSE(s.overlay_dialogue.contains("num"));
  EXPECT_FALSE(s.overlay_strings.contains("n"));
  EXPECT_EQ(s.lookup_text("a\nb"), "AB");

  // A failed parse changes nothing; a second overlay replaces the first entirely.
  const auto bad = s.load_overlay_json("{\"dialogue\": ");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid translation overlay JSON: ")) << bad.error();
  // The broken document left the maps exactly as the first load set them.
  EXPECT_EQ(s.overlay_dialogue.at("same"), "dlg");
  // So does an entry longer than a translated text may be; one at the cap loads.
  const std::size_t cap = base::limits::kMaxTranslatedTextBytes;
  // Exceeding kMaxTranslatedTextBytes by one byte rejects the whole document, so even the valid
  // "x" entry beside it is not loaded.
  const auto long_entry = s.load_overlay_json(R"({"dialogue": {"x": "y"}, "entries": {"long": ")" +
                                              std::string(cap + 1, 'e') + "\"}}");
  ASSERT_FALSE(long_entry);
  EXPECT_EQ(long_entry.error(), fmt::format("translation overlay text too long: {} bytes (limit {})", cap + 1, cap));
  EXPECT_EQ(s.overlay_dialogue.at("same"), "dlg");
  EXPECT_FALSE(s.overlay_dialogue.contains("x"));
  TranslationState at_cap;
  ASSERT_EQ(at_cap.load_overlay_json(R"({"dialogue": {"long": ")" + std::string(cap, 'e') + "\"}}"), 1u);
  EXPECT_EQ(at_cap.overlay_dialogue.at("long").size(), cap);
  // A successful load drops every earlier entry, so the dialogue map ends empty.
  ASSERT_EQ(s.load_overlay_json(R"({"strings": {"only": "one"}})"), 1u);
  EXPECT_EQ(s.overlay_dialogue.size(), 0u);
  EXPECT_EQ(s.overlay_strings.size(), 1u);

  // A non-object empties the maps and loads nothing; display settings stay.
  TranslationState t;
  t.overlay_strings.insert_or_assign("k", "v");
  // Loading "[1]" returns zero and empties the maps, yet leaves display off and the serial at 0,
  // unlike an object load.
  ASSERT_EQ(t.load_overlay_json("[1]"), 0u);
  EXPECT_TRUE(t.overlay_strings.empty());
  EXPECT_FALSE(t.display_enabled);
  EXPECT_EQ(t.serial, 0u);
}

TEST(TranslationRequests, ByteExactDocuments) {
  TranslationState s = requesting_state();
  s.request_counter = 4;
  // Counter 4 gives serial 5. The source is normalised, the speaker is trimmed, and the quote is
  // escaped. "next" drops the line itself, "123" and "pic.png", then keeps the first four
  // remaining texts, so "Five" is left out. Members appear in key order.
  ASSERT_TRUE(s.on_dialogue_line("He\"llo\r\n", std::string_view(" Mio "),
                                 {"Next one", "He\"llo", "123", "pic.png", "Two", "Three", "Four", "Five"}));
  EXPECT_EQ(s.request_text,
            R"({"entry_kind":0,"generation":3,"kind":"unit","next":["Next one","Two","Three","Four"],"rule":0,)"
            R"("serial":5,"source":"He\"llo","speaker":"Mio"})");
  EXPECT_TRUE(s.request_pending);

  TranslationState o = requesting_state();
  o.overlay_strings.insert_or_assign("Yes", "Ja");
  // Blank options are dropped. "Yes" is sent despite its overlay translation because "No" is
  // untranslated. Counter 0 gives serial 1.
  ASSERT_TRUE(o.request_options({"Yes", " ", "No"}));
  EXPECT_EQ(o.request_text, R"({"entry_kind":2,"generation":3,"kind":"options","options":["Yes","No"],"rule":0,"serial":1})");

  TranslationState b = requesting_state();
  b.request_counter = 11;
  // The number paired with each label becomes its entry_kind. Ids join the batch serial (11 + 1 =
  // 12) with the item's position.
  b.collected.push_back({"Start", 3});
  b.collected.push_back({"Mio", 1});
  b.enqueue_pending();
  ASSERT_TRUE(b.build_request());
  EXPECT_EQ(b.request_text,
            R"({"generation":3,"items":[{"entry_kind":3,"id":"b12_0","rule":0,"source":"Start"},)"
            R"({"entry_kind":1,"id":"b12_1","rule":0,"source":"Mio"}],"kind":"batch","serial":12})");
  // The unit comes first; the batch hidden behind it is announced once the unit is gone.
  b.request_pending = false;
  // A new unit takes the request text from the waiting batch.
  ASSERT_TRUE(b.on_dialogue_line("Line", std::nullopt, {}));
  EXPECT_TRUE(b.request_text.starts_with(R"({"entry_kind":0,)"));
  b.request_pending = false;
  b.pending_unit.reset();
  // Once the unit is reset, building announces the held batch under its original serial 12.
  EXPECT_TRUE(b.build_request());
  EXPECT_TRUE(b.request_pending);
  EXPECT_EQ(b.announced_request, 12u);
}

TEST(TranslationRequests, UnitOptionsAndBatchRules) {
  TranslationState s = requesting_state();
  // The same line and speaker on every frame makes one request, announced once.
  int made = 0;
  // Only the first frame returns true; later identical frames find the same line and speaker
  // already requested.
  for (int i = 0; i < 1000; ++i) made += s.on_dialogue_line("Hello", std::string_view("Mio"), {}) ? 1 : 0;
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(s.request_pending);
  s.request_pending = false;
  // The normalised form equals "Hello", so this is the same line. A new speaker, by contrast,
  // makes a fresh unit numbered 2.
  EXPECT_FALSE(s.on_dialogue_line(" Hello\r\n", std::string_view("Mio"), {}));
  EXPECT_FALSE(s.request_pending);
  EXPECT_TRUE(s.on_dialogue_line("Hello", std::string_view("Ren"), {}));
  EXPECT_EQ(s.pending_unit->id, 2u);
  // Known line, unknown speaker: still requested.
  s.submitted_dialogue.insert_or_assign("Known", "Bekannt");
  // A line with a submitted translation is still requested while its speaker has none; once "Ren"
  // is translated, nothing is asked.
  EXPECT_TRUE(s.on_dialogue_line("Known", std::string_view("Ren"), {}));
  s.submitted_strings.insert_or_assign("Ren", "Ren!");
  EXPECT_FALSE(s.on_dialogue_line("Known", std::string_view("Ren"), {}));

  // A menu fully translated or fully answered asks nothing; one untranslated option sends all.
  TranslationState m = requesting_state();
  m.submitted_strings.insert_or_assign("Yes", "Ja");
  m.unanswered_options.insert("No");
  // "Yes" is translated and "No" is awaiting an answer, so nothing is missing. "Maybe" makes the
  // whole menu go out, and repeating it asks nothing because every option is now covered.
  EXPECT_FALSE(m.request_options({"Yes", "No"}));
  EXPECT_TRUE(m.request_options({"Yes", "No", "Maybe"}));
  EXPECT_FALSE(m.request_options({"Yes", "No", "Maybe"}));
  EXPECT_EQ(m.pending_options->texts.size(), 3u);

  // 64 labels wait at most; 16 go in a batch, the next waits for its answer.
  TranslationState b = requesting_state();
  // "label 0" forms a batch at once. Labels 1 to 64 fill the 64-slot queue, and later labels are
  // dropped.
  for (int i = 0; i < 100; ++i) (void)b.collect_text("label " + std::to_string(i), 3);
  ASSERT_TRUE(b.pending_batch);
  EXPECT_EQ(b.pending_batch->items.size(), 1u);  // made at once from the first label
  EXPECT_EQ(b.collected.size(), 64u);
  EXPECT_EQ(b.collected.back().text, "label 64");
  b.pending_batch.reset();
  b.enqueue_pending();
  // Sixteen leave the queue, "label 1" through "label 16". Ids carry serial 2, since the first
  // batch took serial 1, and 48 labels remain.
  ASSERT_EQ(b.pending_batch->items.size(), 16u);
  EXPECT_EQ(b.pending_batch->items[15].source, "label 16");
  EXPECT_EQ(b.pending_batch->items[15].id, "b2_15");
  EXPECT_EQ(b.collected.size(), 48u);
  EXPECT_FALSE(b.collect_text("label 3", 3));  // queued once until configure clears it

  // Switching the service off empties the request and drops what was pending.
  EXPECT_FALSE(b.request_text.empty());
  // With the service off, the request text is emptied and the effects report request_changed.
  // Later dialogue lines make no request.
  const TranslationEffects off = b.configure(false, true, 3);
  EXPECT_TRUE(off.request_changed);
  EXPECT_TRUE(b.request_text.empty());
  EXPECT_FALSE(b.pending_batch);
  EXPECT_TRUE(b.collected.empty());
  EXPECT_FALSE(b.on_dialogue_line("Hello", std::nullopt, {}));
}

TEST(TranslationRequests, ConfigureGenerations) {
  struct Case {
    std::uint64_t first, second;
    bool cleared;
  };
  // Submissions and the unanswered set are cleared only when a nonzero generation moves to a
  // different value. Moving 5 to 0 or repeating a generation keeps them.
  for (const Case& c : std::vector<Case>{{0, 0, false}, {5, 5, false}, {5, 6, true}, {5, 0, false}}) {
    TranslationState s;
    (void)s.configure(true, true, c.first);
    s.submitted_strings.insert_or_assign("k", "v");
    s.unanswered.insert("u");
    const TranslationEffects e = s.configure(true, true, c.second);
    EXPECT_EQ(s.submitted_strings.empty(), c.cleared) << c.first << "->" << c.second;
    EXPECT_EQ(s.unanswered.empty(), c.cleared);
    EXPECT_EQ(e.changed, c.cleared);
  }
  TranslationState s;
  s.display_mode = TranslationDisplayMode::Compare;
  // The first configure reports a change and advances the serial while keeping Compare. Turning
  // display off sets Original, and turning it back on gives Replace, not the earlier Compare.
  EXPECT_TRUE(s.configure(true, true, 0).changed);
  EXPECT_EQ(s.display_mode, TranslationDisplayMode::Compare);
  EXPECT_EQ(s.serial, 1u);
  (void)s.configure(true, false, 0);
  EXPECT_EQ(s.display_mode, TranslationDisplayMode::Original);
  (void)s.configure(true, true, 0);
  EXPECT_EQ(s.display_mode, TranslationDisplayMode::Replace);
}

}  // namespace
}  // namespace brv::runtime
