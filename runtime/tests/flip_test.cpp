// Screen transitions and captures: the effect names, which components a flip hides, shows or
// deletes, the pictures a transition runs between, and captures kept under their budget.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using render::RgbaSurface;
using testing::Files;
using render::TransitionKind;

// Both helpers unwrap with value(), so a failed fill or PNG encode throws and stops the test
// instead of returning a bad surface.
RgbaSurface filled(std::uint32_t w, std::uint32_t h, render::Packed colour) {
  return RgbaSurface::new_filled(w, h, colour).value();
}

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, render::Packed colour) {
  return filled(w, h, colour).encode_png().value();
}

// A "wp_" or "wipe_" prefix followed by an optionally signed decimal number selects a numbered
// effect. The first parameter is ignored and the next two integers become the extra arguments,
// zero when absent.
TEST(FlipEffect, NumberedEffectsAndNames) {
  const std::vector<vm::VmValue> none;
  const std::vector<vm::VmValue> params = {vm::VmValue::str("ignored"), vm::VmValue::integer(5),
                                           vm::VmValue::integer(-2)};
  const std::vector<vm::VmValue> huge = {vm::VmValue::integer(std::int64_t{1} << 40),
                                         vm::VmValue::integer(-(std::int64_t{1} << 40))};
  struct Case {
    const char* effect;
    const std::vector<vm::VmValue>* params;
    TransitionKind expected;
  };
  constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
  // Anything else falls back to parsing the whole string as a spec: an empty or double sign,
  // digits followed by text, a number too large to read, or an upper-case prefix.
  const Case cases[] = {
      {"wp_12", &none, TransitionKind::from_effect_code(12, 0, 0)},
      {"wipe_+12", &params, TransitionKind::from_effect_code(12, 5, -2)},
      {"wp_-3", &params, TransitionKind::from_effect_code(-3, 5, -2)},
      {"wp_7", &huge, TransitionKind::from_effect_code(7, kI32Max, kI32Min)},
      {"wp_", &params, TransitionKind::parse_spec("wp_")},
      {"wipe_12a", &params, TransitionKind::parse_spec("wipe_12a")},
      {"wp_99999999999999999999", &params, TransitionKind::parse_spec("wp_99999999999999999999")},
      {"wp_+", &params, TransitionKind::parse_spec("wp_+")},
      {"wp_+-3", &params, TransitionKind::parse_spec("wp_+-3")},
      {"WP_12", &params, TransitionKind::parse_spec("WP_12")},
      {"fade", &params, TransitionKind::parse_spec("fade")},
  };
  for (const Case& c : cases) EXPECT_EQ(flip_transition_kind(c.effect, *c.params), c.expected) << c.effect;
}

class FlipTest : public testing::RuntimeTest {};

