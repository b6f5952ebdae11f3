// Calc expression texts: tokens, precedence, 32-bit arithmetic, texts, assignments, builtin
// calls by name, the error texts, and the nesting bound against hostile inputs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/calc.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

// Each test gets a fresh VM and mock host, and calc evaluates a text against both, so variables
// set by one call are seen by the next within the same test.
struct CalcTest : ::testing::Test {
  tools::MockHost host;
  Vm vm{256, 12000};
  std::expected<VmValue, VmError> calc(std::string_view text) { return vm.eval_calc_text(text, host); }
};

TEST_F(CalcTest, EdgeTable) {
  struct Case {
    const char* text;
    VmValue expected;
  };
  // Worked cases: a blank text gives 0; text after a complete expression is ignored, so "1 2"
  // gives 1; a missing close paren is tolerated. Integer division truncates toward zero (-7 / 2 is
  // -3), and a remainder takes the sign of the dividend (7 % -3 is 1). Integer results and
  // literals wrap at 32 bits: 65536 * 65536 is 2^32, which gives 0. "1 << 2 + 1" gives 8, so +
  // binds tighter than <<. "-1 >> 1" gives 2147483647, so the shift fills with zeros, and "1 <<
  // 33" gives 2. A string on either side of + joins the texts.
  const Case cases[] = {
      {"", VmValue::integer(0)},
      {"   \t", VmValue::integer(0)},
      {"1 2", VmValue::integer(1)},
      {"(1 + 2", VmValue::integer(3)},
      {"7 / 2", VmValue::integer(3)},
      {"-7 / 2", VmValue::integer(-3)},
      {"7 % -3", VmValue::integer(1)},
      {"-7 % 3", VmValue::integer(-1)},
      {"7.0 / 2", VmValue::flt(3.5)},
      {"7.5 % 2", VmValue::integer(0)},
      {"2147483647 + 1", VmValue::integer(INT32_MIN)},
      {"-2147483648 / -1", VmValue::integer(INT32_MIN)},
      {"5 % -1", VmValue::integer(0)},
      {"-(-2147483648)", VmValue::integer(INT32_MIN)},
      {"65536 * 65536", VmValue::integer(0)},
      {"1 + 2 * 3", VmValue::integer(7)},
      {"1 << 2 + 1", VmValue::integer(8)},
      {"1 == 1 & 2 == 2", VmValue::integer(1)},
      {"-1 >> 1", VmValue::integer(2147483647)},
      {"1 << 33", VmValue::integer(2)},
      {"6 ^ 3 | 8", VmValue::integer(13)},
      {"!0", VmValue::boolean(true)},
      {"- '5'", VmValue::integer(-5)},
      {"-2.5", VmValue::flt(-2.5)},
      {"+-+3", VmValue::integer(-3)},
      {"'a' + 1", VmValue::str("a1")},
      {"1 + 'a'", VmValue::str("1a")},
      {"1.5 + 'x'", VmValue::str("1.5x")},
      {"TRUE + 1", VmValue::integer(2)},
      {"true", VmValue()},
      {"1 <> 2", VmValue::boolean(true)},
      {"2 <= 1", VmValue::boolean(false)},
      {"'b' > 'a'", VmValue::boolean(true)},
      {"1e3", VmValue::integer(1)},
      {"$ff", VmValue::integer(255)},
      {"0x10", VmValue::integer(16)},
      {"1.", VmValue::flt(1.0)},
      {"2147483648", VmValue::integer(INT32_MIN)},
      {"4294967296", VmValue::integer(0)},
      {"'it\\'s'", VmValue::str("it's")},
      {"'a\\tb'", VmValue::str("a\tb")},
      {"\"say 'hi'\"", VmValue::str("say 'hi'")},
      {"'abc", VmValue::str("abc")},
      {"'a\\", VmValue::str("a\\")},
      {".5", VmValue()},
  };
  // Every case must evaluate without error and give a value equal to the expected one, kind
  // included, so integer 1 and boolean true are told apart.
  for (const auto& c : cases) {
    auto r = calc(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

// Parse failures come back as Host errors that print the offending token as Some(...), or as None
// once the input has run out; a divisor of 0.2 in a modulo counts as zero, just as 0 does.
TEST_F(CalcTest, Errors) {
  struct Case {
    const char* text;
    VmError::Kind kind;
    const char* message;  // empty: only the kind is checked
  };
  const Case cases[] = {
      {"1 / 0", VmError::Kind::DivisionByZero, "division or modulo by zero"},
      {"1.0 / 0", VmError::Kind::DivisionByZero, "division or modulo by zero"},
      {"1 % 0.2", VmError::Kind::DivisionByZero, "division or modulo by zero"},
      {"*3", VmError::Kind::Host, "host error: unexpected Calc token: Some(Star)"},
      {"1 +", VmError::Kind::Host, "host error: unexpected Calc token: None"},
      {")", VmError::Kind::Host, "host error: unexpected Calc token: Some(RParen)"},
      {"5 = a", VmError::Kind::TypeMismatch, "type mismatch: expected assignable target, got expression"},
      {"0x", VmError::Kind::TypeMismatch, ""},
      {"99999999999999999999", VmError::Kind::TypeMismatch, ""},
      {"nosuch(1)", VmError::Kind::Unimplemented, ""},
  };
  for (const auto& c : cases) {
    auto r = calc(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text << ": " << r.error().message();
    if (*c.message != 0) {
      EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
  }
  // The error's text() for an unknown builtin holds only the name in quotes, apart from the full
  // message.
  auto r = calc("nosuch(1)");
  EXPECT_EQ(r.error().text(), "Calc builtin 'nosuch'");
}

// An assignment gives back the assigned value, and a chain such as "x = y = 3" sets both
// variables. The comma is not an operator, so only the first assignment in "b = 2, a = ..." runs.
// "@Temp" writes the VM's scratch value, not a named variable, and a name the VM lacks is then
// looked up among the host's system values.
TEST_F(CalcTest, AssignmentsAndVariables) {
  auto a = calc("a = 5");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, VmValue::integer(5));
  EXPECT_EQ(vm.read_variable("a"), VmValue::integer(5));
  EXPECT_EQ(*calc("a == 5"), VmValue::boolean(true));
  EXPECT_EQ(*calc("x = y = 3"), VmValue::integer(3));
  EXPECT_EQ(vm.read_variable("x"), VmValue::integer(3));
  EXPECT_EQ(vm.read_variable("y"), VmValue::integer(3));
  EXPECT_EQ(*calc("b = 2, a = b * 3 + 1"), VmValue::integer(2));  // later tokens are ignored
  EXPECT_EQ(*calc("a = b * 3 + 1"), VmValue::integer(7));
  ASSERT_TRUE(calc("@Temp = 'scratch'"));
  EXPECT_EQ(vm.scratch, VmValue::str("scratch"));
  host.system_values["fromhost"] = VmValue::integer(42);
  EXPECT_EQ(*calc("fromhost + 1"), VmValue::integer(43));
  // An error stops evaluation; assignments before it stay made.
  EXPECT_FALSE(calc("(c = 1) + 1 / 0"));
  EXPECT_EQ(vm.read_variable("c"), VmValue::integer(1));
}

// The array slot is built by hand as a scalar whose dims and data are then set. arr[-4] is read as
// arr[0], so 20 + 10 gives 30, while arr[3], one past the end, is refused rather than clamped.
// "@ParamStr[n]" reads the VM's param_texts.
TEST_F(CalcTest, ElementsAndParameters) {
  VarSlot arr = VarSlot::scalar(1, 0, VmValue::integer(0));
  arr.dims = {3};
  arr.data = {VmValue::integer(10), VmValue::integer(20), VmValue::integer(30)};
  vm.global_slots.insert_or_assign("arr", arr);
  EXPECT_EQ(*calc("arr[1] + arr[-4]"), VmValue::integer(30));  // negative indices become 0
  ASSERT_TRUE(calc("arr[2] = 7"));
  EXPECT_EQ(*calc("arr[2]"), VmValue::integer(7));
  auto out = calc("arr[3]");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, VmError::Kind::IndexOutOfBounds);
  vm.param_texts = {"zero", "one"};
  EXPECT_EQ(*calc("@ParamStr[1]"), VmValue::str("one"));
}

TEST_F(CalcTest, BuiltinsAreCalledByName) {
  // Names are trimmed and case-blind; arguments are evaluated before the call, so a failing
  // argument wins over the builtin.
  auto r = calc("MAX(1, 2");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, VmValue::integer(2));
  auto bad_arg = calc("max(1 / 0, 2)");
  ASSERT_FALSE(bad_arg);
  EXPECT_EQ(bad_arg.error().kind, VmError::Kind::DivisionByZero);
}

// The seven tokens show that 0x1F becomes Int(31), that upper-case TRUE becomes a Bool, and that a
// double quote inside a string is escaped in the token's text form.
TEST_F(CalcTest, TokensAndTheirTextForms) {
  auto t = tokenize_calc("a1 <> 0x1F 2.5 'q\"' TRUE >>");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 7u);
  EXPECT_EQ(calc_token_text((*t)[0]), "Ident(\"a1\")");
  EXPECT_EQ(calc_token_text((*t)[1]), "NotEq");
  EXPECT_EQ(calc_token_text((*t)[2]), "Int(31)");
  EXPECT_EQ(calc_token_text((*t)[3]), "Float(2.5)");
  EXPECT_EQ(calc_token_text((*t)[4]), "Str(\"q\\\"\")");
  EXPECT_EQ(calc_token_text((*t)[5]), "Bool(true)");
  EXPECT_EQ(calc_token_text((*t)[6]), "Shr");
}

// Four shapes are each 100,000 levels deep: brackets, prefix minus signs, chained assignments and
// a long flat sum. Each must fail with the host error carrying kCalcTooDeep instead of overflowing
// the stack. calc_nesting must be back at 0 afterwards, so that a failed call does not leave depth
// counted against the next one.
TEST_F(CalcTest, DeepNestingFailsInsteadOfCrashing) {
  const std::size_t n = 100'000;
  const std::string parens = std::string(n, '(') + "1" + std::string(n, ')');
  const std::string minus = std::string(n, '-') + "1";
  std::string assigns;
  for (std::size_t i = 0; i < n; ++i) assigns += "a=";
  assigns += "1";
  std::string sum = "1";
  for (std::size_t i = 0; i < n; ++i) sum += "+1";
  for (const std::string* text : std::initializer_list<const std::string*>{&parens, &minus, &assigns, &sum}) {
    auto r = calc(*text);
    ASSERT_FALSE(r) << text->substr(0, 10);
    EXPECT_EQ(r.error(), VmError::host(std::string(kCalcTooDeep)));
    EXPECT_EQ(vm.calc_nesting, 0u);
  }
  // Within the bound nesting works.
  const std::uint32_t ok = base::limits::kMaxCalcNesting / 2;
  EXPECT_EQ(*calc(std::string(ok, '(') + "4" + std::string(ok, ')')), VmValue::integer(4));
  EXPECT_EQ(*calc(std::string(ok, '-') + "4"), VmValue::integer(4));
}

}  // namespace
}  // namespace brv::vm
