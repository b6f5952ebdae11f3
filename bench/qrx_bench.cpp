// Benchmark of the compiled-script reader: a 20 MB script of a visual novel's usual mix
// (message pages in Shift_JIS, property sets, calculations, if-chains, component creation,
// waits) parsed from memory, against a memcpy of the same bytes; prints MB/s, the ratio to
// memcpy, and the parse's peak memory as a multiple of the file size.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "brenvoria/qrx/script.h"
#include "brenvoria/tools/qrx_writer.h"

namespace {

using namespace brv;
namespace qx = tools::qx;
using K = qrx::CommandKind;

constexpr std::size_t kTargetBytes = 20'000'000;
constexpr std::uint32_t kVersion = 117;

// Shift_JIS text for the message pages: kanji, hiragana, katakana and punctuation.
constexpr std::uint16_t kJapaneseCodes[] = {
    0x8DA1, 0x93FA, 0x82CD, 0x8FAD, 0x82B5, 0x9181, 0x82AD, 0x8B4E, 0x82AB, 0x82DC, 0x82B5, 0x82BD,
    0x8142, 0x8376, 0x838D, 0x8362, 0x8367, 0x82CC, 0x8E9F, 0x82CC, 0x8FCD, 0x82D6, 0x8169, 0x8DC4,
    0x89EF, 0x816A, 0x8141, 0x8E84, 0x82CD, 0x8CBE, 0x82C1, 0x82BD, 0x8142,
};

qrx::TpWord message_page(int n) {
  qrx::TpWord p;
  p.version = 105;
  const int len = 20 + n % 25;
  for (int i = 0; i < len; ++i) {
    p.nodes.push_back(tools::tw::ch(kJapaneseCodes[(i + n) % std::size(kJapaneseCodes)], ""));
    if (i == len / 2) p.nodes.push_back(tools::tw::ret());
  }
  p.nodes.push_back(tools::tw::event("PAUSE"));
  return tools::canonical_tp_word(std::move(p));
}

// One chunk of commands; the file repeats it.
qrx::QrxScript chunk() {
  tools::ScriptBuilder b(kVersion);
  b.label("scene");
  for (int i = 0; i < 200; ++i) {
    b.comment("line " + std::to_string(i));
    b.component(K::ImgNew, {{0, qx::str_e("chara" + std::to_string(i % 7))},
                            {2, qx::str_e("image/chara_" + std::to_string(i % 7) + ".png")},
                            {3, qx::int_e(100 + i)},
                            {4, qx::int_e(40)},
                            {11, qx::int_e(255)}});
    b.set_prop(qx::str_e("msgwnd"), qx::int_e(47), qx::value(qx::flag_p(true)));
    b.text(message_page(i), qx::str_e("msgwnd"), qx::value(qx::flag_p(true)), qx::value(qx::flag_p(true)));
    b.calc(qx::expr({qx::op(qrx::Operator::Plus, "____t0", {qx::var_p("count"), qx::int_p(1)}),
                     qx::op(qrx::Operator::To, "count", {qx::var_p("____t0")})}));
    b.if_(qx::binary(qrx::Operator::Big, qx::var_p("count"), qx::int_p(i)));
    b.add(K::Flip, qrx::body::Flip{qx::int_e(1), qx::int_e(500), {}, {}, {}, {}, {}, {}, {}, {}, {}});
    b.else_();
    b.wait(qx::value(qx::float_p(250.5)));
    b.endif();
  }
  b.jump("scene");
  return b.script();
}

std::vector<std::uint8_t> make_file() {
  const qrx::QrxScript c = chunk();
  const auto chunk_bytes = tools::write_qrx_script(c);
  const std::size_t header = 13 + qrx::kBitmapSlots * qrx::kBitmapBytes + 4;
  const std::size_t body = chunk_bytes.size() - header;
  const std::size_t reps = kTargetBytes / body + 1;
  tools::QrxWriter w(kVersion);
  w.header(0, c.property_bitmaps, qrx::kBitmapSlots, qrx::kBitmapBytes,
           static_cast<std::uint32_t>(reps * c.commands.size()));
  std::vector<std::uint8_t> out = w.take();
  out.reserve(out.size() + reps * body);
  for (std::size_t i = 0; i < reps; ++i) out.insert(out.end(), chunk_bytes.begin() + header, chunk_bytes.end());
  return out;
}

const std::vector<std::uint8_t>& file() {
  static const std::vector<std::uint8_t> bytes = make_file();
  return bytes;
}

void BM_Memcpy(benchmark::State& state) {
  const auto& in = file();
  std::vector<std::uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_ReadQrxScript(benchmark::State& state) {
  const auto& in = file();
  for (auto _ : state) {
    auto script = qrx::read_qrx_script(in, base::TextEncoding::ShiftJis);
    if (!script) {
      state.SkipWithError(script.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(script->commands.data());
    // A game keeps its scripts; freeing 20 MB of records is not part of reading them.
    state.PauseTiming();
    script = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_ReadQrxScript)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A field of /proc/self/status in kB, or -1.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// Peak resident memory of one parse above what the process held before it, in bytes. The peak
// mark is reset through /proc/self/clear_refs; where that is refused, the live heap after the
// parse is reported instead (a lower bound).
std::pair<double, const char*> parse_peak_bytes() {
  const auto& in = file();
  malloc_trim(0);
  bool reset = false;
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    reset = static_cast<bool>(clear);
  }
  const long rss_before = status_kb("VmRSS");
  const auto heap_before = mallinfo2();
  auto script = qrx::read_qrx_script(in, base::TextEncoding::ShiftJis);
  if (!script) {
    fmt::print("parse failed: {}\n", script.error().message());
    return {0, "failed"};
  }
  if (reset && rss_before > 0) {
    const long hwm = status_kb("VmHWM");
    if (hwm > 0) return {static_cast<double>(hwm - rss_before) * 1024.0, "peak RSS"};
  }
  const auto heap_after = mallinfo2();
  return {static_cast<double>((heap_after.uordblks + heap_after.hblkhd) - (heap_before.uordblks + heap_before.hblkhd)),
          "live heap after the parse"};
}

}  // namespace

int main(int argc, char** argv) {
  const auto& in = file();
  fmt::print("script: {:.1f} MB, {} bytes\n", static_cast<double>(in.size()) / 1e6, in.size());
  const auto cold_start = std::chrono::steady_clock::now();
  const auto [peak, how] = parse_peak_bytes();
  const double cold_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cold_start).count();
  // From here on the allocator keeps what it was given, as in an engine that has been running
  // for a while (glibc would otherwise hand the freed records back to the kernel after every
  // iteration, and each parse would pay for faulting them in again; the first parse above
  // shows that cost).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double parse_ns = reporter.best("BM_ReadQrxScript");
  const double copy_ns = reporter.best("BM_Memcpy");
  const double mb = static_cast<double>(in.size()) / 1e6;
  // Times are in the benchmarks' unit, milliseconds.
  fmt::print("qrx parse: {:.0f} MB/s; memcpy {:.0f} MB/s; parse takes {:.1f}x the time of memcpy\n",
             mb / (parse_ns / 1e3), mb / (copy_ns / 1e3), parse_ns / copy_ns);
  fmt::print("qrx parse memory ({}): {:.1f} MB, {:.2f}x the file size\n", how, peak / 1e6,
             peak / static_cast<double>(in.size()));
  fmt::print("first parse in a fresh heap (memory measured with it): {:.0f} ms, {:.0f} MB/s\n", cold_ms,
             mb / (cold_ms / 1e3));
  return reporter.complete() ? 0 : 1;
}
