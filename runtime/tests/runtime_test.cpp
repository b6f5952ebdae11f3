// The runtime object: construction, boot and its choice of entry script, and the simple host
// operations (files, properties, creating, deleting and listing components, system variables,
// the clock, the random generator, reset).
#include <gtest/gtest.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/qrx_writer.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using testing::bytes_of;
using testing::Files;
using testing::RuntimeTest;
using vm::VmValue;

// A script holding one comment command, enough for boot to pick it and parse it.
std::vector<std::uint8_t> tiny_script() {
  tools::ScriptBuilder b;
  b.comment("start");
  return b.bytes();
}

ActiveMotion motion(std::string name) {
  ActiveMotion m;
  m.name = std::move(name);
  return m;
}

// Project settings with only the entry script set, used to steer boot's choice.
formats::ProjectSettings project_with(std::string entry) {
  formats::ProjectSettings p;
  p.entry_script = std::move(entry);
  return p;
}

TEST_F(RuntimeTest, ConstructionDefaults) {
  // A size of 0 is raised to 1, so a 640 by 0 request gives a 640 by 1 scene.
  auto rt = make_runtime({}, 0, 0);
  EXPECT_EQ(rt->scene.width, 1u);
  EXPECT_EQ(rt->scene.height, 1u);
  EXPECT_EQ(rt->scene.background, render::kOpaqueBlack);
  // change_counter starts at 1 and each create_object adds one, so after two creates it reads 3.
  EXPECT_EQ(rt->change_counter, 1u);
  EXPECT_EQ(rt->prng_state, 0x5EEDCAFEBABE1234ULL);
  // 255 is the automatic setting that script_encoding resolves from the file sources.
  EXPECT_EQ(rt->script_encoding_code, 255);
  EXPECT_EQ(rt->components.next_order, 0u);
  EXPECT_FALSE(rt->interface_hidden);
  EXPECT_FALSE(rt->text_layout_tracking);
  EXPECT_FALSE(rt->translation_enabled() || rt->translation_sync() || rt->translation_request_pending());
  ASSERT_NE(rt->audio, nullptr);
  EXPECT_EQ(rt->audio->sample_rate(), 44100u);
  // A fresh runtime holds no project, active transition, save root or last frame, but it does hold
  // the text snapshot it was given.
  EXPECT_FALSE(rt->project || rt->active_transition || rt->save_root || rt->last_frame);
  EXPECT_NE(rt->text_snapshot, nullptr);

  auto sized = make_runtime({}, 640, 0);
  EXPECT_EQ(sized->scene.width, 640u);
  EXPECT_EQ(sized->scene.height, 1u);
}

