// Tests of the VM's saved state: the document on both JSON roads (exact text, the error table,
// the depth check) and the snapshot and restore of a running Vm against the mock host.
#include "brenvoria/vm/save_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "brenvoria/base/json.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using tools::MockHost;

// Derives the slot's type byte from the value itself with var_type_for_value, so callers supply
// only the scope and the value.
VarSlot scalar(VarScope scope, VmValue v) {
  return VarSlot::scalar(static_cast<std::uint8_t>(var_type_for_value(v)), static_cast<std::uint8_t>(scope),
                         std::move(v));
}

// A Vm inside one call, with variables everywhere, a backlog, a stream and queued work.
void fill(Vm& vm) {
  // script_path and ip are set before push_frame so they become the caller frame's values
  // (main.qrx, 7); they are then set again for the running code (sub.qrx, 2).
  vm.script_path = "main.qrx";
  vm.ip = 7;
  vm.push_frame(false, "ret");
  vm.script_path = "sub.qrx";
  vm.ip = 2;
  // Two local scopes: index 0 belongs to the caller and index 1 to the running code; the
  // snapshot's frames[0] holds "a" and frames[1] holds "b".
  vm.local_scopes.resize(2);
  vm.local_scopes[0].insert_or_assign("a", scalar(VarScope::Local, VmValue::integer(1)));
  vm.local_scopes[1].insert_or_assign("b", scalar(VarScope::Local, VmValue::str("x")));
  vm.global_slots.insert_or_assign("g", scalar(VarScope::Global, VmValue::flt(2.5)));
  vm.global_slots.insert_or_assign("s", scalar(VarScope::Status, VmValue::integer(10)));
  vm.system_vars["@Sys"] = VmValue::boolean(true);
  vm.history.push("", BacklogEntry{"Ann", "hello", std::nullopt});
  // This entry goes to the "other" history; only the empty-named history is saved.
  vm.history.push("other", BacklogEntry{std::nullopt, "not saved", std::nullopt});
  MesStreamState stream;
  stream.obj_name = " Win ";
  stream.pages.resize(2);
  stream.page_index = 1;
  stream.playing = true;
  vm.mes_streams["win"] = stream;
  vm.cmd_prepared = true;
}

TEST(VmSaveState, SnapshotRecordsFramesScopesAndTheHostBlob) {
  Vm vm{256, 12000};
  MockHost host;
  host.host_snapshot = {'{', '}'};
  fill(vm);
  auto s = vm.snapshot_state(host);
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_EQ(s->frames.size(), 2u);
  EXPECT_EQ(s->frames[0].script_path, "main.qrx");
  EXPECT_EQ(s->frames[0].result_var, "ret");
  EXPECT_EQ(s->frames[0].locals.at("a"), VmValue::integer(1));
  EXPECT_EQ(s->frames[1].script_path, "sub.qrx");
  EXPECT_EQ(s->frames[1].ip, 2u);
  EXPECT_EQ(s->frames[1].result_var, std::nullopt);
  EXPECT_EQ(s->frames[1].locals.at("b"), VmValue::str("x"));
  EXPECT_EQ(s->globals.at("g"), VmValue::flt(2.5));
  ASSERT_EQ(s->backlog.size(), 1u);  // only the history with the empty name
  EXPECT_EQ(s->host_blob, host.host_snapshot);
  EXPECT_TRUE(s->cmd_prepared);
  EXPECT_EQ(s->version, 1u);

  // The prefix pins the text writer's member order: version, frames, and then per frame
  // script_path, ip, locals, local_slots.
  auto text = s->write_json();
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with(
      R"({"version":1,"frames":[{"script_path":"main.qrx","ip":7,"locals":{"a":{"Int":1}},"local_slots":{"a":)"))
      << *text;
  // Both roads give back the record; the host road prints the same document with sorted keys.
  auto back = VmSaveState::read_json(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, *s);
  auto value = s->to_json_value();
  ASSERT_TRUE(value);
  auto from_value = VmSaveState::from_json_value(*value);
  ASSERT_TRUE(from_value) << from_value.error().message();
  EXPECT_EQ(*from_value, *s);
  // Parsing the text and rewriting it with the host writer sorts its keys; the result must equal
  // the host road's own text.
  EXPECT_EQ(*base::write_json(*base::parse_json(*text)), *base::write_json(*value));
  // The host road's text written straight from the record is the same text.
  std::string sorted;
  // Writing sorted JSON straight from the record must match write_json given the same second
  // argument, without building a value tree.
  ASSERT_TRUE(s->append_sorted_json(sorted, 1));
  EXPECT_EQ(sorted, *base::write_json(*value, 1));
}

