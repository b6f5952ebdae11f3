// Adding faces to the font set: labelled and host fonts, the custom font, default faces,
// fallback and translation fonts, the override face, the preferred language, and the settings
// they publish.
#include <gtest/gtest.h>

#include <filesystem>

#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_settings.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;
using render::RenderError;
using testing::box_font;

std::string box(const char* name) { return box_font(name).string(); }

class FontLoadingTest : public ::testing::Test {
 protected:
  // The set's loading operations publish to the process's font settings.
  testing::KeepFontSettings keep_settings_;
  testing::FontRoot root_;
  FontSet set_;
};

TEST_F(FontLoadingTest, LabelledAndHostFonts) {
  ASSERT_EQ(set_.add_labelled_font("One", box("box_latin.ttf")), 0u);
  ASSERT_EQ(set_.add_labelled_font("Two", box("box_cjk.ttf")), 1u);
  ASSERT_EQ(set_.add_labelled_font("Three", box("box_all.ttf")), 2u);
  EXPECT_EQ(set_.loaded_paths[1], fs::canonical(box_font("box_cjk.ttf")).string());
  ASSERT_TRUE(set_.rasterize_glyph("one", 'A', 10.0f));
  ASSERT_TRUE(set_.choose_face('A', 10.0f));

  // A host font goes in front; every name moves up by one; both caches are emptied.
  const fs::path host = root_.copy("/h/Host.Font.ttf", box_font("box_cff.otf"));
  ASSERT_EQ(set_.load_host_font(host.string()), 0u);
  EXPECT_EQ(set_.loaded_faces[0].name, "Host.Font");
  EXPECT_EQ(set_.loaded_faces[1].name, "One");
  EXPECT_EQ(set_.face_names, (std::map<std::string, std::size_t, std::less<>>{
                                 {"host.font", 0}, {"one", 1}, {"three", 3}, {"two", 2}}));
  EXPECT_EQ(set_.loaded_paths[0], fs::canonical(host).string());
  EXPECT_TRUE(set_.named_glyph_cache.map.empty());
  EXPECT_TRUE(set_.choice_glyph_cache.map.empty());

  // Failures: unreadable is Io, unparsable is FontLoad with the label first.
  auto missing = set_.add_labelled_font("Gone", (root_.path() / "gone.ttf").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, RenderError::Kind::Io);
  const fs::path junk = root_.path() / "Junk.ttf";
  test_support::write_file(junk, std::vector<std::uint8_t>(40, 3));
  auto bad = set_.load_host_font(junk.string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, RenderError::Kind::FontLoad);
  EXPECT_TRUE(bad.error().message().starts_with("font loading failed: Junk: ")) << bad.error().message();
  auto cff2 = set_.add_labelled_font("Var", box("box_cff2.otf"));
  ASSERT_FALSE(cff2);
  EXPECT_EQ(cff2.error().text, std::string("Var: ") + std::string(kCff2RefusalText));
  auto dir = set_.add_labelled_font("Dir", root_.path().string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, RenderError::Kind::Io);
  EXPECT_EQ(set_.loaded_faces.size(), 4u);
}

TEST_F(FontLoadingTest, CustomFont) {
  ASSERT_TRUE(set_.load_custom_font(box("box_all_gsub.ttf"), true));
  ASSERT_TRUE(set_.primary);
  EXPECT_EQ(set_.primary->name, "box_all_gsub");
  EXPECT_EQ(set_.primary->path, box("box_all_gsub.ttf"));
  EXPECT_TRUE(set_.primary->has_layout_tables);
  EXPECT_TRUE(set_.force_custom_font);
  auto s = FontSettings::snapshot();
  EXPECT_EQ(s.custom_font_path, box("box_all_gsub.ttf"));
  EXPECT_TRUE(s.custom_font_has_layout_tables);

  // A collection whose first member lacks layout tables has none.
  ASSERT_TRUE(set_.load_custom_font(box("box_pair.ttc"), false));
  EXPECT_FALSE(set_.primary->has_layout_tables);
  EXPECT_FALSE(set_.force_custom_font);

  // An 11-byte file reads, has no layout tables, and fails to parse under its lower-cased stem;
  // the policy and the emptied caches stay changed, the primary face stays.
  const fs::path tiny = root_.path() / "Tiny.TTF";
  test_support::write_file(tiny, std::vector<std::uint8_t>(11, 0));
  ASSERT_TRUE(set_.choose_face('A', 10.0f));
  auto r = set_.load_custom_font(tiny.string(), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RenderError::Kind::FontLoad);
  EXPECT_TRUE(r.error().text.starts_with("tiny: "));
  EXPECT_TRUE(set_.force_custom_font);
  EXPECT_TRUE(set_.choice_glyph_cache.map.empty());
  EXPECT_EQ(set_.primary->name, "box_pair");
  EXPECT_EQ(set_.load_custom_font((root_.path() / "no.ttf").string(), false).error().kind, RenderError::Kind::Io);

  ASSERT_TRUE(set_.load_custom_font(std::nullopt, false));
  EXPECT_FALSE(set_.primary);
  EXPECT_FALSE(FontSettings::snapshot().custom_font_path);
}

