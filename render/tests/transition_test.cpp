// Transition selection: effect texts and numeric effect codes to TransitionKind, including the
// order of the name tests, clamps of the size parameter, reversed directions and the spellings
// that look like numbers or names but are not; and the progress and timing of a FlipTransition.
#include "brenvoria/render/transition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <variant>

#include "brenvoria/test_support/print_render.h"

namespace brv::render {

namespace {

using K = TransitionKind;
using D = Direction;
using O = Orientation;

const TransitionKind kFade{K::Fade{}};
const TransitionKind kInstant{K::Instant{}};
const TransitionKind kWhiteFade{K::FadeColor{Color{255, 255, 255, 255}}};
const TransitionKind kBlackFade{K::FadeColor{Color{0, 0, 0, 255}}};

TEST(TransitionKind, TagOrderMatchesSavedTags) {
  EXPECT_EQ(TransitionKind{K::Instant{}}.value.index(), 0u);
  EXPECT_EQ(TransitionKind{K::Wipe{}}.value.index(), 3u);
  EXPECT_EQ(TransitionKind{K::RuleMask{}}.value.index(), 10u);
  EXPECT_EQ(TransitionKind{K::RandomBlocks{}}.value.index(), 15u);
  EXPECT_EQ(std::variant_size_v<TransitionKind::Variant>, 16u);
}

// Each text goes through parse_spec, which trims, lower-cases ASCII letters and then tries its
// name tests in a fixed order. Any text that no test matches yields kFade, so most near misses and
// malformed numbers below expect kFade rather than an error.
TEST(TransitionSpec, Table) {
  struct Case {
    std::string text;
    TransitionKind expected;
  };
  // The instant names must match the whole trimmed text ("cuts" falls through to fade), while the
  // other names match anywhere in the text ("my_wipe_left_x" gives Wipe Left). Because "wfan"
  // contains "fan", the wfan test has to come first; likewise "clockfan" shows that clock is
  // tested before fan. Numeric forms are decoded as codes, so "wp_00012" gives code 12 (white
  // fade) and "wp_+7" gives code 7 (Slide Up), matching the EveryCode table. Both "wp_-1" and
  // values beyond the int64 range end as fade.
  const Case cases[] = {
      // Blank and the instant names, with Unicode White_Space trimmed (ideographic space,
      // line separator, no-break space).
      {"", kInstant},
      {" \t\r\n ", kInstant},
      {"cut", kInstant},
      {"none", kInstant},
      {"Instant", kInstant},
      {"\u3000cut\u2028", kInstant},
      {"\u00a0NONE\u00a0", kInstant},
      {"cuts", kFade},
      // Every row of the name table, in order.
      {"white", kWhiteFade},
      {"fade_to_black", kBlackFade},
      {"flash", {K::Flash{}}},
      {"dither", {K::Dither{}}},
      {"clock", {K::Clockhand{}}},
      {"wfan", {K::Fan{true}}},
      {"fan", {K::Fan{false}}},
      {"ripple", {K::Ripple{6}}},
      {"grid", {K::Grid{40, std::nullopt}}},
      {"wipe_left", {K::Wipe{D::Left}}},
      {"wipeleft", {K::Wipe{D::Left}}},
      {"wipe_right", {K::Wipe{D::Right}}},
      {"WipeRight", {K::Wipe{D::Right}}},
      {"wipe_up", {K::Wipe{D::Up}}},
      {"wipeup", {K::Wipe{D::Up}}},
      {"wipe_down", {K::Wipe{D::Down}}},
      {"wipedown", {K::Wipe{D::Down}}},
      {"wipe", {K::Wipe{D::Down}}},
      {"slide_left", {K::Slide{D::Left}}},
      {"slideleft", {K::Slide{D::Left}}},
      {"slide_right", {K::Slide{D::Right}}},
      {"slideright", {K::Slide{D::Right}}},
      {"slide_up", {K::Slide{D::Up}}},
      {"slideup", {K::Slide{D::Up}}},
      {"slide_down", {K::Slide{D::Down}}},
      {"slidedown", {K::Slide{D::Down}}},
      {"SLIDE", {K::Slide{D::Down}}},
      {"blind", {K::Blinds{O::Horizontal, 16}}},
      {"blinds vertical", {K::Blinds{O::Vertical, 16}}},
      {"curtain", {K::Blinds{O::Horizontal, 16}}},
      {"curtain_vert", {K::Blinds{O::Vertical, 16}}},
      {"mosaic", {K::Mosaic{24}}},
      {"pixelate", {K::Mosaic{24}}},
      {"iris", {K::Iris{true}}},
      {"  Iris Close  ", {K::Iris{false}}},
      {"circle", {K::Iris{true}}},
      {"spot_close", {K::Iris{false}}},
      {"rule", {K::RuleMask{0.08f, false}}},
      {"mask", {K::RuleMask{0.08f, false}}},
      {"rule_inv", {K::RuleMask{0.08f, true}}},
      {"crossfade", kFade},
      // The first test that holds wins.
      {"whiteflash", kWhiteFade},
      {"white black", kWhiteFade},
      {"black flash", kBlackFade},
      {"flash dither", {K::Flash{}}},
      {"clockfan", {K::Clockhand{}}},
      {"ripple grid", {K::Ripple{6}}},
      {"grid wipe_left", {K::Grid{40, std::nullopt}}},
      {"mosaic iris", {K::Mosaic{24}}},
      {"iris mask", {K::Iris{true}}},
      {"my_wipe_left_x", {K::Wipe{D::Left}}},
      // Near misses.
      {"wipes", kFade},
      {"slides", kFade},
      {"wipe left", kFade},
      // Only ASCII letters are lower-cased: U+0130 stays as it is, so this is no "iris".
      {"\u0130RIS", kFade},
      // Numeric forms go through the effect codes with parameter 0 and direction 0.
      {"wp_2", {K::Blinds{O::Horizontal, 4}}},
      {"WP_2\t", {K::Blinds{O::Horizontal, 4}}},
      {"wipe_20", {K::Iris{true}}},
      {"wp_+7", {K::Slide{D::Up}}},
      {"wp_00012", kWhiteFade},
      {"wp_-0", kInstant},
      {"wp_24", {K::Ripple{2}}},
      {"wp_29", {K::RandomBlocks{16, false}}},
      {"wp_-1", kFade},
      {"wp_39", kFade},
      {"wp_9223372036854775807", kFade},
      {"wp_-9223372036854775808", kFade},
      {"wp_12345678901234567890", kFade},
      // Not a number: looked up as a name.
      {"wp_", kFade},
      {"wipe_", kFade},
      {"wp_+-5", kFade},
      {"wp_+", kFade},
      {"wp_5x", kFade},
      {"wp_ 5", kFade},
      {"wipe_0x10", kFade},
      {"wipe_1e3", kFade},
      {"wp_clock", {K::Clockhand{}}},
  };
  // EXPECT rather than ASSERT, so every failing row is reported, each tagged with its input text.
  for (const auto& c : cases) {
    EXPECT_EQ(TransitionKind::parse_spec(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

// expected[code] is the kind for that code with parameter 0 and direction 0. The array index is
// the code itself, so inserting or removing a row shifts every later code.
TEST(TransitionEffectCode, EveryCode) {
  const TransitionKind expected[] = {
      kInstant,
      kFade,
      {K::Blinds{O::Horizontal, 4}},
      {K::Blinds{O::Vertical, 4}},
      {K::Blinds{O::Horizontal, 2}},
      {K::Blinds{O::Vertical, 2}},
      {K::Slide{D::Left}},
      {K::Slide{D::Up}},
      {K::Grid{8, std::nullopt}},
      {K::Grid{8, O::Horizontal}},
      {K::Grid{8, O::Vertical}},
      {K::Dither{}},
      kWhiteFade,
      kBlackFade,
      {K::Flash{}},
      {K::Mosaic{24}},
      {K::Wipe{D::Right}},
      {K::Wipe{D::Down}},
      {K::Wipe{D::Right}},
      {K::Wipe{D::Down}},
      {K::Iris{true}},
      {K::Wipe{D::Right}},
      kWhiteFade,
      kBlackFade,
      {K::Ripple{2}},
      {K::Iris{false}},
      {K::Iris{true}},
      kWhiteFade,
      kBlackFade,
      {K::RandomBlocks{16, false}},
      {K::Wipe{D::Right}},
      {K::Wipe{D::Down}},
      {K::RuleMask{0.08f, false}},
      {K::Clockhand{}},
      {K::Fan{false}},
      {K::Fan{true}},
      {K::Iris{true}},
      {K::RandomBlocks{16, true}},
      {K::RandomBlocks{16, false}},
  };
  // Keeps the array length tied to the loop bound of 39, so expected[code] never reads past the
  // end.
  static_assert(std::size(expected) == 39);
  for (std::int64_t code = 0; code < 39; ++code) {
    EXPECT_EQ(TransitionKind::from_effect_code(code, 0, 0), expected[code]) << "code " << code;
  }
}

// The clamp ranges can be read from the rows. Blinds codes 2 and 3 keep their size within 4..64:
// 100 gives 64, kMin gives 4 and 10 stays 10. Grid codes 8 to 10 keep theirs within 8..160. Ripple
// stays within 2..32, and code 29 maps 1000 to 128 while code 38 keeps 127.
TEST(TransitionEffectCode, ParametersDirectionsAndUnknownCodes) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int64_t code;
    std::int32_t parameter;
    std::int32_t direction;
    TransitionKind expected;
  };
  // Reversal flips the built-in direction: Slide Left becomes Right and Up becomes Down, Iris
  // opening becomes closing, and RuleMask gets its inverted flag. The int32 extremes check that
  // only the sign of the direction is used.
  const Case cases[] = {
      // Sizes clamped to each effect's range.
      {2, 100, 0, {K::Blinds{O::Horizontal, 64}}},
      {2, 10, 0, {K::Blinds{O::Horizontal, 10}}},
      {3, kMin, 0, {K::Blinds{O::Vertical, 4}}},
      {4, 50, 0, {K::Blinds{O::Horizontal, 2}}},  // fixed, the parameter does not size it
      {8, 3, 0, {K::Grid{8, std::nullopt}}},
      {9, 40, 0, {K::Grid{40, O::Horizontal}}},
      {10, kMax, 0, {K::Grid{160, O::Vertical}}},
      {15, 100, 0, {K::Mosaic{24}}},
      {24, 50, 0, {K::Ripple{32}}},
      {24, 5, 0, {K::Ripple{5}}},
      {24, -3, 0, {K::Ripple{2}}},
      {29, 0, 0, {K::RandomBlocks{16, false}}},
      {29, 1000, 0, {K::RandomBlocks{128, false}}},
      {37, 20, 0, {K::RandomBlocks{20, true}}},
      {38, 127, 0, {K::RandomBlocks{127, false}}},
      // A negative direction reverses; zero and positive do not.
      {6, 0, -1, {K::Slide{D::Right}}},
      {6, 0, 1, {K::Slide{D::Left}}},
      {7, 0, kMin, {K::Slide{D::Down}}},
      {20, 0, -1, {K::Iris{false}}},
      {36, 0, -2, {K::Iris{false}}},
      {36, 0, kMax, {K::Iris{true}}},
      {25, 0, -1, {K::Iris{false}}},  // fixed forms ignore the direction
      {26, 0, -1, {K::Iris{true}}},
      {32, 0, -5, {K::RuleMask{0.08f, true}}},
      {16, 0, -1, {K::Wipe{D::Right}}},
      // Unknown codes, negative codes included (taken as unsigned).
      {39, 0, 0, kFade},
      {1000, 0, 0, kFade},
      {-1, 0, 0, kFade},
      {std::numeric_limits<std::int64_t>::min(), 0, 0, kFade},
      {std::numeric_limits<std::int64_t>::max(), 0, 0, kFade},
  };
  // Each failure message carries all three inputs, since the same code appears in several rows.
  for (const auto& c : cases) {
    EXPECT_EQ(TransitionKind::from_effect_code(c.code, c.parameter, c.direction), c.expected)
        << "code " << c.code << " parameter " << c.parameter << " direction " << c.direction;
  }
}

// The feather is compared exactly against the float nearest 0.08. A value computed another way,
// such as in double and then narrowed differently, could miss by one unit and fail here.
TEST(TransitionEffectCode, DefaultFeatherIsNearestFloatToPointZeroEight) {
  const auto k = TransitionKind::from_effect_code(32, 0, 0);
  ASSERT_TRUE(std::holds_alternative<K::RuleMask>(k.value));
  EXPECT_EQ(std::get<K::RuleMask>(k.value).feather, static_cast<float>(0.08));
}

// Progress is elapsed divided by duration, capped at 1: 500 of 1000 gives 0.5 and 5000 of 1000
// gives 1. A zero duration yields 1 instead of dividing by zero. An Instant kind reports 1 even
// when elapsed is 0, so it counts as finished from the start.
TEST(FlipTransitionTiming, Progress) {
  FlipTransition t;
  t.kind = kFade;
  t.duration_ms = 1000;
  t.elapsed_ms = 0;
  EXPECT_EQ(t.progress(), 0.0f);
  t.elapsed_ms = 500;
  EXPECT_EQ(t.progress(), 0.5f);
  t.elapsed_ms = 1;
  EXPECT_EQ(t.progress(), 1.0f / 1000.0f);
  t.elapsed_ms = 5000;
  EXPECT_EQ(t.progress(), 1.0f);
  t.elapsed_ms = 0;
  t.duration_ms = 0;
  EXPECT_EQ(t.progress(), 1.0f);
  t.duration_ms = 1000;
  t.kind = kInstant;
  EXPECT_EQ(t.progress(), 1.0f);
}

// advance adds the step to elapsed_ms and returns true once elapsed reaches the duration. Here 60
// of 100 is false, and the further 40 lands exactly on 100, which already counts as done.
TEST(FlipTransitionTiming, AdvanceEndsAtDurationAndSaturates) {
  FlipTransition t;
  t.kind = {K::Wipe{D::Left}};
  t.duration_ms = 100;
  EXPECT_FALSE(t.advance(60));
  EXPECT_EQ(t.elapsed_ms, 60u);
  EXPECT_TRUE(t.advance(40));
  EXPECT_EQ(t.elapsed_ms, 100u);

  // Adding 100 to max minus 5 would wrap a uint32 to 94. The sum saturates at max instead, which
  // equals the duration, so the transition ends.
  t.elapsed_ms = std::numeric_limits<std::uint32_t>::max() - 5;
  t.duration_ms = std::numeric_limits<std::uint32_t>::max();
  EXPECT_TRUE(t.advance(100));
  EXPECT_EQ(t.elapsed_ms, std::numeric_limits<std::uint32_t>::max());

  // An Instant transition finishes on a zero step, whatever its duration says.
  FlipTransition instant;
  instant.kind = kInstant;
  instant.duration_ms = 1000;
  EXPECT_TRUE(instant.advance(0));
}

}  // namespace
}  // namespace brv::render
