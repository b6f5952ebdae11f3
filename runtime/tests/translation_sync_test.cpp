// The runtime's dialogue capture and translation sync over component registries built here:
// name and text windows, hidden parents, buttons and boxes beside the message, menus and labels.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime_test_support.h"

namespace brv::runtime::testing {
namespace {

using Id = ComponentKind::Id;

// One component to build: kind, name and text, by default 600 by 150, with no parent and shown.
// The name-box cases use 120 by 30.
struct Part {
  Id kind;
  const char* name;
  const char* text;
  std::uint32_t width = 600;
  std::uint32_t height = 150;
  const char* parent = nullptr;
  bool visible = true;
};

// Inserts the parts in order, so later parts have the larger creation order.
void build(Runtime& rt, const std::vector<Part>& parts) {
  // Each part becomes a ComponentState made from its kind and name, with text, size and visibility
  // copied over.
  for (const Part& p : parts) {
    ComponentState s = ComponentState::make(p.kind, p.name);
    s.text = p.text;
    s.width = p.width;
    s.height = p.height;
    s.visible = p.visible;
    // A null parent leaves the parent as make set it.
    if (p.parent != nullptr) s.parent = p.parent;
    rt.components.insert(std::move(s));
  }
}

// Mio between the bracket characters that the capture strips; as a name window it yields speaker
// "Mio".
constexpr const char* kMioInBrackets = "\xE3\x80\x90Mio\xE3\x80\x91";

// An empty subclass of RuntimeTest, so these tests carry their own suite name.
class TranslationSyncTest : public RuntimeTest {};

TEST_F(TranslationSyncTest, CaptureFromRegistry) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::optional<std::string> speaker;
    std::optional<std::string> text;  // none: no capture
  };
  // The text loses its trailing "\r\n", and " Ren " is trimmed. A bracketed name leading the only
  // window splits off as speaker "Mio" with text "Hi", but with a separate name box the line stays
  // whole. Of two message windows, a_window, inserted second, is captured. Buttons and boxes never
  // name the speaker. Neither does a text in a hidden parent, or one 200 tall without a name hint.
  // A lone window named "name" is the text.
  const std::vector<Case> cases = {
      {"message name window in brackets",
       {{Id::Message, "text", "Hello there\r\n"}, {Id::Message, "name", kMioInBrackets, 120, 30}},
       "Mio",
       "Hello there"},
      {"text name window",
       {{Id::Message, "text", "Hello there"}, {Id::Text, "chara_nm", " Ren ", 120, 30}},
       "Ren",
       "Hello there"},
      {"one window with a bracketed name", {{Id::Message, "text", "\xE3\x80\x90Mio\xE3\x80\x91 Hi"}}, "Mio", "Hi"},
      {"a separate box keeps the whole line",
       {{Id::Message, "text", "\xE3\x80\x90Mio\xE3\x80\x91 Hi"}, {Id::Text, "name", "Ren", 120, 30}},
       "Ren",
       "\xE3\x80\x90Mio\xE3\x80\x91 Hi"},
      {"two text windows: the newest",
       {{Id::Message, "b_window", "Second line"}, {Id::Message, "a_window", "First line"}},
       std::nullopt,
       "First line"},
      {"a window in a hidden parent is ignored",
       {{Id::Box, "panel", "", 600, 150, nullptr, false},
        {Id::Message, "shown", "Shown line"},
        {Id::Message, "hidden", "Hidden line", 600, 150, "panel"}},
       std::nullopt,
       "Shown line"},
      {"every window hidden", {{Id::Message, "text", "Line", 600, 150, nullptr, false}}, std::nullopt, std::nullopt},
      {"a blank window", {{Id::Message, "text", " \r\n "}}, std::nullopt, std::nullopt},
      {"a button never names the speaker",
       {{Id::Message, "text", "Hello"}, {Id::Button, "name", "Ren", 120, 30}},
       std::nullopt,
       "Hello"},
      {"nor does a box", {{Id::Message, "text", "Hello"}, {Id::Box, "name", "Ren", 120, 30}}, std::nullopt, "Hello"},
      {"a speaker box in a hidden parent",
       {{Id::Box, "panel", "", 600, 150, nullptr, false},
        {Id::Message, "text", "Hello"},
        {Id::Text, "name", "Ren", 120, 30, "panel"}},
       std::nullopt,
       "Hello"},
      {"a tall unhinted text is no speaker",
       {{Id::Message, "text", "Hello"}, {Id::Text, "caption", "Ren", 120, 200}},
       std::nullopt,
       "Hello"},
      {"the main message is never its own speaker", {{Id::Message, "name", "Mio"}}, std::nullopt, "Mio"},
  };
  // Each case gets a fresh runtime, so no capture carries over.
  for (const Case& c : cases) {
    auto rt = make_runtime();
    build(*rt, c.parts);
    const auto captured = rt->capture_dialogue();
    // A case without expected text expects no capture at all, and its speaker is not checked.
    if (!c.text) {
      EXPECT_FALSE(captured) << c.what;
      continue;
    }
    ASSERT_TRUE(captured) << c.what;
    EXPECT_EQ(captured->speaker, c.speaker) << c.what;
    EXPECT_EQ(captured->text, *c.text) << c.what;
  }
}

