// Array builtins, each case run on a fresh VM both as a compiled builtin call and through Calc
// text: the result and the variables afterwards (type, scope, dimensions and elements). Also the
// conventions the list builtins share (counts, types of new variables, finding or creating the
// target), the refusals of arrays past the element cap, and conversion errors that keep what
// was changed before them.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/base/limits.h"
#include "builtin_roads.h"
#include "builtins/arrays.h"

namespace brv::vm {
namespace {

using test::Arg;
using test::Var;

using test::B;
using test::F;
using test::I;
using test::S;
// Builds an array value; the tests use it as an element that neither Int nor Float conversion
// accepts.
VmValue L(VmValue::ArrayData v) { return VmValue::array(std::move(v)); }

// 2^62, a start or count far beyond every array used here that still fits a positive int64.
constexpr std::int64_t k2p62 = std::int64_t{1} << 62;

// Type and scope are stored as their uint8 codes, matching how the VM keeps them. The scope
// defaults to Global because cases are seeded into global_slots.
VarSlot slot(VarType t, std::vector<std::uint64_t> dims, std::vector<VmValue> data, VarScope scope = VarScope::Global) {
  VarSlot s;
  s.var_type = static_cast<std::uint8_t>(t);
  s.scope = static_cast<std::uint8_t>(scope);
  s.dims = std::move(dims);
  s.data = std::move(data);
  return s;
}
// A scalar has no dims and exactly one element.
VarSlot scalar(VarType t, VmValue v) { return slot(t, {}, {std::move(v)}); }
// A list is one dimension whose size equals its element count.
VarSlot list(VarType t, std::vector<VmValue> data) {
  const std::uint64_t n = data.size();
  return slot(t, {n}, std::move(data));
}

using Vars = std::vector<std::pair<std::string, VarSlot>>;

// One call and its expectations. The variables in before are seeded as globals. want holds either
// the exact result or only the error kind expected.
struct Case {
  const char* what;
  Vars before;
  const char* name;
  std::vector<Arg> args;
  std::variant<VmValue, VmError::Kind> want;  // the result, or the kind of error
  Vars after;                           // each variable as it must stand afterwards
  std::vector<std::string> absent = {};  // names that must not exist afterwards
};

class ArrayBuiltinsTest : public ::testing::Test {
 protected:
  // Runs every case on both roads, each on a VM of its own.
  static void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      for (const test::Road road : test::kRoads) {
        SCOPED_TRACE(fmt::format("{} ({})", c.what, test::road_name(road)));
        // A fresh VM and host for each road means nothing left by one road or case can affect
        // another.
        Vm vm{256, 12000};
        tools::MockHost host;
        // Variables are placed straight into global_slots, bypassing every builtin.
        for (const auto& [n, s] : c.before) vm.global_slots.insert_or_assign(n, s);
        const auto got = test::call_on(road, vm, host, c.name, c.args);
        // For an expected error only the kind is compared; the message is printed when the kind
        // differs.
        if (const auto* kind = std::get_if<VmError::Kind>(&c.want)) {
          ASSERT_FALSE(got.has_value());
          EXPECT_EQ(got.error().kind, *kind) << got.error().message();
        } else {
          // The message is streamed only on failure, when got holds an error, so calling error()
          // there is valid.
          ASSERT_TRUE(got.has_value()) << got.error().message();
          EXPECT_EQ(*got, std::get<VmValue>(c.want));
        }
        for (const auto& [n, s] : c.after) {
          // The whole slot is compared, so type, scope, dims and data must all match.
          const VarSlot* found = vm.find_var_slot(n);
          ASSERT_NE(found, nullptr) << n;
          EXPECT_EQ(*found, s) << n;
        }
        for (const auto& n : c.absent) EXPECT_EQ(vm.find_var_slot(n), nullptr) << n;
      }
    }
  }
};

