// Per-frame advance benchmark: Runtime::tick over 2,000 components (200 running timers, 100
// playing Sounds against a recording backend, 100 property motions, the rest images), against
// the baseline of a plain walk over the same registry reading each component's kind and clock.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "brenvoria/runtime/runtime.h"
#include "brenvoria/tools/fake_audio.h"
#include "ratio_reporter.h"

namespace {

// A tick is aimed at 100 µs at most; the walk of 2,000 components takes a few, so the ratio
// aimed at is a generous one.
constexpr double kAim = 40.0;
constexpr std::uint32_t kDt = 16;

struct Bench {
  std::unique_ptr<brv::runtime::Runtime> rt;
  std::shared_ptr<brv::tools::FakeAudioBackend> fake;
};

Bench make_bench() {
  using brv::runtime::ComponentState;
  Bench b;
  b.rt = std::make_unique<brv::runtime::Runtime>(brv::archive::Vfs{}, 640, 480,
                                                 std::make_shared<brv::text::TextLayoutSnapshot>());
  b.fake = std::make_shared<brv::tools::FakeAudioBackend>();
  b.rt->audio = b.fake;
  constexpr std::uint32_t kForever = std::numeric_limits<std::uint32_t>::max();
  for (int i = 0; i < 200; ++i) {
    b.rt->create_object("TTimer", fmt::format("timer{:03}", i));
    b.rt->components.get_mut(fmt::format("timer{:03}", i))->interval_ms = kForever;
  }
  for (int i = 0; i < 100; ++i) {
    const std::string name = fmt::format("sound{:03}", i);
    b.rt->create_object("TSound", name);
    ComponentState& s = *b.rt->components.get_mut(name);
    s.source_path = "bgm/theme.ogg";
    s.media_started = true;
    s.playing = true;
    b.fake->playing.insert(brv::audio::AudioChannel::parse(name));
  }
  for (int i = 0; i < 1700; ++i) {
    const std::string name = fmt::format("image{:04}", i);
    b.rt->create_object("TImage", name);
    if (i < 100) {
      b.rt->motions.push_back(brv::runtime::ActiveMotion{name, name, "x", 0.0, 640.0, kForever, 0, i % 3});
    }
  }
  b.fake->calls.clear();
  return b;
}

void BM_RegistryWalkBaseline(benchmark::State& state) {
  Bench b = make_bench();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (auto& [key, c] : b.rt->components.components) {
      sum += static_cast<std::uint64_t>(c.kind.id()) + c.elapsed_ms + c.media_elapsed_ms;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Tick(benchmark::State& state) {
  Bench b = make_bench();
  for (auto _ : state) {
    b.rt->tick(kDt);
    b.fake->calls.clear();
  }
  state.counters["components"] = static_cast<double>(b.rt->components.components.size());
}

BENCHMARK(BM_RegistryWalkBaseline);
BENCHMARK(BM_Tick);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "Runtime::tick over 2,000 components", "BM_Tick", "BM_RegistryWalkBaseline",
                          "a plain walk of the registry", kAim);
  return reporter.complete() ? 0 : 1;
}
