// Scene: insertion order, parent chains (offsets, visibility, opacity, missing parents and
// cycles), draw order, frame composition, node order, hit testing and map regions.
#include "brenvoria/render/scene.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_util.h"

namespace brv::render {
namespace {

using test::kBlack;
using test::kWhite;
using test::make_surface;
using test::rgba;
using test::share;

// Builds a SceneItem with only a name, position and optional image set; every other field keeps
// its default, so order stays 0 and insert_item assigns the next order number.
SceneItem item(std::string name, float x = 0, float y = 0, SharedSurface image = nullptr) {
  SceneItem it;
  it.name = std::move(name);
  it.x = x;
  it.y = y;
  it.image = std::move(image);
  return it;
}

// Copies the names in the order given, so a whole draw order can be compared against one expected
// list.
std::vector<std::string> names(const std::vector<const SceneItem*>& items) {
  std::vector<std::string> out;
  for (const auto* i : items) out.push_back(i->name);
  return out;
}

// Scene numbering starts at 1; each new item inserted with order 0 takes next_order, which then
// advances by one.
TEST(SceneInsert, AssignsAndKeepsOrder) {
  Scene scene(4, 4);
  EXPECT_EQ(scene.next_order, 1u);
  scene.insert_item(item("a"));
  EXPECT_EQ(scene.items.at("a").order, 1u);
  EXPECT_EQ(scene.next_order, 2u);
  scene.insert_item(item("b"));
  EXPECT_EQ(scene.items.at("b").order, 2u);
  // Replacing an item with order 0 keeps its order and does not count.
  scene.insert_item(item("a", 5, 5));
  EXPECT_EQ(scene.items.at("a").order, 1u);
  EXPECT_EQ(scene.items.at("a").x, 5.0f);
  // Still 3: "a" took 1, "b" took 2, and replacing "a" did not advance the counter.
  EXPECT_EQ(scene.next_order, 3u);
  // An explicit order is kept as given.
  SceneItem c = item("c");
  c.order = 77;
  scene.insert_item(c);
  EXPECT_EQ(scene.items.at("c").order, 77u);
  // An explicit order of 77 leaves next_order untouched, so numbering does not jump past given
  // values.
  EXPECT_EQ(scene.next_order, 3u);
  // Clearing keeps counting.
  scene.clear_items();
  EXPECT_TRUE(scene.items.empty());
  scene.insert_item(item("a"));
  // next_order survives clear_items, so the re-inserted "a" gets 3 rather than 1.
  EXPECT_EQ(scene.items.at("a").order, 3u);
}

// Items sort by ascending priority, then ascending order, then name compared byte by byte; items
// without an image or with visible false are left out of the list.
TEST(SceneDrawOrder, PriorityThenOrderThenName) {
  Scene scene(4, 4);
  const SharedSurface img = share(make_surface(1, 1, kWhite));
  // Each item gets an explicit order so that ties are decided by the given numbers rather than by
  // insertion sequence.
  auto add = [&](std::string name, std::int32_t priority, std::uint64_t order) {
    SceneItem it = item(std::move(name), 0, 0, img);
    it.priority = priority;
    it.order = order;
    scene.insert_item(it);
  };
  add("BA", 0, 5);
  add("B", 0, 5);
  add("A", 0, 5);
  add("z-first", 0, 1);
  // Priority 3 puts "top" last even though its order of 1 is the lowest here.
  add("top", 3, 1);
  // Priority -2 puts "bottom" first despite its order of 9.
  add("bottom", -2, 9);
  add("\xC3\xA9", 0, 5);  // a byte above ASCII sorts after "BA"
  // Has no image, so it is missing from the expected draw order.
  scene.insert_item(item("no-image"));
  SceneItem hidden = item("hidden", 0, 0, img);
  hidden.visible = false;
  scene.insert_item(hidden);
  EXPECT_EQ(names(scene.items_in_draw_order()),
            (std::vector<std::string>{"bottom", "z-first", "A", "B", "BA", "\xC3\xA9", "top"}));
}

TEST(SceneParentChain, OffsetsVisibilityAndOpacity) {
  Scene scene(4, 4);
  SceneItem grand = item("grand", 1000, 2000);
  SceneItem parent = item("parent", 100, 50);
  parent.parent = "grand";
  parent.alpha = 128;
  SceneItem child = item("child", 10, 0);
  child.parent = "parent";
  scene.insert_item(grand);
  scene.insert_item(parent);
  scene.insert_item(child);

  // The chain sums ancestor positions only: parent 100 + grand 1000 = 1100 and 50 + 2000 = 2050;
  // the child's own x of 10 is not included.
  ParentChain c = scene.resolve_parent_chain("child");
  EXPECT_EQ(c.offset_x, 1100.0f);
  EXPECT_EQ(c.offset_y, 2050.0f);
  EXPECT_TRUE(c.visible);
  // The parent's alpha of 128 times the default alpha of 255 on the others leaves 128.
  EXPECT_EQ(c.opacity, 128);

  // The item's own alpha counts: 128/255 × 64/255 × 255 = 32.1.
  scene.items.at("child").alpha = 64;
  EXPECT_EQ(scene.resolve_parent_chain("child").opacity, 32);

  // A hidden ancestor hides the item.
  scene.items.at("grand").visible = false;
  EXPECT_FALSE(scene.resolve_parent_chain("child").visible);

  // A parent that matches no item ends the chain as visible; names are exact bytes.
  SceneItem orphan = item("orphan", 3, 3);
  // "Parent" differs from "parent" only in case, yet it still matches no item.
  orphan.parent = "Parent";
  scene.insert_item(orphan);
  c = scene.resolve_parent_chain("orphan");
  EXPECT_TRUE(c.visible);
  // The missing parent adds no offset, and only the orphan's own default alpha of 255 counts
  // toward opacity.
  EXPECT_EQ(c.offset_x, 0.0f);
  EXPECT_EQ(c.opacity, 255);

  // An unknown name is visible with nothing to add.
  EXPECT_TRUE(scene.resolve_parent_chain("nobody").visible);
}

TEST(SceneParentChain, CycleIsCutAndCountsAsVisible) {
  Scene scene(4, 4);
  SceneItem a = item("a", 1, 0);
  a.parent = "b";
  SceneItem b = item("b", 10, 0);
  b.parent = "a";
  scene.insert_item(a);
  scene.insert_item(b);
  // The walk is cut after a fixed number of lookups instead of looping forever, and the cut chain
  // still reports visible.
  const ParentChain c = scene.resolve_parent_chain("a");
  EXPECT_TRUE(c.visible);
  // 65 lookups: the item itself, then 64 ancestors alternating b, a, b, a ...
  EXPECT_EQ(c.offset_x, 32 * 10.0f + 32 * 1.0f);

  SceneItem self = item("self", 2, 0);
  self.parent = "self";
  scene.insert_item(self);
  // A self-parented item repeats itself as each of the 64 ancestors, so 64 × 2 = 128.
  EXPECT_EQ(scene.resolve_parent_chain("self").offset_x, 64 * 2.0f);
}

TEST(SceneCompose, ChildDrawsAtChainOffsetWithChainOpacity) {
  Scene scene(12, 8);
  SceneItem grand = item("grand", 2, 1);  // no image: still passes on its position
  SceneItem parent = item("parent", 5, 3);
  parent.parent = "grand";
  parent.alpha = 128;
  SceneItem child = item("child", 1, 0, share(make_surface(1, 1, kWhite)));
  child.parent = "parent";
  scene.insert_item(grand);
  scene.insert_item(parent);
  scene.insert_item(child);
  // The child lands at x = 2 + 5 + 1 = 8 and y = 1 + 3 + 0 = 4, and the parent's alpha of 128
  // blends white over the black background to 128 grey.
  const auto frame = scene.compose_frame();
  ASSERT_TRUE(frame);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      // Every pixel other than (8, 4) must stay background black.
      const Packed expected = (x == 8 && y == 4) ? pack_rgba(128, 128, 128, 255) : kBlack;
      EXPECT_EQ(rgba(frame->pixel(x, y)), rgba(expected)) << x << "," << y;
    }
}

TEST(SceneCompose, LaterItemsDrawOverEarlierOnes) {
  Scene scene(3, 1);
  SceneItem under = item("under", 0, 0, share(make_surface(2, 1, test::kRed)));
  under.priority = 1;
  SceneItem over = item("over", 1, 0, share(make_surface(2, 1, test::kBlue)));
  over.priority = 2;
  // "over" is inserted first, but its higher priority makes it draw after "under".
  scene.insert_item(over);
  scene.insert_item(under);
  const auto frame = scene.compose_frame();
  ASSERT_TRUE(frame);
  // Only x 0 keeps red; blue covers x 1 and 2, where the later item overlaps.
  EXPECT_EQ(frame->pixel(0, 0), test::kRed);
  EXPECT_EQ(frame->pixel(1, 0), test::kBlue);
  EXPECT_EQ(frame->pixel(2, 0), test::kBlue);
}

TEST(SceneCompose, SkipsHiddenAndZeroOpacityButNotOpaque) {
  Scene scene(3, 1);
  SceneItem hidden_parent = item("hp");
  hidden_parent.visible = false;
  SceneItem child = item("child", 0, 0, share(make_surface(1, 1, kWhite)));
  child.parent = "hp";
  SceneItem faded = item("faded", 1, 0, share(make_surface(1, 1, kWhite)));
  faded.alpha = 0;
  SceneItem opaque = item("opaque", 2, 0, share(make_surface(1, 1, pack_rgba(10, 20, 30, 255))));
  opaque.alpha = 0;
  opaque.blend = BlendMode::Opaque;
  // Inserted together so that the child's parent "hp" exists when the chain is resolved.
  for (auto* i : {&hidden_parent, &child, &faded, &opaque}) scene.insert_item(*i);
  const auto frame = scene.compose_frame();
  ASSERT_TRUE(frame);
  // The child is hidden through its parent even though it is visible itself.
  EXPECT_EQ(frame->pixel(0, 0), kBlack);
  // An alpha of 0 under normal blending skips the item entirely.
  EXPECT_EQ(frame->pixel(1, 0), kBlack);
  EXPECT_EQ(frame->pixel(2, 0), pack_rgba(10, 20, 30, 0)) << "Opaque writes its colours with alpha 0";
}

TEST(SceneCompose, IntoAFrameHoldingAnotherPictureGivesTheNewFrameOnly) {
  Scene opaque(3, 2);
  opaque.insert_item(item("dot", 1, 1, share(make_surface(1, 1, test::kRed))));
  // A copy of the scene, including the red dot, so that only the background differs between the
  // cases.
  Scene clear = opaque;
  clear.background = 0;  // a transparent background is written over the old pixels as well
  struct Case {
    const char* label;
    const Scene* scene;
    RgbaSurface before;
  };
  Case cases[] = {
      {"same size, other pixels", &opaque, make_surface(3, 2, kWhite)},
      {"same size, transparent background", &clear, make_surface(3, 2, kWhite)},
      {"other size", &opaque, make_surface(5, 1, kWhite)},
      {"empty", &opaque, RgbaSurface()},
  };
  // Whatever the target held before, whether other pixels, another size or nothing at all, the
  // result must equal a freshly composed frame.
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.scene->compose_frame_into(c.before));
    EXPECT_EQ(c.before, c.scene->compose_frame().value());
  }
  // A failure leaves the frame as it was.
  RgbaSurface kept = make_surface(3, 2, kWhite);
  // 16385 is rejected as a width; the test checks that the target is not touched on that path.
  opaque.width = 16385;
  EXPECT_EQ(opaque.compose_frame_into(kept).error(), RenderError::invalid_dimensions(16385, 2));
  EXPECT_EQ(kept, make_surface(3, 2, kWhite));
}