// The count rules read off the table. Null, negatives, NaN, -inf and non-numeric text give 0.
// Floats round half to even, so 2.5 gives 2 and 3.5 gives 4. Huge floats clamp to 2147483647. true
// gives 1, and a list gives its length.
TEST(ArrayConventionsTest, CountsTypesAndTargets) {
  const std::pair<VmValue, std::int64_t> counts[] = {
      {VmValue(), 0},       {I(-3), 0},         {I(k2p62), k2p62},   {F(2.5), 2},      {F(3.5), 4},
      {F(-0.5), 0},         {F(1e300), 2147483647}, {F(std::numeric_limits<double>::quiet_NaN()), 0},
      {F(-std::numeric_limits<double>::infinity()), 0}, {B(true), 1}, {S("12"), 12}, {S("-4"), 0},
      {S("x"), 0},          {L({I(1), I(2)}), 2},
  };
  for (const auto& [v, want] : counts) EXPECT_EQ(value_to_count(v), want) << v.to_text();

  // New variables are typed by value kind. Null becomes Int, and list and structure values become
  // Str.
  const std::pair<VmValue, VarType> types[] = {
      {VmValue(), VarType::Int}, {I(1), VarType::Int},  {F(1), VarType::Float},
      {B(true), VarType::Bool},  {S("a"), VarType::Str}, {L({}), VarType::Str},
      {VmValue::structure({}), VarType::Str},
  };
  for (const auto& [v, want] : types) EXPECT_EQ(var_type_for_value(v), want) << value_kind_name(v.kind());

  Vm vm{256, 12000};
  // A missing name is created as an empty one-dimensional global array of the requested type, with
  // dims {0} and no data.
  VarSlot& made = ensure_array_variable(vm, "n", VarType::Float);
  EXPECT_EQ(made, slot(VarType::Float, {0}, {}));
  // A local scope is pushed so the lookup is shown to reach locals as well as globals.
  vm.local_scopes.emplace_back();
  vm.local_scopes.back().insert_or_assign("loc", scalar(VarType::Bool, B(true)));
  // An existing variable, local ones included, is returned as it is, its type kept.
  VarSlot& found = ensure_array_variable(vm, "loc", VarType::Str);
  // Same address: the reference points into the local slot itself, not a copy.
  EXPECT_EQ(&found, vm.find_var_slot_mut("loc"));
  EXPECT_EQ(found.var_type, static_cast<std::uint8_t>(VarType::Bool));
}

