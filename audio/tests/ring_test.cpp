// Single-threaded tests of AudioRing: sizing, conversion, the producer's high-water mark,
// the consumer's padding, mute/stop discarding, the non-silent frame counter and draining.
#include "brenvoria/audio/ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace brv::audio {
namespace {

// Sample i of a block is (base + i) / 32767, so the stored value is exactly base + i.
std::vector<float> ramp(std::size_t count, int base) {
  // With 32767 as the divisor, ramp(3, 100) gives 100/32767, 101/32767 and 102/32767, which
  // to_pcm16 rounds back to 100, 101 and 102; base + count must stay within 32767 for the values
  // to come back unclipped.
  std::vector<float> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<float>(base + static_cast<int>(i)) / 32767.0f;
  return v;
}

// The poison value marks slots that pull never wrote, so a test that expects zeros proves that
// pull wrote the silence itself rather than leaving the buffer as it was.
std::vector<std::int16_t> pull_samples(AudioRing& ring, std::size_t count, std::int16_t poison = 0x5A5A) {
  std::vector<std::int16_t> out(count, poison);
  ring.pull(out);
  return out;
}

class AudioRingTest : public ::testing::Test {
 protected:
  // A new ring starts stopped, and a stopped ring hands out only silence, so every fixture test
  // would read zeros without this call.
  AudioRingTest() { ring.set_stopped(false); }
  // Pushes until the producer sits exactly `free_samples` below the high-water mark.
  void fill_to_mark_minus(std::uint64_t free_samples) {
    // Expects an empty ring and free_samples no larger than the mark; the assertion then confirms
    // that the push stored the whole block.
    const auto block = ramp(static_cast<std::size_t>(ring.high_water_mark() - free_samples), 1);
    ring.push(block);
    ASSERT_EQ(ring.fill(), ring.high_water_mark() - free_samples);
  }
  AudioRing ring{48'000};
};

TEST(AudioRingSizing, CapacityAndHighWaterMarkPerRate) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t capacity;
  };
  // Capacity is the smallest power of two at or above the rate, at least 16384 and at most
  // 1,048,576: 16385 gives 32768 and 44100 gives 65536.
  const Case cases[] = {
      {0, 16'384},           {8'000, 16'384},       {16'384, 16'384},
      {16'385, 32'768},      {22'050, 32'768},      {44'100, 65'536},
      {48'000, 65'536},      {96'000, 131'072},     {768'000, 1'048'576},
      // Beyond what the engine accepts: never more than the ring for the highest rate.
      {std::numeric_limits<std::uint32_t>::max(), 1'048'576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(AudioRing::capacity_for_rate(c.rate), c.capacity);
    AudioRing ring(c.rate);
    EXPECT_EQ(ring.capacity(), c.capacity);
    EXPECT_EQ(ring.sample_rate(), c.rate);
    EXPECT_EQ(ring.high_water_mark(), c.capacity / 2);
    EXPECT_EQ(ring.fill(), 0u);
    // The last slot reads 0, so the buffer starts zeroed all the way to its end.
    EXPECT_EQ(ring.sample_at(c.capacity - 1), 0);
  }
}

TEST(AudioRingSizing, StartsStoppedAndUnmuted) {
  AudioRing ring(44'100);
  EXPECT_TRUE(ring.stopped());
  EXPECT_FALSE(ring.muted());
  EXPECT_EQ(ring.non_silent_frames(), 0u);
}

TEST(AudioRingConvert, FloatToPcm16) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    std::int16_t out;
  };
  // Scaling is by 32767 with rounding to nearest and halves going away from zero (0.5 gives
  // 16384). Results clamp to ±32767, so -32768 never appears, and NaN maps to 0.
  const Case cases[] = {
      {0.0f, 0},         {-0.0f, 0},        {1.0f, 32767},      {-1.0f, -32767}, {2.0f, 32767},
      {-2.0f, -32767},   {0.5f, 16384},     {-0.5f, -16384},    {inf, 32767},    {-inf, -32767},
      {nan, 0},          {-nan, 0},         {1.0f / 32767.0f, 1},
      // 0.25 * 32767 = 8191.75 and 0.75 * 32767 = 24575.25: nearest, not truncated.
      {0.25f, 8192},     {-0.75f, -24575},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AudioRing::to_pcm16(c.in), c.out);
  }
}

TEST_F(AudioRingTest, PushStoresConvertedSamplesAndDropsOddTail) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> block = {1.0f, -1.0f, 2.0f, 0.5f, -0.5f, nan, 0.25f};
  // Seven samples make three whole frames: the seventh is dropped, and NaN is stored as 0.
  ring.push(block);
  EXPECT_EQ(ring.write_index(), 6u);
  const std::int16_t expected[] = {32767, -32767, 32767, 16384, -16384, 0};
  for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(ring.sample_at(i), expected[i]) << i;
  EXPECT_EQ(ring.sample_at(6), 0);

