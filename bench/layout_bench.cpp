// Text layout benchmarks, each against a baseline in the same run: a warm layout_text of a
// 200-character Japanese message at 32 px and of 500 characters of word-wrapped Latin, each
// against HarfBuzz shaping the same text with a cached font; and a 200-character Latin
// paragraph forced through the shaping path against the simple path on the same text; and a
// translated text of the largest size a host may submit, laid out as a text box lays out a
// translation, against a line of ordinary length, per byte; and long texts of 1,000 to 8,000
// Latin and Japanese characters, each per character against the 1,000-character text.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <hb.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/text/layout.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace r = brv::render;

constexpr const char* kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string repeat_to(const std::string& unit, std::size_t code_points) {
  std::string out;
  std::size_t n = 0;
  for (std::size_t i = 0; n < code_points; i = (i + 1) % unit.size()) {
    const auto c = static_cast<unsigned char>(unit[i]);
    if ((c & 0xC0) != 0x80) {
      if (n == code_points) break;
      ++n;
    }
    out.push_back(unit[i]);
  }
  // Finish a character cut at the end.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0) out.pop_back();
  return out;
}

constexpr const char* kJapaneseUnit = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。「何でも薄暗い」";
const std::string& japanese() {
  static const std::string s = repeat_to(kJapaneseUnit, 200);
  return s;
}
const std::string& japanese(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto [it, fresh] = cache.try_emplace(n);
  if (fresh) it->second = repeat_to(kJapaneseUnit, n);
  return it->second;
}
const std::string& latin(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto [it, fresh] = cache.try_emplace(n);
  if (fresh) it->second = repeat_to("The quick brown fox jumps over the lazy dog, and keeps running. ", n);
  return it->second;
}

// A font set whose primary face is the given file, made under the empty font root below.
struct Fonts {
  brv::text::FontSet set;
  explicit Fonts(const char* path) {
    if (!fs::exists(path)) {
      fmt::print(stderr, "{} is missing\n", path);
      std::exit(1);
    }
    if (!set.load_custom_font(std::string(path), false)) std::exit(1);
  }
};

// An empty font root, so no machine font is searched; removed at exit.
struct EmptyRoot {
  brv::test_support::TempDir dir;
  EmptyRoot() { brv::text::set_font_root(dir.path()); }
};

void empty_root() { static const EmptyRoot root; }

Fonts& japanese_fonts() {
  empty_root();
  static Fonts f(kWqy);
  return f;
}
Fonts& latin_fonts() {
  empty_root();
  static Fonts f(kDejaVu);
  return f;
}

r::TextRun run(const std::string& text, float size) {
  r::TextRunStyle st;
  st.size = size;
  st.colour = {255, 255, 255, 255};
  return {r::TextRun::Text{text, std::nullopt, st}};
}

r::TextLayoutStyle box(std::uint32_t width, bool forced = false) {
  r::TextLayoutStyle s = r::TextLayoutStyle::plain();
  s.wrap = true;
  s.max_width = width;
  s.force_shaping = forced;
  return s;
}

void BM_LayoutJapanese(benchmark::State& state) {
  auto& f = japanese_fonts();
  const std::vector<r::TextRun> runs{run(japanese(), 32.0f)};
  const auto style = box(960);
  (void)brv::text::layout_text(runs, f.set, style);
  for (auto _ : state) benchmark::DoNotOptimize(brv::text::layout_text(runs, f.set, style));
}
BENCHMARK(BM_LayoutJapanese)->Unit(benchmark::kMicrosecond);

void BM_LayoutLatin500(benchmark::State& state) {
  auto& f = latin_fonts();
  const std::vector<r::TextRun> runs{run(latin(500), 24.0f)};
  const auto style = box(800);
  (void)brv::text::layout_text(runs, f.set, style);
  for (auto _ : state) benchmark::DoNotOptimize(brv::text::layout_text(runs, f.set, style));
}
BENCHMARK(BM_LayoutLatin500)->Unit(benchmark::kMicrosecond);

// HarfBuzz shaping the same text with a cached font (and a reused buffer).
void hb_baseline(benchmark::State& state, const char* path, const std::string& text) {
  hb_blob_t* blob = hb_blob_create_from_file(path);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buf));
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
void BM_HarfBuzzJapanese(benchmark::State& state) { hb_baseline(state, kWqy, japanese()); }
BENCHMARK(BM_HarfBuzzJapanese)->Unit(benchmark::kMicrosecond);
void BM_HarfBuzzLatin500(benchmark::State& state) { hb_baseline(state, kDejaVu, latin(500)); }
BENCHMARK(BM_HarfBuzzLatin500)->Unit(benchmark::kMicrosecond);

