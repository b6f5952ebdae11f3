// Frame publication: the alpha pass, XXH3 hash and publication of a changed 1920x1080 frame
// against a memcpy of the same bytes, and an unchanged render_and_publish call (the skip test
// alone) against a forced one (render, alpha, hash, publish).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "brenvoria/capi/session.h"
#include "frame_baseline.h"
#include "ratio_reporter.h"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 4;

std::unique_ptr<brv::capi::Session> make_session() {
  brv::capi::SessionParams p;
  return std::make_unique<brv::capi::Session>(std::move(p), std::make_shared<brv::audio::AudioRing>(44100), nullptr);
}

void BM_PublishChangedFrame(benchmark::State& state) {
  auto s = make_session();
  std::vector<std::uint8_t> source(kBytes, 0x40);
  std::uint8_t mark = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> pixels(source);
    pixels[0] = ++mark;  // every frame differs, so every call publishes
    state.ResumeTiming();
    s->publish_frame(std::move(pixels), kWidth, kHeight, false);
    benchmark::DoNotOptimize(s->frame_hash);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PublishChangedFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) { brv::bench::memcpy_frame(state, kBytes); }
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

std::unique_ptr<brv::capi::Session> session_with_runtime() {
  auto s = make_session();
  s->runtime = std::make_unique<brv::runtime::Runtime>(brv::archive::Vfs{}, kWidth, kHeight, s->text_snapshot);
  s->render_and_publish(true, 0.0);
  return s;
}

void BM_RenderAndPublishForced(benchmark::State& state) {
  auto s = session_with_runtime();
  for (auto _ : state) {
    s->render_and_publish(true, 0.0);
    benchmark::DoNotOptimize(s->frame_generation);
  }
}
BENCHMARK(BM_RenderAndPublishForced)->Unit(benchmark::kMicrosecond);

void BM_RenderAndPublishUnchanged(benchmark::State& state) {
  auto s = session_with_runtime();
  for (auto _ : state) {
    s->render_and_publish(false, 0.0);
    benchmark::DoNotOptimize(s->frame_generation);
  }
}
BENCHMARK(BM_RenderAndPublishUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double publish = reporter.best("BM_PublishChangedFrame");
  const double copy = reporter.best("BM_MemcpyFrame");
  const double forced = reporter.best("BM_RenderAndPublishForced");
  const double unchanged = reporter.best("BM_RenderAndPublishUnchanged");
  if (std::isnan(publish) || std::isnan(copy) || std::isnan(forced) || std::isnan(unchanged) || copy <= 0 ||
      forced <= 0) {
    fmt::print("session frame: not measured (filtered out)\n");
    return 1;
  }
  fmt::print("session publish 1920x1080: {:.2f} x memcpy; unchanged call: {:.4f} % of a forced one\n",
             publish / copy, 100.0 * unchanged / forced);
  return reporter.complete() ? 0 : 1;
}
