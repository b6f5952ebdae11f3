// The tick and the run step: the continue-or-yield rule of each command kind, the step limit,
// if-chains, loops, jumps and resets, two-phase waits, calls and returns (result variables,
// labels, the frame limit), event-handler starts and the handler queue.
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

// Lets gtest print a RunOutcome in failure messages as its kind number, ms and name.
inline void PrintTo(const RunOutcome& o, std::ostream* os) {
  *os << "RunOutcome(" << static_cast<int>(o.kind) << ", " << o.ms << ", " << o.name << ")";
}

namespace {

using qrx::CommandKind;
using qrx::Operator;
using tools::ScriptBuilder;
namespace qx = tools::qx;
namespace body = qrx::body;

// Each helper builds one expression. set assigns a constant, add_to writes var + v back into var,
// eq and lt are comparisons for conditions, and truth is a constant flag.
qrx::BrenParser set(std::string var, std::int32_t v) { return qx::value(qx::int_p(v), std::move(var)); }
qrx::BrenParser add_to(std::string var, std::int32_t v) {
  return qx::binary(Operator::Plus, qx::var_p(var), qx::int_p(v), var);
}
qrx::BrenParser eq(std::string var, std::int32_t v) { return qx::binary(Operator::Equal, qx::var_p(std::move(var)), qx::int_p(v)); }
qrx::BrenParser lt(std::string var, std::int32_t v) { return qx::binary(Operator::Small, qx::var_p(std::move(var)), qx::int_p(v)); }
qrx::BrenParser truth(bool v) { return qx::value(qx::flag_p(v)); }

// target is the command index where the callee starts. An empty result_var means the call names no
// result variable.
qrx::CommandBody call_body(std::string page, std::uint32_t target, std::string result_var = "",
                           std::vector<qrx::BrenParser> args = {}) {
  body::Call c;
  c.page = std::move(page);
  c.target = target;
  c.result_var = std::move(result_var);
  c.args = std::move(args);
  return qrx::Box<body::Call>(std::move(c));
}

// Sets keep_running on every command so that run goes on after each one instead of yielding. With
// this, a whole script can finish in one tick, up to the step limit.
void keep_running(ScriptBuilder& b) {
  for (std::uint32_t i = 0; i < b.size(); ++i) b.at(i).keep_running = true;
}

struct RunFixture : ::testing::Test {
  tools::MockHost host;
  // The tests show 256 as the frame limit for calls and 12000 as the number of steps each tick
  // allows.
  Vm vm{256, 12000};

  void put(const std::string& name, const ScriptBuilder& b) { host.files[name] = b.bytes(); }
  void enter(const std::string& name, std::uint64_t at = 0) {
    auto r = vm.enter_script(host, name, at);
    ASSERT_TRUE(r) << r.error().message();
  }
  // On an error the test is marked failed and halted is returned, so loops such as run_to_end
  // stop.
  RunOutcome tick() {
    auto r = vm.tick(host);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : RunOutcome::halted();
  }
  // Ticks until the VM halts (at most `limit` ticks).
  void run_to_end(int limit = 100) {
    for (int i = 0; i < limit; ++i) {
      if (tick() == RunOutcome::halted()) return;
    }
    ADD_FAILURE() << "the script did not end";
  }
  // Missing variables fail the test and read as -999, so comparisons after a missing variable fail
  // as well.
  std::int64_t int_var(std::string_view name) {
    auto v = vm.read_variable(name);
    EXPECT_TRUE(v.has_value()) << name;
    return v ? v->to_int() : -999;
  }
};

using RunTest = RunFixture;

// For each kind, run returns yield or nullopt, where nullopt means go on. Label, Calc and SetProp
// follow the keep flag. Else, WhileInit and WhileLoop go on even without it. GameSave, GameLoad
// and DoEvent yield even with it. Endif and ObjDel yield without it. In every case ip has moved
// past 0.
TEST_F(RunTest, YieldRuleByKind) {
  struct Case {
    CommandKind kind;
    qrx::CommandBody body;
    bool keep;
    std::optional<RunOutcome> expected;
  };
  const auto yield = std::optional<RunOutcome>(RunOutcome::yield());
  const std::optional<RunOutcome> go_on;
  std::vector<Case> cases;
  cases.push_back({CommandKind::Label, body::Label{"x"}, false, yield});
  cases.push_back({CommandKind::Label, body::Label{"x"}, true, go_on});
  cases.push_back({CommandKind::Calc, body::Calc{set("a", 1)}, false, yield});
  cases.push_back({CommandKind::Calc, body::Calc{set("a", 1)}, true, go_on});
  cases.push_back({CommandKind::Else, body::NoBody{}, false, go_on});
  cases.push_back({CommandKind::WhileInit, body::WhileInit{}, false, go_on});
  cases.push_back({CommandKind::WhileLoop, body::WhileLoop{{}, 1}, false, go_on});
  cases.push_back({CommandKind::GameSave, body::GameSave{}, true, yield});
  cases.push_back({CommandKind::GameLoad, body::GameLoad{}, true, yield});
  cases.push_back({CommandKind::DoEvent, body::NoBody{}, true, yield});
  cases.push_back({CommandKind::Endif, body::NoBody{}, false, yield});
  // Kinds whose effects come later still advance and follow the flag.
  cases.push_back({CommandKind::SetProp, body::SetProp{}, true, go_on});
  cases.push_back({CommandKind::ObjDel, body::ObjDel{}, false, yield});
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(qrx::command_kind_name(c.kind)) + (c.keep ? " keep" : ""));
    ScriptBuilder b;
    const auto i = b.add(c.kind, std::move(c.body));
    b.set_flags(i, false, c.keep);
    b.comment("end");
    b.comment("end");
    host.files["k.qrx"] = b.bytes();
    // Each case gets a fresh Vm so that state from earlier cases cannot change the outcome.
    vm = Vm(256, 12000);
    enter("k.qrx");
    auto r = vm.run(host);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.expected);
    EXPECT_NE(vm.ip, 0u);
  }
}

