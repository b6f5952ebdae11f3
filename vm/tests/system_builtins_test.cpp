// System builtins on both roads: the display mode written into the variable arguments, its
// fallback screen size and its errors, and the inert builtins' fixed answers with no host call
// and no state change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/vm.h"
#include "builtin_roads.h"

namespace brv::vm {
namespace {

using namespace test;  // the two-road call helpers and value makers

// The Int type tag as the byte that declare_variable and VarSlot expect.
constexpr auto kInt = static_cast<std::uint8_t>(VarType::Int);

// Each case calls fresh() first, so every case on every road starts from a new machine, a new mock
// host and the same four sentinel variables.
class SystemBuiltinsTest : public ::testing::Test {
 protected:
  // Replaces both the machine and the host, which clears the host's call log and screen values,
  // then declares w, h, b and r as Int holding -9; a variable the builtin never writes still reads
  // -9 afterwards.
  void fresh() {
    vm = Vm(256, 12000);
    host = tools::MockHost();
    for (const char* name : {"w", "h", "b", "r"}) vm.declare_variable(name, kInt, 0, I(-9));
  }
  // Reads the four variables in the fixed order w, h, b, r; a variable that cannot be found reads
  // as a default VmValue turned into an integer, so the vector always has four entries.
  std::vector<std::int64_t> whbr() const {
    std::vector<std::int64_t> out;
    for (const char* name : {"w", "h", "b", "r"}) out.push_back(vm.read_variable(name).value_or(VmValue()).to_int());
    return out;
  }

  Vm vm{256, 12000};
  tools::MockHost host;
};

// Only a first argument of 0 (a number or the text "0") is the mode the builtin answers; any other
// mode returns false without asking the host. Later arguments are filled by position as width,
// height, bits and rate, whatever they are named: in the last case r gets the fallback width 800
// and b the height 600. Literal arguments are skipped, arguments past the fourth are ignored, and
// the host is asked twice even when no variable is given.
TEST_F(SystemBuiltinsTest, DisplayModeWritesOnlyVariableArguments) {
  const struct {
    std::vector<Arg> args;
    bool screen;  // the host reports a 1280 by 720 screen
    VmValue want;
    std::vector<std::int64_t> after;  // w, h, b, r
    std::size_t host_calls;
  } cases[] = {
      {{lit(0), ref("w"), ref("h"), ref("b"), ref("r")}, true, B(true), {1280, 720, 32, 60}, 2},
      {{lit(0), ref("w"), ref("h"), ref("b"), ref("r")}, false, B(true), {800, 600, 32, 60}, 2},
      {{lit(1), ref("w")}, true, B(false), {-9, -9, -9, -9}, 0},
      {{lit(-1), ref("w")}, true, B(false), {-9, -9, -9, -9}, 0},
      {{lit(0)}, true, B(true), {-9, -9, -9, -9}, 2},
      {{}, true, B(true), {-9, -9, -9, -9}, 2},
      {{lit(0), lit(5), ref("h"), lit("b"), ref("r")}, true, B(true), {-9, 720, -9, 60}, 2},
      {{lit(0), ref("w"), ref("h"), ref("b"), ref("r"), ref("w")}, true, B(true), {1280, 720, 32, 60}, 2},
      {{lit("0"), ref("r"), ref("b")}, false, B(true), {-9, -9, 600, 800}, 2},
  };
  // Every case runs on every road, so both roads must agree on the result, the written values and
  // the number of host calls.
  for (const auto& c : cases) {
    for (const test::Road road : test::kRoads) {
      SCOPED_TRACE(fmt::format("{} via {}", test::call_text("GetDisplayMode", c.args), test::road_name(road)));
      fresh();
      if (c.screen) {
        // The height is given as the text "720" and still lands in h as the integer 720, so the
        // host's answer is converted to a number before it is written.
        host.system_values["screenwidth"] = I(1280);
        host.system_values["screenheight"] = VmValue::str("720");
      }
      // An error here fails the case at once, with the engine's message shown.
      const auto got = test::call_on(road, vm, host, "GetDisplayMode", c.args);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
      EXPECT_EQ(whbr(), c.after);
      EXPECT_EQ(host.count_calls("system_var("), c.host_calls);
    }
  }
  // The host's two questions, in order.
  fresh();
  // With no screen values the fallback is used, but both questions are still asked, width first
  // and then height.
  ASSERT_TRUE(test::call_on(test::Road::Compiled, vm, host, "GetDisplayMode", {lit(0), ref("w")}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"system_var(screenwidth)", "system_var(screenheight)"}));
}

// A host failure on either question becomes the builtin's error unchanged, and it comes before any
// write: even w, which needs only the width, keeps -9.
TEST_F(SystemBuiltinsTest, DisplayModePassesOnHostAndAssignmentErrors) {
  for (const test::Road road : test::kRoads) {
    SCOPED_TRACE(test::road_name(road));
    fresh();
    // Makes every system_var call on the mock host return this error.
    host.fail("system_var", VmError::host("no screen"));
    const auto got = test::call_on(road, vm, host, "GetDisplayMode", {lit(0), ref("w"), ref("h")});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), VmError::host("no screen"));
    EXPECT_EQ(whbr(), (std::vector<std::int64_t>{-9, -9, -9, -9}));

  }
  // A variable that refuses the value (an argument bound to a variable that is gone) stops the
  // writes after it.
  fresh();
  // h becomes an argument alias whose target variable does not exist, so assigning to h fails.
  vm.bind_argument("h", AliasTarget{"gone", {}});
  // Built by hand rather than through the road helpers: the first entry carries a literal value,
  // the others only the name of the variable to write back to.
  std::vector<BuiltinArg> args(4);
  args[0].value = I(0);
  args[1].source_name = "w";
  args[2].source_name = "h";
  args[3].source_name = "b";
  // No screen values are set, so w receives the fallback width 800.
  const auto refused = vm.call_builtin(builtin_id_from_name("GetDisplayMode"), args, host);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), VmError::undefined_variable("gone"));
  // The writes go in argument order and stop at the first failure: w was written before h refused,
  // and b after it was never reached.
  EXPECT_EQ(vm.read_variable("w"), I(800));
  EXPECT_EQ(vm.read_variable("b"), I(-9));
}

