// The tick slot when there is nothing to do: a session with no game open, and a booted game
// waiting for input with 2,000 components in chains 10 deep, its frame already published and
// none due, ticked at 60 Hz and at 4 Hz through the plug-in descriptor. The baseline is a memcpy
// of one 1280 x 720 RGBA frame, the least work a host does per frame it shows. The booted ticks
// count the allocations they make (the allocation probe).
#include <cstring>
#include <fmt/core.h>
#include <vector>

#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/test_support/alloc_probe.h"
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

// An engine handle over an empty game in dir, with no frame cap.
auto idle_handle(const brv::test_support::TempDir& dir) {
  brv::capi::SessionParams p;
  p.game_dir = (dir / "game").string();
  p.game_root = p.game_dir;
  p.save_root = (dir / "save").string();
  p.fps_cap = 0;
  return brv::capi::build_handle(std::move(p), nullptr, false, 0);
}

void BM_IdleTick(benchmark::State& state) {
  brv::test_support::TempDir dir;
  auto h = idle_handle(dir);
  {
    auto s = h->cell->engine.lock();
    s->booted = true;
    s->frame_generation = 1;  // a frame is out; the next is due only at the cap
  }
  const auto& d = brv::capi::descriptor();
  for (auto _ : state) benchmark::DoNotOptimize(d.tick(h.get(), 1.0 / 60.0));
  d.destroy(h.release());
}

constexpr int kChains = 200;
constexpr int kChainDepth = 10;

// A booted game waiting for input: a runtime with kChains chains of kChainDepth Box components
// and a script machine standing in an input wait.
void booted_idle_tick(benchmark::State& state, double dt) {
  brv::test_support::TempDir dir;
  auto h = idle_handle(dir);
  {
    auto s = h->cell->engine.lock();
    s->runtime = std::make_unique<brv::runtime::Runtime>(brv::archive::Vfs{}, 1280, 720, s->text_snapshot);
    for (int c = 0; c < kChains; ++c) {
      for (int d = 0; d < kChainDepth; ++d) {
        auto box = brv::runtime::ComponentState::make(brv::runtime::ComponentKind::Id::Box,
                                                      fmt::format("Chain{:03}_{}", c, d));
        if (d > 0) box.parent = fmt::format("Chain{:03}_{}", c, d - 1);
        s->runtime->components.insert(std::move(box));
      }
    }
    s->vm = std::make_unique<brv::vm::Vm>(brv::runtime::kBootMaxCallDepth, brv::runtime::kBootMaxStepsPerTick);
    s->vm->pending_wait = brv::vm::PendingWait::input(true);
    s->entry_script = "main";
    s->booted = true;
    s->render_and_publish(true, 0.0);
  }
  const auto& desc = brv::capi::descriptor();
  for (int i = 0; i < 4; ++i) (void)desc.tick(h.get(), dt);  // first ticks settle what they settle
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    const brv::test_support::AllocationScope counting;
    benchmark::DoNotOptimize(desc.tick(h.get(), dt));
  }
  state.counters["allocs_per_tick"] =
      static_cast<double>(brv::test_support::counted_allocations() - before) / static_cast<double>(state.iterations());
  desc.destroy(h.release());
}

void BM_BootedIdleTick60Hz(benchmark::State& state) { booted_idle_tick(state, 1.0 / 60.0); }
void BM_BootedIdleTick4Hz(benchmark::State& state) { booted_idle_tick(state, 0.25); }

BENCHMARK(BM_FrameMemcpyBaseline);
BENCHMARK(BM_IdleTick);
BENCHMARK(BM_BootedIdleTick60Hz);
BENCHMARK(BM_BootedIdleTick4Hz);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "an idle tick through the tick slot", "BM_IdleTick", "BM_FrameMemcpyBaseline",
                          "a memcpy of one 1280x720 frame", kAim);
  brv::bench::print_ratio(reporter, "a booted game's idle 1/60 s tick (2,000 components)", "BM_BootedIdleTick60Hz",
                          "BM_FrameMemcpyBaseline", "a memcpy of one 1280x720 frame", kAim);
  brv::bench::print_ratio(reporter, "a booted game's idle 0.25 s tick (2,000 components)", "BM_BootedIdleTick4Hz",
                          "BM_FrameMemcpyBaseline", "a memcpy of one 1280x720 frame", kAim);
  return reporter.complete() ? 0 : 1;
}
