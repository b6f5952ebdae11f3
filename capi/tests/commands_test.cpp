// The host's steering through the C boundary on a small running game: the command table's
// clamps, toggles and unknown ids, the mixer update, shutdown and restart, lifecycle events,
// flush, the view, and the status record of a started game.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "brenvoria/tools/fake_audio.h"
#include "game_handle.h"

namespace brv::capi {
namespace {

using testing::GameFixture;
using testing::HostEvent;
namespace qx = tools::qx;

// The event a tick raises when the game has ended or halted; tests compare whole event lists
// against it and count how often it appears.
const HostEvent kExit{"request_exit", "{}"};
// The slot table is called directly wherever a test needs a null handle or a slot with no fixture
// helper.
const EnginePluginDescriptor& d = descriptor();

// Waits 50 ms of game time, then ends.
std::vector<std::uint8_t> short_script() {
  // Fifty milliseconds of waiting and then the end, so a single 0.1 s tick runs past the end and
  // the tick answers 0 with kExit (see the restart test).
  tools::ScriptBuilder b;
  b.wait(qx::int_e(50));
  b.comment("the end");
  return b.bytes();
}

// A started game that keeps running.
struct RunningGame : GameFixture {
  // The script is written into the fixture's game directory before start, because start boots from
  // it; a failed start prints the engine's last error.
  explicit RunningGame(std::span<const std::uint8_t> script = testing::waiting_script()) {
    testing::write_game(game(), script);
    EXPECT_EQ(start(), 0) << last_error();
  }
};

// Each row's bounds are accepted unchanged and values past them are pulled to the nearest bound:
// auto speed 10 to 1000, time scale 1 to 16, fps cap 0 to 240, volumes 0 to 1000, so 5 becomes 10
// and INT32_MAX becomes 1000.
TEST(HostCommands, ClampsAreInclusive) {
  RunningGame g;
  using Field = std::int32_t Session::*;
  struct Case {
    std::int32_t id;
    std::int32_t value;
    Field field;
    std::int32_t want;
  };
  const Case cases[] = {
      {BRV_CMD_AUTO_SPEED, 5, &Session::auto_speed, 10},
      {BRV_CMD_AUTO_SPEED, 10, &Session::auto_speed, 10},
      {BRV_CMD_AUTO_SPEED, 5000, &Session::auto_speed, 1000},
      {BRV_CMD_TIME_SCALE, 0, &Session::time_scale, 1},
      {BRV_CMD_TIME_SCALE, 16, &Session::time_scale, 16},
      {BRV_CMD_TIME_SCALE, 20, &Session::time_scale, 16},
      {BRV_CMD_FPS_CAP, -5, &Session::fps_cap, 0},
      {BRV_CMD_FPS_CAP, 240, &Session::fps_cap, 240},
      {BRV_CMD_FPS_CAP, 1000, &Session::fps_cap, 240},
      {BRV_CMD_BGM_VOLUME, -3, &Session::bgm_volume, 0},
      {BRV_CMD_SE_VOLUME, 1001, &Session::se_volume, 1000},
      {BRV_CMD_VOICE_VOLUME, 0, &Session::voice_volume, 0},
      {BRV_CMD_MASTER_VOLUME, std::numeric_limits<std::int32_t>::max(), &Session::master_volume, 1000},
  };
  // All rows run on one game in order, so each row overwrites what the previous row set for the
  // same id.
  for (const Case& c : cases) {
    EXPECT_EQ(g.command(c.id, c.value), 0) << c.id;
    EXPECT_EQ((*g.session()).*c.field, c.want) << c.id << " with " << c.value;
  }
}

// A negative value inverts the flag, zero clears it and any positive value sets it; INT32_MIN
// counts as negative, which shows the sign test and not equality with -1.
TEST(HostCommands, ToggleOrSetInvertsOnNegativeValues) {
  RunningGame g;
  using Flag = bool Session::*;
  struct Case {
    std::int32_t id;
    Flag flag;
  };
  for (const Case c : {Case{BRV_CMD_FAST_FORWARD, &Session::fast_forward}, Case{BRV_CMD_AUTO_MODE, &Session::auto_mode},
                       Case{BRV_CMD_SKIP_MODE, &Session::skip_mode}, Case{BRV_CMD_SKIP_UNREAD, &Session::skip_unread}}) {
    // The starting value is read rather than assumed, so the inversion checks hold for any
    // default.
    const bool first = (*g.session()).*c.flag;
    EXPECT_EQ(g.command(c.id, -1), 0);
    EXPECT_EQ((*g.session()).*c.flag, !first) << c.id;
    EXPECT_EQ(g.command(c.id, std::numeric_limits<std::int32_t>::min()), 0);
    EXPECT_EQ((*g.session()).*c.flag, first) << c.id << ": two inversions restore the flag";
    EXPECT_EQ(g.command(c.id, 7), 0);
    EXPECT_TRUE((*g.session()).*c.flag) << c.id;
    EXPECT_EQ(g.command(c.id, 0), 0);
    EXPECT_FALSE((*g.session()).*c.flag) << c.id;
  }
  // Skip mode reaches the runtime's copy as well.
  EXPECT_EQ(g.command(BRV_CMD_SKIP_MODE, 1), 0);
  // The skip mode command writes the runtime's flag as well as the session's.
  EXPECT_TRUE(g.session()->runtime->skip_mode);
  // Hold-fast-forward is plain value != 0.
  EXPECT_EQ(g.command(BRV_CMD_HOLD_FAST_FORWARD, -1), 0);
  EXPECT_TRUE(g.session()->hold_fast_forward);
}

// Both mute ids invert on a negative value and keep the handle's atomic flag and the ring's mute
// state together; after the two inversions the flag is off, so the positive 5 turns it on.
TEST(HostCommands, MuteSetsTheHandleFlagAndTheRing) {
  RunningGame g;
  for (const std::int32_t id : {BRV_CMD_MUTE, BRV_CMD_MUTE_ALT}) {
    EXPECT_EQ(g.command(id, -1), 0);
    EXPECT_TRUE(g.h->muted.load()) << id;
    EXPECT_TRUE(g.h->cell->ring->muted()) << id;
    EXPECT_EQ(g.command(id, -1), 0);
    EXPECT_FALSE(g.h->muted.load()) << id;
    EXPECT_FALSE(g.h->cell->ring->muted()) << id;
  }
  EXPECT_EQ(g.command(BRV_CMD_MUTE_ALT, 5), 0);
  EXPECT_TRUE(g.h->cell->ring->muted());
}

// Ids the table lacks, down to INT32_MIN, answer -1; auto speed is compared afterwards to show no
// command changed anything.
TEST(HostCommands, UnknownIdsFailWithoutEffect) {
  RunningGame g;
  const std::int32_t speed = g.session()->auto_speed;
  for (const std::int32_t id : {0, -1, 31, 998, 1000, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(g.command(id, 1), -1) << id;
  }
  EXPECT_EQ(g.session()->auto_speed, speed);
  // A null handle answers -1 even for ids the table knows.
  EXPECT_EQ(d.command(nullptr, BRV_CMD_AUTO_SPEED, 50), -1);
  EXPECT_EQ(d.command(nullptr, BRV_CMD_MUTE, 1), -1);
}

TEST(HostCommands, VolumeChangesSendAllFourVolumesToTheMixer) {
  RunningGame g;
  // The fake backend replaces the runtime's audio so every mixer call is recorded as text.
  auto fake = std::make_shared<tools::FakeAudioBackend>();
  g.session()->runtime->audio = fake;
  EXPECT_EQ(g.command(BRV_CMD_SE_VOLUME, 333), 0);
  EXPECT_EQ(g.command(BRV_CMD_MASTER_VOLUME, 250), 0);
  // Each volume command sends the master and all three categories, each as the stored value
  // divided by 1000: SE 333 arrives as category 1 at 0.333, then master 250 as 0.25; the first
  // four calls come from the SE command while master is still 1.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{
                             "set_master_volume(1)",
                             "set_category_volume(0,1)",
                             "set_category_volume(1,0.333)",
                             "set_category_volume(2,1)",
                             "set_master_volume(0.25)",
                             "set_category_volume(0,1)",
                             "set_category_volume(1,0.333)",
                             "set_category_volume(2,1)",
                         }));
}

