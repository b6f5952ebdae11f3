// The headless host run as a new user runs it: argument checks before anything is created, the
// exit status of each outcome, and a clean stop on SIGINT and SIGTERM. The outcomes of a run are
// driven by a stand-in engine library whose slots follow a script in the game directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "brenvoria/qrx/command.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/tools/formats_project.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/tools/wav_builder.h"
#include "host_run.h"

namespace {

namespace fs = std::filesystem;

using brv::test_support::read_text;
using brv::test_support::TempDir;
using brv::test_support::write_text;
using host_run::decode_png;
using host_run::Outcome;
using host_run::run_host;
using host_run::spawn_host;
using host_run::wait_host;

// A directory layout for one run: a game directory holding `script` and three output paths
// that do not exist yet.
struct Layout {
  // Declared first: the paths below are initialized in declaration order from root.path().
  TempDir root;
  fs::path game = root.path() / "game";
  // SAVE_DIR, CACHE_DIR and OUT_DIR are not created here, so the tests can see whether the host
  // makes them.
  fs::path save = root.path() / "save";
  fs::path cache = root.path() / "cache";
  fs::path out = root.path() / "out";
  // spawn_program sends both stdout and stderr of the host here, and Outcome::output is read back
  // from this file.
  fs::path log = root.path() / "host.log";