TEST_F(TranslationSyncTest, SpeakerBoxRules) {
  auto rt = make_runtime();
  // The hidden panel and the message come first, then candidate boxes of name size 120 by 30, each
  // passing or failing one rule.
  build(*rt, {{Id::Box, "panel", "", 600, 150, nullptr, false},
              {Id::Message, "text", "Hello"},
              {Id::Text, "name", "Ren", 120, 30},
              {Id::Message, "speaker", "Mio", 120, 30},
              {Id::Button, "btn_name", "Go", 120, 30},
              {Id::Text, "hidden_name", "Ren", 120, 30, "panel"},
              {Id::Text, "blank_name", "  ", 120, 30},
              {Id::Text, "long_name", "A line\nof two", 120, 30}});
  const ComponentState& message = *rt->components.get("text");
  // The message is not its own speaker box, and a small Text or Message box qualifies. A button, a
  // box in a hidden parent, a blank box and a two-line box do not.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"text", false},        {"name", true},        {"speaker", true},    {"btn_name", false},
      {"hidden_name", false}, {"blank_name", false}, {"long_name", false},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(rt->is_visible_speaker_box(message, *rt->components.get(name)), want) << name;
  }
  // A record the registry does not hold is not shown.
  ComponentState stray = ComponentState::make(Id::Text, "stray");
  stray.text = "Ren";
  stray.height = 30;
  EXPECT_FALSE(rt->is_visible_speaker_box(message, stray));
  // Of two boxes the later created one names the speaker.
  EXPECT_EQ(rt->capture_dialogue()->speaker, "Mio");
}

