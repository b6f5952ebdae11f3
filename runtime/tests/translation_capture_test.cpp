// Capturing the dialogue on screen from the candidate windows, and the sync feeding the line,
// the menus and the labels to the request builders.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "brenvoria/runtime/translation.h"

namespace brv::runtime {
namespace {

// Builds a window with only the fields the choosers read. 600 by 150 is the default dialogue size;
// 120 by 30 is used below for name boxes and labels.
ComponentState window(std::string name, std::string text, std::uint64_t order, std::uint32_t w = 600,
                      std::uint32_t h = 150, std::int32_t priority = 0) {
  ComponentState c;
  c.name = std::move(name);
  c.text = std::move(text);
  c.creation_order = order;
  c.width = w;
  c.height = h;
  c.priority = priority;
  return c;
}

TEST(TranslationCapture, MainMessageSpeakerBoxAndBrackets) {
  const ComponentState line = window("msg", " Hello there\r\n", 2);
  // Created earlier, yet larger and with priority 9, so the "newest text window" case shows that
  // creation order outranks size and priority.
  const ComponentState older = window("old", "Older line", 1, 2000, 2000, 9);
  const ComponentState name_box = window("name", "\xE3\x80\x90Mio\xE3\x80\x91", 3, 120, 30);
  const ComponentState plain_name = window("nm", " Ren ", 4, 120, 30);
  // Shares creation order 2 and the default size with line, so neither field can break the tie and
  // the position in the list decides.
  const ComponentState tie = window("tie", "Tie line", 2);
  const ComponentState long_label = window("long", "A longer label", 1, 120, 30);

  struct Case {
    const char* what;
    std::vector<MessageView> messages;
    std::vector<const ComponentState*> boxes;
    std::optional<std::string> speaker;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"name window in brackets", {{&line, false}, {&name_box, true}}, {&name_box}, "Mio", "Hello there"},
      {"later created box wins", {{&line, false}}, {&name_box, &plain_name}, "Ren", "Hello there"},
      {"newest text window is the line", {{&older, false}, {&line, false}}, {}, std::nullopt, "Hello there"},
      {"full tie: the later one", {{&line, false}, {&tie, false}}, {}, std::nullopt, "Tie line"},
      {"all labels: most code points", {{&long_label, true}, {&plain_name, true}}, {}, std::nullopt,
       "A longer label"},
  };
  for (const Case& c : cases) {
    const ComponentState* main = choose_main_message(c.messages);
    ASSERT_NE(main, nullptr) << c.what;
    // The chosen window's text is trimmed, so " Hello there\r\n" arrives as "Hello there".
    const auto captured = capture_from(*main, choose_speaker_box(c.boxes));
    ASSERT_TRUE(captured) << c.what;
    EXPECT_EQ(captured->speaker, c.speaker) << c.what;
    EXPECT_EQ(captured->text, c.text) << c.what;
  }
  // One window holding the bracketed name and the line; with a separate box the line is whole.
  const ComponentState both = window("msg", "\xE3\x80\x90Mio\xE3\x80\x91 Hi", 5);
  // Without a box, the bracketed prefix supplies the speaker and is cut from the text. With a box,
  // the box names the speaker and the text stays whole, brackets included.
  const auto split = capture_from(both, nullptr);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->speaker, "Mio");
  EXPECT_EQ(split->text, "Hi");
  const auto whole = capture_from(both, &plain_name);
  EXPECT_EQ(whole->speaker, "Ren");
  EXPECT_EQ(whole->text, "\xE3\x80\x90Mio\xE3\x80\x91 Hi");
  EXPECT_EQ(choose_main_message({}), nullptr);
  // Text that is only whitespace and line breaks captures nothing.
  EXPECT_FALSE(capture_from(window("blank", " \r\n", 1), nullptr));

  // "123" has no letter and "img.png" is a file name, so both are popped and skipped. "Yes" is
  // popped and returned, leaving only "No".
  std::deque<std::string> texts = {"123", "img.png", "Yes", "No"};
  EXPECT_EQ(next_translatable_text(texts), "Yes");
  EXPECT_EQ(texts.size(), 1u);
  EXPECT_EQ(next_translatable_text(texts), "No");
  EXPECT_EQ(next_translatable_text(texts), std::nullopt);
}

TEST(TranslationCapture, SteadyScreenAsksOnce) {
  TranslationState s;
  (void)s.configure(true, true, 1);
  const std::vector<LabelView> labels = {{"Start", 3}, {"Mio", 1}};
  const CapturedDialogue line{"Mio", "Hello"};
  const std::vector<std::string_view> menus = {"Yes", "No"};
  int announced = 0;
  // request_pending is cleared after every frame, so announced counts only frames that raised a
  // new request. An unchanged screen must raise none after the first.
  for (int i = 0; i < 1000; ++i) {
    s.sync_screen(&line, {"Next"}, menus, labels);
    if (s.request_pending) ++announced;
    s.request_pending = false;
  }
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(s.request_counter, 3u);  // one unit, one options, one batch
  // Switched off: the sync does nothing.
  TranslationState off;
  // A default TranslationState was never configured, so it stays switched off even with a
  // speakerless line and a menu to send.
  const CapturedDialogue unnamed{std::nullopt, "Hello"};
  off.sync_screen(&unnamed, {}, menus, labels);
  EXPECT_EQ(off.request_counter, 0u);
  EXPECT_TRUE(off.request_text.empty());
}

}  // namespace
}  // namespace brv::runtime
