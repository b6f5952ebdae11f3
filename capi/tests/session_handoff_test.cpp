// The custom font setter and the asset-miss lines of a booted game.
#include "brenvoria/base/message.h"
#include "session_game.h"

namespace brv::capi {
namespace {

using testing::SessionGameTest;
using testing::waiting_script;
using testing::write_bytes;

class SessionHandoffTest : public SessionGameTest {};

TEST_F(SessionHandoffTest, CustomFontMustBeARegularFile) {
  auto s = make_session();
  const std::string dir = dir_.path().string();
  for (const std::string& bad : {dir, dir + "/absent.ttf", std::string("a\0b", 3)}) {
    auto r = s->set_custom_font(bad, true);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), base::message("Custom font file does not exist: {}", bad));
    EXPECT_FALSE(s->custom_font_path);
    EXPECT_FALSE(s->custom_font_policy);
  }
  // No path clears the font and keeps the policy given.
  ASSERT_TRUE(s->set_custom_font(std::nullopt, true).has_value());
  EXPECT_FALSE(s->custom_font_path);
  EXPECT_TRUE(s->custom_font_policy);

  // On a booted game a file that is no font is the runtime's failure, kept for the next boot.
  write_bytes(dir_.path() / "junk.ttf", "not a font");
  auto game_session = booted(waiting_script());
  const std::uint64_t g = game_session->frame_generation;
  auto r = game_session->set_custom_font((dir_.path() / "junk.ttf").string(), false);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("set custom font: ")) << r.error();
  EXPECT_EQ(game_session->custom_font_path, (dir_.path() / "junk.ttf").string());
  ASSERT_TRUE(game_session->set_custom_font(std::nullopt, false).has_value());
  EXPECT_EQ(game_session->frame_generation, g + 1);
}

TEST_F(SessionHandoffTest, MissedFilesAreLoggedInOrderWithThePosition) {
  auto s = booted(waiting_script());
  (void)s->runtime->vfs.read("missing_a.png");
  (void)s->runtime->vfs.read("missing_b.ogg");
  s->vm->ip = 4;
  const std::uint64_t warnings = s->warning_count();
  s->log_vfs_misses();
  const std::vector<std::string> lines = s->recent_log_lines();
  ASSERT_EQ(s->warning_count(), warnings + 2);
  ASSERT_GE(lines.size(), 2u);
  const std::string where = " at " + s->vm->script_path + ":4";
  EXPECT_EQ(lines[lines.size() - 2], "[vfs:miss] missing_a.png" + where);
  EXPECT_EQ(lines.back(), "[vfs:miss] missing_b.ogg" + where);
  s->log_vfs_misses();  // taken once
  EXPECT_EQ(s->warning_count(), warnings + 2);
}

TEST_F(SessionHandoffTest, EachNewDialogueLineBecomesOneNumberedRequest) {
  auto s = booted(waiting_script());
  auto show = [&](const char* name, runtime::ComponentKind::Id kind, const char* text, std::uint32_t height) {
    runtime::ComponentState c = runtime::ComponentState::make(kind, name);
    c.text = text;
    c.width = 600;
    c.height = height;
    c.visible = true;
    s->runtime->components.remove_with_descendants(name);
    s->runtime->components.insert(std::move(c));
  };
  using Id = runtime::ComponentKind::Id;
  s->poll_translation_request();  // nothing on screen
  EXPECT_EQ(s->request_id, 0u);

  show("text", Id::Message, "Hello there", 150);
  show("name", Id::Message, "\xE3\x80\x90Mio\xE3\x80\x91", 30);
  s->poll_translation_request();
  EXPECT_EQ(s->request_id, 1u);
  EXPECT_EQ(s->request_speaker, "Mio");
  EXPECT_EQ(s->request_text, "Hello there");
  EXPECT_EQ(s->last_dialogue_key, "Mio\x1FHello there");

  s->poll_translation_request();  // the same line asks once
  EXPECT_EQ(s->request_id, 1u);

  // The same text from another speaker is a new line; a blank window asks for nothing.
  show("name", Id::Message, "\xE3\x80\x90Ren\xE3\x80\x91", 30);
  s->poll_translation_request();
  EXPECT_EQ(s->request_id, 2u);
  EXPECT_EQ(s->request_speaker, "Ren");
  s->runtime->components.remove_with_descendants("name");
  show("text", Id::Message, " ", 150);
  s->poll_translation_request();
  EXPECT_EQ(s->request_id, 2u);
  EXPECT_EQ(s->request_text, "Hello there");
}

}  // namespace
}  // namespace brv::capi