// getarraysize returns the element count, one dimension's size, or with a negative argument the
// number of dimensions; scalars, literals and a missing argument give 0. SetArray keeps elements
// in flat order and takes its sizes through the count rules. For example, sizes 2 and 1.5 become
// dims {2,2}, keeping the first four elements.
TEST_F(ArrayBuiltinsTest, MeasureAndDimension) {
  const VarSlot grid = slot(VarType::Int, {3, 4}, std::vector<VmValue>(12, I(0)));
  const VarSlot five = list(VarType::Int, {I(1), I(2), I(3), I(4), I(5)});
  run({
      {"size of a grid", {{"g", grid}}, "getarraysize", {Var{"g"}}, I(12), {}},
      {"dimension 0", {{"g", grid}}, "getarraysize", {Var{"g"}, std::int64_t{0}}, I(3), {}},
      {"dimension 1", {{"g", grid}}, "getarraysize", {Var{"g"}, std::int64_t{1}}, I(4), {}},
      {"dimension past the last", {{"g", grid}}, "getarraysize", {Var{"g"}, std::int64_t{2}}, I(0), {}},
      {"negative: dimension count", {{"g", grid}}, "getarraysize", {Var{"g"}, std::int64_t{-1}}, I(2), {}},
      {"scalar", {{"s", scalar(VarType::Int, I(4))}}, "getarraysize", {Var{"s"}}, I(0), {}},
      {"literal", {}, "getarraysize", {std::int64_t{5}}, I(0), {}},
      {"no argument", {}, "getarraysize", {}, I(0), {}},
      {"new name: global Str array", {}, "SetArray", {Var{"a"}, std::int64_t{2}, std::int64_t{3}}, B(true),
       {{"a", slot(VarType::Str, {2, 3}, std::vector<VmValue>(6, S("")))}}},
      {"no sizes: scalar of the first element", {{"a", list(VarType::Str, {S("x"), S("y")})}}, "SetArray",
       {Var{"a"}}, B(true), {{"a", scalar(VarType::Str, S("x"))}}},
      {"no sizes on an empty array: the default", {{"a", slot(VarType::Float, {0}, {})}}, "SetArray", {Var{"a"}},
       B(true), {{"a", scalar(VarType::Float, F(0))}}},
      {"shrink keeps the leading elements", {{"a", five}}, "SetArray", {Var{"a"}, std::int64_t{3}}, B(true),
       {{"a", list(VarType::Int, {I(1), I(2), I(3)})}}},
      {"grow pads with the default", {{"a", five}}, "SetArray", {Var{"a"}, std::int64_t{7}}, B(true),
       {{"a", list(VarType::Int, {I(1), I(2), I(3), I(4), I(5), I(0), I(0)})}}},
      {"flat order, not re-laid", {{"a", five}}, "SetArray", {Var{"a"}, std::int64_t{2}, 1.5}, B(true),
       {{"a", slot(VarType::Int, {2, 2}, {I(1), I(2), I(3), I(4)})}}},
      {"negative size is 0", {{"a", five}}, "SetArray", {Var{"a"}, std::int64_t{-2}}, B(true),
       {{"a", slot(VarType::Int, {0}, {})}}},
      {"literal", {}, "SetArray", {std::int64_t{5}, std::int64_t{3}}, B(false), {}},
  });
}

