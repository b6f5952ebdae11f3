// Saving and loading a large game state (300 components, 1000 backlog lines, 3 message
// streams of 20 pages, about 2 MB of text) on both roads: the script road (the typed text
// writer and reader) and the host road (the untyped value). Each includes taking the Vm's and
// the runtime's snapshot, or restoring both. Baselines, same bytes: base::write_json of the
// parsed document and base::parse_json of its text. The script's GameLoad of the same state
// from a save file (the file read, its record's state handed to the Vm, read and restored) is
// measured against base::parse_json of the file's text.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "brenvoria/base/json.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/save_slots.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/mes_stream.h"
#include "brenvoria/vm/save_state.h"
#include "brenvoria/vm/vm.h"
#include "ratio_reporter.h"

namespace {

using brv::runtime::ComponentKind;
using brv::runtime::ComponentState;
namespace vm = brv::vm;

// The same aim is used for every pair printed by main.
constexpr double kAim = 2.0;

struct Game {
  // A 1280 × 720 runtime over an empty Vfs.
  brv::runtime::Runtime rt{brv::archive::Vfs(), 1280, 720, std::make_shared<brv::text::TextLayoutSnapshot>()};
  vm::Vm machine{256, 12000};
};

Game& game() {
  // Built once, on first use, with new and never freed, so the state outlives every benchmark and
  // lasts through exit.
  static Game* g = [] {
    auto* g = new Game;
    constexpr ComponentKind::Id kKinds[] = {ComponentKind::Id::Button, ComponentKind::Id::Image,
                                             ComponentKind::Id::Message, ComponentKind::Id::Text};
    // 300 components that cycle through four kinds, named part_000 to part_299, each with a path
    // and a line of text.
    for (int i = 0; i < 300; ++i) {
      ComponentState s = ComponentState::make(ComponentKind(kKinds[i % 4]), fmt::format("part_{:03}", i));
      s.x = static_cast<float>(i) * 1.5f;
      s.source_path = fmt::format("image/part_{:03}.png", i);
      s.text = fmt::format("A line of text shown by part {} of the screen, long enough to matter.", i);
      g->rt.components.insert(std::move(s));
    }
    for (int i = 0; i < 1000; ++i) {
      // 1000 backlog entries whose speaker names cycle through seven values.
      g->machine.history.push("", vm::BacklogEntry{fmt::format("Speaker {}", i % 7),
                                                   fmt::format("Backlog line {}: what was said, in a sentence.", i),
                                                   fmt::format("voice/v{:04}.ogg", i)});
    }
    // Three streams of 20 two-line pages each, stored under stream_key of the window name.
    for (int s = 0; s < 3; ++s) {
      vm::MesStreamState stream;
      stream.obj_name = fmt::format("Window{}", s);
      for (int p = 0; p < 20; ++p) {
        stream.pages.push_back(brv::tools::tw::ascii_page(
            fmt::format("Page {} of window {}: a paragraph of the story, told at some length so that the page "
                        "carries as many nodes as a real one does.\nAnd a second line.",
                        p, s)));
      }
      g->machine.mes_streams.emplace(vm::stream_key(stream.obj_name), std::move(stream));
    }
    for (int i = 0; i < 200; ++i) {
      // 200 variables, var_0 to var_199, with values 0 to 199.
      g->machine.declare_variable(fmt::format("var_{}", i), 0, 0, vm::VmValue::integer(i));
    }
    return g;
  }();
  return *g;
}

vm::VmSaveState snapshot() {
  // Takes the snapshot of both the Vm and the runtime on every call, so the save benchmarks time
  // the snapshot as well as the writing. Any failure aborts.
  auto s = game().machine.snapshot_state(game().rt);
  if (!s) std::abort();
  return std::move(*s);
}

const std::string& state_text() {
  // Written once. It is the text that both load roads and both baselines read.
  static const std::string text = snapshot().write_json().value();
  return text;
}

void BM_SaveScriptRoad(benchmark::State& state) {
  for (auto _ : state) {
    auto text = snapshot().write_json();
    benchmark::DoNotOptimize(text);
  }
  // Reports the size of the text, not a rate.
  state.counters["bytes"] = static_cast<double>(state_text().size());
}

void BM_SaveHostRoad(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    if (!snapshot().append_sorted_json(text, 0)) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(text);
  }
}

