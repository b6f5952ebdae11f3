// The script-font search over a scratch font root holding Noto fonts under their Android
// names, the face cache, shaping against the shaping engine's own command-line output, and
// whole-run shaping and measuring.
#include "brenvoria/text/complex_shaping.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "brenvoria/test_support/temp_dir.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;

const fs::path kNoto = "/usr/share/fonts/truetype/noto";

fs::path noto(const std::string& name) { return kNoto / name; }

// The scratch root: the Noto script fonts at their Android names, NotoSans as the first
// Other-row font present.
class ShapingRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"NotoSansDevanagari-Regular.ttf", "NotoSansThai-Regular.ttf", "NotoSansArabic-Regular.ttf",
                             "NotoSansHebrew-Regular.ttf", "NotoSansKhmer-Regular.ttf", "NotoSans-Regular.ttf"}) {
      if (!fs::exists(noto(name))) GTEST_SKIP() << "fonts-noto-core is not installed";
      root_.link(std::string("/system/fonts/") + name, noto(name));
    }
  }
  ShapingFaceHandle system_face(const std::string& name) const {
    return FaceCache::load(root_.at("/system/fonts/" + name).string(), 0);
  }
  // Makes `link` in `dir`, a translation folder, a dangling link into `elsewhere`; then makes
  // and removes its target there, checking after each step that the answer is kept and equals
  // a fresh search's.
  static void check_link_target_steps(const test_support::TempDir& dir, const test_support::TempDir& elsewhere,
                                      const fs::path& link);

  testing::FontRoot root_;
  // Ahead past the settle margin unless a test moves it: what a test changed counts as settled.
  testing::SearchClock clock_;
};

struct Piece {
  std::string face_file;  // under /system/fonts, or a full path
  std::string text;
};

TEST_F(ShapingRoot, FindScriptFontSplitsByCoverage) {
  const FontSettingsSnapshot none;
  struct Case {
    std::string text;
    bool rtl;
    std::vector<Piece> pieces;
  };
  const std::vector<Case> cases = {
      // Spaces and the danda stay in the Devanagari run: its face has them.
      {"नमस्ते दुनिया।", false, {{"NotoSansDevanagari-Regular.ttf", "नमस्ते दुनिया।"}}},
      // A digit after Thai is of another script: the search starts from the Other row.
      {"สวัสดี5", false, {{"NotoSansThai-Regular.ttf", "สวัสดี"}, {"NotoSans-Regular.ttf", "5"}}},
      // A leading mark is searched like any first character.
      {"\u0941क", false, {{"NotoSansDevanagari-Regular.ttf", "\u0941क"}}},
      // No font covers the private-use character: it is dropped before the first run ...
      {"\uE000क", false, {{"NotoSansDevanagari-Regular.ttf", "क"}}},
      // ... and kept in the current run after it.
      {"क\uE000", false, {{"NotoSansDevanagari-Regular.ttf", "क\uE000"}}},
      // Right to left: the list comes reversed, each piece in logical order.
      {"سلام 5", true, {{"NotoSans-Regular.ttf", "5"}, {"NotoSansArabic-Regular.ttf", "سلام "}}},
      {"\uE000", false, {}},
  };
  for (const auto& c : cases) {
    const auto runs = find_script_font(c.text, c.rtl, none);
    ASSERT_EQ(runs.size(), c.pieces.size()) << c.text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].face, system_face(c.pieces[i].face_file)) << c.text << " piece " << i;
      EXPECT_EQ(runs[i].text, c.pieces[i].text) << c.text;
      EXPECT_EQ(runs[i].right_to_left, c.rtl);
    }
  }
}

TEST_F(ShapingRoot, CustomFontWithoutLayoutTablesServesOnlyOutsideTheComplexRanges) {
  FontSettingsSnapshot s;
  s.custom_font_path = testing::box_font("box_all.ttf").string();
  s.custom_font_has_layout_tables = false;
  const auto custom = FaceCache::load(*s.custom_font_path, 0);
  ASSERT_TRUE(custom);
  // Devanagari is in the complex ranges: the custom font is not asked.
  auto runs = find_script_font("क", false, s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].face, system_face("NotoSansDevanagari-Regular.ttf"));
  // Arabic is not: the custom font covers it and comes first.
  runs = find_script_font("ب", true, s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].face, custom);
  // With layout tables it serves Devanagari too.
  s.custom_font_has_layout_tables = true;
  runs = find_script_font("क", false, s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].face, custom);
}

TEST_F(ShapingRoot, TranslationDirectoryComesBeforeTheSystemFonts) {
  test_support::TempDir dir;
  fs::create_symlink(noto("NotoSansThai-Regular.ttf"), dir.path() / "NotoSansThai-Regular.ttf");
  root_.link("/system/fonts/NotoSansThai-VF.ttf", noto("NotoSansThai-Regular.ttf"));
  FontSettingsSnapshot s;
  s.translation_font_dirs = {dir.path().string()};
  auto runs = find_script_font("ไทย", false, s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].face, FaceCache::load((dir.path() / "NotoSansThai-Regular.ttf").string(), 0));
  // Without the directory the VF name of the system directory wins over the Regular one.
  runs = find_script_font("ไทย", false, FontSettingsSnapshot{});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].face, system_face("NotoSansThai-VF.ttf"));

  // The last resort: any font file of a translation directory, in path order.
  test_support::TempDir other;
  fs::create_symlink(testing::box_font("box_all.ttf"), other.path() / "a.ttf");
  s.translation_font_dirs = {other.path().string()};
  EXPECT_TRUE(find_script_font("\u0EA5", false, s).empty());  // Lao: no font has it
  // The link gets a time of its own past the look, as it would a moment later in use.
  testing::wait_past_last_change(other.path());
  fs::create_symlink(noto("NotoSansLao-Regular.ttf"), other.path() / "b.ttf");
  runs = find_script_font("\u0EA5", false, s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].face, FaceCache::load((other.path() / "b.ttf").string(), 0));
}

