// Text builtins over 1 MiB of Japanese script text: length, copy and pos each against glibc iconv
// converting the same UTF-8 text to CP932 (every one of them encodes the text once), and SortStr
// of 100,000 texts against std::stable_sort of the same std::strings, and UniqueArray of the same
// texts against inserting them into a std::unordered_set<std::string> (the aim is 2 or less).
// Each ratio is printed at the end as the builtin's time over the baseline's (the aim is 1.5 or
// less unless said otherwise).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/builtins.h"
#include "brenvoria/vm/vm.h"
#include "iconv_baseline.h"
#include "ratio_reporter.h"

namespace {

using brv::vm::BuiltinArg;
using brv::vm::VmValue;

constexpr std::size_t kTextBytes = 1 << 20;
constexpr std::size_t kSortCount = 100'000;

// Dialogue as games write it: kanji, kana, full-width punctuation, some ASCII and line breaks.
constexpr std::string_view kScene =
    "「ねえ、聞いてる？」少女は首をかしげて、僕の顔をのぞき込んだ。\n"
    "放課後の図書室には誰もいない。夕日が本棚の影を長く伸ばしている。\n"
    "ＳＥ：扉の開く音　BGM: track_05.ogg\n"
    "僕は読みかけの本を閉じて、静かに答えた。「ああ、ちゃんと聞いてるよ」\n"
    "【選択肢】放課後に残る／先に帰る\n";

const std::string& scene_text() {
  static const std::string text = [] {
    std::string out;
    while (out.size() + kScene.size() <= kTextBytes) out += kScene;
    return out;
  }();
  return text;
}

struct Machine {
  brv::vm::Vm vm{256, 12000};
  brv::tools::MockHost host;
};

void run_builtin(benchmark::State& state, std::uint8_t id, std::vector<BuiltinArg> args) {
  Machine m;
  for (auto _ : state) {
    auto r = m.vm.call_builtin(id, args, m.host);
    if (!r) state.SkipWithError("the builtin failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(scene_text().size()));
}

BuiltinArg value(VmValue v) { return {std::nullopt, std::move(v)}; }

void BM_Length(benchmark::State& state) { run_builtin(state, 5, {value(VmValue::str(scene_text()))}); }
BENCHMARK(BM_Length)->Unit(benchmark::kMicrosecond);

void BM_Copy(benchmark::State& state) {
  run_builtin(state, 7, {value(VmValue::str(scene_text())), value(VmValue::integer(1001)),
                         value(VmValue::integer(static_cast<std::int64_t>(kTextBytes / 4)))});
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMicrosecond);

void BM_Pos(benchmark::State& state) {
  // A needle that is not there: the whole text is searched.
  run_builtin(state, 15, {value(VmValue::str("「さようなら」")), value(VmValue::str(scene_text()))});
}
BENCHMARK(BM_Pos)->Unit(benchmark::kMicrosecond);

void BM_IconvUtf8ToCp932Baseline(benchmark::State& state) {
  brv::bench::run_iconv_baseline(state, "CP932", "UTF-8", scene_text(), 1);
}
BENCHMARK(BM_IconvUtf8ToCp932Baseline)->Unit(benchmark::kMicrosecond);

// 100,000 short texts (names, keys, lines) in a fixed random order.
const std::vector<std::string>& sort_texts() {
  static const std::vector<std::string> texts = [] {
    const std::vector<std::string> parts = {"あ", "い", "う", "花", "雪", "月", "a", "b", "Z", "_", "0", "9", "ー"};
    std::mt19937_64 rng(20261216);
    std::vector<std::string> out(kSortCount);
    for (auto& t : out) {
      for (std::size_t k = 3 + rng() % 10; k > 0; --k) t += parts[rng() % parts.size()];
    }
    return out;
  }();
  return texts;
}

// Runs builtin `id` on the Str array "names" of sort_texts(), refilled before each run.
void run_on_names(benchmark::State& state, std::uint8_t id) {
  Machine m;
  brv::vm::VarSlot slot;
  slot.var_type = static_cast<std::uint8_t>(brv::vm::VarType::Str);
  slot.dims = {kSortCount};
  for (const auto& t : sort_texts()) slot.data.push_back(VmValue::str(t));
  const std::vector<VmValue> original = slot.data;
  m.vm.global_slots.insert_or_assign("names", std::move(slot));
  const std::vector<BuiltinArg> args = {{std::string("names"), VmValue()}};
  for (auto _ : state) {
    state.PauseTiming();
    m.vm.find_var_slot_mut("names")->data = original;
    state.ResumeTiming();
    auto r = m.vm.call_builtin(id, args, m.host);
    benchmark::DoNotOptimize(r);
  }
}

void BM_SortStr(benchmark::State& state) { run_on_names(state, 31); }
BENCHMARK(BM_SortStr)->Unit(benchmark::kMillisecond);

void BM_UniqueArray(benchmark::State& state) { run_on_names(state, 164); }
BENCHMARK(BM_UniqueArray)->Unit(benchmark::kMillisecond);

void BM_UnorderedSetBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_set<std::string> seen;
    for (const auto& t : sort_texts()) seen.insert(t);
    benchmark::DoNotOptimize(seen.size());
  }
}
BENCHMARK(BM_UnorderedSetBaseline)->Unit(benchmark::kMillisecond);

void BM_StableSortBaseline(benchmark::State& state) {
  std::vector<std::string> texts;
  for (auto _ : state) {
    state.PauseTiming();
    texts = sort_texts();
    state.ResumeTiming();
    std::stable_sort(texts.begin(), texts.end());
    benchmark::DoNotOptimize(texts.data());
  }
}
BENCHMARK(BM_StableSortBaseline)->Unit(benchmark::kMillisecond);

// Prints "what: N x baseline" where N is the builtin's time over the baseline's.
void print_ratio(const brv::bench::RatioReporter& reporter, const char* what, const char* mine, const char* base,
                 const char* base_name) {
  const double t = reporter.best(mine);
  const double b = reporter.best(base);
  if (std::isnan(t) || std::isnan(b) || b <= 0) {
    fmt::print("{}: not measured (filtered out)\n", what);
    return;
  }
  fmt::print("{}: {:.2f} x the time of {}\n", what, t / b, base_name);
}

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const char* iconv_name = "iconv UTF-8 to CP932";
  print_ratio(reporter, "length of 1 MiB Japanese", "BM_Length", "BM_IconvUtf8ToCp932Baseline", iconv_name);
  print_ratio(reporter, "copy of 1 MiB Japanese", "BM_Copy", "BM_IconvUtf8ToCp932Baseline", iconv_name);
  print_ratio(reporter, "pos in 1 MiB Japanese", "BM_Pos", "BM_IconvUtf8ToCp932Baseline", iconv_name);
  print_ratio(reporter, "SortStr of 100k texts", "BM_SortStr", "BM_StableSortBaseline", "std::stable_sort");
  brv::bench::print_ratio(reporter, "UniqueArray of 100k texts", "BM_UniqueArray", "BM_UnorderedSetBaseline",
                          "std::unordered_set<std::string> insertion", 2.0);
  return reporter.complete() ? 0 : 1;
}
