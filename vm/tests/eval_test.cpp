// Expression evaluation over operation lists: 32-bit arithmetic, the floating path chosen by
// the target, integer operations, comparisons (Shift_JIS ordering of texts), DimTo aliases,
// builtin calls and the "____arg" result.
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"

#include <cmath>
#include <limits>

#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using qrx::Operator;
using tools::qx::float_p;
using tools::qx::flag_p;
using tools::qx::int_p;
using tools::qx::op;
using tools::qx::str_p;
using tools::qx::var_p;

// Short constructors keep the expected values in the case tables readable.
VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue F(double v) { return VmValue::flt(v); }
VmValue B(bool v) { return VmValue::boolean(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }

// Each test gets a new Vm (256, 12000, as in the other files) and a new MockHost, so declared
// variables, scratch and bindings never leak between tests. eval() runs one operation list against
// that host.
class EvalTest : public ::testing::Test {
 protected:
  std::expected<VmValue, VmError> eval(std::vector<qrx::OpeData> ops) { return vm.eval_ops(ops, host); }
  Vm vm{256, 12000};
  tools::MockHost host;
};

// The empty list evaluates to Bool true, the value that empty conditions rely on.
TEST_F(EvalTest, EmptyListIsTrue) { EXPECT_EQ(eval({}).value(), B(true)); }

TEST_F(EvalTest, SingleOperationTable) {
  // The second argument picks the variable's type, as the trailing comments note: 1 Int, 2 Float,
  // 0 Alias.
  vm.declare_variable("n", 1, 0, I(0));   // Int target
  vm.declare_variable("f", 2, 0, I(0));   // Float target
  // 4294967297 is 2^32 + 1, so only its low 32 bits equal 1, which the "int low 32" case relies
  // on.
  vm.declare_variable("big", 0, 0, I(4294967297LL));  // Alias: keeps 64 bits
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    qrx::OpeData d;
    VmValue want;
  };
  // Integer results wrap to 32 bits (2147483647 + 1 gives the minimum), division truncates toward
  // zero, and the modulo takes the dividend's sign. Shifts use the count mod 32, so 33 acts as 1
  // and -1 as 31, and ShiftR is logical (-1 >> 28 gives 15). A float operand or a Float target
  // selects the floating path, and an Int target truncates the result (1 + 0.5 stores 1). For
  // comparisons the first operand picks the domain: "1" == 1 compares text, while 1 == "01"
  // compares integers.
  const Case cases[] = {
      {"wrap add", op(Operator::Plus, "____t", {int_p(2147483647), int_p(1)}), I(-2147483648LL)},
      {"wrap mul", op(Operator::Mul, "____t", {int_p(65536), int_p(65536)}), I(0)},
      {"wrap sub", op(Operator::Minus, "____t", {int_p(-2147483647 - 1), int_p(1)}), I(2147483647)},
      {"int+float temp", op(Operator::Plus, "____t", {int_p(1), float_p(0.5)}), F(1.5)},
      {"int+float into Int", op(Operator::Plus, "n", {int_p(1), float_p(0.5)}), I(1)},
      {"int+int into Float", op(Operator::Div, "f", {int_p(7), int_p(2)}), F(3.5)},
      {"undeclared target float", op(Operator::Mul, "fresh", {float_p(1.5), int_p(2)}), F(3.0)},
      {"texts parse", op(Operator::Plus, "____t", {str_p("1"), str_p("2")}), I(3)},
      {"bad text is 0", op(Operator::Plus, "____t", {str_p("x"), int_p(4)}), I(4)},
      {"div truncates", op(Operator::Div, "____t", {int_p(-7), int_p(2)}), I(-3)},
      {"min / -1", op(Operator::Div, "____t", {int_p(-2147483647 - 1), int_p(-1)}), I(-2147483648LL)},
      {"mod sign", op(Operator::Mod, "____t", {int_p(-7), int_p(2)}), I(-1)},
      {"min mod -1", op(Operator::Mod, "____t", {int_p(-2147483647 - 1), int_p(-1)}), I(0)},
      {"mod ignores float target", op(Operator::Mod, "f", {int_p(7), int_p(4)}), I(3)},
      {"shr", op(Operator::ShiftR, "____t", {int_p(-1), int_p(28)}), I(15)},
      {"shl mod 32", op(Operator::ShiftL, "____t", {int_p(1), int_p(33)}), I(2)},
      {"shl negative count", op(Operator::ShiftL, "____t", {int_p(1), int_p(-1)}), I(-2147483648LL)},
      {"or", op(Operator::Or, "____t", {int_p(12), int_p(3)}), I(15)},
      {"and", op(Operator::And, "____t", {int_p(12), int_p(6)}), I(4)},
      {"xor", op(Operator::Xor, "____t", {int_p(12), int_p(6)}), I(10)},
      {"neg float", op(Operator::Minus, "____t", {float_p(2.5)}), F(-2.5)},
      {"neg text", op(Operator::Minus, "____t", {str_p("abc")}), I(0)},
      {"neg min", op(Operator::Minus, "____t", {int_p(-2147483647 - 1)}), I(-2147483648LL)},
      {"unary plus copies", op(Operator::Plus, "____t", {str_p("k")}), S("k")},
      {"no operands", op(Operator::Plus, "____t", {}), I(0)},
      {"float div", op(Operator::Div, "____t", {float_p(1.0), float_p(4.0)}), F(0.25)},
      {"to", op(Operator::To, "____t", {flag_p(true)}), B(true)},
      {"to missing", op(Operator::To, "____t", {}), VmValue()},
      {"combo", op(Operator::ComboStr, "____t", {int_p(1), flag_p(true), str_p("x")}), S("1TRUEx")},
      {"combo none", op(Operator::ComboStr, "____t", {}), S("")},
      {"combo repairs split pair", op(Operator::ComboStr, "____t", {str_p("\xEE\x82\x82"), str_p("\xEE\x82\xA0")}),
       S("\xE3\x81\x82")},  // U+E082 U+E0A0 -> "あ"
      {"eq null empty", op(Operator::Equal, "____t", {var_p("undeclared"), str_p("")}), B(true)},
      {"eq null zero", op(Operator::Equal, "____t", {var_p("undeclared"), int_p(0)}), B(true)},
      {"big b a", op(Operator::Big, "____t", {str_p("b"), str_p("a")}), B(true)},
      {"nan eq", op(Operator::Equal, "____t", {float_p(nan), float_p(1.0)}), B(true)},
      {"nan neq", op(Operator::NEqual, "____t", {float_p(nan), float_p(1.0)}), B(false)},
      {"int low 32", op(Operator::Equal, "____t", {var_p("big"), int_p(1)}), B(true)},
      {"float domain", op(Operator::Small, "____t", {float_p(1.5), str_p("2")}), B(true)},
      {"int domain truncates text", op(Operator::Equal, "____t", {int_p(1), str_p("1.5")}), B(false)},
      {"bool domain", op(Operator::Big, "____t", {flag_p(true), int_p(0)}), B(true)},
      {"str domain eq bytes", op(Operator::Equal, "____t", {str_p("1"), int_p(1)}), B(true)},
      {"str domain eq differs", op(Operator::Equal, "____t", {str_p("01"), int_p(1)}), B(false)},
      {"int domain from int", op(Operator::Equal, "____t", {int_p(1), str_p("01")}), B(true)},
      {"Ａ before あ", op(Operator::Small, "____t", {str_p("\xEF\xBC\xA1"), str_p("\xE3\x81\x82")}), B(true)},
      {"あ after Ａ", op(Operator::EBig, "____t", {str_p("\xE3\x81\x82"), str_p("\xEF\xBC\xA1")}), B(true)},
      {"prefix first", op(Operator::ESmall, "____t", {str_p("ab"), str_p("abc")}), B(true)},
      {"ncr ordering", op(Operator::Big, "____t", {str_p("\xF0\x9F\x98\x80"), str_p("&#1")}), B(true)},
      {"none", op(Operator::None, "____t", {int_p(5)}), VmValue()},
  };
  // Both the result and vm.scratch are checked, because the last operation's value is also left in
  // scratch.
  for (const auto& c : cases) {
    auto r = eval({c.d});
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.what << ": got " << r->to_text();
    EXPECT_EQ(vm.scratch, c.want) << c.what;
  }
}

