// Scripts that save and load through a real runtime and a scratch save directory: where a
// load resumes (inside a call), what comes back (variables, random numbers) and what stays
// live (Status variables), saves of one slot that do not grow, loads that see the newest file
// of another slot, the slot cache forgotten after a host save, and a failed runtime restore
// that changes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/builtins.h"
#include "brenvoria/vm/save_state.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using qrx::CommandKind;
using tools::ScriptBuilder;
namespace qx = tools::qx;
namespace body = qrx::body;

qrx::BrenParser set(std::string var, std::int32_t v) { return qx::value(qx::int_p(v), std::move(var)); }
qrx::BrenParser add_to(std::string var, std::int32_t v) {
  return qx::binary(qrx::Operator::Plus, qx::var_p(var), qx::int_p(v), var);
}
body::GameSave save_to(std::int32_t slot, std::string page, std::uint32_t target) {
  return body::GameSave{qx::int_e(slot), std::move(page), target, qx::str_e("T")};
}

class SaveRoads : public testing::RuntimeTest {
 protected:
  void SetUp() override { start({}); }
  // A runtime over the scripts, saving into the scratch directory, and a fresh VM. Every
  // command keeps running, so a tick goes on to the next save, load or end.
  void start(std::map<std::string, ScriptBuilder> scripts) {
    testing::Files files;
    for (auto& [name, b] : scripts) {
      for (std::uint32_t i = 0; i < b.size(); ++i) b.at(i).keep_running = true;
      files.emplace_back(name, b.bytes());
    }
    rt = make_runtime(files);
    rt->save_root = dir.path().string();
  }
  void enter(std::string_view script) {
    auto r = vm.enter_script(*rt, script, 0);
    ASSERT_TRUE(r) << r.error().message();
  }
  vm::RunOutcome tick() {
    auto r = vm.tick(*rt);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : vm::RunOutcome::halted();
  }
  void run_to_end() {
    for (int i = 0; i < 100; ++i) {
      if (tick() == vm::RunOutcome::halted()) return;
    }
    ADD_FAILURE() << "the script did not end";
  }
  std::int64_t var(std::string_view name) {
    auto v = vm.read_variable(name);
    return v ? v->to_int() : -999;
  }
  std::string vm_text() {
    auto s = vm.snapshot_state(*rt);
    EXPECT_TRUE(s);
    return s ? s->write_json().value_or("<error>") : "<error>";
  }

  test_support::TempDir dir;
  std::unique_ptr<Runtime> rt;
  vm::Vm vm{256, 12000};
};

TEST_F(SaveRoads, LoadResumesInsideTheCallWithStateBack) {
  // main: call sub, Terminate. sub: st = 10, gl = 10, GameSave 1, r = Random(1000000), Exit.
  ScriptBuilder main;
  main.var_new("st", 0, qx::int_e(0), static_cast<std::uint8_t>(vm::VarScope::Status));
  main.var_new("gl", 0, qx::int_e(0), static_cast<std::uint8_t>(vm::VarScope::Global));
  main.call("sub");
  main.add(CommandKind::Terminate, body::NoBody{});
  main.label("sub");
  main.calc(set("st", 10));
  main.calc(set("gl", 10));
  const std::uint32_t save_at = main.game_save(qx::int_e(1), "after", qx::str_e("In sub"));
  main.label("after");
  main.calc(qx::expr({qx::func(vm::builtin_id_from_name("Random"), "r", {qx::int_p(1000000)})}));
  main.add(CommandKind::Exit, body::Exit{});
  ScriptBuilder load;
  load.add(CommandKind::GameLoad, body::GameLoad{qx::int_e(1)});
  start({{"main.qrx", main}, {"load.qrx", load}});

  enter("main.qrx");
  run_to_end();
  const std::int64_t drawn = var("r");
  ASSERT_TRUE(std::filesystem::exists(dir / "save001.sav"));
  EXPECT_EQ(rt->save_caption(1), "In sub");
  ASSERT_TRUE(vm.assign_variable("st", vm::VmValue::integer(20)));
  ASSERT_TRUE(vm.assign_variable("gl", vm::VmValue::integer(20)));
  ASSERT_TRUE(vm.assign_variable("r", vm::VmValue::integer(-1)));
  (void)rt->random(1000);  // the generator moves on after the save

  // Loaded from the file, not the cache, as a new session would.
  rt->forget_save_slot(1);
  enter("load.qrx");
  EXPECT_EQ(tick(), vm::RunOutcome::yield());
  EXPECT_EQ(vm.script_path, "main.qrx");
  EXPECT_EQ(vm.ip, save_at + 1);
  ASSERT_EQ(vm.frames.size(), 1u);  // the caller of sub
  EXPECT_EQ(var("gl"), 10);  // a Global variable comes from the save
  EXPECT_EQ(var("st"), 20);  // a Status variable keeps its live value
  run_to_end();
  EXPECT_EQ(var("r"), drawn);  // the random numbers repeat
  EXPECT_TRUE(vm.frames.empty());
}

