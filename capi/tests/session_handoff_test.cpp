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

}  // namespace
}  // namespace brv::capi