// A font added to or removed from a searched folder is seen on the next call, without the fonts
// being set again: under its script's file name or as any font file of a translation folder, in
// a translation folder that appears after a call, and in an Android font folder. A call with no
// change between keeps its answers and checks no file.
TEST_F(ShapingRoot, FontsAddedToOrRemovedFromASearchedFolderAreSeenOnTheNextCall) {
  test_support::TempDir scratch;
  const fs::path dir = scratch / "fonts";  // made after the first call
  FontSettingsSnapshot s;
  s.translation_font_dirs = {dir.string()};
  const std::string lao = "\u0EA5";
  const std::string thai = "ไทย";
  const auto face_of = [&](const std::string& text) -> ShapingFaceHandle {
    const auto runs = find_script_font(text, false, s);
    return runs.size() == 1 ? runs[0].face : nullptr;
  };
  // The faces expected are loaded once the change is made: a face cache answer for a missing
  // file would stay missing.
  const auto loaded = [](const fs::path& p) { return p.empty() ? nullptr : FaceCache::load(p.string(), 0); };
  const fs::path system_thai = root_.at("/system/fonts/NotoSansThai-Regular.ttf");
  EXPECT_EQ(face_of(lao), nullptr);
  EXPECT_EQ(face_of(thai), loaded(system_thai));

  const fs::path system_lao = root_.at("/system/fonts/NotoSansLao-Regular.ttf");
  const fs::path late = dir / "late.ttf";
  const fs::path named_thai = dir / "NotoSansThai-Regular.ttf";
  struct Step {
    const char* what;
    fs::path folder;  // the folder the change touches
    std::function<void()> change;
    fs::path lao, thai;  // the font files expected afterwards (empty: none)
  };
  const std::vector<Step> steps = {
      {"a Lao font copied into a folder that appears", scratch.path(),
       [&] {
         fs::create_directory(dir);
         fs::copy_file(noto("NotoSansLao-Regular.ttf"), late);
       },
       late, system_thai},
      {"a Thai font added under its script's name", dir,
       [&] { fs::create_symlink(noto("NotoSansThai-Regular.ttf"), named_thai); }, late, named_thai},
      {"the Thai font removed", dir, [&] { fs::remove(named_thai); }, late, system_thai},
      {"the Lao font removed", dir, [&] { fs::remove(late); }, {}, system_thai},
      {"a Lao font added to an Android folder", system_lao.parent_path(),
       [&] { fs::create_symlink(noto("NotoSansLao-Regular.ttf"), system_lao); }, system_lao, system_thai},
      {"removed from there", system_lao.parent_path(), [&] { fs::remove(system_lao); }, {}, system_thai},
  };
  for (const Step& step : steps) {
    testing::wait_past_last_change(step.folder);
    step.change();
    const ShapingFaceHandle lao_face = face_of(lao);
    const ShapingFaceHandle thai_face = face_of(thai);
    EXPECT_EQ(lao_face, loaded(step.lao)) << step.what;
    EXPECT_EQ(thai_face, loaded(step.thai)) << step.what;
    const std::uint64_t checks = script_font_file_checks();
    EXPECT_EQ(face_of(lao), lao_face) << step.what;
    EXPECT_EQ(face_of(thai), thai_face) << step.what;
    EXPECT_EQ(script_font_file_checks(), checks) << step.what;
  }
}

// Answers are kept only once every searched folder is older than the look by the settle
// margin: a folder changed within the margin, or with times in the future, is searched on
// every call, with the same answers. The look is placed from the folders' own stamps, so the
// file system's clock tick doesn't matter.
TEST_F(ShapingRoot, AnswersAreKeptOnlyOnceTheFoldersHaveSettled) {
  struct Case {
    const char* what;
    std::int64_t after;  // the look against the newest time of the searched folders' stamps
    bool kept;
  };
  const Case cases[] = {
      {"changed within the margin", base::kPathStampSettleNanos - testing::kSecond, false},
      {"changed a nanosecond within the margin", base::kPathStampSettleNanos - 1, false},
      {"older than the margin", base::kPathStampSettleNanos + testing::kSecond, true},
      {"times in the future", -10 * testing::kSecond, false},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    fs::create_symlink(noto("NotoSansThai-Regular.ttf"), dir.path() / "NotoSansThai-Regular.ttf");
    FontSettingsSnapshot s;
    s.translation_font_dirs = {dir.path().string()};
    clock_.hold_at(testing::nanos_after(testing::newest_stamp_time(script_font_folders(s)), c.after));
    const ShapingFaceHandle face = FaceCache::load((dir.path() / "NotoSansThai-Regular.ttf").string(), 0);
    for (int call = 0; call < 3; ++call) {
      const std::uint64_t checks = script_font_file_checks();
      const auto runs = find_script_font("ไทย", false, s);
      ASSERT_EQ(runs.size(), 1u) << c.what;
      EXPECT_EQ(runs[0].face, face) << c.what;
      if (call > 0) {
        EXPECT_EQ(script_font_file_checks() == checks, c.kept) << c.what << ", call " << call;
      }
    }
    EXPECT_EQ(script_font_folders(s).settled, c.kept) << c.what;
  }
}