// Commands before start only change the session, and boot takes its volume and skip mode from
// there; clearing the image cache with nothing loaded still answers 0.
TEST(HostCommands, CommandsBeforeStartSetWhatBootUses) {
  GameFixture g;
  testing::write_game(g.game(), testing::waiting_script());
  EXPECT_EQ(g.command(BRV_CMD_BGM_VOLUME, 400), 0);
  EXPECT_EQ(g.command(BRV_CMD_CLEAR_IMAGE_CACHE, 0), 0);  // nothing to clear yet
  EXPECT_EQ(g.command(BRV_CMD_SKIP_MODE, 1), 0);
  ASSERT_EQ(g.start(), 0) << g.last_error();
  EXPECT_EQ(g.session()->bgm_volume, 400);
  EXPECT_TRUE(g.session()->runtime->skip_mode);
}

TEST(HostCommands, ScreenshotRequestIsRaisedByTheNextTick) {
  RunningGame g;
  (void)g.host.take_events();
  EXPECT_EQ(g.command(BRV_CMD_REQUEST_SCREENSHOT, 0), 0);
  // The command only records the request; the next tick raises the event, and the tick answers 1
  // because the game keeps running.
  EXPECT_EQ(g.tick(0.016), 1);
  EXPECT_EQ(g.host.take_events(), std::vector<HostEvent>{HostEvent({"screenshot_request", "{}"})});
}

