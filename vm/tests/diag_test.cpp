// VM diagnostics: the fault text, the recent-operations ring and the read positions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/base/codec.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using qrx::CommandKind;

// Sets only the script name, instruction position and from_event flag, leaving every other
// CallFrame field at its default; from_event marks a frame entered to run an event handler, and
// the fault text's story position is taken from such frames.
CallFrame frame(std::string script, std::uint64_t at, bool from_event) {
  CallFrame f;
  f.script_name = std::move(script);
  f.ip = at;
  f.from_event = from_event;
  return f;
}

// With no frames and event_depth 0, both the page and the story position are the current
// script_path and ip. After one op is pushed, the ring renders each entry as script:ip:hex
// code(kind name).
TEST(FaultContextTest, NoFramesNoHandler) {
  Vm vm(256, 12000);
  vm.script_path = "start.qrx";
  vm.ip = 12;
  EXPECT_EQ(vm.fault_context(), "page=start.qrx:12 story=start.qrx:12 stack=[] recent_ops=[]");
  vm.push_recent_op("start.qrx", 12, CommandKind::TextIns);
  EXPECT_EQ(vm.fault_context(), "page=start.qrx:12 story=start.qrx:12 stack=[] recent_ops=[start.qrx:12:0x14(TextIns)]");
}

// Here event_depth is 2 and two frames carry from_event (main at 40 and c5). The expected story is
// main.qrx:40, the earlier of the two in push order, not the page position.
TEST(FaultContextTest, HandlerStoryInnermostEightFramesAndLastEightOps) {
  Vm vm(256, 12000);
  vm.script_path = "h.qrx";
  vm.ip = 3;
  vm.event_depth = 2;
  vm.frames.push_back(frame("c0.qrx", 0, false));
  vm.frames.push_back(frame("main.qrx", 40, true));  // the outermost handler's caller
  // Frames c2 to c9 get their index as ip, and only c5 is flagged. With c0 and main that makes ten
  // frames, but the stack text keeps only the innermost eight, newest first, so c0 and main drop
  // out.
  for (int i = 2; i < 10; ++i) vm.frames.push_back(frame(fmt::format("c{}.qrx", i), i, i == 5));
  // Ops get ip 0 to 69, with odd ips as Calc and even as CGCaption. The ring holds 64 entries, so
  // ips 0 to 5 are evicted and the front becomes 6. The fault text then lists only the newest
  // eight, 62 to 69, oldest first.
  for (int i = 0; i < 70; ++i) vm.push_recent_op("s.qrx", i, i % 2 ? CommandKind::Calc : CommandKind::CGCaption);
  EXPECT_EQ(vm.recent_ops.size(), 64u);
  EXPECT_EQ(vm.recent_ops.front().ip, 6u);
  EXPECT_EQ(vm.fault_context(),
            "page=h.qrx:3 story=main.qrx:40 "
            "stack=[c9.qrx:9 <- c8.qrx:8 <- c7.qrx:7 <- c6.qrx:6 <- c5.qrx:5 <- c4.qrx:4 <- c3.qrx:3 <- c2.qrx:2] "
            "recent_ops=[s.qrx:62:0x36(CGCaption), s.qrx:63:0x0E(Calc), s.qrx:64:0x36(CGCaption), "
            "s.qrx:65:0x0E(Calc), s.qrx:66:0x36(CGCaption), s.qrx:67:0x0E(Calc), s.qrx:68:0x36(CGCaption), "
            "s.qrx:69:0x0E(Calc)]");
  vm.event_depth = 0;  // outside handlers the story is the page
  // Only the 32-character prefix is compared, since the stack and ring parts are unchanged from
  // the previous check.
  EXPECT_EQ(vm.fault_context().substr(0, 32), "page=h.qrx:3 story=h.qrx:3 stack");
}

// The second Calc divides by zero, so the tick fails. By then that command is already in the ring,
// and the page position still points at it (ip 1), so the fault text ends with the failing
// command.
TEST(FaultContextTest, FailingTickShowsTheFailingCommandLast) {
  tools::MockHost host;
  tools::ScriptBuilder b;
  b.calc(tools::qx::int_e(1));
  b.calc(tools::qx::binary(qrx::Operator::Div, tools::qx::int_p(1), tools::qx::int_p(0)));
  // keep_running on every command lets one tick run both Calcs instead of stopping after the
  // first.
  for (std::uint32_t i = 0; i < b.size(); ++i) b.at(i).keep_running = true;
  host.files["start.qrx"] = b.bytes();
  Vm vm(256, 12000);
  ASSERT_TRUE(vm.enter_script(host, "start.qrx", 0));
  auto r = vm.tick(host);
  ASSERT_FALSE(r);
  EXPECT_EQ(vm.fault_context(),
            "page=start.qrx:1 story=start.qrx:1 stack=[] recent_ops=[start.qrx:0:0x0E(Calc), start.qrx:1:0x0E(Calc)]");
}

