// Frame publication: the opaque copy, XXH3 hash and publication of a changed 1920x1080 frame
// (the publishing half of render_and_publish) against a memcpy of the same bytes, and an unchanged render_and_publish call (the skip test
// alone) against a forced one (render, alpha, hash, publish).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "brenvoria/capi/session.h"
#include "frame_baseline.h"
#include "ratio_reporter.h"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 4;
constexpr double kPublishAim = 3.0;

std::unique_ptr<brv::capi::Session> make_session() {
  brv::capi::SessionParams p;
  return std::make_unique<brv::capi::Session>(std::move(p), std::make_shared<brv::audio::AudioRing>(44100), nullptr);
}

// The publication of a changed rendered frame, as render_and_publish does it: copy forced
// opaque, hash, publish. The argument is how many of the newest published frames a host keeps,
// as acquire_frame keeps one: 0 for a host that copies frames out, 1 for one that acquires every
// frame, 2 for one that keeps the last two (so no buffer is ever free for the next frame).
void BM_PublishChangedFrame(benchmark::State& state) {
  auto s = make_session();
  auto frame = brv::render::RgbaSurface::new_filled(kWidth, kHeight, brv::render::pack_rgba(0x40, 0x40, 0x40, 0x40));
  if (!frame) std::abort();
  const auto kept = static_cast<std::size_t>(state.range(0));
  std::deque<std::shared_ptr<const brv::capi::FramePixels>> host;
  std::uint8_t mark = 0;
  for (auto _ : state) {
    frame->pixels()[0] = ++mark;  // every frame differs from the last, so every call publishes
    s->publish_rendered(*frame, false);
    if (kept > 0) {
      host.push_back(s->current_frame);
      if (host.size() > kept) host.pop_front();
    }
    benchmark::DoNotOptimize(s->frame_hash);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PublishChangedFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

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
  const double copying_host = reporter.best("BM_PublishChangedFrame/0");
  const double acquiring_host = reporter.best("BM_PublishChangedFrame/1");
  const double keeping_host = reporter.best("BM_PublishChangedFrame/2");
  const double copy = reporter.best("BM_MemcpyFrame");
  const double forced = reporter.best("BM_RenderAndPublishForced");
  const double unchanged = reporter.best("BM_RenderAndPublishUnchanged");
  if (std::isnan(copying_host) || std::isnan(acquiring_host) || std::isnan(keeping_host) || std::isnan(copy) ||
      std::isnan(forced) || std::isnan(unchanged) || copy <= 0 || forced <= 0) {
    fmt::print("session frame: not measured (filtered out)\n");
    return 1;
  }
  fmt::print(
      "session publish 1920x1080: {:.2f} x memcpy for a host acquiring every frame, {:.2f} x for one copying "
      "frames out (aim <= {:.2f}); {:.2f} x into fresh memory (a host keeping two frames)\n",
      acquiring_host / copy, copying_host / copy, kPublishAim, keeping_host / copy);
  fmt::print("session unchanged call: {:.4f} % of a forced one\n", 100.0 * unchanged / forced);
  return reporter.complete() ? 0 : 1;
}