// With no keep_running flags, each tick runs exactly one command and yields, so ip reads 1, 2, 3.
// The fourth tick finds the end and halts, and every later tick stays halted.
TEST_F(RunTest, OneCommandPerTickWithoutKeepRunning) {
  ScriptBuilder b;
  b.calc(add_to("n", 1));
  b.calc(add_to("n", 1));
  b.calc(add_to("n", 1));
  put("s.qrx", b);
  enter("s.qrx");
  for (std::int64_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(tick(), RunOutcome::yield());
    EXPECT_EQ(vm.ip, static_cast<std::uint64_t>(n));
  }
  EXPECT_EQ(tick(), RunOutcome::halted());
  EXPECT_TRUE(vm.halted);
  EXPECT_EQ(tick(), RunOutcome::halted());
}

// step_count adds up across ticks. A round of Label, Calc and Jump is three steps, so 12000 steps
// give 4000 increments of n. With a limit of 0 the tick yields without running any step, so the
// count stays at 24000.
TEST_F(RunTest, EndlessLoopYieldsAfterExactlyTheStepLimit) {
  ScriptBuilder b;
  b.label("top");
  b.calc(add_to("n", 1));
  b.jump("top");
  keep_running(b);
  put("loop.qrx", b);
  enter("loop.qrx");
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(vm.step_count, 12000u);
  EXPECT_EQ(int_var("n"), 4000);  // three commands per round
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(vm.step_count, 24000u);

  vm.max_steps_per_tick = 0;
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(vm.step_count, 24000u);
}

// A tick on a halted VM leaves the input flags alone. A tick that runs a command clears
// left_click, wheel_up and clicked_keys.
TEST_F(RunTest, HaltedTickKeepsTheClickFlags) {
  vm.left_click = true;
  vm.clicked_keys.insert(13);
  EXPECT_EQ(tick(), RunOutcome::halted());
  EXPECT_TRUE(vm.left_click);
  EXPECT_EQ(vm.clicked_keys.size(), 1u);

  ScriptBuilder b;
  b.calc({});
  put("s.qrx", b);
  enter("s.qrx");
  vm.wheel_up = true;
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_FALSE(vm.left_click);
  EXPECT_FALSE(vm.wheel_up);
  EXPECT_TRUE(vm.clicked_keys.empty());
}

