// Path redaction: the markers' order, skipped short paths, non-UTF-8 paths, and the cut at a
// character boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/capi/redact.h"

namespace brv::capi {
namespace {

TEST(RedactPaths, MarkersInOrder) {
  // The opened root lies inside the given game directory: it goes first, so it keeps its
  // whole path in one marker. The save root and a lone "/" follow.
  const std::vector<PathMarker> paths = {{"/games/vn/data", "<game>"}, {"/games/vn", "<game>"},
                                         {"/home/u/saves", "<save>"}, {"/", "<cache>"},
                                         {"", "<cache>"}};
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"open /games/vn/data/a.png failed", "open <game>/a.png failed"},
      {"/games/vn/x and /games/vn/data/y", "<game>/x and <game>/y"},
      {"write /home/u/saves/save001.sav: /home/u/saves", "write <save>/save001.sav: <save>"},
      {"/GAMES/VN stays: case matters", "/GAMES/VN stays: case matters"},
      {"/usr/share and / stay", "/usr/share and / stay"},
      {"/games/vn/games/vn/", "<game><game>/"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_paths(c.text, paths), c.want) << c.text;
}

TEST(RedactPaths, PathsThatAreNotUtf8MatchTheirReplacedText) {
  const std::vector<PathMarker> paths = {{std::string("/g\xff"), "<game>"}};
  EXPECT_EQ(redact_paths("at /g\xEF\xBF\xBD/x", paths), "at <game>/x");
  EXPECT_EQ(redact_paths("at /g\xff/x", paths), "at /g\xff/x");
}

TEST(RedactPaths, CutAtACharacterBoundary) {
  const std::vector<PathMarker> none;
  EXPECT_EQ(redact_paths(std::string(600, 'a'), none), std::string(512, 'a'));
  EXPECT_EQ(redact_paths(std::string(512, 'a'), none).size(), 512u);
  // A three-byte character starting at byte 511 or 510 would cross the limit: it goes whole.
  for (const std::size_t at : {510u, 511u}) {
    const std::string text = std::string(at, 'a') + "\xE3\x81\x82" + "tail";
    EXPECT_EQ(redact_paths(text, none), std::string(at, 'a')) << at;
  }
  // Starting at byte 509 it ends at 512 and stays.
  const std::string fits = std::string(509, 'a') + "\xE3\x81\x82" + "tail";
  EXPECT_EQ(redact_paths(fits, none), fits.substr(0, 512));
  // The cut comes after redaction: a long path shrinks into its marker first.
  const std::vector<PathMarker> long_root = {{"/" + std::string(600, 'd'), "<save>"}};
  EXPECT_EQ(redact_paths("x /" + std::string(600, 'd') + "/f", long_root), "x <save>/f");
}

}  // namespace
}  // namespace brv::capi