  // The stub's create reads the script as a word and an optional number: "play 3" gives the script
  // "play" and the limit 3.
  explicit Layout(const std::string& script) {
    fs::create_directory(game);
    write_text(game / "script", script);
  }
  // --lib LIB comes first, then the five positional arguments; lib defaults to the stub, and tests
  // of the real engine pass BRV_LIBRARY_PATH.
  [[nodiscard]] std::vector<std::string> args(const std::string& seconds, const char* lib = BRV_STUB_LIBRARY_PATH) const {
    return {"--lib", lib, game.string(), save.string(), cache.string(), seconds, out.string()};
  }
};

// A directory holding only "script" is no game for the real library, so the host prints the
// descriptor, reports the failed creation and exits with the creation-failure status 3.
TEST(HeadlessHost, PrintsTheDescriptorAndReportsCreation) {
  Layout l("not a game");
  const Outcome o = run_host(l.args("0.1", BRV_LIBRARY_PATH), l.log);
  EXPECT_NE(o.output.find("engine: brenvoria"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("abi: 2"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("engine creation failed:"), std::string::npos) << o.output;
  EXPECT_EQ(o.exit_code, 3) << o.output;
}

// Each case must exit 2 with its message and the usage text, without loading the library or making
// any output directory; the Layout is shared, so the absence checks cover every case in turn.
TEST(HeadlessHost, RejectsBadArgumentsBeforeCreatingAnything) {
  // The script keeps the game directory non-empty, so only each case's own fault is reported.
  Layout l("play 1");
  const fs::path file = l.root.path() / "file";
  write_text(file, "x");
  const fs::path empty = l.root.path() / "empty";
  fs::create_directory(empty);
  const std::string g = l.game.string(), s = l.save.string(), c = l.cache.string(), o = l.out.string();
  const std::string lib = BRV_LIBRARY_PATH;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{}, "expected 5 arguments"},
      {{"a", "b", "c"}, "expected 5 arguments"},
      {{"--lib"}, "--lib needs a PATH"},
      {{g, s, c, "notanumber", o}, "SECONDS must be a number from 0 to 86400, got 'notanumber'"},
      {{g, s, c, "-1", o}, "SECONDS"},
      {{g, s, c, "nan", o}, "SECONDS"},
      {{g, s, c, "inf", o}, "SECONDS"},
      {{g, s, c, "1e300", o}, "SECONDS"},  // once overflowed the tick count into zero ticks
      {{g, s, c, "86400.5", o}, "SECONDS"},
      {{(l.root.path() / "missing").string(), s, c, "1", o}, "GAME_DIR '" + (l.root.path() / "missing").string() + "' does not exist"},
      {{file.string(), s, c, "1", o}, "GAME_DIR '" + file.string() + "' is not a directory"},
      {{empty.string(), s, c, "1", o}, "GAME_DIR '" + empty.string() + "' is empty"},
      {{g, file.string(), c, "1", o}, "SAVE_DIR '" + file.string() + "' is not a directory"},
      {{g, s, (file / "cache").string(), "1", o}, "CACHE_DIR '" + (file / "cache").string() + "' cannot be created: '" + file.string() + "' is not a directory"},
      {{g, s, c, "1", (file / "a" / "out").string()}, "OUT_DIR '" + (file / "a" / "out").string() + "' cannot be created"},
      {{"--lib", (l.root.path() / "nolib.so").string(), g, s, c, "1", o}, "--lib"},
  };
  // The directory gets read and search permission but no write permission, so creating OUT_DIR
  // inside it fails for an ordinary user.
  if (::geteuid() != 0) {  // permissions do not bind root
    const fs::path locked = l.root.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({{g, s, c, "1", (locked / "out").string()}, "OUT_DIR '" + (locked / "out").string() + "' cannot be created in"});
  }
  for (Case& k : cases) {
    std::vector<std::string> args = k.args;
    // The real library goes in front unless the case already starts with --lib; the empty check
    // guards args[0], and {"--lib"} stays a lone --lib with no PATH.
    if (args.empty() || args[0] != "--lib") args.insert(args.begin(), {"--lib", lib});
    const Outcome r = run_host(args, l.log);
    EXPECT_EQ(r.exit_code, 2) << r.output;
    EXPECT_NE(r.output.find("brv-host: " + k.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("exit status: 0 played"), std::string::npos) << "usage text with the exit codes";
    EXPECT_EQ(r.output.find("engine:"), std::string::npos) << "the library was not loaded: " << r.output;
    for (const fs::path& p : {l.save, l.cache, l.out}) EXPECT_FALSE(fs::exists(p)) << p << " created for " << r.output;
  }
}

TEST(HeadlessHost, ExitStatusFollowsTheRun) {
  struct Case {
    const char* script;
    const char* seconds;
    int exit_code;
    const char* ticks_played;
    const char* message;
  };
  // Worked numbers: 0.5 s at 60 ticks a second is 30 ticks; "tick-fails 2" fails on the third
  // call, which the stub has already counted, so "ticks=3"; a failed start still gets destroy with
  // 0 ticks; a failed create has no handle, so there is no destroy and no marker text.
  const Case cases[] = {
      {"play 1000000", "0.5", 0, "ticks=30\n", ""},          // SECONDS at 60 ticks per second
      {"play 1000000", "0", 0, "ticks=0\n", ""},
      {"play 3", "86400", 0, "ticks=3\n", ""},               // the game ended first
      {"tick-fails 2", "1", 4, "ticks=3\n", "brv-host: tick 2 failed: stub tick failed"},
      {"start-fails", "1", 4, "ticks=0\n", "brv-host: engine start failed: stub start failed"},
      {"create-fails", "1", 3, "", "brv-host: engine creation failed"},
  };
  for (const Case& c : cases) {
    Layout l(c.script);
    const Outcome o = run_host(l.args(c.seconds), l.log);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.script << "\n" << o.output;
    // The stub's destroy writes the ticks played here, so the text shows that destroy ran and how
    // far the run went.
    EXPECT_EQ(read_text(l.save / "destroyed"), c.ticks_played) << c.script;
    // The passing cases give an empty message, which find always locates.
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
    EXPECT_TRUE(fs::is_directory(l.out)) << c.script;
  }
}

TEST(HeadlessHost, StopSignalEndsTheRunThroughDestroy) {
  // Each status is 128 plus the signal number: SIGINT is 2 and SIGTERM is 15.
  for (const auto& [sig, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    // "slow" never ends and SECONDS is a full day, so only the signal can stop the run.
    Layout l("slow");
    const pid_t pid = spawn_host(l.args("86400"), l.log);
    ASSERT_GT(pid, 0);
    // Waits up to 30 s for the marker that the stub's start writes, so the signal arrives after
    // start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(l.save / "started") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(l.save / "started"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a few ticks in
    ::kill(pid, sig);
    const Outcome o = wait_host(pid, l.log);
    EXPECT_EQ(o.exit_code, code) << o.output;
    // The tick count depends on timing, so only the prefix is checked.
    EXPECT_TRUE(read_text(l.save / "destroyed").starts_with("ticks=")) << "destroy ran";
    EXPECT_NE(o.output.find("brv-host: stopped by signal"), std::string::npos) << o.output;
  }
}

// Little-endian read of four bytes at `at`, with the highest byte shifted in first: 01 00 02 00
// gives 0x00020001; at + 4 must not pass bytes.size().
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// With "frames 2" the stub's pixel i after tick t is t / 2 + i, and its pixels and lent-frame
// generation change at ticks 0, 2 and 4, so of six ticks only those frames are written, named by
// tick.
TEST(HeadlessHost, WritesChangedFramesAndTheAudio) {
  Layout l("frames 2");  // the frame changes every second tick
  const Outcome o = run_host(l.args("0.1"), l.log);  // 6 ticks
  ASSERT_EQ(o.exit_code, 0) << o.output;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(l.out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"audio.wav", "frame_000000.png", "frame_000002.png", "frame_000004.png"}));
  for (int tick : {0, 2, 4}) {
    std::uint32_t w = 0, h = 0;
    // "frame_00000" plus one digit gives the right name only for ticks below 10.
    const auto pixels = decode_png(l.out / ("frame_00000" + std::to_string(tick) + ".png"), w, h);
    ASSERT_EQ(pixels.size(), 32u) << tick;
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    // Tick 4, for example, expects pixel 31 to be 2 + 31 = 33.
    for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], static_cast<std::uint8_t>(tick / 2 + i));
  }
  // 16-bit stereo at 44100 Hz, 735 frames a tick, exactly as pulled.
  const std::string wav = read_text(l.out / "audio.wav");
  // Six ticks make 4410 frames of 4 bytes after a 44-byte header: 44 + 17640 = 17684 bytes.
  const std::size_t frames = 6 * 735;
  ASSERT_EQ(wav.size(), 44 + frames * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size counts everything after the first 8 bytes.
  EXPECT_EQ(le32(wav, 4), 36 + frames * 4);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 20), 0x00020001u);  // PCM, two channels
  EXPECT_EQ(le32(wav, 24), 44100u);
  EXPECT_EQ(le32(wav, 32), 0x00100004u);  // four bytes a frame, 16 bits
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), frames * 4);
  // The stub's ramp puts 1000 on the left and -1000 on the right in frame 1000; -1000 as 16 bits
  // is 0x10000 - 1000, and the right sample, stored second, is the upper half.
  EXPECT_EQ(le32(wav, 44 + 1000 * 4), (static_cast<std::uint32_t>(0x10000 - 1000) << 16) | 1000u);
}