TEST_F(RuntimeTest, BootChoosesTheEntryScript) {
  struct Case {
    const char* what;
    std::optional<std::string> project_entry;
    std::vector<std::string> scripts;
    std::optional<std::string> expected;
  };
  // Boot's order of choice: the project's entry script if that file exists, then the fixed names
  // 00000001.qrx, start.qrx and main.qrx in that order, then the first .qrx file in the source's
  // key-ordered listing. The name is returned as listed, and finding no script is not an error.
  const Case cases[] = {
      {"project entry present", "intro.qrx", {"intro.qrx", "start.qrx"}, "intro.qrx"},
      {"project entry missing", "intro.qrx", {"start.qrx"}, "start.qrx"},
      {"empty project entry", "", {"main.qrx", "zz.qrx"}, "main.qrx"},
      {"fixed names in order", std::nullopt, {"00000001.qrx", "start.qrx"}, "00000001.qrx"},
      {"start before main", std::nullopt, {"main.qrx", "start.qrx"}, "start.qrx"},
      {"first listed", std::nullopt, {"scenes/b.qrx", "a.qrx"}, "a.qrx"},
      {"listed spelling", std::nullopt, {"X.QRX"}, "X.QRX"},
      {"four bytes are long enough", std::nullopt, {".qrx", "notes.txt"}, ".qrx"},
      {"no script at all", std::nullopt, {"readme.txt"}, std::nullopt},
      {"project without scripts", "intro.qrx", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files files;
    for (const std::string& name : c.scripts) {
      // Text files get plain bytes. Only .qrx names get a script that parses.
      files.emplace_back(name, name.ends_with(".txt") ? bytes_of("x") : tiny_script());
    }
    auto rt = make_runtime(files);
    if (c.project_entry) rt->project = project_with(*c.project_entry);
    auto booted = rt->boot();
    ASSERT_TRUE(booted.has_value()) << booted.error().message();
    EXPECT_EQ(booted->entry_script, c.expected);
    // Boot builds the VM with a call depth of 256 and 12000 steps per tick, the same limits the
    // save tests give their VM.
    EXPECT_EQ(booted->vm.max_call_depth, 256u);
    EXPECT_EQ(booted->vm.max_steps_per_tick, 12000u);
    if (c.expected) {
      EXPECT_EQ(booted->vm.script_path, *c.expected);
    }
  }
}

TEST_F(RuntimeTest, BootDeclaresProjectVariablesAndTitle) {
  auto rt = make_runtime({{"start.qrx", tiny_script()}});
  formats::ProjectSettings p;
  p.title = "The Game";
  // The C++ type of each value decides the variable's type: string gives Str, int32 gives an
  // integer, double gives a float and bool gives a boolean. Every variable is declared Global.
  p.sys_vars = {{"Greeting", std::string("hello"), 4}, {"Count", std::int32_t{7}, 1},
                {"Rate", 2.5, 2}, {"Flag", true, 3}};
  rt->project = p;
  auto booted = rt->boot();
  ASSERT_TRUE(booted.has_value()) << booted.error().message();
  vm::Vm& machine = booted->vm;
  EXPECT_EQ(machine.title, "The Game");
  const vm::VarSlot* greeting = machine.find_var_slot("Greeting");
  ASSERT_NE(greeting, nullptr);
  EXPECT_EQ(greeting->var_type, static_cast<std::uint8_t>(vm::VarType::Str));
  EXPECT_EQ(greeting->scope, static_cast<std::uint8_t>(vm::VarScope::Global));
  EXPECT_EQ(machine.read_variable("Greeting"), VmValue::str("hello"));
  EXPECT_EQ(machine.read_variable("Count"), VmValue::integer(7));
  EXPECT_EQ(machine.read_variable("Rate"), VmValue::flt(2.5));
  EXPECT_EQ(machine.read_variable("Flag"), VmValue::boolean(true));
}

TEST_F(RuntimeTest, BootReportsABrokenEntryScript) {
  auto rt = make_runtime({{"start.qrx", bytes_of("not a script")}});
  auto booted = rt->boot();
  ASSERT_FALSE(booted.has_value());
  EXPECT_EQ(booted.error().kind(), RuntimeError::Kind::Vm);
  // A parse failure comes back as a Vm-kind error, and its message wraps the parse error text.
  EXPECT_TRUE(booted.error().message().starts_with("vm error: QRX parse error: ")) << booted.error().message();
}

TEST_F(RuntimeTest, ScriptsOverTheSizeCapAreRefusedBeforeParsing) {
  std::vector<std::uint8_t> huge = tiny_script();
  // One byte past the cap. The size is checked before the header, so the error reports offset 0,
  // and the message shows 33554433 against the limit of 33554432.
  huge.resize(base::limits::kMaxScriptBytes + 1, 0);
  auto rt = make_runtime({{"start.qrx", huge}});
  auto booted = rt->boot();
  ASSERT_FALSE(booted.has_value());
  EXPECT_EQ(booted.error().message(),
            "vm error: QRX parse error: invalid QRX/QRY magic or header at offset 0: a script of 33554433 bytes is over the limit of "
            "33554432 bytes");
}

TEST_F(RuntimeTest, LoadScriptBytesFallsBackToCompiledScripts) {
  auto rt = make_runtime({{"intro.qrx", bytes_of("compiled")}, {"notes.txt", bytes_of("text")}});
  // A .qry request with no .qry file falls back to the .qrx of the same stem, and names match in
  // any case.
  EXPECT_EQ(rt->load_script_bytes("intro.QRY"), bytes_of("compiled"));
  EXPECT_EQ(rt->load_script_bytes("INTRO.qrx"), bytes_of("compiled"));
  EXPECT_EQ(rt->load_text_file("notes.txt"), bytes_of("text"));
  // The fallback goes only from .qry to .qrx. missing.qrx has no file at all, a.qry has no a.qrx,
  // and notes.qry does not reach notes.txt. Each error names the file as asked.
  for (const char* name : {"missing.qrx", "a.qry", "notes.qry"}) {
    auto missing = rt->load_script_bytes(name);
    ASSERT_FALSE(missing.has_value()) << name;
    EXPECT_EQ(missing.error(), vm::VmError::script_not_found(name));
  }
  // file_exists ignores case but applies no .qry fallback.
  EXPECT_TRUE(rt->file_exists("Notes.TXT"));
  EXPECT_FALSE(rt->file_exists("intro.qry"));
}

TEST_F(RuntimeTest, ScriptEncodingResolvesAutomaticFromTheSources) {
  struct Case {
    std::uint8_t configured;
    std::vector<base::TextEncoding> sources;
    std::uint8_t expected;
  };
  using E = base::TextEncoding;
  // Under 255, a source whose encoding is neither Auto nor ShiftJis decides the result, here 5.
  // With only those two encodings, or with no sources, the result is 0. Any other configured code
  // is returned as set.
  const Case cases[] = {
      {255, {E::Auto, E::ShiftJis, static_cast<E>(5)}, 5},
      {255, {E::Auto, E::ShiftJis}, 0},
      {255, {}, 0},
      {2, {static_cast<E>(5)}, 2},
  };
  for (const Case& c : cases) {
    archive::Vfs vfs;
    for (E e : c.sources) vfs.sources.push_back(std::make_unique<testing::MemorySource>(Files{}, e));
    // Built directly so the Vfs can hold several sources, each with a chosen encoding.
    Runtime rt(std::move(vfs), 8, 8, std::make_shared<text::TextLayoutSnapshot>());
    rt.script_encoding_code = c.configured;
    EXPECT_EQ(static_cast<std::uint8_t>(rt.script_encoding()), c.expected);
    // Resolving does not write back, so the configured code stays as it was.
    EXPECT_EQ(rt.script_encoding_code, c.configured);
  }
}

TEST_F(RuntimeTest, RandomFollowsTheXorshiftModel) {
  // Raw draws (n = 2^32 - 1 keeps them below the modulus) checked against a big-integer model.
  auto rt = make_runtime();
  // random(0) returns 0 without advancing the generator, so the state still equals its initial
  // value.
  EXPECT_EQ(rt->random(0), 0u);
  EXPECT_EQ(rt->random(0), 0u);
  EXPECT_EQ(rt->prng_state, kInitialPrngState);
  // With n = 0xFFFFFFFF each draw is the raw value, which fixes the exact sequence that follows
  // the initial state.
  EXPECT_EQ(rt->random(0xFFFFFFFFu), 0x4959848bu);
  EXPECT_EQ(rt->random(0xFFFFFFFFu), 0x390d1426u);
  EXPECT_EQ(rt->random(0xFFFFFFFFu), 0xd788f5c1u);

  auto fresh = make_runtime();
  // Every runtime starts from the same state, so two fresh ones give 3 for n = 100 and then the
  // same draw for n = 7.
  EXPECT_EQ(fresh->random(100), 3u);
  auto twin = make_runtime();
  EXPECT_EQ(twin->random(100), 3u);
  EXPECT_EQ(fresh->random(7), twin->random(7));
}

TEST_F(RuntimeTest, SystemVariables) {
  auto rt = make_runtime({}, 640, 480);
  rt->clock_ms = 1234;
  auto value = [&](std::string_view name) { return rt->system_var(name).value(); };
  // Names are trimmed and case-folded. Width and SCREENHEIGHT read the scene size, while tickcount
  // and now read clock_ms.
  EXPECT_EQ(value(" Width "), VmValue::integer(640));
  EXPECT_EQ(value("SCREENHEIGHT"), VmValue::integer(480));
  EXPECT_EQ(value("tickcount"), VmValue::integer(1234));
  EXPECT_EQ(value("now"), VmValue::integer(1234));
  // An unknown name gives an empty optional, not an error.
  EXPECT_EQ(value("foo"), std::nullopt);
  // An entry in sys_vars overrides the built-in Width, whatever case the caller uses.
  rt->sys_vars.insert_or_assign("width", VmValue::str("wide"));
  EXPECT_EQ(value("WIDTH"), VmValue::str("wide"));
  EXPECT_EQ(rt->now_ms(), 1234u);
}

TEST_F(RuntimeTest, CreatingReplacingAndReadingComponents) {
  auto rt = make_runtime();
  rt->create_object("TImage", "OK");
  rt->create_object("TBox", "Other");
  // Each create_object raised change_counter by one from its starting value of 1.
  EXPECT_EQ(rt->change_counter, 3u);
  const std::uint64_t order = rt->components.get("ok")->creation_order;
  ASSERT_TRUE(rt->set_prop("OK", "left", VmValue::integer(40)).has_value());
  // Creating under an existing key replaces the component: it takes the new kind and spelling, x
  // goes back from 40 to 0, and the creation number stays.
  rt->create_object("TButton", "ok");
  const ComponentState* button = rt->components.get("OK");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->kind, ComponentKind::Id::Button);
  EXPECT_EQ(button->name, "ok");
  EXPECT_EQ(button->x, 0.0f);
  EXPECT_EQ(button->creation_order, order);

  // The runtime finds the component by trimmed name and returns that component's own get_prop
  // result.
  EXPECT_EQ(rt->get_prop(" ok ", "left"), button->get_prop("left"));
  auto missing = rt->get_prop("Btn", "left");
  ASSERT_FALSE(missing.has_value());
  // Unlike set_prop, which succeeds on a missing component, get_prop reports one as a host error.
  EXPECT_EQ(missing.error(), vm::VmError::host("unknown component 'Btn'"));

  // create_component takes parent text as well, and the child is present afterwards.
  rt->create_component("TBox", "child", std::string_view("ok"));
  EXPECT_NE(rt->components.get("child"), nullptr);
}

