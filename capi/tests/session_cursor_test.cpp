// The pointer cursor on a booted game: hiding names, names found with ".cur" appended, by base
// name in the listing and on disk, the executable's cursor for default names and misses, the
// cached miss and the bounded cache, animation steps, equal frames, and names that try to
// leave the game directory.
#include "brenvoria/formats/cursor_file.h"
#include "session_game.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;
using testing::SessionGameTest;
using testing::waiting_script;
using testing::write_bytes;
using testing::write_game;

std::vector<std::uint8_t> fixture(std::string_view name) {
  const std::string text = test_support::read_text(fs::path(BRV_CURSOR_TEST_DATA) / name);
  return {text.begin(), text.end()};
}

std::vector<formats::CursorFrame> frames_of(std::string_view fixture_name) {
  auto frames = formats::decode_cursor_file(fixture(fixture_name));
  EXPECT_TRUE(frames) << fixture_name;
  return frames.value_or(std::vector<formats::CursorFrame>{});
}

formats::CursorFrame frame(std::uint32_t delay, std::uint8_t fill) {
  return formats::CursorFrame{std::vector<std::uint8_t>(4, fill), 1, 1, 0, 0, delay};
}

class SessionCursorTest : public SessionGameTest {
 protected:
  void SetUp() override {
    write_game(game(), waiting_script());
    write_bytes(game() / "arrow.cur", fixture("cursor_dib.cur"));
    write_bytes(game() / "same.cur", fixture("cursor_dib.cur"));
    write_bytes(game() / "data/deep/spin.ani", fixture("anim.ani"));
    write_bytes(outside_.path() / "outside.cur", fixture("cursor_dib.cur"));
    write_bytes(dir_.path() / "extra/Wide.ANI", fixture("anim.ani"));
    fs::create_symlink(outside_.path() / "outside.cur", game() / "link.cur");
    s = make_session();
    ASSERT_TRUE(s->boot().has_value());
    exe = frames_of("cursor_png.cur");
    s->exe_cursor = exe;
  }
  // Shows the script's cursor name.
  void show(std::string name) {
    s->vm->cursor = std::move(name);
    s->update_cursor(0);
  }
  test_support::TempDir outside_;
  std::unique_ptr<Session> s;
  std::vector<formats::CursorFrame> exe;
};

TEST_F(SessionCursorTest, NamesFindTheirFrames) {
  struct Case {
    std::string name;
    std::string fixture;  // empty: the executable's cursor
  };
  Case cases[] = {
      {" arrow ", "cursor_dib.cur"},            // ".cur" appended, blanks trimmed
      {"cursors\\SPIN.ANI", "anim.ani"},        // by base name anywhere in the listing
      {"extra\\Wide.ANI", "anim.ani"},          // on disk below the game directory
      {"nothing", ""},                          // a miss falls back
      {"DeFault", ""},                          // the executable's cursor by name
      {"", ""},                                 // ".." cannot leave the game (filled below)
      {"link", ""},                             // nor can a link out of it
  };
  std::string climb;
  for (int i = 0; i < 12; ++i) climb += "../";
  cases[5].name = climb + (outside_.path() / "outside.cur").relative_path().string();
  s->game_dir = dir_.path().string();
  for (const Case& c : cases) {
    show(c.name);
    EXPECT_TRUE(s->cursor_visible) << c.name;
    ASSERT_TRUE(s->cursor_frames) << c.name;
    const auto& expected = c.fixture.empty() ? exe : frames_of(c.fixture);
    ASSERT_EQ(s->cursor_frames->size(), expected.size()) << c.name;
    EXPECT_EQ(s->cursor_frames->front().pixels, expected.front().pixels) << c.name;
  }
  EXPECT_FALSE(s->cursor_cache.contains("default"));
  EXPECT_FALSE(s->cursor_cache.at("link").has_value());
  EXPECT_TRUE(s->cursor_cache.at("extra\\wide.ani").has_value());
}