// "exit-event 3" raises request_exit in the fourth tick, which still reports a running game; the
// host stops after that tick, so destroy sees 4 ticks and the audio is 44 + 2940 × 4 = 11804
// bytes.
TEST(HeadlessHost, StopsAfterTheExitRequest) {
  Layout l("exit-event 3");
  const Outcome o = run_host(l.args("1"), l.log);
  EXPECT_EQ(o.exit_code, 0) << o.output;
  EXPECT_EQ(read_text(l.save / "destroyed"), "ticks=4\n");
  EXPECT_NE(o.output.find("event request_exit {}"), std::string::npos) << o.output;
  EXPECT_EQ(fs::file_size(l.out / "audio.wav"), 44u + 4 * 735 * 4);
}


// A game written by the test: a 64 x 48 project whose entry script shows a background picture
// and plays a tone, then waits.
constexpr std::uint32_t kGameW = 64;
constexpr std::uint32_t kGameH = 48;
constexpr std::uint8_t kBackground[4] = {200, 40, 90, 255};

// libpng's simplified writer runs twice: first with no buffer to learn the size, then to encode; a
// stride of 0 means packed rows. EXPECT is used because gtest's ASSERT can only return from void
// functions.
std::vector<std::uint8_t> background_png() {
  std::vector<std::uint8_t> pixels;
  // 64 × 48 = 3072 pixels of one colour, 12288 bytes.
  for (std::uint32_t i = 0; i < kGameW * kGameH; ++i) pixels.insert(pixels.end(), kBackground, kBackground + 4);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kGameW;
  image.height = kGameH;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
  std::vector<std::uint8_t> png(size);
  EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr), 0);
  // Trims the buffer to the size the second call reports.
  png.resize(size);
  return png;
}

