// Benchmark of FlipTransition::render_frame, the per-frame hot path while a screen transition
// runs: every kind at progress 0.5 on two frames of 1280 × 720 and of 1920 × 1080, each printed
// as a ratio to pixman's cross-fade of the same frames measured in the same run (the old frame copied into
// a destination, then the new one composited OVER it through a 50% solid mask). The render
// allocates its output frame (the interface returns a new frame) and a few scratch buffers
// (rows, a run list, the ripple's cross-faded frame); allocations per frame are counted and
// must stay at that handful, never growing with the pixel count.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "brenvoria/test_support/alloc_probe.h"
#include "ratio_reporter.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/transition.h"

namespace {

using brv::render::Color;
using brv::render::Direction;
using brv::render::FlipTransition;
using brv::render::Orientation;
using brv::render::pack_rgba;
using brv::render::RgbaSurface;
using brv::render::TransitionKind;
using K = TransitionKind;

struct ScreenSize {
  std::uint32_t width;
  std::uint32_t height;
  [[nodiscard]] std::int64_t bytes() const { return std::int64_t{width} * height * 4; }
  [[nodiscard]] std::string suffix() const { return fmt::format("/{}x{}", width, height); }
};
constexpr ScreenSize kScreens[] = {{1280, 720}, {1920, 1080}};
constexpr float kProgress = 0.5f;
// Allocations one render may make: the output frame plus at most three scratch buffers.
constexpr double kMaxAllocationsPerFrame = 4.0;

// Opaque frames with varied colours; `seed` tells the two apart.
RgbaSurface make_frame(ScreenSize z, std::uint32_t seed) {
  auto s = RgbaSurface::create(z.width, z.height);
  for (std::uint32_t y = 0; y < z.height; ++y)
    for (std::uint32_t x = 0; x < z.width; ++x) {
      const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ seed;
      s->set_pixel(x, y,
                   pack_rgba(static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(x + seed),
                             static_cast<std::uint8_t>(y ^ seed), 255));
    }
  return std::move(*s);
}

// A smooth grey rule image (diagonal ramp with a ripple), as rule images usually are.
RgbaSurface make_rule(ScreenSize z) {
  auto s = RgbaSurface::create(z.width, z.height);
  for (std::uint32_t y = 0; y < z.height; ++y)
    for (std::uint32_t x = 0; x < z.width; ++x) {
      const int wave = static_cast<int>(20.0 * std::sin(x * 0.05));  // within ±20
      const auto v = static_cast<std::uint8_t>((static_cast<int>(x / 6 + y / 4) + wave + 20) & 0xFF);
      s->set_pixel(x, y, pack_rgba(v, v, v, 255));
    }
  return std::move(*s);
}

// The two frames of a size, made on first use. Never changed after creation; not const only
// because pixman takes its pixels as non-const.
struct FramePair {
  RgbaSurface from;
  RgbaSurface to;
};
FramePair& frames(ScreenSize z) {
  static std::map<std::uint32_t, FramePair> made;
  auto it = made.find(z.width);
  if (it == made.end()) it = made.emplace(z.width, FramePair{make_frame(z, 0x1234), make_frame(z, 0xBEEF)}).first;
  return it->second;
}

struct Measured {
  const char* name;
  TransitionKind kind;
  float progress = kProgress;
};

const std::vector<Measured>& measured_kinds() {
  static const std::vector<Measured> kinds = {
      {"Instant", {K::Instant{}}},
      {"Fade", {K::Fade{}}},
      {"FadeColor", {K::FadeColor{Color{255, 255, 255, 255}}}},
      {"Wipe", {K::Wipe{Direction::Left}}},
      {"Slide", {K::Slide{Direction::Left}}},
      {"Blinds", {K::Blinds{Orientation::Horizontal, 16}}},
      {"Grid", {K::Grid{40, std::nullopt}}},
      {"Dither", {K::Dither{}}},
      {"Flash", {K::Flash{}}},
      {"Ripple", {K::Ripple{6}}},
      {"RuleMask", {K::RuleMask{0.08f, false}}},
      {"Mosaic", {K::Mosaic{24}}},
      {"Iris", {K::Iris{true}}},
      {"Clockhand", {K::Clockhand{}}},
      {"Fan", {K::Fan{true}}},
      {"RandomBlocks", {K::RandomBlocks{16, false}}},
      {"RandomBlocksCoil", {K::RandomBlocks{16, true}}},
      // At 0.5 a fade through a colour and a flash are plain copies (weight 0 or 255); these
      // show their mixing cost.
      {"FadeColorAt0.3", {K::FadeColor{Color{255, 255, 255, 255}}}, 0.3f},
      {"FlashAt0.3", {K::Flash{}}, 0.3f},
  };
  return kinds;
}

std::map<std::string, double> g_allocations_per_frame;

void pixman_cross_fade(benchmark::State& state, ScreenSize z) {
  // Our bytes r, g, b, a read as a little-endian word are a8b8g8r8; the frames are opaque, so
  // premultiplied and straight alpha agree.
  RgbaSurface& from = frames(z).from;
  RgbaSurface& to = frames(z).to;
  const auto width = static_cast<int>(z.width);
  const auto height = static_cast<int>(z.height);
  std::vector<std::uint32_t> dst_bits(std::size_t{z.width} * z.height);
  const int stride = width * 4;
  pixman_image_t* src_a = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height,
                                                   reinterpret_cast<std::uint32_t*>(from.pixels().data()), stride);
  pixman_image_t* src_b = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height,
                                                   reinterpret_cast<std::uint32_t*>(to.pixels().data()), stride);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, dst_bits.data(), stride);
  const pixman_color_t half{0, 0, 0, 0x8000};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src_a, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
    pixman_image_composite32(PIXMAN_OP_OVER, src_b, mask, dst, 0, 0, 0, 0, 0, 0, width, height);
    benchmark::DoNotOptimize(dst_bits.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(src_b);
  pixman_image_unref(src_a);
  state.SetBytesProcessed(state.iterations() * z.bytes());
}

