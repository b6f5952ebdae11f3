// The console reporter every benchmark program uses: it prints Google Benchmark's table and
// keeps the fastest CPU time per benchmark run, so the program can print its figure as a
// ratio to a baseline measured in the same run. CPU time rather than real time: every program
// measures one thread, and on a shared machine the real time also counts the time spent
// waiting for the core. A run shown only by its aggregates (--benchmark_report_aggregates_only
// or --benchmark_display_aggregates_only with repetitions) is represented by its median.
#pragma once

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so logs stay plain text.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type == Run::RT_Iteration) {
        auto [it, fresh] = best_.try_emplace(key_of(run.run_name), run.GetAdjustedCPUTime());
        if (!fresh) it->second = std::min(it->second, run.GetAdjustedCPUTime());
      } else if (run.aggregate_name == "median") {
        medians_[key_of(run.run_name)] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The fastest time of a run, named as registered with its arguments ("BM_Mix/32"), in the
  // benchmark's unit; the median of its repetitions when only aggregates were reported. A run
  // without a result (filtered out, failed or misnamed) is an error: it is reported on stderr,
  // complete() turns false, and the value is NaN.
  [[nodiscard]] double best(const std::string& name) const {
    if (const auto it = best_.find(name); it != best_.end()) return it->second;
    if (const auto it = medians_.find(name); it != medians_.end()) return it->second;
    if (missing_.insert(name).second) fmt::print(stderr, "error: benchmark {} has no result\n", name);
    return std::numeric_limits<double>::quiet_NaN();
  }

  // False once best() has been asked for a run that has no result.
  [[nodiscard]] bool complete() const { return missing_.empty(); }

 private:
  // The function name and the arguments; run options (minimum time, repetitions) are left out,
  // so a lookup does not depend on how long a run was asked to take.
  static std::string key_of(const benchmark::BenchmarkName& n) {
    return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
  }

  std::map<std::string, double> best_;
  std::map<std::string, double> medians_;
  mutable std::set<std::string> missing_;
};

// Prints "what: R x the time of base_name (aim <= A)" for the best times of two runs, or that
// they were not measured.
inline void print_ratio(const RatioReporter& r, const char* what, const char* mine, const char* base,
                        const char* base_name, double aim) {
  const double t = r.best(mine);
  const double b = r.best(base);
  if (std::isnan(t) || std::isnan(b) || b <= 0) {
    fmt::print("{}: not measured (filtered out)\n", what);
    return;
  }
  fmt::print("{}: {:.2f} x the time of {} (aim <= {:.2f})\n", what, t / b, base_name, aim);
}

// Runs the program's benchmarks with the reporter; false when the arguments were bad.
inline bool run_benchmarks(int& argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace brv::bench