// Python's json module as the oracle: the script road's text, re-dumped sorted and compact,
// is the host road's text (a float-free document with non-ASCII text).
TEST(VmSaveState, HostRoadIsTheScriptRoadSortedByPython) {
  Vm vm{256, 12000};
  MockHost host;
  host.host_snapshot = {'{', '}'};
  fill(vm);
  // Replaces the only float that fill puts in, keeping the document float-free as the comment
  // above requires, and adds UTF-8 and quotes.
  vm.global_slots.insert_or_assign("g", scalar(VarScope::Global, VmValue::str("\xc3\xa9t\xc3\xa9 \"q\"")));
  vm.history.push("", BacklogEntry{std::nullopt, "\xe6\x97\xa5\xe6\x9c\xac", "v.ogg"});
  auto s = vm.snapshot_state(host);
  ASSERT_TRUE(s);
  // mkdtemp fills in the XXXXXX in place, which is why the string's own buffer is passed.
  std::string dir_template = (std::filesystem::temp_directory_path() / "brv_save_XXXXXX").string();
  ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
  const std::filesystem::path dir = dir_template;
  // Binary mode writes the bytes unchanged.
  std::ofstream(dir / "script.json", std::ios::binary) << *s->write_json();
  std::ofstream(dir / "host.json", std::ios::binary) << *base::write_json(*s->to_json_value());
  // The script loads the text-road document, re-dumps it with sorted keys, compact separators and
  // non-ASCII kept, and asserts the result equals the host text. A failed assert makes Python exit
  // nonzero.
  std::ofstream(dir / "check.py") << "import json,sys\n"
                                     "a=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                     "b=open(sys.argv[2],encoding='utf-8').read()\n"
                                     "assert json.dumps(a,sort_keys=True,separators=(',',':'),ensure_ascii=False)==b\n";
  const std::string cmd = fmt::format("python3 '{}' '{}' '{}'", (dir / "check.py").string(),
                                      (dir / "script.json").string(), (dir / "host.json").string());
  // The result is 0 only if python3 runs and the assertion holds.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::remove_all(dir);
}

TEST(VmSaveState, EmptyMapsAreLeftOutAndAbsentOnesDefault) {
  VmSaveState s;
  s.frames.push_back({"a.qrx", 3, {}, {}, std::nullopt});
  auto text = s.write_json();
  ASSERT_TRUE(text);
  // local_slots and mes_streams are left out when empty, but locals, globals and the other listed
  // maps are written even when empty.
  EXPECT_EQ(*text,
            R"({"version":1,"frames":[{"script_path":"a.qrx","ip":3,"locals":{},"result_var":null}],)"
            R"("globals":{},"system_vars":{},"backlog":[],"host_blob":[],"cmd_prepared":false})");
  EXPECT_EQ(*VmSaveState::read_json(*text), s);
}

