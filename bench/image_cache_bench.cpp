// Image cache benchmarks: a cache hit through Runtime::load_image with a 40-byte name as a script
// spells it (mixed case, backslashes), among 128 cached images, against the bare baseline of a
// hash-map find with the key already computed; and the second and later frames of a scene of 13
// full-screen 1920x1080 pictures (12 of them hidden, past the cache's byte budget) against the
// same scene with 11 pictures (within it), with the file reads (decodes) per frame counted.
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
// The scene past the cache's limits decodes nothing after its first frame, so it costs about
// what the scene within them costs.
constexpr double kSceneAim = 1.25;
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
    ++reads;
    return png_;
  }
  [[nodiscard]] std::vector<brv::archive::VfsEntryInfo> list() const override { return {}; }
  [[nodiscard]] brv::base::TextEncoding name_encoding() const override { return brv::base::TextEncoding::Auto; }

 private:
  std::string name_ = "bench";
  std::vector<std::uint8_t> png_;

 public:
  mutable std::int64_t reads = 0;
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

// A 1920x1080 frame with `pictures` full-screen Image components, only the last one shown.
std::unique_ptr<brv::runtime::Runtime> picture_scene(int pictures) {
  auto png = brv::render::RgbaSurface::new_filled(1920, 1080, 0xFF336699u).value().encode_png().value();
  brv::archive::Vfs vfs;
  vfs.sources.push_back(std::make_unique<Images>(std::move(png)));
  auto rt = std::make_unique<brv::runtime::Runtime>(std::move(vfs), 1920, 1080,
                                                    std::make_shared<brv::text::TextLayoutSnapshot>());
  for (int i = 0; i < pictures; ++i) {
    auto c = brv::runtime::ComponentState::make(brv::runtime::ComponentKind::Id::Image, fmt::format("Pic{:02}", i));
    c.source_path = fmt::format("bg/picture_{:02}.png", i);
    c.visible = i + 1 == pictures;
    rt->components.insert(std::move(c));
  }
  (void)rt->refresh_scene();
  return rt;
}

void scene_frames(benchmark::State& state, int pictures) {
  auto rt = picture_scene(pictures);
  const auto& source = static_cast<const Images&>(*rt->vfs.sources.front());
  const std::int64_t reads = source.reads;
  for (auto _ : state) {
    auto frame = rt->refresh_scene();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["decodes_per_frame"] =
      static_cast<double>(source.reads - reads) / static_cast<double>(state.iterations());
}

void BM_ElevenPictureScene(benchmark::State& state) { scene_frames(state, 11); }
void BM_ThirteenPictureScene(benchmark::State& state) { scene_frames(state, 13); }

BENCHMARK(BM_HashFindBaseline);
BENCHMARK(BM_LoadImageHit);
BENCHMARK(BM_ElevenPictureScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirteenPictureScene)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "image cache hit through load_image (40-byte name)", "BM_LoadImageHit",
                          "BM_HashFindBaseline", "a hash find with the key computed", kAim);
  brv::bench::print_ratio(reporter, "13-picture 1080p scene, later frames", "BM_ThirteenPictureScene",
                          "BM_ElevenPictureScene", "the 11-picture scene within the cache's limits", kSceneAim);
  return reporter.complete() ? 0 : 1;
}