// Division checks for zero on the float path too, so a -0.0 divisor fails, and Mod with no
// operands also fails as division by zero. An array operand reports an Int expected, both in
// arithmetic and in comparison. Builtin ids 171 and 255 are outside the known set.
TEST_F(EvalTest, Failures) {
  vm.declare_variable("arr", 0, 0, VmValue::array({I(1)}));
  struct Case { const char* what; qrx::OpeData d; VmError want; };
  const Case cases[] = {
      {"int div 0", op(Operator::Div, "____t", {int_p(1), int_p(0)}), VmError::division_by_zero()},
      {"float div 0", op(Operator::Div, "____t", {float_p(1), float_p(-0.0)}), VmError::division_by_zero()},
      {"mod 0", op(Operator::Mod, "____t", {int_p(1), int_p(0)}), VmError::division_by_zero()},
      {"mod none", op(Operator::Mod, "____t", {}), VmError::division_by_zero()},
      {"array operand", op(Operator::Plus, "____t", {var_p("arr"), int_p(1)}), VmError::type_mismatch("Int", "Array")},
      {"array compare", op(Operator::Equal, "____t", {int_p(1), var_p("arr")}), VmError::type_mismatch("Int", "Array")},
      {"func without id", op(Operator::Func, "____t", {}), VmError::host("ocFunc missing func_id")},
      {"unknown builtin", tools::qx::func(171, "____t", {}), VmError::unimplemented("unknown builtin id 171")},
      {"builtin 255", tools::qx::func(255, "____t", {}), VmError::unimplemented("unknown builtin id 255")},
  };
  for (const auto& c : cases) {
    auto r = eval({c.d});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what << ": " << r.error().message();
  }
  EXPECT_EQ(VmError::host("ocFunc missing func_id").message(), "host error: ocFunc missing func_id");
  // A NaN divisor divides.
  auto nan_div = eval({op(Operator::Div, "____t", {float_p(1), float_p(std::nan(""))})});
  ASSERT_TRUE(nan_div);
  EXPECT_TRUE(std::isnan(nan_div->as_float()));
}