TEST_F(RunTest, IfElseifElseChains) {
  ScriptBuilder b;
  b.var_new("x", 1, qx::var_e("input"));
  b.var_new("r", 1);
  b.if_(eq("x", 1));
  b.calc(set("r", 1));
  b.elseif(eq("x", 2));
  b.calc(set("r", 2));
  b.elseif(eq("x", 3));
  b.calc(set("r", 3));
  b.else_();
  b.calc(set("r", 4));
  b.endif();
  b.calc(add_to("r", 10));
  keep_running(b);
  put("if.qrx", b);
  // Each x runs on a fresh Vm with "input" declared. x = 4 and x = 5 both fall to the Else, so r
  // is min(x, 4) + 10; for example x = 5 gives 4 + 10 = 14.
  for (std::int32_t x = 1; x <= 5; ++x) {
    SCOPED_TRACE(x);
    vm = Vm(256, 12000);
    vm.declare_variable("input", 1, 0, VmValue::integer(x));
    enter("if.qrx");
    run_to_end();
    EXPECT_EQ(int_var("r"), std::min(x, 4) + 10);
  }
}

// An If whose condition is empty counts as true, so the first block runs and the Else is skipped.
TEST_F(RunTest, EmptyIfConditionRunsTheBlock) {
  ScriptBuilder b;
  b.if_({});
  b.calc(set("r", 1));
  b.else_();
  b.calc(set("r", 2));
  b.endif();
  keep_running(b);
  put("if.qrx", b);
  enter("if.qrx");
  run_to_end();
  EXPECT_EQ(int_var("r"), 1);
}

TEST_F(RunTest, FailedInnerIfDoesNotEnterTheOuterElse) {
  // An inner If that is the last command of the outer block: its failed branch lands on the
  // outer Else, whose indent differs, so the Else is passed by its block end.
  ScriptBuilder b;
  b.if_(truth(true));              // 0, indent 0
  b.if_(truth(false));             // 1, indent 1
  b.calc(set("inner", 1));         // 2, indent 2
  const auto e = b.add(CommandKind::Else, body::NoBody{});  // 3
  b.calc(set("outer_else", 1));    // 4
  const auto end = b.add(CommandKind::Endif, body::NoBody{});  // 5
  b.calc(set("after", 1));         // 6
  // The builder's indents are overwritten so that the Else and Endif belong to the outer If and
  // command 4 is inside the outer Else. The trace: outer If true, inner If false, the inner
  // chain's branch lands on 3, passes to 5, and only command 6 sets a variable.
  b.at(e).indent = 0;
  b.at(4).indent = 1;
  b.at(end).indent = 0;
  b.at(6).indent = 0;
  keep_running(b);
  put("nest.qrx", b);
  enter("nest.qrx");
  run_to_end();
  EXPECT_FALSE(vm.read_variable("inner").has_value());
  EXPECT_FALSE(vm.read_variable("outer_else").has_value());
  EXPECT_EQ(int_var("after"), 1);
}

// n counts up from 0. At n = 3 Continue skips the sum, and at n = 6 Break leaves before the sum.
// So s = 1 + 2 + 4 + 5 = 12, and the command after EndWhile still runs.
TEST_F(RunTest, WhileBreakAndContinue) {
  ScriptBuilder b;
  b.var_new("n", 1);
  b.var_new("s", 1);
  b.while_(lt("n", 10));
  b.calc(add_to("n", 1));
  b.continue_(eq("n", 3));
  b.break_(eq("n", 6));
  b.calc(qx::binary(Operator::Plus, qx::var_p("s"), qx::var_p("n"), "s"));
  b.end_while();
  b.calc(set("done", 1));
  keep_running(b);
  put("w.qrx", b);
  enter("w.qrx");
  run_to_end();
  EXPECT_EQ(int_var("n"), 6);
  EXPECT_EQ(int_var("s"), 1 + 2 + 4 + 5);
  EXPECT_EQ(int_var("done"), 1);
}

// A Jump to a missing script is passed over without error, so "after" is set. A PCReset to the
// same missing script ends the same tick with ScriptNotFound.
TEST_F(RunTest, JumpToMissingScriptGoesOnButPCResetFails) {
  ScriptBuilder b;
  b.jump_to("missing.qrx", 0);
  b.calc(set("after", 1));
  b.add(CommandKind::PCReset, body::PCReset{"missing.qrx", 0, 0});
  keep_running(b);
  put("j.qrx", b);
  enter("j.qrx");
  auto r = vm.tick(host);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, VmError::Kind::ScriptNotFound);
  EXPECT_EQ(int_var("after"), 1);
}