// The shutdown road, through the command and through the persist slot.
TEST(HostCommands, ShutdownPersistsOnceAndTheTickAsksToExit) {
  // Both roads must behave the same: the status file is written, the session halts, the ring stops
  // and the mixer stops exactly once.
  const std::function<void(GameFixture&)> roads[] = {
      [](GameFixture& g) { EXPECT_EQ(g.command(BRV_CMD_SHUTDOWN, 0), 0); },
      [](GameFixture& g) { d.persist(g.h.get()); },
  };
  for (const auto& shut_down : roads) {
    RunningGame g;
    auto fake = std::make_shared<tools::FakeAudioBackend>();
    g.session()->runtime->audio = fake;
    // save.dat under the save root is the status file that a persist writes.
    const auto status_file = g.save() / "save.dat";
    ASSERT_FALSE(std::filesystem::exists(status_file));
    shut_down(g);
    EXPECT_TRUE(std::filesystem::exists(status_file));
    EXPECT_TRUE(g.session()->halted);
    EXPECT_TRUE(g.h->cell->ring->stopped());
    EXPECT_EQ(fake->calls_of("stop_all"), std::vector<std::string>{"stop_all()"});

    // After the file is removed, a second shutdown leaves it absent, showing that the halted
    // session is not persisted again.
    std::filesystem::remove(status_file);
    shut_down(g);
    EXPECT_FALSE(std::filesystem::exists(status_file)) << "a halted session persists no more";
    (void)g.host.take_events();
    // The first tick after a halt answers 0 and raises kExit; the following tick raises nothing,
    // so the exit request is sent once.
    EXPECT_EQ(g.tick(0.016), 0);
    EXPECT_EQ(g.host.take_events(), std::vector<HostEvent>{kExit});
    EXPECT_EQ(g.tick(0.016), 0);
    EXPECT_TRUE(g.host.take_events().empty());
  }
}

