// The font set's face choice over the box fonts: the eleven rules, lazy slots, the glyph
// cache's sizes and limits, the fallback order and coverage samples by language, line metrics
// and the script classes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "brenvoria/base/limits.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;
using testing::box_font;

std::string box(const char* name) { return box_font(name).string(); }

// A set built under an empty font root: no Latin face, no fallbacks, nothing loaded.
class FontSetTest : public ::testing::Test {
 protected:
  // The set's loading operations publish to the process's font settings.
  testing::KeepFontSettings keep_settings_;
  // Members are built in declaration order. The set's constructor looks for system fonts under the
  // root, so root_ must exist before set_. Settings are restored by keep_settings_ only after both
  // are destroyed.
  testing::FontRoot root_;
  FontSet set_;
};

// With an empty root the Latin slot is already failed and there are no fallbacks, so no choice,
// metrics or coverage exist.
TEST_F(FontSetTest, EmptySetChoosesNothing) {
  EXPECT_TRUE(set_.latin.failed());
  EXPECT_TRUE(set_.fallbacks.empty());
  EXPECT_FALSE(set_.choose_face('A', 10.0f).has_value());
  EXPECT_FALSE(set_.line_metrics(10.0f).has_value());
  EXPECT_FALSE(set_.primary_coverage());
}

// The constructor fills slots from known system paths under the root. Roboto serves as both the
// Latin slot and the first fallback, followed by the CJK file and then DejaVu. A directory with a
// font's name is not taken as a slot.
TEST(FontSetNew, SystemSlotsUnderTheFontRoot) {
  testing::FontRoot root;
  root.link("/system/fonts/Roboto-Regular.ttf", box_font("box_latin.ttf"));
  root.link("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", testing::kDejaVu);
  root.link("/system/fonts/NotoSansCJK-Regular.ttc", testing::kWqy);
  fs::create_directories(root.at("/system/fonts/DroidSansFallback.ttf"));  // a directory: not a slot
  FontSet set;
  ASSERT_NE(set.latin.as_pending(), nullptr);
  EXPECT_EQ(set.latin.as_pending()->path, root.at("/system/fonts/Roboto-Regular.ttf").string());
  ASSERT_EQ(set.fallbacks.size(), 3u);
  EXPECT_EQ(set.fallbacks[0].as_pending()->path, root.at("/system/fonts/Roboto-Regular.ttf").string());
  EXPECT_EQ(set.fallbacks[1].as_pending()->path, root.at("/system/fonts/NotoSansCJK-Regular.ttc").string());
  EXPECT_EQ(set.fallbacks[2].as_pending()->path, root.at("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").string());
  EXPECT_EQ(set.text_scale, 1.0f);
  EXPECT_FALSE(set.force_custom_font);
}

// The setup fills a fresh set for one scenario. The choice is the expected source and index, or
// nullopt when no face should answer.
struct RuleCase {
  const char* what;
  std::function<void(FontSet&, const testing::FontRoot&)> setup;
  char32_t ch;
  std::optional<FaceChoice> choice;
  float advance;  // at 10 px; ignored when no choice
};