// The test clock's look placed from a state's stamps agrees with the engine's settle rule: a
// state is settled a settle margin after its newest time and not a nanosecond before, and a
// time past what the clock can read saturates instead of overflowing.
TEST(SearchClockLook, NewestStampTimeFollowsTheSettleRule) {
  const auto stamp = [](std::int64_t modified_s, std::int64_t modified_ns, std::int64_t changed_s,
                        std::int64_t changed_ns) {
    return base::PathStamp{.error = 0,
                           .modified_s = modified_s,
                           .modified_ns = modified_ns,
                           .changed_s = changed_s,
                           .changed_ns = changed_ns};
  };
  const auto settled = [](const ScriptFontFolders& state, std::int64_t look) {
    return std::ranges::all_of(state.stamps, [&](const auto& st) { return base::path_stamp_settled(st, look); });
  };
  const std::int64_t year_2603 = 20'000'000'000;  // seconds
  struct Case {
    const char* what;
    ScriptFontFolders state;
    std::int64_t newest;
  };
  const Case cases[] = {
      {"a change time newest", {{stamp(1'700'000'000, 5, 1'700'000'001, 7), stamp(1'700'000'000, 900, 1'700'000'000, 1)}},
       1'700'000'001 * testing::kSecond + 7},
      {"a modification time newest", {{stamp(1'700'000'002, 999'999'999, 1'700'000'000, 0)}},
       1'700'000'002 * testing::kSecond + 999'999'999},
      {"errors have no times", {{base::PathStamp{.error = ENOENT}, stamp(1'600'000'000, 0, 1'600'000'000, 3)}},
       1'600'000'000 * testing::kSecond + 3},
      {"dated in 2603", {{stamp(1'700'000'000, 0, 1'700'000'000, 0), stamp(year_2603, 0, year_2603, 0)}}, INT64_MAX},
      {"no times", {{base::PathStamp{.error = ENOENT}}}, INT64_MIN},
  };
  for (const Case& c : cases) {
    const std::int64_t newest = testing::newest_stamp_time(c.state);
    EXPECT_EQ(newest, c.newest) << c.what;
    if (newest == INT64_MAX || newest == INT64_MIN) continue;
    EXPECT_TRUE(settled(c.state, testing::nanos_after(newest, base::kPathStampSettleNanos))) << c.what;
    EXPECT_FALSE(settled(c.state, testing::nanos_after(newest, base::kPathStampSettleNanos - 1))) << c.what;
  }
  // A file dated past the clock's range is never settled within it.
  EXPECT_FALSE(settled(cases[3].state, testing::nanos_after(INT64_MAX, base::kPathStampSettleNanos)));
}

// A font copied in under a temporary name and renamed into place right after a look, on a file
// system whose clock ticks coarsely: the rename leaves the folder's stamp as the look saw it.
// Simulated over the real stamps: every time from the test's start on reads as the start of
// one tick that lasts the whole test, and each look is judged at a time within or after it.
TEST_F(ShapingRoot, AFontRenamedIntoPlaceWithinOneTickOfACoarseClockIsFoundOnTheNextCall) {
  const std::int64_t tick = base::system_clock().wall_unix_nanos() / testing::kSecond * testing::kSecond;
  test_support::TempDir scratch;
  const fs::path dir = scratch / "fonts";
  FontSettingsSnapshot s;
  s.translation_font_dirs = {dir.string()};
  const auto coarse = [&](std::int64_t since_tick) {
    ScriptFontFolders state = script_font_folders(s);
    state.settled = true;
    for (base::PathStamp& st : state.stamps) {
      if (st.error == 0 && st.modified_s * testing::kSecond + st.modified_ns >= tick) {
        st.modified_s = tick / testing::kSecond;
        st.modified_ns = 0;
      }
      if (st.error == 0 && st.changed_s * testing::kSecond + st.changed_ns >= tick) {
        st.changed_s = tick / testing::kSecond;
        st.changed_ns = 0;
      }
      state.settled = state.settled && base::path_stamp_settled(st, tick + since_tick);
    }
    return state;
  };
  const std::string lao = "\u0EA5";  // no font of the root has it
  const auto face_at = [&](std::int64_t since_tick) -> ShapingFaceHandle {
    const auto runs = find_script_font(lao, false, s, coarse(since_tick));
    return runs.size() == 1 ? runs[0].face : nullptr;
  };
  const fs::path font = dir / "NotoSansLao-Regular.ttf";
  // The temporary name is as long as the final one, so that no file system's folder size
  // tells the rename either.
  const fs::path temporary = dir / "NotoSansLao-Regular.tmp";

  fs::create_directory(dir);
  EXPECT_EQ(face_at(testing::kSecond / 5), nullptr);
  fs::copy_file(noto("NotoSansLao-Regular.ttf"), temporary);
  EXPECT_EQ(face_at(testing::kSecond / 2), nullptr);
  const ScriptFontFolders before_rename = coarse(testing::kSecond / 2);
  fs::rename(temporary, font);
  ASSERT_EQ(coarse(testing::kSecond / 2).stamps, before_rename.stamps) << "the simulated clock hides the rename";
  const ShapingFaceHandle found = FaceCache::load(font.string(), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(face_at(testing::kSecond / 2), found);
  EXPECT_EQ(face_at(3 * testing::kSecond / 2), found);
  // Past the margin the folder has settled: the answer is kept and a call checks no file.
  EXPECT_EQ(face_at(3 * testing::kSecond), found);
  const std::uint64_t checks = script_font_file_checks();
  EXPECT_EQ(face_at(3 * testing::kSecond), found);
  EXPECT_EQ(script_font_file_checks(), checks);
}

// A translation folder holding a symbolic link to a font in another folder: the link's target
// appearing and going leaves the link's folder as it was, yet each is seen on the next call, and
// the kept answer always equals a fresh search's (the settings set again). The link is found
// under its script's file name, or under any font file's name by the folder's listing.
TEST_F(ShapingRoot, AFontAppearingOrGoingBehindALinkIsSeenOnTheNextCall) {
  for (const char* link_name : {"NotoSansLao-Regular.ttf", "any.OTC"}) {
    SCOPED_TRACE(link_name);
    test_support::TempDir dir;
    test_support::TempDir elsewhere;
    check_link_target_steps(dir, elsewhere, dir / link_name);
  }
}

// A folder the search can stamp but not list (here: no descriptor free for the listing) may
// hold a link it reaches by name: nothing is kept under that state, so the link's target going
// away afterwards is seen, as a fresh search sees it.
TEST_F(ShapingRoot, AFolderThatCannotBeListedKeepsNoAnswer) {
  test_support::TempDir dir;
  test_support::TempDir elsewhere;
  const fs::path target = elsewhere / "lao.ttf";
  fs::copy_file(noto("NotoSansLao-Regular.ttf"), target);
  const fs::path link = dir / "NotoSansLao-Regular.ttf";
  fs::create_symlink(target, link);
  FontSettingsSnapshot s;
  s.translation_font_dirs = {dir.path().string()};
  const std::string lao = "\u0EA5";
  const ShapingFaceHandle found = FaceCache::load(link.string(), 0);
  ASSERT_NE(found, nullptr);
  const auto face_of = [&](const ScriptFontFolders& state) {
    const auto runs = find_script_font(lao, false, s, state);
    return runs.size() == 1 ? runs[0].face : nullptr;
  };
  // Found and kept. (This also has the sanitizer runtime meet the clock's dynamic type, which
  // it checks with a pipe the first time, before no descriptor is left.)
  EXPECT_EQ(face_of(script_font_folders(s)), found);
  // A thread of its own, so the folders are listed afresh on its first call.
  std::thread([&] {
    ScriptFontFolders state;
    {
      test_support::NoFreeDescriptors none_free;
      state = script_font_folders(s);
    }
    EXPECT_FALSE(state.settled);
    EXPECT_EQ(face_of(state), found);
    fs::remove(target);
    const ScriptFontFolders after = script_font_folders(s);
    EXPECT_TRUE(after.settled);
    EXPECT_EQ(face_of(after), nullptr);
    FontSettings::set_translation_font_dirs(FontSettings::snapshot().translation_font_dirs);
    EXPECT_EQ(face_of(script_font_folders(s)), nullptr) << "fresh";
  }).join();
}

// A search whose own listing of a translation folder fails (here: no descriptor free for it)
// gives its answer for that call only. The folder's state is read without a descriptor (its
// links were listed by an earlier call on this thread and its stamp has not moved), so it stays
// settled: only the search itself can tell its answer may be missing a font, one that no script
// table names and the folder's listing alone reaches.
TEST_F(ShapingRoot, ASearchWhoseFolderListingFailedKeepsNoAnswer) {
  test_support::TempDir dir;
  const fs::path font = dir / "any.ttf";
  fs::copy_file(noto("NotoSansLao-Regular.ttf"), font);
  FontSettingsSnapshot s;
  s.translation_font_dirs = {dir.path().string()};
  const std::string lao = "\u0EA5";
  const auto face_of = [&](const std::string& text) {
    const auto runs = find_script_font(text, false, s);
    return runs.size() == 1 ? runs[0].face : nullptr;
  };
  // Other texts first: the folder's links are listed on this thread, the process's system font
  // list is made, and the Other row's font, which a Lao search tries on its way to the
  // listing, is read, so that the shortage below meets nothing but the search's listing.
  (void)system_font_files();
  ASSERT_EQ(face_of("a"), system_face("NotoSans-Regular.ttf"));
  ASSERT_TRUE(script_font_folders(s).settled);

  const std::uint64_t failed = script_font_failed_reads();
  ShapingFaceHandle during;
  {
    test_support::NoFreeDescriptors none_free;
    during = face_of(lao);
  }
  EXPECT_EQ(during, nullptr);
  EXPECT_EQ(script_font_failed_reads(), failed + 1);
  const ShapingFaceHandle found = FaceCache::load(font.string(), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(face_of(lao), found) << "the next call lists the folder again";
  const std::uint64_t checks = script_font_file_checks();
  EXPECT_EQ(face_of(lao), found) << "kept";
  EXPECT_EQ(script_font_file_checks(), checks) << "kept";
  EXPECT_EQ(script_font_failed_reads(), failed + 1);
  FontSettings::set_translation_font_dirs(FontSettings::snapshot().translation_font_dirs);
  EXPECT_EQ(face_of(lao), found) << "fresh";
}

// A read that fails, rather than answering that a path names nothing, keeps nothing: here a
// link in the Android font folder (which the search reaches by name and never lists) with a
// script table's name, whose target has a name too long to look up. Its stamp is a failed
// read, so the folders' state is never settled; and a search that meets it (under a state a
// caller read as settled, so that only the search's own rule is at work) gives its answer for
// that call only.
TEST_F(ShapingRoot, AFailedMetadataReadKeepsNothing) {
  root_.link("/system/fonts/NotoSansLao-Regular.ttf", fs::temp_directory_path() / std::string(300, 'n') / "lao.ttf");
  const FontSettingsSnapshot none;
  const std::string lao = "\u0EA5";
  EXPECT_FALSE(script_font_folders(none).settled);

  const ScriptFontFolders settled{.stamps = {}, .settled = true};
  for (int call = 0; call < 2; ++call) {
    const std::uint64_t failed = script_font_failed_reads();
    const std::uint64_t checks = script_font_file_checks();
    EXPECT_TRUE(find_script_font(lao, false, none, settled).empty()) << call;
    EXPECT_EQ(script_font_failed_reads(), failed + 1) << call;
    EXPECT_GT(script_font_file_checks(), checks) << call << ": searched again";
  }
}

// The search reads only entries with a font file's name, so only links of such names are
// stamped: a folder full of links of other names costs a call nothing more.
TEST_F(ShapingRoot, OnlyLinksWithAFontFilesNameAreStamped) {
  test_support::TempDir dir;
  FontSettingsSnapshot s;
  s.translation_font_dirs = {dir.path().string()};
  const std::size_t before = script_font_folders(s).stamps.size();
  // Each change gets a time of its own past the look before it, so the folder is listed again.
  testing::wait_past_last_change(dir.path());
  for (int i = 0; i < 100; ++i) {
    fs::create_symlink(noto("NotoSansLao-Regular.ttf"), dir / fmt::format("note{:04}.txt", i));
  }
  fs::create_symlink(noto("NotoSansLao-Regular.ttf"), dir / "notes.ttf.txt");
  EXPECT_EQ(script_font_folders(s).stamps.size(), before);
  testing::wait_past_last_change(dir.path());
  fs::create_symlink(noto("NotoSansLao-Regular.ttf"), dir / "b.TtF");
  fs::create_symlink(noto("NotoSansLao-Regular.ttf"), dir / "c.otc");
  EXPECT_EQ(script_font_folders(s).stamps.size(), before + 2);
}

void ShapingRoot::check_link_target_steps(const test_support::TempDir& dir, const test_support::TempDir& elsewhere,
                                          const fs::path& link) {
  const fs::path target = elsewhere / "lao.ttf";
  fs::create_symlink(target, link);  // dangling
  FontSettingsSnapshot s;
  s.translation_font_dirs = {dir.path().string()};
  const std::string lao = "\u0EA5";
  const auto face_of = [&] {
    const auto runs = find_script_font(lao, false, s);
    return runs.size() == 1 ? runs[0].face : nullptr;
  };
  const auto fresh = [&] {
    FontSettings::set_translation_font_dirs(FontSettings::snapshot().translation_font_dirs);
    return face_of();
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool found;
  };
  const Step steps[] = {
      {"a dangling link", [] {}, false},
      {"its target created", [&] { fs::copy_file(noto("NotoSansLao-Regular.ttf"), target); }, true},
      {"its target removed", [&] { fs::remove(target); }, false},
  };
  for (const Step& step : steps) {
    testing::wait_past_last_change(elsewhere.path());
    step.change();
    const ShapingFaceHandle kept = face_of();
    EXPECT_EQ(kept, step.found ? FaceCache::load(link.string(), 0) : nullptr) << step.what;
    const std::uint64_t checks = script_font_file_checks();
    EXPECT_EQ(face_of(), kept) << step.what;
    EXPECT_EQ(script_font_file_checks(), checks) << step.what << ": kept";
    EXPECT_EQ(fresh(), kept) << step.what;
  }
}

// Answers are kept across calls: the same text searched again makes no file check and finds
// the same faces; other settings, settings set again or another font root search afresh.
TEST_F(ShapingRoot, KeptAnswersMakeNoFileChecksUntilTheFontsChange) {
  const std::string text = "สวัสดี مرحبا 5";
  FontSettingsSnapshot s;
  const auto faces = [&](const FontSettingsSnapshot& settings) {
    std::vector<ShapingFaceHandle> out;
    for (const auto& run : find_script_font(text, false, settings)) out.push_back(run.face);
    return out;
  };
  const auto first = faces(s);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0], system_face("NotoSansThai-Regular.ttf"));
  const std::uint64_t checks = script_font_file_checks();
  EXPECT_EQ(faces(s), first);
  EXPECT_EQ(script_font_file_checks(), checks);

  // A translation directory with a Thai font: seen at once, as the settings differ.
  test_support::TempDir dir;
  fs::create_symlink(noto("NotoSansThai-Regular.ttf"), dir.path() / "NotoSansThai-Regular.ttf");
  s.translation_font_dirs = {dir.path().string()};
  const auto with_dir = faces(s);
  EXPECT_GT(script_font_file_checks(), checks);
  ASSERT_FALSE(with_dir.empty());
  EXPECT_EQ(with_dir[0], FaceCache::load((dir.path() / "NotoSansThai-Regular.ttf").string(), 0));
  EXPECT_EQ(faces(FontSettingsSnapshot{}), first);

  // Settings set again: searched afresh (same answers here).
  const std::uint64_t before_set = script_font_file_checks();
  FontSettings::set_translation_font_dirs(FontSettings::snapshot().translation_font_dirs);
  EXPECT_EQ(faces(FontSettingsSnapshot{}), first);
  EXPECT_GT(script_font_file_checks(), before_set);

  // Another font root, the Thai font under another name: the kept answers are not used under it.
  {
    testing::FontRoot other;
    const fs::path vf = other.link("/system/fonts/NotoSansThai-VF.ttf", noto("NotoSansThai-Regular.ttf"));
    const auto runs = find_script_font("ไทย", false, FontSettingsSnapshot{});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].face, FaceCache::load(vf.string(), 0));
  }
}

// Threads searching under two settings at once, so the kept answers are dropped and made again
// while others read them (run under ThreadSanitizer too): every call gets its settings' answer.
TEST_F(ShapingRoot, SearchThreadsShareTheKeptAnswers) {
  test_support::TempDir dir;
  fs::create_symlink(noto("NotoSansThai-Regular.ttf"), dir.path() / "NotoSansThai-Regular.ttf");
  FontSettingsSnapshot plain;
  FontSettingsSnapshot with_dir;
  with_dir.translation_font_dirs = {dir.path().string()};
  const std::string text = "ไทย नमस्ते";
  const auto faces = [&](const FontSettingsSnapshot& settings) {
    std::vector<ShapingFaceHandle> out;
    for (const auto& run : find_script_font(text, false, settings)) out.push_back(run.face);
    return out;
  };
  const std::vector<ShapingFaceHandle> expected[2] = {faces(plain), faces(with_dir)};
  ASSERT_NE(expected[0], expected[1]);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const int which = (i + t) % 2;
        if (faces(which == 0 ? plain : with_dir) != expected[which]) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(FaceCache, FailuresStayAndSpecialFilesAreRefused) {
  test_support::TempDir dir;
  const fs::path late = dir.path() / "late.ttf";
  EXPECT_EQ(FaceCache::load(late.string(), 0), nullptr);
  fs::copy_file(testing::box_font("box_latin.ttf"), late);
  EXPECT_EQ(FaceCache::load(late.string(), 0), nullptr);  // still the cached failure
  // A FIFO is not read (it would block): an empty answer at once.
  const fs::path fifo = dir.path() / "fifo.ttf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FaceCache::load(fifo.string(), 0), nullptr);
  // Success is cached by (path, face index); paths compare by component.
  const std::string box = testing::box_font("box_pair.ttc").string();
  const auto face0 = FaceCache::load(box, 0);
  ASSERT_TRUE(face0);
  EXPECT_EQ(FaceCache::load(box, 0), face0);
  const auto face1 = FaceCache::load(box, 1);
  ASSERT_TRUE(face1);
  EXPECT_NE(face1, face0);
  const fs::path p(box);
  EXPECT_EQ(FaceCache::load((p.parent_path() / "." / p.filename()).string(), 0), face0);
  EXPECT_TRUE(face0->has_glyph(U'A'));
  EXPECT_FALSE(face0->has_glyph(U'\u0915'));
  EXPECT_TRUE(face1->has_glyph(U'\u0915'));
  EXPECT_EQ(face1->face_index(), 1u);
  // CFF2 outlines are accepted here, unlike in the font set.
  EXPECT_TRUE(FaceCache::load(testing::box_font("box_cff2.otf").string(), 0));
}

TEST(ShapeWithHarfBuzz, EqualsTheCommandLineShaper) {
  // Expected values from:
  //   hb-shape --font-funcs=ot --font-size=upem --no-glyph-names --output-format=json
  //            [--direction=rtl] /usr/share/fonts/truetype/noto/FONT TEXT
  // (libharfbuzz-bin 6.0.0); the fonts have 1000 units per em, so size 1000 gives font units.
  struct Case {
    const char* font;
    const char* text;
    bool rtl;
    std::vector<ShapedGlyph> glyphs;  // advance, x offset, y offset, glyph
  };
  const std::vector<Case> cases = {
      {"NotoSansDevanagari-Regular.ttf", "नमस्ते", false,
       {{555, 0, 0, 44}, {598, 0, 0, 50}, {389, 0, 0, 215}, {570, 0, 0, 40}, {0, 0, 0, 75}}},
      {"NotoSansDevanagari-Regular.ttf", "कि र्क", false,
       {{259, 0, 0, 607}, {762, 0, 0, 25}, {260, 0, 0, 3}, {762, 0, 0, 25}, {0, -221, 0, 181}}},
      {"NotoSansThai-Regular.ttf", "สวัสดี", false,
       {{572, 0, 0, 110}, {492, 0, 0, 134}, {0, 10, 0, 45}, {572, 0, 0, 110}, {616, 0, 0, 12}, {0, 0, 0, 94}}},
      {"NotoSansArabic-Regular.ttf", "سلام", true, {{484, 0, 0, 769}, {599, 0, 0, 705}, {784, 0, 0, 1077}}},
      {"NotoSansArabic-Regular.ttf", "بِسْمِ", true,
       {{0, 139, 0, 608}, {562, 0, 0, 770}, {0, 301, -126, 1217}, {850, 0, 0, 1079}, {0, -35, -191, 608}, {269, 0, 0, 102}}},
  };
  for (const auto& c : cases) {
    if (!fs::exists(noto(c.font))) GTEST_SKIP() << "fonts-noto-core is not installed";
    const auto face = FaceCache::load(noto(c.font).string(), 0);
    ASSERT_TRUE(face);
    const auto shaped = shape_with_harfbuzz(*face, c.text, 1000.0f, 1.0f, c.rtl);
    ASSERT_TRUE(shaped);
    EXPECT_EQ(shaped->first, c.glyphs) << c.text;
    float sum = 0;
    for (const auto& g : c.glyphs) sum += g.x_advance;
    EXPECT_EQ(shaped->second, sum);
    // Positions scale with size / units per em; x also with the horizontal scale.
    const auto half = shape_with_harfbuzz(*face, c.text, 20.0f, 0.5f, c.rtl);
    ASSERT_TRUE(half);
    ASSERT_EQ(half->first.size(), c.glyphs.size());
    for (std::size_t i = 0; i < c.glyphs.size(); ++i) {
      EXPECT_FLOAT_EQ(half->first[i].x_advance, c.glyphs[i].x_advance * 0.01f);
      EXPECT_FLOAT_EQ(half->first[i].x_offset, c.glyphs[i].x_offset * 0.01f);
      EXPECT_FLOAT_EQ(half->first[i].y_offset, c.glyphs[i].y_offset * 0.02f);
    }
  }
}

TEST(StripShapingControls, RemovesOnlyTheControls) {
  EXPECT_EQ(strip_shaping_controls("a\u00ADb\u200Bc\u200Ed\u200Fe\u202Af\u202Eg\u2060h\u2066i\u2069j\uFEFF"),
            "abcdefghij");
  const std::string kept = "\u061C\u2061\u2064\u200C\u200D\u0915";
  EXPECT_EQ(strip_shaping_controls(kept), kept);
}

TEST(CropCoverage, SmallestInkRectangleRelativeToMarginAndBaseline) {
  // 6 x 4 canvas, ink at (2, 1) and (4, 2).
  std::vector<std::uint8_t> canvas(24, 0);
  canvas[1 * 6 + 2] = 7;
  canvas[2 * 6 + 4] = 9;
  const auto crop = crop_coverage(canvas, 6, 4, 3, 12.5f, 2);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width, 3u);
  EXPECT_EQ(crop->height, 2u);
  EXPECT_EQ(crop->coverage, (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 9}));
  EXPECT_EQ(crop->offset_x, -1);
  EXPECT_EQ(crop->offset_y, -1);
  EXPECT_EQ(crop->advance, 12.5f);
  EXPECT_FALSE(crop_coverage(std::vector<std::uint8_t>(24, 0), 6, 4, 3, 1.0f, 2));
}

