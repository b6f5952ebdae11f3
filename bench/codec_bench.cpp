// Benchmark of the legacy text decoders: 1 MiB of Japanese Shift_JIS text decoded to UTF-8
// against glibc iconv (CP932) on the same bytes, and 1 MiB of ASCII against a memcpy of it, each
// ratio printed at the end. Also counts the allocations of one decode (the result string only).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/test_support/alloc_probe.h"
#include "iconv_baseline.h"
#include "ratio_reporter.h"
#include "brenvoria/base/codec.h"

namespace {

using brv::base::Codec;

constexpr std::size_t kInputBytes = 1 << 20;

// Script-like Japanese text: kanji, kana, half-width katakana, full-width and ASCII punctuation,
// line breaks. Every character has the same mapping in CP932 and in the WHATWG decoder.
constexpr std::string_view kJapanese =
    "「おはようございます。今日は少し早く起きました」と彼女は言った。\n"
    "窓の外では桜の花びらが風に舞い、遠くの山にはまだ雪が残っている。\n"
    "ｶﾀｶﾅの看板が並ぶ商店街を抜けて、駅まで歩いて十五分。Chapter 3: 再会\n"
    "【選択肢】１．声をかける　２．そのまま通り過ぎる　３．様子を見る\n"
    "主人公は深呼吸をして、ゆっくりと振り返った。その瞬間、時間が止まった気がした。\n";

std::string repeat_to_size(const std::string& unit) {
  std::string out;
  out.reserve(kInputBytes + unit.size());
  while (out.size() + unit.size() <= kInputBytes) out += unit;
  return out;
}

const std::string& shift_jis_text() {
  static const std::string text = repeat_to_size(brv::base::encode_shift_jis(kJapanese));
  return text;
}

const std::string& ascii_text() {
  static const std::string text = [] {
    std::string unit;
    for (int i = 0; i < 97; ++i) unit += static_cast<char>(0x20 + (i * 7) % 95);
    unit += '\n';
    return repeat_to_size(unit);
  }();
  return text;
}

std::uint64_t g_decode_allocations = 0;
std::uint64_t g_decode_calls = 0;

void BM_DecodeShiftJis(benchmark::State& state) {
  const std::string& in = shift_jis_text();
  for (auto _ : state) {
    std::string out;
    {
      const brv::test_support::AllocationScope counting;
      const std::uint64_t before = brv::test_support::counted_allocations();
      out = brv::base::decode(Codec::ShiftJis, in);
      g_decode_allocations += brv::test_support::counted_allocations() - before;
      ++g_decode_calls;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_DecodeShiftJis)->Unit(benchmark::kMicrosecond);

void BM_IconvCp932Baseline(benchmark::State& state) {
  brv::bench::run_iconv_baseline(state, "UTF-8", "CP932", shift_jis_text(), 3);
}
BENCHMARK(BM_IconvCp932Baseline)->Unit(benchmark::kMicrosecond);

void BM_DecodeAscii(benchmark::State& state) {
  const std::string& in = ascii_text();
  for (auto _ : state) {
    std::string out = brv::base::decode(Codec::ShiftJis, in);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_DecodeAscii)->Unit(benchmark::kMicrosecond);

void BM_MemcpyAsciiBaseline(benchmark::State& state) {
  const std::string& in = ascii_text();
  std::vector<char> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_MemcpyAsciiBaseline)->Unit(benchmark::kMicrosecond);


// Prints "what: N x baseline" where N > 1 means faster than the baseline.
void print_speed(const brv::bench::RatioReporter& reporter, const char* what, const char* mine, const char* base, const char* base_name) {
  const double t = reporter.best(mine);
  const double b = reporter.best(base);
  if (std::isnan(t) || std::isnan(b) || t <= 0) {
    fmt::print("{}: not measured (filtered out)\n", what);
    return;
  }
  fmt::print("{}: {:.2f} x the speed of {}\n", what, b / t, base_name);
}

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;

  print_speed(reporter, "decode Shift_JIS 1 MiB Japanese", "BM_DecodeShiftJis", "BM_IconvCp932Baseline",
              "iconv CP932");
  print_speed(reporter, "decode Shift_JIS 1 MiB ASCII", "BM_DecodeAscii", "BM_MemcpyAsciiBaseline", "memcpy");
  if (g_decode_calls != 0) {
    fmt::print("allocations per decode: {:.2f}\n",
               static_cast<double>(g_decode_allocations) / static_cast<double>(g_decode_calls));
  }
  return reporter.complete() ? 0 : 1;
}
