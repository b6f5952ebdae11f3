// The variable store: scopes, declared types, arrays and their element rules, argument
// bindings and aliases (cycles included), re-dimensioning with its cap, and the reset purges.
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"

#include "brenvoria/base/limits.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }
constexpr std::uint8_t kInt = 1, kFloat = 2, kStr = 4, kAlias = 0;
constexpr std::uint8_t kGlobal = 0, kAutoDelete = 1, kLocal = 2, kStatus = 3;

// A VM with A declared as an Int array of dims [2, 3] holding 0..5.
Vm vm_with_array() {
  Vm vm(256, 12000);
  vm.declare_variable("A", kInt, kGlobal, I(0));
  VarSlot& a = *vm.find_var_slot_mut("A");
  EXPECT_TRUE(declare_with_dims(a, {2, 3}));
  for (std::size_t i = 0; i < 6; ++i) a.data[i] = I(static_cast<std::int64_t>(i));
  return vm;
}

TEST(VarsTest, LocalHidesGlobalUntilItsScopeIsDropped) {
  Vm vm(256, 12000);
  vm.declare_variable("x", kInt, kGlobal, I(1));
  vm.local_scopes.emplace_back();
  vm.declare_variable("x", kInt, kLocal, I(2));
  vm.local_scopes.emplace_back();  // a call made from there still sees the local
  EXPECT_EQ(vm.read_variable("x"), I(2));
  vm.local_scopes.pop_back();
  vm.local_scopes.pop_back();
  EXPECT_EQ(vm.read_variable("x"), I(1));
  // Without a call, Local declares a global.
  vm.declare_variable("y", kInt, kLocal, I(3));
  EXPECT_TRUE(vm.global_slots.contains("y"));
  // Names are exact bytes.
  EXPECT_FALSE(vm.read_variable("X").has_value());
}

// Look-ups by name are cached; each change below comes after the same name was looked up, and
// each must be seen, including changes made straight on the public maps and in a copied Vm.
TEST(VarsTest, NameLookupsSeeEveryChangeOfTheStore) {
  Vm vm(256, 12000);
  EXPECT_FALSE(vm.read_variable("x").has_value());  // a cached miss
  vm.declare_variable("x", kInt, kGlobal, I(1));
  EXPECT_EQ(vm.read_variable("x"), I(1));
  vm.local_scopes.emplace_back();
  vm.local_scopes.back().emplace("x", VarSlot::scalar(kInt, kLocal, I(2)));
  EXPECT_EQ(vm.read_variable("x"), I(2));
  vm.local_scopes.pop_back();
  EXPECT_EQ(vm.read_variable("x"), I(1));
  vm.global_slots.erase("x");
  EXPECT_FALSE(vm.read_variable("x").has_value());
  vm.global_slots.insert_or_assign("x", VarSlot::scalar(kInt, kGlobal, I(3)));
  EXPECT_EQ(vm.read_variable("x"), I(3));

  Vm copy = vm;
  ASSERT_TRUE(copy.assign_variable("x", I(4)));
  EXPECT_EQ(copy.read_variable("x"), I(4));
  EXPECT_EQ(vm.read_variable("x"), I(3));
  vm.global_slots = SlotMap{};
  EXPECT_FALSE(vm.read_variable("x").has_value());
  EXPECT_EQ(copy.read_variable("x"), I(4));
}

TEST(VarsTest, DeclarationKeepsStatusAndReplacesGlobal) {
  Vm vm(256, 12000);
  vm.declare_variable("s", kInt, kStatus, I(7));
  vm.declare_variable("s", kInt, kStatus, I(9));
  EXPECT_EQ(vm.read_variable("s"), I(7));
  vm.declare_variable("g", kInt, kGlobal, I(7));
  vm.declare_variable("g", kInt, kGlobal, I(9));
  EXPECT_EQ(vm.read_variable("g"), I(9));
  // An initial value that cannot become the type gives the default; codes above 4 are Str.
  vm.declare_variable("f", kFloat, kGlobal, VmValue::array({I(1)}));
  EXPECT_EQ(vm.read_variable("f"), VmValue::flt(0.0));
  vm.declare_variable("t", 9, kGlobal, I(5));
  EXPECT_EQ(vm.read_variable("t"), S("5"));
}

