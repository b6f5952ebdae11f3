// The shared test support: scratch directories and the allocation probes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "brenvoria/test_support/alloc_probe.h"
#include "brenvoria/test_support/temp_dir.h"

namespace brv::test_support {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, EachIsFreshAndGoesWithItsContents) {
  fs::path kept;
  {
    const TempDir a;
    const TempDir b;
    EXPECT_NE(a.path(), b.path());
    for (const TempDir* d : {&a, &b}) {
      EXPECT_TRUE(fs::is_directory(d->path()));
      EXPECT_TRUE(fs::is_empty(d->path()));
    }
    fs::create_directories(a / "sub" / "deeper");
    write_file(a / "sub" / "deeper" / "f.bin", std::vector<std::uint8_t>{1, 2, 0, 3});
    write_text(a / "t.txt", "text");
    EXPECT_EQ(read_file(a / "sub" / "deeper" / "f.bin"), (std::vector<std::uint8_t>{1, 2, 0, 3}));
    EXPECT_EQ(read_text(a / "t.txt"), "text");
    EXPECT_EQ(read_text(a / "missing"), "");
    EXPECT_THROW(write_text(a / "missing" / "x", "x"), std::runtime_error);
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

void* volatile g_sink = nullptr;

void allocate_and_free(std::size_t bytes) {
  g_sink = ::operator new(bytes);
  ::operator delete(g_sink);
}

TEST(AllocationScope, CountsThisThreadWhileAlive) {
  // Another thread allocates while the inner scope is alive; it is started before any scope,
  // since starting a thread allocates on the starting one.
  std::atomic<int> stage{0};
  std::thread other([&] {
    while (stage.load() != 1) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) allocate_and_free(8);
    stage = 2;
  });
  allocate_and_free(8);  // before any scope: not counted
  std::uint64_t inner_count = 0, outer_count = 0;
  {
    const AllocationScope outer;
    allocate_and_free(8);
    {
      const AllocationScope inner;
      allocate_and_free(8);
      allocate_and_free(8);
      stage = 1;
      while (stage.load() != 2) std::this_thread::yield();
      inner_count = inner.count();
    }
    // The inner scope left counting on for the outer one.
    allocate_and_free(8);
    outer_count = outer.count();
  }
  other.join();
  EXPECT_EQ(inner_count, 2u);
  EXPECT_EQ(outer_count, 4u);
}

TEST(AllocationScope, StopsWhenTheLastScopeGoes) {
  std::uint64_t before = 0;
  {
    const AllocationScope scope;
    before = counted_allocations();
  }
  allocate_and_free(8);
  EXPECT_EQ(counted_allocations(), before);
}

TEST(PeakBytesProbe, SeesTheHighestLiveTotalSinceItWasMade) {
  constexpr std::size_t kMiB = 1 << 20;
  auto before = std::make_unique<char[]>(4 * kMiB);  // live before the probe: not its peak
  const PeakBytesProbe outer;
  {
    const PeakBytesProbe inner;
    auto a = std::make_unique<char[]>(kMiB);
    auto b = std::make_unique<char[]>(kMiB);
    EXPECT_GE(inner.peak_bytes(), 2 * kMiB);
    EXPECT_LT(inner.peak_bytes(), 2 * kMiB + 64 * 1024);
  }
  // Freed blocks do not lower a peak; the outer probe took in the inner one's.
  EXPECT_GE(outer.peak_bytes(), 2 * kMiB);
  before.reset();
  auto c = std::make_unique<char[]>(kMiB);
  EXPECT_LT(outer.peak_bytes(), 2 * kMiB + 64 * 1024);

  // A fresh probe starts from zero.
  const PeakBytesProbe fresh;
  EXPECT_LT(fresh.peak_bytes(), 64u * 1024);
}

}  // namespace
}  // namespace brv::test_support
