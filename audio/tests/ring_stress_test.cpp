// Two-thread test of AudioRing: a producer pushing a numbered stream (and draining and
// muting now and then) against a consumer pulling uneven amounts. Run it under
// ThreadSanitizer as well: the ring must be free of data races, not just give the right data.
#include "brenvoria/audio/ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace brv::audio {
namespace {

// Frame f of the stream is (1 + f / 16384, 1 + f % 16384): both sides non-zero, so silence
// padding is told apart, and f is recoverable from one frame. Values stay below 16400, where
// v / 32767 converts back to v exactly.
constexpr std::uint64_t kLowBits = 14;
constexpr std::uint64_t kLowMask = (1u << kLowBits) - 1;
constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 26;

float left_of(std::uint64_t f) { return static_cast<float>(1 + (f >> kLowBits)) / 32767.0f; }
float right_of(std::uint64_t f) { return static_cast<float>(1 + (f & kLowMask)) / 32767.0f; }
std::uint64_t frame_of(std::int16_t left, std::int16_t right) {
  return (static_cast<std::uint64_t>(left - 1) << kLowBits) | static_cast<std::uint64_t>(right - 1);
}

// A small deterministic generator, one per thread.
struct XorShift {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

TEST(AudioRingStress, OneProducerOneConsumerKeepOrderThroughDrainsAndDrops) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  constexpr std::uint64_t kGeneratedFrameLimit = 12'000'000;
  constexpr std::uint64_t kStoredFrameGoal = 1'500'000;

  AudioRing ring(48'000);
  ring.set_stopped(false);
  std::atomic<bool> done{false};
  std::uint64_t drains = 0;

  std::thread producer([&] {
    XorShift rng{0x9E3779B97F4A7C15ull};
    std::vector<float> block;
    std::uint64_t next_frame = 0;
    std::uint64_t stored_frames = 0;
    bool drain_again = false;
    for (std::uint64_t round = 0; next_frame < kGeneratedFrameLimit && stored_frames < kStoredFrameGoal; ++round) {
      if ((round & 255) == 0 && Clock::now() > deadline) break;
      // Odd sizes too: the odd last sample must never be stored.
      const std::size_t samples = 1 + rng.next() % 3000;
      block.resize(samples);
      for (std::size_t i = 0; i < samples; ++i) {
        const std::uint64_t f = next_frame + i / 2;
        block[i] = i % 2 == 0 ? left_of(f) : right_of(f);
      }
      const auto before = ring.write_index();
      ring.push(block);
      const auto stored = ring.write_index() - before;
      stored_frames += stored / 2;
      // Every frame of the block is used up, stored or not, so gaps show as skipped numbers.
      next_frame += (samples + 1) / 2;
      const auto roll = rng.next() % 1000;
      if (roll < 10 || drain_again) {
        ring.drain();
        ++drains;
        // Now and then drain again after the next push, likely before the consumer has seen
        // the first drain: a pull in flight then needs the producer to keep off its slots.
        drain_again = !drain_again && roll < 4;
      } else if (roll < 13) {
        ring.set_muted(!ring.muted());
      }
      if (stored < samples / 2 * 2) std::this_thread::yield();
    }
    ring.set_muted(false);
    done.store(true, std::memory_order_release);
  });

  XorShift rng{0xD1B54A32D192ED03ull};
  std::vector<std::int16_t> out;
  std::uint64_t received = 0;
  std::uint64_t last_frame = 0;
  bool have_last = false;
  bool failed = false;
  for (;;) {
    const bool finished = done.load(std::memory_order_acquire);
    const std::size_t frames = 1 + rng.next() % 2048;
    out.assign(2 * frames, std::int16_t{0x5A5A});
    ring.pull(out);
    // Frames from the ring come first, then only silence.
    std::size_t i = 0;
    for (; i < frames && (out[2 * i] != 0 || out[2 * i + 1] != 0); ++i) {
      const std::int16_t left = out[2 * i];
      const std::int16_t right = out[2 * i + 1];
      if (left < 1 || right < 1 || static_cast<std::uint64_t>(right - 1) > kLowMask) {
        ADD_FAILURE() << "frame not from the stream: " << left << ", " << right;
        failed = true;
        break;
      }
      const std::uint64_t f = frame_of(left, right);
      if (f >= kMaxFrames || (have_last && f <= last_frame)) {
        ADD_FAILURE() << "frame " << f << " after frame " << last_frame;
        failed = true;
        break;
      }
      last_frame = f;
      have_last = true;
      ++received;
    }
    for (; i < frames && !failed; ++i) {
      if (out[2 * i] != 0 || out[2 * i + 1] != 0) {
        ADD_FAILURE() << "audio after silence padding at frame " << i << " of " << frames;
        failed = true;
      }
    }
    if (failed || (finished && ring.fill() == 0)) break;
    if (rng.next() % 4 == 0) std::this_thread::yield();
  }
  producer.join();

  EXPECT_FALSE(failed);
  EXPECT_GT(received, 10'000u);
  EXPECT_GT(drains, 0u);
  EXPECT_EQ(ring.non_silent_frames(), received);
}

}  // namespace
}  // namespace brv::audio
