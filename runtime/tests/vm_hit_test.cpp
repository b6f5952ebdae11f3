// A script machine dispatching component hits against the real runtime: the region id of a
// Map, the row of a menu and the item name of a preview menu reach "onselect" as the selected
// caption and index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/runtime/resources.h"
#include "brenvoria/tools/qrx_writer.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

namespace qx = tools::qx;
using vm::VmValue;

class VmHitTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    tools::ScriptBuilder main;
    main.wait(qx::int_e(0));  // waits for input for ever
    tools::ScriptBuilder handler;
    handler.label("picked");
    handler.add(qrx::CommandKind::Exit, qrx::body::Exit{});
    rt = make_runtime({{"main.qrx", main.bytes()}, {"h.qrx", handler.bytes()}});
    ASSERT_TRUE(machine.enter_script(*rt, "main.qrx", 0));
  }
  std::vector<std::string> hit(std::string_view name, std::optional<std::string> region) {
    EXPECT_TRUE(rt->set_prop(name, "onselect", VmValue::str("h.qrx:picked")));
    EXPECT_TRUE(machine.dispatch_input_event(vm::ComponentHit{std::string(name), std::move(region)}, *rt));
    EXPECT_EQ(machine.script_path, "h.qrx");
    EXPECT_EQ(machine.sender, name);
    return machine.param_texts;
  }
  std::unique_ptr<Runtime> rt;
  vm::Vm machine{256, 12000};
};

using Args = std::vector<std::string>;

TEST_F(VmHitTest, AMapRegionReachesOnSelect) {
  rt->create_object("TMapImg", "map");
  rt->components.get_mut("map")->map_regions = {render::MapRegion{"door", {}, {}},
                                                 render::MapRegion{"window", {}, {}}};
  EXPECT_EQ(hit("map", "window"), (Args{"window", "1"}));
}

TEST_F(VmHitTest, AMenuRowAndAPreviewMenuItem) {
  rt->create_object("TMenu", "menu");
  ASSERT_TRUE(rt->set_prop("menu", "text", VmValue::str("first\nsecond")));
  EXPECT_EQ(hit("menu", "1"), (Args{"second", "1"}));

  rt->create_object("TPrevMenu", "pm");
  formats::PrevMenuItem a;
  a.name = "load";
  formats::PrevMenuItem b;
  b.name = "quit";
  rt->components.get_mut("pm")->menu_items = menu_items_from_prev_menu({a, b});
  machine = vm::Vm(256, 12000);
  ASSERT_TRUE(machine.enter_script(*rt, "main.qrx", 0));
  EXPECT_EQ(hit("pm", "quit"), (Args{"quit", "1"}));
}

// Regions and preview items named by numbers are picked by name; a number picks by position
// only when no item has it as its name. A menu's rows keep picking by position.
TEST_F(VmHitTest, NumericNamesPickByNameBeforePosition) {
  struct Case {
    const char* key;
    Args named;  // a Map's region and a preview menu's item
    Args row;    // a menu row
  };
  const Case cases[] = {
      {"20", {"20", "1"}, {"10", "0"}},   // no row 20: the first usable row
      {"1", {"1", "2"}, {"20", "1"}},
      {"10", {"10", "0"}, {"10", "0"}},
      {"2", {"1", "2"}, {"1", "2"}},      // no such name: the position
      {"07", {"10", "0"}, {"10", "0"}},   // neither a name nor a position in range
  };
  rt->create_object("TMapImg", "map");
  rt->components.get_mut("map")->map_regions = {render::MapRegion{"10", {}, {}}, render::MapRegion{"20", {}, {}},
                                                 render::MapRegion{"1", {}, {}}};
  rt->create_object("TPrevMenu", "pm");
  std::vector<formats::PrevMenuItem> items(3);
  items[0].name = "10";
  items[1].name = "20";
  items[2].name = "1";
  rt->components.get_mut("pm")->menu_items = menu_items_from_prev_menu(items);
  rt->create_object("TMenu", "menu");
  ASSERT_TRUE(rt->set_prop("menu", "text", VmValue::str("10\n20\n1")));
  for (const Case& c : cases) {
    for (const char* name : {"map", "pm", "menu"}) {
      SCOPED_TRACE(std::string(name) + " " + c.key);
      machine = vm::Vm(256, 12000);
      ASSERT_TRUE(machine.enter_script(*rt, "main.qrx", 0));
      EXPECT_EQ(hit(name, c.key), std::string_view(name) == "menu" ? c.row : c.named);
    }
  }
}

}  // namespace
}  // namespace brv::runtime
