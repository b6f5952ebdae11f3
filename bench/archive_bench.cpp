// Benchmarks of the archive hot paths, each against a baseline measured in the same run:
// reading a deflated entry through VfArchive vs zlib's own uncompress of the same stream,
// the entry CRC vs zlib crc32, descrambling 64 MiB in 4096-byte chunks vs memcpy, and opening
// indexes of 100,000 and 400,000 entries, whose time per entry should not grow with the size
// (the smaller index is the larger one's baseline).
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "brenvoria/archive/descramble.h"
#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/tools/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using brv::archive::VfArchive;

// Game-like data: script-like text drawn from a small vocabulary, compressing about 3:1 with
// zlib, like the scripts and uncompressed bitmaps that archives deflate.
std::vector<std::uint8_t> sample(std::size_t n) {
  // About 28 short tokens, including escape-like and bracketed pieces, give text that deflate
  // compresses well without being trivially repetitive.
  static const char* const kWords[] = {"the ",   "she ",    "said ",   "window ", "rain ",  "\\n",   "morning ",
                                       "light ", "station ", "bgm ",   "voice ",  "choice ", "01 ",    "go ",
                                       "back ",  "who ",    "[name] ", "\\w5 ", "yes ",   "no ",     "sakura ",
                                       "wind ",  "slowly ", "turned ", "around ", "time ",  "stopped ", ". "};
  constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::vector<std::uint8_t> out;
  out.reserve(n + 16);
  // A fixed seed makes every run, and both sides of each comparison, see the same bytes.
  std::uint32_t x = 12345;
  while (out.size() < n) {
    // A 32-bit linear congruential step. Its higher bits pick the word, and a separate test adds a
    // digit on roughly one step in seven.
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % kCount];
    out.insert(out.end(), w, w + std::strlen(w));
    if ((x >> 8) % 7 == 0) out.push_back(static_cast<std::uint8_t>('0' + (x >> 24) % 10));
  }
  // The last word can overshoot n by up to 9 bytes, which the reserve of n + 16 covers; resize
  // trims it back to exactly n.
  out.resize(n);
  return out;
}

// One instance is shared by all the benchmarks through fixture(). It is built at first use, and
// its destructor removes the temporary directory at program exit.
struct Fixture {
  fs::path dir;
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> deflated;
  std::optional<VfArchive> deflated_archive;
  // Index files by entry count, made at their first use.
  std::map<std::size_t, fs::path> indexes;

  Fixture() {
    // The process id in the directory name keeps concurrent runs apart.
    dir = fs::temp_directory_path() / fmt::format("brv_archive_bench_{}", ::getpid());
    fs::create_directories(dir);
    // 16u << 20 is 16 MiB of plain text, deflated at zlib level 6.
    plain = sample(16u << 20);
    deflated = brv::tools::zlib_compress(plain, 6);
    brv::tools::write_plain_archive(dir / "deflated.dat", {{.name = "big.bin", .compression = 0, .stored = deflated}},
                                    {.tables = brv::tools::VfTables::FlagsOnly});
    deflated_archive.emplace(VfArchive::open(dir / "deflated.dat").value());
  }
  // indexes[count] inserts an empty path on first lookup, so an empty path means the file is not
  // written yet. Later calls return the cached path. Each entry holds one byte under a name spread
  // across 40 chapter directories.
  const fs::path& index_of(std::size_t count) {
    fs::path& path = indexes[count];
    if (!path.empty()) return path;
    std::vector<brv::tools::VfFixtureEntry> many(count);
    for (std::size_t i = 0; i < many.size(); ++i) {
      many[i].name = fmt::format("cg/chapter{:02}/image_{:06}.png", i % 40, i);
      many[i].data = {static_cast<std::uint8_t>(i)};
    }
    path = dir / fmt::format("many_{}.dat", count);
    brv::tools::write_plain_archive(path, many);
    return path;
  }
  ~Fixture() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ReadDeflatedEntry(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto bytes = f.deflated_archive->read_entry(0);
    // Checking the size guards against a short read silently timing less work than the baseline.
    if (!bytes || bytes->size() != f.plain.size()) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  // Throughput counts the inflated 16 MiB per iteration, so it compares directly with the zlib
  // baseline.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.plain.size()));
}
BENCHMARK(BM_ReadDeflatedEntry)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressBaseline(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // zlib's one-call inflate into a buffer of the known size, allocated each time like ours.
    std::vector<std::uint8_t> out(f.plain.size());
    uLongf size = static_cast<uLongf>(out.size());
    // uncompress writes the actual output length back into size.
    if (uncompress(out.data(), &size, f.deflated.data(), static_cast<uLong>(f.deflated.size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.plain.size()));
}
BENCHMARK(BM_ZlibUncompressBaseline)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& crc_input() {
  // 64 MiB built once and shared by both CRC benchmarks, so they hash identical bytes.
  static const std::vector<std::uint8_t> data = sample(64u << 20);
  return data;
}

void BM_EntryCrc32(benchmark::State& state) {
  const auto& d = crc_input();
  for (auto _ : state) benchmark::DoNotOptimize(brv::archive::entry_crc32(d));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_EntryCrc32)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32Baseline(benchmark::State& state) {
  const auto& d = crc_input();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, d.data(), static_cast<uInt>(d.size())));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_ZlibCrc32Baseline)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& scrambled_input() {
  // The same scrambled buffer feeds both the descramble benchmark and its memcpy baseline.
  static const std::vector<std::uint8_t> data = brv::tools::scramble_payload(sample(64u << 20), 4096, 0xC0FFEE);
  return data;
}