TEST(HostCommands, RestartKeepsPauseSettingsAndCountersAndTheNextEndExitsAgain) {
  RunningGame g(short_script());
  // The 0.1 s tick runs past the script's 50 ms end, so the game halts and asks to exit.
  EXPECT_EQ(g.tick(0.1), 0);
  EXPECT_EQ(g.host.take_events(), std::vector<HostEvent>{kExit});

  EXPECT_EQ(g.command(BRV_CMD_AUTO_SPEED, 500), 0);
  EXPECT_EQ(g.command(BRV_CMD_REQUEST_SCREENSHOT, 0), 0);
  // Pausing before the restart checks that the restart keeps the pause instead of clearing it.
  g.lifecycle(BRV_LIFECYCLE_PAUSE);
  EXPECT_EQ(g.command(BRV_CMD_RESTART, 0), 0) << g.last_error();
  {
    // After the restart the session is booted and no longer halted, the auto speed and the
    // screenshot counter are kept, and the frame count starts again at zero.
    auto s = g.session();
    EXPECT_TRUE(s->booted);
    EXPECT_FALSE(s->halted);
    EXPECT_TRUE(s->paused);
    EXPECT_EQ(s->auto_speed, 500);
    EXPECT_EQ(s->screenshot_requests, 1u);
    EXPECT_EQ(s->frame_count, 0u);
  }
  g.lifecycle(BRV_LIFECYCLE_RESUME);
  // Once resumed, the game runs (1) and then ends again within 0.1 s; the single kExit in the
  // events shows the restarted game asks to exit again.
  EXPECT_EQ(g.tick(0.016), 1);
  EXPECT_EQ(g.tick(0.1), 0);
  const auto events = g.host.take_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), kExit), 1);

  // A restart whose boot fails answers -1; the boot's error is the engine's last error.
  std::filesystem::remove_all(g.game());
  EXPECT_EQ(g.command(BRV_CMD_RESTART, 0), -1);
  EXPECT_TRUE(g.last_error().starts_with("Brenvoria open failed: ")) << g.last_error();
}

TEST(HostCommands, SaveAndLoadBySlot) {
  {
    GameFixture before_start;
    // With no runtime before start, direct save and direct load both answer -1.
    EXPECT_EQ(before_start.command(BRV_CMD_SAVE_SLOT_DIRECT, 1), -1) << "no runtime before start";
    EXPECT_EQ(before_start.command(BRV_CMD_LOAD_SLOT_DIRECT, 1), -1);
  }
  RunningGame g(short_script());
  const auto file = [&](const char* name) { return std::filesystem::exists(g.save() / name); };
  // A negative slot is a right click for 15 and 16, and slot 0 for 25 and 26.
  EXPECT_EQ(g.command(BRV_CMD_SAVE_SLOT, -1), 0);
  EXPECT_EQ(g.command(BRV_CMD_LOAD_SLOT, -1), 0);
  // No quicksave file after the negative-slot save shows that the right click did not save.
  EXPECT_FALSE(file("quicksave.sav"));
  EXPECT_EQ(g.command(BRV_CMD_SAVE_SLOT_DIRECT, -1), 0);
  // The direct save with slot -1 saves slot 0, which is the quicksave file.
  EXPECT_TRUE(file("quicksave.sav"));
  EXPECT_EQ(g.command(BRV_CMD_SAVE_SLOT, 7), 0);
  // Slot numbers become three-digit, zero-padded file names: 7 is save007.sav.
  EXPECT_TRUE(file("save007.sav"));
  EXPECT_EQ(g.command(BRV_CMD_LOAD_SLOT, 3), 0) << "nothing to load is not a failure";

  // The game ends; loading slot 7 revives it and its next end asks the host to exit again.
  EXPECT_EQ(g.tick(0.1), 0);
  EXPECT_EQ(g.host.take_events(), std::vector<HostEvent>{kExit});
  EXPECT_EQ(g.command(BRV_CMD_LOAD_SLOT, 7), 0) << g.last_error();
  EXPECT_FALSE(g.session()->halted);
  EXPECT_EQ(g.tick(0.1), 0);
  EXPECT_EQ(g.host.take_events(), std::vector<HostEvent>{kExit});

  // A save file that does not decode fails the load.
  test_support::write_text(g.save() / "save008.sav", "{\"vm_state\":null}");
  EXPECT_EQ(g.command(BRV_CMD_LOAD_SLOT_DIRECT, 8), -1);
}

