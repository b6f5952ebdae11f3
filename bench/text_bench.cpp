// Font benchmarks against bare FreeType in the same run: loading the two-face CJK collection
// (our load builds the glyph-index override table; the baseline opens the face and walks its
// character map once), cold rasterisation of 1,000 CJK glyphs at 32 px through the font set
// (the baseline loads and renders each glyph itself), and a warm choose_face hit (the baseline
// copies the cached coverage, which every hit returns).
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>
#include <vector>

#include "brenvoria/base/file.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_face.h"
#include "brenvoria/text/font_probe.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// First of kGlyphs consecutive code points, so the loops cover 0x4E00 through 0x51E7.
constexpr std::uint32_t kFirstCjk = 0x4E00;
constexpr int kGlyphs = 1000;

// The collection is read once on first use and shared by every benchmark; a read failure ends the
// program before any timing.
const std::shared_ptr<const brv::base::Bytes>& wqy_bytes() {
  static const auto bytes = [] {
    auto b = brv::base::read_file_capped(kWqy);
    if (!b) {
      fmt::print(stderr, "cannot read {}\n", kWqy);
      std::exit(1);
    }
    return std::make_shared<const brv::base::Bytes>(std::move(*b));
  }();
  return bytes;
}

// Each iteration loads face 0 again from the same bytes with default settings, so the override
// table is rebuilt every time.
void BM_LoadFontFace(benchmark::State& state) {
  const auto& bytes = wqy_bytes();
  for (auto _ : state) {
    auto face = brv::text::load_font_face(bytes, brv::text::FontLoadSettings{});
    benchmark::DoNotOptimize(face);
  }
}
BENCHMARK(BM_LoadFontFace)->Unit(benchmark::kMillisecond);

// The baseline also creates and frees its FreeType library inside the loop. The walk sums glyph
// indices so it cannot be dropped, and it stops when FreeType returns glyph index 0.
void BM_FreeTypeOpenAndWalk(benchmark::State& state) {
  const auto& bytes = wqy_bytes();
  for (auto _ : state) {
    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    FT_Face face = nullptr;
    FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &face);
    FT_UInt g = 0;
    std::uint64_t sum = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) sum += g;
    benchmark::DoNotOptimize(sum);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
}
BENCHMARK(BM_FreeTypeOpenAndWalk)->Unit(benchmark::kMillisecond);

// The set is created once on the heap and never freed, and the font root is set before it exists;
// if the labelled font cannot be added, the program exits.
brv::text::FontSet& cjk_set() {
  static brv::text::FontSet* set = [] {
    brv::text::set_font_root("/nonexistent-font-root");
    auto* s = new brv::text::FontSet();
    if (!s->add_labelled_font("wqy", kWqy)) std::exit(1);
    return s;
  }();
  return *set;
}

void BM_ColdRasterise(benchmark::State& state) {
  auto& set = cjk_set();
  for (auto _ : state) {
    // Clearing the caches on each pass makes all 1,000 choose_face calls rasterise from scratch.
    set.clear_caches();
    for (int i = 0; i < kGlyphs; ++i) {
      auto g = set.choose_face(kFirstCjk + static_cast<std::uint32_t>(i), 32.0f);
      benchmark::DoNotOptimize(g);
    }
  }
}
BENCHMARK(BM_ColdRasterise)->Unit(benchmark::kMillisecond);

void BM_FreeTypeRender(benchmark::State& state) {
  const auto& bytes = wqy_bytes();
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  FT_Face face = nullptr;
  FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &face);
  // 32 * 64 is 32 pt in 26.6 fixed point, which is 32 px at 72 dpi and matches the font set's
  // size.
  FT_Set_Char_Size(face, 0, 32 * 64, 72, 72);
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
      FT_Load_Char(face, kFirstCjk + static_cast<FT_ULong>(i), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeRender)->Unit(benchmark::kMillisecond);

void BM_WarmChooseFace(benchmark::State& state) {
  auto& set = cjk_set();
  (void)set.choose_face(0x4E2D, 32.0f);
  for (auto _ : state) {
    auto g = set.choose_face(0x4E2D, 32.0f);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_WarmChooseFace);

void BM_CopyCoverage(benchmark::State& state) {
  auto& set = cjk_set();
  const auto glyph = set.choose_face(0x4E2D, 32.0f);
  for (auto _ : state) {
    // Copies the coverage of the same cached glyph, which is the work the warm-hit comparison uses
    // as its yardstick.
    std::vector<std::uint8_t> copy = glyph->coverage;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyCoverage);

}  // namespace

// Each ratio pairs our path with its FreeType or copy baseline under its own aim; exits with 1 if
// running fails or the reporter is not complete.
int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "load wqy-microhei.ttc face 0", "BM_LoadFontFace", "BM_FreeTypeOpenAndWalk",
              "FreeType's open plus one character-map walk", 2.0);
  brv::bench::print_ratio(reporter, "cold rasterisation of 1,000 CJK glyphs at 32 px", "BM_ColdRasterise", "BM_FreeTypeRender",
              "FreeType's own load-and-render loop", 1.2);
  brv::bench::print_ratio(reporter, "warm choose_face hit", "BM_WarmChooseFace", "BM_CopyCoverage", "copying its coverage", 3.0);
  return reporter.complete() ? 0 : 1;
}
