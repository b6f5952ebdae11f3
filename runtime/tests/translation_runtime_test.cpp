// The runtime's translation operations with a real font set and system fonts: overlay files,
// submissions carried out on the fonts, and adding translation fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brenvoria/base/file.h"
#include "brenvoria/text/font_settings.h"
#include "runtime_test_support.h"

namespace brv::runtime::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::string_view kCollection = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

class TranslationRuntimeTest : public RuntimeTest {};

TEST_F(TranslationRuntimeTest, OverlayFileReadsAndRefusals) {
  auto rt = make_runtime();
  test_support::TempDir dir;
  const std::string path = (dir / "overlay.json").string();
  ASSERT_TRUE(base::write_file_atomic(path, std::string_view(R"({"entries":{"Hello":"Hallo"}})")));
  const std::uint64_t before = rt->change_counter;
  EXPECT_EQ(rt->load_translation_overlay(path), 1u);
  EXPECT_EQ(rt->change_counter, before + 1);
  EXPECT_TRUE(rt->translation_sync());
  EXPECT_EQ(rt->translation.translate_component_text("Hello"), "Hallo");

  // A directory, a missing file and a path holding NUL are refused, the overlay kept.
  for (const std::string& bad : {dir.path().string(), (dir / "missing.json").string(), std::string("a\0b", 3)}) {
    const auto r = rt->load_translation_overlay(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("read translation overlay ")) << r.error();
  }
  ASSERT_TRUE(base::write_file_atomic(path, std::string_view("{")));
  const auto invalid = rt->load_translation_overlay(path);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("invalid translation overlay JSON: ")) << invalid.error();
  EXPECT_EQ(rt->translation.lookup_text("Hello"), "Hallo");
}

TEST_F(TranslationRuntimeTest, SubmissionsReachTheFontSet) {
  if (!fs::exists(kSans) || !fs::exists(kCollection)) GTEST_SKIP() << "system fonts missing";
  auto rt = make_runtime();
  test_support::TempDir dir;
  fs::copy_file(kSans, dir / "b.ttf");
  fs::copy_file(kSans, dir / "a.ttf");
  const std::size_t fallbacks = rt->fonts.fallbacks.size();

  const std::uint64_t before = rt->change_counter;
  ASSERT_TRUE(rt->submit_translation(R"({"kind":"config","target_language":" ja ","translation_fonts_dir":")" +
                                     dir.path().string() + R"(","font_path":")" + std::string(kCollection) +
                                     R"(","font_face_index":4294967297})"));
  EXPECT_EQ(rt->fonts.preferred_language, "ja");
  ASSERT_EQ(rt->fonts.fallbacks.size(), fallbacks + 2);
  // Added in sorted order, each new fallback going in front: b.ttf, added last, leads.
  EXPECT_EQ(rt->fonts.fallbacks[0].as_pending()->path, (dir / "b.ttf").string());
  EXPECT_EQ(rt->fonts.fallbacks[1].as_pending()->path, (dir / "a.ttf").string());
  ASSERT_TRUE(rt->fonts.override_face);
  ASSERT_NE(rt->fonts.override_face->as_pending(), nullptr);
  EXPECT_EQ(rt->fonts.override_face->as_pending()->face_index, 1u);
  EXPECT_EQ(rt->change_counter, before + 1);

  for (std::string_view clear : {R"({"kind":"config","font_path":null})", R"({"kind":"config","font_path":""})"}) {
    ASSERT_TRUE(rt->submit_translation(R"({"kind":"config","font_path":")" + std::string(kCollection) + "\"}"));
    ASSERT_TRUE(rt->fonts.override_face);
    ASSERT_TRUE(rt->submit_translation(clear));
    EXPECT_FALSE(rt->fonts.override_face) << clear;
  }
  ASSERT_TRUE(rt->submit_translation(R"({"kind":"config","target_language":""})"));
  EXPECT_FALSE(rt->fonts.preferred_language);

  // Bad font paths are ignored; only non-JSON fails.
  EXPECT_TRUE(rt->submit_translation(R"({"kind":"config","font_path":"/nowhere.ttf","translation_fonts_dir":"/nowhere"})"));
  const auto bad = rt->submit_translation("not json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid submit_translation JSON: ")) << bad.error();

  EXPECT_TRUE(rt->set_translation_fonts(std::string(kSans)));
  const auto missing = rt->set_translation_fonts("/nowhere.ttf");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("add translation font /nowhere.ttf: ")) << missing.error();
}

// A frame with an untranslated button caption, then a submission's language: the next frame
// (which keeps the caption's layout) leaves the language the submission set.
TEST_F(TranslationRuntimeTest, AnUntranslatedCaptionLeavesTheSubmittedLanguage) {
  auto rt = make_runtime({}, 40, 30);
  ComponentState ok = ComponentState::make(ComponentKind::Id::Button, "Ok");
  ok.text = "OK";
  ok.width = 40;
  ok.height = 30;
  rt->components.insert(std::move(ok));
  ASSERT_TRUE(rt->refresh_scene());
  ASSERT_TRUE(rt->submit_translation(R"({"kind":"config","target_language":"ja"})"));
  ASSERT_TRUE(rt->refresh_scene());
  EXPECT_EQ(rt->fonts.preferred_language, "ja");
  EXPECT_EQ(text::FontSettings::snapshot().preferred_language, "ja");
}

}  // namespace
}  // namespace brv::runtime::testing