TEST_F(SaveRoads, LoadingOneSlotLeavesTheNewestSaveOfAnother) {
  // x = 1, save B; x = 2, save A; x = 3, save B; load A, which resumes in a.qrx and loads B.
  ScriptBuilder main;
  main.calc(set("x", 1));
  main.add(CommandKind::GameSave, save_to(2, "b.qrx", 0));
  main.calc(set("x", 2));
  main.add(CommandKind::GameSave, save_to(1, "a.qrx", 0));
  main.calc(set("x", 3));
  main.add(CommandKind::GameSave, save_to(2, "b.qrx", 0));
  main.add(CommandKind::GameLoad, body::GameLoad{qx::int_e(1)});
  main.add(CommandKind::Terminate, body::NoBody{});
  ScriptBuilder a;
  a.add(CommandKind::GameLoad, body::GameLoad{qx::int_e(2)});
  a.add(CommandKind::Terminate, body::NoBody{});
  ScriptBuilder b;
  b.add(CommandKind::Terminate, body::NoBody{});
  start({{"main.qrx", main}, {"a.qrx", a}, {"b.qrx", b}});
  enter("main.qrx");
  run_to_end();
  EXPECT_EQ(vm.script_path, "b.qrx");
  EXPECT_EQ(var("x"), 3);
}

TEST_F(SaveRoads, RepeatedSavesOfOneSlotDoNotGrow) {
  ScriptBuilder main;
  for (int i = 0; i < 10; ++i) {
    main.calc(add_to("x", 1));
    main.add(CommandKind::GameSave, save_to(1, "", i * 2 + 2));
  }
  start({{"main.qrx", main}});
  enter("main.qrx");
  std::vector<std::uintmax_t> sizes;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(tick(), vm::RunOutcome::yield());
    for (auto& w : rt->take_save_warnings()) ADD_FAILURE() << w;
    sizes.push_back(std::filesystem::file_size(dir / "save001.sav"));
  }
  for (const auto size : sizes) EXPECT_LE(size * 10, sizes.front() * 11) << size << " vs " << sizes.front();
  EXPECT_EQ(rt->save_slots.size(), 1u);
}

TEST_F(SaveRoads, ForgottenSlotReadsTheFileAgain) {
  // x = 1, save 1; x = 2, save 1; then the first file is put back, as a host save would write.
  ScriptBuilder main;
  main.calc(set("x", 1));
  main.add(CommandKind::GameSave, save_to(1, "done.qrx", 0));
  main.calc(set("x", 2));
  main.add(CommandKind::GameSave, save_to(1, "done.qrx", 0));
  main.add(CommandKind::Terminate, body::NoBody{});
  ScriptBuilder load;
  load.add(CommandKind::GameLoad, body::GameLoad{qx::int_e(1)});
  ScriptBuilder done;
  done.add(CommandKind::Terminate, body::NoBody{});
  start({{"main.qrx", main}, {"load.qrx", load}, {"done.qrx", done}});
  enter("main.qrx");
  EXPECT_EQ(tick(), vm::RunOutcome::yield());
  const auto first = test_support::read_file(dir / "save001.sav");
  run_to_end();
  test_support::write_file(dir / "save001.sav", first);

  enter("load.qrx");
  run_to_end();
  EXPECT_EQ(var("x"), 2);  // the cache still holds the second save
  rt->forget_save_slot(1);
  enter("load.qrx");
  run_to_end();
  EXPECT_EQ(var("x"), 1);  // now the file is read
}

TEST_F(SaveRoads, PositionPastTheEndReturnsOrHalts) {
  // main: call sub, x = 7, Terminate. sub: GameSave 1, Exit.
  ScriptBuilder main;
  main.call("sub");
  main.calc(set("x", 7));
  main.add(CommandKind::Terminate, body::NoBody{});
  main.label("sub");
  main.add(CommandKind::GameSave, save_to(1, "", 5));
  main.add(CommandKind::Exit, body::Exit{});
  start({{"main.qrx", main}});
  enter("main.qrx");
  EXPECT_EQ(tick(), vm::RunOutcome::yield());
  auto bytes = rt->load_game_state(1);
  ASSERT_TRUE(bytes && *bytes);
  auto state = vm::VmSaveState::read_json(std::string((*bytes)->begin(), (*bytes)->end()));
  ASSERT_TRUE(state);
  ASSERT_EQ(state->frames.size(), 2u);
  state->frames.back().ip = 10000;
  // Inside the call, running off the end returns to the caller.
  ASSERT_TRUE(vm.restore_state(*state, *rt));
  run_to_end();
  EXPECT_EQ(var("x"), 7);
  // At the top, it ends the run.
  state->frames.erase(state->frames.begin());
  ASSERT_TRUE(vm.assign_variable("x", vm::VmValue::integer(0)));
  ASSERT_TRUE(vm.restore_state(*state, *rt));
  EXPECT_EQ(tick(), vm::RunOutcome::halted());
}

TEST_F(SaveRoads, FailedRuntimeRestoreChangesNothing) {
  ScriptBuilder main;
  main.calc(set("x", 5));
  main.add(CommandKind::Terminate, body::NoBody{});
  start({{"main.qrx", main}});
  rt->components.create("TImage", "Pic", std::nullopt);
  enter("main.qrx");
  run_to_end();
  auto state = vm.snapshot_state(*rt);
  ASSERT_TRUE(state);
  const std::string vm_before = vm_text();
  const auto rt_before = rt->save_host_snapshot();
  ASSERT_TRUE(rt_before);
  const std::string blob(state->host_blob.begin(), state->host_blob.end());
  for (const std::string& bad : {blob.substr(0, blob.size() - 1), blob + "]", std::string(" ")}) {
    state->host_blob.assign(bad.begin(), bad.end());
    state->global_slots.clear();
    auto r = vm.restore_state(*state, *rt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, vm::VmError::Kind::Serialization) << r.error().message();
    EXPECT_EQ(vm_text(), vm_before);
    EXPECT_EQ(rt->save_host_snapshot(), rt_before);
  }
}

}  // namespace
}  // namespace brv::runtime
