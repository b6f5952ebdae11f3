// Save and history builtins on both roads: slot titles by the low 32 bits of the slot, the
// picture sizes SaveScreen passes on, and the history counts and maximums with their trimming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/base/limits.h"
#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/vm.h"
#include "builtin_roads.h"

namespace brv::vm {
namespace {

using namespace test;  // the two-road call helpers and value makers

constexpr auto kAlias = static_cast<std::uint8_t>(VarType::Alias);  // keeps all 64 bits

// Fixture that gives each row a newly built VM and mock host, so the host's call log and any
// history or variable state start empty on each road.
class SavesHistoryBuiltinsTest : public ::testing::Test {
 protected:
  // Rebuilds both objects before every run, so nothing a previous road or row did can leak into
  // the next. Only slots 0, 3 and -1 hold saves; the rows show that any other slot reads as an
  // empty title.
  void fresh() {
    vm = Vm(256, 12000);
    host = tools::MockHost();
    host.saves[0] = {"quick", {}};
    host.saves[3] = {"third", {}};
    // Slot -1 is where 4294967295 lands: its low 32 bits are all ones, which is -1 as a signed
    // 32-bit slot.
    host.saves[-1] = {"last", {}};
    // Integers no literal can carry.
    vm.declare_variable("p32m1", kAlias, 0, I(4294967295LL));
    // 4294967299 is 2^32 + 3, so its low 32 bits are 3 and it reaches the "third" save.
    vm.declare_variable("p32p3", kAlias, 0, I(4294967299LL));
    // 2^40 has zero low 32 bits. SaveScreen clamps it to 4294967295 instead of wrapping it, and as
    // a ListSaveCaption count it is larger than any script array.
    vm.declare_variable("p40", kAlias, 0, I(std::int64_t{1} << 40));
    vm.declare_variable("neg40", kAlias, 0, I(-(std::int64_t{1} << 40)));
  }

  // One call and everything both roads must agree on: the returned value and the exact sequence of
  // host calls.
  struct Row {
    const char* builtin;
    std::vector<Arg> args;
    VmValue want;
    std::vector<std::string> calls;  // the host's log
  };

  // Runs the row once per road, each time from fresh state. An ASSERT failure returns from this
  // helper only, which skips the remaining roads of that row; later rows still run.
  void check(const Row& row) {
    for (const test::Road road : test::kRoads) {
      SCOPED_TRACE(fmt::format("{} via {}", test::call_text(row.builtin, row.args), test::road_name(road)));
      fresh();
      const auto got = test::call_on(road, vm, host, row.builtin, row.args);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, row.want);
      EXPECT_EQ(host.calls, row.calls);
    }
  }

