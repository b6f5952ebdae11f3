// Benchmarks of standard-image decoding, each against the decoding library's own decode of the
// same file to RGBA measured in the same run: a 1280 x 720 RGBA PNG against libpng's simplified
// reader, and a 1280 x 720 JPEG (quality 90) against libjpeg-turbo read straight into RGBA.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ratio_reporter.h"
#include "brenvoria/formats/image.h"
#include "brenvoria/formats/jpeg.h"

namespace {

// The fixture image's size; the pixel generator, both encoders and the libjpeg-turbo row
// arithmetic all assume these two values and 4 bytes per pixel.
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

// Photo-like pixels: smooth gradients with a little noise, so both codecs see realistic data.
std::vector<std::uint8_t> sample_rgba() {
  // Row-major RGBA, 1280 * 720 * 4 = 3,686,400 bytes.
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
  std::uint32_t seed = 2463534242u;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // An xorshift step on a fixed seed, advanced once per pixel, so every run encodes the same
      // image.
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      // seed % 9 is 0..8, so the noise is -4..4.
      const int noise = static_cast<int>(seed % 9) - 4;
      std::uint8_t* p = px.data() + (std::size_t{y} * kWidth + x) * 4;
      // Red ramps across the width, e.g. x = 640 gives 640 * 255 / 1280 = 127; the clamp keeps
      // ramp plus noise inside 0..255.
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / kWidth) + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / kHeight) + noise, 0, 255));
      // Blue repeats every 256 steps along the diagonal.
      p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((x + y) % 256) + noise, 0, 255));
      // The left half is opaque and the right half's alpha cycles through 128..255 with y, so the
      // PNG carries a varying alpha channel.
      p[3] = static_cast<std::uint8_t>(x < kWidth / 2 ? 255 : 128 + (y % 128));
    }
  }
  return px;
}

std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Called first with a null buffer, only the needed size is written to `size`; the second call
  // writes the image into a buffer of that size.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  // Shrinks to the size the second call actually wrote.
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& rgba) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // With libjpeg's standard error manager, a fatal error ends the process instead of returning.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  // jpeg_mem_dest allocates and grows `mem` itself; it is copied out and released with std::free
  // below.
  jpeg_mem_dest(&c, &mem, &mem_size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 4;
  // libjpeg-turbo's RGBA input space lets rows come straight from the 4-byte-per-pixel buffer.
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Row next_scanline starts at next_scanline * 1280 * 4; the const_cast is there because the
    // API takes a non-const row, and the rows are only read.
    JSAMPROW row = const_cast<std::uint8_t*>(rgba.data()) + std::size_t{c.next_scanline} * kWidth * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // Copies the output before destroying the compressor and freeing its buffer.
  std::vector<std::uint8_t> out(mem, mem + mem_size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

struct Fixture {
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> jpeg;
  Fixture() {
    const auto rgba = sample_rgba();
    png = encode_png(rgba);
    jpeg = encode_jpeg(rgba);
  }
};

// The fixture is built on the first call, once per process, so encoding never falls inside any
// timed loop.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_DecodePng(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    // The project's decoder is chosen by the "png" name; a failed decode marks the benchmark as
    // errored and stops its loop.
    auto img = brv::formats::decode_standard_image(f.png, "png");
    if (!img) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(img->data.data());
  }
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_LibpngBaseline(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    // The whole libpng read, header parse and output allocation included, sits inside the loop, as
    // the project's decode also returns a new buffer each time.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, f.png.data(), f.png.size()) == 0) {
      state.SkipWithError("libpng failed");
      break;
    }
    // Set after begin_read so libpng converts to RGBA, and PNG_IMAGE_SIZE then gives 1280 * 4 *
    // 720 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    // Null background and a row stride of 0 mean tightly packed rows.
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibpngBaseline)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto img = brv::formats::decode_standard_image(f.jpeg, "jpg");
    if (!img) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(img->data.data());
  }
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

void BM_LibjpegTurboBaseline(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, f.jpeg.data(), static_cast<unsigned long>(f.jpeg.size()));
    jpeg_read_header(&d, TRUE);
    // Must be set between jpeg_read_header and jpeg_start_decompress to have libjpeg-turbo emit
    // RGBA directly.
    d.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&d);
    // output_width and output_height are only valid after jpeg_start_decompress.
    std::vector<std::uint8_t> out(std::size_t{d.output_width} * d.output_height * 4);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.data() + std::size_t{d.output_scanline} * d.output_width * 4;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibjpegTurboBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  // Each decoder is reported against its library's own decode, with an aim of 1.15 passed for the
  // ratio.
  brv::bench::print_ratio(reporter, "decode 1280x720 RGBA PNG", "BM_DecodePng", "BM_LibpngBaseline", "libpng's own decode", 1.15);
  brv::bench::print_ratio(reporter, "decode 1280x720 JPEG", "BM_DecodeJpeg", "BM_LibjpegTurboBaseline", "libjpeg-turbo's own decode",
              1.15);
  // Exit status 1 when the run failed or the reporter is not complete.
  return reporter.complete() ? 0 : 1;
}
