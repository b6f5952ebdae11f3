// Message streams: the page and event-line splits, TextIns and TextClr, the play step with its
// handlers (page start, playing, events, end of page), hidden text and the backlog, the
// end-of-page input wait, any_text_paused, saved cursors past the end, and a three-page text
// played end to end with left presses between the pages.
#include "command_fixture.h"

namespace brv::vm::test {
namespace {

struct StreamTest : CommandFixture {
  // main.qrx: TextIns of the page into "win", then a wait for input.
  void enter_text(const qrx::TpWord& page, bool record_hist, bool wait_finish, bool no_wait = false) {
    host.add_component("win");
    ScriptBuilder b;
    const auto at = b.text(page, qx::str_e("win"), truth(record_hist), truth(wait_finish));
    if (no_wait) qrx::body_of<qrx::body::TextIns>(b.at(at).body).no_wait = truth(true);
    b.wait(qx::int_e(0));
    enter(b);
    step();  // the TextIns
  }
  const MesStreamState* stream() const {
    auto it = vm.mes_streams.find("win");
    return it == vm.mes_streams.end() ? nullptr : &it->second;
  }
  void finish_handler() {
    for (int i = 0; i < 20 && vm.event_depth != 0; ++i) step();
    ASSERT_EQ(vm.event_depth, 0);
  }
  VmValue prop(const std::string& name) { return host.props[{"win", name}]; }
  std::string shown() { return host.message_text[tools::MockHost::key("win")]; }
  std::vector<std::string> backlog() {
    std::vector<std::string> out;
    for (const auto& e : vm.history.entries("", 0, 100)) out.push_back(e.text);
    return out;
  }
};

TEST(StreamSplit, PagesEndAtWaitingBreaks) {
  auto text = page_of(chars("one") + one(tw::ret(1)) + chars("two\nthree"));
  text.links.push_back({3, "go", "hover"});
  const auto pages = split_tpword_pages(text);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].plain_text(), "one");
  EXPECT_EQ(pages[1].plain_text(), "two\nthree");
  EXPECT_EQ(pages[1].links, text.links);
  EXPECT_EQ(pages[1].version, text.version);

  EXPECT_EQ(split_tpword_pages(page_of(chars("a") + one(tw::ret(1)) + chars("b") + one(tw::ret(1)))).size(), 2u);
  const auto empty = split_tpword_pages(page_of({}));
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].nodes.empty());
}

TEST(StreamSplit, EventLines) {
  using Lines = std::optional<std::vector<std::string>>;
  const std::pair<std::string, Lines> cases[] = {
      {"a\r\nb\n", Lines{{"a", "b"}}},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"\x01" "first\nsecond", Lines{{"first", "second"}}},
      {"\x01", std::nullopt},
      {"a\r\r\n\nb", Lines{{"a", "", "b"}}},
      {"solo", Lines{{"solo"}}},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(split_event_lines(text), lines);
  }
}

TEST_F(StreamTest, TextInsLeavesAStreamAndResetsTheWindow) {
  enter_text(page_of(chars("a") + one(tw::ret(1)) + chars("b")), true, false);
  const auto* s = stream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->obj_name, "win");
  EXPECT_EQ(s->pages.size(), 2u);
  EXPECT_TRUE(s->playing && s->playstart_pending && s->record_hist);
  EXPECT_FALSE(s->wait_finish || s->no_wait || s->is_read);
  EXPECT_EQ(prop("count"), VmValue::integer(2));
  EXPECT_EQ(prop("playing"), VmValue::boolean(true));
  EXPECT_TRUE(vm.stream_needs_play(host));
  host.put_prop("win", "textpaused", VmValue::boolean(true));
  EXPECT_FALSE(vm.stream_needs_play(host));

  // A second TextIns to the same window in other letters replaces the stream; TextClr drops it.
  ScriptBuilder b;
  b.text(page_of(chars("x")), qx::str_e(" WIN "), truth(false), truth(false));
  b.add(CommandKind::TextClr, qrx::body::TextClr{qx::str_e("Win")});
  enter(b);
  step();
  ASSERT_EQ(vm.mes_streams.size(), 1u);
  EXPECT_EQ(stream()->obj_name, " WIN ");
  host.put_prop("win", "textpaused", VmValue::boolean(true));  // held: the next step runs TextClr
  step();
  EXPECT_TRUE(vm.mes_streams.empty());
  EXPECT_EQ(prop("count"), VmValue::integer(0));
  EXPECT_EQ(prop("playing"), VmValue::boolean(false));
}

