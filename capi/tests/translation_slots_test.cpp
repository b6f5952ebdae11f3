// The translation slots through the C boundary: configuration, the pending request text, the
// early-submission queue and its limit, refused submissions, and a whole round trip from a
// line on screen to its translation in the text-layout report.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "brenvoria/base/json.h"
#include "brenvoria/base/limits.h"
#include "game_handle.h"

namespace brv::capi {
namespace {

using testing::GameFixture;
using testing::HostEvent;

const EnginePluginDescriptor& d = descriptor();
const HostEvent kRequestReady{"translation_request_ready", "{}"};
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The whole text-layout report of the handle.
std::string text_layout(PluginHandle* h) {
  // Sizing call: with a null buffer and size 0 it returns the report's length, and a length of 0
  // or less gives an empty string.
  std::uint64_t revision = 0;
  const std::int32_t length = copy_text_layout(h, &revision, nullptr, 0);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  // The filling call must report the same length as the sizing call, or the report changed between
  // the two calls.
  EXPECT_EQ(copy_text_layout(h, &revision, out.data(), out.size()), length);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Shows a dialogue line in a message window of the running game.
void show_line(GameFixture& g, const std::string& text) {
  auto s = g.session();
  // A visible Message component named "Window" holding the given text; the round-trip test expects
  // this text in the request it reads.
  runtime::ComponentState c = runtime::ComponentState::make(runtime::ComponentKind::Id::Message, "Window");
  c.text = text;
  c.width = 600;
  c.height = 150;
  c.visible = true;
  s->runtime->components.insert(std::move(c));
  s->runtime->mark_changed();
}

// Before start, submissions are queued on the session instead of applied, and the queue holds at
// most kMaxQueuedSubmissions documents.
TEST(TranslationSlots, EarlySubmissionsQueueUpToTheLimitAndReplayAtBoot) {
  GameFixture g;
  testing::write_game(g.game(), testing::waiting_script());
  EXPECT_EQ(d.submit_translation(g.h.get(), R"({"target_language":"fr"})"), 0);
  for (std::size_t i = 1; i < kMaxQueuedSubmissions; ++i) {
    ASSERT_EQ(d.submit_translation(g.h.get(), R"({"kind":"prefetch","source":"a","text":"b"})"), 0) << i;
  }
  // The 129th is refused and says why; the queue keeps the first 128.
  EXPECT_EQ(d.submit_translation(g.h.get(), R"({"target_language":"de"})"), -1);
  EXPECT_STREQ(d.last_error(g.h.get()), "translation submission queue is full (128)");
  EXPECT_EQ(g.session()->queued_submissions.size(), kMaxQueuedSubmissions);

  // Booting replays the queue, so "fr" from the first queued document is applied and the refused
  // "de" is not.
  ASSERT_EQ(g.start(), 0) << g.last_error();
  EXPECT_EQ(g.session()->runtime->translation.target_language, "fr");
}

TEST(TranslationSlots, RefusedSubmissions) {
  GameFixture g;
  testing::write_game(g.game(), testing::waiting_script());
  ASSERT_EQ(g.start(), 0) << g.last_error();
  // Empty, missing and non-UTF-8 texts are refused without touching the last error.
  for (const char* bad : {"", static_cast<const char*>(nullptr), "{\"a\":\"\xC3\"}"}) {
    EXPECT_EQ(d.submit_translation(g.h.get(), bad), -1);
  }
  // The three refusals above left the last error empty.
  EXPECT_STREQ(d.last_error(g.h.get()), "");
  EXPECT_EQ(d.submit_translation(nullptr, "{}"), -1);
  // Text that does not parse is refused by the translation state, which says why.
  EXPECT_EQ(d.submit_translation(g.h.get(), "{\"kind\":"), -1);
  EXPECT_TRUE(std::string(d.last_error(g.h.get())).starts_with("invalid submit_translation JSON: "))
      << d.last_error(g.h.get());
  // The game is running, so an accepted document is applied at once rather than queued.
  EXPECT_EQ(d.submit_translation(g.h.get(), R"({"target_language":"it"})"), 0);
  EXPECT_EQ(g.session()->runtime->translation.target_language, "it");
}

// Each case goes both to a handle that has not started and to one that has; both must accept or
// refuse alike, with identical error text.
TEST(TranslationSlots, BadDocumentsAreRefusedAlikeBeforeAndAfterStart) {
  const std::size_t cap = base::limits::kMaxTranslatedTextBytes;
  // A text of exactly the cap is accepted; over_cap is one byte more and is refused.
  const std::string at_cap(cap, 'a');
  const std::string over_cap(cap + 1, 'a');
  struct Case {
    std::string what;
    std::string doc;
    std::string error_start;  // empty: accepted
  };
  // The padded document is the pad plus 21 bytes of wrapper: 19 for the part before the pad and 2
  // for the closing quote and brace. That total is the size the error must report.
  const std::vector<Case> cases = {
      {"malformed", "{not json", "invalid submit_translation JSON: "},
      {"cut short", "{\"kind\":", "invalid submit_translation JSON: "},
      {"answer over the text cap", R"({"text":")" + over_cap + "\"}",
       fmt::format("submit_translation text too long: {} bytes (limit {})", cap + 1, cap)},
      {"batch item over the text cap", R"({"items":[{"source":"a","text":")" + over_cap + "\"}]}",
       "submit_translation text too long: "},
      {"prefetch over the text cap", R"({"kind":"prefetch","source":"a","text":")" + over_cap + "\"}",
       "submit_translation text too long: "},
      {"document over its cap",
       R"({"text":"a","pad":")" + std::string(base::limits::kMaxTranslationSubmissionBytes, ' ') + "\"}",
       fmt::format("submit_translation document too large: {} bytes (limit {})",
                   base::limits::kMaxTranslationSubmissionBytes + 21, base::limits::kMaxTranslationSubmissionBytes)},
      {"answer at the text cap", R"({"kind":"prefetch","source":"a","text":")" + at_cap + "\"}", ""},
      {"not an object", "[1,2,3]", ""},
  };
  // This handle stays unstarted through the loop, so its accepted documents pile up in the queue.
  GameFixture early;
  testing::write_game(early.game(), testing::waiting_script());
  GameFixture started;
  testing::write_game(started.game(), testing::waiting_script());
  ASSERT_EQ(started.start(), 0) << started.last_error();
  for (const Case& c : cases) {
    const bool accepted = c.error_start.empty();
    for (GameFixture* g : {&early, &started}) {
      EXPECT_EQ(d.submit_translation(g->h.get(), c.doc.c_str()), accepted ? 0 : -1) << c.what;
      if (!accepted) {
        EXPECT_TRUE(std::string(d.last_error(g->h.get())).starts_with(c.error_start))
            << c.what << ": " << d.last_error(g->h.get());
      }
    }
    if (!accepted) {
      // A refused document gives the same text whether or not the game has started.
      EXPECT_STREQ(d.last_error(early.h.get()), d.last_error(started.h.get())) << c.what;
    }
  }
  // Only the accepted documents were queued, and they replay at boot.
  EXPECT_EQ(early.session()->queued_submissions.size(), 2u);
  ASSERT_EQ(early.start(), 0) << early.last_error();
  // The queued prefetch lands under its source "a" at boot, the same as on the handle that took it
  // directly.
  EXPECT_EQ(early.session()->runtime->translation.submitted_dialogue.at("a"), at_cap);
  EXPECT_EQ(started.session()->runtime->translation.submitted_dialogue.at("a"), at_cap);
}