  Vm vm{256, 12000};
  tools::MockHost host;
};

// The rows trace how the slot is narrowed. " 3 " is read as 3. 2.5 becomes 2, which has no save
// and so gives "". No argument means slot 0.
TEST_F(SavesHistoryBuiltinsTest, SaveCaptionAsksForTheLow32BitsOfTheSlot) {
  const Row rows[] = {
      {"GetSaveCaption", {lit(3)}, S("third"), {"save_caption(3)"}},
      {"GetSaveCaption", {lit(0)}, S("quick"), {"save_caption(0)"}},
      {"GetSaveCaption", {}, S("quick"), {"save_caption(0)"}},
      {"GetSaveCaption", {lit(7)}, S(""), {"save_caption(7)"}},
      {"GetSaveCaption", {lit(-1)}, S("last"), {"save_caption(-1)"}},
      {"GetSaveCaption", {ref("p32m1")}, S("last"), {"save_caption(-1)"}},
      {"GetSaveCaption", {ref("p32p3")}, S("third"), {"save_caption(3)"}},
      {"GetSaveCaption", {lit(" 3 ")}, S("third"), {"save_caption(3)"}},
      {"GetSaveCaption", {lit(2.5)}, S(""), {"save_caption(2)"}},
  };
  for (const Row& row : rows) check(row);
}

// Sizes of zero or below, and missing sizes, are passed as 0. A size above 32 bits is clamped to
// 4294967295. A missing name is passed as empty. Every case returns true.
TEST_F(SavesHistoryBuiltinsTest, SaveScreenPassesPositiveSizesOnly) {
  const Row rows[] = {
      {"SaveScreen", {lit("thumb")}, B(true), {"capture_screen_image(thumb, 0, 0)"}},
      {"SaveScreen", {lit("thumb"), lit(160), lit(120)}, B(true), {"capture_screen_image(thumb, 160, 120)"}},
      {"SaveScreen", {lit("thumb"), lit(0), lit(120)}, B(true), {"capture_screen_image(thumb, 0, 120)"}},
      {"SaveScreen", {lit("thumb"), lit(-5), lit(-1)}, B(true), {"capture_screen_image(thumb, 0, 0)"}},
      {"SaveScreen", {lit("thumb"), lit(160)}, B(true), {"capture_screen_image(thumb, 160, 0)"}},
      {"SaveScreen", {lit("t"), ref("p40"), ref("neg40")}, B(true), {"capture_screen_image(t, 4294967295, 0)"}},
      {"SaveScreen", {}, B(true), {"capture_screen_image(, 0, 0)"}},
  };
  for (const Row& row : rows) check(row);
  // The host's refusal is the builtin's error.
  for (const test::Road road : test::kRoads) {
    fresh();
    // The host refuses the capture. The builtin must return that same error, not false.
    host.fail("capture_screen_image", VmError::host("no screen yet"));
    const auto got = test::call_on(road, vm, host, "SaveScreen", {lit("thumb")});
    ASSERT_FALSE(got.has_value()) << test::road_name(road);
    EXPECT_EQ(got.error(), VmError::host("no screen yet"));
  }
}

TEST_F(SavesHistoryBuiltinsTest, HistoryCountsAndMaximums) {
  // Uses EXPECT rather than ASSERT, so a failed call yields a Null value and the remaining checks
  // still report.
  const auto run = [&](test::Road road, const char* builtin, std::vector<Arg> args) {
    const auto got = test::call_on(road, vm, host, builtin, args);
    EXPECT_TRUE(got.has_value()) << test::call_text(builtin, args);
    return got.value_or(VmValue());
  };
  for (const test::Road road : test::kRoads) {
    SCOPED_TRACE(test::road_name(road));
    fresh();
    // Before any set, the maximum is 1000 for the unnamed history and for a name never used, and
    // the count is 0.
    EXPECT_EQ(run(road, "GetHistoryMaxCount", {}), I(1000));
    EXPECT_EQ(run(road, "GetHistoryCount", {}), I(0));
    EXPECT_EQ(run(road, "GetHistoryMaxCount", {lit("other")}), I(1000));
    EXPECT_EQ(run(road, "GetHistoryCount", {lit("other")}), I(0));

    // The maximum alone: the unnamed history and the default for new names.
    EXPECT_EQ(run(road, "SetHistoryMaxCount", {lit(50)}), B(true));
    // The one-argument form changes both the unnamed history and the default that later names
    // inherit, which is why "other" now reports 50.
    EXPECT_EQ(run(road, "GetHistoryMaxCount", {}), I(50));
    EXPECT_EQ(run(road, "GetHistoryMaxCount", {lit("other")}), I(50));
    EXPECT_EQ(vm.history.default_max_count(), 50u);

    // A named history: created when missing, the default untouched.
    EXPECT_EQ(run(road, "SetHistoryMaxCount", {lit("n"), lit(20)}), B(true));
    // The two-argument form creates the history "n", so find must now return it.
    EXPECT_NE(vm.history.find("n"), nullptr);
    EXPECT_EQ(run(road, "GetHistoryMaxCount", {lit("n")}), I(20));
    EXPECT_EQ(vm.history.default_max_count(), 50u);
    // A negative maximum is stored as 0.
    EXPECT_EQ(run(road, "SetHistoryMaxCount", {lit("n"), lit(-4)}), B(true));
    EXPECT_EQ(run(road, "GetHistoryMaxCount", {lit("n")}), I(0));

    // Lowering the maximum keeps the newest entries; 0 keeps them all.
    for (int i = 0; i < 30; ++i) vm.history.push("log", BacklogEntry{std::nullopt, std::to_string(i), std::nullopt});
    // A maximum of 0 trims nothing, so all 30 pushed entries remain.
    EXPECT_EQ(run(road, "SetHistoryMaxCount", {lit("log"), lit(0)}), B(true));
    EXPECT_EQ(run(road, "GetHistoryCount", {lit("log")}), I(30));
    // Lowering the maximum to 10 drops the 20 oldest entries ("0" to "19"). Texts "20" to "29"
    // remain, oldest first.
    EXPECT_EQ(run(road, "SetHistoryMaxCount", {lit("log"), lit(10)}), B(true));
    EXPECT_EQ(run(road, "GetHistoryCount", {lit("log")}), I(10));
    const auto kept = HistoryTable::entry_texts(vm.history.entries("log", 0, 100));
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front(), "20");
    EXPECT_EQ(kept.back(), "29");

    // No argument: the maximum 0 for the unnamed history and the default.
    EXPECT_EQ(run(road, "SetHistoryMaxCount", {}), B(true));
    // With no argument the maximum becomes 0 for both the unnamed history and the default.
    EXPECT_EQ(run(road, "GetHistoryMaxCount", {}), I(0));
    EXPECT_EQ(vm.history.default_max_count(), 0u);
    // No history builtin reaches the host.
    EXPECT_TRUE(host.calls.empty());
  }
}

}  // namespace
}  // namespace brv::vm

