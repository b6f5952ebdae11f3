// Font file probing: the CFF2 probe's byte core and its file form, candidate offers, file
// names and stems, the family tests, the layout-table test and the directory scans.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "brenvoria/base/file.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/text/font_settings.h"
#include "brenvoria/tools/font_tables.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;
using tools::store_be32;
using tools::write_font_collection;
using tools::write_font_directory;

TEST(Cff2Probe, SingleFontsAndCollections) {
  // A collection of 20 members with CFF2 only in member 16 (the 17th): only 16 are examined.
  std::vector<std::vector<std::string>> members(20, {"cmap", "head"});
  members[16] = {"CFF2", "head"};
  EXPECT_FALSE(head_has_cff2_table(write_font_collection(members)));
  // Member 15 is the last of the sixteen examined, so a CFF2 tag there is found even though member
  // 16 still carries one as well.
  members[15] = {"CFF2"};
  EXPECT_TRUE(head_has_cff2_table(write_font_collection(members)));

  // A single font's table directory is searched whatever the position of the CFF2 record among the
  // other tags.
  EXPECT_TRUE(head_has_cff2_table(write_font_directory({"CFF2"})));
  EXPECT_TRUE(head_has_cff2_table(write_font_directory({"GSUB", "cmap", "CFF2"})));
  // The CFF tag with a trailing space is a different table and does not count as CFF2.
  EXPECT_FALSE(head_has_cff2_table(write_font_directory({"CFF ", "cmap"})));

  // A record past the first 8192 bytes: behind 512 records its tag no longer fits; behind 511
  // it ends exactly at byte 8192.
  std::vector<std::string> tags(512, "zzzz");
  tags.push_back("CFF2");
  EXPECT_FALSE(head_has_cff2_table(write_font_directory(tags)));
  // With a 12-byte directory header and 16-byte records, 511 fillers put the CFF2 tag at bytes
  // 8188 to 8191. With 512 fillers it starts at 8204, outside the window.
  tags.erase(tags.begin());
  EXPECT_TRUE(head_has_cff2_table(write_font_directory(tags)));

  // A member offset near 2^32 must not wrap past the bounds check.
  auto far = write_font_collection({{"CFF2"}});
  // Byte 12 of the collection header holds the first member's offset. A 32-bit sum of this offset
  // and the directory size would wrap to a small value.
  store_be32(far, 12, 0xFFFFFFF0u);
  EXPECT_FALSE(head_has_cff2_table(far));

  // Zero members, a short header, a count claiming more records than the bytes hold.
  auto none = write_font_collection({{"CFF2"}});
  // Byte 8 is the collection's member count; with zero members there is nothing to examine.
  store_be32(none, 8, 0);
  EXPECT_FALSE(head_has_cff2_table(none));
  // Fifteen bytes stop one byte short of completing the first member's offset after the 12-byte
  // collection header.
  EXPECT_FALSE(head_has_cff2_table(std::vector<std::uint8_t>(none.begin(), none.begin() + 15)));
  auto lying = write_font_directory({"cmap"});
  // Byte 4 is the high byte of the directory's table count, so the count claims tens of thousands
  // of 16-byte records in a buffer of a few dozen bytes.
  lying[4] = 0xFF;
  EXPECT_FALSE(head_has_cff2_table(lying));
  // Eleven bytes cannot hold even the 12-byte directory header.
  EXPECT_FALSE(head_has_cff2_table(std::vector<std::uint8_t>(11, 0)));
}

// The file form applies the same head-of-file window: late.ttf holds a CFF2 record, but it lies
// past the bytes read. An unreadable path, whether missing or holding an embedded NUL, gives false
// rather than an error.
TEST(Cff2Probe, ReadsOnlyTheHeadOfTheFile) {
  TempDir dir;
  std::vector<std::string> tags(512, "zzzz");
  tags.push_back("CFF2");
  write_file(dir / "late.ttf", write_font_directory(tags));
  write_file(dir / "early.ttf", write_font_directory({"CFF2"}));
  EXPECT_FALSE(font_has_cff2_outlines(dir / "late.ttf"));
  EXPECT_TRUE(font_has_cff2_outlines(dir / "early.ttf"));
  EXPECT_TRUE(font_has_cff2_outlines(testing::box_font("box_cff2.otf")));
  EXPECT_FALSE(font_has_cff2_outlines(testing::box_font("box_cff.otf")));
  EXPECT_FALSE(font_has_cff2_outlines(dir / "missing.ttf"));
  EXPECT_FALSE(font_has_cff2_outlines(std::string("a\0b.ttf", 7)));
}