TEST_F(FlipTest, FlipsHideShowAndDeleteTopLevelComponents) {
  // The runtime has no files and an 8 by 6 screen.
  auto rt = make_runtime({}, 8, 6);
  for (const char* name : {"a", "b"}) rt->create_object("TImage", name);
  rt->create_object("TImage", "c");
  rt->components.get_mut("c")->parent = "a";
  // Timer, sound, movie and cabinet kinds, all top-level, for the inverted flip below.
  for (const auto& [cls, name] : {std::pair{"TTimer", "t"}, {"TSound", "s"}, {"TMovie", "m"}, {"TCabinet", "k"}}) {
    rt->create_object(cls, name);
  }
  auto parent_of = [&](const char* name) { return rt->components.get(name)->parent; };
  const std::optional<std::string> marker(MARKER_PARENT);

  // The flip request lists the effect, its parameters, the target names, an optional rule image,
  // the inversion flag, the duration in milliseconds and the delete flag. The target " A " matches
  // a after trimming and folding, and a is hidden by giving it the marker parent.
  ASSERT_TRUE(rt->start_flip({"fade", {}, {" A "}, std::nullopt, 0, 0, false}));
  EXPECT_EQ(parent_of("a"), marker);
  EXPECT_EQ(parent_of("b"), std::nullopt);
  // Only top-level components are hidden; c keeps a as its parent.
  EXPECT_EQ(parent_of("c"), std::optional<std::string>("a"));
  // Hiding counts as a change, so a's revision rises from 0 to 1.
  EXPECT_EQ(rt->components.get("a")->revision, 1u);
  EXPECT_FALSE(rt->active_transition);  // duration 0

  // Everything but the targets: the one hidden before comes back, the timers and media stay.
  ASSERT_TRUE(rt->start_flip({"", {}, {}, std::nullopt, 1, 0, false}));
  // Components already holding the marker parent are released back to no parent.
  EXPECT_EQ(parent_of("a"), std::nullopt);
  EXPECT_EQ(parent_of("b"), marker);
  // The inverted flip leaves timer, sound, movie and cabinet kinds untouched.
  for (const char* name : {"t", "s", "m", "k"}) EXPECT_EQ(parent_of(name), std::nullopt) << name;

  // No targets and no inversion selects nothing, but still releases.
  ASSERT_TRUE(rt->start_flip({"", {}, {}, std::nullopt, 0, 0, false}));
  // The release still happens when the flip selects nothing, so b loses the marker.
  EXPECT_EQ(parent_of("b"), std::nullopt);

  // Deleting takes the subtree and the cabinet record, not the motions.
  rt->cabinet_saved_parents["a"] = "p";
  rt->motions.push_back(ActiveMotion{"a", "a", "x", 0, 1, 100, 0, 0});
  // Deleting a removes its child c as well and erases a's cabinet record, while the motion naming
  // a stays in the list.
  ASSERT_TRUE(rt->start_flip({"", {}, {"a"}, std::nullopt, 0, 0, true}));
  EXPECT_EQ(rt->components.get("a"), nullptr);
  EXPECT_EQ(rt->components.get("c"), nullptr);
  EXPECT_FALSE(rt->cabinet_saved_parents.contains("a"));
  EXPECT_EQ(rt->motions.size(), 1u);
}

TEST_F(FlipTest, TransitionsRunBetweenTheLastPictureAndTheNewOne) {
  // The only file is an 8 by 6 grey picture used as the rule image.
  auto rt = make_runtime({{"rule.png", png(8, 6, 0xFF808080)}}, 8, 6);
  constexpr render::Packed kGreen = render::pack_rgba(0, 255, 0, 255);
  constexpr render::Packed kRed = render::pack_rgba(255, 0, 0, 255);
  rt->last_frame = filled(8, 6, kGreen);
  rt->scene.background = kRed;
  // The transition runs from the last shown frame (green) to the freshly drawn scene (a red
  // background), with the rule loaded from the files and the kind taken from the effect name.
  ASSERT_TRUE(rt->start_flip({"fade", {}, {}, std::string("rule.png"), 0, 1000, false}));
  ASSERT_TRUE(rt->active_transition);
  EXPECT_EQ(rt->active_transition->from, filled(8, 6, kGreen));
  EXPECT_EQ(rt->active_transition->to, filled(8, 6, kRed));
  EXPECT_EQ(rt->active_transition->rule, filled(8, 6, 0xFF808080));
  EXPECT_EQ(rt->active_transition->kind, TransitionKind::parse_spec("fade"));

  // A flip during the transition takes its new picture from the running transition.
  rt->tick(500);
  // The picture at progress 0.5, since 500 of the 1000 ms have passed.
  const RgbaSurface halfway = rt->active_transition->render_frame(0.5f).value();
  // A rule file that cannot be found leaves the transition without a rule instead of failing the
  // flip.
  ASSERT_TRUE(rt->start_flip({"wp_1", {}, {}, std::string("missing.png"), 0, 300, false}));
  EXPECT_EQ(rt->active_transition->from, filled(8, 6, kRed));
  // The new transition goes from the scene's own picture to the running transition's current
  // frame, and its clock restarts at zero.
  EXPECT_EQ(rt->active_transition->to, halfway);
  EXPECT_FALSE(rt->active_transition->rule);
  EXPECT_EQ(rt->active_transition->elapsed_ms, 0u);

  // An instant effect clears the running transition.
  ASSERT_TRUE(rt->start_flip({"", {}, {}, std::nullopt, 0, 300, false}));
  EXPECT_FALSE(rt->active_transition);
  // Ticking after the clear does not bring a transition back.
  rt->tick(300);
  EXPECT_FALSE(rt->active_transition);
}

