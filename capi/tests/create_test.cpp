// Engine creation from the host's parameters and destruction.
#include <cmath>
#include <limits>

#include "brenvoria/capi/settings.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font_probe.h"
#include "engine_test_support.h"

namespace brv::capi {
namespace {

using testing::HandlePtr;
using testing::TempDir;

// A game directory that creation accepts (one compiled script) and the paths around it.
struct CreateFixture {
  // The string members are declared after dir, so dir exists when they are built, and the params
  // point into them through c_str for the fixture's whole lifetime.
  TempDir dir;
  std::string game = (dir / "game").string();
  std::string save = (dir / "save").string();
  std::string cache = (dir / "cache").string();
  // The value-initialised params leave every field a test does not set at zero.
  CreateParams params{};
  CreateFixture() {
    std::filesystem::create_directories(dir / "game");
    // One empty script is enough for creation to accept the game directory.
    test_support::write_text(dir / "game" / "start.qrx", "");
    params.game_root = game.c_str();
    params.save_root = save.c_str();
    params.cache_dir = cache.c_str();
  }
  // The settings document is optional; HandlePtr owns the created engine and destroys it when it
  // goes out of scope.
  HandlePtr create(const char* settings = nullptr) {
    params.settings_json = settings;
    return HandlePtr(create_engine(&params, nullptr));
  }
};

// game_root is checked before save_root: a relative game root with a null save root reports the
// game root. Null, empty and invalid UTF-8 game roots share one message, and a search that finds
// no game content fails last.
TEST(Creation, PathErrorsInOrder) {
  CreateFixture f;
  const std::string empty_game = (f.dir / "empty").string();
  std::filesystem::create_directory(empty_game);
  struct Case {
    const char* game;
    const char* save;
    std::string error;
  };
  const Case cases[] = {
      {nullptr, nullptr, "Missing game_root path."},
      {"", "/s", "Missing game_root path."},
      {"\xff/x", "/s", "Missing game_root path."},
      {"relative/game", nullptr, "The game_root path must be absolute."},
      {f.game.c_str(), nullptr, "Missing save_root path."},
      {f.game.c_str(), "save", "The save_root path must be absolute."},
      {empty_game.c_str(), "/s",
       "No Brenvoria vf archives, .qjn project, or .qrx scripts found under " + empty_game},
      {"/no/such/game", "/s", "No Brenvoria vf archives, .qjn project, or .qrx scripts found under /no/such/game"},
  };
  for (const Case& c : cases) {
    // The thread's error text is cleared per row so that each expected message must come from this
    // row's creation.
    set_thread_last_error("");
    f.params.game_root = c.game;
    f.params.save_root = c.save;
    EXPECT_EQ(f.create(), nullptr) << c.error;
    EXPECT_EQ(thread_last_error(), c.error);
  }
  // With NULL params creation fails without touching the thread's error, so a preset text
  // survives.
  set_thread_last_error("earlier");
  EXPECT_EQ(create_engine(nullptr, nullptr), nullptr);  // NULL params: no message
  EXPECT_EQ(thread_last_error(), "earlier");
  set_thread_last_error("");  // the thread's text outlives the test: put back
}

// Invalid numbers are replaced or kept as shown: sample rate -1 becomes 44100, the session's fps
// cap -5 becomes 0 while the handle keeps -5, the view height -3 is kept, and any nonzero
// start_muted mutes.
TEST(Creation, SessionFieldsFromParams) {
  CreateFixture f;
  f.params.font_path = "";  // empty: none
  f.params.sample_rate = -1;
  f.params.view_width = 1280;
  f.params.view_height = -3;
  f.params.start_muted = 2;
  f.params.fps_cap = -5;
  // Settings keys fill the encoding, the setting flags and the skip-unread flag; autoSpeed "slow"
  // gives an auto speed of 200.
  auto h = f.create(R"({"encoding":"Shift_JIS","skip_unread":true,"fast_text":true,"autoSpeed":"slow"})");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->fps_cap, -5);
  EXPECT_TRUE(h->muted.load());
  EXPECT_EQ(h->clock, &base::system_clock());
  auto s = h->cell->engine.lock();
  EXPECT_EQ(s->clock, &base::system_clock());
  EXPECT_EQ(s->fps_cap, 0);
  EXPECT_EQ(s->game_dir, f.game);
  EXPECT_EQ(s->game_root, f.game);
  EXPECT_EQ(s->save_root, f.save);
  EXPECT_EQ(s->cache_dir, f.cache);
  EXPECT_EQ(s->font_path, std::nullopt);
  EXPECT_EQ(s->encoding_name, "Shift_JIS");
  EXPECT_EQ(s->sample_rate, 44100u);
  EXPECT_EQ(s->setting_flags, kSettingSkipUnread | kSettingFastText);
  EXPECT_TRUE(s->skip_unread);
  EXPECT_EQ(s->auto_speed, 200);
  EXPECT_EQ(s->view_width, 1280);
  EXPECT_EQ(s->view_height, -3);
  EXPECT_FALSE(s->booted);
  EXPECT_FALSE(s->halted);
  EXPECT_FALSE(s->fault_message.has_value());
}

// When the given directory holds the scripts only in a subdirectory, game_dir keeps the given path
// while game_root becomes the directory that holds them.
TEST(Creation, GameRootFoundBelowWrappers) {
  CreateFixture f;
  const std::string outer = (f.dir / "outer").string();
  std::filesystem::create_directories(f.dir / "outer" / "inner");
  test_support::write_text(f.dir / "outer" / "inner" / "a.qrx", "");
  f.params.game_root = outer.c_str();
  auto h = f.create();
  ASSERT_NE(h, nullptr);
  auto s = h->cell->engine.lock();
  EXPECT_EQ(s->game_dir, outer);
  EXPECT_EQ(s->game_root, (f.dir / "outer" / "inner").string());
}

// The handle keeps the raw fps cap; the session clamps it to 0 to 240. A finite positive scale is
// clamped to 0.5 to 2.0, while zero, negatives, infinity and NaN fall back to 1.0.
TEST(Creation, FpsCapAndTextScale) {
  struct Case {
    std::int32_t fps;
    float scale;
    std::int32_t session_fps;
    float session_scale;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {-5, 0.0f, 0, 1.0f},   {1000, 3.0f, 240, 2.0f}, {60, 0.1f, 60, 0.5f}, {0, -1.0f, 0, 1.0f},
      {240, inf, 240, 1.0f}, {30, std::nanf(""), 30, 1.0f}, {7, 1.25f, 7, 1.25f},
  };
  for (const Case& c : cases) {
    CreateFixture f;
    f.params.fps_cap = c.fps;
    f.params.text_scale = c.scale;
    auto h = f.create();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fps_cap, c.fps);
    auto s = h->cell->engine.lock();
    EXPECT_EQ(s->fps_cap, c.session_fps) << c.fps;
    EXPECT_EQ(s->text_scale, c.session_scale) << c.scale;
  }
}