TEST(SceneCompose, SizeAndBackground) {
  Scene scene(1280, 720);
  const auto frame = scene.compose_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 1280u);
  EXPECT_EQ(frame->height(), 720u);
  // Checks byte 3 of each four-byte pixel, so the default background is opaque.
  for (std::size_t i = 0; i < frame->data().size(); i += 4)
    ASSERT_EQ(frame->data()[i + 3], 255) << "every pixel starts opaque black";
  EXPECT_EQ(frame->pixel(1279, 719), kBlack);

  scene.width = 16385;
  ASSERT_FALSE(scene.compose_frame());
  EXPECT_EQ(scene.compose_frame().error(), RenderError::invalid_dimensions(16385, 720));

  // A 0 × 0 request is raised to 1 × 1.
  const Scene tiny(0, 0);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);

  // draw_items repaints the background over whatever the target held.
  RgbaSurface target = make_surface(2, 2, kWhite);
  tiny.draw_items(target);
  // Pixel (1, 1) lies outside the 1 × 1 scene yet still turns black.
  EXPECT_EQ(target.pixel(1, 1), kBlack);
}

// Builds a SceneNode with the given rectangle and priority; the kind defaults to ButtonNode, which
// has no regions.
SceneNode node(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
               std::int32_t priority = 0, SceneNodeKind kind = ButtonNode{}) {
  SceneNode n;
  n.name = std::move(name);
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  n.priority = priority;
  n.kind = std::move(kind);
  return n;
}

