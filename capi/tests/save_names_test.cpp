// Tests of the save-file naming rules, the save listing and the case-insensitive lookup, the
// directory helpers against real temporary directories.
#include "brenvoria/capi/save_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "brenvoria/base/file.h"
#include "brenvoria/test_support/temp_dir.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;

// Slot 0 is the quick save; others are zero-padded to three digits, and wider numbers are written
// whole, up to the largest 32-bit value.
TEST(SaveFileName, QuickSaveAndNumberedSlots) {
  EXPECT_EQ(save_file_name(0), "quicksave.sav");
  EXPECT_EQ(save_file_name(1), "save001.sav");
  EXPECT_EQ(save_file_name(42), "save042.sav");
  EXPECT_EQ(save_file_name(1234), "save1234.sav");
  EXPECT_EQ(save_file_name(4294967295u), "save4294967295.sav");
}

TEST(FileNameKey, Table) {
  struct Case {
    std::string in;
    std::string key;
  };
  // The key is the last component after either '/' or '\', with Unicode white space trimmed from
  // both ends and only ASCII letters lowered. A trailing separator gives "". In the five-byte
  // case, the bytes that do not decode stop the trim, so the space before them stays.
  const std::vector<Case> cases = {
      {"Save01.SAV", "save01.sav"},
      {"C:\\Games\\Save01.lsv", "save01.lsv"},
      {"a/b\\c/D.dat", "d.dat"},
      {"dir/", ""},
      {"dir\\", ""},
      {"", ""},
      {"  Save.Dat\t\n", "save.dat"},
      {"\u00A0SAVE.SAV\u00A0", "save.sav"},                   // no-break space
      {"\u3000save01.sav\u2003", "save01.sav"},                // ideographic and em space
      {"dir/ \u00A0/ X ", "x"},                                // only the last component counts
      {"\u00C9T\u00C9.SAV", "\u00C9t\u00C9.sav"},              // É is not an ASCII letter
      {"SAVE\u200B.SAV", "save\u200B.sav"},                    // zero width space is not White_Space
      {std::string("A\xFF" "B \xC2", 5), std::string("a\xFF" "b \xC2", 5)},  // undecodable tail stops the trim
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name_key(c.in), c.key) << "input: " << c.in;
  }
}