  // Five samples store four (100 to 103 at indexes 6 to 9); a one-sample or empty block stores
  // nothing.
  ring.push(ramp(5, 100));
  EXPECT_EQ(ring.write_index(), 10u);
  EXPECT_EQ(ring.sample_at(9), 103);
  EXPECT_EQ(ring.sample_at(10), 0);

  ring.push(ramp(1, 7));
  ring.push({});
  EXPECT_EQ(ring.write_index(), 10u);
}

TEST_F(AudioRingTest, PushAtTheMarkChangesNothing) {
  fill_to_mark_minus(0);
  const auto write = ring.write_index();
  const auto at_write = ring.sample_at(write);
  // At the mark a push stores nothing at all: it neither writes part of the block nor overwrites
  // older samples.
  ring.push(ramp(64, 500));
  EXPECT_EQ(ring.write_index(), write);
  EXPECT_EQ(ring.sample_at(write), at_write);
  EXPECT_EQ(ring.fill(), ring.high_water_mark());
}

TEST_F(AudioRingTest, PushStoresOnlyTheRoomLeft) {
  fill_to_mark_minus(100);
  const auto write = ring.write_index();
  // Only the first 100 samples (1000 to 1099) fit; the remaining 200 are dropped, so it is the
  // newest samples that are lost.
  ring.push(ramp(300, 1000));
  EXPECT_EQ(ring.write_index(), write + 100);
  EXPECT_EQ(ring.sample_at(write), 1000);
  EXPECT_EQ(ring.sample_at(write + 99), 1099);
  EXPECT_EQ(ring.fill(), ring.high_water_mark());
}

TEST(AudioRingRateZero, WritesNothingAndPullsSilence) {
  // Rate 0 still gets a 16384-slot buffer (see the sizing cases), yet pushes store nothing.
  AudioRing ring(0);
  ring.set_stopped(false);
  ring.push(ramp(256, 1));
  EXPECT_EQ(ring.write_index(), 0u);
  EXPECT_EQ(ring.fill(), 0u);
  const auto out = pull_samples(ring, 64);
  for (auto s : out) EXPECT_EQ(s, 0);
  EXPECT_EQ(ring.non_silent_frames(), 0u);
}

TEST_F(AudioRingTest, PullCopiesWhatIsThereThenPadsWithSilence) {
  ring.push(ramp(600, 1));  // 300 frames
  // 512 frames are asked for and 300 are there: 600 samples are copied and the rest padded, and
  // the read index moves only by the 600 that were there.
  const auto out = pull_samples(ring, 1024);  // 512 frames wanted
  for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i], static_cast<std::int16_t>(1 + i)) << i;
  for (std::size_t i = 600; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(ring.read_index(), 600u);
  EXPECT_EQ(ring.fill(), 0u);
  // The counter counts frames, not samples, so it reads 300 here.
  EXPECT_EQ(ring.non_silent_frames(), 300u);
}

TEST_F(AudioRingTest, PullLeavesAnOddTrailingSampleSilent) {
  ring.push(ramp(20, 1));
  // Five samples are two whole frames plus one, so the fifth is written as 0 rather than left as
  // poison, and the read index stops at 4.
  const auto out = pull_samples(ring, 5);
  EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(ring.read_index(), 4u);
}

