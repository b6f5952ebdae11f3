// The slots of one engine driven from five threads at once, as a host drives them: two send
// input and commands, one ticks, one pulls audio and one acquires lent frames and reads every
// pixel. Run under ThreadSanitizer (scripts/test.sh) this shows the small locks of the input
// slots, the engine lock, the lock-free audio pull and the lent frame work together without a
// race or a lock-order inversion; in the other builds it checks the frames stay whole.
#include <atomic>
#include <thread>

#include "game_handle.h"
#include "session_game.h"

namespace brv::capi {
namespace {

using testing::GameFixture;

constexpr int kRounds = 200;

TEST(InputThreads, InputCommandsTicksAudioAndFramesRunTogether) {
  GameFixture f;
  testing::write_game(f.game(), testing::waiting_script());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  const EnginePluginDescriptor& d = descriptor();
  PluginHandle* h = f.h.get();
  std::atomic<bool> done{false};
  std::atomic<bool> torn_frame{false};

  std::thread input([&] {
    for (int i = 0; i < kRounds; ++i) {
      const float x = static_cast<float>(i % 70) - 3;
      const InputEvent events[] = {
          {BRV_INPUT_POINTER_MOVE, 0, 0, x, x / 2, 0},
          // A middle press toggles skip mode and publishes a frame at once.
          {BRV_INPUT_MOUSE_BUTTON, BRV_MOUSE_MIDDLE, BRV_PRESS_DOWN, x, 3, 0},
          {BRV_INPUT_MOUSE_BUTTON, BRV_MOUSE_LEFT, i % 2 == 0 ? BRV_PRESS_DOWN : BRV_PRESS_UP, x, 4, 0},
          {BRV_INPUT_TOUCH, 0, 1 + i % 4, x, 5, 0},
          {BRV_INPUT_WHEEL, 0, 0, 0, 0, 0.6f},
          {BRV_INPUT_KEY, 4 + i % 30, i % 2, 0, 0, 0},
          {BRV_INPUT_GAMEPAD_AXIS, i % 6, 0, 0, 0, (i % 3) - 1.0f},
          {BRV_INPUT_POINTER_DELTA, 0, 0, 1, -1, 0},
      };
      for (const InputEvent& e : events) d.input(h, &e);
      d.send_keys(h, i % 5 == 0 ? "1\r\n " : "x");
    }
  });
  std::thread commands([&] {
    for (int i = 0; i < kRounds; ++i) {
      (void)d.command(h, BRV_CMD_AUTO_SPEED, i);
      (void)d.command(h, BRV_CMD_BGM_VOLUME, i * 5);
      const InputEvent mute{BRV_INPUT_COMMAND, BRV_CMD_MUTE_ALT, -1, 0, 0, 0};
      d.input(h, &mute);
      const InputEvent capture{BRV_INPUT_POINTER_CAPTURE, 0, i % 2, 0, 0, 0};
      d.input(h, &capture);
      const InputEvent pad{BRV_INPUT_GAMEPAD_BUTTON, i % 12, i % 2, 0, 0, 0};
      d.input(h, &pad);
      if (i % 16 == 0) d.reset_input(h);
      EngineStatus status{};
      d.get_status(h, &status);
    }
  });
  std::thread ticker([&] {
    for (int i = 0; i < kRounds; ++i) (void)d.tick(h, 0.016);
  });
  std::thread audio([&] {
    std::int16_t buffer[512];
    while (!done.load()) d.pull_audio(h, buffer, 0, 256);
  });
  std::thread frames([&] {
    while (!done.load()) {
      HostFrame frame{};
      if (!d.acquire_frame(h, &frame)) continue;
      // A lent frame stays whole and opaque while other threads publish new ones.
      const std::size_t size = std::size_t{frame.width} * frame.height * 4;
      for (std::size_t i = 3; i < size; i += 4) {
        if (frame.pixels[i] != 255) torn_frame.store(true);
      }
    }
  });
  input.join();
  commands.join();
  ticker.join();
  done.store(true);
  audio.join();
  frames.join();

  EXPECT_FALSE(torn_frame.load());
  EXPECT_FALSE(f.session()->fault_message.has_value());
  EXPECT_GT(f.session()->frame_generation, 1u);
}

}  // namespace
}  // namespace brv::capi