// Half a second of a 441 Hz square wave, 16-bit stereo at 44100 Hz.
std::vector<std::uint8_t> tone_wav() {
  std::vector<std::uint8_t> samples;
  // 22050 frames is half a second; the sign flips every 50 frames, a period of 100, so 44100 / 100
  // = 441 Hz.
  for (int i = 0; i < 22050; ++i) {
    const std::int16_t v = (i / 50) % 2 == 0 ? 8000 : -8000;
    for (int channel = 0; channel < 2; ++channel) {
      // The same sample goes to both channels, low byte first.
      samples.push_back(static_cast<std::uint8_t>(v & 0xFF));
      samples.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  }
  return brv::tools::WavBuilder().fmt(1, 2, 44100, 16).data(samples).build();
}

void write_small_game(const fs::path& dir) {
  namespace qx = brv::tools::qx;
  brv::tools::QjnFixture project;
  project.entry_script = "start.qrx";
  project.title = "Host test";
  project.screen_width = kGameW;
  project.screen_height = kGameH;
  brv::tools::ScriptBuilder b;
  b.set_flags(b.component(brv::qrx::CommandKind::ImgNew, {{0, qx::str_e("bg")}, {2, qx::str_e("bg.png")}}), false,
              true);
  b.set_flags(b.component(brv::qrx::CommandKind::Sound, {{0, qx::str_e("se")}, {2, qx::str_e("tone.wav")}}), false,
              true);
  b.wait(qx::int_e(1'000'000));
  // The project names start.qrx as its entry script, and the components name bg.png and tone.wav,
  // which are written beside it.
  brv::test_support::write_file(dir / "game.qjn", brv::tools::write_qjn(project));
  brv::test_support::write_file(dir / "start.qrx", b.bytes());
  brv::test_support::write_file(dir / "bg.png", background_png());
  brv::test_support::write_file(dir / "tone.wav", tone_wav());
}

// Runs the real library, not the stub, on the game written below.
TEST(HeadlessHost, PlaysAGameWrittenByTheTest) {
  Layout l("");
  // Layout always writes a script; removing it leaves only the project files.
  fs::remove(l.game / "script");
  write_small_game(l.game);
  const Outcome o = run_host(l.args("0.25", BRV_LIBRARY_PATH), l.log);  // 15 ticks
  ASSERT_EQ(o.exit_code, 0) << o.output;

  // The first frame shows the background; later frames are written only when pixels change.
  std::uint32_t w = 0, h = 0;
  const auto pixels = decode_png(l.out / "frame_000000.png", w, h);
  ASSERT_EQ(pixels.size(), std::size_t{kGameW} * kGameH * 4) << o.output;
  EXPECT_EQ(w, kGameW);
  EXPECT_EQ(h, kGameH);
  // Row 24, column 32: (24 × 64 + 32) × 4 = 6272 bytes in.
  const std::size_t centre = (std::size_t{kGameH / 2} * kGameW + kGameW / 2) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + centre, pixels.begin() + centre + 4),
            std::vector<std::uint8_t>(kBackground, kBackground + 4));

  // The audio holds every pulled frame, and the tone made some of them non-zero.
  const std::string wav = read_text(l.out / "audio.wav");
  // 15 × 735 = 11025 frames, 44100 data bytes.
  const std::size_t frames = 15 * 735;
  ASSERT_EQ(wav.size(), 44 + frames * 4);
  EXPECT_EQ(le32(wav, 40), frames * 4);
  const std::string_view data = std::string_view(wav).substr(44);
  EXPECT_TRUE(std::ranges::any_of(data, [](char c) { return c != 0; })) << "the tone is silent";
}

}  // namespace