// Operations run in order and stop at the first error. The store to x stays, the store to y never
// happens, and scratch keeps 5 from the last operation that succeeded.
TEST_F(EvalTest, FailureStopsLaterOperationsAndKeepsEarlierStores) {
  vm.declare_variable("x", 1, 0, I(0));
  vm.declare_variable("y", 1, 0, I(0));
  auto r = eval({op(Operator::To, "x", {int_p(5)}), op(Operator::Div, "____t", {int_p(1), int_p(0)}),
                 op(Operator::To, "y", {int_p(6)})});
  ASSERT_FALSE(r);
  EXPECT_EQ(vm.read_variable("x"), I(5));
  EXPECT_EQ(vm.read_variable("y"), I(0));
  EXPECT_EQ(vm.scratch, I(5));
}

// Trace: ____1 = 10 + 5 = 15, ____2 = 15 * 3 = 45, out = 45 - 1 = 44. The ____ temporaries live as
// arg_bindings only while the list runs.
TEST_F(EvalTest, MultiOperationExpressionWithTemporaries) {
  vm.declare_variable("a", 1, 0, I(10));
  vm.declare_variable("out", 1, 0, I(0));
  // out = (a + 5) * 3 - 1
  auto r = eval({op(Operator::Plus, "____1", {var_p("a"), int_p(5)}), op(Operator::Mul, "____2", {var_p("____1"), int_p(3)}),
                 op(Operator::Minus, "out", {var_p("____2"), int_p(1)})});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, I(44));
  EXPECT_EQ(vm.read_variable("out"), I(44));
  EXPECT_TRUE(vm.arg_bindings.empty());  // temporaries dropped after success
  // @Temp reads scratch, which holds the last result, 44.
  EXPECT_TRUE(vm.read_system_var("@Temp", {}, host).value() == I(44));
}

