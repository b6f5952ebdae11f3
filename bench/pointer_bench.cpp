// Pointer targeting benchmark: Runtime::pointer_handler_at over 2,000 components in 200 parent
// chains 10 deep, every one with a click handler, where the point lies only over one component
// at the back of the stacking order, so every candidate is looked at. The baseline is a stable
// sort of the same 2,000 (priority, creation order) records, the sort the query itself needs.
// The per-tick idle-handler query and the key-handler query over the same components (only one
// chain's leaf has an idle handler and none a key handler) are measured against the same sort
// (aim 50 us for the idle query). The right-click, edit-point, edit-key and wheel queries run over
// 2,000 Menus and Edits in the same chains whose roots are hidden, so every candidate's chain is
// walked to its root and none answers (the registry stays as it is from one run to the next).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "brenvoria/runtime/runtime.h"
#include "ratio_reporter.h"

namespace {

// The query is aimed at 0.3 ms at most, about 14 times the sort of the 2,000 records.
constexpr double kAim = 14.0;
// The per-event queries are aimed at 50 us, about 2.5 times the same sort.
constexpr double kQueryAim = 2.5;
constexpr int kChains = 200;
constexpr int kDepth = 10;

std::unique_ptr<brv::runtime::Runtime> make_runtime() {
  auto rt = std::make_unique<brv::runtime::Runtime>(brv::archive::Vfs{}, 800, 600,
                                                    std::make_shared<brv::text::TextLayoutSnapshot>());
  for (int chain = 0; chain < kChains; ++chain) {
    for (int level = 0; level < kDepth; ++level) {
      const std::string name = fmt::format("c{:03}_{}", chain, level);
      rt->create_object("TButton", name);
      brv::runtime::ComponentState& s = *rt->components.get_mut(name);
      if (level > 0) s.parent = fmt::format("c{:03}_{}", chain, level - 1);
      // Each chain sits in its own cell; only the chain at (0, 0) is under the point.
      s.x = level == 0 ? static_cast<float>((chain % 20) * 40) : 0.0f;
      s.y = level == 0 ? static_cast<float>((chain / 20) * 40) : 0.0f;
      s.width = 10;
      s.height = 10;
      s.priority = chain == 0 ? -1 : chain % 7;
      s.set_prop("onlbtndown", brv::vm::VmValue::str("h.qrx:click"));
    }
  }
  return rt;
}

// 200 chains 10 deep, Menus (scrapped by a right click, one row of two items) in the even
// chains and enabled Edits in the odd ones, each chain's root hidden.
std::unique_ptr<brv::runtime::Runtime> make_hidden_menus_and_edits() {
  auto rt = std::make_unique<brv::runtime::Runtime>(brv::archive::Vfs{}, 800, 600,
                                                    std::make_shared<brv::text::TextLayoutSnapshot>());
  for (int chain = 0; chain < kChains; ++chain) {
    for (int level = 0; level < kDepth; ++level) {
      const std::string name = fmt::format("c{:03}_{}", chain, level);
      rt->create_object(chain % 2 == 0 ? "TBrenMenu" : "TEdit", name);
      brv::runtime::ComponentState& s = *rt->components.get_mut(name);
      if (level > 0) s.parent = fmt::format("c{:03}_{}", chain, level - 1);
      s.visible = level > 0;
      s.width = 10;
      s.height = 10;
      s.priority = chain % 7;
      s.rclick_scrap = true;
      s.row_count = 1;
      s.menu_items.resize(2);
    }
  }
  return rt;
}

struct Record {
  std::int32_t priority;
  std::uint64_t creation_order;
};

void BM_StableSortBaseline(benchmark::State& state) {
  auto rt = make_runtime();
  std::vector<Record> records;
  for (const auto& [key, c] : rt->components.components) records.push_back({c.priority, c.creation_order});
  std::vector<Record> work;
  for (auto _ : state) {
    work = records;
    std::stable_sort(work.begin(), work.end(), [](const Record& a, const Record& b) {
      return a.priority != b.priority ? a.priority > b.priority : a.creation_order > b.creation_order;
    });
    benchmark::DoNotOptimize(work.data());
  }
}

void BM_PointerHandlerAt(benchmark::State& state) {
  auto rt = make_runtime();
  if (!rt->pointer_handler_at(5, 5, "onlbtndown")) state.SkipWithError("nothing under the point");
  for (auto _ : state) {
    auto hit = rt->pointer_handler_at(5, 5, "onlbtndown");
    benchmark::DoNotOptimize(hit);
  }
  state.counters["components"] = static_cast<double>(rt->components.components.size());
}

void BM_IdleHandlers(benchmark::State& state) {
  auto rt = make_runtime();
  rt->components.get_mut("c001_9")->set_prop("onidle", brv::vm::VmValue::str("h.qrx:idle"));
  if (rt->idle_handlers().size() != 1) state.SkipWithError("expected one idle handler");
  for (auto _ : state) {
    auto handlers = rt->idle_handlers();
    benchmark::DoNotOptimize(handlers);
  }
}

void BM_KeyHandler(benchmark::State& state) {
  auto rt = make_runtime();
  for (auto _ : state) {
    auto handler = rt->key_handler("onkeydown");
    benchmark::DoNotOptimize(handler);
  }
}

void BM_RclickScrapMenus(benchmark::State& state) {
  auto rt = make_hidden_menus_and_edits();
  for (auto _ : state) {
    auto menus = rt->rclick_scrap_menus();
    benchmark::DoNotOptimize(menus);
  }
  if (rt->components.components.size() != kChains * kDepth) state.SkipWithError("a hidden menu was scrapped");
}

void BM_EditAtPoint(benchmark::State& state) {
  auto rt = make_hidden_menus_and_edits();
  for (auto _ : state) {
    auto edit = rt->edit_at_point(5, 5);
    benchmark::DoNotOptimize(edit);
  }
}

void BM_EditKeyInput(benchmark::State& state) {
  auto rt = make_hidden_menus_and_edits();
  for (auto _ : state) {
    const bool used = rt->edit_key_input(std::nullopt, 65);
    benchmark::DoNotOptimize(used);
  }
}

void BM_ScrollWheel(benchmark::State& state) {
  auto rt = make_hidden_menus_and_edits();
  for (auto _ : state) {
    const bool used = rt->scroll_wheel(5, 5, -1);
    benchmark::DoNotOptimize(used);
  }
}

BENCHMARK(BM_StableSortBaseline);
BENCHMARK(BM_PointerHandlerAt);
BENCHMARK(BM_IdleHandlers);
BENCHMARK(BM_KeyHandler);
BENCHMARK(BM_RclickScrapMenus);
BENCHMARK(BM_EditAtPoint);
BENCHMARK(BM_EditKeyInput);
BENCHMARK(BM_ScrollWheel);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "pointer_handler_at over 2,000 components in chains 10 deep",
                          "BM_PointerHandlerAt", "BM_StableSortBaseline",
                          "a stable sort of the same (priority, creation order) records", kAim);
  brv::bench::print_ratio(reporter, "idle_handlers over the same components", "BM_IdleHandlers",
                          "BM_StableSortBaseline", "a stable sort of the same (priority, creation order) records",
                          kAim);
  brv::bench::print_ratio(reporter, "key_handler over the same components", "BM_KeyHandler", "BM_StableSortBaseline",
                          "a stable sort of the same (priority, creation order) records", kAim);
  for (const auto& [what, name] : {std::pair{"rclick_scrap_menus over 2,000 hidden Menus and Edits", "BM_RclickScrapMenus"},
                                   std::pair{"edit_at_point over the same", "BM_EditAtPoint"},
                                   std::pair{"edit_key_input over the same", "BM_EditKeyInput"},
                                   std::pair{"scroll_wheel over the same", "BM_ScrollWheel"}}) {
    brv::bench::print_ratio(reporter, what, name, "BM_StableSortBaseline",
                            "a stable sort of the same (priority, creation order) records", kQueryAim);
  }
  return reporter.complete() ? 0 : 1;
}
