// Benchmarks of the script machine's hot paths: a six-operation integer expression evaluated
// by Vm::eval_ops against the same arithmetic in plain C++, and a variable read among 1,000
// globals under 3 local scopes against a bare lookup in a map of 1,000 names. Prints the
// evaluations per second, the nanoseconds per read and both ratios.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace {

using brv::qrx::Operator;
using brv::tools::qx::int_p;
using brv::tools::qx::op;
using brv::tools::qx::var_p;
using brv::vm::VmValue;

// out = ((((a + 3) * 7 - b) / 2) % 1000) ^ 5, as the authoring tool compiles it: one
// operation per operator, the intermediates in "____" temporaries.
std::vector<brv::qrx::OpeData> six_ops() {
  return {op(Operator::Plus, "____1", {var_p("a"), int_p(3)}),
          op(Operator::Mul, "____2", {var_p("____1"), int_p(7)}),
          op(Operator::Minus, "____3", {var_p("____2"), var_p("b")}),
          op(Operator::Div, "____4", {var_p("____3"), int_p(2)}),
          op(Operator::Mod, "____5", {var_p("____4"), int_p(1000)}),
          op(Operator::Xor, "out", {var_p("____5"), int_p(5)})};
}

void BM_EvalSixOps(benchmark::State& state) {
  brv::vm::Vm vm(256, 12000);
  brv::tools::MockHost host;
  vm.declare_variable("a", 1, 0, VmValue::integer(12345));
  vm.declare_variable("b", 1, 0, VmValue::integer(678));
  vm.declare_variable("out", 1, 0, VmValue::integer(0));
  const auto ops = six_ops();
  for (auto _ : state) {
    auto r = vm.eval_ops(ops, host);
    benchmark::DoNotOptimize(r);
  }
  if (vm.read_variable("out")->as_int() != ((((12345 + 3) * 7 - 678) / 2) % 1000 ^ 5)) state.SkipWithError("wrong result");
}
BENCHMARK(BM_EvalSixOps);

void BM_NativeSixOpsBaseline(benchmark::State& state) {
  std::int32_t a = 12345, b = 678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    std::int32_t out = ((((a + 3) * 7 - b) / 2) % 1000) ^ 5;
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NativeSixOpsBaseline);

std::string global_name(int i) { return fmt::format("g_var_{:04}", i); }

void BM_ReadGlobalUnderLocals(benchmark::State& state) {
  brv::vm::Vm vm(256, 12000);
  for (int i = 0; i < 1000; ++i) vm.declare_variable(global_name(i), 1, 0, VmValue::integer(i));
  for (int s = 0; s < 3; ++s) {
    vm.local_scopes.emplace_back();
    for (int i = 0; i < 8; ++i) {
      vm.local_scopes.back().emplace(fmt::format("local_{}_{}", s, i), brv::vm::VarSlot::scalar(1, 2, VmValue::integer(i)));
    }
  }
  std::vector<std::string> names;
  for (int i = 0; i < 1000; i += 37) names.push_back(global_name(i));
  std::size_t k = 0;
  for (auto _ : state) {
    auto v = vm.read_variable(names[k]);
    benchmark::DoNotOptimize(v);
    k = k + 1 == names.size() ? 0 : k + 1;
  }
}
BENCHMARK(BM_ReadGlobalUnderLocals);

void BM_MapLookupBaseline(benchmark::State& state) {
  std::map<std::string, std::int64_t, std::less<>> globals;
  for (int i = 0; i < 1000; ++i) globals.emplace(global_name(i), i);
  std::vector<std::string> names;
  for (int i = 0; i < 1000; i += 37) names.push_back(global_name(i));
  std::size_t k = 0;
  for (auto _ : state) {
    auto it = globals.find(names[k]);
    benchmark::DoNotOptimize(it);
    k = k + 1 == names.size() ? 0 : k + 1;
  }
}
BENCHMARK(BM_MapLookupBaseline);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double eval_ns = reporter.best("BM_EvalSixOps");
  const double native_ns = reporter.best("BM_NativeSixOpsBaseline");
  const double read_ns = reporter.best("BM_ReadGlobalUnderLocals");
  const double map_ns = reporter.best("BM_MapLookupBaseline");
  if (!std::isnan(eval_ns)) {
    fmt::print("six-operation expression: {:.2f} million evaluations per second (target at least 5)\n",
               1e3 / eval_ns);
    if (!std::isnan(native_ns)) fmt::print("  {:.1f} x the time of the same arithmetic in C++\n", eval_ns / native_ns);
  }
  if (!std::isnan(read_ns)) {
    fmt::print("variable read among 1,000 globals under 3 local scopes: {:.1f} ns (target at most 100)\n", read_ns);
    if (!std::isnan(map_ns)) fmt::print("  {:.2f} x the time of a bare map lookup\n", read_ns / map_ns);
  }
  return reporter.complete() ? 0 : 1;
}