// One table for both readers: the text road reports a position, the value road none.
TEST(VmSaveState, ReadErrorsOnBothRoads) {
  const std::string rest = R"("system_vars":{},"backlog":[],"host_blob":[])";
  struct Case {
    std::string doc;
    // An empty error means the document reads; for value_error, empty means the same as error and
    // "-" means the value road reads.
    std::string error;        // empty: reads
    std::string value_error;  // when the value road differs
  };
  const Case cases[] = {
      {"[1,[],{}]", "invalid length 4, expected struct VmSaveState with 9 elements", ""},
      {"[1,[],{},{},{},[],[]]", "", ""},
      {R"([1,[],{},{},{},[],[],true,{},5])", "trailing characters", "invalid length 10, expected fewer elements in array"},
      {R"({"frames":[],"globals":{},)" + rest + "}", "missing field `version`", ""},
      {R"({"version":1,"frames":[],"globals":{},)" + rest + R"(,"cmd_prepared":null})",
       "invalid type: null, expected a boolean", ""},
      {R"({"version":1,"frames":[],"globals":{},)" + rest + R"(,"mes_streams":null})",
       "invalid type: null, expected a map", ""},
      {R"({"version":1,"frames":[],"globals":{},)" + rest + R"(,"cmd_prepared":true,"cmd_prepared":false})",
       "duplicate field `cmd_prepared`", "-"},
      {R"({"version":1,"frames":[],"globals":{},"system_vars":{},"backlog":[],"host_blob":[256]})",
       "invalid value: integer `256`, expected u8", ""},
      {R"({"version":1,"frames":[["s",1,{},{}]],"globals":{},)" + rest + "}", "", ""},
      {R"({"version":1,"frames":[["s",1]],"globals":{},)" + rest + "}",
       "invalid length 2, expected struct CallFrameSnapshot with 5 elements", ""},
      {R"({"version":1,"frames":[{"script_path":"s","ip":1,"locals":{},"local_slots":null}],"globals":{},)" + rest +
           "}",
       "invalid type: null, expected a map", ""},
      {R"({"version":1,"frames":[{"script_path":"s","ip":-1,"locals":{}}],"globals":{},)" + rest + "}",
       "invalid value: integer `-1`, expected usize", ""},
      {R"({"version":1,"frames":[{"script_path":"s","ip":1.5,"locals":{}}],"globals":{},)" + rest + "}",
       "invalid type: floating point `1.5`, expected usize", ""},
      {R"({"version":1,"frames":[],"globals":{},"system_vars":{},"backlog":[[null,"t"]],"host_blob":[]})",
       "invalid length 2, expected struct BacklogEntry with 3 elements", ""},
      {R"({"version":1,"frames":[],"globals":{},"system_vars":{},"backlog":[{"text":"t"}],"host_blob":[]})", "",
       ""},
      {R"({"version":1,"frames":[],"globals":{},)" + rest +
           R"(,"mes_streams":{"w":["w",[],-1,0,false,false,false,false,false,"",false]}})",
       "invalid value: integer `-1`, expected usize", ""},
      {R"({"version":1,"frames":[],"globals":{},)" + rest + R"(,"mes_streams":{"w":["w",[],0,0]}})",
       "invalid length 4, expected struct MesStreamState with 11 elements", ""},
      {"true", "invalid type: boolean `true`, expected struct VmSaveState", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto text = VmSaveState::read_json(c.doc);
    auto parsed = base::parse_json(c.doc);
    ASSERT_TRUE(parsed);
    auto value = VmSaveState::from_json_value(*parsed);
    // Worked example: the duplicate cmd_prepared case has value_error "-", so value_error becomes
    // empty and the value road must read it, keeping the later value.
    const std::string value_error = c.value_error.empty() ? c.error : (c.value_error == "-" ? "" : c.value_error);
    if (c.error.empty()) {
      EXPECT_TRUE(text) << text.error().message();
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().text, c.error);
      // Every text-road error carries a position and no value-road error does.
      EXPECT_TRUE(text.error().has_position);
    }
    if (value_error.empty()) {
      EXPECT_TRUE(value) << value.error().message();
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().text, value_error);
      EXPECT_FALSE(value.error().has_position);
    }
  }
}