TEST_F(RunTest, JumpAndPCResetToAnotherScript) {
  ScriptBuilder other;
  other.calc(set("a", 1));
  other.calc(set("b", 2));
  put("other.qrx", other);
  ScriptBuilder b;
  // The ".qry" name is normalised to "other.qrx", and entry at index 1 skips "a". other.qrx has no
  // keep flags, so the tick yields after "b" = 2.
  b.jump_to("other.qry", 1);
  keep_running(b);
  put("j.qrx", b);
  enter("j.qrx");
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(vm.script_path, "other.qrx");
  EXPECT_FALSE(vm.read_variable("a").has_value());
  EXPECT_EQ(int_var("b"), 2);
}

// PCReset with an empty page stays in this script and jumps to index 4, skipping 3. It empties
// frames and event_depth. A variable declared with 1 as the last var_new argument is dropped,
// while one declared with 0 survives.
TEST_F(RunTest, PCResetDropsCallsAndAutoDeleteVariables) {
  ScriptBuilder b;
  b.var_new("keep", 1, qx::int_e(1), 0);
  b.var_new("temp", 1, qx::int_e(1), 1);
  b.add(CommandKind::PCReset, body::PCReset{"", 4, 0});
  b.calc(set("skipped", 1));
  b.calc(set("landed", 1));
  keep_running(b);
  put("p.qrx", b);
  enter("p.qrx");
  vm.frames.push_back(CallFrame{});
  vm.local_scopes.emplace_back();
  vm.event_depth = 1;
  run_to_end();
  EXPECT_TRUE(vm.frames.empty());
  EXPECT_EQ(vm.event_depth, 0);
  EXPECT_EQ(int_var("keep"), 1);
  EXPECT_FALSE(vm.read_variable("temp").has_value());
  EXPECT_FALSE(vm.read_variable("skipped").has_value());
  EXPECT_EQ(int_var("landed"), 1);
}

// Reset calls the host's reset once and moves to other.qrx. Variables declared with 0 are dropped
// and those declared with 3 stay. History limits go back to the default, and call frames are
// emptied.
TEST_F(RunTest, ResetClearsTheGameStateAndKeepsStatusVariables) {
  ScriptBuilder other;
  other.calc(set("landed", 1));
  put("other.qrx", other);
  ScriptBuilder b;
  b.var_new("plain", 1, qx::int_e(1), 0);
  b.var_new("kept", 1, qx::int_e(1), 3);
  b.add(CommandKind::Reset, body::Reset{"other.qrx", 0, 0});
  keep_running(b);
  put("r.qrx", b);
  enter("r.qrx");
  vm.frames.push_back(CallFrame{});
  vm.local_scopes.emplace_back();
  vm.history.set_max_count("", 3);
  vm.db.create_table("kept", true);
  vm.db.create_table("dropped", false);
  vm.db.last_search = {{"c", "x"}};
  run_to_end();
  EXPECT_EQ(host.count_calls("reset"), 1u);
  // Data tables: those kept on reset stay, the others go with the active name and the search.
  EXPECT_EQ(vm.db.tables.size(), 1u);
  EXPECT_TRUE(vm.db.tables.contains("kept"));
  EXPECT_FALSE(vm.db.active_name);
  EXPECT_FALSE(vm.db.last_search);
  EXPECT_FALSE(vm.read_variable("plain").has_value());
  EXPECT_EQ(int_var("kept"), 1);
  EXPECT_EQ(int_var("landed"), 1);
  EXPECT_EQ(vm.history.max_count(""), HistoryTable::kDefaultMaxCount);
  EXPECT_TRUE(vm.frames.empty());
}

// The first phase notifies the host once, records an input wait and marks the command prepared.
// Later ticks keep answering wait_input with ip unchanged. After skip_wait the next tick only
// moves past the Wait and yields, without notifying again or running the Calc.
TEST_F(RunTest, WaitForInputRunsInTwoPhases) {
  ScriptBuilder b;
  b.wait(qx::int_e(0));
  b.calc(set("after", 1));
  put("w.qrx", b);
  enter("w.qrx");
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  EXPECT_EQ(vm.pending_wait, PendingWait::input(true));
  EXPECT_TRUE(vm.cmd_prepared);
  EXPECT_EQ(host.count_calls("notify_wait"), 1u);
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  EXPECT_EQ(vm.ip, 0u);
  vm.skip_wait();
  EXPECT_EQ(tick(), RunOutcome::yield());  // the second phase only advances
  EXPECT_EQ(vm.ip, 1u);
  EXPECT_FALSE(vm.cmd_prepared);
  EXPECT_EQ(host.count_calls("notify_wait"), 1u);
  EXPECT_FALSE(vm.read_variable("after").has_value());
}