TEST(ShapedRun, Margins) {
  EXPECT_EQ(shaped_run_margins(10.0f), (ShapedRunMargins{10, 18, 14}));
  EXPECT_EQ(shaped_run_margins(40.0f), (ShapedRunMargins{20, 36, 28}));
  EXPECT_EQ(shaped_run_margins(41.0f), (ShapedRunMargins{21, 37, 29}));
}

TEST_F(ShapingRoot, ShapeAndMeasureEdgeCases) {
  const std::string deva = "नमस्ते";
  const auto shaped = shape_complex_run(deva, false, 24.0f, 1.0f);
  ASSERT_TRUE(shaped);
  const auto measured = measure_complex_run(deva, false, 24.0f, 1.0f);
  ASSERT_TRUE(measured);
  EXPECT_FLOAT_EQ(*measured, (555 + 598 + 389 + 570) * 0.024f);
  EXPECT_EQ(shaped->advance, *measured);
  EXPECT_LT(shaped->offset_y, 0);  // ink above the baseline
  EXPECT_GT(shaped->offset_y, -40);
  EXPECT_EQ(shaped->coverage.size(), static_cast<std::size_t>(shaped->width) * shaped->height);
  EXPECT_LE(shaped->width, static_cast<std::uint32_t>(std::ceil(*measured)) + 4);

  // Spaces: glyphs without ink give no bitmap, yet an advance.
  EXPECT_FALSE(shape_complex_run("   ", false, 24.0f, 1.0f));
  const auto spaces = measure_complex_run("   ", false, 24.0f, 1.0f);
  ASSERT_TRUE(spaces);
  EXPECT_GT(*spaces, 0.0f);

  // Sizes below 1 or not finite, and texts of controls only: none, and 0 measured.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float size : {0.5f, 0.0f, -3.0f, nan, inf}) {
    EXPECT_FALSE(shape_complex_run(deva, false, size, 1.0f)) << size;
    EXPECT_EQ(measure_complex_run(deva, false, size, 1.0f), 0.0f) << size;
  }
  EXPECT_FALSE(shape_complex_run("\u200B\uFEFF", false, 24.0f, 1.0f));
  EXPECT_EQ(measure_complex_run("\u200B\uFEFF", false, 24.0f, 1.0f), 0.0f);
  // Only a joiner control: stripped text left, but no direction run.
  EXPECT_EQ(measure_complex_run("\u2061", false, 24.0f, 1.0f), 0.0f);
  // No font for the text: none from both.
  EXPECT_FALSE(shape_complex_run("\uE000", false, 24.0f, 1.0f));
  EXPECT_FALSE(measure_complex_run("\uE000", false, 24.0f, 1.0f));

  // Horizontal scale: 0, negative, NaN and infinity count as 1; 10 as 4; 0.01 as 0.1.
  for (float scale : {0.0f, -2.0f, nan, inf}) EXPECT_EQ(measure_complex_run(deva, false, 24.0f, scale), measured) << scale;
  EXPECT_EQ(measure_complex_run(deva, false, 24.0f, 10.0f), measure_complex_run(deva, false, 24.0f, 4.0f));
  EXPECT_EQ(measure_complex_run(deva, false, 24.0f, 0.01f), measure_complex_run(deva, false, 24.0f, 0.1f));
  // Squeezing moves glyphs closer without narrowing them.
  const auto squeezed = shape_complex_run(deva, false, 24.0f, 0.5f);
  ASSERT_TRUE(squeezed);
  EXPECT_LT(squeezed->width, shaped->width);
  EXPECT_EQ(squeezed->height, shaped->height);
}

