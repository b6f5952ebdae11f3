// Data-table benchmarks: DBSort of 100,000 records against std::stable_sort of the same
// std::strings, and a case-folding DbTable::locate that scans 100,000 records (the DBDirect
// getters' form with flags) against lower-casing the same texts byte by byte with std::tolower
// and std::string::find. Each ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/db.h"
#include "brenvoria/vm/vm.h"
#include "ratio_reporter.h"

namespace {

using brv::vm::BuiltinArg;
using brv::vm::DbRecord;
using brv::vm::DbTable;
using brv::vm::VmValue;

constexpr std::size_t kRecords = 100'000;

// 100,000 short texts (names, keys, a few letters with case) in a fixed random order.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> out = [] {
    const std::vector<std::string> parts = {"あ", "花", "雪", "a", "b", "Z", "Q", "_", "0", "9", "ー", "Ä", "Σ", "key"};
    std::mt19937_64 rng(20261216);
    std::vector<std::string> v(kRecords);
    for (auto& t : v) {
      for (std::size_t k = 3 + rng() % 10; k > 0; --k) t += parts[rng() % parts.size()];
    }
    return v;
  }();
  return out;
}

std::vector<DbRecord> records() {
  std::vector<DbRecord> out;
  out.reserve(kRecords);
  std::int64_t n = 0;
  for (const std::string& t : texts()) out.push_back({VmValue::str(t), VmValue::integer(n++)});
  return out;
}

void BM_DbSort(benchmark::State& state) {
  brv::vm::Vm vm(256, 12000);
  brv::tools::MockHost host;
  vm.db.create_table("t", false);
  DbTable& t = vm.db.tables.at("t");
  t.columns = {{"name", 4}, {"n", 1}};
  const std::vector<DbRecord> unsorted = records();
  const std::vector<BuiltinArg> args = {{std::nullopt, VmValue::str("name")}};
  for (auto _ : state) {
    state.PauseTiming();
    t.records = unsorted;
    state.ResumeTiming();
    auto r = vm.call_builtin(121, args, host);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DbSort)->Unit(benchmark::kMillisecond);

void BM_StableSortBaseline(benchmark::State& state) {
  std::vector<std::string> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = texts();
    state.ResumeTiming();
    std::stable_sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_StableSortBaseline)->Unit(benchmark::kMillisecond);

// The search text is in no record, so every record is lowered and searched.
constexpr std::string_view kMissing = "äσnot-there";

void BM_DbLocateFoldCase(benchmark::State& state) {
  DbTable t;
  t.columns = {{"name", 4}, {"n", 1}};
  t.records = records();
  for (auto _ : state) {
    auto r = t.locate("name", kMissing, false, true);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DbLocateFoldCase)->Unit(benchmark::kMillisecond);

void BM_LowerAndFindBaseline(benchmark::State& state) {
  const std::vector<std::string>& v = texts();
  std::string lowered;
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const std::string& s : v) {
      lowered.resize(s.size());
      std::transform(s.begin(), s.end(), lowered.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      hits += lowered.find(kMissing) != std::string::npos;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_LowerAndFindBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "DBSort of 100k records", "BM_DbSort", "BM_StableSortBaseline",
                          "std::stable_sort", 1.5);
  brv::bench::print_ratio(reporter, "fold-case locate over 100k records", "BM_DbLocateFoldCase",
                          "BM_LowerAndFindBaseline", "std::tolower and std::string::find", 1.5);
  return reporter.complete() ? 0 : 1;
}