// The remaining time comes from advance_clock: 100 - 60 leaves 40, and a further 40 ends the wait.
// 5,000,000,000 does not fit in 32 bits, so the wait reports UINT32_MAX. A negative time waits for
// input instead.
TEST_F(RunTest, TimedWaitCountsDownAndSaturatesLongTimes) {
  ScriptBuilder b;
  b.wait(qx::int_e(100));
  b.wait(qx::var_e("big"));
  b.wait(qx::int_e(-5));
  put("w.qrx", b);
  host.system_values["big"] = VmValue::integer(5'000'000'000);
  enter("w.qrx");
  EXPECT_EQ(tick(), RunOutcome::wait_ms(100));
  vm.advance_clock(60);
  EXPECT_EQ(tick(), RunOutcome::wait_ms(40));
  vm.advance_clock(40);
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(vm.ip, 1u);
  EXPECT_EQ(tick(), RunOutcome::wait_ms(UINT32_MAX));
  vm.skip_wait();
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(tick(), RunOutcome::wait_input());  // a negative time waits for input
}

// Clearing skippable shows that the condition alone ends this wait. While "hold" is 1 the wait
// keeps reporting wait_input. Once it is 0, the Calc runs, and the second Wait's false condition
// lets it pass without a wait or a second notification.
TEST_F(RunTest, WaitConditionEndsTheWaitEarly) {
  ScriptBuilder b;
  b.wait(qx::int_e(0), eq("hold", 1));
  b.calc(set("after", 1));
  b.wait(qx::int_e(0), eq("hold", 1));
  keep_running(b);
  put("w.qrx", b);
  vm.declare_variable("hold", 1, 0, VmValue::integer(1));
  enter("w.qrx");
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  vm.pending_wait->skippable = false;
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  ASSERT_TRUE(vm.assign_variable("hold", VmValue::integer(0)));
  // The wait ends, the Wait is passed and the rest runs; the second Wait's condition is false.
  EXPECT_EQ(tick(), RunOutcome::halted());
  EXPECT_EQ(int_var("after"), 1);
  EXPECT_EQ(host.count_calls("notify_wait"), 1u);
}

// Terminate halts without advancing ip, so ip stays 0, and it empties the call frames. The Calc
// after it never runs, and later ticks stay halted.
TEST_F(RunTest, TerminateHalts) {
  ScriptBuilder b;
  b.add(CommandKind::Terminate, body::NoBody{});
  b.calc(set("after", 1));
  put("t.qrx", b);
  enter("t.qrx");
  vm.frames.push_back(CallFrame{});
  EXPECT_EQ(tick(), RunOutcome::halted());
  EXPECT_TRUE(vm.frames.empty());
  EXPECT_EQ(vm.ip, 0u);
  EXPECT_EQ(tick(), RunOutcome::halted());
}

// ---- Calls and returns ----

struct CallTest : RunFixture {
  // sub.qrx: 0 @Result = 1, 1 Exit, 2 label res, 3 @Result = 2, 4 Exit.
  void SetUp() override {
    ScriptBuilder sub;
    sub.calc(set("@Result", 1));
    sub.add(CommandKind::Exit, body::Exit{});
    sub.label("res");
    sub.calc(set("@Result", 2));
    sub.add(CommandKind::Exit, body::Exit{});
    keep_running(sub);
    put("sub.qrx", sub);
  }
};

// When result_var names a label in the callee, the call starts there: @Result becomes 2 and no
// variable is written. When it names a variable, the variable gets the result and the register
// returns to the caller's 0.
TEST_F(CallTest, ResultVariableAgainstLabelOfTheSameName) {
  struct Case {
    std::string result_var;
    bool declare;
    std::int64_t register_after;   // "@Result" after the return
    std::optional<std::int64_t> var_after;
  };
  const Case cases[] = {
      {"res", false, 2, std::nullopt},  // a label: starts there, no result variable
      {"RES", false, 2, std::nullopt},  // labels fall back to ASCII case
      {"res", true, 0, 1},              // a declared variable wins and gets the result
      {"res ", false, 0, 1},            // white space must match: a new global
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result_var + (c.declare ? " declared" : ""));
    vm = Vm(256, 12000);
    ScriptBuilder b;
    if (c.declare) b.var_new(c.result_var, 1);
    b.add(CommandKind::Call, call_body("sub.qrx", 0, c.result_var));
    keep_running(b);
    put("main.qrx", b);
    enter("main.qrx");
    run_to_end();
    // Reads the @Result register as the caller sees it after the return.
    auto reg = vm.read_system_var("@Result", {}, host);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->to_int(), c.register_after);
    auto var = vm.read_variable(c.result_var);
    EXPECT_EQ(var.has_value(), c.var_after.has_value());
    if (var && c.var_after) {
      EXPECT_EQ(var->to_int(), *c.var_after);
    }
  }
}