TEST_F(SessionCursorTest, HidingNamesKeepTheFramesAndGeneration) {
  show("arrow");
  const std::uint64_t g = s->cursor_generation;
  for (const char* name : {" HIDE ", "-1", "None", "crnone"}) {
    show(name);
    EXPECT_FALSE(s->cursor_visible) << name;
    EXPECT_EQ(s->cursor_generation, g);
    ASSERT_TRUE(s->cursor_frames);
  }
  show("arrow");
  EXPECT_TRUE(s->cursor_visible);
  EXPECT_EQ(s->cursor_generation, g);
}

TEST_F(SessionCursorTest, MissesAreCachedAndEqualFramesKeepTheGeneration) {
  show("later");
  EXPECT_FALSE(s->cursor_cache.at("later").has_value());
  write_bytes(game() / "later.cur", fixture("cursor_dib.cur"));
  show("arrow");
  show("later");  // the cached miss: the executable's cursor, not the new file
  EXPECT_EQ(s->cursor_frames->front().pixels, exe.front().pixels);

  show("arrow");
  const std::uint64_t g = s->cursor_generation;
  show("same");
  EXPECT_EQ(s->cursor_name, "same");
  EXPECT_EQ(s->cursor_generation, g);
}

TEST_F(SessionCursorTest, CacheDropsItsOldestName) {
  for (std::size_t i = 0; i <= kMaxCursorCacheEntries; ++i) show("made" + std::to_string(i));
  EXPECT_EQ(s->cursor_cache.size(), kMaxCursorCacheEntries);
  EXPECT_EQ(s->cursor_cache_order.size(), kMaxCursorCacheEntries);
  EXPECT_FALSE(s->cursor_cache.contains("made0"));
  EXPECT_TRUE(s->cursor_cache.contains("made1"));
  // A dropped name is looked up again.
  write_bytes(game() / "made0.cur", fixture("cursor_dib.cur"));
  show("made0");
  EXPECT_EQ(s->cursor_frames->front().pixels, frames_of("cursor_dib.cur").front().pixels);
}

TEST_F(SessionCursorTest, AnimationStepsOneFramePerCall) {
  struct Case {
    std::uint32_t delay;
    std::vector<std::uint32_t> steps;
    std::uint64_t index;
    std::uint32_t elapsed;
  };
  const Case cases[] = {
      {0, {10}, 0, 10},        // below the 16 ms floor
      {0, {10, 6}, 1, 0},      // reaches 16 ms
      {100, {250}, 1, 100},    // one step, the rest capped at the delay
      {100, {250, 1}, 0, 1},   // the kept 100 ms give the next step at once
      {16, {50}, 1, 16},
  };
  for (const Case& c : cases) {
    s->vm->cursor = "anim";
    s->cursor_name = "anim";
    s->cursor_frames = std::vector{frame(c.delay, 1), frame(c.delay, 2)};
    s->cursor_frame_index = 0;
    s->cursor_elapsed_ms = 0;
    const std::uint64_t g = s->cursor_generation;
    std::uint64_t stepped = 0;
    for (const std::uint32_t ms : c.steps) {
      const std::uint64_t before = s->cursor_frame_index;
      s->update_cursor(ms);
      if (s->cursor_frame_index != before) ++stepped;
    }
    EXPECT_EQ(s->cursor_frame_index, c.index) << c.delay;
    EXPECT_EQ(s->cursor_elapsed_ms, c.elapsed) << c.delay;
    EXPECT_EQ(s->cursor_generation, g + stepped) << c.delay;
  }
}

TEST_F(SessionCursorTest, ProjectDefaultAndExecutableCursorBeforeAnyName) {
  auto fresh = make_session();
  fresh->exe_cursor = exe;
  fresh->update_cursor(0);  // no runtime, no VM, no default: the executable's cursor once
  ASSERT_TRUE(fresh->cursor_frames);
  EXPECT_EQ(fresh->cursor_generation, 1u);
  fresh->update_cursor(0);
  EXPECT_EQ(fresh->cursor_generation, 1u);
  fresh->default_cursor = "0";
  fresh->update_cursor(0);
  EXPECT_EQ(fresh->cursor_generation, 1u);
}

}  // namespace
}  // namespace brv::capi
