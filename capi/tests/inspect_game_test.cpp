// The game-directory report over fixture directories (loose files, archives of every kind, a
// damaged executable, save folders), and the probe and save-info slots' rules.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/inspect.h"
#include "brenvoria/capi/report_slots.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/tools/archive_writer.h"
#include "engine_test_support.h"
#include "session_game.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;
using testing::waiting_script;
using testing::write_bytes;

// Copies any contiguous byte range into a fresh vector; below it turns the two bytes 'M','Z' into
// the executable body that write_appended_archive takes.
std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// Builds project-file bytes through the tools fixture writer. By default the screen is 640 x 480
// and the name and entry script are empty, so each test sets only the fields whose rules it
// checks.
std::vector<std::uint8_t> project(std::string title, std::string name = "", std::string entry = "",
                                  std::uint32_t width = 640, std::uint32_t height = 480) {
  tools::QjnFixture p;
  p.title = std::move(title);
  p.name = std::move(name);
  p.entry_script = std::move(entry);
  p.screen_width = width;
  p.screen_height = height;
  return tools::write_qjn(p);
}

// Looks up one top-level key of the report and throws when it is absent, so a missing key fails
// the test with the key's name instead of dereferencing null.
const base::JsonValue& member(const GameDirReport& r, std::string_view key) {
  const base::JsonValue* v = r.report.find(key);
  if (v == nullptr) throw std::runtime_error("missing member " + std::string(key));
  return *v;
}

// A plain file and an absent path both count as no directory, while an existing empty directory
// gets the no-content message; all three give status 0 and a report of only broken, engine,
// missing and valid.
TEST(InspectGameDir, NoGameDirectoryGivesTheFourKeyReport) {
  test_support::TempDir dir;
  write_bytes(dir.path() / "file", "x");
  fs::create_directories(dir.path() / "empty");
  struct Case {
    fs::path root;
    const char* missing;
  };
  const Case cases[] = {
      {dir.path() / "file", "game_root directory does not exist"},
      {dir.path() / "absent", "game_root directory does not exist"},
      {dir.path() / "empty", "No Brenvoria vf archives, .qjn project, or .qrx scripts found"},
  };
  for (const auto& c : cases) {
    const GameDirReport r = inspect_game_dir(c.root.string());
    EXPECT_EQ(r.status, 0);
    // The expected text lists the keys alphabetically, so the comparison depends on json_text's
    // key order; the doubled braces escape fmt's placeholders.
    EXPECT_EQ(testing::json_text(r.report),
              fmt::format(R"({{"broken":false,"engine":"brenvoria","missing":["{}"],"valid":false}})", c.missing));
  }
}

TEST(InspectGameDir, LooseProjectAndScript) {
  test_support::TempDir dir;
  const fs::path game = dir.path() / "MyGame";
  // An empty caption and no name make the title fall back to the directory name "MyGame", and with
  // no entry named the single script becomes the startup script.
  write_bytes(game / "bren.qjn", project(""));
  write_bytes(game / "00000001.qrx", waiting_script());
  write_bytes(game / "save001.sav", "{}");
  const GameDirReport r = inspect_game_dir(game.string());
  // vfs_entry_count 3 counts all three loose files, the save included; status 1 marks a valid
  // game, against 0 for no game and -1 for a broken one.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testing::json_text(r.report),
            fmt::format(R"({{"archive_count":0,"archive_format":"loose","archives":[],"broken":false,)"
                        R"("data_dir":"{}","encoding":"shift-jis","engine":"brenvoria","has_qjn":true,)"
                        R"("height":480,"missing":[],"qjn_version":116,"qrx_count":1,"save_count":1,)"
                        R"("save_dir":"SaveData","startup_script":"00000001.qrx","title":"MyGame","valid":true,)"
                        R"("vfs_entry_count":3,"width":640}})",
                        game.string()));
}