TEST(FontLoadingDefaults, CjkLatinAndBold) {
  testing::FontRoot root;
  root.link("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", testing::kWqy);
  root.link("/system/fonts/NotoSerifCJK-Regular.ttc", testing::kWqy);  // skipped: a Noto CJK face loaded
  root.link("/system/fonts/DroidSansFallback.ttf", box_font("box_cjk.ttf"));
  root.link("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf", box_font("box_cff2.otf"));  // fails
  root.link("/System/Library/Fonts/Helvetica.ttc", box_font("box_cff2.otf"));                       // fails
  root.link("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", testing::kDejaVu);
  root.link("/system/fonts/Roboto-Regular.ttf", box_font("box_latin.ttf"));  // after one success
  root.link("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", testing::kDejaVuBold);
  FontSet set;
  set.ensure_default_fallbacks();
  std::vector<std::string> names;
  for (const auto& f : set.loaded_faces) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"NotoSansCJK-Regular", "DroidSansFallback", "DejaVuSans", "DejaVuSans-Bold"}));
}

TEST_F(FontLoadingTest, FallbackFonts) {
  const fs::path dir = root_.path() / "fb";
  fs::create_directories(dir / "sub");
  const fs::path arial = root_.copy("/fb/Arial.ttf", box_font("box_latin.ttf"));
  root_.copy("/fb/sub/ARIAL.TTF", box_font("box_latin.ttf"));
  fs::create_symlink(arial, dir / "arial-link.ttf");

  set_.add_fallback_font((dir / "missing.ttf").string());
  set_.add_fallback_font(dir.string());
  EXPECT_TRUE(set_.fallbacks.empty());
  EXPECT_TRUE(set_.latin.failed());

  // A failed Latin slot is promoted by a Latin-family file.
  set_.add_fallback_font(arial.string());
  ASSERT_NE(set_.latin.as_pending(), nullptr);
  EXPECT_EQ(set_.latin.as_pending()->path, arial.string());
  ASSERT_EQ(set_.fallbacks.size(), 1u);
  // Same path, same canonical path, same lower-cased name: not added while Pending.
  set_.add_fallback_font(arial.string());
  set_.add_fallback_font((dir / "arial-link.ttf").string());
  set_.add_fallback_font((dir / "sub/ARIAL.TTF").string());
  EXPECT_EQ(set_.fallbacks.size(), 1u);
  // Once the entry has loaded it no longer guards against a repeat.
  ASSERT_TRUE(set_.choose_face('A', 10.0f));
  ASSERT_NE(set_.fallbacks[0].as_loaded(), nullptr);
  set_.add_fallback_font(arial.string());
  EXPECT_EQ(set_.fallbacks.size(), 2u);
}

