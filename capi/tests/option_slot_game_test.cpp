// The option slot on a running game: every key reaches the game that runs, and the keys that
// change fonts, the text scale or text tracking publish a new frame at once. Before the start
// slot the same keys are kept for boot.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "brenvoria/capi/settings.h"
#include "brenvoria/text/font_settings.h"
#include "game_handle.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;
using testing::GameFixture;

const EnginePluginDescriptor& d = descriptor();
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Puts the process-wide font settings back as they were, whatever a test installed.
struct FontSettingsRestore {
  text::FontSettings saved = text::FontSettings::snapshot();
  ~FontSettingsRestore() { *text::font_settings_cell().lock() = saved; }
};

bool override_font_is(const Session& s, const std::string& path) {
  const auto& face = s.runtime->fonts.override_face;
  const auto* pending = face ? face->as_pending() : nullptr;
  return pending != nullptr && pending->path == path;
}

bool custom_font_is(const Session& s, const std::string& path) {
  return s.custom_font_path == path && s.runtime->fonts.primary && s.runtime->fonts.primary->path == path;
}

TEST(OptionSlotOnARunningGame, EachKeyReachesTheGameAndRedrawsWhatShows) {
  for (const char* font : {kSans, kSerif}) {
    if (!fs::exists(font)) GTEST_SKIP() << font << " missing";
  }
  FontSettingsRestore restore;
  GameFixture g;
  testing::write_game(g.game(), testing::waiting_script());
  const std::string tdir = (g.dir / "tfonts").string();
  fs::create_directories(tdir);
  fs::copy_file(kSerif, fs::path(tdir) / "Extra.ttf");
  ASSERT_EQ(g.start(), 0) << g.last_error();

  struct Row {
    const char* key;
    std::string value;
    std::int32_t result;
    bool publishes;                             // a new frame right after the call
    std::function<bool(const Session&)> holds;  // the running game's state afterwards
  };
  const Row rows[] = {
      {"text_scale", "2", 0, true, [](const Session& s) { return s.text_scale == 2.0f && s.runtime->fonts.text_scale == 2.0f; }},
      {"text_scale", " 1.25 ", 0, true, [](const Session& s) { return s.runtime->fonts.text_scale == 1.25f; }},
      {"text_scale", "0", -1, false, [](const Session& s) { return s.runtime->fonts.text_scale == 1.25f; }},
      {"custom_font_policy", "force", 0, true,
       [](const Session& s) { return s.custom_font_policy && s.runtime->fonts.force_custom_font; }},
      // A new custom font keeps the policy in force.
      {"custom_font_path", kSans, 0, true,
       [](const Session& s) { return custom_font_is(s, kSans) && s.custom_font_policy && s.runtime->fonts.force_custom_font; }},
      {"custom_font_policy", "no", 0, true,
       [](const Session& s) { return !s.custom_font_policy && !s.runtime->fonts.force_custom_font; }},
      {"custom_font_path", kSerif, 0, true,
       [](const Session& s) { return custom_font_is(s, kSerif) && !s.runtime->fonts.force_custom_font; }},
      {"translation_fonts_dir", tdir, 0, true,
       [&](const Session& s) {
         const auto& dirs = s.runtime->fonts.translation_font_dirs;
         return std::find(dirs.begin(), dirs.end(), tdir) != dirs.end();
       }},
      {"translation_font_path", kSerif, 0, true, [](const Session& s) { return override_font_is(s, kSerif); }},
      {"font_path", kSans, 0, true, [](const Session& s) { return override_font_is(s, kSans); }},
      // Exists but is no font: the running game refuses it (the reason is checked below).
      {"translation_font_path", "/dev/null", 0, false, [](const Session& s) { return override_font_is(s, kSans); }},
      {"translation_font_path", "/no/such/font.ttf", 0, false, [](const Session& s) { return override_font_is(s, kSans); }},
      {"text_layout_tracking", "on", 0, true, [](const Session& s) { return s.runtime->text_layout_tracking; }},
      {"text_layout_tracking", "off", 0, false, [](const Session& s) { return !s.runtime->text_layout_tracking; }},
      {"text_layout_tracking", "sure", -1, false, [](const Session& s) { return !s.runtime->text_layout_tracking; }},
      {"integer_scaling", "on", 0, false, [](const Session& s) { return s.render_scale_mode == kRenderScaleInteger; }},
      {"bgm_volume", "50", 0, false, [](const Session& s) { return s.bgm_volume == 500; }},
      {"se_volume", "0.25", 0, false, [](const Session& s) { return s.se_volume == 250; }},
      {"voice_volume", "7", 0, false, [](const Session& s) { return s.voice_volume == 70; }},
      {"auto_speed", "fast", 0, false, [](const Session& s) { return s.auto_speed == 50; }},
      {"skip_unread", "on", 0, false, [](const Session& s) { return s.skip_unread; }},
      {"mute_audio", "on", 0, false, [](const Session& s) { return s.ring->muted(); }},
      {"unknown_key", "1", 0, false, [](const Session& s) { return s.runtime->fonts.text_scale == 1.25f; }},
  };
  for (const Row& r : rows) {
    const std::uint64_t before = g.session()->frame_generation;
    EXPECT_EQ(d.set_option(g.h.get(), r.key, r.value.c_str()), r.result) << r.key << "=" << r.value;
    auto s = g.session();
    EXPECT_TRUE(r.holds(*s)) << r.key << "=" << r.value;
    EXPECT_EQ(s->frame_generation > before, r.publishes) << r.key << "=" << r.value;
  }
  EXPECT_TRUE(std::string(d.last_error(g.h.get())).starts_with("add translation font /dev/null: "))
      << d.last_error(g.h.get());
  // The view slot's scale takes the same road.
  EXPECT_EQ(d.set_view(g.h.get(), 0, 0, -1, 0.75f), 0);
  EXPECT_EQ(g.session()->runtime->fonts.text_scale, 0.75f);
  EXPECT_EQ(g.session()->text_scale, 0.75f);
}

TEST(OptionSlotOnARunningGame, KeysSetBeforeStartAreKeptForBoot) {
  if (!fs::exists(kSans)) GTEST_SKIP() << kSans << " missing";
  FontSettingsRestore restore;
  GameFixture g;
  testing::write_game(g.game(), testing::waiting_script());
  EXPECT_EQ(d.set_option(g.h.get(), "custom_font_policy", "force"), 0);
  // The policy set first stays in force with the font given after it.
  EXPECT_EQ(d.set_option(g.h.get(), "custom_font_path", kSans), 0);
  EXPECT_EQ(d.set_option(g.h.get(), "text_scale", "1.5"), 0);
  EXPECT_EQ(d.set_option(g.h.get(), "translation_font_path", kSans), 0);
  // Tracking belongs to the running game: set now, it does not last.
  EXPECT_EQ(d.set_option(g.h.get(), "text_layout_tracking", "on"), 0);
  ASSERT_EQ(g.start(), 0) << g.last_error();
  auto s = g.session();
  EXPECT_TRUE(s->custom_font_policy);
  EXPECT_TRUE(custom_font_is(*s, kSans));
  EXPECT_TRUE(s->runtime->fonts.force_custom_font);
  EXPECT_EQ(s->runtime->fonts.text_scale, 1.5f);
  EXPECT_TRUE(override_font_is(*s, kSans));
  EXPECT_FALSE(s->runtime->text_layout_tracking);
}

}  // namespace
}  // namespace brv::capi
