// Variable, stack and Calc builtins, each run both as a compiled builtin call and through Calc
// text: negation, testing, writing and typing variables by name, Calc texts evaluated at run
// time (Calc within Calc stops at the nesting limit), and the variable stack saving and
// restoring whole variables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builtin_roads.h"

namespace brv::vm {
namespace {

using test::Arg;
using test::Road;
using test::Var;

using test::B;
using test::F;
using test::I;
using test::S;

constexpr auto kGlobal = static_cast<std::uint8_t>(VarScope::Global);
constexpr auto kLocal = static_cast<std::uint8_t>(VarScope::Local);
constexpr auto kInt = static_cast<std::uint8_t>(VarType::Int);
constexpr auto kFloat = static_cast<std::uint8_t>(VarType::Float);
constexpr auto kStr = static_cast<std::uint8_t>(VarType::Str);

class VariableBuiltinsTest : public ::testing::TestWithParam<Road> {
 protected:
  std::expected<VmValue, VmError> call(std::string_view name, const std::vector<Arg>& args) {
    return test::call_on(GetParam(), vm, host, name, args);
  }

  Vm vm{256, 12000};
  tools::MockHost host;
};

INSTANTIATE_TEST_SUITE_P(Roads, VariableBuiltinsTest, ::testing::ValuesIn(test::kRoads),
                         [](const auto& info) { return std::string(test::road_name(info.param)); });

TEST_P(VariableBuiltinsTest, NotVarExistsAndGetVarType) {
  vm.declare_variable("v", kFloat, kGlobal, I(3));
  vm.system_vars["sys"] = I(1);
  vm.sender = "button";
  const struct {
    const char* name;
    std::vector<Arg> args;
    VmValue want;
  } cases[] = {
      {"Not", {std::int64_t{0}}, B(true)},
      {"Not", {std::string("")}, B(true)},
      {"Not", {}, B(true)},
      {"Not", {std::string("false")}, B(true)},
      {"Not", {std::string("abc")}, B(true)},
      {"Not", {std::string("TRUE")}, B(false)},
      {"Not", {std::int64_t{2}}, B(false)},
      {"Not", {0.25}, B(false)},
      {"VarExists", {std::string("v")}, B(true)},
      {"VarExists", {std::string("V")}, B(false)},
      {"VarExists", {std::string("sys")}, B(true)},
      {"VarExists", {std::string("nothing")}, B(false)},
      {"VarExists", {}, B(false)},
      {"GetVarType", {Var{"v"}}, I(2)},  // the declared type, not the value's
      {"GetVarType", {1.5}, I(2)},
      {"GetVarType", {std::string("v")}, I(4)},
      {"GetVarType", {std::int64_t{7}}, I(1)},
      {"GetVarType", {}, I(1)},
      {"GetVarType", {Var{"@Sender"}}, I(4)},  // no such variable: the type of the value read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} #{}", c.name, &c - cases));
    const auto got = call(c.name, c.args);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  // An argument binding of the current call counts (a compiled expression makes its own, so
  // this one is called directly).
  vm.bind_argument("bound", VmValue(S("x")));
  const BuiltinArg name{std::nullopt, S("bound")};
  EXPECT_EQ(vm.call_builtin(builtin_id_from_name("VarExists"), std::span(&name, 1), host), B(true));
}

TEST_P(VariableBuiltinsTest, AssignTempWritesWithTheAssignmentRules) {
  VarSlot text = VarSlot::scalar(kStr, kGlobal, S("old"));
  text.dims = {2};
  text.data = {S("a"), S("b")};
  vm.global_slots.insert_or_assign("t", text);
  vm.declare_variable("n", kInt, kGlobal, I(0));
  vm.system_vars["sys"] = I(1);

  ASSERT_EQ(call("AssignTemp", {std::string("x"), std::int64_t{3}}), B(true));
  EXPECT_EQ(*vm.find_var_slot("x"), VarSlot::scalar(kInt, kGlobal, I(3)));
  // An existing variable keeps its type and becomes a scalar.
  ASSERT_EQ(call("AssignTemp", {std::string("t"), std::int64_t{3}}), B(true));
  EXPECT_EQ(*vm.find_var_slot("t"), VarSlot::scalar(kStr, kGlobal, S("3")));
  ASSERT_EQ(call("AssignTemp", {std::string("sys"), 2.5}), B(true));
  EXPECT_EQ(vm.system_vars["sys"], F(2.5));
  EXPECT_EQ(vm.find_var_slot("sys"), nullptr);
  ASSERT_EQ(call("AssignTemp", {std::string("y")}), B(true));
  EXPECT_EQ(*vm.find_var_slot("y"), VarSlot::scalar(kInt, kGlobal, VmValue()));
  // A list does not go into an Int variable.
  vm.global_slots.insert_or_assign("l", VarSlot::scalar(kStr, kGlobal, VmValue::array({I(1)})));
  const auto failed = call("AssignTemp", {std::string("n"), Var{"l"}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, VmError::Kind::TypeMismatch);
  EXPECT_EQ(*vm.find_var_slot("n"), VarSlot::scalar(kInt, kGlobal, I(0)));
}

TEST_P(VariableBuiltinsTest, CalcEvaluatesItsText) {
  vm.declare_variable("v", kInt, kGlobal, I(0));
  EXPECT_EQ(call("Calc", {std::string("1+2*3")}), I(7));
  EXPECT_EQ(call("Calc", {std::string("v = 4 + 1")}), I(5));
  EXPECT_EQ(*vm.find_var_slot("v"), VarSlot::scalar(kInt, kGlobal, I(5)));
  EXPECT_EQ(call("Calc", {std::string("Max(v, 9)")}), I(9));

  const auto parse = call("Calc", {std::string("1 +")});
  ASSERT_FALSE(parse.has_value());
  EXPECT_EQ(parse, vm.eval_calc_text("1 +", host));
  const auto eval = call("Calc", {std::string("1 / 0")});
  ASSERT_FALSE(eval.has_value());
  EXPECT_EQ(eval.error().kind, VmError::Kind::DivisionByZero);

  // A text that calls Calc on itself stops at the nesting limit, and the count unwinds.
  vm.declare_variable("s", kStr, kGlobal, S("Calc(s)"));
  const auto deep = call("Calc", {Var{"s"}});
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), VmError::host(std::string(kCalcTooDeep)));
  EXPECT_EQ(vm.calc_nesting, 0U);
}

TEST_P(VariableBuiltinsTest, PushVarAndPopVarRestoreWholeVariables) {
  VarSlot a = VarSlot::scalar(kInt, kGlobal, VmValue());
  a.dims = {2, 1};
  a.data = {I(1), I(2)};
  vm.global_slots.insert_or_assign("a", a);
  vm.declare_variable("b", kStr, kGlobal, S("x"));
  vm.local_scopes.emplace_back();
  vm.declare_variable("loc", kFloat, kLocal, F(1.5));
  const VarSlot b = *vm.find_var_slot("b");
  const VarSlot loc = *vm.find_var_slot("loc");

  ASSERT_EQ(call("PushVar", {Var{"a"}, std::string("b"), Var{"loc"}}), B(true));
  ASSERT_EQ(vm.var_stack.size(), 1U);
  // Changes after the push do not reach the saved copies.
  vm.global_slots["a"] = VarSlot::scalar(kStr, kLocal, S("changed"));
  vm.global_slots.erase("b");
  vm.local_scopes.pop_back();

  ASSERT_EQ(call("PopVar", {}), B(true));
  EXPECT_EQ(*vm.find_var_slot("a"), a);
  EXPECT_EQ(*vm.find_var_slot("b"), b);
  // A vanished name comes back in the global table, its saved scope kept.
  ASSERT_NE(vm.global_slots.find("loc"), vm.global_slots.end());
  EXPECT_EQ(vm.global_slots.find("loc")->second, loc);
  EXPECT_EQ(call("PopVar", {}), B(false));
  EXPECT_EQ(*vm.find_var_slot("a"), a);
}

TEST_P(VariableBuiltinsTest, PushVarOfValuesAndRepeatedNames) {
  // A literal names a variable by its text; with no such variable its value is saved as a
  // Local variable of the value's type.
  ASSERT_EQ(call("PushVar", {std::int64_t{5}}), B(true));
  ASSERT_EQ(call("PopVar", {}), B(true));
  EXPECT_EQ(vm.global_slots.find("5")->second, VarSlot::scalar(kInt, kLocal, I(5)));

  // The same name twice in one list: the later entry is written last.
  ASSERT_EQ(call("PushVar", {Var{"x"}, std::string("x")}), B(true));
  ASSERT_EQ(call("PopVar", {}), B(true));
  EXPECT_EQ(*vm.find_var_slot("x"), VarSlot::scalar(kStr, kLocal, S("x")));

  // An empty list is pushed too.
  ASSERT_EQ(call("PushVar", {}), B(true));
  EXPECT_EQ(vm.var_stack.size(), 1U);
  EXPECT_EQ(call("PopVar", {}), B(true));
}

TEST_P(VariableBuiltinsTest, DeleteStackDiscardsFromTheTop) {
  vm.declare_variable("a", kInt, kGlobal, I(1));
  for (std::int64_t n : {0, -1}) {
    ASSERT_EQ(call("PushVar", {Var{"a"}}), B(true));
    EXPECT_EQ(call("DeleteStack", {n}), B(true));
    EXPECT_EQ(vm.var_stack.size(), 1U);
    vm.var_stack.clear();
  }
  ASSERT_EQ(call("PushVar", {Var{"a"}}), B(true));
  ASSERT_EQ(call("PushVar", {}), B(true));
  EXPECT_EQ(vm.read_system_var("@StackCount", {}, host), I(2));
  vm.global_slots["a"] = VarSlot::scalar(kInt, kGlobal, I(9));
  EXPECT_EQ(call("DeleteStack", {std::int64_t{10}}), B(true));
  EXPECT_TRUE(vm.var_stack.empty());
  // Discarded lists are not written back.
  EXPECT_EQ(*vm.find_var_slot("a"), VarSlot::scalar(kInt, kGlobal, I(9)));
  EXPECT_EQ(call("DeleteStack", {std::int64_t{1}}), B(true));
}

}  // namespace
}  // namespace brv::vm
