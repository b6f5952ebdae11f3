// Component and host builtins on both roads against the mock host: property reads and writes
// by any spelling of the property, the Cinema forms' skipped argument, existence tests, the
// cabinet rule, coordinate conversion in wrapping 64-bit arithmetic, menu item indexes (numbers,
// number texts, captions looked up through the host, blank texts), creating and deleting
// components, and the host calls each makes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "brenvoria/qrx/expr.h"
#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/vm.h"
#include "builtin_roads.h"

namespace brv::vm {
namespace {

using namespace test;  // the two-road call helpers and value makers
using MenuKind = MenuItemOp::Kind;

// Runs each component, menu and host builtin on every road in test::kRoads against a mock host,
// and compares the result and, where a row gives one, the host's call log. fresh() rebuilds the Vm
// and the MockHost before each call, so no call sees state left by another. It seeds components c,
// far, nan and text, a three-item menu m, a file, and variables holding wide integers and odd
// floats. check() drives tables of builtin, arguments, wanted value or error, and host log. The
// menu and ListCompo tests keep their own tables, which check the requests sent and the array
// written back. Other tests call call_on directly so they can follow streams, cabinet records or
// menu growth across several calls.
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr auto kAlias = static_cast<std::uint8_t>(VarType::Alias);  // keeps all 64 bits
constexpr auto kFloat = static_cast<std::uint8_t>(VarType::Float);

// The property id whose canonical name is "left".
std::int32_t left_id() {
  // The loop scans every 16-bit id rather than naming one, so the rows follow whatever id
  // property_name_of_id gives "left". The counter is 32-bit so that id <= 0xFFFF can become false;
  // a 16-bit counter would wrap to 0 and never stop.
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
    if (qrx::property_name_of_id(static_cast<std::uint16_t>(id)) == "left") return static_cast<std::int32_t>(id);
  }
  // This line is reached only if no id maps to "left". Returning 0 lets the rows that use it fail
  // on their expectations instead of ending the test.
  ADD_FAILURE() << "no property id names left";
  return 0;
}

// The fixture holds one Vm and one MockHost, and fresh() replaces both wholesale. run and check
// reach the builtins only through test::call_on, so both roads see the same setup.
class ComponentBuiltinsTest : public ::testing::Test {
 protected:
  // A component c at left 100, top -20; a menu m of three items; a file a.txt; wide integers.
  void fresh() {
    // Assigning a new Vm drops the variables, message streams and cabinet records of the previous
    // call, and assigning a new MockHost clears its components and its call log.
    vm = Vm(256, 12000);
    host = tools::MockHost();
    host.add_component("c");
    host.put_prop("c", "left", I(100));
    host.put_prop("c", "top", I(-20));
    host.add_component("far");
    // far sits at the smallest int64, so ToClientX must subtract it with wrapping. For example, 1
    // - kMinI64 wraps to kMinI64 + 1.
    host.put_prop("far", "left", I(kMinI64));
    host.add_component("nan");
    // The NaN and text positions are positions the host cannot give as an integer; the coordinate
    // rows expect both to count as 0.
    host.put_prop("nan", "left", VmValue::flt(std::numeric_limits<double>::quiet_NaN()));
    host.add_component("text");
    host.put_prop("text", "left", S("abc"));
    host.menus["m"] = {{"Load"}, {"Save"}, {"Quit"}};
    // Item 1 is checked, and item 2 is disabled with group index 4. So GetCheck of 1 gives true,
    // GetEnabled of 2 gives false, and GetGroupIndex of "Quit" gives 4.
    host.menus["m"][1].checked = true;
    host.menus["m"][2].group_index = 4;
    host.menus["m"][2].enabled = false;
    // The file's content is empty because FileExists only needs the name to be present.
    host.files["a.txt"] = {};
    // These Alias variables carry values beyond 32 bits. The menu rows show an index of 2^32 + 2
    // becoming 2 and 2^32 becoming 0, while CreateObject treats 2^32 + 2 as out of range.
    vm.declare_variable("max64", kAlias, 0, I(kMaxI64));
    vm.declare_variable("min64", kAlias, 0, I(kMinI64));
    vm.declare_variable("p32", kAlias, 0, I(std::int64_t{1} << 32));
    vm.declare_variable("p32p2", kAlias, 0, I((std::int64_t{1} << 32) + 2));
    // These float edge cases are used as coordinates and menu indexes. NaN, infinity and -0.0 give
    // 0, and 3e9 gives 2147483647.
    vm.declare_variable("nanv", kFloat, 0, VmValue::flt(std::numeric_limits<double>::quiet_NaN()));
    vm.declare_variable("infv", kFloat, 0, VmValue::flt(std::numeric_limits<double>::infinity()));
    vm.declare_variable("big", kFloat, 0, VmValue::flt(3e9));
    vm.declare_variable("negzero", kFloat, 0, VmValue::flt(-0.0));
    // true serves as menu index 1 and as the value for SetCheck.
    vm.declare_variable("yes", static_cast<std::uint8_t>(VarType::Bool), 0, B(true));
  }

