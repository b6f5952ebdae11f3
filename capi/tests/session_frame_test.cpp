// Frame publication on a booted game: what renders, what publishes, the forced opaque alpha,
// the size test, transitions and skip mode forcing a render, and the render-rate measurement.
#include "session_game.h"

namespace brv::capi {
namespace {

using testing::SessionGameTest;
using testing::waiting_script;

class SessionFrameTest : public SessionGameTest {
 protected:
  void SetUp() override {
    s = booted(waiting_script());
    ASSERT_TRUE(s->runtime);
  }
  // Whether the next call rendered: the runtime keeps each rendered frame as its last one.
  bool renders(bool force = false) {
    s->runtime->last_frame.reset();
    s->render_and_publish(force, 0.0);
    return s->runtime->last_frame.has_value();
  }
  std::unique_ptr<Session> s;
};

TEST_F(SessionFrameTest, RendersOnlyOnChangeAndPublishesOnlyNewPixels) {
  const std::uint64_t g = s->frame_generation;
  const auto first = s->current_frame;
  EXPECT_FALSE(renders());
  EXPECT_EQ(s->frame_generation, g);

  // A change that leaves the pixels as they were renders but does not publish.
  s->runtime->mark_changed();
  EXPECT_TRUE(renders());
  EXPECT_EQ(s->frame_generation, g);
  EXPECT_EQ(s->current_frame, first);
  EXPECT_EQ(s->rendered_change_count, s->runtime->change_counter);

  // Forced: the same pixels are published again, in a new buffer.
  EXPECT_TRUE(renders(true));
  EXPECT_EQ(s->frame_generation, g + 1);
  EXPECT_NE(s->current_frame, first);
  EXPECT_EQ(*s->current_frame, *first);
}

TEST_F(SessionFrameTest, PixelsArePublishedOpaqueAndASizeChangePublishes) {
  s->runtime->scene.background = render::pack_rgba(10, 20, 30, 0);
  s->runtime->mark_changed();
  const std::uint64_t g = s->frame_generation;
  s->render_and_publish(false, 0.0);
  ASSERT_EQ(s->frame_generation, g + 1);
  const FramePixels px = *s->current_frame;
  ASSERT_EQ(px.size(), 64u * 48u * 4u);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i + 3], 255) << i;
  }
  EXPECT_EQ(px[0], 10);

  // A resized view of a uniform scene with the same bytes per row changes the size alone.
  s->runtime->scene.width = 48;
  s->runtime->scene.height = 64;
  s->runtime->mark_changed();
  s->render_and_publish(false, 0.0);
  EXPECT_EQ(s->frame_generation, g + 2);
  EXPECT_EQ(s->frame_width, 48u);
  EXPECT_EQ(s->frame_height, 64u);
  EXPECT_EQ(s->current_frame->size(), px.size());
}

TEST_F(SessionFrameTest, TransitionAndSkipModeForceARender) {
  auto from = render::RgbaSurface::new_filled(64, 48, render::kOpaqueBlack);
  auto to = render::RgbaSurface::new_filled(64, 48, render::pack_rgba(255, 255, 255, 255));
  ASSERT_TRUE(from && to);
  s->runtime->active_transition =
      render::FlipTransition{*from, *to, std::nullopt, render::TransitionKind{render::TransitionKind::Fade{}}, 1000, 500};
  EXPECT_TRUE(renders());
  EXPECT_TRUE(renders());
  s->runtime->active_transition.reset();
  EXPECT_FALSE(renders());

  s->skip_mode = true;
  EXPECT_TRUE(renders());
  EXPECT_TRUE(s->rendered_skip_mode);
  EXPECT_FALSE(renders());
}

TEST_F(SessionFrameTest, RenderRateCountsOnlyElapsedCalls) {
  s->render_and_publish(false, 0.0);
  s->render_and_publish(false, -1.0);
  EXPECT_EQ(s->fps_frames, 0u);
  s->render_and_publish(false, 0.2);
  s->render_and_publish(false, 0.2);
  EXPECT_EQ(s->measured_fps, 0.0);
  EXPECT_EQ(s->fps_frames, 2u);
  s->render_and_publish(false, 0.2);
  EXPECT_DOUBLE_EQ(s->measured_fps, 3.0 / 0.6000000000000001);
  EXPECT_EQ(s->fps_frames, 0u);
  EXPECT_EQ(s->fps_seconds, 0.0);
}

TEST_F(SessionFrameTest, NoRuntimeRendersNothing) {
  auto fresh = make_session();
  fresh->render_and_publish(true, 1.0);
  EXPECT_EQ(fresh->frame_generation, 0u);
  EXPECT_EQ(fresh->fps_frames, 0u);
  EXPECT_TRUE(fresh->current_frame->empty());
}

}  // namespace
}  // namespace brv::capi