TEST(PushFontCandidate, RefusesRepeatsAndNonFiles) {
  TempDir dir;
  fs::create_directories(dir / "system" / "fonts");
  fs::create_directories(dir / "product" / "fonts");
  write_file(dir / "eleven.ttf", std::vector<std::uint8_t>(11, 0));
  write_file(dir / "cff2.otf", write_font_directory({"CFF2"}));
  write_file(dir / "system/fonts/X.ttf", write_font_directory({"cmap"}));
  write_file(dir / "product/fonts/x.TTF", write_font_directory({"glyf"}));
  fs::create_symlink(dir / "eleven.ttf", dir / "link.ttf");
  fs::create_directory(dir / "dir.ttf");

  FontCandidateSet set;
  EXPECT_TRUE(push_font_candidate(set, (dir / "eleven.ttf").string()));   // 11 bytes: no CFF2
  EXPECT_FALSE(push_font_candidate(set, (dir / "link.ttf").string()));    // same canonical path
  // A font with a CFF2 table is refused as a candidate.
  EXPECT_FALSE(push_font_candidate(set, (dir / "cff2.otf").string()));
  EXPECT_FALSE(push_font_candidate(set, (dir / "dir.ttf").string()));
  EXPECT_FALSE(push_font_candidate(set, (dir / "missing.ttf").string()));
  // A path with an embedded NUL cannot name a file and is refused.
  EXPECT_FALSE(push_font_candidate(set, std::string("/tmp/a\0b.ttf", 12)));
  EXPECT_TRUE(push_font_candidate(set, (dir / "system/fonts/X.ttf").string()));
  EXPECT_FALSE(push_font_candidate(set, (dir / "product/fonts/x.TTF").string()));  // same lower-cased name
  // Only the accepted paths are listed, in the order offered and in the form passed, not
  // canonicalised.
  EXPECT_EQ(set.paths, (std::vector<std::string>{(dir / "eleven.ttf").string(), (dir / "system/fonts/X.ttf").string()}));
  // The name refusal still recorded the canonical path.
  EXPECT_TRUE(set.canonical_paths.contains(fs::canonical(dir / "product/fonts/x.TTF")));
}