namespace brv::vm {
namespace {

// Titles of consecutive slots, each by the low 32 bits of first + i, as a Str array; a count
// the array could not hold is refused before any title is read.
TEST_F(SavesHistoryBuiltinsTest, ListSaveCaptionFillsAnArrayOfTitles) {
  // Each row gives the call's arguments and either the expected titles or the refusal, plus the
  // slots the host must be asked for, in order.
  const struct {
    std::vector<Arg> args;
    std::variant<std::vector<std::string>, VmError> want;  // the titles, or the refusal
    std::vector<std::int32_t> asked;                       // the slots asked, in order
  } rows[] = {
      {{ref("a"), lit(1), lit(3)}, std::vector<std::string>{"", "", "third"}, {1, 2, 3}},
      {{ref("a"), lit(-1), lit(2)}, std::vector<std::string>{"last", "quick"}, {-1, 0}},
      {{ref("a"), ref("p32m1"), lit(2)}, std::vector<std::string>{"last", "quick"}, {-1, 0}},
      {{ref("a"), lit(3), lit(0)}, std::vector<std::string>{}, {}},
      {{ref("a"), lit(3), lit(-2)}, std::vector<std::string>{}, {}},
      {{ref("a"), lit(3)}, std::vector<std::string>{}, {}},
      {{ref("ints"), lit(3), lit(1)}, std::vector<std::string>{"third"}, {3}},
      {{ref("a"), lit(0), ref("p40")},
       VmError::index_out_of_bounds(std::int64_t{1} << 40, base::limits::kMaxScriptArrayElements), {}},
  };
  for (const auto& row : rows) {
    for (const test::Road road : test::kRoads) {
      SCOPED_TRACE(fmt::format("{} via {}", test::call_text("ListSaveCaption", row.args), test::road_name(road)));
      fresh();
      // "ints" starts as a scalar Int. The row using it shows ListSaveCaption replaces it with a
      // one-element Str array.
      vm.declare_variable("ints", static_cast<std::uint8_t>(VarType::Int), 0, I(4));
      const auto got = test::call_on(road, vm, host, "ListSaveCaption", row.args);
      std::vector<std::int32_t> asked;
      for (const std::string& call : host.calls) {
        // "save_caption(" is 13 characters, so substr(13) starts at the number. stoi stops at the
        // closing parenthesis and handles the sign of -1.
        if (call.starts_with("save_caption(")) asked.push_back(std::stoi(call.substr(13)));
      }
      EXPECT_EQ(asked, row.asked);
      // Every row's first argument is a variable reference, so std::get cannot throw here.
      const std::string& var = std::get<test::Var>(row.args[0]).name;
      if (const auto* refusal = std::get_if<VmError>(&row.want)) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), *refusal);
        // A refused count must leave the variable undeclared, because the check comes before the
        // array is built.
        EXPECT_EQ(vm.find_var_slot(var), nullptr);
        continue;
      }
      const auto& titles = std::get<std::vector<std::string>>(row.want);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      // The builtin returns the number of titles, and the array is one-dimensional with exactly
      // that length.
      EXPECT_EQ(*got, I(static_cast<std::int64_t>(titles.size())));
      const VarSlot* slot = vm.find_var_slot(var);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->dims, (std::vector<std::uint64_t>{titles.size()}));
      EXPECT_EQ(slot->data, texts_to_values(titles));
    }
  }
  // A first argument that is no variable asks nothing.
  for (const test::Road road : test::kRoads) {
    fresh();
    // A literal first argument, or no arguments at all, returns 0 without asking the host for any
    // title.
    EXPECT_EQ(test::call_on(road, vm, host, "ListSaveCaption", {lit("a"), lit(1), lit(3)}), I(0));
    EXPECT_EQ(test::call_on(road, vm, host, "ListSaveCaption", {}), I(0));
    EXPECT_EQ(host.count_calls("save_caption("), 0u);
  }
}

}  // namespace
}  // namespace brv::vm
