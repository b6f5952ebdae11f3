// The pointer query's parent links: parent names in other letter case and with blanks, keys
// that share their first eight bytes, a parent chain that loops, and positions summed through
// the chain as absolute_position sums them.
#include <gtest/gtest.h>

#include <string>

#include "brenvoria/runtime/input.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

class PointerParentTest : public testing::RuntimeTest {
 protected:
  ComponentState& add(std::string name, float x, float y, std::uint32_t w = 0) {
    ComponentState s = ComponentState::make(ComponentKind::Id::Button, name);
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = w;
    rt->components.insert(std::move(s));
    return *rt->components.get_mut(name);
  }
  std::unique_ptr<Runtime> rt = make_runtime();
};

TEST_F(PointerParentTest, ParentsFoundByKeyAmongKeysWithOneLongPrefix) {
  // Keys alike in their first eight bytes and more, the parent between them in key order.
  add("panel_long_a", 1000, 1000);
  add("Panel_Long_B", 100.25f, 200.5f).plus_x = 0.1f;
  add("panel_long_b2", 3000, 3000);
  add("panel_long", 5000, 5000);
  ComponentState& child = add("child", 1.5f, 2.5f, 10);
  child.parent = "  PANEL_LONG_b\u3000";
  child.set_prop("onlbtndown", vm::VmValue::str("go"));
  const AbsoluteRect rect = absolute_position(rt->components, rt->scene, child);
  EXPECT_EQ(rect.left, 1.5f + (100.25f + 0.1f));
  const auto ref = rt->pointer_handler_at(static_cast<std::int32_t>(rect.left) + 1,
                                          static_cast<std::int32_t>(rect.top) + 1, "onlbtndown");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->component, "child");
  // Hiding the parent found by that key hides the child.
  rt->components.get_mut("panel_long_b")->visible = false;
  EXPECT_FALSE(rt->pointer_handler_at(static_cast<std::int32_t>(rect.left) + 1,
                                      static_cast<std::int32_t>(rect.top) + 1, "onlbtndown"));
}

TEST_F(PointerParentTest, AParentLoopIsNeverShown) {
  add("a", 0, 0, 10).parent = "b";
  add("b", 0, 0, 10).parent = "A";
  rt->components.get_mut("a")->set_prop("onlbtndown", vm::VmValue::str("go"));
  EXPECT_FALSE(rt->pointer_handler_at(1, 1, "onlbtndown"));
}

}  // namespace
}  // namespace brv::runtime