// FillMem converts its value to the target's type, so "12" gives 12 and "x" gives 0 in an Int
// array. CopyMem takes count, destination start and source start in that order, clipped at both
// lists' ends. With 10, 1 and 3, it copies s[3] and s[4] into d[1] and d[2]. The overlapping case
// yields {1,1,2}, as if read from a snapshot; a forward element-by-element copy would give
// {1,1,1}. CopyArray replaces the destination with a flat list of the source's elements.
TEST_F(ArrayBuiltinsTest, FillAndCopy) {
  const VarSlot ints = list(VarType::Int, {I(1), I(2), I(3)});
  const VarSlot src = list(VarType::Int, {I(10), I(11), I(12), I(13), I(14)});
  const VarSlot grid = slot(VarType::Str, {2, 1}, {S("a"), S("b")});
  run({
      {"number text", {{"a", ints}}, "FillMem", {Var{"a"}, std::string("12")}, B(true),
       {{"a", list(VarType::Int, {I(12), I(12), I(12)})}}},
      {"other text", {{"a", ints}}, "FillMem", {Var{"a"}, std::string("x")}, B(true),
       {{"a", list(VarType::Int, {I(0), I(0), I(0)})}}},
      {"keeps dims", {{"g", grid}}, "FillMem", {Var{"g"}, std::int64_t{5}}, B(true),
       {{"g", slot(VarType::Str, {2, 1}, {S("5"), S("5")})}}},
      {"unknown variable", {}, "FillMem", {Var{"nope"}, std::int64_t{5}}, B(false), {}, {"nope"}},
      {"two arguments: the shorter length", {{"d", ints}, {"s", src}}, "CopyMem", {Var{"d"}, Var{"s"}}, B(true),
       {{"d", list(VarType::Int, {I(10), I(11), I(12)})}, {"s", src}}},
      {"starts and a count past both ends", {{"d", ints}, {"s", src}}, "CopyMem",
       {Var{"d"}, Var{"s"}, std::int64_t{10}, std::int64_t{1}, std::int64_t{3}}, B(true),
       {{"d", list(VarType::Int, {I(1), I(13), I(14)})}}},
      {"a huge count ends at the lists' ends", {{"d", ints}, {"s", src}}, "CopyMem",
       {Var{"d"}, Var{"s"}, k2p62, std::int64_t{0}, std::int64_t{4}}, B(true),
       {{"d", list(VarType::Int, {I(14), I(2), I(3)})}}},
      {"huge starts copy nothing", {{"d", ints}, {"s", src}}, "CopyMem",
       {Var{"d"}, Var{"s"}, k2p62, k2p62, k2p62}, B(true), {{"d", ints}}},
      {"negative count copies nothing", {{"d", ints}, {"s", src}}, "CopyMem",
       {Var{"d"}, Var{"s"}, std::int64_t{-1}}, B(true), {{"d", ints}}},
      {"overlapping within one variable", {{"d", ints}}, "CopyMem",
       {Var{"d"}, Var{"d"}, std::int64_t{2}, std::int64_t{1}, std::int64_t{0}}, B(true),
       {{"d", list(VarType::Int, {I(1), I(1), I(2)})}}},
      {"converted to the destination's type", {{"d", grid}, {"s", src}}, "CopyMem", {Var{"d"}, Var{"s"}}, B(true),
       {{"d", slot(VarType::Str, {2, 1}, {S("10"), S("11")})}}},
      {"one argument", {{"d", ints}}, "CopyMem", {Var{"d"}}, B(false), {{"d", ints}}},
      {"unknown source", {{"d", ints}}, "CopyMem", {Var{"d"}, Var{"nope"}}, B(false), {{"d", ints}}},
      {"unknown destination", {{"s", src}}, "CopyMem", {Var{"nope"}, Var{"s"}}, B(false), {}, {"nope"}},
      {"@Fonts", {}, "CopyArray", {Var{"f"}, Var{"@Fonts"}}, B(true),
       {{"f", list(VarType::Str, {S("VL Gothic")})}}},
      {"@FixedFonts into an Int array", {{"f", ints}}, "CopyArray", {Var{"f"}, Var{"@FixedFonts"}}, B(true),
       {{"f", list(VarType::Int, {I(0)})}}},
      {"Int array into a Str array", {{"d", grid}, {"s", src}}, "CopyArray", {Var{"d"}, Var{"s"}}, B(true),
       {{"d", list(VarType::Str, {S("10"), S("11"), S("12"), S("13"), S("14")})}}},
      {"new destination takes the source's type and shape", {{"g", slot(VarType::Float, {1, 2}, {F(1), F(2)})}},
       "CopyArray", {Var{"n"}, Var{"g"}}, B(true), {{"n", slot(VarType::Float, {1, 2}, {F(1), F(2)})}}},
      {"an element that does not convert stays as it is",
       {{"d", ints}, {"s", list(VarType::Str, {S("7"), L({I(1)})})}}, "CopyArray", {Var{"d"}, Var{"s"}}, B(true),
       {{"d", list(VarType::Int, {I(7), L({I(1)})})}}},
      {"unknown source", {}, "CopyArray", {Var{"d"}, Var{"nope"}}, B(false), {}, {"d"}},
      {"the reserved names keep their case", {}, "CopyArray", {Var{"d"}, Var{"@fonts"}}, B(false), {}, {"d"}},
      {"literal source", {{"s", src}}, "CopyArray", {Var{"d"}, std::string("s")}, B(false), {}, {"d"}},
  });
}

// "@ParamStr" as a source copies every parameter text, empty ones included, into a Str list.
TEST_F(ArrayBuiltinsTest, CopyArrayReadsTheCallsParameterTexts) {
  for (const test::Road road : test::kRoads) {
    SCOPED_TRACE(test::road_name(road));
    Vm vm{256, 12000};
    tools::MockHost host;
    vm.param_texts = {"first", "", "3"};
    // Both roads must return true before the variable is read, so the dereference below only runs
    // after a successful copy.
    ASSERT_EQ(test::call_on(road, vm, host, "CopyArray", {Var{"p"}, Var{"@ParamStr"}}), B(true));
    EXPECT_EQ(*vm.find_var_slot("p"), list(VarType::Str, {S("first"), S(""), S("3")}));
  }
}