// Each argument becomes text: 1 as "1", 2.5 as "2.5", "x" as "x", and an empty expression as "".
// The caller's texts are saved in the frame and restored on return. The frame's ip of 1 is the
// command after the Call, and @ParamCount reads 4.
TEST_F(CallTest, ArgumentsBecomeParameterTexts) {
  ScriptBuilder callee;
  callee.calc(qx::value(qx::var_p("@ParamCount"), "count"));
  callee.add(CommandKind::Exit, body::Exit{});
  keep_running(callee);
  put("callee.qrx", callee);
  ScriptBuilder b;
  b.add(CommandKind::Call,
        call_body("callee.qrx", 0, "", {qx::int_e(1), qx::value(qx::float_p(2.5)), qx::str_e("x"), {}}));
  b.add(CommandKind::Exit, body::Exit{});
  put("main.qrx", b);
  enter("main.qrx");
  vm.param_texts = {"outer"};
  EXPECT_EQ(tick(), RunOutcome::yield()) << vm.fault_context();
  EXPECT_EQ(vm.param_texts, (std::vector<std::string>{"1", "2.5", "x", ""}));
  ASSERT_EQ(vm.frames.size(), 1u);
  EXPECT_EQ(vm.frames[0].ip, 1u);
  // The callee runs and returns; the caller's Exit at the outermost level halts.
  EXPECT_EQ(tick(), RunOutcome::halted());
  EXPECT_TRUE(vm.halted);
  EXPECT_EQ(int_var("count"), 4);
  EXPECT_EQ(vm.script_path, "main.qrx");
  EXPECT_EQ(vm.param_texts, std::vector<std::string>{"outer"});
  EXPECT_TRUE(vm.frames.empty());
}

// A Call whose script cannot be found is passed over without error, and the next command still
// runs.
TEST_F(CallTest, CallToMissingScriptIsPassedOver) {
  ScriptBuilder b;
  b.add(CommandKind::Call, call_body("none.qrx", 0));
  b.calc(set("after", 1));
  keep_running(b);
  put("main.qrx", b);
  enter("main.qrx");
  run_to_end();
  EXPECT_EQ(int_var("after"), 1);
}

// At the frame limit the Call still enters sub.qrx but pushes no frame. The Exit therefore pops
// the innermost existing frame, whose ip is 100 + 255 = 355, and "v" is never assigned.
TEST_F(CallTest, CallAtTheFrameLimitSavesNoFrame) {
  ScriptBuilder b;
  b.add(CommandKind::Call, call_body("sub.qrx", 0, "v"));
  b.calc(set("after_call", 1));
  keep_running(b);
  put("main.qrx", b);
  enter("main.qrx");
  for (std::uint64_t i = 0; i < 256; ++i) {
    CallFrame f;
    f.script_name = "main.qrx";
    f.ip = 100 + i;
    vm.frames.push_back(std::move(f));
    vm.local_scopes.emplace_back();
  }
  auto step = vm.run(host);  // the Call
  ASSERT_TRUE(step);
  EXPECT_EQ(vm.frames.size(), 256u);
  EXPECT_EQ(vm.script_path, "sub.qrx");
  ASSERT_TRUE(vm.run(host));  // @Result = 1
  ASSERT_TRUE(vm.run(host));  // Exit pops the innermost saved frame
  EXPECT_EQ(vm.frames.size(), 255u);
  EXPECT_EQ(vm.script_path, "main.qrx");
  EXPECT_EQ(vm.ip, 355u);
  EXPECT_FALSE(vm.read_variable("v").has_value());
}