void BM_WriteBaseline(benchmark::State& state) {
  // Parsed once before timing, so only write_json is measured.
  const auto value = brv::base::parse_json(state_text()).value();
  for (auto _ : state) {
    auto text = brv::base::write_json(value);
    benchmark::DoNotOptimize(text);
  }
}

void BM_LoadScriptRoad(benchmark::State& state) {
  for (auto _ : state) {
    auto s = vm::VmSaveState::read_json(state_text());
    // Restores into the shared game each iteration. The state restored is the one state_text was
    // taken from.
    if (!s || !game().machine.restore_state(*s, game().rt)) state.SkipWithError("load failed");
  }
}

void BM_LoadHostRoad(benchmark::State& state) {
  for (auto _ : state) {
    auto value = brv::base::parse_json(state_text());
    // The parse result is dereferenced without a check.
    auto s = vm::VmSaveState::from_json_value(*value);
    if (!s || !game().machine.restore_state(*s, game().rt)) state.SkipWithError("load failed");
  }
}

void BM_ParseBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto value = brv::base::parse_json(state_text());
    benchmark::DoNotOptimize(value);
  }
}

// A save file of the state, written by the script road's GameSave into a fresh directory that
// is removed at exit.
constexpr std::int32_t kGameSlot = 3;
const std::string& game_file_text() {
  // Declared before text, so it is built first and destroyed after it.
  static const brv::test_support::TempDir dir;
  static const std::string text = [] {
    // Points the runtime's saves at the temporary directory. That stays in effect for the GameLoad
    // benchmark.
    game().rt.save_root = dir.path().string();
    const std::string& state = state_text();
    if (!game().rt.save_game(kGameSlot, "title",
                             {reinterpret_cast<const std::uint8_t*>(state.data()), state.size()})) {
      std::abort();
    }
    game().rt.forget_save_slot(kGameSlot);
    // Reads back the file that save_game wrote, so the baseline parses exactly the bytes on disk.
    std::ifstream in(dir.path() / brv::runtime::save_file_name(kGameSlot), std::ios::binary);
    std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (t.empty()) std::abort();
    return t;
  }();
  return text;
}

void BM_GameLoadScriptRoad(benchmark::State& state) {
  (void)game_file_text();
  for (auto _ : state) {
    // The slot is forgotten before every load, as after the save, so each iteration starts from
    // the same slot state.
    game().rt.forget_save_slot(kGameSlot);
    auto bytes = game().rt.load_game_state(kGameSlot);
    // Both layers of the result are checked. The loop stops on the first miss instead of skipping
    // on each iteration.
    if (!bytes || !*bytes) {
      state.SkipWithError("no save");
      break;
    }
    const auto& b = **bytes;
    // The loaded bytes are viewed as characters for the typed reader, without a copy.
    auto s = vm::VmSaveState::read_json({reinterpret_cast<const char*>(b.data()), b.size()});
    if (!s || !game().machine.restore_state(*s, game().rt)) state.SkipWithError("load failed");
  }
  state.counters["bytes"] = static_cast<double>(game_file_text().size());
}

void BM_ParseFileBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto value = brv::base::parse_json(game_file_text());
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_SaveScriptRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHostRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScriptRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHostRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameLoadScriptRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFileBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Also builds the game and the state text before any benchmark starts, so that setup is never
  // timed.
  fmt::print("state: {} bytes of JSON text\n", state_text().size());
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "save, script road", "BM_SaveScriptRoad", "BM_WriteBaseline", "base::write_json",
                          kAim);
  brv::bench::print_ratio(reporter, "save, host road", "BM_SaveHostRoad", "BM_WriteBaseline", "base::write_json", kAim);
  brv::bench::print_ratio(reporter, "load, script road", "BM_LoadScriptRoad", "BM_ParseBaseline", "base::parse_json",
                          kAim);
  brv::bench::print_ratio(reporter, "load, host road", "BM_LoadHostRoad", "BM_ParseBaseline", "base::parse_json", kAim);
  brv::bench::print_ratio(reporter, "GameLoad, script road", "BM_GameLoadScriptRoad", "BM_ParseFileBaseline",
                          "base::parse_json of the file", kAim);
  // Exits with 1 if the reporter is not complete. No allocation check is made here.
  return reporter.complete() ? 0 : 1;
}
