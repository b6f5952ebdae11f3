// The glibc iconv baseline of the text benchmarks: one converter opened for the run, and each
// iteration converts the whole input into a buffer sized for the worst case.
#pragma once

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brv::bench {

// Converts `in` from `from` to `to` once per iteration; out_per_in bytes of room per input byte.
inline void run_iconv_baseline(benchmark::State& state, const char* to, const char* from, const std::string& in,
                               std::size_t out_per_in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv has no such converter");
    return;
  }
  std::vector<char> out(out_per_in * in.size());
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
      state.SkipWithError("iconv failed on the sample text");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

}  // namespace brv::bench