// Handlers may push past the frame limit, giving 257 frames. Starting one clears the pending wait
// and sets the sender. Its Exit restores ip 0, event_depth 0 and the caller's wait.
TEST_F(CallTest, HandlerAtTheFrameLimitStillSavesItsFrame) {
  ScriptBuilder b;
  b.calc({});
  put("main.qrx", b);
  enter("main.qrx");
  for (std::uint64_t i = 0; i < 256; ++i) {
    CallFrame f;
    f.script_name = "main.qrx";
    f.ip = 7;
    vm.frames.push_back(std::move(f));
    vm.local_scopes.emplace_back();
  }
  vm.ip = 0;
  vm.pending_wait = PendingWait::input(false);
  auto started = vm.call_handler("btn", "sub.qrx", {}, host);
  ASSERT_TRUE(started);
  EXPECT_TRUE(*started);
  EXPECT_EQ(vm.frames.size(), 257u);
  EXPECT_FALSE(vm.pending_wait.has_value());
  EXPECT_EQ(vm.sender, "btn");
  ASSERT_TRUE(vm.run(host));
  ASSERT_TRUE(vm.run(host));  // the handler's Exit
  EXPECT_EQ(vm.frames.size(), 256u);
  EXPECT_EQ(vm.script_path, "main.qrx");
  EXPECT_EQ(vm.ip, 0u);
  EXPECT_EQ(vm.event_depth, 0);
  EXPECT_EQ(vm.pending_wait, PendingWait::input(false));  // the caller's wait comes back
}

// Trace: @Result is 9. The first call stores 5 in "v" and puts the register back to 9, so "reg" is
// 9. The second call names no variable, so 5 stays in the register and "reg2" is 5.
TEST_F(CallTest, ResultRegisterAndSlotAcrossCalls) {
  // A declared Int result variable gets the callee's 5; the caller's register is restored.
  ScriptBuilder five;
  five.calc(set("@Result", 5));
  keep_running(five);
  put("five.qrx", five);
  ScriptBuilder b;
  b.var_new("v", 1);
  b.calc(set("@Result", 9));
  b.add(CommandKind::Call, call_body("five.qrx", 0, "v"));
  b.calc(qx::value(qx::var_p("@Result"), "reg"));
  b.add(CommandKind::Call, call_body("five.qrx", 0));
  b.calc(qx::value(qx::var_p("@Result"), "reg2"));
  keep_running(b);
  put("main.qrx", b);
  enter("main.qrx");
  run_to_end();
  EXPECT_EQ(int_var("v"), 5);
  EXPECT_EQ(int_var("reg"), 9);
  EXPECT_EQ(int_var("reg2"), 5);
}

TEST_F(CallTest, FailedResultAssignmentStillRestoresTheCaller) {
  // The callee leaves a "@Result" slot holding an array element, which an Int variable cannot take.
  ScriptBuilder bad;
  bad.wait(qx::int_e(0));
  keep_running(bad);
  put("bad.qrx", bad);
  ScriptBuilder b;
  b.var_new("v", 1, qx::int_e(3));
  b.calc(set("@Result", 9));
  b.add(CommandKind::Call, call_body("bad.qrx", 0, "v"));
  b.calc(set("after", 1));
  keep_running(b);
  put("main.qrx", b);
  enter("main.qrx");
  // The sender is changed while the callee waits so that the test can check the return brings back
  // "caller".
  vm.sender = "caller";
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  ASSERT_EQ(vm.frames.size(), 1u);
  VarSlot slot = VarSlot::scalar(0, 0, VmValue::array({VmValue::integer(1)}));
  slot.dims = {1};
  vm.global_slots.insert_or_assign("@Result", slot);
  vm.sender = "handler";
  vm.skip_wait();
  // The return fails with TypeMismatch, yet the frame is still popped. ip 3, the sender, the "v"
  // slot and the register of 9 all show the caller's own state.
  auto r = vm.tick(host);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, VmError::Kind::TypeMismatch);
  EXPECT_TRUE(vm.frames.empty());
  EXPECT_EQ(vm.script_path, "main.qrx");
  EXPECT_EQ(vm.ip, 3u);
  EXPECT_FALSE(vm.cmd_prepared);
  EXPECT_EQ(vm.sender, "caller");
  const VarSlot* v = vm.find_var_slot("v");
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->dims.empty());
  ASSERT_EQ(v->data.size(), 1u);
  EXPECT_EQ(v->data[0].to_int(), 3);
  EXPECT_EQ(vm.read_system_var("@Result", {}, host)->to_int(), 9);
  EXPECT_EQ(tick(), RunOutcome::halted());  // the caller goes on
  EXPECT_EQ(int_var("after"), 1);
}

