// Benchmarks of the drawing hot paths. Against a memcpy of the same bytes taken in the same
// run: the axis-aligned blit (opaque, translucent, with a blend mode and tone), the transformed
// blit (nearest and bilinear) and the blended rectangle fill. Against pixman drawing the same
// pixels at 1280 × 720 and 1920 × 1080: each blend mode of the axis-aligned draw and a frame
// of a background under eight full-screen layers. Pixman works on premultiplied alpha and the
// engine on straight alpha, so the comparison is of work per pixel, not of bytes. Allocations
// made inside the timed draws are counted; there must be none.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "brenvoria/test_support/alloc_probe.h"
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
  // The result of create is dereferenced without a check, here and at the final move, so a failed
  // allocation is not handled.
  auto s = RgbaSurface::create(kSide, kSide);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      // Because 7 ≡ 1 (mod 3), the test is (x + y) % 3 == 0, which makes every third diagonal
      // transparent. For the other pixels, odd x is opaque and even x has alpha 100. For example,
      // (0,0) gives 0, (1,2) gives 7 + 6 = 13 ≡ 1 and odd x, so 255, and (2,0) gives 14 ≡ 2 and
      // even x, so 100.
      const std::uint8_t a =
          alpha != 0 ? alpha : static_cast<std::uint8_t>((x * 7 + y * 3) % 3 == 0 ? 0 : (x % 2 ? 255 : 100));
      // Colours come from the coordinates, cut to a byte, so red and green wrap every 256 pixels
      // and blue is x ^ y.
      s->set_pixel(
          x, y,
          pack_rgba(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y), a));
    }
  return std::move(*s);
}

// An opaque destination of one colour. The blit benchmarks draw into it again and again, so each
// iteration blends over the result of the ones before.
RgbaSurface make_dest() { return std::move(*RgbaSurface::new_filled(kSide, kSide, pack_rgba(30, 60, 90, 255))); }

