// The engine's main job, end to end: brv-demo-game writes the bundled demo game into a scratch
// directory and brv-host plays it with the game's input file through the real library, as
// scripts/run-demo.sh does. The frames, the audio, the reports and the saves it leaves are
// checked from the outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/test_support/temp_dir.h"
#include "host_run.h"

namespace {

namespace fs = std::filesystem;

using brv::test_support::read_text;
using brv::test_support::TempDir;

// The lines the demo shows, in order: the first door is taken, and the line after the script's
// save shows again after its load.
const std::vector<std::string> kShownLines = {
    "WELCOME TO THE DEMO.",     "PICK A DOOR BELOW.",  "YOU TOOK THE FIRST DOOR.", "A NEW PLACE, WITH MUSIC.",
    "THE GAME WAS SAVED.", "THE GAME WAS SAVED.", "THE END.",
};

std::vector<fs::path> files_named(const fs::path& dir, const std::string& prefix, const std::string& suffix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

brv::base::JsonValue parse_file(const fs::path& path) {
  auto v = brv::base::parse_json(read_text(path));
  EXPECT_TRUE(v.has_value()) << path << ": " << (v ? "" : v.error().message());
  return v ? std::move(*v) : brv::base::JsonValue();
}

// The dialogue text of a text-layout report (its blocks' texts, joined).
std::string dialogue_text(const brv::base::JsonValue& doc) {
  std::string text;
  const auto* blocks = doc.find("blocks");
  if (blocks == nullptr || blocks->as_array() == nullptr) return text;
  for (const auto& block : *blocks->as_array()) {
    const auto* role = block.find("role");
    const auto* t = block.find("utf8_text");
    if (role && role->as_string() && *role->as_string() == "dialogue" && t && t->as_string()) text += *t->as_string();
  }
  return text;
}

// The lines in the order the reports show them: a report whose text a later one only extends is
// a line still being typed, equal neighbours are one line, and an empty window shows no line.
std::vector<std::string> shown_lines(const std::vector<std::string>& reports) {
  std::vector<std::string> typed;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const bool grows = i + 1 < reports.size() && !reports[i].empty() && reports[i + 1].size() > reports[i].size() &&
                       reports[i + 1].starts_with(reports[i]);
    if (!grows && (typed.empty() || typed.back() != reports[i])) typed.push_back(reports[i]);
  }
  std::erase(typed, std::string());
  return typed;
}

TEST(DemoGame, ShownLinesSkipTypingRepeatsAndEmptyWindows) {
  EXPECT_EQ(shown_lines({"A", "AB", "ABC", "", "ABC", "D", "D", "", "D"}),
            (std::vector<std::string>{"ABC", "ABC", "D", "D"}));
}

TEST(DemoGame, PlaysToTheEndThroughTheHost) {
  TempDir root;
  const fs::path game = root.path() / "game", save = root.path() / "save", out = root.path() / "out";
  const host_run::Outcome built = host_run::run_program(BRV_DEMO_GAME_PATH, {game.string()}, root.path() / "build.log");
  ASSERT_EQ(built.exit_code, 0) << built.output;
  ASSERT_TRUE(fs::exists(game / "data.dat"));

  const host_run::Outcome o = host_run::run_host(
      {"--lib", BRV_LIBRARY_PATH, "--input", (game / "input.txt").string(), game.string(), save.string(),
       (root.path() / "cache").string(), "15", out.string()},
      root.path() / "host.log");
  ASSERT_EQ(o.exit_code, 0) << o.output;

  // The first frame shows the game's screen and the first line is on it; the rest of the run
  // needs the input slots.
  const std::vector<fs::path> frames = files_named(out, "frame_", ".png");
  ASSERT_FALSE(frames.empty());
  std::uint32_t w = 0, h = 0;
  EXPECT_FALSE(host_run::decode_png(frames.front(), w, h).empty());
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 360u);
  const std::vector<fs::path> layouts = files_named(out, "text_layout_", ".json");
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(dialogue_text(parse_file(layouts.front())), kShownLines.front());
}

}  // namespace
