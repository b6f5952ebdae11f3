// Tests of the script's GameSave and GameLoad against the mock host: where a loaded game
// resumes (after the save, at its target page, inside a call), the slots an empty expression
// picks, a slot without a save, and host failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using qrx::CommandKind;
using qrx::Operator;
using tools::ScriptBuilder;
namespace qx = tools::qx;
namespace body = qrx::body;

qrx::BrenParser add_to(std::string var, std::int32_t v) {
  return qx::binary(Operator::Plus, qx::var_p(var), qx::int_p(v), var);
}
qrx::BrenParser int_expr(std::int32_t v) { return qx::value(qx::int_p(v)); }

body::GameSave game_save(qrx::BrenParser slot, std::string page = "", std::optional<std::uint32_t> target = {}) {
  return body::GameSave{std::move(slot), std::move(page), target, qx::value(qx::str_p("T"))};
}

struct SaveCommands : ::testing::Test {
  tools::MockHost host;
  Vm vm{256, 12000};

  void SetUp() override {
    // main.qrx: 0 g+=1, 1 call sub, 2 g+=100, 3 Terminate, 4 label sub, 5 g+=10, 6 GameSave 2, 7 g+=1000, 8 Exit.
    ScriptBuilder main;
    main.calc(add_to("g", 1));
    main.call("sub");
    main.calc(add_to("g", 100));
    main.add(CommandKind::Terminate, body::NoBody{});
    main.label("sub");
    main.calc(add_to("g", 10));
    main.add(CommandKind::GameSave, game_save(int_expr(2), "", 7));  // files of version 105 on carry a target
    main.calc(add_to("g", 1000));
    main.add(CommandKind::Exit, body::Exit{});
    host.files["main.qrx"] = main.bytes();
    ScriptBuilder load;
    load.add(CommandKind::GameLoad, body::GameLoad{int_expr(2)});
    host.files["load.qrx"] = load.bytes();
  }
  RunOutcome tick() {
    auto r = vm.tick(host);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : RunOutcome::halted();
  }
  void run_to_end() {
    for (int i = 0; i < 100; ++i) {
      if (tick() == RunOutcome::halted()) return;
    }
    ADD_FAILURE() << "the script did not end";
  }
  std::int64_t g() {
    auto v = vm.read_variable("g");
    return v ? v->to_int() : -999;
  }
};

TEST_F(SaveCommands, LoadResumesAfterTheSaveInsideTheCall) {
  ASSERT_TRUE(vm.enter_script(host, "main.qrx", 0));
  run_to_end();
  EXPECT_EQ(g(), 1111);
  ASSERT_TRUE(host.saves.contains(2));
  EXPECT_EQ(host.saves[2].first, "T");

  ASSERT_TRUE(vm.enter_script(host, "load.qrx", 0));
  EXPECT_EQ(tick(), RunOutcome::yield());  // a load yields
  EXPECT_EQ(vm.script_path, "main.qrx");
  EXPECT_EQ(vm.ip, 7u);  // after the GameSave, not after the GameLoad
  ASSERT_EQ(vm.frames.size(), 1u);
  EXPECT_EQ(vm.frames[0].script_name, "main.qrx");
  EXPECT_EQ(g(), 11);
  run_to_end();
  EXPECT_EQ(g(), 1111);
}

TEST_F(SaveCommands, TargetPageAndEmptySlots) {
  // GameSave with a page and target resumes there; empty slot expressions save 0 and load 1.
  ScriptBuilder s;
  s.add(CommandKind::GameSave, game_save({}, "main.qrx", 2));
  s.add(CommandKind::GameLoad, body::GameLoad{});
  s.comment("end");
  host.files["s.qrx"] = s.bytes();
  ASSERT_TRUE(vm.enter_script(host, "s.qrx", 0));
  EXPECT_EQ(tick(), RunOutcome::yield());
  ASSERT_TRUE(host.saves.contains(0));
  EXPECT_EQ(vm.ip, 1u);
  // Slot 1 holds nothing: the load goes on without error.
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(vm.ip, 2u);
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "load_game_state(1)"), host.calls.end());

  // Before file version 105 a save carries no target: it resumes after the GameSave.
  ScriptBuilder old(104);
  old.add(CommandKind::GameSave, game_save(int_expr(5)));
  old.comment("end");
  host.files["old.qrx"] = old.bytes();
  ASSERT_TRUE(vm.enter_script(host, "old.qrx", 0));
  EXPECT_EQ(tick(), RunOutcome::yield());
  const auto& bytes = host.saves[5].second;
  auto saved = VmSaveState::read_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->frames.back().script_path, "old.qrx");
  EXPECT_EQ(saved->frames.back().ip, 1u);

  host.saves[1] = host.saves[0];
  ASSERT_TRUE(vm.enter_script(host, "s.qrx", 1));
  EXPECT_EQ(tick(), RunOutcome::yield());
  EXPECT_EQ(vm.script_path, "main.qrx");
  EXPECT_EQ(vm.ip, 2u);
}

TEST_F(SaveCommands, FailuresStayOnTheCommand) {
  struct Case {
    const char* op;
    const char* script;
  };
  for (const auto& c : {Case{"save_game", "main.qrx"}, Case{"save_host_snapshot", "main.qrx"},
                        Case{"load_game_state", "load.qrx"}, Case{"restore_host_snapshot", "load.qrx"}}) {
    SCOPED_TRACE(c.op);
    vm = Vm(256, 12000);
    host.saves.clear();
    ASSERT_TRUE(vm.enter_script(host, "main.qrx", 0));
    run_to_end();
    const std::string script = c.script;
    const std::uint64_t at = script == "main.qrx" ? 6 : 0;
    ASSERT_TRUE(vm.enter_script(host, script, at));
    host.fail(c.op, VmError::serialization("refused"));
    auto r = vm.tick(host);
    host.succeed(c.op);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), VmError::serialization("refused").message());
    EXPECT_EQ(vm.script_path, script);
    EXPECT_EQ(vm.ip, at);
  }
  // A slot holding something other than a saved state is a serialization error.
  host.saves[2] = {"", {'n', 'o'}};
  ASSERT_TRUE(vm.enter_script(host, "load.qrx", 0));
  auto r = vm.tick(host);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, VmError::Kind::Serialization);
  EXPECT_EQ(vm.ip, 0u);
}

}  // namespace
}  // namespace brv::vm
