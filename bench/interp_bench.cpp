// Benchmarks of the interpreter's run loop and of Calc texts: one tick of a While loop whose
// body is a Calc command (12,000 run steps), printed as run steps per second against the same
// counting loop in plain C++; and the Calc text "a = b * 3 + 1" (tokenize, parse, evaluate),
// printed as evaluations per second against the same arithmetic in plain C++.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cmath>
#include <cstdint>

#include "ratio_reporter.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace {

using brv::qrx::Operator;
namespace qx = brv::tools::qx;
using brv::vm::VmValue;

// Passed as the Vm's step budget per tick; the check after the loop expects every tick to use
// exactly this many steps.
constexpr std::uint64_t kStepsPerTick = 12'000;

void BM_WhileLoopTick(benchmark::State& state) {
  brv::tools::MockHost host;
  brv::tools::ScriptBuilder b;
  b.var_new("n", 1);
  // A constant true condition, so the loop never ends and every tick stops on the step budget.
  b.while_(qx::value(qx::flag_p(true)));
  b.calc(qx::binary(Operator::Plus, qx::var_p("n"), qx::int_p(1), "n"));
  b.end_while();
  for (std::uint32_t i = 0; i < b.size(); ++i) b.at(i).keep_running = true;
  host.files["loop.qrx"] = b.bytes();
  brv::vm::Vm vm(256, kStepsPerTick);
  if (!vm.enter_script(host, "loop.qrx", 0)) {
    state.SkipWithError("enter_script failed");
    return;
  }
  for (auto _ : state) {
    auto r = vm.tick(host);
    // Any outcome other than Yield, or an error, stops the benchmark.
    if (!r || r->kind != brv::vm::RunOutcome::Kind::Yield) {
      state.SkipWithError("the loop did not yield");
      return;
    }
  }
  // E.g. 100 iterations must total 1,200,000 steps.
  if (vm.step_count != kStepsPerTick * state.iterations()) state.SkipWithError("wrong step count");
}
BENCHMARK(BM_WhileLoopTick);

void BM_NativeLoopBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::int32_t n = 0;
    // One increment per three run steps: 12,000 / 3 = 4,000 increments per iteration.
    for (std::uint64_t i = 0; i < kStepsPerTick / 3; ++i) {
      // The add goes through unsigned so a wrap is defined behaviour.
      n = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
      benchmark::DoNotOptimize(n);
    }
  }
}
BENCHMARK(BM_NativeLoopBaseline);

void BM_CalcText(benchmark::State& state) {
  brv::tools::MockHost host;
  brv::vm::Vm vm(256, kStepsPerTick);
  vm.declare_variable("a", 1, 0, VmValue::integer(0));
  vm.declare_variable("b", 1, 0, VmValue::integer(41));
  for (auto _ : state) {
    // The text is tokenized and parsed again on every iteration.
    auto r = vm.eval_calc_text("a = b * 3 + 1", host);
    benchmark::DoNotOptimize(r);
  }
  // 41 * 3 + 1 = 124.
  if (vm.read_variable("a") != VmValue::integer(124)) state.SkipWithError("wrong result");
}
BENCHMARK(BM_CalcText);

void BM_NativeCalcBaseline(benchmark::State& state) {
  std::int32_t b = 41;
  for (auto _ : state) {
    // Hiding b before use keeps the compiler from folding the arithmetic to a constant.
    benchmark::DoNotOptimize(b);
    std::int32_t a = b * 3 + 1;
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_NativeCalcBaseline);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double tick_ns = reporter.best("BM_WhileLoopTick");
  const double loop_ns = reporter.best("BM_NativeLoopBaseline");
  const double calc_ns = reporter.best("BM_CalcText");
  const double native_ns = reporter.best("BM_NativeCalcBaseline");
  // A NaN time means the benchmark produced no result, so nothing is printed for it.
  if (!std::isnan(tick_ns)) {
    fmt::print("While loop with a Calc body: {:.2f} million run steps per second (target at least 4)\n",
               static_cast<double>(kStepsPerTick) / tick_ns * 1e3);
    if (!std::isnan(loop_ns)) fmt::print("  {:.1f} x the time of the same counting in C++\n", tick_ns / loop_ns);
  }
  if (!std::isnan(calc_ns)) {
    // E.g. 250 ns per evaluation gives 1e3 / 250 = 4 million per second.
    fmt::print("Calc \"a = b * 3 + 1\": {:.2f} million evaluations per second (target at least 1)\n", 1e3 / calc_ns);
    if (!std::isnan(native_ns)) fmt::print("  {:.1f} x the time of the same arithmetic in C++\n", calc_ns / native_ns);
  }
  return reporter.complete() ? 0 : 1;
}
