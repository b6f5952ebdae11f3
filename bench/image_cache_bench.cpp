// Image cache benchmark: a cache hit through Runtime::load_image with a 40-byte name as a script
// spells it (mixed case, backslashes), among 128 cached images, against the bare baseline of a
// hash-map find with the key already computed.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "brenvoria/runtime/runtime.h"
#include "ratio_reporter.h"

namespace {

constexpr double kAim = 10.0;
constexpr int kImages = 128;
// 40 bytes; the cache keys it as "graphics/event/scene_night_forest_01.png".
constexpr std::string_view kHitName = "Graphics\\Event\\Scene_Night_Forest_01.PNG";

// One image file for every name, served from memory.
class Images final : public brv::archive::VfsSource {
 public:
  explicit Images(std::vector<std::uint8_t> png) : png_(std::move(png)) {}
  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] bool contains(std::string_view) const override { return true; }
  [[nodiscard]] std::expected<brv::base::Bytes, brv::archive::ArchiveError> read(std::string_view) const override {
    return png_;
  }
  [[nodiscard]] std::vector<brv::archive::VfsEntryInfo> list() const override { return {}; }
  [[nodiscard]] brv::base::TextEncoding name_encoding() const override { return brv::base::TextEncoding::Auto; }

 private:
  std::string name_ = "bench";
  std::vector<std::uint8_t> png_;
};

std::string other_name(int i) { return fmt::format("Graphics\\Event\\Other_{:03}.png", i); }

std::unique_ptr<brv::runtime::Runtime> make_runtime() {
  auto png = brv::render::RgbaSurface::new_filled(16, 16, 0xFF336699u).value().encode_png().value();
  brv::archive::Vfs vfs;
  vfs.sources.push_back(std::make_unique<Images>(std::move(png)));
  auto rt = std::make_unique<brv::runtime::Runtime>(std::move(vfs), 640, 480,
                                                    std::make_shared<brv::text::TextLayoutSnapshot>());
  for (int i = 0; i + 1 < kImages; ++i) (void)rt->load_image(other_name(i));
  (void)rt->load_image(kHitName);
  return rt;
}

void BM_HashFindBaseline(benchmark::State& state) {
  auto rt = make_runtime();
  const std::string key = brv::runtime::image_cache_key(kHitName);
  for (auto _ : state) {
    auto it = rt->image_cache.map.find(key);
    brv::render::SharedSurface copy = it->second;
    benchmark::DoNotOptimize(copy);
  }
}

void BM_LoadImageHit(benchmark::State& state) {
  auto rt = make_runtime();
  for (auto _ : state) {
    brv::render::SharedSurface hit = rt->load_image(kHitName);
    benchmark::DoNotOptimize(hit);
  }
}

BENCHMARK(BM_HashFindBaseline);
BENCHMARK(BM_LoadImageHit);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "image cache hit through load_image (40-byte name)", "BM_LoadImageHit",
                          "BM_HashFindBaseline", "a hash find with the key computed", kAim);
  return reporter.complete() ? 0 : 1;
}
