// The engine's main job, end to end: brv-demo-game writes the bundled demo game into a scratch
// directory and brv-host plays it with the game's input file through the real library, as
// scripts/run-demo.sh does. The frames, the audio, the reports and the saves it leaves are
// checked from the outside, and so is the log of a run over a damaged archive.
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

// The first value of `key` anywhere in the document (depth first), or null.
const brv::base::JsonValue* find_key(const brv::base::JsonValue& v, std::string_view key) {
  if (const auto* object = v.as_object()) {
    if (const auto* found = v.find(key)) return found;
    for (const auto& [name, member] : *object) {
      if (const auto* found = find_key(member, key)) return found;
    }
  } else if (const auto* array = v.as_array()) {
    for (const auto& member : *array) {
      if (const auto* found = find_key(member, key)) return found;
    }
  }
  return nullptr;
}

std::int64_t int_of(const brv::base::JsonValue* v) {
  if (v == nullptr) return -1;
  if (const auto* s = v->as_signed()) return *s;
  if (const auto* u = v->as_unsigned()) return static_cast<std::int64_t>(*u);
  return -1;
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

  // The game ran to its end: "request_exit" once, before the time ran out.
  std::size_t exits = 0;
  for (std::size_t at = o.output.find("event request_exit"); at != std::string::npos;
       at = o.output.find("event request_exit", at + 1)) {
    ++exits;
  }
  EXPECT_EQ(exits, 1u) << o.output;

  // The frames decode; between the first background and the second one there is a frame of
  // the fade, whose colour above the message window lies strictly between both.
  const std::vector<fs::path> frames = files_named(out, "frame_", ".png");
  ASSERT_GE(frames.size(), 3u);
  struct Sample {
    std::uint8_t r, g, b;
  };
  std::vector<Sample> samples;
  for (const fs::path& f : frames) {
    std::uint32_t w = 0, h = 0;
    const auto pixels = host_run::decode_png(f, w, h);
    ASSERT_EQ(w, 640u) << f;
    ASSERT_EQ(h, 360u) << f;
    const std::size_t at = (static_cast<std::size_t>(40) * w + 320) * 4;  // above the window and the buttons
    samples.push_back({pixels[at], pixels[at + 1], pixels[at + 2]});
  }
  const Sample first = samples.front(), last = samples.back();
  ASSERT_NE(first.r, last.r);
  const auto between = [](std::uint8_t v, std::uint8_t a, std::uint8_t b) {
    return v > std::min(a, b) && v < std::max(a, b);
  };
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [&](const Sample& s) {
    return between(s.r, first.r, last.r) && between(s.g, first.g, last.g) && between(s.b, first.b, last.b);
  })) << "no frame of the fade among " << frames.size();

  // The music and the chime reached the audio file.
  const std::string wav = read_text(out / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_TRUE(std::any_of(wav.begin() + 44, wav.end(), [](char c) { return c != 0; }));

  // The final engine state.
  const brv::base::JsonValue state = parse_file(out / "engine_state.json");
  const auto* phase = find_key(state, "phase");
  ASSERT_NE(phase, nullptr) << read_text(out / "engine_state.json");
  ASSERT_NE(phase->as_string(), nullptr);
  EXPECT_EQ(*phase->as_string(), "halted");

  // The script's save (slot 1) and the host's (slot 2), each with a save-info report naming its
  // slot.
  for (const std::int64_t slot : {1, 2}) {
    const std::string name = "save00" + std::to_string(slot) + ".sav";
    EXPECT_TRUE(fs::exists(save / name)) << name;
    const fs::path report = out / ("save_info_" + name + ".json");
    ASSERT_TRUE(fs::exists(report)) << report;
    EXPECT_EQ(int_of(find_key(parse_file(report), "slot")), slot) << read_text(report);
  }

  // The text-layout reports show the demo's lines in script order. The host writes only windows
  // with text, so a revision it skipped (the window emptied in between, as after the load) counts
  // as an empty window: the line shown again after it is a second line.
  std::vector<std::string> texts;
  std::int64_t previous_revision = 0;
  for (const fs::path& f : files_named(out, "text_layout_", ".json")) {
    const brv::base::JsonValue report = parse_file(f);
    const std::int64_t revision = int_of(report.find("sequence"));
    EXPECT_GT(revision, previous_revision) << f;
    if (previous_revision != 0 && revision > previous_revision + 1) texts.emplace_back();
    previous_revision = revision;
    texts.push_back(dialogue_text(report));
  }
  EXPECT_EQ(shown_lines(texts), kShownLines);
}

// The data archive cut by one byte: the game still plays to its end, and the one asset whose
// bytes the cut took (the chime, stored last) is named once through the log callback with the
// archive's error, and counted among the engine state's warnings.
TEST(DemoGame, ACutArchiveNamesTheAssetItLostOnce) {
  TempDir root;
  const fs::path game = root.path() / "game", out = root.path() / "out";
  const host_run::Outcome built = host_run::run_program(BRV_DEMO_GAME_PATH, {game.string()}, root.path() / "build.log");
  ASSERT_EQ(built.exit_code, 0) << built.output;
  fs::resize_file(game / "data.dat", fs::file_size(game / "data.dat") - 1);

  const host_run::Outcome o = host_run::run_host(
      {"--lib", BRV_LIBRARY_PATH, "--input", (game / "input.txt").string(), game.string(),
       (root.path() / "save").string(), (root.path() / "cache").string(), "15", out.string()},
      root.path() / "host.log");
  ASSERT_EQ(o.exit_code, 0) << o.output;
  EXPECT_NE(o.output.find("event request_exit"), std::string::npos) << o.output;

  std::size_t lines = 0;
  for (std::size_t at = o.output.find("[vfs:unreadable]"); at != std::string::npos;
       at = o.output.find("[vfs:unreadable]", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << o.output;
  const std::size_t line = o.output.find("[warn] brenvoria: [vfs:unreadable] chime.wav at ");
  ASSERT_NE(line, std::string::npos) << o.output;
  const std::string text = o.output.substr(line, o.output.find('\n', line) - line);
  EXPECT_TRUE(text.ends_with(": I/O error: failed to fill whole buffer")) << text;

  const brv::base::JsonValue state = parse_file(out / "engine_state.json");
  EXPECT_GE(int_of(find_key(state, "warningCount")), 1) << read_text(out / "engine_state.json");
}

}  // namespace
