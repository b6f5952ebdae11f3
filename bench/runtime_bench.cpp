// Runtime benchmarks.
// - Component registry: one script-side property round trip on a registry of 2,000 components
//   (look the component up by a name as a script spells it, set "left", read "left" back)
//   against the bare baseline of a std::map find with the key already computed. The property
//   path must not allocate for names of 15 bytes or less (they stay in the string's own
//   buffer), which the allocation probe counts.
// - Runtime snapshot: writing and reading a snapshot taken during a 1280x720 screen transition
//   with a rule image (three surfaces, about 11 MB of pixels) against writing and reading the
//   same bytes as bare JSON byte lists, which is most of the work; and reading a registry of 300
//   components against a bare tokenizer pass over the same text.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/runtime/registry.h"
#include "brenvoria/runtime/snapshot.h"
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

// ---- runtime snapshot ----

constexpr std::uint32_t kFrameWidth = 1280;
constexpr std::uint32_t kFrameHeight = 720;
constexpr int kSnapshotComponents = 300;
constexpr double kSurfaceAim = 1.2;
constexpr double kRegistryAim = 2.0;

brv::render::RgbaSurface noise_surface(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{kFrameWidth} * kFrameHeight * 4);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  return *brv::render::RgbaSurface::from_pixels(kFrameWidth, kFrameHeight, std::move(px));
}

const brv::runtime::HostSnapshot& transition_snapshot() {
  static const brv::runtime::HostSnapshot snap = [] {
    brv::runtime::HostSnapshot h;
    brv::render::FlipTransition t;
    t.from = noise_surface(1);
    t.to = noise_surface(2);
    t.rule = noise_surface(3);
    t.kind = brv::render::TransitionKind{brv::render::TransitionKind::RuleMask{0.1f, false}};
    t.duration_ms = 500;
    h.active_transition = std::move(t);
    return h;
  }();
  return snap;
}

std::string snapshot_text(const brv::runtime::HostSnapshot& h) {
  std::string out;
  if (!h.write_json(out)) std::abort();
  return out;
}

// The three surfaces' pixels as byte-list texts, the baseline's input.
const std::vector<std::string>& byte_list_texts() {
  static const std::vector<std::string> texts = [] {
    const auto& t = *transition_snapshot().active_transition;
    std::vector<std::string> out;
    for (const auto* s : {&t.from, &t.to, &*t.rule}) {
      std::string text;
      brv::base::append_json_bytes(text, s->data());
      out.push_back(std::move(text));
    }
    return out;
  }();
  return texts;
}

void BM_SnapshotWriteTransition(benchmark::State& state) {
  const auto& h = transition_snapshot();
  for (auto _ : state) {
    std::string out;
    auto ok = h.write_json(out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ByteListWriteBaseline(benchmark::State& state) {
  const auto& t = *transition_snapshot().active_transition;
  for (auto _ : state) {
    std::string out;
    for (const auto* s : {&t.from, &t.to, &*t.rule}) brv::base::append_json_bytes(out, s->data());
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_SnapshotReadTransition(benchmark::State& state) {
  const std::string text = snapshot_text(transition_snapshot());
  for (auto _ : state) {
    auto h = brv::runtime::HostSnapshot::read_json(text);
    if (!h) state.SkipWithError("snapshot did not read");
    benchmark::DoNotOptimize(h);
  }
}

void BM_ByteListReadBaseline(benchmark::State& state) {
  const auto& texts = byte_list_texts();
  for (auto _ : state) {
    for (const auto& text : texts) {
      brv::base::JsonTextReader r(text);
      auto bytes = r.read_byte_list();
      benchmark::DoNotOptimize(bytes);
    }
  }
}

const std::string& registry_snapshot_text() {
  static const std::string text = [] {
    brv::runtime::HostSnapshot h;
    constexpr ComponentKind::Id kKinds[] = {ComponentKind::Id::Button, ComponentKind::Id::Image,
                                             ComponentKind::Id::Message, ComponentKind::Id::Text};
    for (int i = 0; i < kSnapshotComponents; ++i) {
      ComponentState s = ComponentState::make(ComponentKind(kKinds[i % 4]), fmt::format("part_{:03}", i));
      s.x = static_cast<float>(i) * 1.5f;
      s.source_path = fmt::format("image/part_{:03}.png", i);
      h.components.insert(std::move(s));
    }
    return snapshot_text(h);
  }();
  return text;
}

void BM_SnapshotReadRegistry300(benchmark::State& state) {
  const std::string& text = registry_snapshot_text();
  for (auto _ : state) {
    auto h = brv::runtime::HostSnapshot::read_json(text);
    if (!h) state.SkipWithError("snapshot did not read");
    benchmark::DoNotOptimize(h);
  }
}

// A bare pass over JSON tokens: strings skipped to their closing quote (escapes honoured),
// numbers and words to their end, punctuation one byte at a time; no values are made.
std::size_t count_tokens(std::string_view s) {
  std::size_t tokens = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\') ++i;
      }
      ++i;
      ++tokens;
    } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') {
      ++i;
      ++tokens;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i;
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
      ++tokens;
    }
  }
  return tokens;
}

void BM_TokenizerPassBaseline(benchmark::State& state) {
  const std::string& text = registry_snapshot_text();
  for (auto _ : state) {
    std::size_t n = count_tokens(text);
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK(BM_SnapshotWriteTransition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteListWriteBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotReadTransition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteListReadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotReadRegistry300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizerPassBaseline)->Unit(benchmark::kMicrosecond);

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
  brv::bench::print_ratio(reporter, "snapshot write, 1280x720 transition with rule", "BM_SnapshotWriteTransition",
                          "BM_ByteListWriteBaseline", "bare byte-list writing", kSurfaceAim);
  brv::bench::print_ratio(reporter, "snapshot read, 1280x720 transition with rule", "BM_SnapshotReadTransition",
                          "BM_ByteListReadBaseline", "bare byte-list reading", kSurfaceAim);
  brv::bench::print_ratio(reporter, "snapshot read, registry of 300 components", "BM_SnapshotReadRegistry300",
                          "BM_TokenizerPassBaseline", "a bare tokenizer pass", kRegistryAim);
  return g_allocations == 0 && reporter.complete() ? 0 : 1;
}