TEST(VmSaveState, TooDeepVariablesFailTheSaveOnBothWriters) {
  // The deepest value that still reads back, one level inside a save record, passes; one more
  // level fails. Found by search, so the test does not restate the level arithmetic.
  auto nest = [](std::uint32_t n) {
    VmValue v = VmValue::integer(1);
    for (std::uint32_t i = 0; i < n; ++i) v = VmValue::array({v});
    return v;
  };
  // The value sits in a global (0), a frame's locals (1), or a frame's local slots (2).
  for (int where = 0; where < 3; ++where) {
    SCOPED_TRACE(where);
    std::uint32_t ok_depth = 0;
    for (std::uint32_t n = 0; n < base::kJsonMaxDepth; ++n) {
      VmSaveState s;
      s.frames.push_back({"a", 0, {}, {}, std::nullopt});
      if (where == 0) s.globals["v"] = nest(n);
      if (where == 1) s.frames[0].locals["v"] = nest(n);
      if (where == 2) s.frames[0].local_slots.insert_or_assign("v", scalar(VarScope::Local, nest(n)));
      auto text = s.write_json();
      auto value = s.to_json_value();
      std::string sorted;
      auto sorted_ok = s.append_sorted_json(sorted, 1);
      // All three writers must agree on whether the save fails.
      ASSERT_EQ(text.has_value(), value.has_value());
      ASSERT_EQ(text.has_value(), sorted_ok.has_value());
      if (!text) {
        EXPECT_EQ(text.error().text, "recursion limit exceeded");
        EXPECT_EQ(sorted_ok.error().text, "recursion limit exceeded");
        // A failed sorted write leaves the output string untouched.
        EXPECT_TRUE(sorted.empty());
        break;
      }
      EXPECT_EQ(sorted, *base::write_json(*value, 1));
      ok_depth = n;
      // What was written reads back inside a save record.
      std::string record = R"({"vm_state":)" + *text + "}";
      auto parsed = base::parse_json(record);
      ASSERT_TRUE(parsed) << parsed.error().message();
      ASSERT_TRUE(VmSaveState::read_json(*text));
      ASSERT_TRUE(VmSaveState::from_json_value(parsed->as_object()->at("vm_state")));
    }
    // The found limit must lie strictly between 0 and one below kJsonMaxDepth.
    EXPECT_GT(ok_depth, 0u);
    EXPECT_LT(ok_depth + 1, base::kJsonMaxDepth);
  }
}

TEST(VmRestore, PutsTheStateBackAndKeepsLiveStatusVariables) {
  Vm vm{256, 12000};
  MockHost host;
  host.host_snapshot = {'{', '}'};
  fill(vm);
  auto saved = vm.snapshot_state(host);
  ASSERT_TRUE(saved);

  // Change everything after the save.
  Vm live{256, 12000};
  // text_delay and clock_ms are not in the saved state; the checks below show they keep their live
  // values.
  live.text_delay = 55;
  live.clock_ms = 99;
  live.global_slots.insert_or_assign("s", scalar(VarScope::Status, VmValue::integer(42)));
  live.global_slots.insert_or_assign("g", scalar(VarScope::Global, VmValue::integer(0)));
  live.global_slots.insert_or_assign("new_global", scalar(VarScope::Global, VmValue::integer(0)));
  // The queued handler, the event depth of 2 and the pending wait are all cleared by restore.
  live.handler_queue.push_back({QueuedInputWait{}, false, 0});
  live.event_depth = 2;  // loaded from inside a handler
  live.pending_wait = PendingWait::input(false);
  live.history.set_max_count("", 5);
  // Clearing the host blob lets the check below show that restore handed the saved blob back to
  // the host.
  host.host_snapshot.clear();

  ASSERT_TRUE(live.restore_state(*saved, host));
  EXPECT_EQ(host.host_snapshot, saved->host_blob);
  EXPECT_EQ(live.script_path, "sub.qrx");
  EXPECT_EQ(live.ip, 2u);
  EXPECT_FALSE(live.halted);
  // The caller frame (main.qrx at 7) becomes the one entry in frames, while the running frame's
  // path and ip become the current position; the result register starts at integer 0.
  ASSERT_EQ(live.frames.size(), 1u);
  EXPECT_EQ(live.frames[0].script_name, "main.qrx");
  EXPECT_EQ(live.frames[0].ip, 7u);
  EXPECT_EQ(live.frames[0].result_var, "ret");
  EXPECT_EQ(live.frames[0].result_register, VmValue::integer(0));
  ASSERT_EQ(live.local_scopes.size(), 2u);
  EXPECT_EQ(live.local_scopes[1].find("b")->second.data[0], VmValue::str("x"));
  EXPECT_EQ(live.global_slots.find("g")->second.data[0], VmValue::flt(2.5));       // reverts
  EXPECT_EQ(live.global_slots.find("s")->second.data[0], VmValue::integer(42));    // Status kept
  EXPECT_FALSE(live.global_slots.contains("new_global"));
  EXPECT_TRUE(live.handler_queue.empty());
  EXPECT_EQ(live.event_depth, 0);
  EXPECT_FALSE(live.pending_wait);
  EXPECT_TRUE(live.cmd_prepared);
  EXPECT_EQ(live.mes_streams, vm.mes_streams);
  // Only the empty-named history was saved, so "other" is empty after restore.
  EXPECT_EQ(live.history.count(""), 1u);
  EXPECT_EQ(live.history.count("other"), 0u);
  EXPECT_EQ(live.history.default_max_count(), 5u);  // the table's default stays
  EXPECT_EQ(live.history.max_count(""), 1000u);
  EXPECT_EQ(live.text_delay, 55);
  EXPECT_EQ(live.clock_ms, 99u);

  // A second snapshot of the restored VM is the first one, Status value aside.
  auto again = live.snapshot_state(host);
  ASSERT_TRUE(again);
  // Restore kept the live Status value 42, so both the value map and the slot are patched back to
  // the saved 10 before comparing.
  again->globals["s"] = VmValue::integer(10);
  again->global_slots.find("s")->second.data[0] = VmValue::integer(10);
  EXPECT_EQ(*again, *saved);
}

