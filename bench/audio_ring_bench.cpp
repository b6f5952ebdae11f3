// Benchmark of AudioRing::pull, the host audio thread's hot path, against a memcpy of the same
// 4096 bytes taken in the same run, with the allocations made during the pulls counted (there
// must be none). Also times the producer's push, which is not part of the ratio.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "brenvoria/test_support/alloc_probe.h"
#include "ratio_reporter.h"
#include "brenvoria/audio/ring.h"
#include "brenvoria/base/num.h"

namespace {

using brv::audio::AudioRing;

constexpr std::size_t kFrames = 1024;
constexpr std::size_t kSamples = 2 * kFrames;
constexpr std::uint32_t kRate = 48'000;
constexpr std::int64_t kBlockBytes = kSamples * sizeof(std::int16_t);

// Allocations seen during timed pulls, over every run of the pull benchmark.
std::uint64_t g_pull_allocations = 0;

// A stereo tone, so the pull's non-silent frame count sees real audio.
std::vector<float> tone_block() {
  std::vector<float> block(kSamples);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const float v = 0.5f * std::sin(static_cast<float>(i) * 0.0575f);
    block[2 * i] = v;
    block[2 * i + 1] = -v;
  }
  return block;
}

// The ring holds this many pulls at its high-water mark; refills happen once per batch, with the
// timer paused. The memcpy baseline pauses on the same cadence so both carry the same overhead.
std::size_t pulls_per_batch() {
  const AudioRing ring(kRate);
  return brv::base::saturate_cast<std::size_t>(ring.high_water_mark() / kSamples);
}

void BM_AudioRingPull(benchmark::State& state) {
  AudioRing ring(kRate);
  ring.set_stopped(false);
  const auto block = tone_block();
  std::vector<std::int16_t> out(kSamples);
  const auto refill = [&] {
    while (ring.fill() + kSamples <= ring.high_water_mark()) ring.push(block);
  };
  const std::size_t batch = pulls_per_batch();
  refill();
  std::size_t left = batch;
  const std::uint64_t allocations_before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      refill();
      left = batch;
      state.ResumeTiming();
    }
    {
      const brv::test_support::AllocationScope counting;
      ring.pull(out);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    --left;
  }
  const std::uint64_t allocations = brv::test_support::counted_allocations() - allocations_before;
  g_pull_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_AudioRingPull)->Unit(benchmark::kNanosecond);

void BM_MemcpyBaseline(benchmark::State& state) {
  // Same footprint as the ring: a source the size of its buffer, read at advancing offsets.
  const auto capacity = brv::base::saturate_cast<std::size_t>(AudioRing::capacity_for_rate(kRate));
  std::vector<std::int16_t> source(capacity, 1234);
  std::vector<std::int16_t> out(kSamples);
  const std::size_t batch = pulls_per_batch();
  std::size_t left = batch;
  std::size_t offset = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      left = batch;
      state.ResumeTiming();
    }
    std::memcpy(out.data(), source.data() + offset, kSamples * sizeof(std::int16_t));
    offset = (offset + kSamples) % capacity;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    --left;
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kNanosecond);

void BM_AudioRingPush(benchmark::State& state) {
  AudioRing ring(kRate);
  const auto block = tone_block();
  const std::size_t batch = pulls_per_batch();
  std::size_t left = batch;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      ring.drain();
      left = batch;
      state.ResumeTiming();
    }
    ring.push(block);
    benchmark::ClobberMemory();
    --left;
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_AudioRingPush)->Unit(benchmark::kNanosecond);


}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;

  const double pull = reporter.best("BM_AudioRingPull");
  const double copy = reporter.best("BM_MemcpyBaseline");
  if (std::isnan(pull) || std::isnan(copy) || copy <= 0) {
    fmt::print("audio_ring pull 1024 frames: not measured (filtered out)\n");
    return 1;
  }
  fmt::print("audio_ring pull 1024 frames: {:.2f} x memcpy (allocations: {})\n", pull / copy, g_pull_allocations);
  return g_pull_allocations == 0 && reporter.complete() ? 0 : 1;
}
