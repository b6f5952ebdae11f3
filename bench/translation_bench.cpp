// Translation overlay benchmarks, each against a baseline measured in the same run:
// - Runtime::sync_translation on a steady screen of 300 components (a dialogue window, a name
//   box, a menu, labels, buttons and images) against a bare walk of the registry that trims
//   each component's text; the sync also counts its allocations, which a steady screen should
//   not make.
// - TranslationState::translate_component_text over maps of 100,000 entries against one hash
//   lookup of the same key in the same map.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/test_support/alloc_probe.h"
#include "ratio_reporter.h"

namespace {

using brv::runtime::ComponentKind;
using brv::runtime::ComponentState;
using brv::runtime::Runtime;

constexpr double kSyncAim = 3.0;
constexpr double kLookupAim = 4.0;
constexpr std::size_t kMapEntries = 100'000;
constexpr std::size_t kLookedUpKeys = 1024;

std::uint64_t g_sync_allocations = 0;

void add(Runtime& rt, ComponentKind::Id kind, std::string name, std::string text, std::uint32_t height) {
  ComponentState s = ComponentState::make(kind, name);
  s.text = std::move(text);
  s.width = 400;
  s.height = height;
  rt.components.insert(std::move(s));
}

// 300 components: the dialogue window, its name box, a menu of four choices, 100 labels (half
// of them translated), 100 buttons and 96 images without text.
std::unique_ptr<Runtime> make_screen() {
  using Id = ComponentKind::Id;
  auto rt = std::make_unique<Runtime>(brv::archive::Vfs{}, 800, 600, std::make_shared<brv::text::TextLayoutSnapshot>());
  (void)rt->translation.configure(true, true, 1);
  add(*rt, Id::Message, "message_text", "The rain had not stopped since morning, and the station was empty.", 150);
  add(*rt, Id::Text, "message_name", "\xE3\x80\x90Mio\xE3\x80\x91", 30);
  ComponentState menu = ComponentState::make(Id::Menu, "choice_menu");
  menu.menu_items = {{.caption = "Wait for the next train"},
                     {.caption = "Walk home in the rain"},
                     {.caption = "Call someone to pick you up"},
                     {.caption = "Stay in the waiting room"}};
  rt->components.insert(std::move(menu));
  for (int i = 0; i < 100; ++i) {
    std::string text = fmt::format("Interface label number {:03} of the screen", i);
    if (i % 2 == 0) rt->translation.submitted_strings.emplace(text, fmt::format("Beschriftung {:03}", i));
    add(*rt, Id::Text, fmt::format("interface_label_{:03}", i), std::move(text), 120);
  }
  for (int i = 0; i < 100; ++i) {
    add(*rt, Id::Button, fmt::format("interface_button_{:03}", i), fmt::format("Button {:03}", i), 40);
  }
  for (int i = 0; i < 96; ++i) add(*rt, Id::Image, fmt::format("background_image_{:03}", i), "", 600);
  // The first sync makes the requests; the screen is steady from then on.
  rt->sync_translation({"Next line of the script", "And the one after it"});
  return rt;
}

void BM_TrimWalkBaseline(benchmark::State& state) {
  const auto rt = make_screen();
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& [key, c] : rt->components.components) sum += brv::base::trim_white_space(c.text).size();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TrimWalkBaseline);

void BM_SyncTranslation(benchmark::State& state) {
  const auto rt = make_screen();
  const std::uint64_t requests = rt->translation.request_counter;
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    // The upcoming lines come from the script machine, which builds them outside the sync; on a
    // steady screen the sync only drops them, so none are passed here.
    const brv::test_support::AllocationScope counting;
    rt->sync_translation({});
  }
  const std::uint64_t allocations = brv::test_support::counted_allocations() - before;
  g_sync_allocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (rt->translation.request_counter != requests) state.SkipWithError("a steady screen made a request");
}
BENCHMARK(BM_SyncTranslation);

struct LookupFixture {
  brv::runtime::TranslationState s;
  std::vector<std::string> keys;

  LookupFixture() {
    (void)s.configure(true, true, 1);
    for (std::size_t i = 0; i < kMapEntries; ++i) {
      std::string key = fmt::format("Line {:06} of the story, as the script wrote it.", i);
      s.overlay_dialogue.emplace(key, fmt::format("Zeile {:06} der Geschichte.", i));
      s.overlay_strings.emplace(fmt::format("Label {:06}", i), fmt::format("Beschriftung {:06}", i));
      if (i % (kMapEntries / kLookedUpKeys) == 0) keys.push_back(std::move(key));
    }
  }
};

LookupFixture& lookup_fixture() {
  static LookupFixture f;
  return f;
}

void BM_HashLookupBaseline(benchmark::State& state) {
  LookupFixture& f = lookup_fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto it = f.s.overlay_dialogue.find(std::string_view(f.keys[i++ % f.keys.size()]));
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_HashLookupBaseline);

void BM_TranslateComponentText(benchmark::State& state) {
  LookupFixture& f = lookup_fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    auto translated = f.s.translate_component_text(f.keys[i++ % f.keys.size()]);
    benchmark::DoNotOptimize(translated);
  }
}
BENCHMARK(BM_TranslateComponentText);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "sync_translation on a steady 300-component screen", "BM_SyncTranslation",
                          "BM_TrimWalkBaseline", "a registry walk trimming each text", kSyncAim);
  fmt::print("sync_translation allocations on a steady screen: {}\n", g_sync_allocations);
  brv::bench::print_ratio(reporter, "translate_component_text over 100,000-entry maps", "BM_TranslateComponentText",
                          "BM_HashLookupBaseline", "one hash lookup of the key", kLookupAim);
  return reporter.complete() ? 0 : 1;
}