TEST(Lifecycle, PauseStopsTheGameAndResumeBringsItBack) {
  // Both pause codes must clear the same transient input and view state; only the persisting code
  // writes save.dat.
  for (const std::uint32_t pause : {BRV_LIFECYCLE_PAUSE, BRV_LIFECYCLE_PAUSE_AND_PERSIST}) {
    RunningGame g;
    // Held fast forward, wheel accumulation, the last frame timestamp and a held gamepad direction
    // are set first so that the pause is seen to clear each of them.
    g.session()->hold_fast_forward = true;
    g.h->view.lock()->wheel_accumulator = 0.5;
    g.h->view.lock()->last_frame_ns = 5;
    g.h->gamepad.lock()->left = true;
    g.lifecycle(pause);
    EXPECT_TRUE(g.h->host_paused.load());
    EXPECT_EQ(g.h->view.lock()->wheel_accumulator, 0.0);
    EXPECT_FALSE(g.h->view.lock()->last_frame_ns.has_value());
    EXPECT_FALSE(g.h->gamepad.lock()->left);
    EXPECT_EQ(std::filesystem::exists(g.save() / "save.dat"), pause == BRV_LIFECYCLE_PAUSE_AND_PERSIST);
    {
      auto s = g.session();
      EXPECT_TRUE(s->paused);
      EXPECT_FALSE(s->hold_fast_forward);
    }
    EXPECT_TRUE(g.h->cell->ring->stopped());
    const std::uint64_t clock = g.session()->vm->clock_ms;
    // A paused game's tick still answers 1 (running), but the VM clock does not advance.
    EXPECT_EQ(g.tick(0.1), 1);
    EXPECT_EQ(g.session()->vm->clock_ms, clock) << "a paused game does not step";

    // Unknown events change nothing; the alternative resume resumes.
    for (const std::uint32_t ignored : {0u, 8u, 9u, 0xFFFFFFFFu}) g.lifecycle(ignored);
    EXPECT_TRUE(g.session()->paused);
    g.lifecycle(BRV_LIFECYCLE_RESUME_ALT);
    EXPECT_FALSE(g.h->host_paused.load());
    EXPECT_FALSE(g.session()->paused);
    EXPECT_FALSE(g.h->cell->ring->stopped());
    EXPECT_EQ(g.tick(0.1), 1);
    // The VM clock counts milliseconds: a resumed 0.1 s tick advances it by exactly 100.
    EXPECT_EQ(g.session()->vm->clock_ms, clock + 100);
  }
}

// Resume starts the ring only for a booted, running game; an unbooted fixture or a halted session
// keeps the ring stopped.
TEST(Lifecycle, ResumeKeepsTheRingStoppedUnlessTheGameRuns) {
  GameFixture unbooted;
  unbooted.lifecycle(BRV_LIFECYCLE_RESUME);
  EXPECT_TRUE(unbooted.h->cell->ring->stopped());

  RunningGame halted;
  EXPECT_EQ(halted.command(BRV_CMD_SHUTDOWN, 0), 0);
  halted.lifecycle(BRV_LIFECYCLE_RESUME);
  EXPECT_TRUE(halted.h->cell->ring->stopped());
}

TEST(Lifecycle, SilenceAndTrimAndNullHandle) {
  RunningGame g;
  g.lifecycle(BRV_LIFECYCLE_SILENCE_OUTPUT);
  EXPECT_TRUE(g.h->output_silenced.load());
  g.lifecycle(BRV_LIFECYCLE_UNSILENCE_OUTPUT);
  EXPECT_FALSE(g.h->output_silenced.load());
  // A probe entry is placed first so that the empty cache after the trim shows the trim cleared
  // it.
  g.session()->runtime->image_cache.map["probe"] = std::make_shared<const render::RgbaSurface>();
  g.lifecycle(BRV_LIFECYCLE_TRIM_MEMORY);
  EXPECT_TRUE(g.session()->runtime->image_cache.map.empty());
  // A lifecycle call with a null handle must simply return.
  d.lifecycle(nullptr, BRV_LIFECYCLE_PAUSE);
}

TEST(Flush, ReportsWhetherTheStatusFileWasWritten) {
  RunningGame g;
  EXPECT_EQ(d.flush(g.h.get()), 0);
  EXPECT_TRUE(std::filesystem::exists(g.save() / "save.dat"));
  // The save root becomes a plain file: "save.dat" cannot be written below it.
  std::filesystem::remove_all(g.save());
  testing::write_bytes(g.save(), std::string_view("not a directory"));
  EXPECT_EQ(d.flush(g.h.get()), -1);
  EXPECT_EQ(d.flush(nullptr), -1);
}

