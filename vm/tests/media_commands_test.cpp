// Tests of Flip, MediaPlay, MovieStop and PropMotion against the mock host: what each hands to
// the host, Flip's two phases and update count, time narrowing, and host failures leaving the
// command in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "command_fixture.h"

namespace brv::vm::test {
namespace {

namespace body = qrx::body;

// Drives Flip, MediaPlay, MovieStop and PropMotion commands through CommandFixture's VM and reads
// back what the mock host received. Scripts come from ScriptBuilder and run through enter()
// followed by tick() or step(). The checks read host.flips, host.motions and host.calls together
// with vm.ip, cmd_prepared, pending_wait and update_count. none() is an empty expression standing
// for an omitted operand, big_time() is a float time that saturates, and flip() fills a Flip
// body's effect, time, expr4 and params. Host failures are injected with host.fail and lifted with
// host.succeed.
qrx::BrenParser none() { return {}; }
// A time far beyond the i32 range: its integer saturates, so it never wraps into a short or
// negative time.
qrx::BrenParser big_time() { return qx::value(qx::float_p(3e10)); }
// 2147483647, the i32 maximum, is what big_time() narrows to.
constexpr std::uint32_t kBigMs = std::numeric_limits<std::int32_t>::max();

body::Flip flip(std::int32_t effect, qrx::BrenParser time, std::vector<qrx::BrenParser> params = {}) {
  body::Flip f;
  f.effect = qx::int_e(effect);
  f.time = std::move(time);
  // expr4 reaches the host as invert_targets, so 0 here is the default.
  f.expr4 = qx::int_e(0);
  f.params = std::move(params);
  return f;
}

struct MediaCommands : CommandFixture {
  // Enters b, runs a single step and returns the resulting instruction pointer.
  std::uint64_t ip_after(ScriptBuilder& b) {
    enter(b);
    step();
    return vm.ip;
  }
};

TEST_F(MediaCommands, FlipWithoutTimeStartsCountsAndGoesOn) {
  // Of the four params, the empty expression is skipped. The empty text stays a parameter but is
  // not a target, and 7 becomes the target "7".
  auto f = flip(3, qx::int_e(0), {qx::str_e("a"), none(), qx::str_e(""), qx::int_e(7)});
  f.expr4 = qx::int_e(-2);
  f.expr5 = truth(true);
  f.expr6 = qx::int_e(40);
  // An integer expr8 becomes the rule image text "5".
  f.expr8 = qx::int_e(5);
  ScriptBuilder b;
  b.add(CommandKind::Flip, f);
  // Effect 99 is reported as "wipe_99", and a negative time does not wait, so one tick runs both
  // flips to the end.
  b.add(CommandKind::Flip, flip(99, qx::int_e(-5)));
  enter(b);
  EXPECT_EQ(tick(), RunOutcome::halted());
  ASSERT_EQ(host.flips.size(), 2u);
  const FlipRequest& r = host.flips[0];
  EXPECT_EQ(r.effect, "wipe");
  // Three parameter values (the empty expression is passed over), then expr6 and expr7 (Null).
  EXPECT_EQ(r.effect_params, (std::vector<VmValue>{VmValue::str("a"), VmValue::str(""), VmValue::integer(7),
                                                   VmValue::integer(40), VmValue()}));
  EXPECT_EQ(r.targets, (std::vector<std::string>{"a", "7"}));
  EXPECT_EQ(r.rule_image, "5");
  EXPECT_EQ(r.invert_targets, -2);
  EXPECT_EQ(r.duration_ms, 0u);
  EXPECT_TRUE(r.delete_targets);
  const FlipRequest& plain = host.flips[1];
  EXPECT_EQ(plain.effect, "wipe_99");
  EXPECT_EQ(plain.effect_params, (std::vector<VmValue>{VmValue(), VmValue()}));
  EXPECT_FALSE(plain.delete_targets);  // an empty expr5 stands for Null
  EXPECT_FALSE(plain.rule_image);
  EXPECT_EQ(vm.update_count, 2u);
  EXPECT_FALSE(vm.pending_wait);
}

TEST_F(MediaCommands, FlipRuleImageNeedsATextValue) {
  struct Case {
    qrx::BrenParser rule;
    std::optional<std::string> want;
  };
  // Only text-bearing values give a rule image: a boolean, an empty text and an empty expression
  // give none, while the float 1.5 becomes "1.5".
  const Case cases[] = {
      {truth(true), std::nullopt}, {qx::value(qx::str_p("")), std::nullopt},
      {qx::str_e("rule.png"), "rule.png"}, {qx::value(qx::float_p(1.5)), "1.5"}, {none(), std::nullopt}};
  for (const auto& c : cases) {
    host.flips.clear();
    auto f = flip(15, qx::int_e(0));
    f.expr8 = c.rule;
    ScriptBuilder b;
    b.add(CommandKind::Flip, f);
    enter(b);
    step();
    ASSERT_EQ(host.flips.size(), 1u);
    EXPECT_EQ(host.flips[0].rule_image, c.want);
  }
}

TEST_F(MediaCommands, FlipWithTimeWaitsThenAdvancesOnce) {
  auto f = flip(1, qx::int_e(500));
  // skippable false becomes the second field of the awaited PendingWait.
  f.skippable = truth(false);
  ScriptBuilder b;
  b.add(CommandKind::Flip, f);
  // after += 1 shows that the command following the flip ran exactly once.
  b.calc(qx::binary(qrx::Operator::Plus, qx::var_p("after"), qx::int_p(1), "after"));
  enter(b);
  EXPECT_EQ(tick(), RunOutcome::wait_transition());
  // The first phase starts the flip and keeps ip on the command; cmd_prepared marks that the start
  // is done.
  EXPECT_EQ(vm.ip, 0u);
  EXPECT_TRUE(vm.cmd_prepared);
  EXPECT_EQ(vm.pending_wait, PendingWait::transition(500, false));
  EXPECT_EQ(tick(), RunOutcome::wait_transition());  // still waiting
  vm.advance_clock(500);
  EXPECT_EQ(tick(), RunOutcome::halted());
  EXPECT_EQ(host.flips.size(), 1u);  // the second phase only advances
  EXPECT_EQ(vm.update_count, 1u);
  EXPECT_EQ(vm.read_variable("after")->to_int(), 1);
}

TEST_F(MediaCommands, FlipTimeSaturatesAndUpdateCountStops) {
  // At the u64 maximum the count stays put instead of wrapping to 0.
  vm.update_count = std::numeric_limits<std::uint64_t>::max();
  ScriptBuilder b;
  b.add(CommandKind::Flip, flip(1, big_time()));
  enter(b);
  EXPECT_EQ(tick(), RunOutcome::wait_transition());
  ASSERT_EQ(host.flips.size(), 1u);
  EXPECT_EQ(host.flips[0].duration_ms, kBigMs);
  EXPECT_EQ(vm.update_count, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(MediaCommands, MediaPlayAndMovieStopPassTheirFlags) {
  // MovieStop also logs a media_play call; its time of -100 narrows to 0, and big_time() narrows
  // to 2147483647.
  body::MovieStop stop{qx::str_e("mv"), qx::int_e(-100), truth(true), truth(false)};
  body::MovieStop long_stop{qx::str_e("bgm"), big_time(), none(), none()};
  ScriptBuilder b;
  b.add(CommandKind::MediaPlay, body::MediaPlay{qx::str_e("mv")});
  b.add(CommandKind::MovieStop, stop);
  b.add(CommandKind::MovieStop, long_stop);
  enter(b);
  EXPECT_EQ(tick(), RunOutcome::halted());
  std::vector<std::string> plays;
  for (const auto& c : host.calls) {
    if (c.starts_with("media_play")) plays.push_back(c);
  }
  // An empty expr3 is evaluated (true); an empty expr4 counts as true too.
  EXPECT_EQ(plays, (std::vector<std::string>{"media_play(mv, true, 0, false, true)",
                                                  "media_play(mv, false, 0, true, false)",
                                                  "media_play(bgm, false, 2147483647, true, true)"}));
}

TEST_F(MediaCommands, PropMotionRequest) {
  body::PropMotion m;
  m.name = qx::str_e("slide");
  m.object = qx::str_e("Img");
  m.property = qx::str_e("X");
  m.value = qx::int_e(320);
  // A duration of -1 reaches the host as 0 ms.
  m.duration = qx::int_e(-1);
  m.motion_type = qx::int_e(-3);
  m.relative = none();
  body::PropMotion rel = m;
  rel.duration = big_time();
  // A saturating float gives the i32 maximum both as duration and as motion type.
  rel.motion_type = big_time();
  rel.relative = truth(true);
  ScriptBuilder b;
  b.add(CommandKind::PropMotion, m);
  b.add(CommandKind::PropMotion, rel);
  enter(b);
  EXPECT_EQ(tick(), RunOutcome::halted());
  ASSERT_EQ(host.motions.size(), 2u);
  const auto& r = host.motions[0];
  EXPECT_EQ(r.name, "slide");
  EXPECT_EQ(r.target, "Img");
  EXPECT_EQ(r.prop, property_name_from_value(VmValue::str("X")));
  EXPECT_EQ(r.value, VmValue::integer(320));
  EXPECT_EQ(r.duration_ms, 0u);
  EXPECT_EQ(r.motion_type, -3);  // passed on unchanged
  EXPECT_FALSE(r.relative);      // an empty expression gives false
  EXPECT_EQ(host.motions[1].duration_ms, kBigMs);
  EXPECT_EQ(host.motions[1].motion_type, std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(host.motions[1].relative);
}

TEST_F(MediaCommands, HostFailureLeavesTheCommandInPlace) {
  const VmError err = VmError::host("no such component");
  struct Case {
    const char* op;
    qrx::CommandKind kind;
    qrx::CommandBody body;
  };
  body::PropMotion m;
  m.name = qx::str_e("m");
  m.object = qx::str_e("x");
  Case cases[] = {
      {"start_flip", CommandKind::Flip, flip(1, qx::int_e(300))},
      {"media_play", CommandKind::MediaPlay, body::MediaPlay{qx::str_e("x")}},
      {"media_play", CommandKind::MovieStop, body::MovieStop{qx::str_e("x"), qx::int_e(5), none(), none()}},
      {"prop_motion", CommandKind::PropMotion, m},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.op);
    host.fail(c.op, err);
    ScriptBuilder b;
    // The leading Calc lets ip 1 show that the VM stopped at the failing command and not at the
    // start.
    b.add(CommandKind::Calc, body::Calc{qx::int_e(0)});
    b.add(c.kind, c.body);
    enter(b);
    // Zeroed so that any update count taken by the failed command would show.
    vm.update_count = 0;
    auto r = vm.tick(host);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), err);
    EXPECT_EQ(vm.ip, 1u);
    EXPECT_FALSE(vm.cmd_prepared);
    EXPECT_FALSE(vm.pending_wait);
    EXPECT_EQ(vm.update_count, 0u);
    // Lifts the failure, so the next case fails only on its own operation.
    host.succeed(c.op);
  }
}

}  // namespace
}  // namespace brv::vm::test