// One operation list evaluated again and again, as a loaded script's are: each evaluation
// reads and writes the variables that the names mean at that moment.
TEST_F(EvalTest, KeptOperationsFollowScopesBindingsAndOwners) {
  vm.declare_variable("x", 1, 0, I(10));
  vm.declare_variable("out", 1, 0, I(0));
  // The same list is kept and run repeatedly, so x and out must be resolved on each evaluation
  // rather than once.
  const std::vector<qrx::OpeData> plus_one = {op(Operator::Plus, "out", {var_p("x"), int_p(1)})};
  auto run = [&](Vm& on) { return on.eval_ops(plus_one, host); };
  ASSERT_TRUE(run(vm));
  EXPECT_EQ(vm.read_variable("out"), I(11));

  // A local scope hides both names; the local "out" is a Float.
  vm.local_scopes.emplace_back();
  vm.declare_variable("x", 1, 2, I(100));
  vm.declare_variable("out", 2, 2, I(0));
  // The local x (100) and the Float out are found first, so out becomes 101.0. After the scope is
  // popped, the global out still holds 11, and a rerun reads the global x (10) again.
  ASSERT_TRUE(run(vm));
  EXPECT_EQ(vm.read_variable("out"), F(101.0));
  vm.local_scopes.pop_back();
  EXPECT_EQ(vm.read_variable("out"), I(11));
  ASSERT_TRUE(run(vm));
  EXPECT_EQ(vm.read_variable("out"), I(11));

  // A variable made again with another type and value.
  ASSERT_TRUE(vm.delete_variable("x"));
  // Type 4 holds a text here, and the text "41" parses as 41 in the addition, giving 42.
  vm.declare_variable("x", 4, 0, S("41"));
  ASSERT_TRUE(run(vm));
  EXPECT_EQ(vm.read_variable("out"), I(42));

  // Another machine evaluating the same operations uses its own variables.
  Vm other{256, 12000};
  other.declare_variable("x", 1, 0, I(1000));
  other.declare_variable("out", 1, 0, I(0));
  // The other machine reads its own x (1000) and writes its own out, and vm's out is untouched.
  ASSERT_TRUE(run(other));
  EXPECT_EQ(other.read_variable("out"), I(1001));
  ASSERT_TRUE(run(vm));
  EXPECT_EQ(vm.read_variable("out"), I(42));

  // A binding of a variable's own name comes before the variable, for reads and for writes.
  vm.declare_variable("y", 1, 0, I(50));
  // DimTo binds x and out as aliases of y, so out = x + 1 reads y and writes y: 50 becomes 51,
  // then 52 on the second pass. The global out keeps 42 because the bindings are dropped after
  // each evaluation.
  const std::vector<qrx::OpeData> through_alias = {op(Operator::DimTo, "x", {var_p("y")}),
                                                   op(Operator::DimTo, "out", {var_p("y")}),
                                                   op(Operator::Plus, "out", {var_p("x"), int_p(1)})};
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(vm.eval_ops(through_alias, host));
    EXPECT_EQ(vm.read_variable("y"), I(51 + pass));
    EXPECT_EQ(vm.read_variable("out"), I(42));
  }
  // Without the bindings, x again means the text "41", so out is 42.
  ASSERT_TRUE(run(vm));
  EXPECT_EQ(vm.read_variable("out"), I(42));
}

// When a list assigns ____arg, the result is that binding's value (9) rather than the last
// operation's (1), which still lands in scratch.
TEST_F(EvalTest, ArgResultIsReadAtTheEnd) {
  auto r = eval({op(Operator::To, "____arg", {int_p(9)}), op(Operator::To, "____x", {int_p(1)})});
  EXPECT_EQ(r.value(), I(9));
  EXPECT_EQ(vm.scratch, I(1));
  // A declared "____arg" variable would be read by every later expression; a binding never
  // survives, so it isn't.
  EXPECT_EQ(eval({op(Operator::To, "____x", {int_p(2)})}).value(), I(2));
  // A global slot named ____arg outlives the expression, so every later result becomes its value
  // (77).
  vm.global_slots.emplace("____arg", VarSlot::scalar(1, 0, I(77)));
  EXPECT_EQ(eval({op(Operator::To, "____x", {int_p(2)})}).value(), I(77));
}