void run_transition(benchmark::State& state, const Measured& m, ScreenSize z) {
  FlipTransition t;
  t.from = frames(z).from;
  t.to = frames(z).to;
  if (std::holds_alternative<K::RuleMask>(m.kind.value)) t.rule = make_rule(z);
  t.kind = m.kind;
  t.duration_ms = 1000;
  t.elapsed_ms = 500;
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    const brv::test_support::AllocationScope counting;
    auto frame = t.render_frame(m.progress);
    if (!frame) {
      state.SkipWithError(frame.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(frame->pixels().data());
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = brv::test_support::counted_allocations() - before;
  const double per_frame =
      state.iterations() > 0 ? static_cast<double>(allocations) / static_cast<double>(state.iterations()) : 0.0;
  auto [it, fresh] = g_allocations_per_frame.try_emplace(m.name + z.suffix(), per_frame);
  if (!fresh) it->second = std::max(it->second, per_frame);
  state.counters["allocs/frame"] = per_frame;
  state.SetBytesProcessed(state.iterations() * z.bytes());
}


}  // namespace

int main(int argc, char** argv) {
  for (const ScreenSize z : kScreens) {
    benchmark::RegisterBenchmark(("BM_PixmanCrossFade" + z.suffix()).c_str(),
                                 [z](benchmark::State& state) { pixman_cross_fade(state, z); })
        ->Unit(benchmark::kMicrosecond);
    for (const auto& m : measured_kinds()) {
      benchmark::RegisterBenchmark((std::string("BM_Transition") + m.name + z.suffix()).c_str(),
                                   [&m, z](benchmark::State& state) { run_transition(state, m, z); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;

  bool allocations_ok = true;
  for (const ScreenSize z : kScreens) {
    const double baseline = reporter.best("BM_PixmanCrossFade" + z.suffix());
    for (const auto& m : measured_kinds()) {
      const double t = reporter.best(std::string("BM_Transition") + m.name + z.suffix());
      // Aims: a fade no slower than the cross-fade, every other kind within twice its time.
      const double aim = std::string(m.name) == "Fade" ? 1.0 : 2.0;
      const double per_frame = g_allocations_per_frame[m.name + z.suffix()];
      allocations_ok = allocations_ok && per_frame <= kMaxAllocationsPerFrame;
      const double ratio = t / baseline;
      fmt::print("transition {} {}x{} at {}: {:.2f} x pixman cross-fade (aim <= {:.1f}{}), allocations/frame {:.0f}\n",
                 m.name, z.width, z.height, m.progress, ratio, aim, ratio <= aim ? ", reached" : "", per_frame);
    }
  }
  return allocations_ok && reporter.complete() ? 0 : 1;
}