TEST_F(RuntimeTest, ListingNames) {
  auto rt = make_runtime();
  for (const char* name : {"Panel", "a", "b", "c"}) rt->create_object("TBox", name);
  rt->components.get_mut("a")->parent = "panel";
  rt->components.get_mut("b")->parent = " PANEL ";
  // The full list is in key order, so Panel, with key "panel", comes after c.
  const std::vector<std::string> all{"a", "b", "c", "Panel"};
  // No filter, "ALL" in any case with blanks, or a blank filter each list every component.
  EXPECT_EQ(rt->list_component_names(std::nullopt), all);
  EXPECT_EQ(rt->list_component_names(std::string_view(" ALL ")), all);
  EXPECT_EQ(rt->list_component_names(std::string_view("  ")), all);
  // A parent filter matches trimmed, case-folded parent texts, so " PANEL " counts.
  EXPECT_EQ(rt->list_component_names(std::string_view("Panel")), (std::vector<std::string>{"a", "b"}));
  // The first argument of the alt form has no effect on this result.
  EXPECT_EQ(rt->list_component_names_alt("ignored", std::string_view("Panel")),
            (std::vector<std::string>{"a", "b"}));
}

TEST_F(RuntimeTest, DeletingAndExistence) {
  auto rt = make_runtime();
  rt->create_object("TBox", "Panel");
  rt->create_object("TBox", "Kid");
  rt->components.get_mut("Kid")->parent = "Panel";
  rt->motions.push_back(motion("PANEL"));
  rt->motions.push_back(motion(" panel"));
  rt->motions.push_back(motion("Fade"));
  rt->cabinet_saved_parents["panel"] = "Old";
  rt->cabinet_saved_parents["other"] = "X";

  EXPECT_TRUE(rt->exists("fade"));  // a motion alone counts
  // Motion names are compared ignoring case but without trimming, so " fade" misses. " panel " is
  // found through the component, whose lookup trims.
  EXPECT_FALSE(rt->exists(" fade"));
  EXPECT_TRUE(rt->exists(" panel "));

  const std::uint64_t before = rt->change_counter;
  // Deleting removes the component, its descendants, every motion whose name folds to the same
  // key, and its saved-parent record, and it raises change_counter by one.
  rt->delete_object("Panel");
  EXPECT_EQ(rt->components.get("Kid"), nullptr);
  EXPECT_EQ(rt->components.get("Panel"), nullptr);
  ASSERT_EQ(rt->motions.size(), 2u);
  EXPECT_EQ(rt->motions[0].name, " panel");  // untrimmed names do not match
  EXPECT_EQ(rt->motions[1].name, "Fade");
  EXPECT_FALSE(rt->cabinet_saved_parents.contains("panel"));
  EXPECT_TRUE(rt->cabinet_saved_parents.contains("other"));
  EXPECT_EQ(rt->change_counter, before + 1);

  // A missing name still raises the counter.
  rt->delete_object("nothing");
  EXPECT_EQ(rt->change_counter, before + 2);
}