TEST_F(TranslationSyncTest, SyncFeedsLineMenuAndLabels) {
  auto rt = make_runtime();
  // The menu is inserted directly, since Part carries no menu items.
  ComponentState menu = ComponentState::make(Id::Menu, "choices");
  menu.menu_items = {{.caption = "Go left"}, {.caption = "Go right"}, {.caption = "bg.png"}};
  rt->components.insert(std::move(menu));
  // Beside the message sit a name text box holding the bracketed name, a title 100 tall and a
  // start button.
  build(*rt, {{Id::Message, "text", "Hello there"},
              {Id::Text, "name", kMioInBrackets, 120, 30},
              {Id::Text, "title", "Chapter One", 600, 100},
              {Id::Button, "btn_start", "Start", 120, 30}});
  // Switched off, nothing is asked, but the capture still answers.
  rt->sync_translation({"Next line"});
  EXPECT_EQ(rt->translation.request_counter, 0u);
  // The speaker comes back with its brackets stripped.
  EXPECT_EQ(rt->capture_dialogue()->speaker, "Mio");

  (void)rt->translation.configure(true, true, 3);
  rt->translation.submitted_strings.emplace("Go left", "Links");
  // request_pending is cleared so the flag read below comes from this sync alone.
  rt->translation.request_pending = false;
  // The upcoming lines hold the current line, one new line and a file name.
  rt->sync_translation({"Hello there", "Next line", "img.png"});
  ASSERT_TRUE(rt->translation.pending_unit);
  // The unit request carries serial 1, generation 3 and the stripped speaker. Its next list holds
  // only "Next line": the current line and "img.png" are both left out.
  EXPECT_EQ(rt->translation.request_text,
            R"({"entry_kind":0,"generation":3,"kind":"unit","next":["Next line"],"rule":0,"serial":1,)"
            R"("source":"Hello there","speaker":"Mio"})");
  ASSERT_TRUE(rt->translation.pending_options);
  // The whole visible menu is offered, the translated option included; the file name is not.
  EXPECT_EQ(rt->translation.pending_options->texts, (std::vector<std::string>{"Go left", "Go right"}));
  // Labels in registry order: the first one opens a batch, the others wait for the next.
  ASSERT_TRUE(rt->translation.pending_batch);
  // Batch items and still-waiting texts are gathered into one list, so all labels and their entry
  // kinds are checked together.
  std::vector<std::pair<std::string, int>> labels;
  for (const BatchItem& item : rt->translation.pending_batch->items) labels.emplace_back(item.source, item.entry_kind);
  for (const CollectedText& c : rt->translation.collected) labels.emplace_back(c.text, c.entry_kind);
  // The order Start, name box, Chapter One follows the sorted names btn_start, name, title, not
  // the insertion order. The name box is collected with its raw bracketed text and the same entry
  // kind as the button; the title gets 3.
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, int>>{{"Start", 1}, {kMioInBrackets, 1}, {"Chapter One", 3}}));
  EXPECT_EQ(rt->translation.pending_batch->items.size(), 1u);
  EXPECT_TRUE(rt->translation.request_pending);

  // A steady screen asks nothing more.
  rt->translation.request_pending = false;
  const std::string request = rt->translation.request_text;
  for (int i = 0; i < 1000; ++i) rt->sync_translation({"Next line"});
  EXPECT_FALSE(rt->translation.request_pending);
  // The count of 3 was reached by the first enabled sync, which left a unit, an options and a
  // batch request pending.
  EXPECT_EQ(rt->translation.request_counter, 3u);
  EXPECT_EQ(rt->translation.request_text, request);

  // Every message window hidden: no new unit request.
  auto hidden = make_runtime();
  build(*hidden, {{Id::Box, "panel", "", 600, 150, nullptr, false}, {Id::Message, "text", "Hello", 600, 150, "panel"}});
  (void)hidden->translation.configure(true, true, 1);
  hidden->sync_translation({"Next line"});
  EXPECT_FALSE(hidden->translation.pending_unit);
  // The hidden panel is a box with empty text, so not even a batch is opened.
  EXPECT_EQ(hidden->translation.request_counter, 0u);
}