namespace {

TEST(HeadlessHost, RejectsABadInputFileByLine) {
  Layout l("play 1");
  const fs::path input = l.root.path() / "input.txt";
  struct Case {
    std::string text;
    std::string message;  // after "--input 'FILE' "
  };
  // 4097 is one past the 4096-byte limit, and 2147483648 is one past the largest 32-bit signed
  // value.
  const std::vector<Case> cases = {
      {"1", "line 1: expected 'SECONDS keys TEXT'"},
      {"# fine\n\nx keys a", "line 3: SECONDS must be a number from 0 to 86400, got 'x'"},
      {"-1 keys a", "line 1: SECONDS must be"},
      {"1 jump 2", "line 1: unknown action 'jump' (keys, command or click)"},
      {"1 keys ", "line 1: keys needs a TEXT"},
      {"1 keys a\\qb", "line 1: keys TEXT has a backslash"},
      {"1 keys a\\", "line 1: keys TEXT has a backslash"},
      {"1 keys " + std::string(4097, 'a'), "line 1: keys TEXT is longer than 4096 bytes"},
      {"1 command 15", "line 1: command needs two whole numbers ID VALUE"},
      {"1 command 15 2 3", "line 1: command needs two whole numbers ID VALUE"},
      {"1 command 15 x", "line 1: command needs two whole numbers ID VALUE"},
      {"1 command 15 2147483648", "line 1: command needs two whole numbers ID VALUE"},
      {"1 click 1.5 2", "line 1: click needs two whole numbers X Y"},
      {"1 click  2", "line 1: click needs two whole numbers X Y"},
      {"2 keys a\n1 keys b", "line 2: its time is earlier than the line before"},
  };
  for (const Case& k : cases) {
    write_text(input, k.text);
    std::vector<std::string> args = l.args("1");
    args.insert(args.begin(), {"--input", input.string()});
    const Outcome r = run_host(args, l.log);
    EXPECT_EQ(r.exit_code, 2) << k.text << "\n" << r.output;
    EXPECT_NE(r.output.find("brv-host: --input '" + input.string() + "' " + k.message), std::string::npos)
        << k.text << "\n" << r.output;
    EXPECT_EQ(r.output.find("engine:"), std::string::npos) << "the library was not loaded: " << r.output;
    EXPECT_FALSE(fs::exists(l.save)) << r.output;
  }
  // A file that does not exist is reported without a line number.
  const Outcome missing = run_host({"--input", (l.root.path() / "none").string(), l.game.string(), l.save.string(),
                                    l.cache.string(), "1", l.out.string()},
                                   l.log);
  EXPECT_EQ(missing.exit_code, 2) << missing.output;
  EXPECT_NE(missing.output.find("is not a readable file"), std::string::npos) << missing.output;
}

// An action runs before the first tick that starts at or after its time, tick n starting at n / 60
// s: 0.05 s is tick 3, 0.051 s is 3.06 and so tick 4, and 0.1 s is tick 6.
TEST(HeadlessHost, RunsEachInputActionBeforeTheTickAtItsTime) {
  Layout l("play 100");
  const fs::path input = l.root.path() / "input.txt";
  // CRLF and LF both end lines; the two characters backslash and n become a line feed, which the
  // stub writes back as backslash and n, and a doubled backslash becomes one.
  write_text(input,
             "# actions\r\n"
             "0 keys \\n\r\n"
             "0.05 command 15 2\n"  // tick 3 starts at 0.05 s
             "0.051 click 10 -20\n"  // runs before tick 4
             "0.1 keys 1 x\\\\y\n"
             "0.1 command 16 2\n"
             "5 keys late\n");  // past the run: never sent
  std::vector<std::string> args = l.args("0.2");
  args.insert(args.begin(), {"--input", input.string()});
  const Outcome o = run_host(args, l.log);
  ASSERT_EQ(o.exit_code, 0) << o.output;
  // Each line starts with the stub's tick count at the time of the call.
  EXPECT_EQ(read_text(l.save / "actions"),
            "0 keys \\n\n"
            "3 command 15 2\n"
            "4 input 2 1 1 10 -20\n"  // a left press ...
            "4 input 2 1 3 10 -20\n"  // ... and release
            "6 keys 1 x\\y\n"
            "6 command 16 2\n");
  // The host logs each command with the value the slot returned.
  EXPECT_NE(o.output.find("command 15 2 -> 0"), std::string::npos) << o.output;
}

}  // namespace