// Builds the source and destination before timing, so only draw_surface is measured. One
// destination is reused across all iterations.
void run_draw(benchmark::State& state, std::uint8_t alpha, const DrawParams& p) {
  const RgbaSurface src = make_source(alpha);
  RgbaSurface dst = make_dest();
  // The count is read before the loop and again after it, so the difference covers every
  // iteration.
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    {
      // The scope holds only the draw call. The benchmark-library calls below stay outside it.
      const brv::test_support::AllocationScope counting;
      brv::render::draw_surface(dst, src, p);
    }
    // Without these two calls the compiler could treat the writes into dst as dead and drop the
    // draw.
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  // Reported per benchmark as a counter and also added to the total that decides the exit status
  // in main.
  const std::uint64_t allocations = brv::test_support::counted_allocations() - before;
  g_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  // 512 × 512 × 4 = 1,048,576 bytes per draw, the same figure as the memcpy, so the reported
  // throughputs compare directly.
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// The reference for every 512 × 512 ratio printed in main. It copies the full source byte for byte
// into the destination.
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

// Alpha 0 selects the mixed pattern of make_source, so transparent, opaque and alpha-100 pixels
// are interleaved.
void BM_BlitMixedAlpha(benchmark::State& state) { run_draw(state, 0, DrawParams{}); }
BENCHMARK(BM_BlitMixedAlpha)->Unit(benchmark::kMicrosecond);

void BM_BlitOpacity(benchmark::State& state) {
  DrawParams p;
  // An opaque source drawn at opacity 128.
  p.opacity = 128;
  run_draw(state, 255, p);
}
BENCHMARK(BM_BlitOpacity)->Unit(benchmark::kMicrosecond);

void BM_BlitMultiplyTone(benchmark::State& state) {
  DrawParams p;
  p.blend = BlendMode::Multiply;
  p.tone.gray = 128;
  p.tone.red = 20;
  // The source has a constant alpha of 200 here, not full opacity.
  run_draw(state, 200, p);
}
BENCHMARK(BM_BlitMultiplyTone)->Unit(benchmark::kMicrosecond);

// Rotated and scaled about the centre, so that the transformed rectangle covers most of the
// destination.
DrawParams transformed(bool smooth) {
  DrawParams p;
  // The source centre (256, 256) as anchor, placed at the destination centre. At scale 1.25 the
  // 512-pixel side spans 640 pixels before rotation.
  p.x = kSide / 2.0f;
  p.y = kSide / 2.0f;
  p.anchor_x = kSide / 2.0f;
  p.anchor_y = kSide / 2.0f;
  p.rotation_deg = 30.0f;
  p.scale_x = 1.25f;
  p.scale_y = 1.25f;
  // Picks between the nearest and bilinear benchmarks below.
  p.smooth = smooth;
  return p;
}

void BM_BlitTransformedNearest(benchmark::State& state) { run_draw(state, 255, transformed(false)); }
BENCHMARK(BM_BlitTransformedNearest)->Unit(benchmark::kMicrosecond);

void BM_BlitTransformedBilinear(benchmark::State& state) { run_draw(state, 255, transformed(true)); }
BENCHMARK(BM_BlitTransformedBilinear)->Unit(benchmark::kMicrosecond);

// Times fill_rect alone, with the same allocation counting as run_draw. The fill blends over the
// previous iteration's result.
void BM_FillRectBlended(benchmark::State& state) {
  RgbaSurface dst = make_dest();
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    {
      const brv::test_support::AllocationScope counting;
      // The rectangle covers the whole 512 × 512 surface, and the colour's alpha is 100.
      dst.fill_rect({0, 0, kSide, kSide}, pack_rgba(200, 100, 50, 100));
    }
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = brv::test_support::counted_allocations() - before;
  g_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_FillRectBlended)->Unit(benchmark::kMicrosecond);


// ---- Against pixman, at screen sizes ----

struct ScreenSize {
  std::uint32_t width;
  std::uint32_t height;
};
// Every pixman comparison and the layer stack run once at each size. 1280 × 720 is 921,600 pixels.
constexpr ScreenSize kScreens[] = {{1280, 720}, {1920, 1080}};

// The mixed-alpha pattern of make_source at any size: a third transparent, the rest
// alternating opaque and alpha 100.
RgbaSurface make_screen_source(ScreenSize z, std::uint32_t seed) {
  // The alpha does not depend on the seed; only the colours do. The eight layers therefore share
  // one coverage pattern with different colours.
  auto s = RgbaSurface::create(z.width, z.height);
  for (std::uint32_t y = 0; y < z.height; ++y)
    for (std::uint32_t x = 0; x < z.width; ++x) {
      const auto a = static_cast<std::uint8_t>((x * 7 + y * 3) % 3 == 0 ? 0 : (x % 2 ? 255 : 100));
      s->set_pixel(x, y,
                   pack_rgba(static_cast<std::uint8_t>(x + seed), static_cast<std::uint8_t>(y * 3 + seed),
                             static_cast<std::uint8_t>(x ^ y ^ seed), a));
    }
  return std::move(*s);
}

RgbaSurface make_screen_background(ScreenSize z) {
  auto s = RgbaSurface::create(z.width, z.height);
  for (std::uint32_t y = 0; y < z.height; ++y)
    for (std::uint32_t x = 0; x < z.width; ++x)
      s->set_pixel(x, y, pack_rgba(static_cast<std::uint8_t>(x / 5), static_cast<std::uint8_t>(y / 4), 90, 255));
  return std::move(*s);
}

// A premultiplied copy of a straight-alpha surface as pixman's a8b8g8r8 words (the four bytes
// r, g, b, a read as one little-endian word).
std::vector<std::uint32_t> premultiplied(const RgbaSurface& s) {
  std::vector<std::uint32_t> out(std::size_t{s.width()} * s.height());
  const std::uint8_t* p = s.data().data();
  for (std::size_t i = 0; i < out.size(); ++i, p += 4) {
    const std::uint32_t a = p[3];
    // Rounds to nearest. For c = 200 and a = 100, (20000 + 127) / 255 = 78. With a = 255 every
    // channel is kept as it is, and with a = 0 every channel becomes 0.
    const auto pm = [&](std::uint32_t c) { return (c * a + 127) / 255; };
    // Red goes in the low byte and alpha in the high byte.
    out[i] = pm(p[0]) | (pm(p[1]) << 8) | (pm(p[2]) << 16) | (a << 24);
  }
  return out;
}

// Wraps the vector's storage without copying, so the vector must outlive the image and must not be
// resized. The stride is width × 4 bytes, with rows packed.
pixman_image_t* pixman_view(std::vector<std::uint32_t>& bits, ScreenSize z) {
  return pixman_image_create_bits(PIXMAN_a8b8g8r8, static_cast<int>(z.width), static_cast<int>(z.height), bits.data(),
                                  static_cast<int>(z.width * 4));
}

// One measured blend: the engine's mode at an opacity, pixman's operator through a solid mask
// of the same opacity (none at 255).
struct ScreenCase {
  // Joined with "BM_Engine" or "BM_Pixman" and the size suffix, both at registration and in main,
  // so the two names must be built the same way.
  const char* name;
  const char* label;
  BlendMode mode;
  std::uint8_t opacity;
  pixman_op_t op;
  const char* op_name;
  double aim;  // the engine's time at most this many times pixman's
};

// Kept as a function-local static so that the references the registered lambdas take to its
// elements stay valid for the whole run.
const std::vector<ScreenCase>& screen_cases() {
  static const std::vector<ScreenCase> cases = {
      {"Normal", "Normal, mixed alpha", BlendMode::Normal, 255, PIXMAN_OP_OVER, "OVER", 1.5},
      {"NormalOpacity200", "Normal at opacity 200", BlendMode::Normal, 200, PIXMAN_OP_OVER, "OVER", 1.5},
      {"Add", "Add, mixed alpha", BlendMode::Add, 255, PIXMAN_OP_ADD, "ADD", 1.5},
      {"AddOpacity200", "Add at opacity 200", BlendMode::Add, 200, PIXMAN_OP_ADD, "ADD", 1.5},
      {"MultiplyOpacity200", "Multiply at opacity 200", BlendMode::Multiply, 200, PIXMAN_OP_MULTIPLY, "MULTIPLY", 0.4},
      {"ScreenOpacity200", "Screen at opacity 200", BlendMode::Screen, 200, PIXMAN_OP_SCREEN, "SCREEN", 0.4},
      {"LightenOpacity200", "Lighten at opacity 200", BlendMode::Lighten, 200, PIXMAN_OP_LIGHTEN, "LIGHTEN", 0.4},
      {"DarkenOpacity200", "Darken at opacity 200", BlendMode::Darken, 200, PIXMAN_OP_DARKEN, "DARKEN", 0.4},
  };
  return cases;
}

// Layer i uses seed i × 37, giving seeds 0, 37, …, 259. Colours cut to a byte wrap, so 259 acts
// like 3 in the channels that add the seed.
constexpr int kLayers = 8;
constexpr double kLayerStackAim = 1.5;

std::string size_suffix(ScreenSize z) { return fmt::format("/{}x{}", z.width, z.height); }

// Unlike run_draw, this sets no counter and no byte count. It only adds to the allocation total.
void engine_blend(benchmark::State& state, const ScreenCase& c, ScreenSize z) {
  const RgbaSurface src = make_screen_source(z, 0);
  RgbaSurface dst = make_screen_background(z);
  DrawParams p;
  p.blend = c.mode;
  p.opacity = c.opacity;
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    {
      const brv::test_support::AllocationScope counting;
      brv::render::draw_surface(dst, src, p);
    }
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  g_allocations += brv::test_support::counted_allocations() - before;
}

void pixman_blend(benchmark::State& state, const ScreenCase& c, ScreenSize z) {
  // The surfaces are converted to premultiplied form before timing, so the conversion is not
  // measured.
  auto src_bits = premultiplied(make_screen_source(z, 0));
  auto dst_bits = premultiplied(make_screen_background(z));
  pixman_image_t* src = pixman_view(src_bits, z);
  pixman_image_t* dst = pixman_view(dst_bits, z);
  // × 257 widens 8 bits to pixman's 16: 200 gives 51,400 and 255 gives 65,535. Only the alpha of
  // the solid fill is set.
  const pixman_color_t level{0, 0, 0, static_cast<std::uint16_t>(c.opacity * 257)};
  // With no mask at 255, pixman runs its unmasked path for the full-opacity cases.
  pixman_image_t* mask = c.opacity == 255 ? nullptr : pixman_image_create_solid_fill(&level);
  const auto w = static_cast<std::uint16_t>(z.width);
  const auto h = static_cast<std::uint16_t>(z.height);
  for (auto _ : state) {
    // Composites the full screen into the same destination on every iteration, as the engine side
    // does.
    pixman_image_composite32(c.op, src, mask, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(dst_bits.data());
    benchmark::ClobberMemory();
  }
  // The mask exists only when opacity is below 255.
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(src);
}

// A frame of a scene: the background copied in, then eight full-screen layers drawn over it.
void engine_layers(benchmark::State& state, ScreenSize z) {
  const RgbaSurface background = make_screen_background(z);
  std::vector<RgbaSurface> layers;
  // Each layer is a full screen of mixed alpha.
  for (int i = 0; i < kLayers; ++i) layers.push_back(make_screen_source(z, static_cast<std::uint32_t>(i * 37)));
  RgbaSurface dst = make_screen_background(z);
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    {
      const brv::test_support::AllocationScope counting;
      // The background is drawn first on every frame, matching pixman's SRC step below.
      brv::render::draw_surface(dst, background, DrawParams{});
      for (const auto& layer : layers) brv::render::draw_surface(dst, layer, DrawParams{});
    }
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  g_allocations += brv::test_support::counted_allocations() - before;
}

void pixman_layers(benchmark::State& state, ScreenSize z) {
  auto background_bits = premultiplied(make_screen_background(z));
  std::vector<std::vector<std::uint32_t>> layer_bits;
  for (int i = 0; i < kLayers; ++i) layer_bits.push_back(premultiplied(make_screen_source(z, static_cast<std::uint32_t>(i * 37))));
  // Zero-filled. Each frame's SRC overwrites it before the layers are drawn.
  std::vector<std::uint32_t> dst_bits(background_bits.size());
  pixman_image_t* background = pixman_view(background_bits, z);
  std::vector<pixman_image_t*> layers;
  for (auto& bits : layer_bits) layers.push_back(pixman_view(bits, z));
  pixman_image_t* dst = pixman_view(dst_bits, z);
  const auto w = static_cast<std::uint16_t>(z.width);
  const auto h = static_cast<std::uint16_t>(z.height);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, background, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    // The layers are composited in vector order, the same order as on the engine side.
    for (pixman_image_t* layer : layers)
      pixman_image_composite32(PIXMAN_OP_OVER, layer, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(dst_bits.data());
    benchmark::ClobberMemory();
  }
  // The images are released here, before the vectors that hold their pixels go out of scope at the
  // end of the function.
  pixman_image_unref(dst);
  for (pixman_image_t* layer : layers) pixman_image_unref(layer);
  pixman_image_unref(background);
}

// Must run before run_benchmarks so these benchmarks exist when the run starts. Names look like
// "BM_EngineNormal/1280x720".
void register_screen_benchmarks() {
  for (const ScreenSize z : kScreens) {
    for (const ScreenCase& c : screen_cases()) {
      benchmark::RegisterBenchmark(("BM_Engine" + std::string(c.name) + size_suffix(z)).c_str(),
                                   [&c, z](benchmark::State& s) { engine_blend(s, c, z); })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_Pixman" + std::string(c.name) + size_suffix(z)).c_str(),
                                   [&c, z](benchmark::State& s) { pixman_blend(s, c, z); })
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("BM_EngineLayerStack" + size_suffix(z)).c_str(),
                                 [z](benchmark::State& s) { engine_layers(s, z); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_PixmanLayerStack" + size_suffix(z)).c_str(),
                                 [z](benchmark::State& s) { pixman_layers(s, z); })
        ->Unit(benchmark::kMillisecond);
  }
}

void print_against_pixman(const brv::bench::RatioReporter& r, const std::string& label, const std::string& engine,
                          const std::string& pixman, const char* op_name, double aim) {
  // Best times for both names. For example, 3.0 ms against 2.4 ms gives 1.25 x, within an aim of
  // 1.5. With an aim of 0.4, 1.0 ms against 3.0 ms gives 0.33 x.
  const double t = r.best(engine);
  const double b = r.best(pixman);
  const double ratio = t / b;
  fmt::print("render {}: engine {:.2f} ms, pixman {} {:.2f} ms, {:.2f} x (aim <= {:.1f}{})\n", label, t, op_name, b,
             ratio, aim, ratio <= aim ? ", reached" : "");
}

}  // namespace

int main(int argc, char** argv) {
  register_screen_benchmarks();
  brv::bench::RatioReporter reporter;
  // Exits with 1 when the run itself does not succeed. Nothing is printed in that case.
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
    // The best time divided by memcpy's. For example, 120 µs against 40 µs prints 3.00 x.
    fmt::print("render {} {}x{}: {:.2f} x memcpy\n", label, kSide, kSide, reporter.best(name) / copy);
  }
  for (const ScreenSize z : kScreens) {
    const std::string at = fmt::format(" {}x{}", z.width, z.height);
    for (const ScreenCase& c : screen_cases()) {
      print_against_pixman(reporter, c.label + at, "BM_Engine" + std::string(c.name) + size_suffix(z),
                           "BM_Pixman" + std::string(c.name) + size_suffix(z), c.op_name, c.aim);
    }
    print_against_pixman(reporter, fmt::format("background + {} layers", kLayers) + at,
                         "BM_EngineLayerStack" + size_suffix(z), "BM_PixmanLayerStack" + size_suffix(z),
                         "SRC + 8 x OVER", kLayerStackAim);
  }
  fmt::print("render draws: allocations {}\n", g_allocations);
  // Exits with 0 only when no timed draw allocated and the reporter reports complete.
  return g_allocations == 0 && reporter.complete() ? 0 : 1;
}