  // want holds either a value or the exact error wanted. calls is compared with the host's whole
  // log, in order.
  struct Row {
    const char* builtin;
    std::vector<Arg> args;
    std::variant<VmValue, VmError> want;
    std::vector<std::string> calls;  // the host's log; not checked when empty
  };

  // fresh() runs first, so every road starts from the same state and the host log afterwards holds
  // only this call.
  std::expected<VmValue, VmError> run(test::Road road, const Row& row) {
    fresh();
    return test::call_on(road, vm, host, row.builtin, row.args);
  }

  // Each row runs once per road. Because ASSERT_* returns from check, the first failed success
  // test ends the rest of the table.
  void check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      for (const test::Road road : test::kRoads) {
        SCOPED_TRACE(fmt::format("{} via {}", test::call_text(row.builtin, row.args), test::road_name(road)));
        const auto got = run(road, row);
        if (const auto* want = std::get_if<VmValue>(&row.want)) {
          ASSERT_TRUE(got.has_value()) << got.error().message();
          EXPECT_EQ(*got, *want);
        } else {
          ASSERT_FALSE(got.has_value()) << got->to_text();
          EXPECT_EQ(got.error(), std::get<VmError>(row.want));
        }
        // An empty list skips the log check, so no row here can assert that the host was never
        // called.
        if (!row.calls.empty()) {
          EXPECT_EQ(host.calls, row.calls);
        }
      }
    }
  }

  // This Vm is the one before the first fresh(); every row replaces it.
  Vm vm{256, 12000};
  tools::MockHost host;
};

TEST_F(ComponentBuiltinsTest, PropertiesExistenceAndFiles) {
  // This is the id "left" as decimal text, for the row showing that a number text names the same
  // property as the number.
  const std::string left = fmt::format("{}", left_id());
  // "PR_LEFT", " Left ", the numeric id and its decimal text all reach get_prop(c, left). An
  // unknown component still asks the host and gives the empty value. GetCinemaProp skips its
  // second argument, so with two arguments it asks for an empty property name. setprop returns
  // whether the host accepted the change. Exists with no argument still asks exists().
  check({
      {"getprop", {lit("c"), lit("PR_LEFT")}, I(100), {"get_prop(c, left)"}},
      {"getprop", {lit("c"), lit(" Left ")}, I(100), {"get_prop(c, left)"}},
      {"getprop", {lit("c"), lit(left_id())}, I(100), {"get_prop(c, left)"}},
      {"getprop", {lit("c"), lit(left)}, I(100), {"get_prop(c, left)"}},
      {"getprop", {lit("nobody"), lit("left")}, VmValue(), {"get_prop(nobody, left)"}},
      {"getprop", {lit("c"), lit("unset")}, VmValue(), {}},
      {"GetCinemaProp", {lit("c"), lit(99), lit("top")}, I(-20), {"get_prop(c, top)"}},
      {"GetCinemaProp", {lit("c"), lit("left")}, VmValue(), {"get_prop(c, )"}},
      {"GetCinemaProp", {lit("nobody"), lit(1), lit("top")}, VmValue(), {}},
      {"setprop", {lit("c"), lit("PR_ALPHA"), lit(5)}, B(true), {"set_prop(c, alpha, 5)"}},
      {"setprop", {lit("nobody"), lit("alpha"), lit(5)}, B(false), {"set_prop(nobody, alpha, 5)"}},
      {"setprop", {lit("c"), lit("alpha")}, B(true), {"set_prop(c, alpha, )"}},
      {"SetCinemaProp", {lit("c"), lit(99), lit("alpha"), lit(7)}, B(true), {"set_prop(c, alpha, 7)"}},
      {"SetCinemaProp", {lit("nobody"), lit(99), lit("alpha"), lit(7)}, B(false), {}},
      {"Exists", {lit("c")}, B(true), {"exists(c)"}},
      {"Exists", {lit(" C ")}, B(true), {}},
      {"Exists", {lit("d")}, B(false), {}},
      {"Exists", {}, B(false), {"exists()"}},
      {"InPrimary", {lit("c")}, B(true), {"exists(c)"}},
      {"InPrimary", {lit("d")}, B(false), {}},
      {"FileExists", {lit("a.txt")}, B(true), {"file_exists(a.txt)"}},
      {"FileExists", {lit("b.txt")}, B(false), {}},
  });
}