TEST_F(RuntimeTest, ClearMessage) {
  auto rt = make_runtime();
  rt->create_object("TMessage", "Msg");
  ComponentState* msg = rt->components.get_mut("Msg");
  msg->text = "hello";
  msg->tpword_chunks.emplace_back();
  msg->caret_x = 5;
  msg->caret_y = 6;
  const std::uint64_t revision = msg->revision;
  const std::uint64_t counter = rt->change_counter;
  // clear_message empties the text and chunks, moves the caret to 0,0, and raises both the
  // component's revision and change_counter by one. The name is matched ignoring case.
  rt->clear_message("msg");
  EXPECT_TRUE(msg->text.empty());
  EXPECT_TRUE(msg->tpword_chunks.empty());
  EXPECT_EQ(msg->caret_x, 0);
  EXPECT_EQ(msg->caret_y, 0);
  EXPECT_EQ(msg->revision, revision + 1);
  EXPECT_EQ(rt->change_counter, counter + 1);
  // A missing message changes nothing, not even the counter, unlike delete_object.
  rt->clear_message("missing");
  EXPECT_EQ(rt->change_counter, counter + 1);
}

TEST_F(RuntimeTest, ResetKeepsClockRandomVariablesSlotsEventsAndCounter) {
  auto rt = make_runtime({{"a.png", bytes_of("x")}});
  rt->create_object("TBox", "a");
  rt->create_object("TBox", "b");
  rt->cabinet_saved_parents["a"] = "";
  rt->motions.push_back(motion("m"));
  rt->active_transition = render::FlipTransition{};
  render::SceneItem item;
  item.name = "a";
  rt->scene.insert_item(item);
  rt->clock_ms = 99;
  rt->random(10);
  const std::uint64_t prng = rt->prng_state;
  rt->sys_vars.insert_or_assign("k", VmValue::integer(1));
  rt->save_slots[3] = {"title", {1, 2}};
  rt->pending_events.push_back(vm::Notify{"t"});
  auto audio = rt->audio;

  // reset drops components, saved parents, motions, the transition and the scene items. It keeps
  // the clock, the generator state, system variables, save slots, pending events and the audio
  // object.
  rt->reset();
  EXPECT_TRUE(rt->components.components.empty());
  EXPECT_TRUE(rt->cabinet_saved_parents.empty());
  EXPECT_TRUE(rt->motions.empty());
  EXPECT_FALSE(rt->active_transition);
  EXPECT_TRUE(rt->scene.items.empty());
  EXPECT_EQ(rt->clock_ms, 99u);
  EXPECT_EQ(rt->prng_state, prng);
  EXPECT_EQ(rt->sys_vars.size(), 1u);
  EXPECT_EQ(rt->save_slots.size(), 1u);
  EXPECT_EQ(rt->pending_events.size(), 1u);
  EXPECT_EQ(rt->audio, audio);

  // The creation counter also survives reset: a and b took 1 and 2, so c gets 3.
  rt->create_object("TBox", "c");
  EXPECT_EQ(rt->components.get("c")->creation_order, 3u);
}