TEST(Creation, BadSettingsDocumentsAreIgnored) {
  // Arrays, truncated or invalid JSON, an empty string, a bare JSON string and invalid UTF-8 do
  // not stop creation; each leaves the setting flags at zero.
  for (const char* doc : {"[1,2]", "{\"effects\":false", "not json", "", "\"text\"", "\xff"}) {
    CreateFixture f;
    auto h = f.create(doc);
    ASSERT_NE(h, nullptr) << doc;
    EXPECT_EQ(h->cell->engine.lock()->setting_flags, 0u) << doc;
  }
}

TEST(Creation, HostFonts) {
  // Font discovery is pointed at an empty directory so that system fonts cannot reach host_fonts;
  // the previous root is restored at the end.
  TempDir root;  // an empty font root: no system fonts
  const std::filesystem::path saved_root = text::font_root();
  text::set_font_root(root.path());
  {
    CreateFixture f;
    auto h = f.create();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->cell->engine.lock()->host_fonts.empty());
  }
  {
    // A settings font and a host directory font, both registered in the gathering's order.
    CreateFixture f;
    std::filesystem::create_directories(f.dir / "hostfonts");
    test_support::write_text(f.dir / "hostfonts" / "Konatu.ttf", "x");
    test_support::write_text(f.dir / "mine.ttf", "x");
    const std::string host_dir = (f.dir / "hostfonts").string();
    f.params.font_path = host_dir.c_str();
    // The settings font path has spaces around it, yet host_fonts lists the trimmed path ahead of
    // the font found in the host directory.
    const std::string doc = R"({"font_path":" )" + (f.dir / "mine.ttf").string() + R"( "})";
    auto h = f.create(doc.c_str());
    ASSERT_NE(h, nullptr);
    auto s = h->cell->engine.lock();
    EXPECT_EQ(s->font_path, host_dir);
    EXPECT_EQ(s->host_fonts,
              (std::vector<std::string>{(f.dir / "mine.ttf").string(), (f.dir / "hostfonts" / "Konatu.ttf").string()}));
  }
  text::set_font_root(saved_root);
}

TEST(Destruction, PersistsOnceAndAcceptsNull) {
  // Destroying a null handle must do nothing.
  descriptor().destroy(nullptr);

  CreateFixture f;
  const auto log_file = f.dir / "cache" / "brenvoria_log.log";
  // Destroying an unhalted engine persists it, which writes the log file into the cache directory.
  f.create().reset();  // destroy persists: the log file appears
  EXPECT_TRUE(std::filesystem::exists(log_file));

  std::filesystem::remove(log_file);
  auto h = f.create();
  ASSERT_NE(h, nullptr);
  // A session already halted (as a shutdown leaves it) is not persisted again.
  h->cell->engine.lock()->halted = true;
  h.reset();
  EXPECT_FALSE(std::filesystem::exists(log_file));
}

}  // namespace
}  // namespace brv::capi