// A setprop that renames a window moves its mes_streams entry to the new name and updates
// obj_name. The SetCinemaProp rename leaves the entry under its old key.
TEST_F(ComponentBuiltinsTest, SetpropKeepsStreamsInStepAndTheCinemaFormDoesNot) {
  for (const test::Road road : test::kRoads) {
    SCOPED_TRACE(test::road_name(road));
    fresh();
    host.add_component("win");
    host.add_component("w2");
    vm.mes_streams["win"].obj_name = "win";
    // The host accepts this rename even though a component named w2 already exists.
    ASSERT_EQ(test::call_on(road, vm, host, "setprop", {lit("win"), lit("name"), lit("w2")}), B(true));
    EXPECT_FALSE(vm.mes_streams.contains("win"));
    ASSERT_TRUE(vm.mes_streams.contains("w2"));
    EXPECT_EQ(vm.mes_streams["w2"].obj_name, "w2");
    // The 0 is the skipped argument, and "name" is the property.
    ASSERT_EQ(test::call_on(road, vm, host, "SetCinemaProp", {lit("w2"), lit(0), lit("name"), lit("w3")}), B(true));
    EXPECT_TRUE(vm.mes_streams.contains("w2"));
    // A refused change leaves the streams alone.
    vm.mes_streams["gone"].obj_name = "gone";
    // "gone" was never added to the host, so set_prop is refused, setprop gives false, and the
    // stream stays where it was.
    ASSERT_EQ(test::call_on(road, vm, host, "setprop", {lit("gone"), lit("name"), lit("w4")}), B(false));
    EXPECT_TRUE(vm.mes_streams.contains("gone"));
    EXPECT_FALSE(vm.mes_streams.contains("w4"));
  }
}

// InCabinet always asks the host's in_cabinet first, and if that fails it looks in
// vm.cabinet_records under the component name.
TEST_F(ComponentBuiltinsTest, InCabinetAsksTheHostThenTheCabinetRecords) {
  for (const test::Road road : test::kRoads) {
    SCOPED_TRACE(test::road_name(road));
    fresh();
    host.cabinets["cab"] = {"item"};
    vm.cabinet_records["Saved"] = {"x"};
    const auto in = [&](const char* cab, const char* component) {
      return test::call_on(road, vm, host, "InCabinet", {lit(cab), lit(component)});
    };
    EXPECT_EQ(in("cab", "item"), B(true));
    EXPECT_EQ(in("CAB", " Item"), B(true));  // the host compares names trimmed and case-blind
    EXPECT_EQ(in("other", "item"), B(false));
    // A cabinet record under the component's name, exactly as written, whatever the cabinet.
    EXPECT_EQ(in("anything", "Saved"), B(true));
    // An empty cabinet name still matches, because the record lookup ignores the cabinet.
    EXPECT_EQ(in("", "Saved"), B(true));
    // "x" is a record's content, not its key, so this gives false.
    EXPECT_EQ(in("Saved", "x"), B(false));
    EXPECT_EQ(in("anything", "saved"), B(false));
    // Seven queries give seven host calls, so the host is asked even when a record decides the
    // answer.
    EXPECT_EQ(host.count_calls("in_cabinet("), 7u);
  }
}