// Each case writes its own directory named "Dir", so the last case can show the directory-name
// fallback.
TEST(InspectGameDir, ScreenSizeAndTitleRules) {
  struct Case {
    const char* what;
    std::string title, name;
    std::uint32_t width, height;
    const char* want_title;
    std::uint64_t want_width, want_height;
  };
  // Worked cases: 5000 is lowered to 3840 and 100 raised to 120; 0xFFFFFFFF, the unsigned form of
  // -1, is lowered to 3840 and 0 raised to 120; in the third the bytes around the caption are
  // trimmed, leaving "Title".
  const Case cases[] = {
      {"clamped high and low", "T", "", 5000, 100, "T", 3840, 120},
      {"-1 is large unsigned", "T", "", 0xFFFFFFFFu, 0, "T", 3840, 120},
      {"in range", " \t Title \xE3\x80\x80", "", 1280, 720, "Title", 1280, 720},
      {"blank caption: the name", "   ", "Demo", 800, 600, "Demo", 800, 600},
      {"both empty: the directory", "", " ", 800, 600, "Dir", 800, 600},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const fs::path game = dir.path() / "Dir";
    write_bytes(game / "bren.qjn", project(c.title, c.name, "", c.width, c.height));
    // Every case expects start.qrx as the startup script although the project names no entry, so
    // the report picks this name by itself.
    write_bytes(game / "start.qrx", waiting_script());
    const GameDirReport r = inspect_game_dir(game.string());
    EXPECT_EQ(member(r, "title"), base::JsonValue(c.want_title)) << c.what;
    EXPECT_EQ(member(r, "width"), base::JsonValue(c.want_width)) << c.what;
    EXPECT_EQ(member(r, "height"), base::JsonValue(c.want_height)) << c.what;
    EXPECT_EQ(member(r, "startup_script"), base::JsonValue("start.qrx")) << c.what;
  }
}

