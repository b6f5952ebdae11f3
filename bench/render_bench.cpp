// Benchmarks of the drawing hot paths against a memcpy of the same bytes taken in the same
// run: the axis-aligned blit (opaque, translucent, with a blend mode and tone), the transformed
// blit (nearest and bilinear) and the blended rectangle fill. Allocations made inside the timed
// draws are counted; there must be none.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "ratio_reporter.h"
#include "brenvoria/render/blend.h"
#include "brenvoria/render/surface.h"

namespace {

using brv::render::BlendMode;
using brv::render::DrawParams;
using brv::render::pack_rgba;
using brv::render::RgbaSurface;

constexpr std::uint32_t kSide = 512;
constexpr std::int64_t kBytes = std::int64_t{kSide} * kSide * 4;

std::uint64_t g_allocations = 0;

// A source with varied colours and the given alpha pattern: constant `alpha`, or, when
// `alpha` is 0, a mix of transparent, opaque and translucent pixels.
RgbaSurface make_source(std::uint8_t alpha) {
  auto s = RgbaSurface::create(kSide, kSide);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::uint8_t a =
          alpha != 0 ? alpha : static_cast<std::uint8_t>((x * 7 + y * 3) % 3 == 0 ? 0 : (x % 2 ? 255 : 100));
      s->set_pixel(
          x, y,
          pack_rgba(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y), a));
    }
  return std::move(*s);
}

RgbaSurface make_dest() { return std::move(*RgbaSurface::new_filled(kSide, kSide, pack_rgba(30, 60, 90, 255))); }

void run_draw(benchmark::State& state, std::uint8_t alpha, const DrawParams& p) {
  const RgbaSurface src = make_source(alpha);
  RgbaSurface dst = make_dest();
  const std::uint64_t before = brv::bench::counted_allocations();
  for (auto _ : state) {
    {
      const brv::bench::AllocationScope counting;
      brv::render::draw_surface(dst, src, p);
    }
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = brv::bench::counted_allocations() - before;
  g_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_MemcpyBaseline(benchmark::State& state) {
  const RgbaSurface src = make_source(255);
  RgbaSurface dst = make_dest();
  for (auto _ : state) {
    std::memcpy(dst.pixels().data(), src.data().data(), static_cast<std::size_t>(kBytes));
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMicrosecond);

void BM_BlitOpaque(benchmark::State& state) { run_draw(state, 255, DrawParams{}); }
BENCHMARK(BM_BlitOpaque)->Unit(benchmark::kMicrosecond);

void BM_BlitMixedAlpha(benchmark::State& state) { run_draw(state, 0, DrawParams{}); }
BENCHMARK(BM_BlitMixedAlpha)->Unit(benchmark::kMicrosecond);

void BM_BlitOpacity(benchmark::State& state) {
  DrawParams p;
  p.opacity = 128;
  run_draw(state, 255, p);
}
BENCHMARK(BM_BlitOpacity)->Unit(benchmark::kMicrosecond);

void BM_BlitMultiplyTone(benchmark::State& state) {
  DrawParams p;
  p.blend = BlendMode::Multiply;
  p.tone.gray = 128;
  p.tone.red = 20;
  run_draw(state, 200, p);
}
BENCHMARK(BM_BlitMultiplyTone)->Unit(benchmark::kMicrosecond);

// Rotated and scaled about the centre, so that the transformed rectangle covers most of the
// destination.
DrawParams transformed(bool smooth) {
  DrawParams p;
  p.x = kSide / 2.0f;
  p.y = kSide / 2.0f;
  p.anchor_x = kSide / 2.0f;
  p.anchor_y = kSide / 2.0f;
  p.rotation_deg = 30.0f;
  p.scale_x = 1.25f;
  p.scale_y = 1.25f;
  p.smooth = smooth;
  return p;
}

void BM_BlitTransformedNearest(benchmark::State& state) { run_draw(state, 255, transformed(false)); }
BENCHMARK(BM_BlitTransformedNearest)->Unit(benchmark::kMicrosecond);

void BM_BlitTransformedBilinear(benchmark::State& state) { run_draw(state, 255, transformed(true)); }
BENCHMARK(BM_BlitTransformedBilinear)->Unit(benchmark::kMicrosecond);

void BM_FillRectBlended(benchmark::State& state) {
  RgbaSurface dst = make_dest();
  const std::uint64_t before = brv::bench::counted_allocations();
  for (auto _ : state) {
    {
      const brv::bench::AllocationScope counting;
      dst.fill_rect({0, 0, kSide, kSide}, pack_rgba(200, 100, 50, 100));
    }
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = brv::bench::counted_allocations() - before;
  g_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_FillRectBlended)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;

  const double copy = reporter.best("BM_MemcpyBaseline");
  const char* const measured[][2] = {
      {"BM_BlitOpaque", "opaque blit"},
      {"BM_BlitMixedAlpha", "blit, mixed alpha"},
      {"BM_BlitOpacity", "blit at opacity 128"},
      {"BM_BlitMultiplyTone", "Multiply blit with tone"},
      {"BM_BlitTransformedNearest", "rotated+scaled blit, nearest"},
      {"BM_BlitTransformedBilinear", "rotated+scaled blit, bilinear"},
      {"BM_FillRectBlended", "translucent fill_rect"},
  };
  for (const auto& [name, label] : measured) {
    const double t = reporter.best(name);
    if (std::isnan(t) || std::isnan(copy) || copy <= 0) {
      fmt::print("render {} {}x{}: not measured (filtered out)\n", label, kSide, kSide);
    } else {
      fmt::print("render {} {}x{}: {:.2f} x memcpy\n", label, kSide, kSide, t / copy);
    }
  }
  fmt::print("render draws: allocations {}\n", g_allocations);
  return g_allocations == 0 ? 0 : 1;
}