TEST_F(RuntimeTest, PendingEventsDrainInOrder) {
  auto rt = make_runtime();
  rt->pending_events.push_back(vm::Notify{"first"});
  rt->pending_events.push_back(vm::Notify{"second"});
  // Events come back in push order, and the queue is left empty.
  const auto events = rt->take_pending_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<vm::Notify>(events[0]).name, "first");
  EXPECT_EQ(std::get<vm::Notify>(events[1]).name, "second");
  EXPECT_TRUE(rt->take_pending_events().empty());
}

TEST_F(RuntimeTest, SetPropWritesAndMovesTheCabinetRecordOnRename) {
  auto rt = make_runtime();
  rt->create_object("TBox", "Old");
  rt->create_object("TBox", "Taken");
  rt->cabinet_saved_parents["old"] = "Panel";

  const std::uint64_t counter = rt->change_counter;
  // A real write raises change_counter by one.
  ASSERT_TRUE(rt->set_prop("old", "left", VmValue::integer(12)).has_value());
  EXPECT_EQ(rt->components.get("Old")->x, 12.0f);
  EXPECT_EQ(rt->change_counter, counter + 1);

  // Null values and missing components change nothing.
  ASSERT_TRUE(rt->set_prop("old", "left", VmValue()).has_value());
  ASSERT_TRUE(rt->set_prop("ghost", "left", VmValue::integer(1)).has_value());
  EXPECT_EQ(rt->change_counter, counter + 1);

  // A refused rename (blank name) keeps the record where it is.
  ASSERT_TRUE(rt->set_prop("Old", "name", VmValue::str("  ")).has_value());
  EXPECT_TRUE(rt->cabinet_saved_parents.contains("old"));

  // A completed rename moves the cabinet_saved_parents record from the old key to the new folded
  // key, keeping its value.
  ASSERT_TRUE(rt->set_prop("Old", " PR_Name ", VmValue::str(" New ")).has_value());
  EXPECT_NE(rt->components.get("new"), nullptr);
  EXPECT_FALSE(rt->cabinet_saved_parents.contains("old"));
  EXPECT_EQ(rt->cabinet_saved_parents.at("new"), "Panel");
}

}  // namespace
}  // namespace brv::runtime