// ---- Event handlers and the queue ----

TEST_F(CallTest, HandlerTextsAndNesting) {
  ScriptBuilder b;
  b.calc({});
  b.label("Here");
  b.calc({});
  put("main.qrx", b);
  struct Case {
    const char* text;
    bool started;
    const char* script;
    std::uint64_t ip;
  };
  // Handler text is "script : label", trimmed, with the label matched without case. An empty
  // script part means the current script, and an unknown label starts at 0. Blank text starts
  // nothing and is not an error.
  const Case cases[] = {
      {" sub.qrx : RES ", true, "sub.qrx", 2},
      {":here", true, "main.qrx", 1},
      {"sub.qrx:nothing", true, "sub.qrx", 0},
      {"sub.qrx", true, "sub.qrx", 0},
      {"   ", false, "main.qrx", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vm = Vm(256, 12000);
    enter("main.qrx");
    auto r = vm.call_handler("c", c.text, {"a"}, host);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.started);
    EXPECT_EQ(vm.script_path, c.script);
    EXPECT_EQ(vm.ip, c.ip);
    EXPECT_EQ(vm.event_depth, c.started ? 1 : 0);
  }
  vm = Vm(256, 12000);
  enter("main.qrx");
  auto missing = vm.call_handler("c", "none.qrx", {}, host);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, VmError::Kind::ScriptNotFound);
  EXPECT_TRUE(vm.frames.empty());

  // Handler nesting stops at three. The fourth call returns false without error and pushes no
  // frame.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(*vm.call_handler("c", "sub.qrx", {}, host));
  EXPECT_EQ(vm.event_depth, 3);
  auto fourth = vm.call_handler("c", "sub.qrx", {}, host);
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(*fourth);
  EXPECT_EQ(vm.event_depth, 3);
  EXPECT_EQ(vm.frames.size(), 3u);
}

TEST_F(CallTest, QueueStartsHandlersAndInputWaits) {
  ScriptBuilder b;
  b.calc(set("main", 1));
  put("main.qrx", b);
  enter("main.qrx");
  // Entries are taken in order. The failing handler entry is dropped and the next one is started.
  // Its first command, @Result = 2 at index 2, runs in the same step, so ip is 3 and run returns
  // nullopt.
  vm.handler_queue.push_back({QueuedCall{"c", "none.qrx", {}}, false, 0});  // fails: next entry
  vm.handler_queue.push_back({QueuedCall{"c", "sub.qrx:res", {}}, false, 0});
  vm.handler_queue.push_back({QueuedInputWait{false}, false, 0});
  // The handler's first command runs in the same step; handler code never yields.
  auto step = vm.run(host);
  ASSERT_TRUE(step);
  EXPECT_EQ(*step, std::nullopt);
  EXPECT_EQ(vm.script_path, "sub.qrx");
  EXPECT_EQ(vm.ip, 3u);
  // The next tick ends the handler, and the queued input wait then becomes the pending wait.
  // main's own command has not run.
  EXPECT_EQ(tick(), RunOutcome::wait_input());  // handler returned; the InputWait entry
  EXPECT_EQ(vm.pending_wait, PendingWait::input(false));
  EXPECT_TRUE(vm.handler_queue.empty());
  EXPECT_FALSE(vm.read_variable("main").has_value());
}

TEST_F(CallTest, IdleHandlersRunFirstAndQueueTheRest) {
  ScriptBuilder idle;
  idle.calc(add_to("idles", 1));
  keep_running(idle);
  put("idle.qrx", idle);
  ScriptBuilder b;
  b.calc(set("main", 1));
  put("main.qrx", b);
  enter("main.qrx");
  // Every idle handler runs to its return before the main command within one tick, so "idles" is
  // 3. The sender is empty again afterwards.
  host.idle = {{"a", "idle.qrx"}, {"b", "idle.qrx"}, {"c", "idle.qrx"}};
  EXPECT_EQ(tick(), RunOutcome::yield());  // all three handlers run, then the main command
  EXPECT_EQ(int_var("idles"), 3);
  EXPECT_EQ(int_var("main"), 1);
  EXPECT_EQ(vm.sender, "");
}

}  // namespace
}  // namespace brv::vm