TEST_F(FontLoadingTest, TranslationFonts) {
  const fs::path dir = root_.path() / "tx";
  root_.copy("/tx/b.ttf", box_font("box_latin.ttf"));
  root_.copy("/tx/a.ttf", box_font("box_cjk.ttf"));
  root_.copy("/tx/c.TTF", box_font("box_all.ttf"));
  test_support::write_file(dir / "notes.txt", std::vector<std::uint8_t>{1});
  ASSERT_TRUE(set_.choose_face('A', 10.0f).has_value() == false);
  ASSERT_TRUE(set_.add_translation_fonts(dir.string()));
  std::vector<std::string> order;
  for (const auto& f : set_.fallbacks) order.push_back(fs::path(f.as_pending()->path).filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"c.TTF", "b.ttf", "a.ttf"}));
  EXPECT_EQ(set_.translation_font_dirs, (std::vector<std::string>{dir.string()}));
  EXPECT_EQ(FontSettings::snapshot().translation_font_dirs, set_.translation_font_dirs);

  // The same directory again: listed once; Pending files skipped, loaded ones added again.
  ASSERT_TRUE(set_.choose_face('A', 10.0f));  // loads c.TTF (box_all has 'A')
  ASSERT_TRUE(set_.add_translation_fonts(dir.string()));
  EXPECT_EQ(set_.translation_font_dirs.size(), 1u);
  EXPECT_EQ(set_.fallbacks.size(), 4u);

  // A file becomes the override face; anything else is an error.
  ASSERT_TRUE(set_.add_translation_fonts(box("box_cjk.ttf")));
  ASSERT_TRUE(set_.override_face);
  EXPECT_EQ(set_.override_face->as_pending()->path, box("box_cjk.ttf"));
  auto missing = set_.add_translation_fonts((root_.path() / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "font loading failed: translation font path does not exist: " + (root_.path() / "none").string());
}

TEST_F(FontLoadingTest, OverrideFontAndLanguage) {
  ASSERT_TRUE(set_.set_translation_override_font(box("box_cjk.ttf"), 1));
  auto s = FontSettings::snapshot();
  EXPECT_EQ(s.override_font_path, box("box_cjk.ttf"));
  EXPECT_EQ(s.override_font_face_index, 1u);
  auto bad = set_.set_translation_override_font((root_.path() / "x.ttf").string(), 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "translation override font does not exist: " + (root_.path() / "x.ttf").string());
  EXPECT_EQ(set_.override_face->as_pending()->face_index, 1u);
  ASSERT_TRUE(set_.set_translation_override_font(std::nullopt, 5));
  EXPECT_FALSE(set_.override_face);
  EXPECT_EQ(FontSettings::snapshot().override_font_face_index, 0u);

  // The language is trimmed; blank is none; an unchanged value leaves the cache alone.
  ASSERT_TRUE(set_.add_labelled_font("latin", box("box_latin.ttf")));
  ASSERT_TRUE(set_.choose_face('A', 10.0f));
  set_.set_preferred_language("  ");
  EXPECT_EQ(set_.choice_glyph_cache.size(), 1u);
  set_.set_preferred_language(" ja ");
  EXPECT_EQ(set_.preferred_language, "ja");
  EXPECT_EQ(set_.choice_glyph_cache.size(), 0u);
  EXPECT_EQ(FontSettings::snapshot().preferred_language, "ja");
  ASSERT_TRUE(set_.choose_face('A', 10.0f));
  set_.set_preferred_language("ja");
  EXPECT_EQ(set_.choice_glyph_cache.size(), 1u);
  set_.set_preferred_language(std::nullopt);
  EXPECT_FALSE(set_.preferred_language);
  EXPECT_FALSE(FontSettings::snapshot().preferred_language);
}

TEST(FontSettingsLock, PoisonedLockChangesNothing) {
  // In a child process: the poisoned mark stays for the process's life.
  EXPECT_EXIT(
      {
        FontSettings::set_preferred_language("ko");
        FontSettings::set_custom_font("/c.ttf", 0, true);
        const FontSettings before = FontSettings::snapshot();
        font_settings_cell().mark_poisoned();
        FontSettings::set_preferred_language("ja");
        FontSettings::set_custom_font(std::nullopt, 0, false);
        FontSettings::set_override_font("/o.ttf", 2);
        FontSettings::set_translation_font_dirs({"/t"});
        const bool unchanged = before.preferred_language == "ko" && *font_settings_cell().lock() == before;
        const bool empty_snapshot = FontSettings::snapshot() == FontSettings{};
        std::exit(unchanged && empty_snapshot ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brv::text
