// The test host itself: component keys, the property store, failure injection, menus and the
// Edit box behave as the VM's tests assume.
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"

namespace brv::vm {
namespace {

// Component names are trimmed and compared without ASCII case: " Btn " is created and then reached
// as "BTN", "btn" and "bTn". An unknown component is a host error, but an unset property of a
// known one reads as an empty VmValue. Only the single set_prop call is counted under "set_prop(",
// so get_prop and exists calls are not counted with it.
TEST(MockHostTest, PropertiesUseComponentKeys) {
  tools::MockHost host;
  EXPECT_EQ(host.get_prop("Btn", "text").error(), VmError::host("unknown component 'Btn'"));
  host.create_component("Button", " Btn ", std::nullopt);
  ASSERT_TRUE(host.set_prop("BTN", "text", VmValue::str("go")));
  EXPECT_EQ(host.get_prop("btn", "text").value(), VmValue::str("go"));
  EXPECT_EQ(host.get_prop("btn", "other").value(), VmValue());
  EXPECT_TRUE(host.exists("bTn"));
  host.delete_object("btn");
  EXPECT_FALSE(host.exists("btn"));
  EXPECT_EQ(host.count_calls("set_prop("), 1u);
}

// fail makes the named operation return the given error instead of its usual result, and succeed
// lifts that again. system_var takes injected failures the same way as get_prop.
TEST(MockHostTest, FailureInjection) {
  tools::MockHost host;
  host.add_component("a");
  host.fail("get_prop", VmError::host("injected"));
  EXPECT_EQ(host.get_prop("a", "x").error(), VmError::host("injected"));
  host.succeed("get_prop");
  EXPECT_TRUE(host.get_prop("a", "x"));
  host.fail("system_var", VmError::host("sv"));
  EXPECT_EQ(host.system_var("@x").error(), VmError::host("sv"));
}

TEST(MockHostTest, MenusAndEdit) {
  tools::MockHost host;
  // The menu is stored under "m" but reached as "M", so menu names match without case. The bool
  // field is the value a Set kind writes: SetEnabled with false answers true, and GetEnabled then
  // reads false. Out-of-range indexes such as 7 and 2 give default answers ("" and -1) instead of
  // errors.
  host.menus["m"] = {{"Load"}, {"Save"}};
  using K = MenuItemOp::Kind;
  EXPECT_EQ(host.menu_item("M", {K::IndexOfCaption, 0, false, "Save"}).value(), VmValue::integer(1));
  EXPECT_EQ(host.menu_item("m", {K::SetEnabled, 1, false, ""}).value(), VmValue::boolean(true));
  EXPECT_EQ(host.menu_item("m", {K::GetEnabled, 1, false, ""}).value(), VmValue::boolean(false));
  EXPECT_EQ(host.menu_item("m", {K::GetCaption, 0, false, ""}).value(), VmValue::str("Load"));
  // A missing item answers as the runtime does.
  EXPECT_EQ(host.menu_item("m", {K::GetCaption, 7, false, ""}).value(), VmValue::str(""));
  EXPECT_EQ(host.menu_item("m", {K::GetSelected, -1, false, ""}).value(), VmValue::boolean(false));
  EXPECT_EQ(host.menu_item("m", {K::GetGroupIndex, 2, false, ""}).value(), VmValue::integer(-1));
  EXPECT_EQ(host.menu_item("m", {K::SetVisible, -1, true, ""}).value(), VmValue::boolean(true));
  // edit_at_point answers edit_name for any point, and edit_key_input matches that name without
  // case. Trace: 'A' gives "A", key 8 deletes it, 'b' gives "b", and the call with no name returns
  // false and leaves "b".
  host.edit_name = "Edit1";
  EXPECT_EQ(host.edit_at_point(3, 4), "Edit1");
  EXPECT_TRUE(host.edit_key_input("edit1", 'A'));
  EXPECT_TRUE(host.edit_key_input("edit1", 8));
  EXPECT_TRUE(host.edit_key_input("edit1", 'b'));
  EXPECT_FALSE(host.edit_key_input(std::nullopt, 'c'));
  EXPECT_EQ(host.edit_text, "b");
}

}  // namespace
}  // namespace brv::vm