TEST(VmRestore, OldShapesAndEmptyFrames) {
  MockHost host;
  VmSaveState s;
  // Globals come only as plain values with no slots; restore derives each slot's type, giving Int
  // for null and Str for an array, as checked below.
  s.globals = {{"n", VmValue()}, {"f", VmValue::flt(1)}, {"b", VmValue::boolean(true)},
               {"t", VmValue::array({})}};
  // Frames built from values only: a caller with nothing gets an empty scope, the running
  // code with nothing gets none.
  s.frames.push_back({"outer", 4, {}, {}, std::nullopt});
  s.frames.push_back({"inner", 1, {}, {}, std::nullopt});
  // Worked example: 1005 entries go in, the history keeps 1000, and the oldest kept text is "5",
  // so entries 0..4 are dropped.
  for (std::uint32_t i = 0; i < 1005; ++i) s.backlog.push_back({std::nullopt, std::to_string(i), std::nullopt});
  Vm vm{256, 12000};
  ASSERT_TRUE(vm.restore_state(s, host));
  struct Expect {
    const char* name;
    VarType type;
  };
  for (auto [name, type] : {Expect{"n", VarType::Int}, Expect{"f", VarType::Float}, Expect{"b", VarType::Bool},
                            Expect{"t", VarType::Str}}) {
    SCOPED_TRACE(name);
    const VarSlot& slot = vm.global_slots.find(name)->second;
    EXPECT_EQ(slot.var_type, static_cast<std::uint8_t>(type));
    EXPECT_EQ(slot.scope, static_cast<std::uint8_t>(VarScope::Global));
    EXPECT_EQ(slot.data, std::vector<VmValue>{s.globals.at(name)});
  }
  // Only the caller gets an empty scope; the running code with no locals adds none, so one scope
  // is left.
  EXPECT_EQ(vm.local_scopes.size(), 1u);
  EXPECT_EQ(vm.history.count(""), 1000u);
  EXPECT_EQ(vm.history.entries("", 0, 1)[0].text, "5");

  // No frames: script, position and the halted flag stay.
  Vm halted{256, 12000};
  halted.script_path = "keep";
  halted.ip = 9;
  // A default VmSaveState has no frames.
  ASSERT_TRUE(halted.restore_state(VmSaveState{}, host));
  EXPECT_EQ(halted.script_path, "keep");
  EXPECT_EQ(halted.ip, 9u);
  EXPECT_TRUE(halted.halted);
}

TEST(VmRestore, HostFailuresChangeNothing) {
  Vm vm{256, 12000};
  MockHost host;
  fill(vm);
  // The mock host's snapshot call fails, and snapshot_state returns that error unchanged.
  host.fail("save_host_snapshot", VmError::serialization("no snapshot"));
  auto s = vm.snapshot_state(host);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), VmError::serialization("no snapshot").message());

  host.succeed("save_host_snapshot");
  auto before = vm.snapshot_state(host);
  ASSERT_TRUE(before);
  VmSaveState other;
  other.frames.push_back({"elsewhere", 0, {}, {}, std::nullopt});
  // Restoring a different state fails at the host step; the snapshots before and after must then
  // print the same text, and the frame stack keeps fill's single caller frame.
  host.fail("restore_host_snapshot", VmError::serialization("bad blob"));
  ASSERT_FALSE(vm.restore_state(other, host));
  auto after = vm.snapshot_state(host);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after->write_json(), *before->write_json());
  EXPECT_EQ(vm.frames.size(), 1u);
}

}  // namespace
}  // namespace brv::vm