// Formats a hit as "-" for nothing, "name" for a plain hit, or "name#region" when a map region
// answered.
std::string hit_name(const Scene& scene, std::int32_t x, std::int32_t y) {
  const auto hit = scene.hit_test(x, y);
  if (!hit) return "-";
  return hit->region_id ? hit->name + "#" + *hit->region_id : hit->name;
}

TEST(SceneNodes, VisibleNodesSorted) {
  Scene scene(100, 100);
  // "b" is inserted before "a", so the expected result shows that equal priorities sort by name
  // rather than by insertion.
  scene.insert_node(node("b", 0, 0, 1, 1, 1));
  scene.insert_node(node("a", 0, 0, 1, 1, 1));
  scene.insert_node(node("low", 0, 0, 1, 1, -5));
  SceneNode hidden = node("hidden", 0, 0, 1, 1);
  hidden.visible = false;
  scene.insert_node(hidden);
  std::vector<std::string> order;
  for (const auto* n : scene.visible_nodes_sorted()) order.push_back(n->name);
  EXPECT_EQ(order, (std::vector<std::string>{"low", "a", "b"}));
}

TEST(SceneHitTest, EdgesOrderAndEligibility) {
  Scene scene(100, 100);
  // An empty scene hits nothing.
  EXPECT_EQ(hit_name(scene, 0, 0), "-") << "empty scene";
  scene.insert_node(node("base", 10, 10, 20, 20));
  scene.insert_node(node("same-prio-later", 25, 25, 10, 10));
  scene.insert_node(node("higher", 28, 10, 10, 10, 1));
  // This node and the hidden one below cover the whole scene at priority 9, so any hit on them
  // would show up in every case.
  SceneNode off = node("mouse-off", 0, 0, 100, 100, 9);
  off.mouse_enabled = false;
  scene.insert_node(off);
  SceneNode hidden = node("hidden", 0, 0, 100, 100, 9);
  hidden.visible = false;
  scene.insert_node(hidden);
  // Zero-sized nodes contain no point, even their own corner.
  scene.insert_node(node("zero-width", 0, 0, 0, 100, 9));
  scene.insert_node(node("zero-height", 0, 0, 100, 0, 9));

  struct Case {
    std::int32_t x, y;
    const char* expected;
  };
  // Rectangles are half open: x runs from x to x + width - 1, and y likewise.
  const Case cases[] = {
      {10, 10, "base"},             // top-left corner is inside
      {29, 29, "same-prio-later"},  // equal priority: the later name wins
      {29, 12, "higher"},           // higher priority wins
      {29, 22, "base"},             // last column
      {30, 22, "-"},                // x = base.x + width is outside base
      {22, 29, "base"},             // last row
      {22, 30, "-"},                // y = base.y + height is outside base
      {9, 10, "-"},
      {20, 40, "-"},
      {-5, -5, "-"},
      {INT_MAX, INT_MAX, "-"},
      {INT_MIN, INT_MIN, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(hit_name(scene, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(SceneHitTest, NodesAtTheCoordinateLimits) {
  Scene scene(1, 1);
  // INT_MAX - 1 + 10 is beyond the int32 range, yet the point INT_MAX still counts as inside, so
  // the edge is computed without wrapping.
  scene.insert_node(node("far", INT_MAX - 1, INT_MAX - 1, 10, 10));
  scene.insert_node(node("wide", INT_MIN, 0, UINT32_MAX, 1));
  EXPECT_EQ(hit_name(scene, INT_MAX, INT_MAX), "far");
  // INT_MAX - 2 lies one column left of "far".
  EXPECT_EQ(hit_name(scene, INT_MAX - 2, INT_MAX), "-");
  EXPECT_EQ(hit_name(scene, INT_MIN, 0), "wide");
  EXPECT_EQ(hit_name(scene, INT_MAX - 1, 0), "wide");
  EXPECT_EQ(hit_name(scene, INT_MAX, 0), "-") << "INT_MIN + UINT32_MAX = INT_MAX is the exclusive end";
}

// Builds a map kind with its regions in the given order and an optional colour mask.
MapNode map_with(std::vector<MapRegion> regions, SharedSurface mask = nullptr) {
  MapNode m;
  m.regions = std::move(regions);
  m.mask = std::move(mask);
  return m;
}

TEST(SceneHitTest, MapFallsThroughWhereNoRegionAnswers) {
  Scene scene(100, 100);
  scene.insert_node(node("button", 0, 0, 50, 50, 0));
  // Mask: left half transparent, right half keyed (10, 20, 30).
  RgbaSurface mask = make_surface(20, 20);
  // Fills local columns 10 through 19 with the key colour.
  mask.fill_rect({10, 0, 10, 20}, pack_rgba(10, 20, 30, 255));
  scene.insert_node(node(
      "map", 10, 10, 20, 20, 1,
      map_with({MapRegion{"keyed", std::nullopt, Rgb{10, 20, 30}}, MapRegion{"box", Rect{0, 15, 5, 5}, std::nullopt}},
               share(std::move(mask)))));
  // The point (25, 12) is local (15, 2), a keyed mask pixel, and the map's priority of 1 beats the
  // button.
  EXPECT_EQ(hit_name(scene, 25, 12), "map#keyed");
  // The point (11, 26) is local (1, 16): the mask is transparent there, but the point falls inside
  // the "box" bounds {0, 15, 5, 5}.
  EXPECT_EQ(hit_name(scene, 11, 26), "map#box");
  EXPECT_EQ(hit_name(scene, 12, 12), "button") << "transparent mask and no bounds: falls through";
  // The point (40, 40) lies past the map's last column 29, so only the button remains.
  EXPECT_EQ(hit_name(scene, 40, 40), "button");
}

TEST(SceneNodeRegionAt, ColourKeyThenBounds) {
  RgbaSurface mask = make_surface(4, 4);
  mask.set_pixel(1, 1, pack_rgba(10, 20, 30, 255));
  mask.set_pixel(2, 2, pack_rgba(10, 20, 30, 0));  // transparent: key not consulted
  mask.set_pixel(3, 3, pack_rgba(99, 99, 99, 1));  // matches no key
  // region_at takes node-local points; every region is checked against the mask key first, then
  // the regions' bounds are tried in list order.
  const SceneNode n = node("m", 0, 0, 10, 10, 0,
                           map_with({MapRegion{"bounds-first", Rect{0, 0, 10, 10}, std::nullopt},
                                     MapRegion{"empty-bounds", Rect{0, 0, 0, 10}, Rgb{1, 1, 1}},
                                     MapRegion{"key", std::nullopt, Rgb{10, 20, 30}},
                                     MapRegion{"key-again", Rect{0, 0, 10, 10}, Rgb{10, 20, 30}},
                                     MapRegion{"negative", Rect{-5, -5, 3, 3}, std::nullopt}},
                                    share(std::move(mask))));
  struct Case {
    std::int32_t x, y;
    const char* expected;
  };
  const Case cases[] = {
      {1, 1, "key"},           // the first keyed region wins over earlier bounds
      {2, 2, "bounds-first"},  // transparent mask pixel
      {3, 3, "bounds-first"},  // no key matches
      {8, 8, "bounds-first"},  // outside the mask
      {-4, -4, "negative"},    // negative local points skip the mask
      {-1, -1, "-"},          {10, 0, "-"},
  };
  for (const auto& c : cases) {
    const auto r = n.region_at(c.x, c.y);
    EXPECT_EQ(r.value_or("-"), c.expected) << c.x << "," << c.y;
  }
  // Nodes of other kinds have no regions.
  EXPECT_FALSE(node("b", 0, 0, 10, 10).region_at(1, 1));
}

}  // namespace
}  // namespace brv::render
