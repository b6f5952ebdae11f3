// The baseline of the frame benchmarks: a memcpy of one frame's bytes, the least work a host
// does with each frame it shows.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brv::bench {

inline void memcpy_frame(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> source(bytes, 0x40);
  std::vector<std::uint8_t> target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace brv::bench