// Width and height are stored as given, even negative or huge. A finite positive scale is clamped
// to 0.5 to 2.0 (3.0 gives 2.0, 0.1 gives 0.5); NaN, infinity, zero and negatives keep the
// previous scale. A negative fps keeps the previous cap, zero sets 0 and 500 is clamped to 240.
TEST(SetView, StoresTheSizeAndAppliesScaleAndFps) {
  RunningGame g;
  struct Case {
    float scale;
    std::int32_t fps;
    float want_scale;
    std::int32_t want_fps;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each row starts from the previous row's state.
  const Case cases[] = {
      {3.0f, 30, 2.0f, 30},   {0.1f, -1, 0.5f, 30},  {nan, 0, 0.5f, 0},     {0.0f, 500, 0.5f, 240},
      {-1.0f, 1, 0.5f, 1},    {inf, -7, 0.5f, 1},    {1.25f, 60, 1.25f, 60},
  };
  // The width starts negative and grows by 100 per row, so each row stores a different width.
  std::int32_t width = -40;
  for (const Case& c : cases) {
    EXPECT_EQ(d.set_view(g.h.get(), width, 99999, c.fps, c.scale), 0);
    auto s = g.session();
    EXPECT_EQ(s->view_width, width) << c.scale;
    EXPECT_EQ(s->view_height, 99999);
    EXPECT_EQ(s->text_scale, c.want_scale) << c.scale;
    EXPECT_EQ(s->runtime->fonts.text_scale, c.want_scale) << c.scale;
    EXPECT_EQ(s->fps_cap, c.want_fps) << c.fps;
    // The view size never changes the frame, which keeps the game's 64-pixel width.
    EXPECT_EQ(s->frame_width, 64u) << "the frame keeps the game's size";
    width += 100;
  }
  EXPECT_EQ(d.set_view(nullptr, 1, 1, 1, 1.0f), -1);
}

// A valid scale counts one runtime change and draws one new frame even when it equals the current
// scale; fps -1 leaves the cap alone.
TEST(SetView, AValidScaleRedrawsEvenWhenUnchanged) {
  RunningGame g;
  const auto [changes, generation] = [&] {
    auto s = g.session();
    return std::pair{s->runtime->change_counter, s->frame_generation};
  }();
  EXPECT_EQ(d.set_view(g.h.get(), 0, 0, -1, 1.0f), 0);
  {
    auto s = g.session();
    EXPECT_EQ(s->runtime->change_counter, changes + 1);
    EXPECT_EQ(s->frame_generation, generation + 1);
  }
  EXPECT_EQ(d.set_view(g.h.get(), 0, 0, -1, 0.0f), 0);
  // Scale 0.0 is ignored, so the frame generation stays one ahead of its starting value.
  EXPECT_EQ(g.session()->frame_generation, generation + 1) << "an ignored scale draws nothing";
}

TEST(StatusSlot, StartedGameAndTheLongestIntervalReadOnce) {
  RunningGame g;
  // The longest frame interval is set directly on the view so the status slot can be seen to
  // report it once and then reset it to 0.
  g.h->view.lock()->max_frame_interval_ns = 777;
  EngineStatus first{};
  first.size = BRV_STATUS_SIZE_LONG;
  d.get_status(g.h.get(), &first);
  EXPECT_EQ(first.flags, BRV_STATUS_FLAG_STARTED);
  EXPECT_EQ(first.running, 1u);
  EXPECT_EQ(first.frame_width, 64u);
  EXPECT_EQ(first.max_frame_interval_ns, 777u);
  EngineStatus second{};
  // The size written back shows that the slot reports the form it filled in.
  d.get_status(g.h.get(), &second);  // size 0 also selects the long form
  EXPECT_EQ(second.size, BRV_STATUS_SIZE_LONG);
  EXPECT_EQ(second.max_frame_interval_ns, 0u);
  g.lifecycle(BRV_LIFECYCLE_PAUSE);
  // The same record is reused after a pause to show the paused field tracks the session.
  d.get_status(g.h.get(), &second);
  EXPECT_EQ(second.paused, 1u);
}

}  // namespace
}  // namespace brv::capi
