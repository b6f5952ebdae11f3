// Checks that AudioRing::pull allocates nothing, with the allocation probe that the audio test
// program links (it replaces the global allocation functions for the whole program; they count
// only while this thread has armed them).
#include "brenvoria/audio/ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "brenvoria/test_support/alloc_probe.h"

#if defined(__SANITIZE_THREAD__)
#define BRV_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRV_UNDER_TSAN 1
#endif
#endif

namespace brv::audio {
namespace {

void* volatile g_escape = nullptr;

TEST(AudioRingAllocation, PullAllocatesNothing) {
#ifdef BRV_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer supplies its own allocation functions";
#endif
  {
    // The counter itself works: an allocation made while armed is seen.
    test_support::AllocationScope counter;
    g_escape = ::operator new(16);
    EXPECT_EQ(counter.count(), 1u);
  }
  ::operator delete(g_escape);

  AudioRing ring(48'000);
  std::vector<float> block(3000, 0.25f);
  std::vector<std::int16_t> out(2 * 1024);  // 1024 frames

  struct Case {
    const char* name;
    bool muted;
    bool drain_first;
  };
  const Case cases[] = {{"copying", false, false}, {"muted", true, false}, {"after drain", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Park the read index 600 samples before the end of the buffer so the copy wraps.
    ring.set_stopped(true);
    for (int step_count = 0;; ++step_count) {
      ASSERT_LT(step_count, 1000) << "the read index does not advance";
      const std::uint64_t to_end = ring.capacity() - (ring.read_index() & (ring.capacity() - 1));
      if (to_end == 600) break;
      const std::uint64_t step = to_end > 600 ? std::min<std::uint64_t>(to_end - 600, 2048) : to_end;
      ring.push(block);
      ring.pull(std::span(out).first(static_cast<std::size_t>(step)));
    }
    ring.set_stopped(false);
    ring.set_muted(c.muted);
    ring.push(block);
    ring.push(block);
    if (c.drain_first) {
      ring.drain();
      ring.push(block);
    }
    std::uint64_t allocations = 0;
    {
      test_support::AllocationScope counter;
      ring.pull(out);
      allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(out[0], c.muted ? 0 : AudioRing::to_pcm16(0.25f));
  }
}

}  // namespace
}  // namespace brv::audio