TEST(TranslationSlots, ConfigureIsKeptForBootAndTheRequestTextIsNotConsumed) {
  GameFixture g;
  testing::write_game(g.game(), testing::waiting_script());
  // Nonzero 5 counts as enabled, 0 turns requests off, and 9 is the generation. All three are kept
  // on the session until boot.
  EXPECT_EQ(d.translation_configure(g.h.get(), 5, 0, 9), 0);
  {
    auto s = g.session();
    EXPECT_EQ(s->translation_enabled, true);
    EXPECT_FALSE(s->translation_requests_enabled);
    EXPECT_EQ(s->translation_generation, 9u);
  }
  // Prefilled with "x" so the check below shows the call clears the buffer to "" and returns 0.
  char out[8] = "x";
  EXPECT_EQ(d.get_translation_text(g.h.get(), out, sizeof out), 0);  // no runtime yet
  EXPECT_STREQ(out, "");
  // The configuration kept before start is carried into the runtime's translation state at boot.
  ASSERT_EQ(g.start(), 0) << g.last_error();
  EXPECT_TRUE(g.session()->runtime->translation.enabled);
  EXPECT_EQ(g.session()->runtime->translation.generation, 9u);

  // A request text is handed out only while translation is enabled, and stays.
  g.session()->runtime->translation.request_text = "{\"id\":1}";
  // With translation disabled, a set request text is not handed out: the result is 0 and an empty
  // buffer.
  EXPECT_EQ(d.translation_configure(g.h.get(), 0, 0, 9), 0);
  std::strcpy(out, "x");
  EXPECT_EQ(d.get_translation_text(g.h.get(), out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(d.translation_configure(g.h.get(), 1, 0, 9), 0);
  g.session()->runtime->translation.request_text = "{\"id\":1}";
  // "{\"id\":1}" is 8 bytes, so with its terminator it needs 9. Size 8 and a null buffer both give
  // -2.
  EXPECT_EQ(d.get_translation_text(g.h.get(), out, 8), -2);  // 8 bytes of text need 9
  EXPECT_EQ(d.get_translation_text(g.h.get(), nullptr, 64), -2);
  char room[9];
  // Two reads in a row both succeed with the same text, showing that reading does not consume it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d.get_translation_text(g.h.get(), room, sizeof room), 1);
    EXPECT_STREQ(room, "{\"id\":1}");
  }
  EXPECT_EQ(d.get_translation_text(nullptr, room, sizeof room), -1);
  EXPECT_EQ(d.translation_configure(nullptr, 1, 1, 1), -1);
}

// The whole round trip runs through the C entry points and needs a real font file, so it is
// skipped without one.
TEST(TranslationSlots, ALineOnScreenIsRequestedAnsweredAndShownTranslated) {
  if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "DejaVu Sans missing";
  GameFixture g;
  testing::write_game(g.game(), testing::waiting_script(), {}, 640, 480);
  ASSERT_EQ(g.start(), 0) << g.last_error();
  ASSERT_TRUE(g.session()->runtime->fonts.load_host_font(kSans));
  show_line(g, "Hello there");
  (void)g.host.take_events();

  EXPECT_EQ(d.translation_configure(g.h.get(), 1, 1, 7), 0);
  // A single tick makes the request, and exactly one request-ready event follows.
  EXPECT_EQ(g.tick(0.016), 1);
  const auto events = g.host.take_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), kRequestReady), 1);

  // Asking with no buffer gives -2, the same as a buffer that is too small, so no size comes back;
  // a generous buffer is used instead.
  const std::int32_t needed = d.get_translation_text(g.h.get(), nullptr, 0);
  EXPECT_EQ(needed, -2);
  std::string request(4096, '\0');
  ASSERT_EQ(d.get_translation_text(g.h.get(), request.data(), request.size()), 1);
  // Trims the buffer to the text the call wrote.
  request.resize(std::strlen(request.c_str()));
  const auto doc = base::parse_json(request);
  ASSERT_TRUE(doc.has_value()) << request;
  EXPECT_NE(request.find("Hello there"), std::string::npos) << request;

  std::uint64_t id = 0;
  char line[32] = "";
  // Reports the request's id, which must be nonzero, and the line it asks about.
  ASSERT_EQ(d.get_translation_request(g.h.get(), &id, nullptr, 0, line, sizeof line), 1);
  EXPECT_NE(id, 0u);
  EXPECT_STREQ(line, "Hello there");

  // The translation must not be in the layout before it is submitted.
  EXPECT_EQ(text_layout(g.h.get()).find("Hallo da"), std::string::npos);
  EXPECT_EQ(d.submit_translation(g.h.get(), R"({"generation":7,"translated_text":"Hallo da"})"), 0);
  // A further tick is needed before the submitted translation shows up in the layout report.
  EXPECT_EQ(g.tick(0.016), 1);
  const std::string layout = text_layout(g.h.get());
  EXPECT_NE(layout.find("\"utf8_text\":\"Hallo da\""), std::string::npos) << layout;
}

}  // namespace
}  // namespace brv::capi
