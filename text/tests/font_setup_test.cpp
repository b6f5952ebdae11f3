// Engine font set-up: gathering candidates from the settings, the host directory and the
// system directory; preference ranks and sorting; loading the candidates and the host fonts
// into a font set in append and front mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "brenvoria/base/json.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_setup.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;
using testing::box_font;

base::JsonValue settings_doc(std::string_view text) {
  auto v = base::parse_json(text);
  EXPECT_TRUE(v.has_value());
  return v ? std::move(*v) : base::JsonValue();
}

std::vector<std::string> names_of(const FontSet& set) {
  std::vector<std::string> out;
  for (const auto& f : set.loaded_faces) out.push_back(f.name);
  return out;
}

TEST(GatherFontCandidates, FullDeviceWithoutSettings) {
  testing::FontRoot root;
  const auto cjk = root.link("/system/fonts/NotoSansCJK-Regular.ttc", testing::kWqy);
  root.link("/system/fonts/NotoSerifCJK-Regular.ttc", box_font("box_cjk.ttf"));
  root.link("/system/fonts/DroidSansFallback.ttf", box_font("box_cjk.ttf"));
  const auto roboto = root.link("/system/fonts/RobotoStatic-Regular.ttf", box_font("box_latin.ttf"));
  root.link("/system/fonts/Roboto-Regular.ttf", box_font("box_latin.ttf"));
  EXPECT_EQ(gather_font_candidates(nullptr, std::nullopt), (std::vector<std::string>{cjk.string(), roboto.string()}));
  const auto not_object = settings_doc("[1]");
  EXPECT_EQ(gather_font_candidates(&not_object, std::nullopt).size(), 2u);
}

TEST(GatherFontCandidates, SerifAndDroidFallbacks) {
  {
    testing::FontRoot root;
    const auto serif = root.link("/system/fonts/NotoSerifCJK-Regular.ttc", box_font("box_cjk.ttf"));
    root.link("/system/fonts/DroidSansFallback.ttf", box_font("box_all.ttf"));
    EXPECT_EQ(gather_font_candidates(nullptr, std::nullopt), (std::vector<std::string>{serif.string()}));
  }
  {
    // No Noto CJK anywhere: DroidSansFallback is offered and a "korean" entry may be taken.
    testing::FontRoot root;
    const auto droid = root.link("/system/fonts/DroidSansFallback.ttf", box_font("box_cjk.ttf"));
    const auto kr = root.copy("/l/NanumKorean.ttf", box_font("box_all.ttf"));
    const auto doc = settings_doc(R"({"system_fallback_fonts": [")" + kr.string() + R"("]})");
    EXPECT_EQ(gather_font_candidates(&doc, std::nullopt), (std::vector<std::string>{droid.string(), kr.string()}));
  }
}

TEST(GatherFontCandidates, SettingsListAndHostDirectory) {
  testing::FontRoot root;
  const auto own = root.copy("/s/Own.ttf", box_font("box_latin.ttf"));
  const auto sc = root.copy("/l/NotoSansCJKsc-Regular.otf", box_font("box_cjk.ttf"));
  const auto sans_jp = root.copy("/l/NotoSansCJKjp-Regular.otf", box_font("box_cjk.ttf"));
  const auto konatu = root.copy("/host/Konatu.ttf", box_font("box_cjk.ttf"));
  const auto ume = root.copy("/host/ume-pmo3.ttf", box_font("box_cjk.ttf"));
  const auto robo_dup = root.copy("/product/fonts/Roboto-Regular.ttf", box_font("box_latin.ttf"));
  const auto vf = root.copy("/l/Roboto-VF.ttf", box_font("box_latin.ttf"));
  const auto arabic1 = root.copy("/l/NotoNaskhArabic.ttf", box_font("box_cff2.otf"));  // refused: CFF2
  const auto arabic2 = root.copy("/l/NotoSansArabic.ttf", box_font("box_all.ttf"));
  const auto arabic3 = root.copy("/l/OtherArabic.ttf", box_font("box_all.ttf"));
  const auto thai = root.copy("/l/NotoSansThai.ttf", box_font("box_all.ttf"));
  const auto korean = root.copy("/l/Korean.ttf", box_font("box_all.ttf"));
  const auto system_roboto = root.link("/system/fonts/Roboto-Regular.ttf", box_font("box_latin.ttf"));
  const std::string doc_text = R"({"font_path": "  )" + system_roboto.string() + R"(\n",
    "translation_fonts_dir": 7,
    "system_fallback_fonts": [")" + sc.string() + R"(", 3, "  ", ")" + sans_jp.string() + R"(", ")" +
                               robo_dup.string() + R"(", ")" + vf.string() + R"(", ")" + arabic1.string() + R"(", ")" +
                               arabic2.string() + R"(", ")" + arabic3.string() + R"(", ")" + thai.string() +
                               R"(", ")" + korean.string() + R"(", ")" + own.string() + R"("]})";
  const auto doc = settings_doc(doc_text);
  const auto got = gather_font_candidates(&doc, (root.path() / "host").string());
  // font_path; Sans CJK from the list (the SC file is never offered there); the host's two;
  // Roboto-Regular refused by name, so the VF entry; one file per script group; Korean skipped
  // while CJK is set.
  EXPECT_EQ(got, (std::vector<std::string>{system_roboto.string(), sans_jp.string(), konatu.string(), ume.string(),
                                           vf.string(), arabic2.string(), thai.string()}));
}