TEST(InspectGameDir, ScriptsOnlyInAnArchive) {
  test_support::TempDir dir;
  const fs::path game = dir.path() / "g";
  const std::vector<std::uint8_t> script = waiting_script();
  fs::create_directories(game);
  // The executable body is only the two-byte 'M','Z' head. SCENE.QRX is written before B.qrx, yet
  // B.qrx is reported as the startup script, so the listing order is not the write order.
  tools::write_appended_archive(game / "Game.exe", bytes_of(std::vector<std::uint8_t>{'M', 'Z'}),
                                {{.name = "SCENE.QRX", .data = script}, {.name = "B.qrx", .data = script}});
  const GameDirReport r = inspect_game_dir(game.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(member(r, "archive_format"), base::JsonValue("vf"));
  EXPECT_EQ(member(r, "archives"), base::JsonValue(base::JsonArray{base::JsonValue((game / "Game.exe").string())}));
  // The count of 2 includes SCENE.QRX, so the extension match ignores case.
  EXPECT_EQ(member(r, "qrx_count"), base::JsonValue(2u));
  EXPECT_EQ(member(r, "has_qjn"), base::JsonValue(false));
  // No conventional name: the first listed script, as listed.
  EXPECT_EQ(member(r, "startup_script"), base::JsonValue("B.qrx"));
  // With no project the width defaults to 800 and the title to the directory name "g".
  EXPECT_EQ(member(r, "width"), base::JsonValue(800u));
  EXPECT_EQ(member(r, "title"), base::JsonValue("g"));
}

TEST(InspectGameDir, ArchiveNameEncodingDecodesTheProject) {
  test_support::TempDir dir;
  const fs::path game = dir.path() / "kr";
  fs::create_directories(game);
  // EUC-KR names; the project's caption is EUC-KR too ("한").
  write_bytes(game / "readme.txt", "loose");
  // An archive split over two files. The names inside it decide the reported encoding, and the
  // loose readme.txt beside it is not counted in archive_count.
  tools::write_external_archive(game / "data.ext", game / "data.dat",
                                {{.name = "\xC7\xD1\xC7\xD1\xC7\xD1.txt", .data = {'x'}},
                                 {.name = "bren.qjn", .data = project("\xC7\xD1", "", "main.qrx")},
                                 {.name = "main.qrx", .data = waiting_script()}});
  const GameDirReport r = inspect_game_dir(game.string());
  EXPECT_EQ(r.status, 1) << testing::json_text(r.report);
  EXPECT_EQ(member(r, "encoding"), base::JsonValue("cp949"));
  // The title is the caption converted to UTF-8, so its expected bytes differ from the two bytes
  // written into the project.
  EXPECT_EQ(member(r, "title"), base::JsonValue("\xED\x95\x9C"));
  EXPECT_EQ(member(r, "startup_script"), base::JsonValue("main.qrx"));
  EXPECT_EQ(member(r, "archive_count"), base::JsonValue(1u));
}

TEST(InspectGameDir, ADamagedExecutableArchiveFailsTheMount) {
  test_support::TempDir dir;
  const fs::path game = dir.path() / "bad";
  write_bytes(game / "bren.qjn", project("Bad", "", "start.qrx", 1024, 768));
  write_bytes(game / "start.qrx", waiting_script());
  // A trailer whose index offset points far past the end of the file.
  write_bytes(game / "game.exe", std::string("MZ\x00\x00\x00\xF0qz", 8));
  const GameDirReport r = inspect_game_dir(game.string());
  // A failed mount outweighs the valid project and script lying loose beside it. missing holds
  // only the mount error, the counts drop to 0, the script to "", the size to 800 x 600, and
  // broken is true.
  EXPECT_EQ(r.status, -1);
  const auto& missing = *member(r, "missing").as_array();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_THAT(*missing[0].as_string(), ::testing::StartsWith("Failed to mount Brenvoria VFS: "));
  EXPECT_EQ(member(r, "archive_count"), base::JsonValue(0u));
  EXPECT_EQ(member(r, "startup_script"), base::JsonValue(""));
  EXPECT_EQ(member(r, "has_qjn"), base::JsonValue(false));
  EXPECT_EQ(member(r, "width"), base::JsonValue(800u));
  EXPECT_EQ(member(r, "height"), base::JsonValue(600u));
  EXPECT_EQ(member(r, "vfs_entry_count"), base::JsonValue(0u));
  EXPECT_EQ(member(r, "qrx_count"), base::JsonValue(0u));
  EXPECT_EQ(member(r, "valid"), base::JsonValue(false));
  EXPECT_EQ(member(r, "broken"), base::JsonValue(true));
}

TEST(InspectGameDir, ProjectWithoutCompiledScriptsAndTwoProjects) {
  test_support::TempDir dir;
  const fs::path game = dir.path() / "p";
  // a.qjn is not a project, so the report moves on to b.qjn, whose entry script is a plain text
  // file.
  write_bytes(game / "a.qjn", "not a project");
  write_bytes(game / "b.qjn", project("Second", "", "story.txt"));
  write_bytes(game / "story.txt", "text");
  const GameDirReport r = inspect_game_dir(game.string());
  // The second project is taken; its entry script exists, so the game is valid despite the
  // missing compiled scripts.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(member(r, "title"), base::JsonValue("Second"));
  EXPECT_EQ(member(r, "startup_script"), base::JsonValue("story.txt"));
  // missing is non-empty while valid is true, so the two keys are not each other's negation.
  EXPECT_EQ(member(r, "missing"),
            base::JsonValue(base::JsonArray{base::JsonValue("No .qrx script entries found in Brenvoria VFS")}));
  EXPECT_EQ(member(r, "valid"), base::JsonValue(true));
}

TEST(InspectGameDir, SavesInTheGameDirectoryAndItsSaveFolders) {
  test_support::TempDir dir;
  const fs::path game = dir.path() / "s";
  write_bytes(game / "start.qrx", waiting_script());
  write_bytes(game / "save001.sav", "");
  write_bytes(game / "notes.txt", "");
  write_bytes(game / "Save" / "save002.sav", "");
  write_bytes(game / "SaveData" / "quicksave.sav", "");
  write_bytes(game / "SaveData" / "save.dat", "");
  write_bytes(game / "saves" / "save003.sav", "");
  // Temporary files of interrupted writes are never counted.
  write_bytes(game / ".save001.sav.4242.7.tmp", "");
  write_bytes(game / "SaveData" / ".save.dat.4242.8.tmp", "");
  // Four are counted: save001.sav in the root, Save/save002.sav, SaveData/quicksave.sav and
  // SaveData/save.dat. Left out are notes.txt, saves/save003.sav and both .tmp files.
  const GameDirReport r = inspect_game_dir(game.string());
  // The fixed data file names count as save files too; "saves" is not searched.
  EXPECT_EQ(member(r, "save_count"), base::JsonValue(4u));
}

// ---- The probe and save-info slots

TEST(ProbeGameSlot, StatusWordAndBuffer) {
  test_support::TempDir dir;
  const fs::path game = dir.path() / "g";
  write_bytes(game / "start.qrx", waiting_script());
  const auto& d = descriptor();
  // The expected text comes from inspect_game_dir itself, so this test checks the slot's result
  // codes and copying, not the report's content.
  const std::string want = testing::json_text(inspect_game_dir(game.string()).report);
  // One byte more than the report leaves room for the terminating NUL, and the 'x' fill shows
  // whether a case wrote at all.
  std::vector<char> buf(want.size() + 1, 'x');
  struct Case {
    const char* what;
    const char* path;
    char* out;
    std::size_t cap;
    std::int32_t result;
    bool written;
  };
  const std::string path = game.string();
  // Bad paths answer 0 and write nothing. A valid game with no buffer or zero capacity still
  // answers 1 without writing. A capacity equal to the length leaves no room for the NUL and gives
  // BRV_RESULT_TOO_SMALL.
  const Case cases[] = {
      {"null path", nullptr, buf.data(), buf.size(), 0, false},
      {"empty path", "", buf.data(), buf.size(), 0, false},
      {"not UTF-8", "/tmp/\xFF", buf.data(), buf.size(), 0, false},
      {"no buffer", path.c_str(), nullptr, 0, 1, false},
      {"zero capacity", path.c_str(), buf.data(), 0, 1, false},
      {"capacity equal to the length", path.c_str(), buf.data(), want.size(), BRV_RESULT_TOO_SMALL, false},
      {"room for the NUL", path.c_str(), buf.data(), want.size() + 1, 1, true},
  };
  for (const auto& c : cases) {
    std::fill(buf.begin(), buf.end(), 'x');
    EXPECT_EQ(d.probe_game(c.path, nullptr, c.out, c.cap), c.result) << c.what;
    if (c.written) {
      EXPECT_EQ(std::string(buf.data()), want) << c.what;
    } else {
      EXPECT_EQ(buf[0], 'x') << c.what;
    }
  }
  // An absent directory still gets its four-key report written, though the result is 0, unlike the
  // null, empty and non-UTF-8 paths above, which leave the buffer untouched.
  const std::string none = (dir.path() / "absent").string();
  EXPECT_EQ(d.probe_game(none.c_str(), nullptr, buf.data(), buf.size()), 0);
  EXPECT_EQ(std::string(buf.data()),
            R"({"broken":false,"engine":"brenvoria","missing":["game_root directory does not exist"],"valid":false})");
}

TEST(ReadSaveInfoSlot, NameFromTheRequest) {
  const auto& d = descriptor();
  // A bare "x" is no save data: only the name can make a report, and its slot shows which.
  const unsigned char data[] = {'x'};
  struct Case {
    const char* request;
    std::int32_t result;
    const char* slot;  // the report's "slot" text
  };
  // The first case takes file_name (slot 1) over name and path. An empty file_name falls to name
  // (2), and a non-string file_name with an empty name falls to path (3). The rest answer 0: a
  // name that is not a save file, an array, truncated JSON, an empty or null request, and an
  // invalid UTF-8 byte.
  const Case cases[] = {
      {R"({"path":"save003.sav","file_name":"save001.sav","name":"save002.sav"})", 1, "1"},
      {R"({"file_name":"","name":"save002.sav","path":"save003.sav"})", 1, "2"},
      {R"({"file_name":5,"name":"","path":"save003.sav"})", 1, "3"},
      {R"({"file_name":"notes.txt"})", 0, nullptr},
      {R"(["save001.sav"])", 0, nullptr},
      {R"({"file_name":"save001.sav")", 0, nullptr},
      {"", 0, nullptr},
      {nullptr, 0, nullptr},
      {"{\"file_name\":\"save001.sav\xFF\"}", 0, nullptr},
  };
  char buf[512];
  for (const auto& c : cases) {
    EXPECT_EQ(d.read_save_info(data, sizeof data, c.request, buf, sizeof buf), c.result)
        << (c.request ? c.request : "null");
    if (c.slot != nullptr) {
      // The report is parsed back and only its slot member is compared, as text.
      auto parsed = base::parse_json(buf);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(testing::json_text(*parsed->find("slot")), c.slot) << c.request;
    }
  }
  // A request nested past the depth limit is no request, not a crash.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(d.read_save_info(data, sizeof data, deep.c_str(), buf, sizeof buf), 0);
}

TEST(ReadSaveInfoSlot, DataAndBufferRules) {
  const auto& d = descriptor();
  const char* request = R"({"name":"quicksave.sav"})";
  char buf[512];
  // Missing data is empty data: judged by the name, not complete.
  ASSERT_EQ(d.read_save_info(nullptr, 99, request, buf, sizeof buf), 1);
  const std::string want = buf;
  EXPECT_EQ(want,
            R"({"comment":"","complete":false,"engine":"brenvoria","format":"PVBVSAVE1","has_thumbnail":false,)"
            R"("script":"","shared":false,"size":0,"slot":0,"subtitle":"","timestamp":"","title":""})");
  struct Case {
    char* out;
    std::size_t cap;
    std::int32_t result;
  };
  // Unlike probe_game, which answers 1 without a buffer, this slot returns BRV_RESULT_TOO_SMALL
  // for a null buffer, zero capacity or no room for the NUL, and writes nothing.
  const Case cases[] = {
      {nullptr, sizeof buf, BRV_RESULT_TOO_SMALL},
      {buf, 0, BRV_RESULT_TOO_SMALL},
      {buf, want.size(), BRV_RESULT_TOO_SMALL},
      {buf, want.size() + 1, 1},
  };
  for (const auto& c : cases) {
    std::memset(buf, 'x', sizeof buf);
    // Here the length is 0 instead of 99, yet the report equals want, so null data reads the same
    // whatever length comes with it.
    EXPECT_EQ(d.read_save_info(nullptr, 0, request, c.out, c.cap), c.result) << c.cap;
    if (c.result == 1) {
      EXPECT_EQ(std::string(buf), want);
    } else {
      EXPECT_EQ(buf[0], 'x') << c.cap;
    }
  }
}

// A failure caught inside the probe or save-info slot is -1, never an answer a host would take
// for "no game" (0) or "no report" (0); the slots' own answers pass through unchanged.
TEST(EngineFreeSlotGuard, ACaughtFailureIsMinusOne) {
  // The thrown type does not matter: std::bad_alloc, std::runtime_error and a plain int all become
  // BRV_RESULT_FAIL.
  EXPECT_EQ(guard_engine_free_slot([]() -> std::int32_t { throw std::bad_alloc(); }), BRV_RESULT_FAIL);
  EXPECT_EQ(guard_engine_free_slot([]() -> std::int32_t { throw std::runtime_error("scan"); }), BRV_RESULT_FAIL);
  EXPECT_EQ(guard_engine_free_slot([]() -> std::int32_t { throw 7; }), BRV_RESULT_FAIL);
  // Returned answers pass through untouched, the negative ones included.
  for (const std::int32_t answer : {1, 0, -1, -2}) {
    EXPECT_EQ(guard_engine_free_slot([&] { return answer; }), answer);
  }
}

}  // namespace
}  // namespace brv::capi
