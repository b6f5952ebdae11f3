// Benchmark of the layered-image payload path: decoding one 1920 x 1080 24-bit zlib layer
// (inflate, row conversion into the colour plane) against a bare zlib inflate of the same
// payload into a buffer of the known size, printed as the ratio (aim <= 1.25 x). The whole
// file decode (layer image and composition included) is measured beside it for reference.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "brenvoria/formats/vsk.h"
#include "brenvoria/tools/formats_vsk.h"
#include "ratio_reporter.h"

namespace {

// The layer is 1920 x 1080 at 3 bytes per pixel, so plain_size comes to 1920 * 3 * 1080 =
// 6,220,800 bytes.
constexpr std::uint32_t kW = 1920;
constexpr std::uint32_t kH = 1080;

// Holds the same picture twice: as a whole file from write_vsk for the full decode, and as a bare
// header, frame and zlib payload that the layer decode and the inflate baseline share.
struct Fixture {
  brv::formats::VeskHeader header;
  brv::formats::VeskFrame frame;
  std::vector<std::uint8_t> payload;  // zlib stream of the stored rows
  // The unpacked size of the stored rows; it sizes the baseline's output buffer and scales the
  // bytes-processed counters.
  std::size_t plain_size = 0;
  std::vector<std::uint8_t> file;

  Fixture() {
    // Picture-like content: smooth gradients with noise, compressing about 2:1 to 3:1.
    brv::tools::VskFixture fx;
    fx.version = 107;
    brv::tools::VskFixtureFrame fr;
    fr.width = kW;
    fr.height = kH;
    fr.bpp = 24;
    brv::tools::VskFixtureLayer l;
    l.pixels.resize(static_cast<std::size_t>(kW) * kH);
    // A linear congruential generator with a fixed seed, so every run builds and compresses the
    // same pixels; bits 28 and 29 give noise from 0 to 3.
    std::uint32_t x = 99;
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t c = 0; c < kW; ++c) {
        x = x * 1103515245u + 12345u;
        const std::uint32_t noise = (x >> 28) & 3u;
        // Red ramps across the width: column 960 gives 960 * 255 / 1920 = 127, plus the noise.
        const std::uint32_t r = (c * 255 / kW + noise) & 255;
        const std::uint32_t g = (y * 255 / kH) & 255;
        const std::uint32_t b = ((c + y) / 8 + noise) & 255;
        // Packed with red in the low byte, green in the next and blue in the third.
        l.pixels[static_cast<std::size_t>(y) * kW + c] = r | g << 8 | b << 16;
      }
    }
    fr.layers.push_back(std::move(l));
    fx.frames.push_back(std::move(fr));
    file = brv::tools::write_vsk(fx);

    header.version = 107;
    frame.width = kW;
    frame.height = kH;
    frame.bpp = 24;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(kW) * 3 * kH);
    const auto& px = fx.frames[0].layers[0].pixels;
    // Each stored pixel is three bytes in the reverse of the packed order: blue, then green, then
    // red.
    for (std::size_t i = 0; i < px.size(); ++i) {
      rows[i * 3] = static_cast<std::uint8_t>(px[i] >> 16);
      rows[i * 3 + 1] = static_cast<std::uint8_t>(px[i] >> 8);
      rows[i * 3 + 2] = static_cast<std::uint8_t>(px[i]);
    }
    plain_size = rows.size();
    payload = brv::tools::vsk_zlib(rows, 6);
  }
};

// Built once, on first use, and shared by all three benchmarks; the first call comes before any
// timed loop.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DecodeLayer(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // The loop stops at the first failure, and DoNotOptimize on the plane's data keeps the decode
    // from being dropped.
    auto plane = brv::formats::decode_vsk_layer(f.header, f.frame, f.payload, false, std::nullopt, {}, {});
    if (!plane) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(plane->data());
  }
  // Both benchmarks count unpacked bytes, so their throughputs compare on the same scale.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.plain_size));
}
BENCHMARK(BM_DecodeLayer)->Unit(benchmark::kMillisecond);

void BM_InflateBaseline(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // The output buffer is allocated inside the timed loop, so the baseline pays one allocation
    // per decode.
    std::vector<std::uint8_t> out(f.plain_size);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, f.payload.data(), static_cast<uLong>(f.payload.size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.plain_size));
}
BENCHMARK(BM_InflateBaseline)->Unit(benchmark::kMillisecond);

void BM_DecodeWholeImage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto image = brv::formats::decode_vsk_image(f.file, std::nullopt);
    if (!image) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image->frames.data());
  }
}
BENCHMARK(BM_DecodeWholeImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double layer = reporter.best("BM_DecodeLayer");
  const double base = reporter.best("BM_InflateBaseline");
  const double whole = reporter.best("BM_DecodeWholeImage");
  // The ratio needs both timings, and a benchmark filtered out of the run gives NaN; a zero
  // baseline would divide by zero.
  if (std::isnan(layer) || std::isnan(base) || base <= 0) {
    fmt::print("vsk layer 1920x1080 24-bit: not measured (filtered out)\n");
    return 1;
  }
  // For example, 12 ms against 10 ms prints 1.20, inside the aim.
  fmt::print("vsk layer 1920x1080 24-bit zlib: {:.2f} x bare inflate (aim <= 1.25)\n", layer / base);
  if (!std::isnan(whole)) fmt::print("vsk whole image (layer image and composition too): {:.2f} x bare inflate\n", whole / base);
  return reporter.complete() ? 0 : 1;
}