TEST_F(FlipTest, CaptureSizes) {
  struct Case {
    std::optional<std::uint32_t> width, height;
    std::uint32_t stored_width, stored_height;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 8, 6}, {0, 10, 8, 6}, {4, std::nullopt, 8, 6},
      {4, 3, 4, 3},                       {8, 6, 8, 6},  {16, 6, 16, 6},
  };
  for (const Case& c : cases) {
    auto rt = make_runtime({}, 8, 6);
    const std::uint64_t before = rt->change_counter;
    ASSERT_TRUE(rt->capture_screen_image("Shots/One.PNG", c.width, c.height));
    // The capture is found under a spelling with other case and a doubled slash, so the name is
    // normalised before storing and looking up.
    const render::SharedSurface shot = rt->cached_image("shots//one.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), c.stored_width);
    EXPECT_EQ(shot->height(), c.stored_height);
    // Each stored capture raises the change counter by exactly one.
    EXPECT_EQ(rt->change_counter, before + 1);
  }

  auto rt = make_runtime({}, 8, 6);
  // An empty name succeeds but stores nothing.
  ASSERT_TRUE(rt->capture_screen_image("", 4, 4));
  EXPECT_TRUE(rt->image_cache.map.empty());
  const auto refused = rt->capture_screen_image("big", 100000, 100000);
  ASSERT_FALSE(refused);
  // A size the resize refuses gives the same host error the resize itself would produce, and
  // nothing is stored.
  EXPECT_EQ(refused.error(), host_error_from_render_error(filled(8, 6, 0).resize_nearest(100000, 100000).error()));
  EXPECT_FALSE(rt->cached_image("big"));
}

TEST_F(FlipTest, CapturesKeepTheirOwnBudget) {
  Files files;
  for (int i = 0; i < 200; ++i) files.emplace_back(fmt::format("img{}.png", i), png(1, 1, 0xFFFFFFFF));
  auto rt = make_runtime(files, 8, 6);
  // One full-screen capture holds 8 × 6 pixels at 4 bytes each, that is 192 bytes.
  constexpr std::uint64_t kShotBytes = 8 * 6 * 4;

  // By count: the 65th capture drops the first.
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(rt->capture_screen_image(fmt::format("shot{}", i), {}, {}));
  EXPECT_FALSE(rt->cached_image("shot0"));
  EXPECT_TRUE(rt->cached_image("shot1"));
  EXPECT_EQ(rt->image_cache.captures.size(), 64u);

  // Loads never evict captures, and captures take no place among the loaded images.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(rt->load_image(fmt::format("img{}.png", i)));
  EXPECT_TRUE(rt->cached_image("shot1"));
  EXPECT_TRUE(rt->cached_image("shot64"));
  // Loaded images are capped separately at kImageCacheMaxEntries, so 200 loads fill only that
  // queue and never evict a capture.
  EXPECT_EQ(rt->image_cache.queue.size(), kImageCacheMaxEntries);

  // By bytes, and a capture replaced under its key counts once.
  rt->clear_image_cache();
  // Clearing the image cache empties the captures too.
  EXPECT_TRUE(rt->image_cache.captures.empty());
  rt->image_cache.capture_max_bytes = 2 * kShotBytes;
  // The budget is 384 bytes. x1 and x2 fill it; the second x2 replaces the first, so the total
  // stays at 384; x3 would make 576, so x1, the oldest, is dropped.
  for (const char* name : {"x1", "x2", "x2", "x3"}) ASSERT_TRUE(rt->capture_screen_image(name, {}, {}));
  EXPECT_FALSE(rt->cached_image("x1"));
  EXPECT_TRUE(rt->cached_image("x2"));
  EXPECT_TRUE(rt->cached_image("x3"));
  EXPECT_EQ(rt->image_cache.capture_bytes, 2 * kShotBytes);
}

}  // namespace
}  // namespace brv::runtime