TEST(IsSaveFileName, Table) {
  struct Case {
    std::string name;
    bool expected;
  };
  // Per these rows, .sav, .lsv and .lms pass in any case and after trimming; a leading '.' or a
  // .tmp or .bak suffix fails. Only some .dat names pass ("data.dat" does not), and names starting
  // gamesavedata pass except with .log.
  const std::vector<Case> cases = {
      {"SAVE01.SAV", true},
      {" SAVE01.SAV ", true},
      {"\u3000save01.sav", true},
      {"C:\\Games\\Save01.lsv", true},
      {"slot.LMS", true},
      {".sav", false},
      {".hidden.sav", false},
      {"save01.sav.tmp", false},
      {"save01.sav.bak", false},
      {"save.dat", true},
      {"STATUS.DAT", true},
      {"stat.dat", true},
      {"system.dat", true},
      {"sysdata.dat", true},
      {"sav.dat", true},
      {"saves.dat", true},
      {"data.dat", false},
      {"gamesavedata", true},
      {"GameSaveData_1.bin", true},
      {"gamesavedata.log", false},
      {"abc", false},
      {"a.sa", false},
      {"dir/", false},
      {"", false},
      {"save01.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_save_file_name(c.name), c.expected) << "name: " << c.name;
  }
}

// Unlike is_save_file_name, this is an exact comparison: case, white space and extra characters
// all fail.
TEST(IsDataFileName, ExactAndCaseSensitive) {
  EXPECT_TRUE(is_data_file_name("status.dat"));
  EXPECT_FALSE(is_data_file_name("STATUS.DAT"));
  EXPECT_FALSE(is_data_file_name(" save.dat"));
  EXPECT_FALSE(is_data_file_name("save.dat2"));
}

TEST(SaveSlotFromFileName, Table) {
  struct Case {
    std::string name;
    std::optional<std::int32_t> slot;
  };
  // Names starting "quick" or "qsave" give 0. Otherwise every digit before the last '.' is joined
  // ("save_1_2" gives 12, "b2.save10" gives 210). The value must fit an int32, leading zeros not
  // counting ("save" plus 100 zeros gives 0); no digits gives nullopt.
  const std::vector<Case> cases = {
      {"QuickSave.sav", 0},
      {"qsave3.dat", 0},
      {"quickly.sav", 0},
      {"save007.sav", 7},
      {"save_1_2.lsv", 12},
      {"C:\\saves\\Save12.sav", 12},
      {"slot.sav", std::nullopt},
      {"system.dat", std::nullopt},
      {"save.dat", std::nullopt},
      {"save99999999999.sav", std::nullopt},
      {"save2147483647.sav", 2147483647},
      {"save2147483648.sav", std::nullopt},
      {"save0000000000000000000000002147483647.sav", 2147483647},
      {"b2.save10.sav", 210},
      {"save12", 12},
      {"12.sav34", 12},  // digits after the last '.' are the extension
      {"", std::nullopt},
      {"save" + std::string(100, '9') + ".sav", std::nullopt},
      {"save" + std::string(100, '0') + ".sav", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(save_slot_from_file_name(c.name), c.slot) << "name: " << c.name;
  }
}

TEST(SaveSlotFromFileName, RoundTripsSaveFileName) {
  // The largest slot tried is 2147483647, since the parsed slot is an int32; a name like
  // save4294967295.sav has no slot back.
  for (const std::uint32_t slot : {0u, 1u, 9u, 10u, 999u, 1000u, 2147483647u}) {
    const std::string name = save_file_name(slot);
    EXPECT_TRUE(is_save_file_name(name)) << name;
    EXPECT_EQ(save_slot_from_file_name(name), static_cast<std::int32_t>(slot)) << name;
  }
}

// A fresh temporary directory per test, removed afterwards.
class SaveDirTest : public ::testing::Test {
 protected:
  // Creates a regular file from raw name bytes.
  void touch(const fs::path& dir, const std::string& raw_name, const std::string& content = "x") {
    // The path is built from the raw bytes, so names that are not UTF-8 reach the file system
    // unchanged. A failing ASSERT here returns only from this helper, not from the test.
    const fs::path p = dir / fs::path{raw_name};
    ASSERT_TRUE(base::write_file_atomic(p, content).has_value()) << p;
  }
  // Same as above, in the test's own temporary directory.
  void touch(const std::string& raw_name, const std::string& content = "x") { touch(root_, raw_name, content); }

  static std::vector<std::string> names(const std::vector<SaveListingEntry>& entries) {
    std::vector<std::string> out;
    for (const SaveListingEntry& e : entries) out.push_back(e.name);
    return out;
  }

  test_support::TempDir tmp_;
  // Declared after tmp_, so tmp_ is built first and its path is ready here.
  const fs::path root_ = tmp_.path();
};

// An empty, missing or empty-path directory, a regular file, and a path with an embedded NUL all
// give an empty listing rather than an error.
TEST_F(SaveDirTest, ListingOfEmptyOrMissingDirectoryIsEmpty) {
  EXPECT_TRUE(list_save_files(root_).empty());
  EXPECT_TRUE(list_save_files(root_ / "missing").empty());
  EXPECT_TRUE(list_save_files(fs::path{}).empty());
  touch("save01.sav");
  EXPECT_TRUE(list_save_files(root_ / "save01.sav").empty());  // a file, not a directory
  // Two bytes: a NUL and 'x' appended to the real directory path.
  EXPECT_TRUE(list_save_files(fs::path{root_.string() + std::string("\0x", 2)}).empty());
}

// Only regular files with save names are listed. A directory, a FIFO and a symbolic link named
// like saves are left out, the link even though its target is a regular file.
TEST_F(SaveDirTest, ListsOnlyRegularSaveFilesInByteOrder) {
  touch("save010.sav");
  touch("save002.sav");
  touch("save.dat");
  touch("save1.sav");
  touch("Save1.sav");
  touch("save.tmp");
  touch("save003.sav.tmp");
  touch(".save004.sav");
  touch("readme.txt");
  touch("target.bin");
  ASSERT_EQ(::mkdir((root_ / "save01.sav").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((root_ / "target.bin").c_str(), (root_ / "save02.sav").c_str()), 0);
  ASSERT_EQ(::mkfifo((root_ / "save05.sav").c_str(), 0644), 0);

  const auto listing = list_save_files(root_);
  EXPECT_EQ(names(listing),
            (std::vector<std::string>{"Save1.sav", "save.dat", "save002.sav", "save010.sav", "save1.sav"}));
  // For names that are valid UTF-8, the display name and the raw bytes are the same.
  for (const SaveListingEntry& e : listing) EXPECT_EQ(e.name, e.raw_name);
}

TEST_F(SaveDirTest, LeavesOutFilesDatedBefore1970) {
  touch("save001.sav");
  touch("save002.sav");
  // Leaves the access time alone and sets the modification time to one day before the epoch
  // (-86400 s).
  const timespec times[2] = {{0, UTIME_OMIT}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "save002.sav").c_str(), times, 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "save002.sav").c_str(), &st), 0);
  // Some file systems clamp such a time to 0 or later, and the case cannot be shown there.
  if (st.st_mtim.tv_sec >= 0) GTEST_SKIP() << "the file system can't store times before 1970";

  EXPECT_EQ(names(list_save_files(root_)), std::vector<std::string>{"save001.sav"});
}

