// Directory streams: the kind of entry each step yields (links followed), hidden directories,
// font extensions, and a stream released at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "brenvoria/base/dir_stream.h"
#include "brenvoria/test_support/temp_dir.h"

namespace brv::base {
namespace {

namespace fs = std::filesystem;

// Writes one byte, so each name is a non-empty regular file.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Steps until none comes back, then checks that the stream was released at its end and stays
// empty. The names are sorted because directory listing order is not fixed.
template <class Step>
std::vector<std::string> names(const fs::path& dir, Step step) {
  auto stream = DirectoryStream::open(dir);
  std::vector<std::string> out;
  while (auto p = step(stream)) out.push_back(p->filename().string());
  EXPECT_FALSE(stream.has_value());
  EXPECT_FALSE(step(stream).has_value());  // a released stream answers none at once
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DirStreamTest, StepsPickTheirKindOfEntry) {
  test_support::TempDir tmp;
  for (const char* f : {"font.ttf.bak", "Font.TTC", ".ttf", "a.otf", "b.ttf", "c.otc", "plain"}) touch(tmp / f);
  fs::create_directory(tmp / "sub");
  fs::create_directory(tmp / ".hidden");
  fs::create_directory(tmp / "dir.ttf");
  fs::create_symlink(tmp / "sub", tmp / "linkdir");
  fs::create_symlink(tmp / "b.ttf", tmp / "link.ttf");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling.ttf");

  // A font needs a name beyond its extension and is not .otc by default. Case is ignored and a
  // link to a file counts, but a dangling link or a directory named like a font does not.
  EXPECT_EQ(names(tmp.path(), next_font_file),
            (std::vector<std::string>{"Font.TTC", "a.otf", "b.ttf", "link.ttf"}));
  // linkdir counts because links are followed; .hidden is left out.
  EXPECT_EQ(names(tmp.path(), next_subdirectory), (std::vector<std::string>{"dir.ttf", "linkdir", "sub"}));
  EXPECT_EQ(names(tmp.path(), next_filtered_file),
            (std::vector<std::string>{".ttf", "Font.TTC", "a.otf", "b.ttf", "c.otc", "font.ttf.bak", "link.ttf",
                                      "plain"}));

  auto owned = DirectoryStream::open(tmp.path());
  ASSERT_TRUE(owned);
  std::size_t regular = 0;
  while (auto p = next_regular_file(*owned)) {
    EXPECT_EQ(p->parent_path(), tmp.path());
    ++regular;
  }
  // Eight means the seven touched files plus link.ttf, which names b.ttf; the dangling link has no
  // target.
  EXPECT_EQ(regular, 8u);

  // A path that names nothing and one that names a file both give no stream.
  EXPECT_FALSE(DirectoryStream::open(tmp / "absent"));
  EXPECT_FALSE(DirectoryStream::open(tmp / "plain"));
}

}  // namespace
}  // namespace brv::base