TEST_F(StreamTest, EventWithoutPlayingHandler) {
  host.put_prop("win", "onnotify", VmValue::str("h.qrx:a"));
  enter_text(page_of(chars("a") + one(tw::event("\x01x\ny\n")) + chars("b")), false, false);
  vm.left_click = true;
  step();  // writes a, then the event
  EXPECT_EQ(shown(), "a");
  EXPECT_EQ(started(), "a");
  EXPECT_EQ(vm.param_texts, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(vm.left_click);
  finish_handler();
  step();  // writes b and ends the page: the stream is done
  EXPECT_EQ(shown(), "ab");
  EXPECT_TRUE(vm.mes_streams.empty());
  EXPECT_EQ(prop("playing"), VmValue::boolean(false));
}

TEST_F(StreamTest, PlayingHandlerLeavesTheCursorOnTheEvent) {
  host.put_prop("win", "onplaying", VmValue::str("h.qrx:b"));
  host.put_prop("win", "onnotify", VmValue::str("h.qrx:a"));
  enter_text(page_of(chars("a") + one(tw::event("go")) + chars("b")), false, false);
  step();
  EXPECT_EQ(shown(), "a");
  EXPECT_EQ(started(), "b");
  EXPECT_EQ(stream()->node_cursor, 1u);
  finish_handler();
  step();  // the event, met again
  EXPECT_EQ(started(), "a");
  EXPECT_EQ(vm.param_texts, std::vector<std::string>{"go"});
  finish_handler();
  step();  // b, and onplaying again
  EXPECT_EQ(shown(), "ab");
  EXPECT_EQ(started(), "b");
  EXPECT_EQ(stream()->node_cursor, 3u);
  finish_handler();
  step();  // the cursor at the end: the page ends
  EXPECT_TRUE(vm.mes_streams.empty());
}

TEST_F(StreamTest, VariableNodesAndTheBacklog) {
  ScriptBuilder decl;
  decl.var_new("hero", 4, qx::str_e("Al"));
  decl.var_new("n", 1, qx::int_e(7));
  enter(decl);
  step();
  step();
  // Hidden text goes only into the backlog; a variable's characters become Char nodes; a name
  // with "+" that is no Calc text gives nothing; a blank page records nothing.
  qrx::TpWord text = page_of(one(tw::name_var("hero", true)) + chars(": ") + one(tw::name_var(" n ")) +
                             one(tw::name_var("bad+(")) + one(tw::ret(1)) + chars("  "));
  ScriptBuilder b;
  b.text(text, qx::str_e("win"), truth(true), truth(false));
  b.wait(qx::int_e(0));
  host.add_component("win");
  enter(b);  // the globals stay
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  EXPECT_EQ(shown(), ": 7  ");
  EXPECT_EQ(backlog(), std::vector<std::string>{"Al: 7"});
  EXPECT_TRUE(vm.mes_streams.empty());
  EXPECT_EQ(host.count_calls("append_message_tpword("), 2u);
}

TEST_F(StreamTest, EndOfPageWaitsForInput) {
  enter_text(page_of(chars("p1") + one(tw::ret(1)) + chars("p2")), false, true);
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  EXPECT_EQ(shown(), "p1");
  ASSERT_TRUE(vm.pending_wait.has_value());
  EXPECT_TRUE(vm.pending_wait->holds_text);
  EXPECT_FALSE(vm.stream_needs_play(host));
  EXPECT_EQ(stream()->page_index, 1u);
  EXPECT_EQ(prop("index"), VmValue::integer(1));
  EXPECT_EQ(tick(), RunOutcome::wait_input());  // nothing moves without input
  EXPECT_EQ(shown(), "p1");
  host.pending_events.push_back(ButtonDown{0, 0, MouseButton::Left});
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  EXPECT_EQ(shown(), "p1p2");

  // With no_wait the pages follow each other.
  vm = Vm(256, 12000);
  host.message_text.clear();
  enter_text(page_of(chars("p1") + one(tw::ret(1)) + chars("p2")), false, true, true);
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  EXPECT_EQ(shown(), "p1p2");
  EXPECT_TRUE(vm.mes_streams.empty());
  EXPECT_EQ(vm.pending_wait, PendingWait::input(true));  // the script's own Wait
}

TEST_F(StreamTest, StreamsPlayDuringTheScriptsOwnInputWait) {
  host.add_component("win");
  enter_waiting();
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  // A stream that a handler started, or that a window let go, plays while the script waits.
  MesStreamState s;
  s.obj_name = "win";
  s.pages = {page_of(chars("later"))};
  s.playing = true;
  vm.mes_streams["win"] = s;
  EXPECT_EQ(tick(), RunOutcome::wait_input());
  EXPECT_EQ(shown(), "later");
  EXPECT_TRUE(vm.mes_streams.empty());
  EXPECT_EQ(vm.pending_wait, PendingWait::input(true));
}

TEST_F(StreamTest, PlayEndHandlerStopsTheStream) {
  host.put_prop("win", "onplayend", VmValue::str("h.qrx:c"));
  enter_text(page_of(chars("p1") + one(tw::ret(1)) + chars("p2")), false, true);
  step();
  EXPECT_EQ(started(), "c");
  finish_handler();
  ASSERT_NE(stream(), nullptr);
  EXPECT_FALSE(stream()->playing);
  EXPECT_EQ(stream()->page_index, 0u);
  EXPECT_TRUE(vm.handler_queue.empty());  // no input wait either
  EXPECT_TRUE(vm.any_text_paused(host));
  EXPECT_FALSE(vm.stream_needs_play(host));
  // A script turns the page; the stream restarts there.
  vm.set_component_property("win", "PR_INDEX", VmValue::integer(1), host);
  EXPECT_TRUE(stream()->playing);
  EXPECT_EQ(stream()->page_index, 1u);
}

TEST_F(StreamTest, PlayStartGetsWhetherTheTextWasRead) {
  host.put_prop("win", "onplaystart", VmValue::str("h.qrx:d"));
  host.add_component("win");
  ScriptBuilder b;
  b.label("top");
  b.text(page_of(chars("x")), qx::str_e("win"), truth(false), truth(false));
  b.jump("top");
  enter(b);
  step();  // the label
  step();  // the TextIns
  step();
  EXPECT_EQ(started(), "d");
  EXPECT_EQ(vm.param_texts, std::vector<std::string>{"0"});
  finish_handler();
  step();  // writes x, ends
  step();  // the jump
  step();  // the label
  step();  // the TextIns again, now read
  step();
  EXPECT_EQ(started(), "d");
  EXPECT_EQ(vm.param_texts, std::vector<std::string>{"1"});
}

TEST_F(StreamTest, AnyTextPaused) {
  EXPECT_FALSE(vm.any_text_paused(host));
  host.add_component("w1");
  host.add_component("w2");
  MesStreamState s;
  s.obj_name = "w1";
  s.playing = true;
  vm.mes_streams["w1"] = s;
  s.obj_name = "w2";
  vm.mes_streams["w2"] = s;
  EXPECT_FALSE(vm.any_text_paused(host));
  host.put_prop("w2", "textpaused", VmValue::boolean(true));
  EXPECT_TRUE(vm.any_text_paused(host));
  host.put_prop("w2", "textpaused", VmValue::boolean(false));
  vm.mes_streams["w1"].playing = false;  // not playing counts as paused
  EXPECT_TRUE(vm.any_text_paused(host));
}

TEST_F(StreamTest, SavedCursorPastTheEndEndsThePage) {
  enter_text(page_of(chars("abc")), true, false);
  vm.mes_streams["win"].node_cursor = std::uint64_t{1} << 62;
  vm.mes_streams["win"].playstart_pending = false;
  step();
  EXPECT_EQ(host.count_calls("append_message_tpword("), 0u);
  EXPECT_TRUE(vm.mes_streams.empty());
  EXPECT_TRUE(backlog().empty());
}

TEST_F(StreamTest, EnterScriptAndResetDropStreams) {
  enter_text(page_of(chars("abc")), true, false);
  ASSERT_FALSE(vm.mes_streams.empty());
  ScriptBuilder b;
  b.add(CommandKind::Reset, qrx::body::Reset{"", 0});
  enter(b);
  EXPECT_TRUE(vm.mes_streams.empty());
  vm.mes_streams["x"] = MesStreamState{};
  step();
  EXPECT_TRUE(vm.mes_streams.empty());
}

TEST_F(StreamTest, ThreePagesEndToEnd) {
  ScriptBuilder b;
  b.component(CommandKind::MesNew, {{0, qx::str_e("win")}});
  b.text(page_of(chars("one") + one(tw::ret(1)) + chars("two") + one(tw::ret(1)) + chars("three")),
         qx::str_e("win"), truth(true), truth(true));
  b.wait(qx::int_e(0));
  enter(b);
  const char* shown_after[] = {"one", "onetwo", "onetwothree"};
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    if (page > 0) host.pending_events.push_back(ButtonDown{0, 0, MouseButton::Left});
    EXPECT_EQ(tick(), RunOutcome::wait_input());
    EXPECT_EQ(shown(), shown_after[page]);
    EXPECT_EQ(vm.history.count(""), static_cast<std::uint64_t>(page + 1));
    // Between pages the stream waits at the next page's start, playing: the text is not at
    // rest. After the last page no stream is left.
    EXPECT_FALSE(vm.any_text_paused(host));
    EXPECT_EQ(vm.mes_streams.empty(), page == 2);
  }
  EXPECT_EQ(backlog(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(host.count_calls("create_component(TMes, win, -)"), 1u);
}

}  // namespace
}  // namespace brv::vm::test
