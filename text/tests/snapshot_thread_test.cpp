// The snapshot shared between the frame step and the host's copy call: publish on one thread
// against copy_json on another. Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "brenvoria/text/snapshot.h"

namespace brv::text {
namespace {

TEST(SnapshotThreads, PublishAgainstCopyJson) {
  TextLayoutSnapshot snap;
  std::atomic<bool> done{false};
  constexpr int kFrames = 3000;

  std::thread frames([&] {
    for (int i = 0; i < kFrames; ++i) {
      TextBlockList list;
      // Every few frames the text changes; every tenth frame the screen is empty.
      if (i % 10 != 9) {
        const std::string text = "line " + std::to_string(i / 4);
        list.upsert("dialogue", TextRole::Dialogue, WritingMode::Ltr, text,
                    {TextCluster{0, static_cast<std::uint32_t>(text.size()), 1.0f, 2.0f, 3.0f, 4.0f}});
      }
      snap.publish(std::move(list), 1280, 720);
    }
    done.store(true);
  });

  std::uint64_t last = 0;
  int copies = 0;
  std::vector<char> buf(4096);
  while (!done.load() || copies < 100) {
    std::uint64_t sequence = 0;
    const std::int32_t r = snap.copy_json(&sequence, buf.data(), buf.size());
    ASSERT_GE(r, 0);
    if (r > 0) {
      ASSERT_EQ(std::string(buf.data()).size(), static_cast<std::size_t>(r));
      ASSERT_EQ(std::string(buf.data(), 10), "{\"schema\":");
    }
    ASSERT_GE(sequence, last);  // no wrap in this run: the revision never goes back
    last = sequence;
    ++copies;
  }
  frames.join();
  // The copies above may all come before the first publish; one made after the last publish
  // sees a revision, and not an earlier one than any copy before it.
  std::uint64_t final_sequence = 0;
  EXPECT_GE(snap.copy_json(&final_sequence, buf.data(), buf.size()), 0);
  EXPECT_GE(final_sequence, last);
  EXPECT_GT(final_sequence, 0u);
}

}  // namespace
}  // namespace brv::text
