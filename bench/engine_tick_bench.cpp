// The tick slot when there is nothing to do: a booted session waiting for input, with its frame
// already published and none due, ticked at 60 Hz through the plug-in descriptor. The baseline
// is a memcpy of one 1280 x 720 RGBA frame, the least work a host does per frame it shows.
#include <cstring>
#include <vector>

#include "brenvoria/capi/engine.h"
#include "brenvoria/test_support/temp_dir.h"
#include "ratio_reporter.h"

namespace {

constexpr double kAim = 0.5;
constexpr std::size_t kFrameBytes = 1280u * 720u * 4u;

void BM_FrameMemcpyBaseline(benchmark::State& state) {
  std::vector<unsigned char> src(kFrameBytes, 7), dst(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kFrameBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void BM_IdleTick(benchmark::State& state) {
  brv::test_support::TempDir dir;
  brv::capi::SessionParams p;
  p.game_dir = (dir / "game").string();
  p.game_root = p.game_dir;
  p.save_root = (dir / "save").string();
  p.fps_cap = 0;
  auto h = brv::capi::build_handle(std::move(p), nullptr, false, 0);
  {
    auto s = h->cell->engine.lock();
    s->booted = true;
    s->frame_generation = 1;  // a frame is out; the next is due only at the cap
  }
  const auto& d = brv::capi::descriptor();
  for (auto _ : state) benchmark::DoNotOptimize(d.tick(h.get(), 1.0 / 60.0));
  d.destroy(h.release());
}

BENCHMARK(BM_FrameMemcpyBaseline);
BENCHMARK(BM_IdleTick);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "an idle tick through the tick slot", "BM_IdleTick", "BM_FrameMemcpyBaseline",
                          "a memcpy of one 1280x720 frame", kAim);
  return reporter.complete() ? 0 : 1;
}