TEST_F(AudioRingTest, PullIntoAnEmptySpanChangesNothing) {
  ring.push(ramp(20, 1));
  ring.pull({});
  EXPECT_EQ(ring.read_index(), 0u);
  EXPECT_EQ(ring.non_silent_frames(), 0u);
}

TEST(AudioRingSilenced, MutedOrStoppedDiscardsUpToTheRequestAndHandsOutSilence) {
  struct Case {
    bool muted;
    bool stopped;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "muted " << c.muted << " stopped " << c.stopped);
    AudioRing ring(44'100);
    ring.set_muted(c.muted);
    ring.set_stopped(c.stopped);
    ring.push(ramp(600, 1));

    // A silenced pull still consumes up to the request, so the backlog does not grow while muted
    // or stopped.
    auto out = pull_samples(ring, 200);
    for (auto s : out) ASSERT_EQ(s, 0);
    EXPECT_EQ(ring.read_index(), 200u);

    // Asking for more than is there discards only what is there.
    out = pull_samples(ring, 1000);
    for (auto s : out) ASSERT_EQ(s, 0);
    EXPECT_EQ(ring.read_index(), 600u);
    EXPECT_EQ(ring.non_silent_frames(), 0u);

    // Unsilenced, the ring carries on with what comes next.
    ring.set_muted(false);
    ring.set_stopped(false);
    ring.push(ramp(4, 50));
    EXPECT_EQ(pull_samples(ring, 4), (std::vector<std::int16_t>{50, 51, 52, 53}));
    // Only the two frames pulled after unsilencing count; the 300 discarded frames add nothing.
    EXPECT_EQ(ring.non_silent_frames(), 2u);
  }
}

TEST_F(AudioRingTest, NonSilentCounterCountsFramesWithAnyNonZeroSide) {
  // Frames: (0,0) (5,0) (0,-3) (0,0) (7,7); 3 are audible.
  const std::vector<float> block = {0, 0, 5 / 32767.0f, 0, 0, -3 / 32767.0f, 0, 0, 7 / 32767.0f, 7 / 32767.0f};
  ring.push(block);
  // A frame counts if either side is non-zero: (5,0), (0,-3) and (7,7) give 3. The three padding
  // frames and the (0,0) frames add nothing.
  pull_samples(ring, 16);  // 8 frames returned, 5 from the ring
  EXPECT_EQ(ring.non_silent_frames(), 3u);

  ring.push(block);
  ring.set_muted(true);
  // A muted pull consumes the frames but does not count them.
  pull_samples(ring, 16);
  EXPECT_EQ(ring.non_silent_frames(), 3u);
}