TEST_F(ShapingRoot, LongRunIsClippedAtTheCanvasEdgeButKeepsItsAdvance) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "नमस्ते ";
  const auto measured = measure_complex_run(text, false, 100.0f, 1.0f);
  ASSERT_TRUE(measured);
  EXPECT_GT(*measured, 2.0f * kShapedRunMaxWidth);
  const auto shaped = shape_complex_run(text, false, 100.0f, 1.0f);
  ASSERT_TRUE(shaped);
  EXPECT_EQ(shaped->advance, *measured);
  EXPECT_LE(shaped->width, kShapedRunMaxWidth - shaped_run_margins(100.0f).left);
  EXPECT_GT(shaped->width, kShapedRunMaxWidth - 200);
  EXPECT_LE(shaped->height, kShapedRunMaxHeight);
}

TEST_F(ShapingRoot, MixedDirectionsShapeIntoOneBitmap) {
  const auto mixed = shape_complex_run("abc سلام def", false, 24.0f, 1.0f);
  ASSERT_TRUE(mixed);
  const auto a = measure_complex_run("abc ", false, 24.0f, 1.0f);
  const auto b = measure_complex_run("سلام", false, 24.0f, 1.0f);
  const auto c = measure_complex_run(" def", false, 24.0f, 1.0f);
  ASSERT_TRUE(a && b && c);
  EXPECT_FLOAT_EQ(mixed->advance, *a + *b + *c);
  // A right-to-left paragraph gives the same advance.
  EXPECT_FLOAT_EQ(*measure_complex_run("abc سلام def", true, 24.0f, 1.0f), mixed->advance);
}