// The 2x3 array is stored row-major, so element [1, 2] is data index 1 * 3 + 2 = 5. The Plus
// through the ____e alias writes 56 back into that element.
TEST_F(EvalTest, DimToAliasesAnElement) {
  vm.declare_variable("A", 1, 0, I(0));
  ASSERT_TRUE(declare_with_dims(*vm.find_var_slot_mut("A"), {2, 3}));
  vm.find_var_slot_mut("A")->data[5] = I(55);
  // ____e := &A[1, 2]; ____e := ____e + 1 goes through the alias into the element.
  auto r = eval({op(Operator::DimTo, "____e", {var_p("A"), int_p(1), int_p(2)}),
                 op(Operator::Plus, "____e", {var_p("____e"), int_p(1)})});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, I(56));
  EXPECT_EQ(vm.find_var_slot("A")->data[5], I(56));
  // A negative index counts as 0; a literal name works; a failed read gives Null.
  EXPECT_EQ(eval({op(Operator::DimTo, "____e", {str_p("A"), int_p(-4), int_p(-1)})}).value(), I(0));
  EXPECT_EQ(eval({op(Operator::DimTo, "____e", {var_p("A"), int_p(9), int_p(9)})}).value(), VmValue());
  EXPECT_EQ(eval({op(Operator::DimTo, "____e", {})}).value(), VmValue());
}

TEST_F(EvalTest, DimToSystemVariables) {
  vm.param_texts = {"p0", "p1"};
  // Index 1 of @ParamStr reads the second param_texts entry.
  EXPECT_EQ(eval({op(Operator::DimTo, "____p", {var_p("@ParamStr"), int_p(1)})}).value(), S("p1"));
  // A declared "@Result" array is addressed as a variable.
  vm.declare_variable("@Result", 1, 0, I(0));
  ASSERT_TRUE(declare_with_dims(*vm.find_var_slot_mut("@Result"), {3}));
  // After DimTo binds ____r to @Result[2], the To writes through into that element.
  ASSERT_TRUE(eval({op(Operator::DimTo, "____r", {var_p("@Result"), int_p(2)}), op(Operator::To, "____r", {int_p(8)})}));
  EXPECT_EQ(vm.find_var_slot("@Result")->data[2], I(8));
}

// A name the machine does not know is asked of the host as a system value, and @ScrWidth resolves
// to the host's screenwidth too. When the host fails, its error is returned unchanged.
TEST_F(EvalTest, OperandsFallBackToTheHost) {
  host.system_values["screenwidth"] = I(1024);
  EXPECT_EQ(eval({op(Operator::To, "____t", {var_p("screenwidth")})}).value(), I(1024));
  EXPECT_EQ(eval({op(Operator::To, "____t", {var_p("@ScrWidth")})}).value(), I(1024));
  host.fail("system_var", VmError::host("boom"));
  EXPECT_EQ(eval({op(Operator::To, "____t", {var_p("nothing")})}).error(), VmError::host("boom"));
}

// eval_condition_or_true treats a failure or an empty list as true. eval_optional_condition treats
// a failure, an empty list or a zero result as false.
TEST_F(EvalTest, ConditionHelpers) {
  const std::vector<qrx::OpeData> failing = {op(Operator::Div, "____t", {int_p(1), int_p(0)})};
  const std::vector<qrx::OpeData> zero = {op(Operator::To, "____t", {int_p(0)})};
  EXPECT_TRUE(eval_condition_or_true(vm, failing, host));
  EXPECT_FALSE(eval_condition_or_true(vm, zero, host));
  EXPECT_TRUE(eval_condition_or_true(vm, {}, host));
  EXPECT_FALSE(eval_optional_condition(vm, failing, host));
  EXPECT_FALSE(eval_optional_condition(vm, {}, host));
  EXPECT_FALSE(eval_optional_condition(vm, zero, host));
}

}  // namespace
}  // namespace brv::vm