void BM_LatinShapingPath(benchmark::State& state) {
  auto& f = latin_fonts();
  const std::vector<r::TextRun> runs{run(latin(200), 24.0f)};
  const auto style = box(800, state.range(0) != 0);
  (void)brv::text::layout_text(runs, f.set, style);
  for (auto _ : state) benchmark::DoNotOptimize(brv::text::layout_text(runs, f.set, style));
}
BENCHMARK(BM_LatinShapingPath)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A translation as the text box lays it out: wrapped and forced through the shaping path, in a
// 600-pixel box. Arg: the text's size in bytes (Latin, so bytes and characters agree).
constexpr std::size_t kOrdinaryLineBytes = 256;
void BM_TranslatedText(benchmark::State& state) {
  auto& f = latin_fonts();
  const std::vector<r::TextRun> runs{run(latin(static_cast<std::size_t>(state.range(0))), 24.0f)};
  const auto style = box(600, true);
  (void)brv::text::layout_text(runs, f.set, style);
  for (auto _ : state) benchmark::DoNotOptimize(brv::text::layout_text(runs, f.set, style));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TranslatedText)
    ->Arg(static_cast<std::int64_t>(kOrdinaryLineBytes))
    ->Arg(static_cast<std::int64_t>(brv::base::limits::kMaxTranslatedTextBytes))
    ->Unit(benchmark::kMicrosecond);

// Long texts in a 960-pixel box at 24 px, wrapped; Arg: characters. Per character against
// the 1,000-character text of the same script.
constexpr std::int64_t kLongTextBase = 1000;
constexpr std::int64_t kLongTextLengths[] = {1000, 2000, 4000, 8000};
void long_text(benchmark::State& state, Fonts& f, const std::string& text) {
  const std::vector<r::TextRun> runs{run(text, 24.0f)};
  const auto style = box(960);
  (void)brv::text::layout_text(runs, f.set, style);
  for (auto _ : state) benchmark::DoNotOptimize(brv::text::layout_text(runs, f.set, style));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
void BM_LongLatin(benchmark::State& state) {
  long_text(state, latin_fonts(), latin(static_cast<std::size_t>(state.range(0))));
}
void BM_LongJapanese(benchmark::State& state) {
  long_text(state, japanese_fonts(), japanese(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LongLatin)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongJapanese)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void print_per_char(brv::bench::RatioReporter& reporter, const char* name, const char* label) {
  const double base = reporter.best(fmt::format("{}/{}", name, kLongTextBase)) / static_cast<double>(kLongTextBase);
  for (const std::int64_t n : kLongTextLengths) {
    const double per_char = reporter.best(fmt::format("{}/{}", name, n)) / static_cast<double>(n);
    fmt::print("layout of {} {} characters: {:.3f} us per character, {:.2f} x the cost per character of {} "
               "(aim <= 1.25)\n",
               n, label, per_char, per_char / base, kLongTextBase);
  }
}

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "warm layout_text, 200 Japanese characters at 32 px", "BM_LayoutJapanese",
                          "BM_HarfBuzzJapanese", "HarfBuzz shaping the text with a cached font", 10.0);
  brv::bench::print_ratio(reporter, "warm layout_text, 500 characters of word-wrapped Latin", "BM_LayoutLatin500",
                          "BM_HarfBuzzLatin500", "HarfBuzz shaping the text with a cached font", 10.0);
  brv::bench::print_ratio(reporter, "200 Latin characters through the shaping path", "BM_LatinShapingPath/1",
                          "BM_LatinShapingPath/0", "the simple path on the same text", 10.0);
  {
    const std::string line = fmt::format("BM_TranslatedText/{}", kOrdinaryLineBytes);
    const std::string capped = fmt::format("BM_TranslatedText/{}", brv::base::limits::kMaxTranslatedTextBytes);
    const double per_byte_line = reporter.best(line) / static_cast<double>(kOrdinaryLineBytes);
    const double per_byte_capped =
        reporter.best(capped) / static_cast<double>(brv::base::limits::kMaxTranslatedTextBytes);
    fmt::print("translated text at the {}-byte cap, per byte: {:.2f} x the time per byte of a {}-byte line "
               "(aim <= 1.50; the whole text {:.3f} ms)\n",
               brv::base::limits::kMaxTranslatedTextBytes, per_byte_capped / per_byte_line, kOrdinaryLineBytes,
               reporter.best(capped) / 1000.0);
  }
  fmt::print("warm layout_text, 200 Japanese characters at 32 px: {:.3f} ms (aim <= 0.3 ms)\n",
             reporter.best("BM_LayoutJapanese") / 1000.0);
  print_per_char(reporter, "BM_LongLatin", "Latin");
  print_per_char(reporter, "BM_LongJapanese", "Japanese");
  return reporter.complete() ? 0 : 1;
}
