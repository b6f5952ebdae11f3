// Component commands: creating kinds (classes, names, parents, properties, menu handlers),
// SetProp with the streams following renames and page changes, GetProp, ObjDel and the
// streams of deleted windows, MenuClose, the cabinet commands, and the history commands.
#include "command_fixture.h"

#include <algorithm>

namespace brv::vm::test {
namespace {

using qrx::PropExpr;

struct ComponentTest : CommandFixture {
  // A stream for the window, as a TextIns of two pages leaves it. The window holds its text,
  // so the run steps execute commands.
  void stream_for(const std::string& window, bool window_exists = true) {
    // textpaused is set only when window_exists is true, so the host holds no entry for a window
    // that should not exist yet.
    if (window_exists) host.put_prop(window, "textpaused", VmValue::boolean(true));
    MesStreamState s;
    s.obj_name = window;
    // The text "a", a return and "b" split into the two pages the stream plays.
    s.pages = split_tpword_pages(page_of(chars("a") + one(tw::ret(1)) + chars("b")));
    s.playing = true;
    s.playstart_pending = true;
    // The stream is stored under stream_key(window), which is the key the commands look up, not
    // the raw name.
    vm.mes_streams[stream_key(window)] = s;
  }
  void run_all() {
    // Stepping stops at 50 steps, so a script that never halts cannot hang the test.
    for (int i = 0; i < 50 && !vm.halted; ++i) step();
  }
};

TEST_F(ComponentTest, CreatingCommands) {
  ScriptBuilder b;
  // Seventeen padding commands put the component commands at indexes 17 to 21. Unnamed components
  // are named __anon_ plus their index, which gives __anon_17 and __anon_20.
  for (int i = 0; i < 17; ++i) b.calc({});
  b.component(CommandKind::ImgNew, {});                                        // 17
  b.component(CommandKind::MesNew, {{0, qx::str_e("")}});                      // 18: empty text
  // Field 0 is the name and field 1 the parent; field 3 sets the property with id 3.
  b.component(CommandKind::Button, {{0, qx::str_e("ok")}, {1, qx::int_e(5)}, {3, qx::int_e(40)}});
  // Field 1 gives the parent "ok" and field 2 sets property id 2; with no name, the box takes its
  // index for a name.
  b.component(CommandKind::BoxNew, {{1, qx::str_e("ok")}, {2, qx::int_e(9)}});  // parent, no name
  b.component(CommandKind::PrevMenuNew, {{0, qx::str_e("pm")}, {0x7f, {}}});
  enter(b);
  run_all();
  EXPECT_EQ(host.count_calls("create_component(TImage, __anon_17, -)"), 1u);
  EXPECT_EQ(host.count_calls("create_component(TMes, __anon_18, -)"), 1u);
  EXPECT_EQ(host.count_calls("create_component(TButton, ok, 5)"), 1u);
  // The parent is stored as the integer 5, not as the text "5".
  EXPECT_EQ(prop_of("ok", "parent"), VmValue::integer(5));  // the value itself, not its text
  EXPECT_EQ(prop_of("ok", qrx::property_name_of_id(3)), VmValue::integer(40));
  EXPECT_EQ(host.count_calls("create_component(TBox, __anon_20, ok)"), 1u);
  EXPECT_EQ(prop_of("__anon_20", qrx::property_name_of_id(2)),
            VmValue::integer(9));
  EXPECT_EQ(host.count_calls("create_component(TPrevMenu, pm, -)"), 1u);
  // Field 0x7f holds an empty expression, so no set_prop reaches pm.
  EXPECT_EQ(host.count_calls("set_prop(pm"), 0u);  // an empty expression sets nothing
}

TEST_F(ComponentTest, MenuCreationRunsOpeningAndQueuesOpened) {
  host.put_prop("menu1", "onopening", VmValue::str("h.qrx:a"));
  host.put_prop("menu1", "onopened", VmValue::str("h.qrx:b"));
  ScriptBuilder b;
  b.component(CommandKind::Menu, {{0, qx::str_e("menu1")}});
  b.calc({});
  enter(b);
  step();
  EXPECT_EQ(started(), "a");
  // onopening runs as a call in its own frame, and that frame returns to index 1, just past the
  // Menu command.
  EXPECT_EQ(vm.frames.back().ip, 1u);  // the handler returns past the command
  EXPECT_EQ(queue(), std::vector<std::string>{"menu1:h.qrx:b()"});
}

TEST_F(ComponentTest, SetPropMovesAndRestartsStreams) {
  struct Case {
    const char* what;
    VmValue prop, value;
    const char* key;  // where the stream is afterwards
    std::uint64_t page;
    bool restarted;
  };
  // The new key is the trimmed, lowercased value, while obj_name keeps the value as written.
  // "name", "PR_NAME" and id 0 all rename. A page past the last page, or a negative one, leaves
  // the stream as it was. Property 44 set to 1 moves to page 1, rewinds node_cursor and clears the
  // window once.
  const Case cases[] = {
      {"same key", VmValue::str("name"), VmValue::str("  WIN "), "win", 0, false},
      {"rename", VmValue::str("PR_NAME"), VmValue::str(" Other "), "other", 0, false},
      {"rename by id", VmValue::integer(0), VmValue::str("third"), "third", 0, false},
      {"page past the end", VmValue::str("PR_INDEX"), VmValue::integer(2), "win", 0, false},
      {"negative page, page 0 playing", VmValue::str("PR_INDEX"), VmValue::integer(-5), "win", 0, false},
      {"page 1", VmValue::integer(44), VmValue::integer(1), "win", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vm = Vm(256, 12000);
    host = tools::MockHost();
    // The Vm and host are reset and SetUp runs again, so each case starts from the fixture's own
    // state.
    SetUp();
    ScriptBuilder b;
    // Each case's property and value become an int literal or a string literal, depending on the
    // VmValue kind.
    b.set_prop(qx::str_e("win"), qx::value(c.prop.is_int() ? qx::int_p(static_cast<std::int32_t>(c.prop.as_int()))
                                                             : qx::str_p(c.prop.as_str())),
               qx::value(c.value.is_int() ? qx::int_p(static_cast<std::int32_t>(c.value.as_int()))
                                          : qx::str_p(c.value.as_str())));
    enter(b);
    stream_for("win");
    // A cursor and text left partway through a page make a restart show up as node_cursor back at
    // 0.
    vm.mes_streams["win"].node_cursor = 1;
    vm.mes_streams["win"].page_text_accum = "a";
    step();
    ASSERT_EQ(vm.mes_streams.size(), 1u);
    ASSERT_TRUE(vm.mes_streams.contains(c.key));
    const auto& s = vm.mes_streams.at(c.key);
    EXPECT_EQ(s.page_index, c.page);
    EXPECT_EQ(s.node_cursor, c.restarted ? 0u : 1u);
    EXPECT_EQ(host.count_calls("clear_message(win)"), c.restarted ? 1u : 0u);
    if (std::string(c.what) == "rename") {
      EXPECT_EQ(s.obj_name, " Other ");
    }
  }
}

TEST_F(ComponentTest, RejectedSetPropMovesNoStream) {
  ScriptBuilder b;
  b.set_prop(qx::str_e("win"), qx::str_e("name"), qx::str_e("moved"));
  enter(b);
  stream_for("win");
  host.fail("set_prop", VmError::host("rejected"));
  step();
  EXPECT_TRUE(vm.mes_streams.contains("win"));
  // The rejected change does not stop the script; the next command is at index 1.
  EXPECT_EQ(vm.ip, 1u);
}

TEST_F(ComponentTest, GetPropStoresWithAssign) {
  host.put_prop("box", "left", VmValue::integer(12));
  ScriptBuilder b;
  b.get_prop(qx::str_e("box"), qx::str_e("PR_LEFT"), "x");
  b.get_prop(qx::str_e("nobody"), qx::str_e("left"), "y");
  b.get_prop(qx::str_e("box"), qx::str_e("left"), "@plain");
  enter(b);
  run_all();
  EXPECT_EQ(text_var("x"), "12");
  ASSERT_TRUE(vm.read_variable("y").has_value());
  EXPECT_TRUE(vm.read_variable("y")->is_null());
  // A name starting with @ is stored as an ordinary global, and the unknown component leaves y
  // holding the null value.
  EXPECT_EQ(text_var("@plain"), "12");  // an ordinary global of that name
}

TEST_F(ComponentTest, DeletingAPanelDropsItsWindowsStreams) {
  // The panel's child window is playing; a window not yet created (its TextIns came first)
  // keeps its stream; an unrelated window keeps its stream.
  host.add_component("panel");
  ScriptBuilder b;
  b.add(CommandKind::ObjDel, qrx::body::ObjDel{qx::str_e(" PANEL")});
  b.calc({});
  enter(b);
  stream_for("child");
  host.put_prop("child", "parent", VmValue::str("panel"));
  stream_for("later", false);
  // later stays paused during the delete so that stepping cannot create its window first. It plays
  // again once the check has run.
  vm.mes_streams["later"].playing = false;  // until the delete has run
  stream_for("other");
  step();
  vm.mes_streams["later"].playing = true;
  EXPECT_FALSE(host.components.contains("child"));
  EXPECT_EQ(std::vector<std::string>({"later", "other"}),
            [&] {
              std::vector<std::string> keys;
              for (const auto& [k, s] : vm.mes_streams) keys.push_back(k);
              return keys;
            }());
  // Playing on creates no window for the deleted child; the window not yet created plays.
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(host.count_calls("append_message_tpword(child)"), 0u);
  EXPECT_FALSE(host.components.contains("child"));
  EXPECT_GE(host.count_calls("append_message_tpword(later)"), 1u);
  EXPECT_TRUE(host.components.contains("later"));
}

TEST_F(ComponentTest, ObjDelDropsTheNamedStream) {
  ScriptBuilder b;
  // The command names "Win" but drops the stream keyed "win". The host receives the name as
  // written.
  b.add(CommandKind::ObjDel, qrx::body::ObjDel{qx::str_e("Win")});
  enter(b);
  stream_for("win", false);  // even when the window does not exist
  vm.mes_streams["win"].playing = false;
  step();
  EXPECT_TRUE(vm.mes_streams.empty());
  EXPECT_EQ(host.count_calls("delete_object(Win)"), 1u);
}

TEST_F(ComponentTest, MenuCloseClosesThenRunsClosingAndQueuesClosed) {
  host.put_prop("m", "onclosing", VmValue::str("h.qrx:a"));
  host.put_prop("m", "onclosed", VmValue::str("h.qrx:b"));
  ScriptBuilder b;
  b.add(CommandKind::MenuClose, qrx::body::MenuClose{qx::str_e("m")});
  enter(b);
  step();
  // The onclosing and onclosed properties are read before the close request. onclosing then runs
  // as a handler, and onclosed is queued.
  const auto close = std::find(host.calls.begin(), host.calls.end(), "menu_item(m, 11)");
  const auto closing = std::find(host.calls.begin(), host.calls.end(), "get_prop(m, onclosing)");
  const auto closed = std::find(host.calls.begin(), host.calls.end(), "get_prop(m, onclosed)");
  ASSERT_NE(close, host.calls.end());
  EXPECT_LT(closing, close);
  EXPECT_LT(closed, close);
  EXPECT_EQ(started(), "a");
  EXPECT_EQ(vm.frames.back().ip, 1u);
  EXPECT_EQ(queue(), std::vector<std::string>{"m:h.qrx:b()"});

  // A failed close ends the command where it is.
  vm = Vm(256, 12000);
  enter(b);
  host.fail("menu_item", VmError::host("no"));
  // run reports failure, and ip stays on the MenuClose command.
  EXPECT_FALSE(vm.run(host));
  EXPECT_EQ(vm.ip, 0u);
}

TEST_F(ComponentTest, CabinetCommands) {
  ScriptBuilder b;
  b.add(CommandKind::CabinetSave,
        qrx::body::Cabinet{{{0, qx::str_e("cab")}}, {}, {qx::str_e("a"), qx::str_e(""), {}, qx::str_e("b")}});
  b.add(CommandKind::CabinetSave, qrx::body::Cabinet{{}, {}, {qx::str_e("x")}});  // no name: nothing
  // The load passes the true flag and a count of 0, since it lists no items.
  b.add(CommandKind::CabinetLoad, qrx::body::Cabinet{{{0, qx::str_e("cab")}}, truth(true), {}});
  enter(b);
  run_all();
  EXPECT_EQ(vm.cabinet_records, (std::map<std::string, std::vector<std::string>>{{"cab", {"a", "b"}}}));
  EXPECT_EQ(host.count_calls("cabinet_save("), 1u);
  EXPECT_EQ(host.count_calls("cabinet_save(cab, false, 2)"), 1u);
  EXPECT_EQ(host.count_calls("cabinet_load(cab, true, 0)"), 1u);
}

TEST_F(ComponentTest, HistoryCommands) {
  host.put_prop("win", "text", VmValue::str("line"));
  host.put_prop("blank", "text", VmValue::str(""));
  ScriptBuilder b;
  b.add(CommandKind::EntryHist, qrx::body::EntryHist{qx::str_e("win"), std::nullopt});
  b.add(CommandKind::EntryHist, qrx::body::EntryHist{qx::str_e("blank"), std::nullopt});
  b.add(CommandKind::EntryHist, qrx::body::EntryHist{qx::str_e("nobody"), std::nullopt});
  b.add(CommandKind::EntryHist, qrx::body::EntryHist{qx::str_e("win"), qx::str_e("side")});
  enter(b);
  run_all();
  // Only win's non-empty text enters the "" history. The blank text and the missing component add
  // nothing, and the fourth command writes under "side".
  EXPECT_EQ(vm.history.count(""), 1u);
  EXPECT_EQ(vm.history.count("side"), 1u);

  struct Case {
    std::int32_t start, count;
    const char* text;
  };
  // The five entries are r0 to r4, and the chosen rows are joined with newlines. A start of 7 is
  // past the end and gives an empty text. A start of -3 with a count of 1 gives r0. A count of 0
  // gives nothing. A count of 9 from 3 stops at r4.
  for (const Case c : {Case{1, 2, "r1\nr2"}, Case{7, 2, ""}, Case{-3, 1, "r0"}, Case{0, 0, ""}, Case{3, 9, "r3\nr4"}}) {
    SCOPED_TRACE(c.start);
    vm = Vm(256, 12000);
    // The result of push is discarded; only the five entries matter.
    for (int i = 0; i < 5; ++i) (void)vm.history.push("", BacklogEntry{std::nullopt, "r" + std::to_string(i), std::nullopt});
    ScriptBuilder h;
    // expr4 is never evaluated: an undefined builtin there would fail the command.
    h.add(CommandKind::CallHist,
          qrx::Box<qrx::body::CallHist>(qrx::body::CallHist{qx::str_e("win"), qx::int_e(c.start), qx::int_e(c.count),
                                                            qx::expr({qx::func(255, "")}), std::nullopt}));
    h.add(CommandKind::ClrHist, qrx::body::NoBody{});
    enter(h);
    step();
    EXPECT_EQ(vm.ip, 1u);
    EXPECT_EQ(host.message_text["win"], c.text);
    step();
    // ClrHist empties the "" history.
    EXPECT_EQ(vm.history.count(""), 0u);
  }
}

}  // namespace
}  // namespace brv::vm::test
