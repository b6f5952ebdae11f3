// The host's translation submissions: dispatch, the stale-generation stop, prefetch,
// configuration, and the answers to unit, options and batch requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/runtime/translation.h"
#include "brenvoria/test_support/temp_dir.h"

namespace brv::runtime {
namespace {

// Every test here starts from a state configured with both flags true and the given generation, 3
// unless named; the result of configure is not checked.
TranslationState requesting_state(std::uint64_t generation = 3) {
  TranslationState s;
  (void)s.configure(true, true, generation);
  return s;
}

// Applies one document and records a failure naming it when apply_submission returns an error. On
// error it hands back default effects, so the test keeps running and its later checks show what
// the state kept.
TranslationEffects submit(TranslationState& s, std::string_view doc) {
  auto e = s.apply_submission(doc);
  EXPECT_TRUE(e) << doc;
  return e ? *e : TranslationEffects{};
}

TEST(TranslationSubmission, ParseFailureAndStaleGeneration) {
  TranslationState s = requesting_state(5);
  // A truncated document fails to parse, and the error text starts with a fixed prefix.
  const auto bad = s.apply_submission("{\"kind\":");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid submit_translation JSON: ")) << bad.error();

  // A text over the translated-text cap refuses the whole document: the pending line stays.
  ASSERT_TRUE(s.on_dialogue_line("Hello", std::nullopt, {}));
  // One byte over the cap is enough to be refused.
  const std::string too_long(base::limits::kMaxTranslatedTextBytes + 1, 'x');
  const auto refused = s.apply_submission(R"({"target_language":"fr","text":")" + too_long + "\"}");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("submit_translation text too long: ")) << refused.error();
  // The refused document changed no field, not even its target_language of "fr".
  EXPECT_TRUE(s.pending_unit);
  EXPECT_FALSE(s.target_language);
  EXPECT_TRUE(s.submitted_dialogue.empty());

  // The serial is kept to show that a stale submission leaves it as it was.
  const std::uint64_t serial = s.serial;
  // Generation 7 against the configured 5 is stale. The language, the prefetch pair and the serial
  // are all left untouched, and the effects report the preferred language as unchanged.
  const TranslationEffects stale =
      submit(s, R"({"generation":7,"target_language":"de","kind":"prefetch","source":"Hi","text":"Hallo"})");
  EXPECT_FALSE(s.target_language);
  EXPECT_TRUE(std::holds_alternative<TranslationUnchanged>(stale.preferred_language));
  EXPECT_TRUE(s.submitted_dialogue.empty());
  EXPECT_EQ(s.serial, serial);

  // A generation of 0, the configured 5, or a string such as "7" each let the document apply,
  // whereas the numeric 7 above was stale. The language " de " is stored trimmed as "de".
  for (std::string_view g : {"0", "5", "\"7\""}) {
    TranslationState t = requesting_state(5);
    const TranslationEffects e = submit(t, std::string(R"({"generation":)") + std::string(g) + R"(,"target_language":" de "})");
    EXPECT_EQ(t.target_language, "de") << g;
    ASSERT_TRUE(std::holds_alternative<std::string>(e.preferred_language));
    // A document with no generation applies too; an empty target_language clears the language and
    // reports TranslationCleared.
    const TranslationEffects cleared = submit(t, R"({"target_language":""})");
    EXPECT_TRUE(std::holds_alternative<TranslationCleared>(cleared.preferred_language));
    EXPECT_FALSE(t.target_language);
  }
}

// A prefetch stores translations for lines not yet shown, without touching the serial, the pending
// request or either changed flag.
TEST(TranslationSubmission, PrefetchMovesNothingShown) {
  TranslationState s = requesting_state();
  const std::uint64_t serial = s.serial;
  const TranslationEffects e = submit(
      s, R"({"kind":"prefetch","source":" Later\r\n","translated":"Spaeter","speaker":"Rin!","speaker_source":" Rin "})");
  EXPECT_FALSE(e.changed);
  EXPECT_FALSE(e.request_changed);
  EXPECT_EQ(s.serial, serial);
  EXPECT_FALSE(s.request_pending);
  // The line is stored under both its trimmed key and the raw source, so "Later" and " Later\r\n"
  // each find it; the string map keeps only the trimmed key.
  EXPECT_EQ(s.submitted_dialogue.at("Later"), "Spaeter");
  EXPECT_EQ(s.submitted_dialogue.at(" Later\r\n"), "Spaeter");
  EXPECT_EQ(s.submitted_strings.at("Later"), "Spaeter");
  // The speaker's translation is kept under the trimmed speaker_source, " Rin " becoming "Rin".
  // "translated" serves as the text field when "text" is absent.
  EXPECT_EQ(s.submitted_strings.at("Rin"), "Rin!");
  // The first alternative present decides: "text" as a number hides "translated".
  TranslationState t = requesting_state();
  (void)submit(t, R"({"kind":"prefetch","source":"X","text":1,"translated":"Y"})");
  EXPECT_TRUE(t.submitted_dialogue.empty());
}

