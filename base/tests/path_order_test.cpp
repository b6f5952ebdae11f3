// Tests of the path order that sorts file lists built from directory listings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brenvoria/base/file.h"

namespace brv::base {
namespace {

using std::filesystem::path;

TEST(PathOrder, PairsCompareComponentByComponent) {
  const struct {
    const char* a;
    const char* b;
    bool less;  // a before b
  } cases[] = {
      {"fonts/a.ttf", "fonts/b.ttf", true},
      {"fonts/b.ttf", "fonts/a.ttf", false},
      {"fonts/a.ttf", "fonts/a.ttf", false},
      {"a/z", "a.b/c", true},             // "a" < "a.b" although '/' > '.' as bytes of the whole text
      {"abc/x", "ab/x", false},           // prefix component first
      {"ab", "abc", true},
      {"dir", "dir/file", true},          // a path that is a prefix of the other first
      {"/z", "a", true},                  // the root before any named component
      {"a", "/a", false},
      {"x//y/", "x/y", false},            // empty components do not count: equal
      {"x/y", "x//y/", false},
      {"x/./y", "x/y", false},
      {"\xc3\xa9.ttf", "z.ttf", false},   // bytes compare unsigned: 0xC3 after 'z'
      {"Z.ttf", "a.ttf", true},           // byte order, not letter case
      {"", "a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_order_less(path(c.a), path(c.b)), c.less) << c.a << " vs " << c.b;
}

TEST(PathOrder, SortIsStableForEqualPaths) {
  std::vector<path> paths = {"d/b.ttf", "d//a.ttf", "d/a.ttf", "d/A.ttf", "d/./a.ttf"};
  sort_paths(paths);
  const std::vector<path> want = {"d/A.ttf", "d//a.ttf", "d/a.ttf", "d/./a.ttf", "d/b.ttf"};
  EXPECT_EQ(paths, want);
  std::vector<path> none;
  sort_paths(none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace brv::base