TEST(FontFileNames, NamesAndStems) {
  struct Case {
    std::string path, name, stem;
  };
  // Names are the lower-cased last component. Stems drop only the final extension, and a
  // leading-dot name keeps its whole text. A trailing slash or "." is skipped, "..", the root and
  // the empty path give empty text, and so does a name that is not valid UTF-8.
  const Case cases[] = {
      {"/system/fonts/NotoSansCJK-Regular.ttc", "notosanscjk-regular.ttc", "notosanscjk-regular"},
      {"/a/b/Font.Name.TTF", "font.name.ttf", "font.name"},
      {"/a/.fonts", ".fonts", ".fonts"},
      {"/a/name.", "name.", "name"},
      {"/a/plain", "plain", "plain"},
      {"/a/b/", "b", "b"},
      {"/a/b/.", "b", "b"},
      {"/a/..", "", ""},
      {"/", "", ""},
      {"", "", ""},
      {"/a/\xff\xfe.ttf", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(font_file_name_lower(c.path), c.name) << c.path;
    EXPECT_EQ(font_file_stem_lower(c.path), c.stem) << c.path;
  }
  // The plain stem keeps the original case.
  EXPECT_EQ(font_file_stem("/x/Konatu.ttf"), "Konatu");
  EXPECT_TRUE(is_noto_cjk_file("/x/NotoSerifCJKjp-Regular.otf"));
  EXPECT_TRUE(is_noto_cjk_file("/x/NotoSansCJK-Regular.ttc"));
  EXPECT_FALSE(is_noto_cjk_file("/x/NotoSans-Regular.ttf"));
}

TEST(FontFileNames, LatinFamilies) {
  const std::pair<const char*, bool> cases[] = {
      {"roboto-regular.ttf", true}, {"notosans-regular", true},   {"notosanscjk-regular", false},
      {"notosans-cjk", false},      {"arialhb.ttc", false},       {"arial unicode ms", false},
      {"dejavusansmono", true},     {"helvetica.ttc", true},      {"sfns.ttf", true},
      {"droidsansfallback", false}, {"notosansthai-regular", false}, {"", false},
  };
  // Each name is tested as given, already lower-case. The empty name is not a Latin family.
  for (const auto& [name, latin] : cases) EXPECT_EQ(is_latin_family_name(name), latin) << name;
}

TEST(FontProbe, CanonicalPathOrSelf) {
  TempDir dir;
  write_file(dir / "a.ttf", std::vector<std::uint8_t>{1});
  fs::create_symlink(dir / "a.ttf", dir / "b.ttf");
  EXPECT_EQ(canonical_path_or_self(dir / "b.ttf"), fs::canonical(dir / "a.ttf"));
  // When canonicalisation fails, for a missing file or a path with an embedded NUL, the input
  // comes back unchanged.
  EXPECT_EQ(canonical_path_or_self(dir / "missing.ttf"), dir / "missing.ttf");
  const fs::path nul(std::string("/tmp/x\0y", 8));
  EXPECT_EQ(canonical_path_or_self(nul), nul);
}

TEST(FontProbe, LayoutTables) {
  // Either GSUB or GPOS alone is enough for the layout-table test.
  EXPECT_TRUE(has_layout_tables(write_font_directory({"GSUB"})));
  EXPECT_TRUE(has_layout_tables(write_font_directory({"cmap", "GPOS"})));
  EXPECT_FALSE(has_layout_tables(write_font_directory({"cmap", "glyf"})));
  // Only a collection's first member counts.
  EXPECT_FALSE(has_layout_tables(write_font_collection({{"cmap"}, {"GSUB"}})));
  EXPECT_TRUE(has_layout_tables(write_font_collection({{"GPOS"}, {"cmap"}})));
  EXPECT_FALSE(has_layout_tables(std::vector<std::uint8_t>(11, 0)));
  auto truncated = write_font_directory({"cmap", "GSUB"});
  // Dropping the last byte leaves the final table record incomplete, so the whole directory is
  // rejected.
  truncated.pop_back();
  EXPECT_FALSE(has_layout_tables(truncated));
  auto far = write_font_collection({{"GSUB"}});
  // The same wrapping offset as in the CFF2 probe must be rejected here too.
  store_be32(far, 12, 0xFFFFFFF0u);
  EXPECT_FALSE(has_layout_tables(far));
  EXPECT_FALSE(has_layout_tables(test_support::read_file(testing::box_font("box_pair.ttc"))));
  EXPECT_TRUE(has_layout_tables(test_support::read_file(testing::box_font("box_all_gsub.ttf"))));
}

// Extensions match without regard to case. Directories, dangling links, bare ".ttf" names and
// other extensions are skipped, while a link to a real font file is kept. Asking for shaping fonts
// also admits .otc, which raises the count to five.
TEST(FontDirectoryScan, EntriesAndOrder) {
  TempDir dir;
  for (const char* n : {"a.TTF", "b.OtC", "c.otf", "d.ttc", ".ttf", "readme.txt", "e.ttf2"}) {
    write_file(dir / n, std::vector<std::uint8_t>{0});
  }
  fs::create_directory(dir / "x.ttf");
  fs::create_symlink(dir / "c.otf", dir / "link.ttf");
  fs::create_symlink(dir / "missing", dir / "dangling.ttf");
  auto plain = base::list_font_files(dir.path());
  base::sort_paths(plain);
  EXPECT_EQ(plain, (std::vector<fs::path>{dir / "a.TTF", dir / "c.otf", dir / "d.ttc", dir / "link.ttf"}));
  auto shaping = base::list_font_files(dir.path(), true);
  EXPECT_EQ(shaping.size(), 5u);
  EXPECT_TRUE(is_shaping_font_file_entry(dir / "b.OtC"));
  EXPECT_FALSE(base::is_font_file_entry(dir / "b.OtC"));
  EXPECT_TRUE(base::list_font_files(dir / "missing").empty());

  // Paths compare component by component, so "a" sorts before "a-b" even though '-' comes before
  // '/' in byte order.
  std::vector<fs::path> paths = {"/a-b", "/a/b", "/a/a"};
  base::sort_paths(paths);
  EXPECT_EQ(paths, (std::vector<fs::path>{"/a/a", "/a/b", "/a-b"}));
}

TEST(FontDirectoryScan, SystemFontFiles) {
  // Whichever test asked first fixed the process's list: later files are not seen.
  const std::vector<std::string>& fixed = system_font_files();
  const std::vector<std::string> before = fixed;

  // The root maps absolute system paths into a temporary tree that both scans read.
  testing::FontRoot root;
  fs::create_directories(root.at("/product/fonts/x.ttf"));
  fs::create_directories(root.at("/system/fonts"));
  write_file(root.at("/product/fonts/Font.OTC"), std::vector<std::uint8_t>{0});
  write_file(root.at("/product/fonts/readme.txt"), std::vector<std::uint8_t>{0});
  write_file(root.at("/product/fonts/.ttf"), std::vector<std::uint8_t>{0});
  write_file(root.at("/system/fonts/Roboto-Regular.ttf"), std::vector<std::uint8_t>{0});
  // The product directory is listed before the system directory. A directory named x.ttf, a
  // non-font file and a bare ".ttf" are not listed.
  EXPECT_EQ(scan_system_font_files(), (std::vector<std::string>{root.at("/product/fonts/Font.OTC").string(),
                                                                root.at("/system/fonts/Roboto-Regular.ttf").string()}));
  fs::create_directories(root.at("/system_ext/fonts"));
  write_file(root.at("/system_ext/fonts/Late.ttf"), std::vector<std::uint8_t>{0});
  // A fresh scan sees the directory added afterwards, unlike the fixed list.
  EXPECT_EQ(scan_system_font_files().size(), 3u);
  // The fixed list is the same object on each call, not a copy rebuilt per call.
  EXPECT_EQ(&system_font_files(), &fixed);
  EXPECT_EQ(system_font_files(), before);
}

}  // namespace
}  // namespace brv::text