void BM_Descramble64MiB(benchmark::State& state) {
  const auto& d = scrambled_input();
  for (auto _ : state) {
    auto out = brv::archive::descramble_entry("bench", d);
    benchmark::DoNotOptimize(out->data());
  }
  // Counts the buffer minus its first 8 bytes, exactly the span the memcpy baseline copies, so the
  // two throughputs line up.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size() - 8));
}
BENCHMARK(BM_Descramble64MiB)->Unit(benchmark::kMillisecond);

void BM_Memcpy64MiBBaseline(benchmark::State& state) {
  const auto& d = scrambled_input();
  for (auto _ : state) {
    // Same allocation as the descrambler's result, then one straight copy.
    std::vector<std::uint8_t> out(d.size() - 8);
    std::memcpy(out.data(), d.data() + 8, out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size() - 8));
}
BENCHMARK(BM_Memcpy64MiBBaseline)->Unit(benchmark::kMillisecond);

// The smaller index's time per entry is the baseline for the larger one.
constexpr std::size_t kIndexSizes[] = {100'000, 400'000};

void BM_OpenIndex(benchmark::State& state) {
  // state.range(0) is the value given by Arg, one of kIndexSizes.
  const auto count = static_cast<std::size_t>(state.range(0));
  const fs::path& path = fixture().index_of(count);
  for (auto _ : state) {
    auto a = VfArchive::open(path);
    if (!a || a->entries().size() != count) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(a->entries().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_OpenIndex)->Arg(kIndexSizes[0])->Arg(kIndexSizes[1])->Unit(benchmark::kMillisecond);


// A benchmark that did not run gives NaN. b / t above 1 means the measured code beat its baseline;
// for example, 12 ms against 10 ms prints 0.83. The aim is only printed, never enforced.
void print_speed(const brv::bench::RatioReporter& r, const char* what, const char* mine, const char* base, const char* base_name,
                 double aim) {
  const double t = r.best(mine);
  const double b = r.best(base);
  if (std::isnan(t) || std::isnan(b) || t <= 0) {
    fmt::print("{}: not measured (filtered out)\n", what);
    return;
  }
  fmt::print("{}: {:.2f} x the speed of {} (aim >= {:.2f})\n", what, b / t, base_name, aim);
}

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  // A failure to run the benchmarks exits with 1 before any ratios are printed.
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  print_speed(reporter, "read deflated 16 MiB entry", "BM_ReadDeflatedEntry", "BM_ZlibUncompressBaseline",
              "zlib uncompress", 0.9);
  print_speed(reporter, "entry CRC-32 of 64 MiB", "BM_EntryCrc32", "BM_ZlibCrc32Baseline", "zlib crc32", 0.95);
  print_speed(reporter, "descramble 64 MiB in 4096-byte chunks", "BM_Descramble64MiB", "BM_Memcpy64MiBBaseline",
              "memcpy", 0.3);
  double per_entry[2] = {};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t count = kIndexSizes[i];
    const double open_ms = reporter.best(fmt::format("BM_OpenIndex/{}", count));
    if (std::isnan(open_ms)) continue;
    // Multiplying by 1e3 turns ms into us, so 50 ms over 100,000 entries gives 0.5 us per entry.
    per_entry[i] = open_ms * 1e3 / static_cast<double>(count);
    fmt::print("open a {}-entry index: {:.1f} ms, {:.3f} us per entry\n", count, open_ms, per_entry[i]);
  }
  // A skipped size leaves its slot at zero, so the growth ratio prints only when both sizes ran.
  if (per_entry[0] > 0 && per_entry[1] > 0) {
    fmt::print("open index: time per entry at {} is {:.2f} x that at {} (aim <= 1.25)\n", kIndexSizes[1],
               per_entry[1] / per_entry[0], kIndexSizes[0]);
  }
  // The exit status depends only on reporter.complete(), not on whether any aim was met.
  return reporter.complete() ? 0 : 1;
}
