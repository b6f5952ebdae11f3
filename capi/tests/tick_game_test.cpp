// The start and tick slots on small games written by the test: the slices the script sees, the
// game's end, faults from the script machine, a retried start and a restarted game.
#include <sstream>

#include "brenvoria/capi/tick.h"
#include "game_handle.h"

namespace brv::capi {
namespace {

using testing::GameFixture;
using testing::HostEvent;
using testing::ending_after_wait_script;
namespace qx = tools::qx;

const HostEvent kExit{"request_exit", "{}"};

TEST(TickGame, ScriptTimeFollowsTheBudget) {
  GameFixture f;
  testing::write_game(f.game(), testing::waiting_script());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  const std::uint64_t clock0 = f.session()->vm->clock_ms;

  EXPECT_EQ(f.tick(0.1), 1);  // 33 + 33 + 33 + 1 ms
  EXPECT_EQ(f.session()->vm->clock_ms, clock0 + 100);
  // A time scale of 4 runs four times as fast; the host time is capped at 0.25 s.
  f.session()->time_scale = 4;
  EXPECT_EQ(f.tick(1.0), 1);
  EXPECT_EQ(f.session()->vm->clock_ms, clock0 + 1100);
  // No time and no input steps nothing; pending wheel steps give one 1 ms slice.
  EXPECT_EQ(f.tick(0.0), 1);
  EXPECT_EQ(f.session()->vm->clock_ms, clock0 + 1100);
  f.session()->pending_wheel_steps = 1;
  EXPECT_EQ(f.tick(0.0), 1);
  EXPECT_EQ(f.session()->vm->clock_ms, clock0 + 1101);
}

// Appends "@TickCount" to the text variable "seen" once per slice: the loop yields at its
// DoEvent, so each slice runs jump, label, calc and DoEvent once.
std::vector<std::uint8_t> clock_recording_script() {
  tools::ScriptBuilder b;
  const auto keep = [&](std::uint32_t i) { b.set_flags(i, false, true); };
  keep(b.var_new("seen", 4));
  keep(b.label("top"));
  keep(b.calc(qx::expr({qx::op(qrx::Operator::ComboStr, "seen",
                               {qx::var_p("seen"), qx::str_p(" "), qx::var_p("@TickCount")})})));
  b.add(qrx::CommandKind::DoEvent, qrx::body::NoBody{});
  keep(b.jump("top"));
  return b.bytes();
}

// The clock values the script recorded, as differences from the first.
std::vector<std::int64_t> recorded_steps(GameFixture& f) {
  auto v = f.session()->vm->read_variable("seen");
  EXPECT_TRUE(v.has_value());
  std::vector<std::int64_t> clocks;
  std::istringstream in(v ? v->to_text() : std::string());
  for (std::int64_t c = 0; in >> c;) clocks.push_back(c);
  std::vector<std::int64_t> steps;
  for (std::size_t i = 1; i < clocks.size(); ++i) steps.push_back(clocks[i] - clocks[i - 1]);
  return steps;
}

TEST(TickGame, TheScriptSeesEachSliceOfATick) {
  GameFixture f;
  testing::write_game(f.game(), clock_recording_script());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  // The start's boot step runs the script once and advances 16 ms; then two ticks of 0.1 s run
  // slices of 33, 33, 33 and 1 ms each, and the script runs once at the start of each.
  EXPECT_EQ(f.tick(0.1), 1);
  EXPECT_EQ(f.tick(0.1), 1);
  EXPECT_EQ(recorded_steps(f), (std::vector<std::int64_t>{16, 33, 33, 33, 1, 33, 33, 33}));
}

// A wait-and-count loop passes one command per slice: every command yields unless it is
// marked to keep running, so one pass of label, wait (set, then ended), add and jump takes five
// slices, and the count rises once every five ticks of one slice each.
TEST(TickGame, AWaitAndCountLoopCountsOncePerPass) {
  GameFixture f;
  tools::ScriptBuilder b;
  b.var_new("n", 1);
  const std::uint32_t top = b.label("top");
  b.wait(qx::int_e(1));
  b.calc(qx::binary(qrx::Operator::Plus, qx::var_p("n"), qx::int_p(1), "n"));
  b.jump("top");
  testing::write_game(f.game(), b.bytes());
  ASSERT_EQ(f.start(), 0) << f.last_error();  // the boot step declares n
  EXPECT_EQ(f.session()->vm->ip, top);
  for (int pass = 1; pass <= 4; ++pass) {
    for (int slice = 0; slice < 5; ++slice) ASSERT_EQ(f.tick(0.016), 1);
    EXPECT_EQ(f.session()->vm->ip, top) << pass;
    EXPECT_EQ(f.session()->vm->read_variable("n")->to_int(), pass);
  }
}

TEST(TickGame, TheGamesEndPersistsOnceAndExitsOnce) {
  GameFixture f;
  testing::write_game(f.game(), ending_after_wait_script());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  EXPECT_EQ(f.tick(0.1), 0);
  const auto status_file = f.save() / "save.dat";
  EXPECT_TRUE(std::filesystem::exists(status_file));
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});

  std::filesystem::remove(status_file);
  EXPECT_EQ(f.tick(0.1), 0);
  EXPECT_FALSE(std::filesystem::exists(status_file));  // persisted on the ending tick only
  EXPECT_TRUE(f.host.take_events().empty());

  // A restarted game reports its next end again.
  auto restarted = f.session()->restart();
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_TRUE(f.host.take_events().empty());
  EXPECT_EQ(f.tick(0.1), 0);
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});
}

TEST(TickGame, ARetriedStartAfterAFailedBootTicks) {
  GameFixture f;
  EXPECT_EQ(f.start(), -1);  // the game directory is not there yet
  EXPECT_TRUE(f.last_error().starts_with("Brenvoria open failed: ")) << f.last_error();
  EXPECT_FALSE(f.h->started.load());
  EXPECT_EQ(f.tick(0.016), -1);  // the failed boot's fault is cached

  testing::write_game(f.game(), testing::waiting_script());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_TRUE(f.host.take_events().empty());
}

TEST(TickGame, AScriptFaultIsCachedAndLaterTicksDoNotStep) {
  GameFixture f;
  tools::ScriptBuilder b;
  b.wait(qx::int_e(50));
  b.calc(qx::expr({qx::func(255, "")}));  // no builtin has this id
  b.wait(qx::int_e(1'000'000));
  testing::write_game(f.game(), b.bytes());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  EXPECT_EQ(f.tick(0.1), -1);
  const std::string fault = f.last_error();
  EXPECT_TRUE(fault.starts_with("Brenvoria VM fault at ")) << fault;
  EXPECT_NE(fault.find("unknown builtin id 255"), std::string::npos) << fault;
  EXPECT_EQ(f.session()->fault_message, fault);
  EXPECT_TRUE(f.session()->halted);

  // A cached fault fails every tick without stepping and never asks the host to exit.
  const std::uint64_t clock = f.session()->vm->clock_ms;
  EXPECT_EQ(f.tick(0.1), -1);
  EXPECT_EQ(f.last_error(), fault);
  EXPECT_EQ(f.session()->vm->clock_ms, clock);
  EXPECT_TRUE(f.host.take_events().empty());
}

}  // namespace
}  // namespace brv::capi