// A sync that follows a steady one does nothing and reads no script lines; each change of what
// it reads (a text, a parent's visibility, a box's height that decides whether it names the
// speaker, the host's configuration) makes it run again, and the remembered capture always
// equals one made afresh.
TEST_F(TranslationSyncTest, SyncRunsAgainOnlyWhenWhatItReadsChanged) {
  // A snapshot of what a sync can visibly change; the defaulted == compares every field.
  struct Seen {
    std::uint64_t requests = 0;
    std::size_t queued = 0;
    std::optional<std::string> unit_text;
    std::optional<std::string> unit_speaker;
    bool operator==(const Seen&) const = default;
  };
  // Copies the pending unit's text and speaker out, so two snapshots can be compared after the
  // state moves on.
  const auto seen = [](const Runtime& rt) {
    const TranslationState& t = rt.translation;
    return Seen{t.request_counter, t.queued.size(), t.pending_unit ? std::optional(t.pending_unit->text) : std::nullopt,
                t.pending_unit ? t.pending_unit->speaker : std::nullopt};
  };
  struct Case {
    const char* what;
    std::function<void(Runtime&)> change;
  };
  // Each change touches one thing the sync reads: the button's text, the panel hiding "Hidden
  // label", the line, the caption's height, and the host generation. At 200 tall the unhinted
  // caption stops naming the speaker.
  const std::vector<Case> cases = {
      {"a label's text", [](Runtime& rt) { rt.components.get_mut("btn")->text = "Begin"; }},
      {"a hidden parent shown", [](Runtime& rt) { rt.components.get_mut("panel")->visible = true; }},
      {"the line", [](Runtime& rt) { rt.components.get_mut("text")->text = "Goodbye then"; }},
      {"the speaker box grown tall", [](Runtime& rt) { rt.components.get_mut("caption")->height = 200; }},
      {"a new host generation", [](Runtime& rt) { (void)rt.translation.configure(true, true, 2); }},
  };
  for (const Case& c : cases) {
    auto rt = make_runtime();
    build(*rt, {{Id::Box, "panel", "", 600, 150, nullptr, false},
                {Id::Message, "text", "Hello there"},
                {Id::Text, "caption", "Ren", 120, 30},
                {Id::Text, "label", "Hidden label", 600, 100, "panel"},
                {Id::Button, "btn", "Start", 120, 30}});
    (void)rt->translation.configure(true, true, 1);
    // Counts calls of upcoming, which tells whether a sync read script lines.
    int reads = 0;
    const auto upcoming = [&reads] {
      ++reads;
      return std::vector<std::string>{"Next line"};
    };
    // The first sync reads the script once and captures the caption's "Ren" as speaker.
    rt->sync_translation_from(upcoming);
    EXPECT_EQ(reads, 1) << c.what;
    ASSERT_TRUE(rt->current_dialogue()) << c.what;
    EXPECT_EQ(rt->current_dialogue()->speaker, "Ren") << c.what;
    const Seen steady = seen(*rt);
    // A second sync over the unchanged screen must not call upcoming or alter the snapshot.
    rt->sync_translation_from(upcoming);
    EXPECT_EQ(reads, 1) << c.what;
    EXPECT_EQ(seen(*rt), steady) << c.what;

    c.change(*rt);
    rt->sync_translation_from(upcoming);
    // After the change the sync must run again, so the snapshot differs.
    EXPECT_NE(seen(*rt), steady) << c.what;
    // The capture kept by the sync must equal one taken afresh from the registry.
    const auto fresh = rt->capture_dialogue();
    const auto& kept = rt->current_dialogue();
    ASSERT_EQ(kept.has_value(), fresh.has_value()) << c.what;
    if (fresh) {
      EXPECT_EQ(kept->speaker, fresh->speaker) << c.what;
      EXPECT_EQ(kept->text, fresh->text) << c.what;
    }
  }
}

// The remembered capture follows the screen also with translation off, where no sync runs.
TEST_F(TranslationSyncTest, RememberedCaptureFollowsTheScreen) {
  // configure is never called, so translation stays off.
  auto rt = make_runtime();
  build(*rt, {{Id::Message, "text", "Hello there"}, {Id::Text, "caption", "Ren", 120, 30}});
  // current_dialogue answers although no sync has run.
  EXPECT_EQ(rt->current_dialogue()->speaker, "Ren");
  rt->components.get_mut("caption")->text = "Mio";
  EXPECT_EQ(rt->current_dialogue()->speaker, "Mio");
  // At 200 tall the unhinted caption no longer names the speaker, while the line stays captured.
  rt->components.get_mut("caption")->height = 200;
  EXPECT_EQ(rt->current_dialogue()->speaker, std::nullopt);
  // Hiding the only message window leaves no capture.
  rt->components.get_mut("text")->visible = false;
  EXPECT_FALSE(rt->current_dialogue());
  rt->components.get_mut("text")->visible = true;
  // Removing the caption leaves the line captured.
  rt->components.remove_with_descendants("caption");
  ASSERT_TRUE(rt->current_dialogue());
  EXPECT_EQ(rt->current_dialogue()->text, "Hello there");
}

}  // namespace
}  // namespace brv::runtime::testing