namespace {

// The two saves exist before the run, so read_save_info is asked about each, one with a quote in
// its name.
TEST(HeadlessHost, WritesTheReportsTheSlotsGive) {
  Layout l("reports 5");
  fs::create_directory(l.save);
  write_text(l.save / "save001.sav", "12345");  // read_save_info sees its bytes and name
  write_text(l.save / "a\"b.sav", "");
  const Outcome o = run_host(l.args("1"), l.log);
  ASSERT_EQ(o.exit_code, 0) << o.output;
  EXPECT_NE(o.output.find("probe_game 7"), std::string::npos) << o.output;
  EXPECT_EQ(read_text(l.out / "probe.json"), R"({"probe":"stub"})");
  // Larger than the first buffer: read again with a larger one.
  const std::string state = read_text(l.out / "engine_state.json");
  // The stub's state fills a 100000-byte buffer together with its terminator, so it is 99999 bytes
  // long.
  EXPECT_EQ(state.size(), 100u * 1000 - 1);
  EXPECT_TRUE(state.starts_with(R"({"phase":"halted","pad":"xxx)")) << state.substr(0, 40);
  EXPECT_TRUE(state.ends_with(R"(xxx"})"));
  EXPECT_EQ(read_text(l.out / "save_info_save001.sav.json"), R"({"request":{"file_name":"save001.sav"},"bytes":5})");
  // The quote stays in the output file name and is escaped in the request JSON.
  EXPECT_EQ(read_text(l.out / "save_info_a\"b.sav.json"), R"({"request":{"file_name":"a\"b.sav"},"bytes":0})");
  // Five ticks show revisions 1, 2, 2, 3, 3 after each tick (ticks / 2 + 1): three reports.
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "text_layout_000" + std::to_string(n) + ".json";
    EXPECT_EQ(read_text(l.out / name), R"({"revision":)" + std::to_string(n) + "}") << name;
  }
  // Five ticks reach only revision 3.
  EXPECT_FALSE(fs::exists(l.out / "text_layout_0004.json"));
}

// An output that cannot be written (a directory already holds its name) is named on stderr and
// gives exit status 5, after the whole run; a failed run keeps its own status.
TEST(HeadlessHost, AnOutputThatCannotBeWrittenHasItsOwnExitStatus) {
  // A directory under each output's name blocks it; with 6 ticks allowed, the tick counts show the
  // run went on as usual.
  struct Case {
    const char* script;
    const char* blocked;  // the output's name in OUT_DIR
    int exit_code;
    const char* ticks_played;
  };
  const Case cases[] = {
      {"play 3", "audio.wav", 5, "ticks=3\n"},
      {"exit-event 3", "events.txt", 5, "ticks=4\n"},
      {"frames 2", "frame_000002.png", 5, "ticks=6\n"},
      {"reports 5", "probe.json", 5, "ticks=5\n"},
      {"reports 5", "text_layout_0002.json", 5, "ticks=5\n"},
      {"reports 5", "engine_state.json", 5, "ticks=5\n"},
      {"reports 5", "save_info_save001.sav.json", 5, "ticks=5\n"},
      {"tick-fails 2", "audio.wav", 4, "ticks=3\n"},  // the failed run says more
  };
  for (const Case& c : cases) {
    Layout l(c.script);
    fs::create_directories(l.out / c.blocked);
    // Made for every case, so the "reports" cases have a save_info output to block.
    fs::create_directories(l.save);
    write_text(l.save / "save001.sav", "12345");
    const Outcome o = run_host(l.args("0.1"), l.log);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.script << " " << c.blocked << "\n" << o.output;
    EXPECT_NE(o.output.find("brv-host: cannot write " + (l.out / c.blocked).string()), std::string::npos)
        << c.blocked << "\n" << o.output;
    EXPECT_EQ(read_text(l.save / "destroyed"), c.ticks_played) << c.script << " " << c.blocked;
  }
}

}  // namespace
