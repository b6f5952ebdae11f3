// The demo game saved by the host while a line waits for a click, then loaded by host command
// in a fresh engine, all through the C boundary: the text-layout report after the load and
// after a submission, and what the loaded game does next without input.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/tools/demo_game.h"
#include "game_handle.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;
using testing::GameFixture;

const EnginePluginDescriptor& d = descriptor();
constexpr double kTickSeconds = 1.0 / 60.0;
constexpr const char* kMusicLine = "A NEW PLACE, WITH MUSIC.";
constexpr const char* kSavedLine = "THE GAME WAS SAVED.";

struct Layout {
  std::uint64_t revision = 0;
  std::size_t blocks = 0;
  std::string dialogue;  // the dialogue blocks' texts, joined
};

Layout layout_of(PluginHandle* h) {
  Layout out;
  const std::int32_t length = copy_text_layout(h, &out.revision, nullptr, 0);
  if (length <= 0) return out;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  EXPECT_EQ(copy_text_layout(h, &out.revision, text.data(), text.size()), length);
  text.resize(static_cast<std::size_t>(length));
  const auto doc = base::parse_json(text);
  EXPECT_TRUE(doc.has_value()) << text;
  if (!doc) return out;
  const base::JsonValue* blocks = doc->find("blocks");
  if (blocks == nullptr || blocks->as_array() == nullptr) return out;
  out.blocks = blocks->as_array()->size();
  for (const base::JsonValue& block : *blocks->as_array()) {
    const base::JsonValue* role = block.find("role");
    const base::JsonValue* t = block.find("utf8_text");
    if (role != nullptr && role->as_string() != nullptr && *role->as_string() == "dialogue" && t != nullptr &&
        t->as_string() != nullptr) {
      out.dialogue += *t->as_string();
    }
  }
  return out;
}

std::vector<std::uint8_t> frame_of(PluginHandle* h) {
  std::int32_t w = 0;
  std::int32_t hgt = 0;
  std::vector<std::uint8_t> pixels(640u * 360u * 4u);
  EXPECT_GE(d.copy_frame(h, pixels.data(), pixels.size(), &w, &hgt), 0);
  return pixels;
}

// Plays the demo as brv-host's input file does up to its line "A NEW PLACE, WITH MUSIC." and
// saves slot 2 there (host command 15); returns the save file.
fs::path save_at_music_line(GameFixture& g, bool translate = false) {
  tools::write_demo_game(g.game());
  if (translate) (void)d.translation_configure(g.h.get(), 1, 1, 1);
  EXPECT_EQ(g.start(), 0) << g.last_error();
  struct KeyAt {
    int tick;
    const char* keys;
  };
  const KeyAt presses[] = {{60, "\n"}, {120, "\n"}, {180, "1"}, {240, "\n"}};
  for (int t = 0; t < 330; ++t) {
    for (const KeyAt& k : presses) {
      if (k.tick == t) d.send_keys(g.h.get(), k.keys);
    }
    EXPECT_GT(g.tick(kTickSeconds), 0) << t;
  }
  EXPECT_EQ(layout_of(g.h.get()).dialogue, kMusicLine);
  EXPECT_EQ(g.command(BRV_CMD_SAVE_SLOT, 2), 0) << g.last_error();
  return g.save() / "save002.sav";
}

// A fresh engine over the demo with the slot-2 save of `played` in its save directory.
void copy_save(const fs::path& save, GameFixture& fresh) {
  tools::write_demo_game(fresh.game());
  fs::create_directories(fresh.save());
  fs::copy_file(save, fresh.save() / save.filename());
}

class DemoLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    played_ = new GameFixture;
    save_ = save_at_music_line(*played_);
  }
  static void TearDownTestSuite() {
    delete played_;
    played_ = nullptr;
  }
  static GameFixture* played_;
  static fs::path save_;
};
GameFixture* DemoLoadTest::played_ = nullptr;
fs::path DemoLoadTest::save_;

TEST_F(DemoLoadTest, TheTextExportKeepsTheLoadedLineThroughASubmission) {
  ASSERT_TRUE(fs::exists(save_));
  GameFixture g;
  copy_save(save_, g);
  ASSERT_EQ(d.translation_configure(g.h.get(), 1, 1, 1), 0);
  ASSERT_EQ(g.start(), 0) << g.last_error();
  // The first line is answered and shown translated before the load, as a host answering
  // every request does; the load then shows the saved line untranslated, its request pending.
  for (int t = 0; t < 30; ++t) ASSERT_GT(g.tick(kTickSeconds), 0) << t;
  ASSERT_EQ(d.submit_translation(g.h.get(), R"({"text":"BIENVENUE."})"), 0) << g.last_error();
  ASSERT_EQ(layout_of(g.h.get()).dialogue, "BIENVENUE.");
  ASSERT_EQ(g.command(BRV_CMD_LOAD_SLOT, 2), 0) << g.last_error();
  const Layout loaded = layout_of(g.h.get());
  EXPECT_EQ(loaded.dialogue, kMusicLine);

  const std::vector<std::uint8_t> frame = frame_of(g.h.get());

  // A submission redraws before any tick; an unrelated prefetch changes nothing shown.
  ASSERT_EQ(d.submit_translation(g.h.get(), R"({"kind":"prefetch","source":"ELSEWHERE","text":"AILLEURS"})"), 0)
      << g.last_error();
  const Layout after_prefetch = layout_of(g.h.get());
  EXPECT_EQ(after_prefetch.dialogue, kMusicLine) << "revision " << after_prefetch.revision;
  EXPECT_EQ(after_prefetch.blocks, loaded.blocks);
  EXPECT_EQ(frame_of(g.h.get()), frame);

  // So does an answer to the loaded line's request, which the export then shows translated.
  ASSERT_EQ(d.submit_translation(g.h.get(), R"({"text":"UN NOUVEAU LIEU."})"), 0) << g.last_error();
  EXPECT_EQ(layout_of(g.h.get()).dialogue, "UN NOUVEAU LIEU.");
}

TEST_F(DemoLoadTest, ALoadedGameGoesOnFromTheSavedPositionWithoutInput) {
  // The saved record holds no wait (the restore clears the pending wait, and the click wait of
  // a shown page lives only in the VM's handler queue): the line shows again, and the first
  // tick runs the script on from the command after it to the next line, with no key ever sent
  // to this engine.
  ASSERT_TRUE(fs::exists(save_));
  GameFixture g;
  copy_save(save_, g);
  ASSERT_EQ(g.start(), 0) << g.last_error();
  ASSERT_EQ(g.command(BRV_CMD_LOAD_SLOT, 2), 0) << g.last_error();
  EXPECT_EQ(layout_of(g.h.get()).dialogue, kMusicLine);
  std::vector<std::string> shown;
  for (int t = 0; t < 120; ++t) {
    ASSERT_GT(g.tick(kTickSeconds), 0) << t;
    const std::string line = layout_of(g.h.get()).dialogue;
    if (!line.empty() && (shown.empty() || shown.back() != line)) shown.push_back(line);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{kSavedLine}));
}

}  // namespace
}  // namespace brv::capi
