// Component registry benchmark: one script-side property round trip on a registry of 2,000
// components (look the component up by a name as a script spells it, set "left", read "left"
// back) against the bare baseline of a std::map find with the key already computed. The
// property path must not allocate for names of 15 bytes or less (they stay in the string's own
// buffer), which the allocation probe counts.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brenvoria/runtime/registry.h"
#include "brenvoria/test_support/alloc_probe.h"
#include "ratio_reporter.h"

namespace {

using brv::runtime::ComponentKind;
using brv::runtime::ComponentRegistry;
using brv::runtime::ComponentState;
using brv::vm::VmValue;

constexpr int kComponents = 2000;
constexpr double kAim = 4.0;

std::uint64_t g_allocations = 0;

// The names scripts use: mixed case, at most 15 bytes ("Button_00042" is 12).
std::vector<std::string> script_names() {
  std::vector<std::string> names;
  for (int i = 0; i < kComponents; ++i) names.push_back(fmt::format("Button_{:05}", (i * 7919) % kComponents));
  return names;
}

ComponentRegistry make_registry() {
  ComponentRegistry r;
  for (const auto& name : script_names()) r.insert(ComponentState::make(ComponentKind::Id::Button, name));
  return r;
}

void BM_MapFindBaseline(benchmark::State& state) {
  ComponentRegistry r = make_registry();
  std::vector<std::string> keys;
  for (const auto& name : script_names()) keys.push_back(brv::runtime::component_key(name));
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = r.components.find(keys[i]);
    benchmark::DoNotOptimize(it);
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}

void BM_RegistrySetGetLeft(benchmark::State& state) {
  ComponentRegistry r = make_registry();
  const std::vector<std::string> names = script_names();
  const VmValue value = VmValue::integer(12);
  std::size_t i = 0;
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    const brv::test_support::AllocationScope counting;
    ComponentState* s = r.get_mut(names[i]);
    s->set_prop("left", value);
    VmValue back = s->get_prop("left");
    benchmark::DoNotOptimize(back);
    i = i + 1 == names.size() ? 0 : i + 1;
  }
  const std::uint64_t allocations = brv::test_support::counted_allocations() - before;
  g_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
}

BENCHMARK(BM_MapFindBaseline);
BENCHMARK(BM_RegistrySetGetLeft);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double base = reporter.best("BM_MapFindBaseline");
  const double ours = reporter.best("BM_RegistrySetGetLeft");
  const double ratio = ours / base;
  fmt::print("registry lookup + set/get \"left\" among {}: {:.1f} ns, std::map find {:.1f} ns, {:.2f} x (aim <= {:.1f}{})\n",
             kComponents, ours, base, ratio, kAim, ratio <= kAim ? ", reached" : "");
  fmt::print("registry property path: allocations {}\n", g_allocations);
  return g_allocations == 0 && reporter.complete() ? 0 : 1;
}
