// Frame pipeline benchmark: Runtime::render_scene (the session's road: the frame is kept by the
// runtime, not copied) of an unchanged 1280 × 720 scene of 60
// components (a background picture, 40 pictures, 10 text boxes, 8 buttons and a menu), against
// the baseline of composing the already rebuilt scene and drawing its widget overlay. An
// unchanged frame should cost little more than that: every drawable comes from its cache. The
// program also counts, over the timed frames, the text layouts and the cached surfaces made
// anew (both must stay 0).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/render/surface.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/text/widget_overlay.h"
#include "ratio_reporter.h"

namespace {

using brv::runtime::ComponentKind;
using brv::runtime::ComponentState;
using Id = ComponentKind::Id;

// Ratio aim handed to print_ratio for render_scene against the compose-and-overlay baseline.
constexpr double kAim = 1.2;
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::unique_ptr<brv::runtime::Runtime> make_scene() {
  auto rt = std::make_unique<brv::runtime::Runtime>(brv::archive::Vfs{}, 1280, 720,
                                                    std::make_shared<brv::text::TextLayoutSnapshot>());
  // The host font is loaded only when the file exists, so the scene builds either way.
  if (std::filesystem::exists(kSans)) (void)rt->fonts.load_host_font(kSans);
  // Pictures go straight into the runtime's image cache under image_cache_key(name), so no file is
  // read and each component finds its picture through a source_path equal to that name;
  // insert_or_assign lets a repeated name replace the earlier surface.
  const auto picture = [&](const std::string& name, std::uint32_t w, std::uint32_t h, brv::render::Packed colour) {
    rt->image_cache.map.insert_or_assign(
        brv::runtime::image_cache_key(name),
        std::make_shared<const brv::render::RgbaSurface>(brv::render::RgbaSurface::new_filled(w, h, colour).value()));
  };
  // Inserts the component, then fetches it again by name for a mutable reference; each caller
  // finishes with that reference before the next add.
  const auto add = [&](Id kind, const std::string& name) -> ComponentState& {
    rt->components.insert(ComponentState::make(kind, name));
    return *rt->components.get_mut(name);
  };
  // The background covers the whole 1280 × 720 frame.
  picture("bg.png", 1280, 720, 0xFF402010);
  add(Id::Image, "background").source_path = "bg.png";
  // Forty pictures in a 10-column grid, 120 px apart from x 20 and 110 px apart from y 20: i = 23
  // gives x 380 and y 240, and the last row sits at y 350.
  for (int i = 0; i < 40; ++i) {
    const std::string name = fmt::format("pic{:02}.png", i);
    // Each picture gets its own fill: i = 3 ORs 18000 into 0xC0000000, and the largest product
    // (234000) stays below the high bits set by that constant.
    picture(name, 96, 96, 0xC0000000u | static_cast<std::uint32_t>(i * 6000));
    ComponentState& c = add(Id::Image, fmt::format("image{:02}", i));
    c.source_path = name;
    c.x = static_cast<float>((i % 10) * 120 + 20);
    c.y = static_cast<float>((i / 10) * 110 + 20);
    c.priority = 1;
  }
  for (int i = 0; i < 10; ++i) {
    // The first five are messages with a 620 × 60 box; the last five are text with width and
    // height left at 0. Two columns 640 px apart, rows 50 px apart from y 460: i = 7 lands at x
    // 640, y 610.
    ComponentState& c = add(i < 5 ? Id::Message : Id::Text, fmt::format("text{:02}", i));
    c.text = fmt::format("Line {} of the benchmark scene, long enough to wrap in its box once or twice.", i);
    c.x = static_cast<float>((i % 2) * 640);
    c.y = static_cast<float>(460 + (i / 2) * 50);
    c.width = i < 5 ? 620 : 0;
    c.height = i < 5 ? 60 : 0;
    c.bg_color = {0, 0, 0, 128};
    c.priority = 2;
  }
  // Buttons stack at x 1100 every 40 px from y 20; each is 32 px high, so button7 spans y 300 to
  // 332 and its right edge is at 1260.
  for (int i = 0; i < 8; ++i) {
    ComponentState& c = add(Id::Button, fmt::format("button{}", i));
    c.text = fmt::format("Option {}", i);
    c.x = static_cast<float>(1100);
    c.y = static_cast<float>(20 + i * 40);
    c.width = 160;
    c.height = 32;
  }
  ComponentState& menu = add(Id::Menu, "menu");
  // The menu's four items with only captions set; the menu itself gets no height.
  for (const char* caption : {"Continue", "Save", "Load", "Quit"}) {
    brv::runtime::MenuItemState item;
    item.caption = caption;
    menu.menu_items.push_back(item);
  }
  menu.x = 900;
  menu.y = 400;
  menu.width = 200;
  menu.bg_color = {20, 20, 40, 220};
  // The scene holds 1 + 40 + 10 + 8 + 1 = 60 components, the count BM_RefreshScene reports.
  return rt;
}

// What a refresh made anew: layouts and cached surfaces that differ from before.
struct Fresh {
  // One address per component in the components map's iteration order; a cached object made anew
  // shows up as a different address.
  std::vector<const void*> surfaces;
  std::vector<const void*> layouts;
};
// A component without a layout records nullptr, so it counts as changed only if a layout appears.
Fresh snapshot_caches(const brv::runtime::Runtime& rt) {
  Fresh f;
  for (const auto& [key, c] : rt.components.components) {
    f.surfaces.push_back(c.cached_surface.get());
    f.layouts.push_back(c.cached_layout ? c.cached_layout->glyphs.data() : nullptr);
  }
  return f;
}

// Compares position by position and reads b at every index of a, so both snapshots must come from
// the same component set in the same order, as nothing is added between them.
std::int64_t changed(const std::vector<const void*>& a, const std::vector<const void*>& b) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

// The scene is rebuilt once before timing, so the loop measures only composing the frame and
// drawing the widget overlay over the visible nodes.
void BM_ComposeAndOverlayBaseline(benchmark::State& state) {
  auto rt = make_scene();
  (void)rt->refresh_scene();
  for (auto _ : state) {
    auto frame = rt->scene.compose_frame();
    brv::text::draw_widget_overlays(rt->scene.visible_nodes_sorted(), *frame, rt->fonts, rt->widget_text_cache);
    benchmark::DoNotOptimize(frame->pixels().data());
  }
}

// The untimed first refresh fills every cache, and the before snapshot is taken after it, so only
// the timed frames can count as making anything anew.
void BM_RefreshScene(benchmark::State& state) {
  auto rt = make_scene();
  (void)rt->refresh_scene();
  const Fresh before = snapshot_caches(*rt);
  for (auto _ : state) {
    auto frame = rt->render_scene();
    benchmark::DoNotOptimize((*frame)->data().data());
  }
  const Fresh after = snapshot_caches(*rt);
  state.counters["components"] = static_cast<double>(rt->components.components.size());
  state.counters["new_layouts"] = static_cast<double>(changed(before.layouts, after.layouts));
  state.counters["new_surfaces"] = static_cast<double>(changed(before.surfaces, after.surfaces));
  // Any remade layout or surface marks the run as an error rather than only a nonzero counter.
  if (changed(before.layouts, after.layouts) != 0 || changed(before.surfaces, after.surfaces) != 0) {
    state.SkipWithError("an unchanged frame laid out text or made a cached surface anew");
  }
}

BENCHMARK(BM_ComposeAndOverlayBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshScene)->Unit(benchmark::kMillisecond);

}  // namespace

// Exits with 1 if the benchmarks fail to run or if the reporter is not complete.
int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "Runtime::render_scene of an unchanged 1280x720 scene of 60 components",
                          "BM_RefreshScene", "BM_ComposeAndOverlayBaseline",
                          "Scene::compose_frame plus the widget overlay", kAim);
  return reporter.complete() ? 0 : 1;
}