// AddArray and InsertArray return the new length. AddArray treats a scalar as empty, dropping its
// element, while InsertArray keeps it as the first element. Insert indexes clamp to the front or
// the end. DeleteArray returns what remains and always flattens. Its count defaults to 1, so index
// 1 on {10,20,30} leaves {10,30}. A huge count stops at the end instead of overflowing.
TEST_F(ArrayBuiltinsTest, AddInsertDelete) {
  const VarSlot nine = scalar(VarType::Int, I(9));
  const VarSlot three = list(VarType::Int, {I(10), I(20), I(30)});
  const VarSlot row = slot(VarType::Int, {1, 3}, {I(10), I(20), I(30)});
  run({
      {"a scalar's element is dropped", {{"a", nine}}, "AddArray", {Var{"a"}, std::int64_t{4}}, I(1),
       {{"a", list(VarType::Int, {I(4)})}}},
      {"new name: a global Float array", {}, "AddArray", {Var{"a"}, 2.5}, I(1), {{"a", list(VarType::Float, {F(2.5)})}}},
      {"no value: Null as an Int", {}, "AddArray", {Var{"a"}}, I(1), {{"a", list(VarType::Int, {I(0)})}}},
      {"no value into a Str array", {{"a", list(VarType::Str, {S("x")})}}, "AddArray", {Var{"a"}}, I(2),
       {{"a", list(VarType::Str, {S("x"), S("")})}}},
      {"converted and flattened", {{"a", row}}, "AddArray", {Var{"a"}, std::string("7")}, I(4),
       {{"a", list(VarType::Int, {I(10), I(20), I(30), I(7)})}}},
      {"a list value makes a Str array", {{"l", scalar(VarType::Str, L({I(1)}))}}, "AddArray", {Var{"n"}, Var{"l"}},
       I(1), {{"n", list(VarType::Str, {S("")})}}},
      {"literal first argument", {}, "AddArray", {std::int64_t{5}, std::int64_t{1}}, I(0), {}},
      {"a scalar's element is kept", {{"a", nine}}, "InsertArray", {Var{"a"}, std::int64_t{0}, std::int64_t{4}}, I(2),
       {{"a", list(VarType::Int, {I(4), I(9)})}}},
      {"negative index: the front", {{"a", three}}, "InsertArray", {Var{"a"}, std::int64_t{-5}, std::int64_t{1}}, I(4),
       {{"a", list(VarType::Int, {I(1), I(10), I(20), I(30)})}}},
      {"index past the end appends", {{"a", three}}, "InsertArray", {Var{"a"}, std::int64_t{100}, std::int64_t{1}},
       I(4), {{"a", list(VarType::Int, {I(10), I(20), I(30), I(1)})}}},
      {"wide index appends", {{"a", three}}, "InsertArray", {Var{"a"}, k2p62, std::int64_t{1}}, I(4),
       {{"a", list(VarType::Int, {I(10), I(20), I(30), I(1)})}}},
      {"in the middle, new variable typed by the value", {}, "InsertArray", {Var{"a"}, std::int64_t{1}, std::string("t")},
       I(1), {{"a", list(VarType::Str, {S("t")})}}},
      {"one element", {{"a", three}}, "DeleteArray", {Var{"a"}, std::int64_t{1}}, I(2),
       {{"a", list(VarType::Int, {I(10), I(30)})}}},
      {"count 0 still flattens", {{"a", row}}, "DeleteArray", {Var{"a"}, std::int64_t{1}, std::int64_t{0}}, I(3),
       {{"a", three}}},
      {"index past the end", {{"a", row}}, "DeleteArray", {Var{"a"}, std::int64_t{5}}, I(3), {{"a", three}}},
      {"negative index is 0", {{"a", three}}, "DeleteArray", {Var{"a"}, std::int64_t{-1}}, I(2),
       {{"a", list(VarType::Int, {I(20), I(30)})}}},
      {"index + count saturates", {{"a", three}}, "DeleteArray", {Var{"a"}, std::int64_t{1}, std::int64_t{INT64_MAX}},
       I(1), {{"a", list(VarType::Int, {I(10)})}}},
      {"a scalar", {{"a", nine}}, "DeleteArray", {Var{"a"}, std::int64_t{0}}, I(0), {{"a", list(VarType::Int, {})}}},
      {"unknown variable", {}, "DeleteArray", {Var{"a"}, std::int64_t{0}}, I(0), {}, {"a"}},
  });
}