// The script is stored as "Start.QRX" and queried as "start.qrx" and "START.qrx", so marks are
// matched case-insensitively by script name. The ClrRead tick empties the set even though ClrRead
// itself ran at position 1.
TEST(ReadPositionsTest, MarkedUnderAnyCaseAndClearedByClrRead) {
  tools::MockHost host;
  tools::ScriptBuilder b;
  b.calc({});
  b.add(CommandKind::ClrRead, qrx::body::NoBody{});
  b.calc({});
  host.files["Start.QRX"] = b.bytes();
  Vm vm(256, 12000);
  ASSERT_TRUE(vm.enter_script(host, "Start.QRX", 0));
  // Entering a script marks nothing; a position counts as read only once a tick has run it.
  EXPECT_FALSE(vm.is_position_read("start.qrx", 0));
  ASSERT_TRUE(vm.tick(host));
  EXPECT_TRUE(vm.is_position_read("start.qrx", 0));
  EXPECT_TRUE(vm.is_position_read("START.qrx", 0));
  EXPECT_FALSE(vm.is_position_read("start.qrx", 1));
  ASSERT_TRUE(vm.tick(host));  // ClrRead forgets everything, itself included
  EXPECT_TRUE(vm.read_positions.empty());
  ASSERT_TRUE(vm.tick(host));
  EXPECT_TRUE(vm.is_position_read("start.qrx", 2));
  EXPECT_FALSE(vm.is_position_read("start.qrx", 0));
}

// The copy is taken after position 0 was marked, so it starts with that mark but keeps its own set
// from then on. Marks made by either machine afterwards never show up in the other.
TEST(ReadPositionsTest, ACopiedVmMarksItsOwnPositions) {
  tools::MockHost host;
  tools::ScriptBuilder b;
  b.calc({});
  b.calc({});
  host.files["start.qrx"] = b.bytes();
  Vm vm(256, 12000);
  ASSERT_TRUE(vm.enter_script(host, "start.qrx", 0));
  ASSERT_TRUE(vm.tick(host));
  Vm copy = vm;
  ASSERT_TRUE(copy.tick(host));
  EXPECT_TRUE(copy.is_position_read("start.qrx", 1));
  EXPECT_FALSE(vm.is_position_read("start.qrx", 1));
  vm.read_positions.clear();
  ASSERT_TRUE(vm.tick(host));
  EXPECT_TRUE(vm.is_position_read("start.qrx", 1));
  EXPECT_FALSE(vm.is_position_read("start.qrx", 0));
  EXPECT_TRUE(copy.is_position_read("start.qrx", 0));
}

// upcoming_texts(n) walks from ip and returns at most n texts, trimmed of spaces. It skips texts
// with no letter and repeats, passes over the Calc, and stops at the jump. Here that yields
// "Hello", the kana text and "Third": three items even when four are asked for.
TEST(UpcomingTextsTest, WalksCachedTextsUntilAJump) {
  tools::MockHost host;
  tools::ScriptBuilder b;
  const auto msg = tools::qx::str_e("msg");
  b.text(tools::tw::ascii_page("  Hello  "), msg);
  b.text(tools::tw::ascii_page("... 123 !"), msg);  // no letter
  b.calc({});
  b.text(tools::tw::ascii_page("Hello"), msg);  // a repeat
  b.text(tools::tw::sjis_page(base::encode_shift_jis("\xe3\x81\x82\xe3\x81\x84")), msg);  // kana are Alphabetic
  b.text(tools::tw::ascii_page("Third"), msg);
  b.jump_to("other.qrx", 0);
  b.text(tools::tw::ascii_page("After the jump"), msg);
  host.files["start.qrx"] = b.bytes();
  Vm vm(256, 12000);
  EXPECT_TRUE(vm.upcoming_texts(4).empty());  // no script yet
  ASSERT_TRUE(vm.enter_script(host, "start.qrx", 0));
  EXPECT_EQ(vm.upcoming_texts(4), (std::vector<std::string>{"Hello", "\xe3\x81\x82\xe3\x81\x84", "Third"}));
  EXPECT_EQ(vm.upcoming_texts(1), (std::vector<std::string>{"Hello"}));
  EXPECT_TRUE(vm.upcoming_texts(0).empty());
  // Index 7 is the text after the jump; indices 0 to 5 are the six commands before it and 6 is the
  // jump.
  vm.ip = 7;  // past the jump
  EXPECT_EQ(vm.upcoming_texts(4), (std::vector<std::string>{"After the jump"}));
  // upcoming_texts gets no host, so a script that was never loaded gives nothing instead of being
  // fetched.
  vm.script_path = "not-loaded.qrx";  // only the cache is read
  EXPECT_TRUE(vm.upcoming_texts(4).empty());
}

// Values are kept as sorted, closed, merged ranges. Adding 6 joins 5 and 7 into 5..7;
// insert_range(3, 4) then bridges 1..2 and 5..7 into 1..7. The top values show that merging at
// UINT64_MAX does not overflow, and the last insert_range touches both neighbours, so one full
// range remains.
TEST(ReadPositionsTest, IntervalSetMergesNeighbours) {
  IntervalSet s;
  for (std::uint64_t v : {5u, 7u, 6u, 1u, 2u, 9u}) s.insert(v);
  using R = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(s.ranges(), (R{{1, 2}, {5, 7}, {9, 9}}));
  s.insert_range(3, 4);
  EXPECT_EQ(s.ranges(), (R{{1, 7}, {9, 9}}));
  s.insert_range(0, 20);
  EXPECT_EQ(s.ranges(), (R{{0, 20}}));
  s.insert(UINT64_MAX);
  s.insert(UINT64_MAX - 1);
  EXPECT_EQ(s.ranges(), (R{{0, 20}, {UINT64_MAX - 1, UINT64_MAX}}));
  EXPECT_TRUE(s.contains(UINT64_MAX));
  EXPECT_FALSE(s.contains(21));
  s.insert_range(21, UINT64_MAX - 2);
  EXPECT_EQ(s.ranges(), (R{{0, UINT64_MAX}}));
}

}  // namespace
}  // namespace brv::vm
