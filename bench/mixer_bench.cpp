// Benchmark of Mixer::render_into, the engine thread's mixing hot path: N looping stereo voices
// (steady volume, panned) mixed into a 1024-frame block, against a plain loop that sums the same
// N buffers with one gain each into the same block, taken in the same run. Allocations made
// during the timed renders are counted (there must be none). A second pair measures voices that
// fade throughout, where the volume steps every frame.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "brenvoria/test_support/alloc_probe.h"
#include "ratio_reporter.h"
#include "brenvoria/audio/mixer.h"

namespace {

using namespace brv::audio;

constexpr std::size_t kFrames = 1024;
constexpr std::uint32_t kRate = 48'000;
constexpr std::size_t kClipFrames = 48'000;  // one second; voices loop through it

std::uint64_t g_render_allocations = 0;

DecodedClip tone(std::size_t n, float freq) {
  DecodedClip c;
  c.sample_rate = kRate;
  c.channels = 2;
  c.samples.resize(kClipFrames * 2);
  for (std::size_t i = 0; i < kClipFrames; ++i) {
    const float v = 0.2f * std::sin(static_cast<float>(i) * freq * static_cast<float>(n + 1) / 48'000.0f);
    c.samples[2 * i] = v;
    c.samples[2 * i + 1] = -v;
  }
  return c;
}

Mixer make_mixer(std::size_t voices, std::uint32_t fade_ms) {
  Mixer m(kRate);
  for (std::size_t n = 0; n < voices; ++n) {
    m.start_voice(AudioChannel::se(static_cast<std::uint32_t>(n)), AudioCategory::Effects, tone(n, 2000.0f),
                  PlayParams{LoopMode::forever(), 0.8f, static_cast<float>(n % 3) * 0.3f - 0.3f, fade_ms});
  }
  return m;
}

void BM_MixerRender(benchmark::State& state) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  Mixer m = make_mixer(voices, 0);
  std::vector<float> out(kFrames * 2);
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    {
      const brv::test_support::AllocationScope counting;
      m.render_into(out);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = brv::test_support::counted_allocations() - before;
  g_render_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames * voices));
}
BENCHMARK(BM_MixerRender)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kNanosecond);

// Voices that fade all the time: a 60-second fade never ends during the run.
void BM_MixerRenderFading(benchmark::State& state) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  Mixer m = make_mixer(voices, 60'000);
  std::vector<float> out(kFrames * 2);
  for (auto _ : state) {
    m.render_into(out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames * voices));
}
BENCHMARK(BM_MixerRenderFading)->Arg(8)->Unit(benchmark::kNanosecond);

// The baseline: the same buffers summed with a gain per channel, then clamped, as a plain loop.
void BM_SumLoopBaseline(benchmark::State& state) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  std::vector<DecodedClip> clips;
  for (std::size_t n = 0; n < voices; ++n) clips.push_back(tone(n, 2000.0f));
  std::vector<float> out(kFrames * 2);
  std::size_t pos = 0;
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (const auto& c : clips) {
      const float* src = c.samples.data() + 2 * pos;
      for (std::size_t i = 0; i < kFrames * 2; i += 2) {
        out[i] += src[i] * 0.8f * 0.7f;
        out[i + 1] += src[i + 1] * 0.8f * 1.0f;
      }
    }
    for (float& s : out) s = std::clamp(s, -1.0f, 1.0f);
    pos = (pos + kFrames) % (kClipFrames - kFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames * voices));
}
BENCHMARK(BM_SumLoopBaseline)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kNanosecond);


}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;

  for (const char* voices : {"1", "8", "32"}) {
    const double mix = reporter.best(fmt::format("BM_MixerRender/{}", voices));
    const double sum = reporter.best(fmt::format("BM_SumLoopBaseline/{}", voices));
    fmt::print("mixer render {} voices x {} frames: {:.2f} x plain sum loop\n", voices, kFrames, mix / sum);
  }
  // One block plays for kFrames / kRate seconds; rendering it takes the measured time (ns).
  const double block_ns = static_cast<double>(kFrames) / kRate * 1e9;
  const double render32 = reporter.best("BM_MixerRender/32");
  fmt::print("mixer render 32 voices: {:.3f} % of one core ({:.0f} x real time)\n", 100.0 * render32 / block_ns,
             block_ns / render32);
  const double fading = reporter.best("BM_MixerRenderFading/8");
  const double sum8 = reporter.best("BM_SumLoopBaseline/8");
  fmt::print("mixer render 8 fading voices x {} frames: {:.2f} x plain sum loop\n", kFrames, fading / sum8);
  fmt::print("mixer render allocations: {}\n", g_render_allocations);
  return g_render_allocations == 0 && reporter.complete() ? 0 : 1;
}
