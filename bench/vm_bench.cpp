// Benchmarks of the script machine's hot paths: a While loop of 1,000,000 iterations whose body
// is a Calc of the six-operation expression and whose step is an increment, run through
// Vm::tick on the mock host, against the same loop in Lua 5.4; the six-operation integer
// expression evaluated by Vm::eval_ops against the same arithmetic in plain C++; and a
// variable read among 1,000 globals under 3 local scopes against a bare lookup in a map of
// 1,000 names; and message playback: 500 pages of 100 characters and 2 variable nodes played
// into a window through the run step, against deep-copying the same pages. Prints the run
// steps per second, the evaluations per second, the nanoseconds per read, the playback time
// per page and the ratios.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <lua.hpp>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brenvoria/test_support/alloc_probe.h"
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

constexpr std::int32_t kLoopIterations = 1'000'000;
// Ticks of this many run steps carry the loop, as a session's ticks would.
constexpr std::uint64_t kStepsPerTick = 12'000;
// Four declarations, three steps per iteration, the While that ends the loop and the step
// that leaves the script.
constexpr std::uint64_t kLoopSteps = 4 + 3 * std::uint64_t{kLoopIterations} + 2;

// i = 0; while (i < kLoopIterations) { six_ops(); } with "i = i + 1" as the WhileLoop's step:
// three run steps per iteration (While, Calc, WhileLoop), all marked to keep running.
std::vector<std::uint8_t> loop_script() {
  brv::tools::ScriptBuilder b;
  b.var_new("a", 1, brv::tools::qx::int_e(12345));
  b.var_new("b", 1, brv::tools::qx::int_e(678));
  b.var_new("out", 1);
  b.var_new("i", 1);
  b.while_(brv::tools::qx::binary(Operator::Small, var_p("i"), int_p(kLoopIterations)));
  b.calc(brv::qrx::BrenParser{six_ops()});
  b.end_while(brv::tools::qx::binary(Operator::Plus, var_p("i"), int_p(1), "i"));
  for (std::uint32_t k = 0; k < b.size(); ++k) b.at(k).keep_running = true;
  return b.bytes();
}

void BM_WhileLoopSixOps(benchmark::State& state) {
  brv::tools::MockHost host;
  host.files["loop.qrx"] = loop_script();
  brv::vm::Vm vm(256, kStepsPerTick);
  std::uint64_t steps = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    if (!vm.enter_script(host, "loop.qrx", 0)) {
      state.SkipWithError("enter_script failed");
      return;
    }
    const std::uint64_t steps_before = vm.step_count;
    const std::uint64_t allocations_before = brv::test_support::counted_allocations();
    {
      brv::test_support::AllocationScope counting;
      while (true) {
        auto r = vm.tick(host);
        if (!r) {
          state.SkipWithError("the loop failed");
          return;
        }
        if (r->kind == brv::vm::RunOutcome::Kind::Halted) break;
      }
    }
    allocations += brv::test_support::counted_allocations() - allocations_before;
    steps += vm.step_count - steps_before;
  }
  if (steps != kLoopSteps * state.iterations()) state.SkipWithError("wrong step count");
  if (vm.read_variable("i")->as_int() != kLoopIterations ||
      vm.read_variable("out")->as_int() != ((((12345 + 3) * 7 - 678) / 2) % 1000 ^ 5)) {
    state.SkipWithError("wrong result");
  }
  state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WhileLoopSixOps)->Unit(benchmark::kMillisecond);

// The same loop in Lua 5.4; the script's variables are globals there as well.
constexpr const char* kLuaLoop = R"(
a, b, out, i = 12345, 678, 0, 0
while i < 1000000 do
  out = ((((a + 3) * 7 - b) // 2) % 1000) ~ 5
  i = i + 1
end
return out
)";

void BM_LuaWhileLoopBaseline(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  if (luaL_loadstring(lua, kLuaLoop) != LUA_OK) {
    state.SkipWithError("the Lua loop does not compile");
    lua_close(lua);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(lua, -1);
    if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
      state.SkipWithError("the Lua loop failed");
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(lua, -1));
    lua_pop(lua, 1);
  }
  lua_close(lua);
}
BENCHMARK(BM_LuaWhileLoopBaseline)->Unit(benchmark::kMillisecond);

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

// ---- Message playback ----

constexpr int kPlayPages = 500;
// While alive, the heap keeps freed memory instead of handing it back to the system (glibc
// trims the top of the heap past 128 KiB by default), so copying pages measures copying, not
// faulting memory in again.
struct NoHeapTrim {
  static constexpr int kDefaultTrimBytes = 128 * 1024;
  static constexpr int kNoTrimBytes = 256 * 1024 * 1024;
  NoHeapTrim() { mallopt(M_TRIM_THRESHOLD, kNoTrimBytes); }
  ~NoHeapTrim() { mallopt(M_TRIM_THRESHOLD, kDefaultTrimBytes); }
  NoHeapTrim(const NoHeapTrim&) = delete;
  NoHeapTrim& operator=(const NoHeapTrim&) = delete;
};
constexpr int kCharsPerPage = 100;

