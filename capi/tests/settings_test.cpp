// The value parsers, the settings document as creation applies it, and the option slot.
#include <cmath>
#include <limits>
#include <optional>

#include "brenvoria/base/message.h"
#include "brenvoria/capi/settings.h"
#include "brenvoria/test_support/temp_dir.h"
#include "engine_test_support.h"

namespace brv::capi {
namespace {

using testing::make_engine;
using testing::TempDir;

TEST(OptionParsers, Bool) {
  const std::pair<std::string_view, std::optional<bool>> cases[] = {
      {"1", true},       {"on", true},        {"YES", true},  {" Yes ", true},  {"True", true},
      {"\u3000true\u00a0", true},             {"0", false},   {"no", false},    {"OFF", false},
      {"false", false},  {"maybe", std::nullopt},             {"", std::nullopt}, {"2", std::nullopt},
      {"t rue", std::nullopt},
  };
  // Matching ignores case and trims surrounding white space, including the ideographic space and
  // the no-break space; an inner space, empty text or any other digit gives no value.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_bool_option(text), want) << "'" << text << "'";
}

TEST(OptionParsers, Volume) {
  // Empty text, a sign without digits, two signs, infinity, NaN, an exponent too large, an integer
  // too large, trailing letters and a lone point all give no value.
  const std::pair<std::string_view, std::optional<std::int32_t>> cases[] = {
      {"1", 10},        {"1.0", 1000},    {"+1.0", 1000},   {"0.5", 500},   {"250", 250},
      {"50", 500},      {"100", 1000},    {"101", 101},     {"5000", 1000}, {"-3", 0},
      {"+7", 70},       {" 30 ", 300},    {"2.5", 25},      {"150.0", 1000}, {"-0.5", 0},
      {"0.0005", 1},    {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
      {"+-1", std::nullopt}, {"++1", std::nullopt}, {"inf.", std::nullopt}, {"nan.", std::nullopt},
      {"1e40.0", std::nullopt}, {"3000000000", std::nullopt}, {"1x", std::nullopt}, {".", std::nullopt},
  };
  // Whole numbers up to 100 are percentages times ten ("50" gives 500) and larger ones stand as
  // they are up to 1000 ("250" stays, "5000" gives 1000); text with a point is a fraction when at
  // most 1 ("0.5" gives 500) and a percentage above that ("2.5" gives 25, "150.0" caps at 1000).
  // Negatives give 0, yet "0.0005" still gives 1.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_volume_option(text), want) << "'" << text << "'";
}

TEST(OptionParsers, AutoSpeedPolicyAndScale) {
  const std::pair<std::string_view, std::optional<std::int32_t>> speeds[] = {
      {"slow", 200}, {"FAST", 50},  {" Normal ", 100}, {"medium", 100}, {"default", 100}, {"5", 10},
      {"2000", 1000}, {"+400", 400}, {"-7", 10},        {"+", std::nullopt}, {"5.5", std::nullopt},
      {"quick", std::nullopt},     {"", std::nullopt},
  };
  // Slow gives 200, fast 50, and normal, medium and default 100; whole numbers are clamped into
  // 10..1000, while a decimal number or an unknown word gives no value.
  for (const auto& [text, want] : speeds) EXPECT_EQ(parse_auto_speed_option(text), want) << "'" << text << "'";

  for (std::string_view on : {"1", "TRUE", "force", " ForceAll ", "force_all"}) {
    EXPECT_TRUE(parse_custom_font_policy(on)) << on;
  }
  // Only 1, true and the force spellings turn the policy on; yes and on, which the bool parser
  // accepts, do not, nor does forced.
  for (std::string_view off : {"", "0", "yes", "forced", "on"}) EXPECT_FALSE(parse_custom_font_policy(off)) << off;

  const std::pair<std::string_view, std::optional<float>> scales[] = {
      {"1.5", 1.5f}, {" 9 ", 9.0f}, {"+0.25", 0.25f}, {"0", std::nullopt}, {"-1", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e39", std::nullopt}, {"x", std::nullopt},
  };
  // A scale must be a finite number above zero; 1e39 exceeds the float range and is refused like
  // inf and nan. The parser does not clamp, so 9 comes back as 9.
  for (const auto& [text, want] : scales) EXPECT_EQ(parse_text_scale_option(text), want) << "'" << text << "'";
}

TEST(SettingsDocument, FlagsAndEncoding) {
  struct Case {
    const char* doc;
    std::uint32_t flags;
  };
  // effects false and no_effect true each set kSettingEffectsOff, so both of the first two rows
  // get it; only real JSON booleans count, so the string "false" does not. Any true alias sets its
  // flag, as skip_unseen does beside a false skip_unread.
  const Case cases[] = {
      {R"({"effects":true,"no_effect":true})", kSettingEffectsOff},
      {R"({"effects":false,"no_effect":false})", kSettingEffectsOff},
      {R"({"effects":"false"})", 0},
      {R"({"effects":true})", 0},
      {R"({"fast_text":true,"unread_skip":true})", kSettingFastText | kSettingSkipUnread},
      {R"({"skip_unseen":true,"skip_unread":false})", kSettingSkipUnread},
      {R"({"Fast_text":true,"fast_text":1})", 0},
      {R"([{"effects":false}])", 0},
      {R"({"effects":false)", 0},
      {"", 0},
      {"\xff{}", 0},
  };
  // Keys match with their exact case and a number is no boolean, so "Fast_text" and 1 both leave
  // 0; a top-level array, truncated JSON, empty text and a leading invalid byte all read as an
  // empty document.
  for (const Case& c : cases) EXPECT_EQ(settings_flags(read_settings_document(c.doc)), c.flags) << c.doc;
  EXPECT_EQ(settings_flags(read_settings_document(nullptr)), 0u);

  // The encoding must be a non-empty string without NUL; anything else gives no encoding.
  EXPECT_EQ(settings_encoding(read_settings_document(R"({"encoding":"utf-8"})")), "utf-8");
  EXPECT_EQ(settings_encoding(read_settings_document(R"({"encoding":""})")), std::nullopt);
  EXPECT_EQ(settings_encoding(read_settings_document(R"({"encoding":"a\u0000b"})")), std::nullopt);
  EXPECT_EQ(settings_encoding(read_settings_document(R"({"encoding":5})")), std::nullopt);
  // A document past the nesting limit counts as empty.
  const std::string deep = R"({"effects":false,"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(settings_flags(read_settings_document(deep.c_str())), 0u);
}

// Applies a document to a fresh engine and hands back its session for inspection.
struct Applied {
  // dir is declared before h, so the directory exists when make_engine runs and h is destroyed
  // before the directory goes.
  TempDir dir;
  testing::HandlePtr h;
  explicit Applied(const std::string& doc) : h(make_engine(dir.path())) {
    apply_settings(*h->cell, read_settings_document(doc.c_str()));
  }
  auto session() { return h->cell->engine.lock(); }
};

TEST(SettingsDocument, VolumesAndAutoSpeed) {
  struct Case {
    std::string doc;
    std::int32_t bgm, se, voice, speed;
  };
  // A JSON integer is a percentage times ten and capped, so 250 and 500 give 1000, while the same
  // digits as strings follow the text parser and stay 250 and 500; the JSON fraction 1.0 gives
  // 1000 like "1.0". Booleans, null and arrays are ignored, and the defaults are 1000 per volume
  // and 100 for speed.
  const Case cases[] = {
      {R"({"musicVolume":0.5,"bgm_volume":30})", 300, 1000, 1000, 100},
      {R"({"bgm_volume":30,"musicVolume":0.5})", 300, 1000, 1000, 100},  // table order, not document order
      {R"({"seVolume":1})", 1000, 10, 1000, 100},
      {R"({"seVolume":1.0})", 1000, 1000, 1000, 100},
      {R"({"seVolume":"1.0"})", 1000, 1000, 1000, 100},
      {R"({"seVolume":"1"})", 1000, 10, 1000, 100},
      {R"({"seVolume":-3})", 1000, 0, 1000, 100},
      {R"({"seVolume":250})", 1000, 1000, 1000, 100},
      {R"({"seVolume":"250"})", 1000, 250, 1000, 100},
      {R"({"seVolume":500})", 1000, 1000, 1000, 100},
      {R"({"seVolume":"500"})", 1000, 500, 1000, 100},
      {R"({"seVolume":18446744073709551615})", 1000, 1000, 1000, 100},  // above i64: a fraction above 1
      {R"({"seVolume":1e300})", 1000, 1000, 1000, 100},
      {R"({"seVolume":-0.25})", 1000, 0, 1000, 100},
      {R"({"seVolume":"loud","soundVolume":40})", 1000, 400, 1000, 100},  // an invalid later text keeps it
      {R"({"seVolume":true,"voice_volume":null,"voiceVolume":[5]})", 1000, 1000, 1000, 100},
      {R"({"voiceVolume":20,"voice_volume":"0.25"})", 1000, 1000, 250, 100},
      {R"({"autoSpeed":"FAST","auto_speed":400})", 1000, 1000, 1000, 50},
      {R"({"autoSpeed":5.5})", 1000, 1000, 1000, 100},
      {R"({"autoSpeed":-7})", 1000, 1000, 1000, 10},
      {R"({"autoSpeed":400})", 1000, 1000, 1000, 400},
      {R"({"autoSpeed":99999999999})", 1000, 1000, 1000, 1000},
      {R"({"autoSpeed":18446744073709551615})", 1000, 1000, 1000, 100},
      {R"({"autoSpeed":"sometimes","auto_speed":400})", 1000, 1000, 1000, 100},
      {R"({"auto_speed":" slow "})", 1000, 1000, 1000, 200},
  };
  for (const Case& c : cases) {
    // For speed, autoSpeed decides whenever present: FAST beats auto_speed 400, and an unreadable
    // autoSpeed leaves 100 instead of falling through, unlike seVolume, where soundVolume still
    // applies. A fractional number or one above i64 is ignored, while 99999999999 clamps to 1000.
    Applied a(c.doc);
    auto s = a.session();
    EXPECT_EQ(s->bgm_volume, c.bgm) << c.doc;
    EXPECT_EQ(s->se_volume, c.se) << c.doc;
    EXPECT_EQ(s->voice_volume, c.voice) << c.doc;
    EXPECT_EQ(s->auto_speed, c.speed) << c.doc;
  }
}

TEST(SettingsDocument, FontAndOverlayPaths) {
  TempDir files;
  const auto font = files / "custom.ttf";
  const auto fallback = files / "Fallback.ttf";
  const auto overlay = files / "overlay.json";
  const auto tdir = files / "tfonts";
  // Only the font, fallback and overlay files and the fonts directory are created; /nope and
  // /missing.ttf name nothing.
  for (const auto& p : {font, fallback, overlay}) test_support::write_text(p, "x");
  std::filesystem::create_directory(tdir);

  {  // Snake keys win over their aliases; paths are trimmed; fallbacks deduplicated.
    Applied a(fmt::format(
        R"({{"custom_font_path":" {0} ","customFontPath":"/nope","customFontPolicy":"force","custom_font_policy":"no",)"
        R"("translation_fonts_dir":"{1}","translationFontPath":"{0}","system_fallback_fonts":["{2}"," {2} ","/missing.ttf",7,""],)"
        R"("prepared_overlay_path":"{3}"}})",
        font.string(), tdir.string(), fallback.string(), overlay.string()));
    auto s = a.session();
    // The padded custom_font_path wins over customFontPath and is trimmed before it is stored.
    EXPECT_EQ(s->custom_font_path, font.string());
    // custom_font_policy "no" overrides its alias "force".
    EXPECT_FALSE(s->custom_font_policy);
    // Translation fonts keep document order, the fonts directory before the font file.
    EXPECT_EQ(s->translation_font_paths, (std::vector<std::string>{tdir.string(), font.string()}));
    // The padded copy trims to the same path and is dropped; the missing file, the number and the
    // empty string are skipped.
    EXPECT_EQ(s->system_fallback_fonts, std::vector<std::string>{fallback.string()});
    EXPECT_EQ(s->overlay_path, overlay.string());
  }
  {  // The alias counts without the snake key; a missing custom font still sets a forcing policy.
    Applied a(R"({"customFontPolicy":"ForceAll","custom_font_path":"/no/such.ttf","prepared_overlay_path":"/no/such"})");
    auto s = a.session();
    // A font path naming nothing is dropped while the alias's policy still applies; the overlay
    // path likewise needs an existing target.
    EXPECT_EQ(s->custom_font_path, std::nullopt);
    EXPECT_TRUE(s->custom_font_policy);
    EXPECT_EQ(s->overlay_path, std::nullopt);
  }
  {  // A directory is no custom font and no translation font file; a file is no fonts directory.
    Applied a(fmt::format(R"({{"custom_font_path":"{0}","translation_font_path":"{0}","translation_fonts_dir":"{1}"}})",
                          tdir.string(), font.string()));
    auto s = a.session();
    EXPECT_EQ(s->custom_font_path, std::nullopt);
    // Each path is checked against its own kind of target, so the swapped pair leaves every path
    // unset.
    EXPECT_TRUE(s->translation_font_paths.empty());
  }
}

TEST(FontRegistration, DropsVanishedFilesAndDuplicates) {
  TempDir dir;
  auto h = make_engine(dir.path());
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  for (const char* p : {"a/Font.ttf", "b/font.TTF", "a/Other.ttf"}) test_support::write_text(dir / p, "x");
  const std::string vanished = (dir / "gone.ttf").string();
  // Candidates are checked in order; the missing file is skipped and reported in last_error.
  register_font_candidates(*h->cell, {(dir / "a/Font.ttf").string(), vanished, (dir / "b/font.TTF").string(),
                                      (dir / "a/../a/Font.ttf").string(), (dir / "a/Other.ttf").string()});
  // b/font.TTF is a separate file but is dropped since its name matches Font.ttf apart from case,
  // and a/../a/Font.ttf names the first entry again.
  EXPECT_EQ(h->cell->engine.lock()->host_fonts,
            (std::vector<std::string>{(dir / "a/Font.ttf").string(), (dir / "a/Other.ttf").string()}));
  EXPECT_EQ(*h->cell->last_error.lock(), "Font file does not exist: " + vanished);
}

TEST(OptionSlot, KeysAndResults) {
  TempDir dir;
  auto h = make_engine(dir.path());
  const auto& d = descriptor();
  auto s = [&] { return h->cell->engine.lock(); };
  struct Case {
    const char* key;
    const char* value;
    std::int32_t result;
  };
  // Keys match with their exact case: BGM_VOLUME counts as unknown, and unknown keys return 0 and
  // change nothing. A value its parser refuses returns -1 and keeps the old setting.
  const Case cases[] = {
      {"bgm_volume", "50", 0},       {"music_volume", "0.25", 0}, {"se_volume", "250", 0},
      {"sound_volume", "x", -1},     {"voice_volume", "7", 0},    {"auto_speed", "+", -1},
      {"auto_speed", "5", 0},        {"skip_unread", "on", 0},    {"skip_unseen", "perhaps", -1},
      {"text_scale", "0", -1},       {"text_scale", "nan", -1},   {"unknown_key", "1", 0},
      {"BGM_VOLUME", "1", 0},        {"mute_audio", "maybe", -1}, {"integer_scaling", "yes", 0},
      {"text_layout_tracking", "on", 0}, {"text_layout_tracking", "sure", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(d.set_option(h.get(), c.key, c.value), c.result) << c.key << "=" << c.value;
  {
    auto g = s();
    // bgm_volume 50 gave 500, then music_volume 0.25 replaced it with 250.
    EXPECT_EQ(g->bgm_volume, 250);
    // sound_volume x was refused, so se_volume 250 stands.
    EXPECT_EQ(g->se_volume, 250);
    EXPECT_EQ(g->voice_volume, 70);
    // auto_speed 5 is raised to the floor 10 after "+" was refused.
    EXPECT_EQ(g->auto_speed, 10);
    EXPECT_TRUE(g->skip_unread);
    EXPECT_EQ(g->render_scale_mode, kRenderScaleInteger);
  }
  EXPECT_EQ(d.set_option(h.get(), "auto_speed", "2000"), 0);
  EXPECT_EQ(s()->auto_speed, 1000);

  // Mute: the handle's flag and the ring's.
  EXPECT_EQ(d.set_option(h.get(), "mute_audio", " Yes "), 0);
  // The mute value goes through the bool parser, so the padded Yes counts, and it sets the
  // handle's flag and the ring's.
  EXPECT_TRUE(h->muted.load());
  EXPECT_TRUE(h->cell->ring->muted());
  EXPECT_EQ(d.set_option(h.get(), "mute_audio", "off"), 0);
  EXPECT_FALSE(h->muted.load());
  EXPECT_FALSE(h->cell->ring->muted());

  // Text scale: clamped when valid, kept when not.
  EXPECT_EQ(d.set_option(h.get(), "text_scale", "9"), 0);
  // Unlike the parser, the option clamps a valid scale into 0.5..2.0, so 9 gives 2.0 and 0.1 gives
  // 0.5.
  EXPECT_EQ(s()->text_scale, 2.0f);
  EXPECT_EQ(d.set_option(h.get(), "text_scale", "-1"), -1);
  EXPECT_EQ(s()->text_scale, 2.0f);
  EXPECT_EQ(d.set_option(h.get(), "text_scale", "0.1"), 0);
  EXPECT_EQ(s()->text_scale, 0.5f);

  // Integer scaling off clears only its own mode.
  EXPECT_EQ(d.set_option(h.get(), "brenvoria.integerScaling", "false"), 0);
  // The key brenvoria.integerScaling acts on the same mode as integer_scaling.
  EXPECT_EQ(s()->render_scale_mode, 0u);

  // NULL key, a key that is not UTF-8, a NULL value (the empty text).
  EXPECT_EQ(d.set_option(h.get(), nullptr, "1"), -1);
  EXPECT_EQ(d.set_option(h.get(), "bgm\xff", "1"), -1);
  // A NULL value reads as empty text, which the volume parser refuses but the font policy parser
  // takes as off.
  EXPECT_EQ(d.set_option(h.get(), "bgm_volume", nullptr), -1);
  EXPECT_EQ(d.set_option(h.get(), "custom_font_policy", nullptr), 0);
  // An invalid byte in the value is refused just like one in the key.
  EXPECT_EQ(d.set_option(h.get(), "voice_volume", "\xff"), -1);
}

TEST(OptionSlot, FontPaths) {
  TempDir dir;
  auto h = make_engine(dir.path());
  const auto& d = descriptor();
  test_support::write_text(dir / "c.ttf", "x");
  std::filesystem::create_directory(dir / "fonts");
  const std::string file = (dir / "c.ttf").string();
  const std::string fonts = (dir / "fonts").string();

  EXPECT_EQ(d.set_option(h.get(), "custom_font_path", (" " + file + " ").c_str()), 0);
  // The spaces around the file path are trimmed before it is stored.
  EXPECT_EQ(h->cell->engine.lock()->custom_font_path, file);
  EXPECT_EQ(d.set_option(h.get(), "custom_font_path", fonts.c_str()), -1);  // a directory: refused, kept
  EXPECT_EQ(h->cell->engine.lock()->custom_font_path, file);
  EXPECT_EQ(d.set_option(h.get(), "custom_font_policy", "force"), 0);
  EXPECT_TRUE(h->cell->engine.lock()->custom_font_policy);
  EXPECT_EQ(d.set_option(h.get(), "custom_font_path", "  "), 0);  // empty: cleared, the policy stays
  EXPECT_EQ(h->cell->engine.lock()->custom_font_path, std::nullopt);
  EXPECT_TRUE(h->cell->engine.lock()->custom_font_policy);

  // Each of the three keys installs a translation font path; an equal path is listed once;
  // a path that names nothing is ignored without an error.
  EXPECT_EQ(d.set_option(h.get(), "font_path", file.c_str()), 0);
  EXPECT_EQ(d.set_option(h.get(), "translation_fonts_dir", (fonts + " ").c_str()), 0);
  EXPECT_EQ(d.set_option(h.get(), "translation_font_path", file.c_str()), 0);
  EXPECT_EQ(d.set_option(h.get(), "translation_font_path", "/no/such/font"), 0);
  // The file set twice appears once and the missing path adds nothing, leaving file then fonts in
  // call order.
  EXPECT_EQ(h->cell->engine.lock()->translation_font_paths, (std::vector<std::string>{file, fonts}));
  // Through the option slot a missing path leaves last_error empty.
  EXPECT_EQ(*h->cell->last_error.lock(), "");

  // Called directly on a path that vanished, the setter records why.
  h->cell->set_translation_font_path("/no/such/font");
  EXPECT_EQ(*h->cell->last_error.lock(), "Translation font path does not exist: /no/such/font");
  h->cell->set_translation_font_path("\xff");  // not UTF-8: nothing
  // Text that is not UTF-8 adds no path, so the list stays at file and fonts.
  EXPECT_EQ(h->cell->engine.lock()->translation_font_paths.size(), 2u);
}

TEST(HostCommands, SettingIds) {
  TempDir dir;
  auto h = make_engine(dir.path());
  EngineCell& cell = *h->cell;
  struct Case {
    std::int32_t id, value, result;
  };
  // Id 6 drives auto_speed, 20 bgm_volume and 22 voice_volume; 5 is raised to the speed floor 10
  // and -4 to 0, while ids 0, 31 and -1 are unknown and return -1.
  const Case cases[] = {{6, 5, 0}, {20, -4, 0}, {21, 5000, 0}, {22, 333, 0}, {0, 1, -1}, {31, 1, -1}, {-1, 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(cell.run_command(c.id, c.value), c.result) << c.id;
  {
    auto s = cell.engine.lock();
    EXPECT_EQ(s->auto_speed, 10);
    EXPECT_EQ(s->bgm_volume, 0);
    EXPECT_EQ(s->se_volume, 1000);
    EXPECT_EQ(s->voice_volume, 333);
  }
  EXPECT_EQ(cell.run_command(6, 5000), 0);
  EXPECT_EQ(cell.engine.lock()->auto_speed, 1000);

  // Toggle-or-set: a negative value inverts, any other sets value != 0.
  const bool unread0 = cell.engine.lock()->skip_unread;
  // Id 29 with -1 flips skip_unread, so two calls restore it, and 7 then sets it true.
  EXPECT_EQ(cell.run_command(29, -1), 0);
  EXPECT_NE(cell.engine.lock()->skip_unread, unread0);
  EXPECT_EQ(cell.run_command(29, -1), 0);
  EXPECT_EQ(cell.engine.lock()->skip_unread, unread0);
  EXPECT_EQ(cell.run_command(29, 7), 0);
  EXPECT_TRUE(cell.engine.lock()->skip_unread);
  EXPECT_EQ(cell.run_command(17, -1), 0);
  // Id 17 sets the ring's mute the same way: -1 inverts it to muted, 0 turns it off.
  EXPECT_TRUE(cell.ring->muted());
  EXPECT_EQ(cell.run_command(17, 0), 0);
  EXPECT_FALSE(cell.ring->muted());
}

}  // namespace
}  // namespace brv::capi