// Coordinates move by the component's own position in wrapping 64-bit arithmetic; a position
// the host cannot give counts as 0. The extreme rows run clean under the sanitizers.
TEST_F(ComponentBuiltinsTest, CoordinateConversion) {
  // Screen is the argument plus the component's own left or top, and client is the argument minus
  // it. c at 100 gives 10 + 100 = 110 and 10 - 100 = -90; top -20 gives -10 and 30. A missing
  // argument counts as 0, 2.5 becomes 2 and "7" becomes 7. kMinI64 - 1 wraps to kMaxI64, and
  // kMaxI64 + 100 wraps to kMinI64 + 99.
  check({
      {"ToScreenX", {lit("c"), lit(10)}, I(110), {"get_prop(c, left)"}},
      {"ToClientX", {lit("c"), lit(10)}, I(-90), {}},
      {"ToScreenY", {lit("c"), lit(10)}, I(-10), {"get_prop(c, top)"}},
      {"ToClientY", {lit("c"), lit(10)}, I(30), {}},
      {"ToScreenX", {lit("nobody"), lit(10)}, I(10), {"get_prop(nobody, left)"}},
      {"ToClientY", {lit("nobody"), lit(10)}, I(10), {}},
      {"ToScreenX", {lit("c")}, I(100), {}},
      {"ToScreenX", {lit("c"), lit(2.5)}, I(102), {}},
      {"ToScreenX", {lit("c"), lit("7")}, I(107), {}},
      {"ToScreenX", {lit("far"), lit(-1)}, I(kMaxI64), {}},
      {"ToClientX", {lit("far"), lit(1)}, I(kMinI64 + 1), {}},
      {"ToClientX", {lit("far"), lit(0)}, I(kMinI64), {}},
      {"ToClientX", {lit("far"), lit(-1)}, I(kMaxI64), {}},
      {"ToScreenX", {lit("c"), ref("max64")}, I(kMinI64 + 99), {}},
      {"ToClientX", {lit("c"), ref("min64")}, I(kMaxI64 - 99), {}},
      {"ToScreenX", {lit("nan"), ref("nanv")}, I(0), {}},
      {"ToScreenX", {lit("c"), ref("infv")}, I(100), {}},
      {"ToScreenX", {lit("c"), ref("negzero")}, I(100), {}},
      {"ToScreenX", {lit("c"), ref("big")}, I(2147483647 + 100LL), {}},
      {"ToScreenX", {lit("text"), lit(5)}, I(5), {}},
  });
}

// The requests the menu builtins send, checked field by field.
struct SentOp {
  // This is the request kind wanted.
  MenuKind kind;
  // The index is not compared for IndexOfCaption requests.
  std::int32_t index = 0;
  bool value = false;
  // The caption is compared on every request, so item requests must send an empty caption.
  std::string caption = {};
};