// Pages of 100 characters with a variable node after the 40th and the 80th: one holding a
// name, one a number.
std::vector<brv::qrx::TpWord> playback_pages() {
  std::vector<brv::qrx::TpWord> pages;
  for (int p = 0; p < kPlayPages; ++p) {
    brv::qrx::TpWord page;
    page.version = 105;
    for (int c = 0; c < kCharsPerPage; ++c) {
      const char ch = static_cast<char>('a' + (p + c) % 26);
      page.nodes.push_back(brv::tools::tw::ch(static_cast<std::uint8_t>(ch), std::string(1, ch)));
      if (c == 39) page.nodes.push_back(brv::tools::tw::name_var("hero"));
      if (c == 79) page.nodes.push_back(brv::tools::tw::name_var("score"));
    }
    pages.push_back(brv::tools::canonical_tp_word(std::move(page)));
  }
  return pages;
}

// The stream of all pages into "win", played by the run steps of one tick until the script's
// wait for input: one play step per page.
void BM_PlayMessagePages(benchmark::State& state) {
  brv::tools::MockHost host;
  host.logging = false;
  host.add_component("win");
  brv::tools::ScriptBuilder b;
  b.wait(brv::tools::qx::int_e(0));
  host.files["wait.qrx"] = b.bytes();
  brv::vm::Vm vm(256, kStepsPerTick);
  vm.declare_variable("hero", 4, 0, VmValue::str("Alexander"));
  vm.declare_variable("score", 1, 0, VmValue::integer(1234567));
  const std::vector<brv::qrx::TpWord> pages = playback_pages();
  std::uint64_t steps = 0;
  const NoHeapTrim no_trim;  // as for the baseline
  for (auto _ : state) {
    state.PauseTiming();
    if (!vm.enter_script(host, "wait.qrx", 0)) {
      state.SkipWithError("enter_script failed");
      return;
    }
    brv::vm::MesStreamState stream;
    stream.obj_name = "win";
    stream.pages = pages;
    stream.playing = true;
    stream.playstart_pending = true;
    vm.mes_streams.emplace("win", std::move(stream));
    host.message_text.clear();
    const std::uint64_t steps_before = vm.step_count;
    state.ResumeTiming();
    auto r = vm.tick(host);
    if (!r || r->kind != brv::vm::RunOutcome::Kind::WaitInput || !vm.mes_streams.empty()) {
      state.SkipWithError("the pages did not play to the end");
      return;
    }
    steps += vm.step_count - steps_before;
  }
  const std::size_t shown = host.message_text["win"].size();
  if (shown != static_cast<std::size_t>(kPlayPages) * (kCharsPerPage + 9 + 7)) state.SkipWithError("wrong text");
  state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayMessagePages)->Unit(benchmark::kMillisecond);

void BM_CopyPagesBaseline(benchmark::State& state) {
  const std::vector<brv::qrx::TpWord> pages = playback_pages();
  const NoHeapTrim no_trim;
  for (auto _ : state) {
    std::vector<brv::qrx::TpWord> copy = pages;
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyPagesBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  // Both loops report in milliseconds.
  const double loop_ms = reporter.best("BM_WhileLoopSixOps");
  const double lua_ms = reporter.best("BM_LuaWhileLoopBaseline");
  const double eval_ns = reporter.best("BM_EvalSixOps");
  const double native_ns = reporter.best("BM_NativeSixOpsBaseline");
  const double read_ns = reporter.best("BM_ReadGlobalUnderLocals");
  const double map_ns = reporter.best("BM_MapLookupBaseline");
  const double play_ms = reporter.best("BM_PlayMessagePages");
  const double copy_ms = reporter.best("BM_CopyPagesBaseline");
  if (!std::isnan(loop_ms)) {
    const auto steps = static_cast<double>(kLoopSteps);
    fmt::print("While loop of {} iterations with a six-operation Calc body: {:.2f} million run steps per second "
               "(target at least 10)\n",
               kLoopIterations, steps / loop_ms * 1e-3);
    if (!std::isnan(lua_ms)) {
      fmt::print("  {:.1f} x Lua 5.4's time per iteration (target at most 8)\n", loop_ms / lua_ms);
    }
  }
  if (!std::isnan(eval_ns)) {
    fmt::print("six-operation expression: {:.2f} million evaluations per second (target at least 10)\n",
               1e3 / eval_ns);
    if (!std::isnan(native_ns)) fmt::print("  {:.1f} x the time of the same arithmetic in C++\n", eval_ns / native_ns);
  }
  if (!std::isnan(read_ns)) {
    fmt::print("variable read among 1,000 globals under 3 local scopes: {:.1f} ns\n", read_ns);
    if (!std::isnan(map_ns)) fmt::print("  {:.2f} x the time of a bare map lookup (target at most 1.5)\n", read_ns / map_ns);
  }
  if (!std::isnan(play_ms)) {
    fmt::print("message playback of {} pages of {} characters and 2 variables: {:.1f} us per page\n", kPlayPages,
               kCharsPerPage, play_ms * 1e3 / kPlayPages);
    if (!std::isnan(copy_ms)) {
      fmt::print("  {:.2f} x the time of deep-copying the same pages (target at most 4)\n", play_ms / copy_ms);
    }
  }
  return reporter.complete() ? 0 : 1;
}
