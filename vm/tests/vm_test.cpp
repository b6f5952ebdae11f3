// The interpreter object: construction, entering a script, the clock, skip_wait and
// force_skip, operand values, system variables with the "@Result" slot and register rules,
// and the builtin dispatcher's errors.
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"
#include "builtins/table.h"

namespace brv::vm {
namespace {

using tools::qx::float_p;
using tools::qx::flag_p;
using tools::qx::int_p;
using tools::qx::str_p;
using tools::qx::var_p;

VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }
VmValue B(bool v) { return VmValue::boolean(v); }

Bytes small_script() {
  tools::ScriptBuilder b;
  b.comment("one");
  b.comment("two");
  return b.bytes();
}

class VmTest : public ::testing::Test {
 protected:
  Vm vm{256, 12000};
  tools::MockHost host;
};

TEST_F(VmTest, NewVmMembers) {
  EXPECT_TRUE(vm.halted);
  EXPECT_EQ(vm.max_call_depth, 256u);
  EXPECT_EQ(vm.max_steps_per_tick, 12000u);
  EXPECT_EQ(vm.result_register, I(0));
  EXPECT_EQ(vm.scratch, VmValue());
  EXPECT_EQ(vm.sel_index, -1);
  EXPECT_EQ(vm.text_delay, 20);
  EXPECT_TRUE(vm.sound_on);
  EXPECT_FALSE(vm.full_screen);
  EXPECT_EQ(vm.history.max_count(""), 1000u);
  EXPECT_EQ(vm.history.count(""), 0u);
}

// The host serves START.qrx, yet the script is entered as " START.QRY ": the test expects the
// padded, differently cased name to resolve to that stored file, and script_path to record the
// stored name. The third argument becomes ip, so ip 1 points at the second of small_script's two
// comment instructions.
TEST_F(VmTest, EnterScript) {
  host.files["START.qrx"] = small_script();
  // A global declared before entry must survive it: entering a script resets control state
  // (frames, scopes, waits, the handler queue, event_depth), not variables.
  vm.declare_variable("keep", 1, 0, I(3));
  // A missing script changes nothing.
  EXPECT_EQ(vm.enter_script(host, "missing.qrx", 0).error(), VmError::script_not_found("missing.qrx"));
  EXPECT_TRUE(vm.halted);
  EXPECT_EQ(vm.script_path, "");

  // State that entering a script drops.
  vm.frames.push_back(CallFrame{});
  vm.local_scopes.emplace_back();
  vm.event_depth = 2;
  vm.handler_queue.push_back(HandlerQueueEntry{QueuedInputWait{true}, false, 0});
  vm.pending_wait = PendingWait::wait_ms(100, true);
  vm.cmd_prepared = true;
  ASSERT_TRUE(vm.enter_script(host, " START.QRY ", 1));
  EXPECT_EQ(vm.script_path, "START.qrx");  // the normalised name of the first load
  EXPECT_EQ(vm.ip, 1u);
  EXPECT_FALSE(vm.halted);
  EXPECT_FALSE(vm.cmd_prepared);
  EXPECT_FALSE(vm.pending_wait);
  EXPECT_TRUE(vm.frames.empty());
  EXPECT_TRUE(vm.local_scopes.empty());  // dropped together with their frames
  EXPECT_EQ(vm.event_depth, 0);
  EXPECT_TRUE(vm.handler_queue.empty());
  EXPECT_EQ(vm.read_variable("keep"), I(3));
}

// Millisecond and transition waits count down by the step and are cleared once the step reaches or
// passes what remains: 100 − 60 leaves 40, while 40 − 40 and 40 − 90 both clear. Input and media
// waits ignore time, even a step of 2^32 − 1.
TEST_F(VmTest, ClockCountsDownMsAndTransitionWaits) {
  struct Case { std::optional<PendingWait> wait; std::uint32_t step; std::optional<PendingWait> after; };
  const Case cases[] = {
      {PendingWait::wait_ms(100, true), 60, PendingWait::wait_ms(40, true)},
      {PendingWait::wait_ms(40, true), 40, std::nullopt},  // exactly run out
      {PendingWait::wait_ms(40, false), 90, std::nullopt},
      {PendingWait::transition(500, false), 100, PendingWait::transition(400, false)},
      {PendingWait::input(false), 4294967295u, PendingWait::input(false)},
      {PendingWait::media("mov", true), 4294967295u, PendingWait::media("mov", true)},
      {std::nullopt, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    Vm v(256, 12000);
    v.pending_wait = c.wait;
    CallFrame frame;
    frame.saved_wait = c.wait;
    // Two frames carry the same saved wait, so each case also checks that advance_clock counts
    // down every frame's saved wait, not only the Vm's own.
    v.frames = {frame, frame};
    v.advance_clock(c.step);
    EXPECT_EQ(v.pending_wait, c.after);
    EXPECT_EQ(v.frames[0].saved_wait, c.after);
    EXPECT_EQ(v.frames[1].saved_wait, c.after);
    // clock_ms starts at 0 in a new Vm, so after one advance it equals the step.
    EXPECT_EQ(v.clock_ms, c.step);
  }
  // Adding 2^32 − 1 to a clock 5 below the 64-bit maximum would wrap; the expected result shows
  // the clock saturates at the maximum instead.
  vm.clock_ms = std::numeric_limits<std::uint64_t>::max() - 5;
  vm.advance_clock(4294967295u);
  EXPECT_EQ(vm.clock_ms, std::numeric_limits<std::uint64_t>::max());
}

// The Vm's own wait is looked at first; if it is skippable it is cleared and the frames are left
// alone. Otherwise frames are searched innermost first, and the first frame holding a wait
// decides: it is cleared only if skippable. In the third case the innermost frame is fixed, so
// nothing changes even though the outer frame is skippable.
TEST_F(VmTest, SkipWaitClearsAtMostOneWait) {
  using W = std::optional<PendingWait>;
  const W skippable = PendingWait::input(true);
  const W fixed = PendingWait::input(false);
  struct Case {
    const char* what;
    W vm_wait;
    // Frames are pushed outermost first, so the last element is the innermost frame, the one
    // skip_wait reaches first when the Vm's own wait does not decide.
    std::vector<W> frames;  // outermost first
    W vm_after;
    std::vector<W> frames_after;
  };
  const Case cases[] = {
      {"vm skippable", skippable, {skippable}, std::nullopt, {skippable}},
      {"vm fixed, frame skippable", fixed, {skippable}, fixed, {std::nullopt}},
      {"innermost frame with a wait decides", std::nullopt, {skippable, fixed}, std::nullopt, {skippable, fixed}},
      {"frames without waits are passed", std::nullopt, {skippable, std::nullopt}, std::nullopt, {std::nullopt, std::nullopt}},
      {"nothing", std::nullopt, {}, std::nullopt, {}},
      {"ms skippable", PendingWait::wait_ms(10, true), {}, std::nullopt, {}},
      {"media skippable", PendingWait::media("m", true), {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    Vm v(256, 12000);
    v.pending_wait = c.vm_wait;
    for (const auto& w : c.frames) {
      CallFrame f;
      f.saved_wait = w;
      v.frames.push_back(f);
    }
    v.skip_wait();
    EXPECT_EQ(v.pending_wait, c.vm_after) << c.what;
    ASSERT_EQ(v.frames.size(), c.frames_after.size());
    for (std::size_t i = 0; i < v.frames.size(); ++i) EXPECT_EQ(v.frames[i].saved_wait, c.frames_after[i]) << c.what;
  }
}

// Only media waits marked skippable end, both in the Vm and in every frame's saved wait. Skippable
// millisecond, input and transition waits are left as they were.
TEST_F(VmTest, ForceSkipOnlyEndsSkippableMediaWaits) {
  using W = std::optional<PendingWait>;
  struct Case { W wait; W after; };
  const Case cases[] = {
      {PendingWait::media("m", true), std::nullopt},
      {PendingWait::media("m", false), PendingWait::media("m", false)},
      {PendingWait::wait_ms(5, true), PendingWait::wait_ms(5, true)},
      {PendingWait::input(true), PendingWait::input(true)},
      {PendingWait::transition(5, true), PendingWait::transition(5, true)},
  };
  for (const auto& c : cases) {
    Vm v(256, 12000);
    v.pending_wait = c.wait;
    CallFrame f;
    f.saved_wait = c.wait;
    v.frames = {f, f};
    v.force_skip();
    EXPECT_EQ(v.pending_wait, c.after);
    EXPECT_EQ(v.frames[0].saved_wait, c.after);
    EXPECT_EQ(v.frames[1].saved_wait, c.after);
  }
}

// Literal parameters map straight to values. A variable parameter is resolved as a system name
// such as "@Sender", then as a declared variable, then through the host's system values. A name
// found nowhere yields Null rather than an error.
TEST_F(VmTest, ParamValue) {
  vm.sender = "btn";
  vm.declare_variable("v", 4, 0, S("x"));
  host.system_values["hostonly"] = I(12);
  struct Case { qrx::Param p; VmValue want; };
  const Case cases[] = {
      {int_p(-5), I(-5)}, {float_p(0.5), VmValue::flt(0.5)}, {flag_p(true), B(true)}, {str_p("s"), S("s")},
      {var_p("@Sender"), S("btn")}, {var_p("v"), S("x")}, {var_p("hostonly"), I(12)}, {var_p("nobody"), VmValue()},
  };
  for (const auto& c : cases) EXPECT_EQ(vm.param_value(c.p, host).value(), c.want);
}

// Values such as the date fields and "@PCTickCount" come from the MockHost, not from the Vm's own
// state.
TEST_F(VmTest, SystemVariableReads) {
  vm.title = "T";
  vm.mouse_x = -3;
  vm.held_keys = {13};
  vm.clock_ms = 1234;
  vm.param_texts = {"a", "b"};
  vm.var_stack.resize(3);
  host.now = 99;
  struct Case { const char* name; std::vector<std::int64_t> idx; VmValue want; };
  const Case cases[] = {
      {"@Year", {}, I(2026)}, {"@Month", {}, I(1)}, {"@Day", {}, I(1)}, {"@Hour", {}, I(0)}, {"@Week", {}, I(4)},
      {"@Pi", {}, VmValue::flt(3.141592653589793)}, {"@1Hour", {}, VmValue::flt(0.041666666666666664)},
      {"@1Min", {}, VmValue::flt(0.0006944444444444445)}, {"@1Sec", {}, VmValue::flt(1.1574074074074073e-05)},
      {"@Fonts", {}, S("VL Gothic")}, {"@MidiPorts", {}, S("")}, {"@IsDebug", {}, B(false)},
      {"@DisplayModeCount", {}, I(1)}, {"@Title", {}, S("T")}, {"@MouseX", {}, I(-3)},
      {"@KeyPush", {}, B(true)}, {"@KeyPush", {13}, B(true)}, {"@KeyPush", {14}, B(false)},
      {"@KeyClick", {}, B(false)}, {"@TickCount", {}, I(1234)}, {"@PCTickCount", {}, I(99)},
      {"@ParamStr", {1}, S("b")}, {"@ParamStr", {}, S("a")}, {"@ParamStr", {2}, S("")}, {"@ParamStr", {-1}, S("")},
      {"@ParamCount", {}, I(2)}, {"@StackCount", {}, I(3)}, {"@HistoryCount", {}, I(0)},
      {"@HistoryMaxCount", {}, I(1000)}, {"@ScrWidth", {}, I(800)}, {"@ScrHeight", {}, I(600)},
      {"@SelIndex", {}, I(-1)}, {"@TextDelay", {}, I(20)}, {"@SoundON", {}, B(true)}, {"@result", {}, VmValue()},
      {"@Unknown", {}, VmValue()},
  };
  for (const auto& c : cases) EXPECT_EQ(vm.read_system_var(c.name, c.idx, host).value(), c.want) << c.name;
  // A host value for "screenheight" overrides the default 600, and the text "720" comes back as an
  // Int.
  host.system_values["screenheight"] = S("720");
  EXPECT_EQ(vm.read_system_var("@ScrHeight", {}, host).value(), I(720));
  // Once the host's system_var call fails, the error propagates for a name the Vm knows and for an
  // unknown one alike.
  host.fail("system_var", VmError::host("no"));
  EXPECT_EQ(vm.read_system_var("@ScrWidth", {}, host).error(), VmError::host("no"));
  EXPECT_EQ(vm.read_system_var("@Other", {}, host).error(), VmError::host("no"));
}

TEST_F(VmTest, SystemVariableWrites) {
  struct Case { const char* name; VmValue value; const char* read_back; };
  const Case cases[] = {
      {"@TextDelay", S("zz"), "0"}, {"@TextDelay", VmValue::flt(2.5), "2"}, {"@TextDelay", VmValue::flt(3.5), "4"},
      {"@TextDelay", VmValue::flt(1e20), "2147483647"}, {"@SelIndex", I(4294967297LL), "1"},
      {"@Title", I(5), "5"}, {"@FullScr", S("TRUE"), "TRUE"}, {"@Temp", S("t"), "t"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(vm.write_system_var(c.name, c.value));
    EXPECT_EQ(vm.read_system_var(c.name, {}, host).value().to_text(), c.read_back) << c.name;
  }
  // Names the reading table answers itself keep reading from it; unknown names land in the map.
  ASSERT_TRUE(vm.write_system_var("@MouseX", I(50)));
  EXPECT_EQ(vm.read_system_var("@MouseX", {}, host).value(), I(0));
  // An unknown "@" name is stored in the map, yet reading it through read_system_var still gives
  // Null.
  ASSERT_TRUE(vm.write_system_var("@Custom", I(1)));
  EXPECT_EQ(vm.read_system_var("@Custom", {}, host).value(), VmValue());
  EXPECT_EQ(vm.system_vars.at("@Custom"), I(1));
  EXPECT_EQ(vm.system_vars.at("@MouseX"), I(50));
  // A name without "@" is an ordinary assignment.
  ASSERT_TRUE(vm.write_system_var("plain", I(2)));
  EXPECT_EQ(vm.read_variable("plain"), I(2));
}

// Five entries are pushed, then the cap is lowered to 2; the two newest entries are kept.
TEST_F(VmTest, HistoryMaxCountWrites) {
  for (int i = 0; i < 5; ++i) vm.history.push("", BacklogEntry{std::nullopt, std::to_string(i), std::nullopt});
  ASSERT_TRUE(vm.write_system_var("@HistoryMaxCount", I(2)));
  EXPECT_EQ(HistoryTable::entry_texts(vm.history.entries("", 0, 10)), (std::vector<std::string>{"3", "4"}));
  // A negative cap clamps to 0. That becomes the default max count, but it does not trim the two
  // entries already stored.
  ASSERT_TRUE(vm.write_system_var("@HistoryMaxCount", I(-3)));
  EXPECT_EQ(vm.read_system_var("@HistoryMaxCount", {}, host).value(), I(0));
  EXPECT_EQ(vm.history.count(""), 2u);
  EXPECT_EQ(vm.history.default_max_count(), 0u);
}

TEST_F(VmTest, ResultSlotAndRegister) {
  // No slot: the register.
  ASSERT_TRUE(vm.write_system_var("@Result", I(5)));
  EXPECT_EQ(vm.read_system_var("@Result", {}, host).value(), I(5));
  // A declared global slot is preferred, indexed reads select elements, a bad index gives Null.
  vm.declare_variable("@Result", 1, 0, I(0));
  // Giving the slot dims {3} makes it a three-element Int array, so the indexed reads below have
  // elements 0 to 2 to select.
  ASSERT_TRUE(declare_with_dims(*vm.find_var_slot_mut("@Result"), {3}));
  vm.find_var_slot_mut("@Result")->data[2] = I(9);
  EXPECT_EQ(vm.read_system_var("@Result", {}, host).value(), I(0));
  EXPECT_EQ(vm.read_system_var("@Result", std::vector<std::int64_t>{2}, host).value(), I(9));
  EXPECT_EQ(vm.read_system_var("@Result", std::vector<std::int64_t>{7}, host).value(), VmValue());
  // Assigning removes the global slot and sets the register.
  ASSERT_TRUE(vm.write_system_var("@Result", I(6)));
  EXPECT_FALSE(vm.global_slots.contains("@Result"));
  EXPECT_EQ(vm.read_system_var("@Result", {}, host).value(), I(6));
  // A local slot of that name stays, and is what reads see.
  vm.local_scopes.emplace_back();
  // Type 4 and scope 2 declare a Str local inside the scope pushed just above.
  vm.declare_variable("@Result", 4, 2, S("local"));
  // The write sets the register, yet the local slot shadows it for reads.
  ASSERT_TRUE(vm.write_system_var("@Result", I(7)));
  EXPECT_EQ(vm.read_system_var("@Result", {}, host).value(), S("local"));
  EXPECT_EQ(vm.result_register, I(7));
  // An empty slot reads as Null.
  vm.local_scopes.back()["@Result"].data.clear();
  EXPECT_EQ(vm.read_system_var("@Result", {}, host).value(), VmValue());
}

// Ids 171 and 255 have no entry in the builtin table. The dispatcher reports an unimplemented
// feature whose message names the id.
TEST_F(VmTest, BuiltinDispatchErrors) {
  struct Case { std::uint8_t id; const char* text; };
  const Case cases[] = {
      {171, "unimplemented VM feature: unknown builtin id 171"},
      {255, "unimplemented VM feature: unknown builtin id 255"},
  };
  for (const auto& c : cases) EXPECT_EQ(vm.call_builtin(c.id, {}, host).error().message(), c.text);
}

}  // namespace
}  // namespace brv::vm