// Elements are compared by their text, case-sensitively, and kept unconverted. The first of each
// text stays, so I(1) and "1" count as one, as do true and "TRUE". TrimArray removes every element
// whose text equals the given one, the empty text by default, and flattens the result.
TEST_F(ArrayBuiltinsTest, UniqueAndTrim) {
  const VarSlot texts = list(VarType::Str, {S("a"), S("b"), S("a"), S("A"), S("")});
  const VarSlot gaps = list(VarType::Str, {S(""), S("x"), S(""), S("y")});
  run({
      {"first of each text, in order", {{"a", texts}}, "UniqueArray", {Var{"a"}}, I(4),
       {{"a", list(VarType::Str, {S("a"), S("b"), S("A"), S("")})}}},
      {"kinds with one text are equal", {{"a", slot(VarType::Str, {2, 1}, {I(1), S("1")})}}, "UniqueArray",
       {Var{"a"}}, I(1), {{"a", list(VarType::Str, {I(1)})}}},
      {"Bool and its text", {{"a", list(VarType::Str, {S("TRUE"), B(true), F(1.5), S("1.5")})}}, "UniqueArray",
       {Var{"a"}}, I(2), {{"a", list(VarType::Str, {S("TRUE"), F(1.5)})}}},
      {"unknown variable", {}, "UniqueArray", {Var{"a"}}, I(0), {}, {"a"}},
      {"empty texts", {{"a", gaps}}, "TrimArray", {Var{"a"}}, I(2), {{"a", list(VarType::Str, {S("x"), S("y")})}}},
      {"a given text", {{"a", gaps}}, "TrimArray", {Var{"a"}, std::string("x")}, I(3),
       {{"a", list(VarType::Str, {S(""), S(""), S("y")})}}},
      {"the empty text as the one-argument form", {{"a", gaps}}, "TrimArray", {Var{"a"}, std::string("")}, I(2),
       {{"a", list(VarType::Str, {S("x"), S("y")})}}},
      {"compared as text", {{"a", slot(VarType::Int, {2, 2}, {I(3), I(4), I(3), I(5)})}}, "TrimArray",
       {Var{"a"}, std::string("3")}, I(2), {{"a", list(VarType::Int, {I(4), I(5)})}}},
      {"unknown variable", {}, "TrimArray", {Var{"a"}}, I(0), {}, {"a"}},
  });
}