// Each case name starts with the number of the rule it exercises. An empty root per case keeps
// system fonts out of every choice.
TEST(FontSetChoice, Rules) {
  const testing::KeepFontSettings keep_settings;
  const char32_t kSnowman = U'\u2603';  // in no box font
  // Loads the custom primary font with the policy off.
  auto primary = [](FontSet& s, const char* name) { ASSERT_TRUE(s.load_custom_font(box(name), false)); };
  auto labelled = [](FontSet& s, const char* label, const char* name) { ASSERT_TRUE(s.add_labelled_font(label, box(name))); };
  const RuleCase cases[] = {
      {"1 primary covering the language", [&](FontSet& s, auto&) { primary(s, "box_all.ttf"); s.latin = FallbackFont::pending(box("box_latin.ttf")); },
       'A', FaceChoice{FaceSource::Primary, 0}, testing::kAllAdvance},
      {"2 override face", [&](FontSet& s, auto&) {
         primary(s, "box_latin.ttf");
         // box_latin lacks U+4E2D, so the primary fails and the override answers.
         s.override_face = FallbackFont::pending(box("box_cjk.ttf"));
       }, U'中', FaceChoice{FaceSource::Override, 0}, testing::kCjkAdvance},
      {"2 override answered by a loaded face of the same file", [&](FontSet& s, auto&) {
         labelled(s, "latin", "box_latin.ttf");
         labelled(s, "cjk", "box_cjk.ttf");
         // The override's file is already loaded face 1, so that loaded face answers in place of
         // reading the override.
         s.override_face = FallbackFont::pending(box("box_cjk.ttf"));
       }, U'中', FaceChoice{FaceSource::Loaded, 1}, testing::kCjkAdvance},
      {"3 Latin face before the fallbacks", [&](FontSet& s, auto& root) {
         s.latin = FallbackFont::pending(box("box_accent.ttf"));
         // The copy makes the fallback a distinct file holding the same glyph, and still the Latin
         // slot is chosen first.
         s.fallbacks.push_back(FallbackFont::pending(root.copy("/f/accent2.ttf", box_font("box_accent.ttf")).string()));
       }, U'À', FaceChoice{FaceSource::Latin, 0}, testing::kAccentAdvance},
      {"4 first fallback with the glyph", [&](FontSet& s, auto&) {
         s.fallbacks.push_back(FallbackFont::pending(box("box_latin.ttf")));
         // Fallback 0 lacks U+4E2D, so index 1 is chosen.
         s.fallbacks.push_back(FallbackFont::pending(box("box_cjk.ttf")));
       }, U'中', FaceChoice{FaceSource::Fallback, 1}, testing::kCjkAdvance},
      {"4 a fallback whose file is a loaded face", [&](FontSet& s, auto&) {
         labelled(s, "cjk", "box_cjk.ttf");
         // The fallback's file is already loaded face 0, so the choice reports that loaded face.
         s.fallbacks.push_back(FallbackFont::pending(box("box_cjk.ttf")));
       }, U'中', FaceChoice{FaceSource::Loaded, 0}, testing::kCjkAdvance},
      {"5 primary without coverage", [&](FontSet& s, auto&) {
         primary(s, "box_all.ttf");  // no layout tables: never covers Arabic
         // With Arabic preferred the primary fails the coverage test of rule 1. It still has the
         // glyph, so rule 5 picks it ahead of the CJK fallback.
         s.set_preferred_language("ar");
         s.fallbacks.push_back(FallbackFont::pending(box("box_cjk.ttf")));
       }, U'ا', FaceChoice{FaceSource::Primary, 0}, testing::kAllAdvance},
      {"6 Latin face for any character", [&](FontSet& s, auto&) {
         s.latin = FallbackFont::pending(box("box_latin.ttf"));
         s.fallbacks.push_back(FallbackFont::pending(box("box_cjk.ttf")));
         // The Latin slot answers 'A' ahead of the loaded box_all face that also has it.
         labelled(s, "all", "box_all.ttf");
       }, 'A', FaceChoice{FaceSource::Latin, 0}, testing::kLatinAdvance},
      {"7 first loaded face with the glyph", [&](FontSet& s, auto&) {
         labelled(s, "cjk", "box_cjk.ttf");
         // Loaded face 0 lacks 'A', so loaded face 1 is chosen.
         labelled(s, "latin", "box_latin.ttf");
       }, 'A', FaceChoice{FaceSource::Loaded, 1}, testing::kLatinAdvance},
      {"8 override without the glyph", [&](FontSet& s, auto&) {
         primary(s, "box_latin.ttf");
         labelled(s, "all", "box_all.ttf");
         // No font has the snowman; the override still answers ahead of the primary and the loaded
         // face.
         s.override_face = FallbackFont::pending(box("box_cjk.ttf"));
       }, kSnowman, FaceChoice{FaceSource::Override, 0}, testing::kCjkAdvance},
      {"9 primary without the glyph", [&](FontSet& s, auto&) {
         primary(s, "box_latin.ttf");
         labelled(s, "all", "box_all.ttf");
       }, kSnowman, FaceChoice{FaceSource::Primary, 0}, testing::kLatinAdvance},
      {"10 first loaded face without the glyph", [&](FontSet& s, auto&) {
         // Nobody has the snowman and there is no primary or override, so the first loaded face
         // wins over the Latin slot.
         labelled(s, "cjk", "box_cjk.ttf");
         labelled(s, "all", "box_all.ttf");
         s.latin = FallbackFont::pending(box("box_latin.ttf"));
       }, kSnowman, FaceChoice{FaceSource::Loaded, 0}, testing::kCjkAdvance},
      {"11 no face at all", [&](FontSet& s, auto&) { s.latin = FallbackFont::pending(box("box_cff2.otf")); },
       'A', std::nullopt, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FontRoot root;
    FontSet set;
    c.setup(set, root);
    // The source alone is compared first. The rasterised advance then shows which font's outlines
    // were actually used.
    EXPECT_EQ(set.choose_face_source(static_cast<std::uint32_t>(c.ch)), c.choice);
    const auto glyph = set.choose_face(static_cast<std::uint32_t>(c.ch), 10.0f);
    ASSERT_EQ(glyph.has_value(), c.choice.has_value());
    if (glyph) {
      EXPECT_NEAR(glyph->metrics.advance_width, c.advance, 1e-4);
    }
  }
}

TEST_F(FontSetTest, OverrideOfALoadedFileStaysUnread) {
  ASSERT_TRUE(set_.add_labelled_font("cjk", box("box_cjk.ttf")));
  set_.override_face = FallbackFont::pending(box("box_cjk.ttf"));
  ASSERT_TRUE(set_.choose_face(U'中', 10.0f));
  ASSERT_TRUE(set_.choose_face(U'\u2603', 10.0f));
  // The override slot itself is never loaded, even for a glyph that no font has.
  EXPECT_NE(set_.override_face->as_pending(), nullptr);
}

TEST_F(FontSetTest, FailedFallbackStaysFailed) {
  const fs::path junk = root_.path() / "junk.ttf";
  // Sixty-four bytes of one repeated value do not parse as a font, so the slot turns Failed.
  test_support::write_file(junk, std::vector<std::uint8_t>(64, 7));
  set_.fallbacks.push_back(FallbackFont::pending(junk.string()));
  EXPECT_FALSE(set_.choose_face(U'中', 10.0f).has_value());
  EXPECT_TRUE(set_.fallbacks[0].failed());
  // A valid font in its place later is never read.
  fs::copy_file(box_font("box_cjk.ttf"), junk, fs::copy_options::overwrite_existing);
  EXPECT_FALSE(set_.choose_face(U'中', 10.0f).has_value());
  EXPECT_TRUE(set_.fallbacks[0].failed());

  // A missing file fails the same way; a loaded slot is named after its lower-cased stem.
  set_.fallbacks.push_back(FallbackFont::pending((root_.path() / "gone.ttf").string()));
  set_.fallbacks.push_back(FallbackFont::pending(box("box_cjk.ttf")));
  ASSERT_TRUE(set_.choose_face(U'中', 10.0f).has_value());
  EXPECT_TRUE(set_.fallbacks[1].failed());
  ASSERT_NE(set_.fallbacks[2].as_loaded(), nullptr);
  EXPECT_EQ(set_.fallbacks[2].as_loaded()->name, "box_cjk");
}

TEST_F(FontSetTest, GlyphCacheSizes) {
  ASSERT_TRUE(set_.add_labelled_font("latin", box("box_latin.ttf")));
  // 300 px rasterises at 256 px; 256 then hits the same entry.
  auto big = set_.choose_face('A', 300.0f);
  ASSERT_TRUE(big);
  // 300 px clamps to 256 px, and this face's advance is half the size: 256 × 0.5 = 128.
  EXPECT_FLOAT_EQ(big->metrics.advance_width, 128.0f);
  EXPECT_EQ(set_.choose_face('A', 256.0f), big);
  EXPECT_EQ(set_.choice_glyph_cache.size(), 1u);
  // 2 px and 4 px share the 4 px entry, and so does NaN.
  auto small = set_.choose_face('A', 2.0f);
  ASSERT_TRUE(small);
  // 2 px clamps up to 4 px, giving an advance of 4 × 0.5 = 2.
  EXPECT_NEAR(small->metrics.advance_width, 2.0f, 1e-3);
  EXPECT_EQ(set_.choose_face('A', 4.0f), small);
  EXPECT_EQ(set_.choose_face('A', std::numeric_limits<float>::quiet_NaN()), small);
  EXPECT_EQ(set_.choice_glyph_cache.size(), 2u);
  // Tenths round half away from zero: 10.04 and 10.0 share, 10.05 does not.
  ASSERT_TRUE(set_.choose_face('A', 10.0f));
  ASSERT_TRUE(set_.choose_face('A', 10.04f));
  // 10.04 px gives 100.4 tenths, which rounds to 100 and shares the 10 px entry. That makes three
  // entries rather than four.
  EXPECT_EQ(set_.choice_glyph_cache.size(), 3u);
  EXPECT_EQ(size_tenths(clamp_glyph_size(10.05f)), 101u);
  // A negative size clamps to 4 px, which is 40 tenths.
  EXPECT_EQ(size_tenths(clamp_glyph_size(-1.0f)), 40u);
}

TEST_F(FontSetTest, GlyphCacheLimits) {
  ASSERT_TRUE(set_.add_labelled_font("latin", box("box_latin.ttf")));
  // Inserts placeholder entries straight into the map; they add to the count but not to the byte
  // total.
  auto fill = [&](std::size_t n) {
    set_.choice_glyph_cache.clear();
    for (std::size_t i = 0; i < n; ++i) {
      set_.choice_glyph_cache.map[ChoiceKey{FaceSource::Loaded, 0, static_cast<std::uint32_t>(0x10000 + i), 100}] = {};
    }
  };
  fill(kGlyphCacheEntries - 1);
  // One slot below the entry limit, the new glyph fits and the map reaches the limit exactly.
  ASSERT_TRUE(set_.choose_face('A', 10.0f));
  EXPECT_EQ(set_.choice_glyph_cache.size(), kGlyphCacheEntries);
  fill(kGlyphCacheEntries);
  // At the limit the map is emptied first, so only the new glyph remains.
  ASSERT_TRUE(set_.choose_face('A', 10.0f));
  EXPECT_EQ(set_.choice_glyph_cache.size(), 1u);
  // Past the byte budget the cache is emptied before the new glyph goes in.
  fill(3);
  set_.choice_glyph_cache.bytes = base::limits::kMaxGlyphCacheBytes - 1;
  ASSERT_TRUE(set_.choose_face('B', 10.0f));
  EXPECT_EQ(set_.choice_glyph_cache.size(), 1u);
  // After the reset the byte total is just the 35 bytes charged for the new 'B' glyph.
  EXPECT_EQ(set_.choice_glyph_cache.bytes, 35u);
  set_.clear_caches();
  EXPECT_EQ(set_.choice_glyph_cache.size(), 0u);
  EXPECT_EQ(set_.choice_glyph_cache.bytes, 0u);
}

TEST_F(FontSetTest, ShiftedPositionsEmptyTheChoiceCache) {
  // A host font goes in front: Loaded 0 now names another face.
  ASSERT_TRUE(set_.add_labelled_font("latin", box("box_latin.ttf")));
  EXPECT_FLOAT_EQ(set_.choose_face('A', 10.0f)->metrics.advance_width, testing::kLatinAdvance);
  // The host font now takes loaded position 0. A kept cache entry keyed Loaded 0 would still
  // return the old face's glyph.
  ASSERT_TRUE(set_.load_host_font(box("box_cff.otf")));
  EXPECT_FLOAT_EQ(set_.choose_face('A', 10.0f)->metrics.advance_width, testing::kCffAdvance);

  // A fallback goes in front: Fallback 0 now names another slot.
  testing::FontRoot root;
  FontSet set;
  set.fallbacks.push_back(FallbackFont::pending(box("box_latin.ttf")));
  EXPECT_FLOAT_EQ(set.choose_face('A', 10.0f)->metrics.advance_width, testing::kLatinAdvance);
  // The added fallback goes in front and takes index 0, so entries keyed by the old index must go.
  set.add_fallback_font(box("box_cff.otf"));
  EXPECT_FLOAT_EQ(set.choose_face('A', 10.0f)->metrics.advance_width, testing::kCffAdvance);
}

TEST(FontSetOrder, FallbackOrderByLanguage) {
  testing::FontRoot root;
  FontSet set;
  for (const char* name : {"DroidSansFallback.ttf", "NotoSansArabic-Regular.ttf", "NotoSansCJK-Regular.ttc",
                           "Roboto-Regular.ttf", "AppleSDGothicNeo.ttc", "STHeiti Light.ttc", "NotoSansTC-Regular.otf"}) {
    // The files never exist; the order depends only on their names.
    set.fallbacks.push_back(FallbackFont::pending("/nowhere/" + std::string(name)));
  }
  // Without a language, Roboto (3) leads and the rest keep their places. Traditional Chinese tags
  // promote the CJK, STHeiti and TC files, while zh_TW with an underscore orders like zh-CN,
  // leaving TC in place. Korean promotes AppleSDGothicNeo, Arabic promotes the Arabic file, and an
  // unknown tag behaves like no language.
  const std::pair<std::optional<std::string>, std::vector<std::size_t>> cases[] = {
      {"zh-Hant", {2, 5, 6, 0, 1, 3, 4}}, {"zh-TW", {2, 5, 6, 0, 1, 3, 4}},
      {"zh_TW", {2, 5, 0, 1, 3, 4, 6}},   {"zh-CN", {2, 5, 0, 1, 3, 4, 6}},
      {"ko", {4, 2, 0, 1, 3, 5, 6}},      {"ar", {1, 0, 2, 3, 4, 5, 6}},
      {"pv-ja", {3, 0, 1, 2, 4, 5, 6}},   {std::nullopt, {3, 0, 1, 2, 4, 5, 6}},
  };
  for (const auto& [lang, order] : cases) {
    set.preferred_language = lang;
    EXPECT_EQ(set.fallback_order(), order) << lang.value_or("(none)");
  }
  // A failed slot has an empty name.
  set.fallbacks[3].state = FallbackFont::Failed{};
  set.preferred_language.reset();
  EXPECT_EQ(set.fallback_order(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(font_script_category(set, "ko", 2), (std::pair<std::uint8_t, std::size_t>{1, 2}));
}

TEST(FontSetCoverage, SamplesByLanguage) {
  const testing::KeepFontSettings keep_settings;
  struct Case {
    const char* font;
    std::optional<std::string> lang;
    bool covered;
  };
  // A Latin font covers no language, a blank tag, English and an unknown tag, but not the
  // Japanese-like tag. box_all lacks layout tables, so Arabic, Hebrew, Thai and Hindi fail, while
  // the gsub variant passes. Tags match without regard to case.
  const Case cases[] = {
      {"box_latin.ttf", std::nullopt, true}, {"box_latin.ttf", " ", true},       {"box_latin.ttf", "en", true},
      {"box_latin.ttf", "pv-ja", false},     {"box_cjk.ttf", "pv-ja", true},     {"box_cjk.ttf", "ja", true},
      {"box_cjk.ttf", "zh_TW", true},        {"box_cjk.ttf", "ko-KR", true},     {"box_cjk.ttf", "en", false},
      {"box_all.ttf", "ru", true},           {"box_all.ttf", "ar", false},       {"box_all.ttf", "he", false},
      {"box_all.ttf", "th", false},          {"box_all.ttf", "hi", false},       {"box_all_gsub.ttf", "ar", true},
      {"box_all_gsub.ttf", "th", true},      {"box_all_gsub.ttf", "HI-in", true}, {"box_latin.ttf", "x", true},
  };
  for (const auto& c : cases) {
    testing::FontRoot root;
    FontSet set;
    ASSERT_TRUE(set.load_custom_font(box(c.font), false));
    set.preferred_language = c.lang;
    EXPECT_EQ(set.primary_coverage(), c.covered) << c.font << " " << c.lang.value_or("(none)");
  }
}

TEST_F(FontSetTest, LineMetrics) {
  set_.latin = FallbackFont::pending(testing::kDejaVu.string());
  set_.fallbacks.push_back(FallbackFont::pending(box("box_cjk.ttf")));
  const auto latin = set_.line_metrics(10.0f);
  ASSERT_TRUE(latin);
  // DejaVu's ascent is 1901 units of a 2048-unit em: 10 × 1901 / 2048 ≈ 9.282 px.
  EXPECT_NEAR(latin->ascent, 10.0f * 1901 / 2048, 1e-3);
  // A CJK language skips the Latin face.
  set_.preferred_language = "ja";
  const auto cjk = set_.line_metrics(10.0f);
  ASSERT_TRUE(cjk);
  EXPECT_FLOAT_EQ(cjk->ascent, 8.0f);
  EXPECT_FLOAT_EQ(cjk->new_line_size, 11.0f);
  // Sizes clamp like glyph sizes.
  EXPECT_FLOAT_EQ(set_.line_metrics(1000.0f)->ascent, 8.0f * 25.6f);
}

TEST(ScriptClasses, OfCodePoints) {
  // The pair 0x2A6DF and 0x2A6E0 brackets the end of the CJK range. Other entries check starts and
  // ends of further ranges, and plain ASCII and the last code point fall in Other.
  const std::pair<std::uint32_t, ScriptClass> cases[] = {
      {0x0905, ScriptClass::Devanagari}, {0xA8E0, ScriptClass::Devanagari}, {0x0985, ScriptClass::Bengali},
      {0x0A05, ScriptClass::Gurmukhi},   {0x0A85, ScriptClass::Gujarati},   {0x0B05, ScriptClass::Oriya},
      {0x0B85, ScriptClass::Tamil},      {0x0C05, ScriptClass::Telugu},     {0x0C85, ScriptClass::Kannada},
      {0x0D05, ScriptClass::Malayalam},  {0x0D85, ScriptClass::Sinhala},    {0x0E01, ScriptClass::Thai},
      {0x0E81, ScriptClass::Lao},        {0x0F40, ScriptClass::Tibetan},    {0x1000, ScriptClass::Myanmar},
      {0xAA7F, ScriptClass::Myanmar},    {0x17FF, ScriptClass::Khmer},      {0x19E0, ScriptClass::Khmer},
      {0x0627, ScriptClass::Arabic},     {0xFEFF, ScriptClass::Arabic},     {0x05D0, ScriptClass::Hebrew},
      {0xFB1D, ScriptClass::Hebrew},     {0x1100, ScriptClass::Cjk},        {0x3042, ScriptClass::Cjk},
      {0xAC00, ScriptClass::Cjk},        {0xFF21, ScriptClass::Cjk},        {0x2A6DF, ScriptClass::Cjk},
      {0x2A6E0, ScriptClass::Other},     {'A', ScriptClass::Other},         {0x10FFFF, ScriptClass::Other},
  };
  for (const auto& [cp, cls] : cases) EXPECT_EQ(script_of_codepoint(cp), cls) << std::hex << cp;
}

}  // namespace
}  // namespace brv::text