TEST_F(ComponentBuiltinsTest, MenuItemIndexesAndRequests) {
  // A caption goes first to an IndexOfCaption request, trimmed of spaces and tabs, and the item
  // request then uses the index found, or -1 when nothing matches. " 1 ", "0x1" and "$1" read as 1
  // with no lookup. Empty or blank text gives -1, and a missing index gives 0. 0.5 gives 0 and 1.5
  // gives 2. IndexOfMenu sends its caption untrimmed, so " Quit" finds nothing.
  const struct {
    const char* builtin;
    std::vector<Arg> args;
    VmValue want;
    std::vector<SentOp> sent;
  } rows[] = {
      {"GetCheck", {lit("m"), lit(1)}, B(true), {{MenuKind::GetChecked, 1}}},
      {"GetCheck", {lit("m"), lit("Save")}, B(true),
       {{MenuKind::IndexOfCaption, 0, false, "Save"}, {MenuKind::GetChecked, 1}}},
      {"GetCheck", {lit("m"), lit("  Save\t")}, B(true),
       {{MenuKind::IndexOfCaption, 0, false, "Save"}, {MenuKind::GetChecked, 1}}},
      {"GetCheck", {lit("m"), lit(" 1 ")}, B(true), {{MenuKind::GetChecked, 1}}},
      {"GetCheck", {lit("m"), lit("0x1")}, B(true), {{MenuKind::GetChecked, 1}}},
      {"GetCheck", {lit("m"), lit("$1")}, B(true), {{MenuKind::GetChecked, 1}}},
      {"GetCheck", {lit("m"), lit("")}, B(false), {{MenuKind::GetChecked, -1}}},
      {"GetCheck", {lit("m"), lit("   ")}, B(false), {{MenuKind::GetChecked, -1}}},
      {"GetCheck", {lit("m"), lit("Nothing")}, B(false),
       {{MenuKind::IndexOfCaption, 0, false, "Nothing"}, {MenuKind::GetChecked, -1}}},
      {"GetCheck", {lit("m")}, B(false), {{MenuKind::GetChecked, 0}}},
      {"GetCheck", {lit("m"), ref("yes")}, B(true), {{MenuKind::GetChecked, 1}}},
      {"GetCheck", {lit("m"), lit(0.5)}, B(false), {{MenuKind::GetChecked, 0}}},
      {"GetCheck", {lit("m"), lit(1.5)}, B(false), {{MenuKind::GetChecked, 2}}},
      {"GetCheck", {lit("m"), ref("p32p2")}, B(false), {{MenuKind::GetChecked, 2}}},
      {"GetCheck", {lit("m"), ref("p32")}, B(false), {{MenuKind::GetChecked, 0}}},
      {"GetCheck", {lit("m"), ref("nanv")}, B(false), {{MenuKind::GetChecked, 0}}},
      {"GetCheck", {lit("m"), ref("infv")}, B(false), {{MenuKind::GetChecked, 0}}},
      {"GetCheck", {lit("m"), ref("big")}, B(false), {{MenuKind::GetChecked, 2147483647}}},
      {"GetEnabled", {lit("m"), lit(2)}, B(false), {{MenuKind::GetEnabled, 2}}},
      {"GetVisible", {lit("m"), lit(2)}, B(true), {{MenuKind::GetVisible, 2}}},
      {"GetSelected", {lit("m"), lit(2)}, B(false), {{MenuKind::GetSelected, 2}}},
      {"GetGroupIndex", {lit("m"), lit("Quit")}, I(4),
       {{MenuKind::IndexOfCaption, 0, false, "Quit"}, {MenuKind::GetGroupIndex, 2}}},
      {"GetItem", {lit("m"), lit(1)}, S("Save"), {{MenuKind::GetCaption, 1}}},
      {"SetCheck", {lit("m"), lit(0), ref("yes")}, B(true), {{MenuKind::SetChecked, 0, true}}},
      {"SetCheck", {lit("m"), lit(0)}, B(true), {{MenuKind::SetChecked, 0, false}}},
      {"SetEnabled", {lit("m"), lit("Load"), lit("1")}, B(true),
       {{MenuKind::IndexOfCaption, 0, false, "Load"}, {MenuKind::SetEnabled, 0, true}}},
      {"SetVisible", {lit("m"), lit(1), lit(0)}, B(true), {{MenuKind::SetVisible, 1, false}}},
      {"SetSelected", {lit("m"), lit(1), lit("TRUE")}, B(true), {{MenuKind::SetSelected, 1, true}}},
      {"IndexOfMenu", {lit("m"), lit("Quit")}, I(2), {{MenuKind::IndexOfCaption, 0, false, "Quit"}}},
      {"IndexOfMenu", {lit("m"), lit(" Quit")}, I(-1), {{MenuKind::IndexOfCaption, 0, false, " Quit"}}},
      {"IndexOfMenu", {lit("m")}, I(-1), {{MenuKind::IndexOfCaption, 0, false, ""}}},
  };
  for (const auto& row : rows) {
    for (const test::Road road : test::kRoads) {
      SCOPED_TRACE(fmt::format("{} via {}", test::call_text(row.builtin, row.args), test::road_name(road)));
      fresh();
      const auto got = test::call_on(road, vm, host, row.builtin, row.args);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, row.want);
      // The counts must match, so any extra request the builtin sends fails the row.
      ASSERT_EQ(host.menu_ops.size(), row.sent.size());
      for (std::size_t i = 0; i < row.sent.size(); ++i) {
        const MenuItemOp& op = host.menu_ops[i];
        const SentOp& want = row.sent[i];
        EXPECT_EQ(op.kind, want.kind) << i;
        EXPECT_EQ(op.caption, want.caption) << i;
        // An IndexOfCaption request carries no meaningful index, so its index is not checked.
        if (want.kind != MenuKind::IndexOfCaption) {
          EXPECT_EQ(op.index, want.index) << i;
        }
        EXPECT_EQ(op.value, want.value) << i;
      }
      // No builtin in these rows may close the menu.
      for (const MenuItemOp& op : host.menu_ops) EXPECT_NE(op.kind, MenuKind::Close);
    }
  }
}