// Conversion errors are the builtin's error; what was done before them stays.
TEST_F(ArrayBuiltinsTest, ConversionErrorsKeepEarlierChanges) {
  // FillMem and AddArray check the conversion before writing, so the array is left exactly as it
  // was. CopyMem has already stored "7" as 7 when the list element fails, and that change stays.
  const VarSlot ints = list(VarType::Int, {I(1), I(2), I(3)});
  // A Str scalar holding a list, a value that converts to neither Int nor Float.
  const VarSlot lst = scalar(VarType::Str, L({I(1)}));
  constexpr auto kMismatch = VmError::Kind::TypeMismatch;
  run({
      {"FillMem with a list changes nothing", {{"a", ints}, {"l", lst}}, "FillMem", {Var{"a"}, Var{"l"}}, kMismatch,
       {{"a", ints}}},
      {"CopyMem stops at the first failure", {{"a", ints}, {"s", list(VarType::Str, {S("7"), L({}), S("9")})}},
       "CopyMem", {Var{"a"}, Var{"s"}}, kMismatch, {{"a", list(VarType::Int, {I(7), I(2), I(3)})}}},
      {"AddArray into an Int array", {{"a", ints}, {"l", lst}}, "AddArray", {Var{"a"}, Var{"l"}}, kMismatch,
       {{"a", ints}}},
      {"AddArray into an Int scalar keeps its element", {{"a", scalar(VarType::Int, I(9))}, {"l", lst}}, "AddArray",
       {Var{"a"}, Var{"l"}}, kMismatch, {{"a", scalar(VarType::Int, I(9))}}},
      {"InsertArray into a Float array", {{"a", list(VarType::Float, {F(1)})}, {"l", lst}}, "InsertArray",
       {Var{"a"}, std::int64_t{0}, Var{"l"}}, kMismatch, {{"a", list(VarType::Float, {F(1)})}}},
  });
}

// Arrays that would pass the element cap are refused before anything is allocated (an attempt
// would abort this sanitizer build) and the variable is unchanged.
TEST_F(ArrayBuiltinsTest, ArraysPastTheCapAreRefused) {
  // Every case is expected to report this cap alongside the element count asked for.
  const std::uint64_t cap = base::limits::kMaxScriptArrayElements;
  // One VM for every case: each refusal must leave the full array as it was.
  Vm vm{256, 12000};
  tools::MockHost host;
  // operator[] creates the global "a", which declare_with_dims then fills to exactly the cap.
  VarSlot& full = vm.global_slots["a"];
  ASSERT_TRUE(declare_with_dims(full, {cap}));
  // asked is the element count each call would need. It is the product of the sizes, for example
  // 100000^3 = 10^15, saturating at INT64_MAX when 2147483647^3 overflows. For AddArray and
  // InsertArray on the full array it is cap + 1.
  const struct {
    const char* what;
    const char* name;
    std::vector<Arg> args;
    std::int64_t asked;
  } cases[] = {
      {"SetArray of 10^15", "SetArray", {Var{"a"}, std::int64_t{100000}, std::int64_t{100000}, std::int64_t{100000}},
       1'000'000'000'000'000},
      {"SetArray overflowing 64 bits", "SetArray",
       {Var{"a"}, std::int64_t{2147483647}, std::int64_t{2147483647}, std::int64_t{2147483647}}, INT64_MAX},
      {"SetArray on a new name", "SetArray", {Var{"n"}, std::int64_t{3000000}, std::int64_t{2}}, 6'000'000},
      {"AddArray on a full array", "AddArray", {Var{"a"}, std::int64_t{1}}, static_cast<std::int64_t>(cap) + 1},
      {"InsertArray on a full array", "InsertArray", {Var{"a"}, std::int64_t{0}, std::int64_t{1}},
       static_cast<std::int64_t>(cap) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the compiled road is run here, since each call must fail before allocating.
    const auto got = test::call_on(test::Road::Compiled, vm, host, c.name, c.args);
    ASSERT_FALSE(got.has_value());
    // The whole error is compared, so both the count asked for and the cap must match.
    EXPECT_EQ(got.error(), VmError::index_out_of_bounds(c.asked, cap)) << got.error().message();
    EXPECT_EQ(vm.find_var_slot("a")->data.size(), cap);
    // Even the new-name case must not leave "n" created.
    EXPECT_EQ(vm.find_var_slot("n"), nullptr);
  }
}

}  // namespace
}  // namespace brv::vm