TEST(VarsTest, AssignmentToDeclaredTypes) {
  struct Case { std::uint8_t type; VmValue value; std::optional<VmValue> want; };
  const Case cases[] = {
      {kInt, I(2147483648LL), I(-2147483648LL)},
      {kInt, VmValue::flt(3e9), I(2147483647)},
      {kInt, VmValue::flt(2.5), I(2)},
      {kInt, S("x"), I(0)},
      {kInt, VmValue::array({I(1)}), std::nullopt},  // fails, old value stays
      {kAlias, VmValue::array({I(1)}), VmValue::array({I(1)})},
      {kStr, I(12), S("12")},
  };
  for (const auto& c : cases) {
    Vm vm(256, 12000);
    vm.declare_variable("v", c.type, kGlobal, I(42));
    auto r = vm.assign_variable("v", c.value);
    if (c.want) {
      ASSERT_TRUE(r) << c.value.to_text();
      EXPECT_EQ(vm.read_variable("v"), *c.want);
    } else {
      EXPECT_EQ(r.error(), VmError::type_mismatch("Int", "Array"));
      EXPECT_EQ(vm.read_variable("v"), I(42));
    }
  }
  // A variable created by assignment of an Array is typed Str but holds the Array.
  Vm vm(256, 12000);
  ASSERT_TRUE(vm.assign_variable("n", VmValue::array({I(1)})));
  EXPECT_EQ(vm.find_var_slot("n")->var_type, kStr);
  EXPECT_EQ(vm.read_variable("n"), VmValue::array({I(1)}));
  ASSERT_TRUE(vm.assign_variable("m", VmValue()));
  EXPECT_EQ(vm.find_var_slot("m")->var_type, kInt);
}

TEST(VarsTest, ArrayElementRules) {
  Vm vm = vm_with_array();
  struct Case { IndexList idx; std::optional<std::int64_t> value; std::int64_t err_index; std::uint64_t err_len; };
  const Case cases[] = {
      {{1, 2}, 5, 0, 0},
      {{0, 0}, 0, 0, 0},
      {{2, 0}, std::nullopt, 2, 2},
      {{0, 3}, std::nullopt, 3, 3},
      {{0}, std::nullopt, 0, 2},
      {{}, std::nullopt, 0, 2},
      {{1, 2, 0}, std::nullopt, 1, 2},
  };
  for (const auto& c : cases) {
    auto r = vm.read_alias("A", c.idx);
    if (c.value) {
      EXPECT_EQ(r.value(), I(*c.value));
    } else {
      EXPECT_EQ(r.error(), VmError::index_out_of_bounds(c.err_index, c.err_len));
    }
  }
  EXPECT_EQ(vm.read_variable("A"), I(0));  // alone: the first element
  const IndexList one_two = {1, 2};
  ASSERT_TRUE(vm.assign_element("A", one_two, S("9")));
  EXPECT_EQ(vm.read_alias("A", one_two).value(), I(9));
  ASSERT_TRUE(vm.assign_variable("A", I(7)));  // the whole array becomes a scalar
  EXPECT_TRUE(vm.find_var_slot("A")->dims.empty());
  EXPECT_EQ(vm.find_var_slot("A")->data, std::vector<VmValue>{I(7)});
}

TEST(VarsTest, ScalarIndexRulesAndShortData) {
  Vm vm(256, 12000);
  vm.declare_variable("s", kInt, kGlobal, I(4));
  EXPECT_EQ(vm.read_alias("s", IndexList{0}).value(), I(4));
  EXPECT_EQ(vm.read_alias("s", IndexList{1}).error(), VmError::index_out_of_bounds(1, 1));
  EXPECT_EQ(vm.read_alias("nope", {}).error(), VmError::undefined_variable("nope"));
  // Data shorter than the dimensions promise (a damaged save) is an error, not a read past the end.
  VarSlot damaged;
  damaged.dims = {4, 4};
  damaged.data = {I(1), I(2)};
  EXPECT_EQ(flat_element_index(damaged, IndexList{3, 3}).error(), VmError::index_out_of_bounds(15, 2));
  // Dimensions whose product passes 64 bits: only index 0 of the outer dimension is reachable.
  VarSlot huge;
  huge.dims = {1ull << 40, 1ull << 40};
  huge.data = {I(1)};
  EXPECT_EQ(flat_element_index(huge, IndexList{0, 0}).value()->as_int(), 1);
  EXPECT_EQ(flat_element_index(huge, IndexList{1ull << 30, 1}).error().kind, VmError::Kind::IndexOutOfBounds);
}