TEST_F(ComponentBuiltinsTest, MenuChangesStickAndHostErrorsPassOn) {
  for (const test::Road road : test::kRoads) {
    SCOPED_TRACE(test::road_name(road));
    fresh();
    // A menu with two items grows to the index a Set names.
    host.menus["two"] = {{"a"}, {"b"}};
    // Index 2 on a two-item menu adds a third item, and the GetCheck that follows reads it back.
    EXPECT_EQ(test::call_on(road, vm, host, "SetCheck", {lit("two"), lit(2), ref("yes")}), B(true));
    EXPECT_EQ(test::call_on(road, vm, host, "GetCheck", {lit("two"), lit(2)}), B(true));
    // An index past the growth limit changes nothing, so a huge index costs no memory.
    EXPECT_EQ(test::call_on(road, vm, host, "SetCheck", {lit("two"), lit(2147483647), lit(1)}), B(true));
    EXPECT_EQ(host.menus["two"].size(), 3u);

    const VmError refused = VmError::host("menu broke");
    // From here every menu_item request fails. The caption form and the number form both pass the
    // host's error through unchanged.
    host.fail("menu_item", refused);
    for (const auto& args : {std::vector<Arg>{lit("m"), lit("Save")}, std::vector<Arg>{lit("m"), lit(1)}}) {
      const auto got = test::call_on(road, vm, host, "GetCheck", args);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), refused);
    }
    // A failed caption lookup ends the builtin before the item request.
    host.menu_ops.clear();
    ASSERT_FALSE(test::call_on(road, vm, host, "SetCheck", {lit("m"), lit("Save"), lit(1)}).has_value());
    // The failed request is still logged; only the caption lookup appears, so no SetChecked was
    // sent.
    ASSERT_EQ(host.menu_ops.size(), 1u);
    EXPECT_EQ(host.menu_ops[0].kind, MenuKind::IndexOfCaption);
    // IndexOfMenu also passes the host's error through instead of giving -1.
    const auto index = test::call_on(road, vm, host, "IndexOfMenu", {lit("m"), lit("Save")});
    ASSERT_FALSE(index.has_value());
    EXPECT_EQ(index.error(), refused);
  }
}