TEST(TranslationSubmission, Configuration) {
  // Each config document, with the display mode and display flag it should leave.
  struct Case {
    std::string_view doc;
    TranslationDisplayMode mode;
    bool display;
  };
  // " Bilingual " is trimmed and gives Compare with display on. A display_mode that is not a
  // string hides "mode", giving Replace. "mode":"original" alone gives Original, and an unknown
  // mode gives Replace. Of these, only Compare turns display on.
  for (const Case& c : std::vector<Case>{
           {R"({"kind":"config","display_mode":" Bilingual "})", TranslationDisplayMode::Compare, true},
           {R"({"kind":"config","display_mode":5,"mode":"original"})", TranslationDisplayMode::Replace, false},
           {R"({"kind":"config","mode":"original"})", TranslationDisplayMode::Original, false},
           {R"({"kind":"config","mode":"nonsense"})", TranslationDisplayMode::Replace, false}}) {
    TranslationState s;
    (void)submit(s, c.doc);
    EXPECT_EQ(s.display_mode, c.mode) << c.doc;
    EXPECT_EQ(s.display_enabled, c.display) << c.doc;
  }
  // The expected font outcome: which alternative of font_path is held, and the face index.
  struct Font {
    std::string_view doc;
    std::size_t font_path_index;  // 0 unchanged, 1 cleared, 2 a path
    std::uint32_t face;
  };
  // null or a blank path clears the font, while a number or an absent field leaves it unchanged. "
  // a.ttc " is set trimmed. A face index of 4294967297, that is 2^32 + 1, is expected to come out
  // as 1, and -1 as 0.
  for (const Font& c : std::vector<Font>{{R"({"kind":"config","font_path":null})", 1, 0},
                                         {R"({"kind":"config","font_path":"  "})", 1, 0},
                                         {R"({"kind":"config","font_path":7})", 0, 0},
                                         {R"({"kind":"config"})", 0, 0},
                                         {R"({"kind":"config","font_path":" a.ttc ","font_face_index":4294967297})", 2, 1},
                                         {R"({"kind":"config","font_face_index":-1})", 0, 0}}) {
    TranslationState s;
    const TranslationEffects e = submit(s, c.doc);
    // The index comparison depends on font_path's alternatives staying in the order unchanged,
    // cleared, path.
    EXPECT_EQ(e.font_path.index(), c.font_path_index) << c.doc;
    EXPECT_EQ(e.font_face_index, c.face) << c.doc;
    // changed follows the font path alone: a face index without a path change leaves it false.
    EXPECT_EQ(e.changed, c.font_path_index != 0) << c.doc;
    if (c.font_path_index == 2) {
      EXPECT_EQ(std::get<std::string>(e.font_path), "a.ttc");
    }
  }

  // A named overlay loads; an unreadable one is dropped while the rest applies.
  test_support::TempDir dir;
  // The overlay file holds a strings map, so a successful load makes "Start" look up as "Los".
  const std::string good = (dir / "overlay.json").string();
  ASSERT_TRUE(base::write_file_atomic(good, std::string_view(R"({"strings":{"Start":"Los"}})")));
  TranslationState s;
  const TranslationEffects e =
      submit(s, R"({"kind":"config","enabled":true,"prepared_overlay_path":")" + good + R"(","translation_fonts_dir":" fonts "})");
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(e.changed);
  // The fonts directory comes back trimmed, " fonts " as "fonts".
  EXPECT_EQ(e.fonts_dir, "fonts");
  EXPECT_EQ(s.lookup_text("Start"), "Los");
  TranslationState t;
  (void)submit(t, R"({"kind":"config","enabled":true,"prepared_overlay_path":")" + dir.path().string() + R"("})");
  // The directory itself serves as the unreadable overlay path.
  EXPECT_TRUE(t.enabled);
  EXPECT_TRUE(t.overlay_strings.empty());
}

