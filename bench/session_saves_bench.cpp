// Saving and loading by slot: a session whose runtime snapshot is 1 MiB (one long system
// variable) with a published 1280 x 720 frame. The save (snapshot, thumbnail, record, atomic
// write) is measured against the atomic write of the same file's bytes; the load (read,
// decode, restore, forced redraw) against the untyped parse of the same bytes, both for the
// save record and for a file holding the bare saved state.
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/base/file.h"
#include "brenvoria/base/json.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/test_support/temp_dir.h"
#include "ratio_reporter.h"

namespace {

constexpr double kSaveAim = 4.0;
constexpr double kLoadAim = 2.0;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr std::size_t kHostBlobBytes = std::size_t{1} << 20;
constexpr std::int32_t kSlot = 1;
constexpr std::int32_t kBareSlot = 2;

struct Bench {
  brv::test_support::TempDir dir;
  std::unique_ptr<brv::capi::Session> session;
  std::string file_bytes;
  std::string bare_bytes;  // the saved state alone, the other file form load_slot reads

  Bench() {
    brv::capi::SessionParams p;
    p.save_root = (dir.path() / "save").string();
    session = std::make_unique<brv::capi::Session>(std::move(p), std::make_shared<brv::audio::AudioRing>(44100),
                                                   nullptr);
    auto& s = *session;
    s.runtime = std::make_unique<brv::runtime::Runtime>(brv::archive::Vfs{}, kWidth, kHeight, s.text_snapshot);
    s.vm = std::make_unique<brv::vm::Vm>(256, 12000);
    s.runtime->sys_vars.emplace("story", brv::vm::VmValue::str(std::string(kHostBlobBytes, 'a')));
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 / 3);
    auto frame = brv::render::RgbaSurface::from_pixels(kWidth, kHeight, std::move(pixels));
    if (!frame) std::abort();
    s.publish_rendered(*frame, true);
    s.request_text = "A line of dialogue that becomes the save's title.";
    if (!s.save_slot(kSlot)) std::abort();
    file_bytes = brv::test_support::read_text(dir.path() / "save" / brv::capi::save_file_name(kSlot));
    auto state = s.vm->snapshot_state(*s.runtime);
    if (!state) std::abort();
    bare_bytes = state->write_json().value();
    if (!brv::base::write_file_atomic(dir.path() / "save" / brv::capi::save_file_name(kBareSlot), bare_bytes, 0666)) {
      std::abort();
    }
  }
};

// Destroyed at exit, and with it the scratch directory and the saves in it.
Bench& bench() {
  static Bench b;
  return b;
}

void BM_SaveSlot(benchmark::State& state) {
  for (auto _ : state) {
    if (!bench().session->save_slot(kSlot)) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(bench().file_bytes.size());
}

void BM_AtomicWriteBaseline(benchmark::State& state) {
  const auto path = bench().dir.path() / "baseline.sav";
  for (auto _ : state) {
    if (!brv::base::write_file_atomic(path, bench().file_bytes, 0666)) state.SkipWithError("write failed");
  }
}

void BM_LoadSlot(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = bench().session->load_slot(kSlot);
    if (!loaded || !*loaded) state.SkipWithError("load failed");
  }
}

void BM_ParseBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto value = brv::base::parse_json(bench().file_bytes);
    benchmark::DoNotOptimize(value);
  }
}

void BM_LoadBareSlot(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = bench().session->load_slot(kBareSlot);
    if (!loaded || !*loaded) state.SkipWithError("load failed");
  }
  state.counters["bytes"] = static_cast<double>(bench().bare_bytes.size());
}

void BM_ParseBareBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto value = brv::base::parse_json(bench().bare_bytes);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicWriteBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBareSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBareBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fmt::print("save file: {} bytes\n", bench().file_bytes.size());
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "save_slot", "BM_SaveSlot", "BM_AtomicWriteBaseline", "base::write_file_atomic",
                          kSaveAim);
  brv::bench::print_ratio(reporter, "load_slot", "BM_LoadSlot", "BM_ParseBaseline", "base::parse_json", kLoadAim);
  brv::bench::print_ratio(reporter, "load_slot, bare state", "BM_LoadBareSlot", "BM_ParseBareBaseline",
                          "base::parse_json", kLoadAim);
  return reporter.complete() ? 0 : 1;
}