// Each inert builtin returns its fixed value, whether it gets no arguments or four arguments of
// mixed kinds (one of them a variable reference), and makes no host call and no variable change.
TEST_F(SystemBuiltinsTest, InertBuiltinsAnswerAFixedValueAndTouchNothing) {
  const struct {
    const char* name;
    VmValue want;
  } cases[] = {
      {"SetWallPaper", B(true)},    {"OpenUrl", B(true)},          {"ExtractFile", B(true)},
      {"CopyFile", B(true)},        {"Alert", B(true)},            {"SelectOpenFile", VmValue::str("")},
      {"SelectSaveFile", VmValue::str("")}, {"SelectDirectory", VmValue::str("")}, {"GetImeOpened", B(false)},
      {"SetImeOpened", B(false)},
  };
  // The second argument list includes a variable reference to w, which the sentinel check below
  // shows is never written.
  for (const auto& c : cases) {
    for (const std::vector<Arg>& args :
         {std::vector<Arg>{}, std::vector<Arg>{lit("http://x"), ref("w"), lit(1.5), lit(1)}}) {
      for (const test::Road road : test::kRoads) {
        SCOPED_TRACE(fmt::format("{} via {}", test::call_text(c.name, args), test::road_name(road)));
        fresh();
        const auto got = test::call_on(road, vm, host, c.name, args);
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_EQ(*got, c.want);
        // When this check fails, the message names the first host call made.
        EXPECT_TRUE(host.calls.empty()) << host.calls.front();
        EXPECT_EQ(whbr(), (std::vector<std::int64_t>{-9, -9, -9, -9}));
      }
    }
  }
}

}  // namespace
}  // namespace brv::vm