TEST(TranslationSubmission, UnitAnswers) {
  // The mended case: a translated line with an untranslated speaker marks the speaker, so the
  // next sync of the same screen asks nothing.
  TranslationState s = requesting_state();
  // on_dialogue_line returns true when it opens a new unit request.
  ASSERT_TRUE(s.on_dialogue_line("Hello", std::string_view("Mio"), {}));
  (void)submit(s, R"({"serial":1,"text":"Hallo"})");
  EXPECT_TRUE(s.unanswered.contains("Mio"));
  EXPECT_FALSE(s.on_dialogue_line("Hello", std::string_view("Mio"), {}));
  EXPECT_TRUE(s.request_text.empty());

  // For each answer to the Hello/Mio unit: whether the line and the speaker land in the translated
  // maps or in unanswered.
  struct Case {
    std::string_view doc;
    bool line_translated, speaker_translated, line_unanswered, speaker_unanswered;
  };
  // translated_text and translated_speaker are accepted field names. A speaker without text
  // translates only the speaker. An empty object, a JSON array or an empty text translates nothing
  // and marks both unanswered. None carries a serial, and each still ends the pending unit.
  for (const Case& c : std::vector<Case>{
           {R"({"translated_text":"Hallo","translated_speaker":"Mia"})", true, true, false, false},
           {R"({"speaker":"Mia"})", false, true, true, false},
           {R"({})", false, false, true, true},
           {R"([1,2])", false, false, true, true},
           {R"({"kind":"unit","text":""})", false, false, true, true}}) {
    TranslationState t = requesting_state();
    ASSERT_TRUE(t.on_dialogue_line("Hello", std::string_view("Mio"), {}));
    (void)submit(t, c.doc);
    EXPECT_FALSE(t.pending_unit) << c.doc;
    EXPECT_EQ(t.submitted_dialogue.contains("Hello"), c.line_translated) << c.doc;
    EXPECT_EQ(t.submitted_strings.contains("Mio"), c.speaker_translated) << c.doc;
    EXPECT_EQ(t.unanswered.contains("Hello"), c.line_unanswered) << c.doc;
    EXPECT_EQ(t.unanswered.contains("Mio"), c.speaker_unanswered) << c.doc;
    // Whatever the answer, the same line is not asked again.
    EXPECT_FALSE(t.on_dialogue_line("Hello", std::string_view("Mio"), {})) << c.doc;
  }

  // An answer naming a replaced request keeps the pending unit and records its source.
  TranslationState r = requesting_state();
  ASSERT_TRUE(r.on_dialogue_line("First", std::nullopt, {}));
  // The second line replaces the first request, so the pending unit becomes Second.
  ASSERT_TRUE(r.on_dialogue_line("Second", std::nullopt, {}));
  // Serial 1 names the replaced request. Its answer is kept under the trimmed source "First" and
  // sets changed, without ending the pending unit for Second.
  const TranslationEffects e = submit(r, R"({"serial":1,"text":"Erste","source":" First "})");
  EXPECT_TRUE(e.changed);
  ASSERT_TRUE(r.pending_unit);
  EXPECT_EQ(r.pending_unit->text, "Second");
  EXPECT_EQ(r.submitted_dialogue.at("First"), "Erste");
}

TEST(TranslationSubmission, OptionsAndBatchAnswers) {
  TranslationState s = requesting_state();
  // request_options returns true when it opens an options request for the three texts.
  ASSERT_TRUE(s.request_options({"Yes", "No", "Maybe"}));
  // A stale serial is not an options answer; it falls to the unit answer and changes nothing.
  (void)submit(s, R"({"serial":9,"options":["Ja"]})");
  ASSERT_TRUE(s.pending_options);
  // Without a serial this is the options answer. "Ja" translates Yes and the empty string marks No
  // unanswered. Maybe, past the end of the list, is left neither translated nor unanswered.
  const TranslationEffects e = submit(s, R"({"options":["Ja",""]})");
  EXPECT_TRUE(e.changed);
  EXPECT_EQ(s.submitted_strings.at("Yes"), "Ja");
  EXPECT_TRUE(s.unanswered_options.contains("No"));
  EXPECT_FALSE(s.unanswered_options.contains("Maybe"));
  // The same three options can be requested again afterwards.
  EXPECT_TRUE(s.request_options({"Yes", "No", "Maybe"}));

  TranslationState b = requesting_state();
  // The first collected text opens a batch; the next two have to wait.
  ASSERT_TRUE(b.collect_text("Start", 3));
  (void)b.collect_text("Load", 3);
  (void)b.collect_text("Quit", 3);
  // Only one item goes into the open batch, and the other two are held in collected.
  ASSERT_EQ(b.pending_batch->items.size(), 1u);
  ASSERT_EQ(b.collected.size(), 2u);
  (void)submit(b, R"({"kind":"batch","items":[{"id":"b1_0","text":"Los"},{"source":"Other","text":"Andere"},{},5]})");
  // The id b1_0 of the open batch's only item answers Start. An item with a source and no id is
  // stored under that source although it was never requested, and the empty object and the bare
  // number are passed over.
  EXPECT_EQ(b.submitted_strings.at("Start"), "Los");
  EXPECT_EQ(b.submitted_strings.at("Other"), "Andere");
  // The next batch holds the two that waited.
  ASSERT_TRUE(b.pending_batch);
  EXPECT_EQ(b.pending_batch->items.size(), 2u);
  // The new batch's first item is b2_0, following b1_0.
  EXPECT_EQ(b.pending_batch->items[0].id, "b2_0");
  (void)submit(b, R"({"items":[]})");
  // An empty items list marks both waiting texts unanswered, closes the batch and leaves no
  // request text.
  EXPECT_TRUE(b.unanswered.contains("Load"));
  EXPECT_TRUE(b.unanswered.contains("Quit"));
  EXPECT_FALSE(b.pending_batch);
  EXPECT_TRUE(b.request_text.empty());
}

}  // namespace
}  // namespace brv::runtime
