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

// Publication writes into a buffer again only once the host has let it go (by acquiring a newer
// frame), and a buffer written again carries the new frame whole, with the generation and hash
// the same picture gets in a fresh buffer.
TEST_F(FrameSlotsTest, PublicationWritesOnlyIntoBuffersTheHostLetGo) {
  const EnginePluginDescriptor& d = descriptor();
  boot();
  struct Published {
    std::uint64_t generation;
    std::uint64_t hash;
    std::weak_ptr<const FramePixels> buffer;
    std::vector<std::uint8_t> expected;  // the rendered frame with alpha forced to 255
  };
  const auto publish = [&](std::uint8_t red) {
    auto s = h->cell->engine.lock();
    s->runtime->scene.background = render::pack_rgba(red, 7, 9, 0);
    s->render_and_publish(true, 0.0);
    const auto rendered = s->runtime->last_frame->data();
    Published p{s->frame_generation, s->frame_hash, s->current_frame, {rendered.begin(), rendered.end()}};
    for (std::size_t i = 3; i < p.expected.size(); i += 4) p.expected[i] = 255;
    EXPECT_TRUE(std::equal(p.expected.begin(), p.expected.end(), s->current_frame->begin(),
                           s->current_frame->end()));
    return p;
  };
  const auto shows = [](const HostFrame& f, const Published& p) {
    return f.generation == p.generation && std::equal(p.expected.begin(), p.expected.end(), f.pixels);
  };

  const Published red10 = publish(10);
  HostFrame held{};
  ASSERT_TRUE(d.acquire_frame(h.get(), &held));
  const Published red20 = publish(20);  // into the boot frame's buffer, which nobody holds
  const Published red30 = publish(30);
  EXPECT_TRUE(shows(held, red10));
  EXPECT_FALSE(red20.buffer.expired());
  EXPECT_NE(red30.buffer.lock(), red10.buffer.lock());

  // The buffer of 20 is free again and takes the same picture as 10, in full.
  const Published again10 = publish(10);
  EXPECT_EQ(again10.buffer.lock(), red20.buffer.lock());
  EXPECT_EQ(again10.generation, red10.generation + 3);
  EXPECT_EQ(again10.hash, red10.hash);
  EXPECT_TRUE(shows(held, red10));

  // Acquiring lets the held frame go; the session keeps no buffer beyond its two.
  HostFrame next{};
  ASSERT_TRUE(d.acquire_frame(h.get(), &next));
  EXPECT_TRUE(shows(next, again10));
  EXPECT_TRUE(red10.buffer.expired());

  // A host acquiring every frame: the buffer it let go carries the frame after next.
  const Published red40 = publish(40);
  EXPECT_EQ(red40.buffer.lock(), red30.buffer.lock());
  ASSERT_TRUE(d.acquire_frame(h.get(), &next));
  EXPECT_TRUE(shows(next, red40));
  const Published red50 = publish(50);
  EXPECT_EQ(red50.buffer.lock(), again10.buffer.lock());
  EXPECT_TRUE(shows(next, red40));
  EXPECT_NE(red50.hash, red40.hash);
  ASSERT_TRUE(d.acquire_frame(h.get(), &next));
  EXPECT_TRUE(shows(next, red50));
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