TEST_F(AudioRingTest, SamplesSurviveManyTripsAroundTheBuffer) {
  // Uneven push and pull sizes, so copies start and end everywhere, including across the
  // end of the buffer.
  int next_in = 0;
  int next_out = 0;
  const std::size_t push_sizes[] = {3000, 18, 4094, 702};
  const std::size_t pull_sizes[] = {1500, 4096, 30, 2222};
  for (int round = 0; round < 200; ++round) {
    std::vector<float> counted(push_sizes[round % 4]);
    // Values run 1 to 30000, never 0 and always below 32767, so each one converts back exactly and
    // cannot be taken for padding.
    for (std::size_t i = 0; i < counted.size(); ++i) counted[i] = static_cast<float>(1 + (next_in + static_cast<int>(i)) % 30000) / 32767.0f;
    const auto before = ring.write_index();
    ring.push(counted);
    // Advances by what the ring stored, not by the block size, because a push beyond the mark
    // drops its tail.
    next_in += static_cast<int>(ring.write_index() - before);

    // Read before the pull: the first min(avail, request) samples must continue the sequence, and
    // the rest must be padding.
    const auto avail = ring.fill();
    const auto out = pull_samples(ring, pull_sizes[round % 4]);
    const auto got = std::min<std::uint64_t>(avail, out.size());
    for (std::uint64_t i = 0; i < got; ++i, ++next_out) ASSERT_EQ(out[i], 1 + next_out % 30000) << round;
    for (std::uint64_t i = got; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << round;
  }
  // Indexes keep growing rather than wrapping at capacity, so passing 4 capacities shows the data
  // went around the buffer several times.
  EXPECT_GT(ring.read_index(), 4 * ring.capacity());
}

TEST_F(AudioRingTest, DrainDiscardsEverythingBufferedAndLaterTrafficContinues) {
  ring.push(ramp(1000, 1));
  pull_samples(ring, 100);
  ring.drain();
  EXPECT_EQ(ring.fill(), 0u);

  // The producer sees the room at once, before the consumer has caught up.
  ring.push(ramp(8, 2000));
  EXPECT_EQ(ring.fill(), 8u);

  const auto out = pull_samples(ring, 12);
  EXPECT_EQ(out, (std::vector<std::int16_t>{2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 0, 0, 0, 0}));
  // 1000 written, 100 read, 900 drained: ending at 1008 shows that the pull jumped over the
  // drained samples to where the drain left the write index.
  EXPECT_EQ(ring.read_index(), 1008u);

  // Draining an empty ring is harmless, and the next push and pull behave normally.
  ring.drain();
  EXPECT_EQ(pull_samples(ring, 4), (std::vector<std::int16_t>{0, 0, 0, 0}));
  ring.push(ramp(4, 3000));
  EXPECT_EQ(pull_samples(ring, 4), (std::vector<std::int16_t>{3000, 3001, 3002, 3003}));
}

TEST_F(AudioRingTest, DrainOfAFullRingLetsTheProducerRefillIt) {
  fill_to_mark_minus(0);
  ring.drain();
  ring.push(ramp(ring.high_water_mark(), 7));
  EXPECT_EQ(ring.fill(), ring.high_water_mark());
  const auto out = pull_samples(ring, 4);
  // The pull reads the refill (7 onward), not the drained samples (1 onward).
  EXPECT_EQ(out, (std::vector<std::int16_t>{7, 8, 9, 10}));
}

TEST_F(AudioRingTest, DrainsPilingUpWithoutPullsKeepTheProducersRoom) {
  for (int i = 0; i < 4; ++i) {
    ring.push(ramp(ring.high_water_mark(), 1));
    ring.drain();
  }
  ring.push(ramp(8, 40));
  // Each drain restores the producer's full room even though the consumer never moves, and the
  // single pull then skips all 4 × mark drained samples.
  EXPECT_EQ(ring.write_index(), 4 * ring.high_water_mark() + 8);
  EXPECT_EQ(pull_samples(ring, 10), (std::vector<std::int16_t>{40, 41, 42, 43, 44, 45, 46, 47, 0, 0}));
}

}  // namespace

// Stages a pull that has begun copying from the read index but has not seen the drains that
// follow: the flag it raises is what keeps the producer off the slots it may be reading.
struct AudioRingTestAccess {
  // Raises or lowers the flag directly, outside any pull, so the read index stays at 0 as if a
  // pull had started there.
  static void set_pulling(AudioRing& ring, bool on) { ring.pulling_.store(on); }
};

namespace {

TEST_F(AudioRingTest, ProducerKeepsOffSlotsAPullInFlightMayRead) {
  AudioRingTestAccess::set_pulling(ring, true);
  for (int i = 0; i < 3; ++i) {
    ring.push(ramp(ring.high_water_mark(), 1));
    // With mark = capacity / 2, the first two pushes store a full mark each (write reaches
    // capacity). The third stores nothing, because write minus read would pass capacity while the
    // flag is up.
    EXPECT_LE(ring.write_index() - ring.read_index(), ring.capacity()) << i;
    ring.drain();
  }
  EXPECT_EQ(ring.write_index(), ring.capacity());
  EXPECT_EQ(ring.sample_at(0), 1);  // the slot the staged pull starts at is untouched

  // Once the pull is over the producer has its full room again.
  AudioRingTestAccess::set_pulling(ring, false);
  ring.push(ramp(ring.high_water_mark(), 9));
  EXPECT_EQ(ring.fill(), ring.high_water_mark());
  EXPECT_EQ(pull_samples(ring, 2), (std::vector<std::int16_t>{9, 10}));
  // The pull starts at capacity, where the drains left the write index, and takes the 2 samples 9
  // and 10.
  EXPECT_EQ(ring.read_index(), ring.capacity() + 2);
}

}  // namespace
}  // namespace brv::audio
