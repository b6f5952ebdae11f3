// Pointer targeting benchmark: Runtime::pointer_handler_at over 2,000 components in 200 parent
// chains 10 deep, every one with a click handler, where the point lies only over one component
// at the back of the stacking order, so every candidate is looked at. The baseline is a stable
// sort of the same 2,000 (priority, creation order) records, the sort the query itself needs.
// The per-tick idle-handler query and the key-handler query over the same components (only one
// chain's leaf has an idle handler and none a key handler) are measured against the same sort
// (aim 50 us for the idle query).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/runtime/runtime.h"
#include "ratio_reporter.h"

namespace {

// The query is aimed at 0.3 ms at most, about 14 times the sort of the 2,000 records.
constexpr double kAim = 14.0;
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

BENCHMARK(BM_StableSortBaseline);
BENCHMARK(BM_PointerHandlerAt);
BENCHMARK(BM_IdleHandlers);
BENCHMARK(BM_KeyHandler);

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
  return reporter.complete() ? 0 : 1;
}