TEST_F(SaveDirTest, NameThatIsNotUtf8KeepsItsRawBytes) {
  const std::string raw = "save\xFF.sav";
  touch(raw, "payload");

  const auto listing = list_save_files(root_);
  ASSERT_EQ(listing.size(), 1u);
  // The undecodable byte shows as U+FFFD (EF BF BD in UTF-8), while raw_name keeps the real bytes
  // used to open the file.
  EXPECT_EQ(listing[0].name, "save\xEF\xBF\xBD.sav");
  EXPECT_EQ(listing[0].raw_name, raw);

  const auto bytes = base::read_file_capped(root_ / fs::path{listing[0].raw_name});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "payload");
}

// Both names read as the same display text, so the test expects them in the order the directory
// gives them.
TEST_F(SaveDirTest, EntriesWithTheSameTextKeepDirectoryOrder) {
  // Two different raw names that both read as "save\uFFFD.sav".
  touch("save\xFF.sav");
  touch("save\xFE.sav");
  const auto listing = list_save_files(root_);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].name, listing[1].name);

  std::vector<std::string> dir_order;
  // The directory's own iteration order depends on the file system, so it is taken as the
  // reference, not a fixed list.
  for (const auto& e : fs::directory_iterator(root_)) dir_order.push_back(e.path().filename().string());
  ASSERT_EQ(dir_order.size(), 2u);
  EXPECT_EQ(listing[0].raw_name, dir_order[0]);
  EXPECT_EQ(listing[1].raw_name, dir_order[1]);
}

// An exact match wins over a match that differs only in case.
TEST_F(SaveDirTest, FindPrefersTheExactName) {
  touch("SAVE.DAT");
  touch("save.dat");
  EXPECT_EQ(find_file_ignoring_case(root_, "save.dat"), root_ / "save.dat");
  EXPECT_EQ(find_file_ignoring_case(root_, "SAVE.DAT"), root_ / "SAVE.DAT");
}

// For lookup, a link to a regular file counts as a file, unlike in the listing. A match by another
// case returns the link's own path, not its target's.
TEST_F(SaveDirTest, FindFollowsLinksForTheExactName) {
  touch("target.bin");
  ASSERT_EQ(::symlink((root_ / "target.bin").c_str(), (root_ / "link.dat").c_str()), 0);
  EXPECT_EQ(find_file_ignoring_case(root_, "link.dat"), root_ / "link.dat");
  EXPECT_EQ(find_file_ignoring_case(root_, "LINK.DAT"), root_ / "link.dat");
}

// With no exact match, the smallest name in byte order wins ("SAVE.DAT" before "Save.dat"); a
// longer name like "save.dat.bak" never matches.
TEST_F(SaveDirTest, FindTakesTheFirstMatchInByteOrder) {
  touch("Save.dat");
  touch("SAVE.DAT");
  touch("save.dat.bak");
  EXPECT_EQ(find_file_ignoring_case(root_, "save.dat"), root_ / "SAVE.DAT");
  EXPECT_EQ(find_file_ignoring_case(root_, "sAvE.dAt"), root_ / "SAVE.DAT");
}

// A directory that matches by name is skipped, even as the exact name, and a missing or
// non-directory base gives nullopt.
TEST_F(SaveDirTest, FindIgnoresDirectoriesAndReportsNothingFound) {
  ASSERT_EQ(::mkdir((root_ / "SAVE.DAT").c_str(), 0755), 0);
  EXPECT_EQ(find_file_ignoring_case(root_, "save.dat"), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(root_, "SAVE.DAT"), std::nullopt);
  touch("Save.Dat");
  EXPECT_EQ(find_file_ignoring_case(root_, "save.dat"), root_ / "Save.Dat");
  EXPECT_EQ(find_file_ignoring_case(root_, "other.dat"), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(root_ / "missing", "save.dat"), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(root_ / "Save.Dat", "x"), std::nullopt);  // not a directory
}

// The name must be one plain component: separators, ".", "..", "", an embedded NUL, or an absolute
// path all give nullopt, even when such a path would reach an existing file.
TEST_F(SaveDirTest, FindRefusesNamesThatLeaveTheDirectory) {
  const fs::path sub = root_ / "sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  touch("x");
  touch(sub, "y");
  EXPECT_EQ(find_file_ignoring_case(sub, "../x"), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(root_, "sub/y"), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(root_, "SUB/Y"), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(sub, ".."), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(sub, "."), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(sub, ""), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(root_, std::string("x\0.dat", 6)), std::nullopt);
  EXPECT_EQ(find_file_ignoring_case(sub, "/" + (root_ / "x").string()), std::nullopt);
  // The plain name still works.
  EXPECT_EQ(find_file_ignoring_case(sub, "Y"), sub / "y");
}

}  // namespace
}  // namespace brv::capi