TEST(GatherFontCandidates, ScCandidatesWhenNoNotoCjk) {
  testing::FontRoot root;
  fs::create_directories(root.at("/host/fonts"));
  const auto parent_sc = root.copy("/host/translation/NotoSansCJKsc-Regular.otf", box_font("box_cjk.ttf"));
  EXPECT_EQ(gather_font_candidates(nullptr, (root.path() / "host/fonts").string()),
            (std::vector<std::string>{parent_sc.string()}));
  const auto tx_sc = root.copy("/tx/NotoSansCJKsc-Regular.otf", box_font("box_cjk.ttf"));
  const auto doc = settings_doc(R"({"translation_fonts_dir": ")" + (root.path() / "tx").string() + R"("})");
  EXPECT_EQ(gather_font_candidates(&doc, std::nullopt), (std::vector<std::string>{tx_sc.string()}));
}

TEST(FontPreference, RanksAndSorting) {
  const std::pair<const char*, int> ranks[] = {
      {"/f/NotoSansCJK-Regular.ttc", 0}, {"/f/NotoSerifCJKjp-Regular.otf", 0}, {"/f/NotoSansCJKjp-Regular.otf", 3},
      {"/f/Konatu.ttf", 1},              {"/f/KonatuTohaba.ttf", 2},           {"/f/ume-pmo3.ttf", 1},
      {"/f/ume-tgo4.ttf", 2},            {"/f/MS-Gothic.ttf", 1},              {"/f/Roboto-Regular.ttf", 4},
      {"/f/hiragino-w3.otf", 0},         {"/", 4},
  };
  for (const auto& [path, rank] : ranks) EXPECT_EQ(font_preference_rank(path), rank) << path;

  std::vector<std::string> paths = {"/d/b.ttf", "/d/a.ttf", "/d/ume-pmo3.ttf", "/a-b/x.ttf", "/a/b/x.ttf"};
  sort_font_candidates(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/d/ume-pmo3.ttf", "/a/b/x.ttf", "/a-b/x.ttf", "/d/a.ttf", "/d/b.ttf"}));
  // Long lists sort the same way.
  std::vector<std::string> many;
  for (int i = 40; i-- > 0;) many.push_back("/m/f" + std::to_string(i % 10) + "-" + std::to_string(i) + ".ttf");
  many.push_back("/m/konatu.ttf");
  sort_font_candidates(many);
  EXPECT_EQ(many.front(), "/m/konatu.ttf");
  EXPECT_TRUE(std::is_sorted(many.begin() + 1, many.end()));
}

class SetupTest : public ::testing::Test {
 protected:
  testing::FontRoot root_;
  FontSet set_;
};

TEST_F(SetupTest, HostDirectoryInFrontMode) {
  const fs::path host = root_.path() / "host";
  const auto b = root_.copy("/host/b.ttf", box_font("box_latin.ttf"));
  const auto a = root_.copy("/host/a.ttf", box_font("box_all.ttf"));
  const auto ume = root_.copy("/host/ume-pmo3.ttf", box_font("box_cjk.ttf"));
  test_support::write_file(host / "skip.otc", std::vector<std::uint8_t>{0});
  ASSERT_TRUE(set_.add_labelled_font("Existing", box_font("box_cff.otf").string()));
  setup_engine_fonts(set_, host.string(), {});
  // Host files in rank order (ume-pmo3, a, b) in front of what was there.
  EXPECT_EQ(names_of(set_), (std::vector<std::string>{"ume-pmo3", "a", "b", "Existing"}));
  EXPECT_EQ(set_.face_names.at("existing"), 3u);
}

TEST_F(SetupTest, AppendModeWhenTheFirstCandidateIsTheFirstFace) {
  const auto first = root_.copy("/c/Base.ttf", box_font("box_latin.ttf"));
  const auto second = root_.copy("/c/Second.TTF", box_font("box_cjk.ttf"));
  const auto cff2 = root_.copy("/c/Var.ttf", box_font("box_cff2.otf"));  // fails to parse: skipped
  const auto third = root_.copy("/c/Third.ttf", box_font("box_all.ttf"));
  ASSERT_TRUE(set_.add_labelled_font("base", box_font("box_accent.ttf").string()));
  setup_engine_fonts(set_, third.string(),
                     {first.string(), second.string(), second.string(), cff2.string(), (root_.path() / "no.ttf").string(),
                      third.string()});
  // Base is already a face name; Second, then Third (the host file is the same as a candidate).
  EXPECT_EQ(names_of(set_), (std::vector<std::string>{"base", "Second", "Third"}));
}

TEST_F(SetupTest, FrontModeSkipsAndTheFirstCandidateException) {
  // A Noto CJK face is loaded, so further Noto CJK files are skipped, the first candidate too.
  ASSERT_TRUE(set_.add_labelled_font("NotoSansCJK-Regular", box_font("box_cjk.ttf").string()));
  ASSERT_TRUE(set_.add_labelled_font("dup", box_font("box_latin.ttf").string()));
  const auto noto = root_.copy("/c/NotoSerifCJK-Regular.ttc", box_font("box_cjk.ttf"));
  const auto dup = root_.copy("/c/Dup.ttf", box_font("box_all.ttf"));
  const auto konatu = root_.copy("/c/Konatu.ttf", box_font("box_cjk.ttf"));
  const auto konatu2 = root_.copy("/c/KonatuTohaba.ttf", box_font("box_cjk.ttf"));
  setup_engine_fonts(set_, std::nullopt, {dup.string(), konatu2.string(), noto.string(), konatu.string()});
  // From the back: Konatu (added), NotoSerifCJK (skipped), KonatuTohaba (skipped: a Konatu face
  // was just added), Dup (first: only the Noto CJK test applies, so it goes in although "dup" is
  // a face name).
  EXPECT_EQ(names_of(set_), (std::vector<std::string>{"Dup", "Konatu", "NotoSansCJK-Regular", "dup"}));

  testing::FontRoot root;
  FontSet other;
  ASSERT_TRUE(other.add_labelled_font("NotoSansCJK-Regular", box_font("box_cjk.ttf").string()));
  setup_engine_fonts(other, std::nullopt, {noto.string()});
  EXPECT_EQ(names_of(other), (std::vector<std::string>{"NotoSansCJK-Regular"}));
}

TEST_F(SetupTest, EmptyCandidatesWithAHostFile) {
  const auto host = root_.copy("/h/HostFace.ttf", box_font("box_latin.ttf"));
  ASSERT_TRUE(set_.add_labelled_font("x", box_font("box_cjk.ttf").string()));
  setup_engine_fonts(set_, host.string(), {});
  EXPECT_EQ(names_of(set_), (std::vector<std::string>{"HostFace", "x"}));
  setup_engine_fonts(set_, (root_.path() / "missing").string(), {});
  setup_engine_fonts(set_, std::string("/tmp/a\0b", 8), {});
  EXPECT_EQ(set_.loaded_faces.size(), 2u);
}

}  // namespace
}  // namespace brv::text