TEST(VarsTest, Redimensioning) {
  struct Case { std::vector<std::uint64_t> dims; std::vector<std::int64_t> want; };
  const Case cases[] = {
      {{3, 2}, {1, 2, 3, 4, 5, 6}},
      {{2}, {1, 2}},
      {{8}, {1, 2, 3, 4, 5, 6, 0, 0}},
      {{}, {1}},
  };
  for (const auto& c : cases) {
    VarSlot slot = VarSlot::scalar(kInt, kGlobal, I(0));
    ASSERT_TRUE(declare_with_dims(slot, {2, 3}));
    for (std::size_t i = 0; i < 6; ++i) slot.data[i] = I(static_cast<std::int64_t>(i + 1));
    ASSERT_TRUE(declare_with_dims(slot, c.dims));
    std::vector<VmValue> want;
    for (auto v : c.want) want.push_back(I(v));
    EXPECT_EQ(slot.data, want);
    EXPECT_EQ(slot.dims, c.dims);
  }
  VarSlot empty_str = VarSlot::scalar(kStr, kGlobal, S(""));
  empty_str.data.clear();
  ASSERT_TRUE(declare_with_dims(empty_str, {}));
  EXPECT_EQ(empty_str.data, std::vector<VmValue>{S("")});
}

TEST(VarsTest, OversizedArrayIsRefusedBeforeAllocating) {
  // Under AddressSanitizer an attempt to allocate these would abort the test.
  const std::vector<std::vector<std::uint64_t>> too_big = {
      {1ull << 40, 1ull << 40},                          // product overflows 64 bits
      {1ull << 62},                                      // far past the cap
      {base::limits::kMaxScriptArrayElements + 1},       // one past the cap
      {2, base::limits::kMaxScriptArrayElements / 2 + 1},
  };
  for (const auto& dims : too_big) {
    VarSlot slot = VarSlot::scalar(kInt, kGlobal, I(3));
    auto r = declare_with_dims(slot, dims);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, VmError::Kind::IndexOutOfBounds);
    EXPECT_EQ(r.error().count(), base::limits::kMaxScriptArrayElements);
    EXPECT_EQ(slot.data, std::vector<VmValue>{I(3)});  // unchanged
    EXPECT_TRUE(slot.dims.empty());
  }
  VarSlot at_cap = VarSlot::scalar(kInt, kGlobal, I(3));
  EXPECT_TRUE(declare_with_dims(at_cap, {base::limits::kMaxScriptArrayElements}));
}

TEST(VarsTest, AliasBindings) {
  Vm vm = vm_with_array();
  vm.bind_argument("all", AliasTarget{"A", {}});
  vm.bind_argument("one", AliasTarget{"A", {1, 2}});
  EXPECT_EQ(vm.read_alias("all", IndexList{1, 2}).value(), I(5));
  EXPECT_EQ(vm.read_alias("one", {}).value(), I(5));
  EXPECT_EQ(vm.read_alias("one", IndexList{0, 0}).value(), I(0));  // the caller's indices win
  EXPECT_EQ(vm.read_variable("one"), I(5));
  ASSERT_TRUE(vm.assign_variable("one", I(50)));
  EXPECT_EQ(vm.read_alias("A", IndexList{1, 2}).value(), I(50));
  // A chain of aliases.
  vm.bind_argument("two", AliasTarget{"one", {}});
  EXPECT_EQ(vm.read_variable("two"), I(50));
  // A value binding reads with no index or index 0 only.
  vm.bind_argument("val", VmValue(I(8)));
  EXPECT_EQ(vm.read_alias("val", IndexList{0}).value(), I(8));
  EXPECT_EQ(vm.read_alias("val", IndexList{2}).error(), VmError::index_out_of_bounds(2, 1));
  // Re-binding replaces the target.
  vm.bind_argument("val", VmValue(I(9)));
  EXPECT_EQ(vm.read_variable("val"), I(9));
  EXPECT_EQ(vm.arg_bindings.size(), 4u);
}

TEST(VarsTest, AliasCycleFailsInsteadOfLooping) {
  Vm vm(256, 12000);
  vm.bind_argument("self", AliasTarget{"self", {}});
  vm.bind_argument("p", AliasTarget{"q", {}});
  vm.bind_argument("q", AliasTarget{"r", {}});
  vm.bind_argument("r", AliasTarget{"p", {1}});
  for (const char* name : {"self", "p", "q"}) {
    EXPECT_EQ(vm.read_alias(name, {}).error().kind, VmError::Kind::UndefinedVariable) << name;
    EXPECT_EQ(vm.assign_element(name, {}, I(1)).error().kind, VmError::Kind::UndefinedVariable) << name;
    EXPECT_EQ(vm.assign_variable(name, I(1)).error().kind, VmError::Kind::UndefinedVariable) << name;
    EXPECT_FALSE(vm.read_variable(name).has_value()) << name;
  }
  EXPECT_EQ(vm.read_alias("p", {}).error(), VmError::undefined_variable("p"));
}