// The ink of a drawn run split at empty columns, left to right; for each part, whether it
// opens to the right: the ink of its middle row lies left of the part's centre, as in "(",
// "[", "{", "<" and "«".
std::vector<bool> parts_opening_right(const ShapedRunBitmap& run) {
  std::vector<bool> out;
  const auto ink = [&](std::uint32_t x, std::uint32_t y) { return run.coverage[std::size_t{y} * run.width + x]; };
  std::uint32_t x = 0;
  while (x < run.width) {
    const auto empty = [&](std::uint32_t c) {
      for (std::uint32_t y = 0; y < run.height; ++y) {
        if (ink(c, y) != 0) return false;
      }
      return true;
    };
    if (empty(x)) {
      ++x;
      continue;
    }
    const std::uint32_t x0 = x;
    while (x < run.width && !empty(x)) ++x;
    std::uint32_t y0 = run.height, y1 = 0;
    for (std::uint32_t c = x0; c < x; ++c) {
      for (std::uint32_t y = 0; y < run.height; ++y) {
        if (ink(c, y) == 0) continue;
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    const std::uint32_t mid = (y0 + y1) / 2;
    double sum = 0, weight = 0;
    for (std::uint32_t c = x0; c < x; ++c) {
      sum += static_cast<double>(c) * ink(c, mid);
      weight += ink(c, mid);
    }
    out.push_back(weight > 0 && sum / weight < (x0 + x - 1) / 2.0);
  }
  return out;
}

TEST_F(ShapingRoot, BracketsInRightToLeftRunsOpenTowardTheirContents) {
  // Drawn right to left, "ب (ب) ب" shows letter, bracket, letter, bracket, letter; the left
  // bracket opens to the right and the right one to the left, whatever kind of bracket.
  for (const char* brackets : {"()", "[]", "{}", "<>", "\u00AB\u00BB"}) {
    const std::string pair(brackets);
    const std::size_t half = pair.size() / 2;
    const std::string text = "ب " + pair.substr(0, half) + "ب" + pair.substr(half) + " ب";
    for (const bool rtl_paragraph : {true, false}) {
      SCOPED_TRACE(text + (rtl_paragraph ? ", right-to-left paragraph" : ", left-to-right paragraph"));
      const auto run = shape_complex_run(text, rtl_paragraph, 48.0f, 1.0f);
      ASSERT_TRUE(run);
      const std::vector<bool> parts = parts_opening_right(*run);
      ASSERT_EQ(parts.size(), 5u);
      EXPECT_TRUE(parts[1]) << "the left bracket opens to the right";
      EXPECT_FALSE(parts[3]) << "the right bracket opens to the left";
    }
  }
}

// Two threads shaping through one cached face (run under ThreadSanitizer too).
TEST_F(ShapingRoot, ShapingThreadsShareOneFace) {
  const std::string text = "नमस्ते दुनिया";
  const auto expected = shape_complex_run(text, false, 20.0f, 1.0f);
  ASSERT_TRUE(expected);
  std::vector<std::optional<ShapedRunBitmap>> results(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto r = shape_complex_run(text, false, 20.0f + static_cast<float>(i % 3), 1.0f);
        if (i == 0) results[static_cast<std::size_t>(t)] = std::move(r);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(results[0], expected);
  EXPECT_EQ(results[1], expected);
}

}  // namespace
}  // namespace brv::text
