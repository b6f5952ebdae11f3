// The frame, text-layout and request-flag slots over a booted game: a lent frame outlives newer
// publications until the next acquire, the text-layout copy reads the running game's snapshot,
// and the translation-request flag is reported once.
#include "engine_test_support.h"
#include "session_game.h"

namespace brv::capi {
namespace {

using testing::make_engine;
using testing::SessionGameTest;
using testing::waiting_script;
using testing::write_game;

class FrameSlotsTest : public SessionGameTest {
 protected:
  void SetUp() override {
    h = make_engine(dir_.path());
    write_game(game(), waiting_script());
  }
  void boot() {
    auto r = h->cell->engine.lock()->boot();
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  testing::HandlePtr h;
};

TEST_F(FrameSlotsTest, LentFrameStaysValidUntilTheNextAcquire) {
  const EnginePluginDescriptor& d = descriptor();
  HostFrame frame{};
  EXPECT_FALSE(d.acquire_frame(h.get(), &frame));
  boot();
  ASSERT_TRUE(d.acquire_frame(h.get(), &frame));
  EXPECT_EQ(frame.width, 64u);
  EXPECT_EQ(frame.height, 48u);
  EXPECT_EQ(frame.stride, 256);
  EXPECT_EQ(frame.format, BRV_FRAME_FORMAT_RGBA8);
  EXPECT_EQ(frame.generation, 1u);
  const std::vector<std::uint8_t> seen(frame.pixels, frame.pixels + 64 * 48 * 4);
  {
    auto s = h->cell->engine.lock();
    for (int i = 0; i < 3; ++i) {
      s->runtime->scene.background = render::pack_rgba(static_cast<std::uint8_t>(40 * (i + 1)), 0, 0, 255);
      s->render_and_publish(true, 0.0);
    }
  }
  // Read after three newer publications: still the lent pixels (the sanitizer sees any free).
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), frame.pixels));
  HostFrame next{};
  ASSERT_TRUE(d.acquire_frame(h.get(), &next));
  EXPECT_EQ(next.generation, 4u);
  EXPECT_EQ(next.pixels[0], 120);
  EXPECT_FALSE(d.acquire_frame(h.get(), nullptr));
}

TEST_F(FrameSlotsTest, TextLayoutAndRequestFlagReadTheRunningGame) {
  EXPECT_FALSE(h->cell->take_translation_request_flag());
  boot();
  std::uint64_t revision = 99;
  char out[16] = "x";
  EXPECT_EQ(copy_text_layout(h.get(), &revision, out, sizeof out), 0);
  EXPECT_EQ(revision, 0u);
  EXPECT_STREQ(out, "");

  h->cell->engine.lock()->runtime->translation.request_pending = true;
  EXPECT_TRUE(h->cell->take_translation_request_flag());
  EXPECT_FALSE(h->cell->take_translation_request_flag());
  EXPECT_FALSE(h->cell->engine.lock()->runtime->translation.request_pending);
}

TEST_F(FrameSlotsTest, ResetInputForgetsEveryHeldInput) {
  boot();
  h->gamepad.lock()->left_trigger = true;
  h->view.lock()->wheel_accumulator = 0.75;
  h->cell->touch.lock()->pressed = 1;
  {
    auto s = h->cell->engine.lock();
    s->pointer_event(PointerAction::Press, 3, 3, kPointerRight);
    s->vm->held_keys.insert(65);
  }
  descriptor().reset_input(h.get());
  EXPECT_FALSE(h->gamepad.lock()->left_trigger);
  EXPECT_EQ(h->view.lock()->wheel_accumulator, 0.0);
  EXPECT_EQ(h->cell->touch.lock()->pressed, 0u);
  auto s = h->cell->engine.lock();
  EXPECT_TRUE(s->vm_events.empty());
  EXPECT_FALSE(s->right_held);
  EXPECT_TRUE(s->escape_pending);  // its release is still due
  EXPECT_TRUE(s->vm->held_keys.empty());
  descriptor().reset_input(nullptr);
}

}  // namespace
}  // namespace brv::capi