TEST_F(ComponentBuiltinsTest, CreateAndDeleteObjects) {
  // A class number of 0, a negative number, 22 or 2^32 + 2 falls back to TBox, and the text "5"
  // reads as 5. A third argument sets the parent after creation, even when it is empty. With no
  // arguments, an unnamed TBox is created.
  check({
      {"CreateObject", {lit(0), lit("box")}, B(true), {"create_object(TBox, box)"}},
      {"CreateObject", {lit(-3), lit("box")}, B(true), {"create_object(TBox, box)"}},
      {"CreateObject", {lit(22), lit("box")}, B(true), {"create_object(TBox, box)"}},
      {"CreateObject", {ref("p32p2"), lit("box")}, B(true), {"create_object(TBox, box)"}},
      {"CreateObject", {lit(1), lit("i")}, B(true), {"create_object(TImage, i)"}},
      {"CreateObject", {lit(21), lit("p")}, B(true), {"create_object(TPrevMenu, p)"}},
      {"CreateObject", {lit("5"), lit("p")}, B(true), {"create_object(TCinema, p)"}},
      {"CreateObject", {lit(2), lit("m2"), lit("frame")}, B(true),
       {"create_object(TMes, m2)", "set_prop(m2, parent, frame)"}},
      {"CreateObject", {lit(2), lit("m2"), lit("")}, B(true), {"create_object(TMes, m2)", "set_prop(m2, parent, )"}},
      {"CreateObject", {}, B(true), {"create_object(TBox, )"}},
      {"DeleteObject", {lit("c")}, B(true), {}},
  });
  // These are the class names for numbers 1 through 21, in order.
  const char* classes[] = {"TImage",  "TMes",      "TTimer",  "TMovie",  "TCinema",    "TCaption",  "TMenu",
                           "TButton", "TParticle", "TFire",   "TSound",  "TEdit",      "TMemo",     "TMapImg",
                           "TWave",   "TTile",     "TSlider", "TScrollbar", "TGauge", "TCGCaption", "TPrevMenu"};
  for (std::int32_t n = 1; n <= 21; ++n) {
    fresh();
    // Only the Compiled road checks the full class table.
    ASSERT_TRUE(test::call_on(test::Road::Compiled, vm, host, "CreateObject", {lit(n), lit("x")}));
    EXPECT_EQ(host.calls.front(), fmt::format("create_object({}, x)", classes[n - 1]));
  }

  for (const test::Road road : test::kRoads) {
    SCOPED_TRACE(test::road_name(road));
    // A refused parent assignment is ignored.
    fresh();
    // The parent assignment fails, yet CreateObject still returns true and the object stays
    // created.
    host.fail("set_prop", VmError::host("no such parent"));
    EXPECT_EQ(test::call_on(road, vm, host, "CreateObject", {lit(2), lit("m2"), lit("frame")}), B(true));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"create_object(TMes, m2)", "set_prop(m2, parent, frame)"}));
    EXPECT_TRUE(host.exists("m2"));

    // Deleting takes the descendants and the message streams of windows among them.
    fresh();
    host.add_component("panel");
    host.add_component("win");
    // win is a child of panel, so deleting panel must also delete win.
    host.put_prop("win", "parent", S("panel"));
    vm.mes_streams["win"].obj_name = "win";
    vm.mes_streams["later"].obj_name = "later";  // its window does not exist yet
    // Only panel is named. win goes because its parent is panel, and its stream goes with it,
    // while the stream of "later", whose window is absent, survives.
    EXPECT_EQ(test::call_on(road, vm, host, "DeleteObject", {lit("panel")}), B(true));
    EXPECT_FALSE(host.exists("panel"));
    EXPECT_FALSE(host.exists("win"));
    EXPECT_FALSE(vm.mes_streams.contains("win"));
    EXPECT_TRUE(vm.mes_streams.contains("later"));
    // The host is asked to delete panel exactly once.
    EXPECT_EQ(host.count_calls("delete_object(panel)"), 1u);
  }
}

}  // namespace
}  // namespace brv::vm