TEST(VarsTest, TemporaryNamesBecomeBindings) {
  Vm vm(256, 12000);
  ASSERT_TRUE(vm.assign_variable("____t", I(5)));
  EXPECT_TRUE(vm.global_slots.empty());
  EXPECT_EQ(vm.read_variable("____t"), I(5));
  ASSERT_TRUE(vm.assign_variable("____t", I(6)));
  EXPECT_EQ(vm.arg_bindings.size(), 1u);
  EXPECT_EQ(vm.read_variable("____t"), I(6));
  EXPECT_FALSE(vm.delete_variable("____t"));
  // A value binding without the prefix is passed over: the assignment creates a global.
  vm.bind_argument("plain", VmValue(I(1)));
  ASSERT_TRUE(vm.assign_variable("plain", I(2)));
  EXPECT_EQ(vm.find_var_slot("plain")->data.front(), I(2));
}

TEST(VarsTest, SystemMapIsConsultedLastAndAssignedUnconverted) {
  Vm vm(256, 12000);
  vm.system_vars.emplace("k", I(1));
  EXPECT_EQ(vm.read_variable("k"), I(1));
  ASSERT_TRUE(vm.assign_variable("k", S("two")));
  EXPECT_EQ(vm.system_vars.at("k"), S("two"));
  EXPECT_TRUE(vm.global_slots.empty());
}

TEST(VarsTest, DeleteTouchesInnermostScopeThenGlobals) {
  Vm vm(256, 12000);
  vm.declare_variable("x", kInt, kGlobal, I(1));
  vm.local_scopes.emplace_back();
  vm.local_scopes.back().emplace("y", VarSlot::scalar(kInt, kLocal, I(2)));
  vm.local_scopes.emplace_back();
  EXPECT_FALSE(vm.delete_variable("y"));  // an outer scope is not touched
  EXPECT_TRUE(vm.delete_variable("x"));
  EXPECT_FALSE(vm.delete_variable("x"));
}

TEST(VarsTest, ResetPurges) {
  auto fill = [](Vm& vm) {
    vm.declare_variable("g", kInt, kGlobal, I(1));
    vm.declare_variable("a", kInt, kAutoDelete, I(1));
    vm.declare_variable("s", kInt, kStatus, I(1));
    vm.local_scopes.emplace_back();
    vm.var_stack.emplace_back();
    vm.bind_argument("b", VmValue(I(1)));
    vm.system_vars.emplace("@X", I(1));
  };
  Vm pc(256, 12000);
  fill(pc);
  pc.reset_auto_delete();
  EXPECT_TRUE(pc.global_slots.contains("g"));
  EXPECT_FALSE(pc.global_slots.contains("a"));
  EXPECT_TRUE(pc.global_slots.contains("s"));
  EXPECT_TRUE(pc.local_scopes.empty());
  EXPECT_TRUE(pc.arg_bindings.empty());
  EXPECT_EQ(pc.var_stack.size(), 1u);

  Vm full(256, 12000);
  fill(full);
  full.reset_variables();
  EXPECT_EQ(full.global_slots.size(), 1u);
  EXPECT_TRUE(full.global_slots.contains("s"));
  EXPECT_TRUE(full.var_stack.empty());
  EXPECT_EQ(full.system_vars.size(), 1u);
}

}  // namespace
}  // namespace brv::vm

namespace brv::vm {
namespace {

TEST(VarsTest, NameOrderIsByteOrder) {
  const std::vector<std::string> names = {"", "a", "ab", "aaaaaaaa", "aaaaaaaab", "aaaaaaab", "b", "B", "\xC3\xA9",
                                          "\x7F", "aaaaaaaa\xFF", "aaaaaaaa\x01", "zzzzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzzy"};
  for (const auto& x : names) {
    for (const auto& y : names) EXPECT_EQ(NameLess{}(x, y), x < y) << x << " vs " << y;
  }
}

}  // namespace
}  // namespace brv::vm
