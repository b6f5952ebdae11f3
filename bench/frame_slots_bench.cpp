// The frame slots a host calls once per shown frame: copy_frame of a 1920x1080 frame against a
// memcpy of the same bytes, and acquire_frame, which lends the published frame and must
// allocate nothing (its allocations per call are counted).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "brenvoria/capi/engine.h"
#include "brenvoria/test_support/alloc_probe.h"
#include "brenvoria/test_support/temp_dir.h"
#include "frame_baseline.h"
#include "ratio_reporter.h"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
// 1920 × 1080 × 4 RGBA bytes = 8,294,400 bytes per frame, the size both the engine's frame and the
// memcpy baseline use.
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 4;
// copy_frame should run at no less than 0.9 x the speed of memcpy.
constexpr double kAim = 1.0 / 0.9;

// A handle with a frame already published, made without booting a game. The constructor puts a
// frame filled with 0x40 straight into the engine state, along with its size and generation 1, so
// copy_frame and acquire_frame have a frame to return.
struct Handle {
  brv::test_support::TempDir dir;
  std::unique_ptr<PluginHandle> h;
  Handle() {
    brv::capi::SessionParams p;
    p.game_dir = (dir / "game").string();
    p.game_root = p.game_dir;
    p.save_root = (dir / "save").string();
    h = brv::capi::build_handle(std::move(p), nullptr, false, 0);
    auto s = h->cell->engine.lock();
    s->current_frame = std::make_shared<const brv::capi::FramePixels>(kBytes, 0x40);
    s->frame_width = kWidth;
    s->frame_height = kHeight;
    s->frame_generation = 1;
  }
  // The handle is given back to the descriptor's destroy, not freed by the unique_ptr.
  ~Handle() { brv::capi::descriptor().destroy(h.release()); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

void BM_MemcpyFrame(benchmark::State& state) { brv::bench::memcpy_frame(state, kBytes); }
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void BM_CopyFrame(benchmark::State& state) {
  Handle handle;
  std::vector<std::uint8_t> target(kBytes);
  std::int32_t width = 0, height = 0;
  const auto& d = brv::capi::descriptor();
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.copy_frame(handle.h.get(), target.data(), target.size(), &width, &height));
    benchmark::ClobberMemory();
  }
  // The target starts zeroed and the frame holds 0x40 throughout, so a last byte still at zero
  // means the copy did not reach the end.
  if (target[kBytes - 1] != 0x40) state.SkipWithError("copy_frame did not copy");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);

std::uint64_t g_acquire_allocations = 0;

void BM_AcquireFrame(benchmark::State& state) {
  Handle handle;
  HostFrame frame{};
  const auto& d = brv::capi::descriptor();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    // A scope opened for each call, so that count() covers only this acquire_frame call.
    const brv::test_support::AllocationScope scope;
    benchmark::DoNotOptimize(d.acquire_frame(handle.h.get(), &frame));
    allocations += scope.count();
  }
  // The count adds up over every run of this benchmark, so main sees an allocation from any of
  // them.
  g_acquire_allocations += allocations;
  // kAvgIterations divides the total by the iteration count, so the counter reads as allocations
  // per call.
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AcquireFrame);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "copy_frame 1920x1080", "BM_CopyFrame", "BM_MemcpyFrame",
                          "a memcpy of the same bytes", kAim);
  const double acquire = reporter.best("BM_AcquireFrame");
  if (!std::isnan(acquire)) fmt::print("acquire_frame: {:.0f} ns, {} allocations\n", acquire, g_acquire_allocations);
  // One allocation anywhere fails the program, whatever the speed ratios reported.
  if (g_acquire_allocations != 0) {
    fmt::print(stderr, "error: acquire_frame allocated\n");
    return 1;
  }
  return reporter.complete() ? 0 : 1;
}