namespace brv::vm {
namespace {

// ListCompo's four forms differ only in the parent they ask for; the names land in the variable
// as texts, one dimension, whatever its declared type. A first argument that is no variable
// asks the host nothing.
TEST_F(ComponentBuiltinsTest, ListCompoForms) {
  // These are the names wanted, in order, when every component is listed after panel, kid1 and
  // kid2 are added.
  const std::vector<std::string> all = {"c", "far", "kid1", "kid2", "nan", "panel", "text"};
  const std::vector<std::string> kids = {"kid1", "kid2"};
  // With one or two arguments, the second is the parent. With three, the third is the parent; with
  // four, the third is the parent and the fourth is skipped. "ALL", an empty text, or a number as
  // a two-argument parent lists everything and is logged as "-". A number as the three-argument
  // parent is sent as text and finds nothing. The parent matches case-blind, so kid2's "PANEL"
  // counts as "Panel".
  const struct {
    std::vector<Arg> args;
    std::int64_t want;
    const char* asked;  // the host's log, or nullptr when it is not asked
    std::vector<std::string> listed;
  } rows[] = {
      {{ref("a")}, 7, "list_component_names(-)", all},
      {{ref("a"), lit("ALL")}, 7, "list_component_names(-)", all},
      {{ref("a"), lit("")}, 7, "list_component_names(-)", all},
      {{ref("a"), lit("Panel")}, 2, "list_component_names(Panel)", kids},
      {{ref("a"), lit(5)}, 7, "list_component_names(-)", all},
      {{ref("a"), ref("p32p2")}, 7, "list_component_names(-)", all},
      {{ref("a"), lit(5), lit("panel")}, 2, "list_component_names(panel)", kids},
      {{ref("a"), lit("panel"), lit("all")}, 7, "list_component_names(-)", all},
      {{ref("a"), lit(0), lit("panel"), lit(1)}, 2, "list_component_names(panel)", kids},
      {{ref("a"), lit(0), lit(""), lit(1)}, 7, "list_component_names(-)", all},
      {{ref("a"), lit(0), lit(7)}, 0, "list_component_names(7)", {}},
      {{ref("ints"), lit("panel")}, 2, "list_component_names(panel)", kids},
      {{lit("a")}, 0, nullptr, {}},
      {{}, 0, nullptr, {}},
  };
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    const auto& row = rows[r];
    for (const test::Road road : test::kRoads) {
      SCOPED_TRACE(fmt::format("{} via {}", test::call_text("ListCompo", row.args), test::road_name(road)));
      fresh();
      for (const char* name : {"panel", "kid1", "kid2"}) host.add_component(name);
      host.put_prop("kid1", "parent", S("panel"));
      host.put_prop("kid2", "parent", S("PANEL"));
      // ints is declared as an Int with value 4, to show that the names still land as texts.
      vm.declare_variable("ints", static_cast<std::uint8_t>(VarType::Int), 0, I(4));
      const auto got = test::call_on(road, vm, host, "ListCompo", row.args);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, I(row.want));
      // The host is asked exactly once, or not at all when the first argument is no variable.
      EXPECT_EQ(host.count_calls("list_component_names("), row.asked ? 1u : 0u);
      if (row.asked) {
        EXPECT_EQ(host.count_calls(row.asked), 1u);
      }
      // Rows that name no variable have no slot to inspect. A row that asks the host and lists
      // nothing still checks for an empty one-dimensional array.
      if (row.listed.empty() && !row.asked) continue;
      const VarSlot* slot = vm.find_var_slot(std::get<test::Var>(row.args[0]).name);
      ASSERT_NE(slot, nullptr);
      // The result is one dimension, whose length is the number of names.
      EXPECT_EQ(slot->dims, (std::vector<std::uint64_t>{row.listed.size()}));
      EXPECT_EQ(slot->data, texts_to_values(row.listed));
    }
  }
  // A new variable is a Str array; an existing one keeps its declared type.
  fresh();
  vm.declare_variable("ints", static_cast<std::uint8_t>(VarType::Int), 0, I(4));
  // fresh does not exist before this call, so ListCompo creates it.
  ASSERT_TRUE(test::call_on(test::Road::Compiled, vm, host, "ListCompo", {ref("fresh")}));
  ASSERT_TRUE(test::call_on(test::Road::Compiled, vm, host, "ListCompo", {ref("ints")}));
  EXPECT_EQ(vm.find_var_slot("fresh")->var_type, static_cast<std::uint8_t>(VarType::Str));
  EXPECT_EQ(vm.find_var_slot("ints")->var_type, static_cast<std::uint8_t>(VarType::Int));
}

}  // namespace
}  // namespace brv::vm
