// Complex-script shaping against HarfBuzz plus FreeType in the same run: shape_complex_run of
// a 40-character Devanagari line and of a mixed Arabic and Latin line at 24 px (the baseline
// shapes the same pieces with a cached hb_font and renders the same glyphs with FreeType into
// a canvas), and measure_complex_run against hb_shape alone; and a steady frame's widget
// overlay holding one translated Thai button, against drawing the same button with its caption
// laid out beforehand, counting the layouts and the font search's file checks of each steady
// frame. The Noto fonts sit under their Android names in a scratch font root, as the
// engine finds them on a device.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/draw.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/text/layout.h"
#include "brenvoria/text/widget_overlay.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

constexpr float kSize = 24.0f;
const fs::path kNoto = "/usr/share/fonts/truetype/noto";
// 40 characters of Devanagari.
const std::string kDevanagari = "नमस्ते दुनिया आप कैसे हैं मैं ठीक हूँ धन्यवाद";
const std::string kMixed = "Hello مرحبا بالعالم and سلام again";

// Links of other names than fonts' in a translation folder, for the kept-search benchmark.
constexpr int kOtherLinks = 1000;

// A scratch root with the fonts copied in at their Android names, removed at exit.
struct Root {
  fs::path dir;
  Root() {
    dir = fs::temp_directory_path() / fmt::format("brv-shaping-bench-{}", ::getpid());
    fs::create_directories(dir / "system/fonts");
    for (const char* name : {"NotoSansDevanagari-Regular.ttf", "NotoSansArabic-Regular.ttf", "NotoSans-Regular.ttf",
                             "NotoSansThai-Regular.ttf"}) {
      if (!fs::exists(kNoto / name)) {
        fmt::print(stderr, "fonts-noto-core is not installed ({})\n", name);
        std::exit(1);
      }
      // Copies, not links: a device's font folders hold the files themselves, and the search
      // stamps what every link with a font file's name in a searched folder names on each call.
      fs::copy_file(kNoto / name, dir / "system/fonts" / name);
    }
    brv::text::set_font_root(dir);
    // Two translation folders, one empty and one holding kOtherLinks links of names no search
    // reads (notes beside the fonts).
    fs::create_directories(dir / "translation/plain");
    fs::create_directories(dir / "translation/notes");
    plain.translation_font_dirs = {(dir / "translation/plain").string()};
    notes.translation_font_dirs = {(dir / "translation/notes").string()};
    { std::ofstream(dir / "translation/note.txt") << "x"; }
    for (int i = 0; i < kOtherLinks; ++i) {
      fs::create_symlink(dir / "translation/note.txt", dir / "translation/notes" / fmt::format("note{:04}.txt", i));
    }
    // The folders were just made, and the search keeps no answer until they have settled: wait
    // for that, as a device's font folders have long since. Folders dated in the future (a
    // clock set back) would never settle: past the margin and a little more the benchmarks
    // start anyway and say what they then measure.
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::nanoseconds(brv::base::kPathStampSettleNanos) + std::chrono::seconds(2);
    const brv::text::FontSettingsSnapshot none;
    const auto settled = [&] {
      for (const auto* settings : {&none, &translation(0), &translation(kOtherLinks)}) {
        if (!brv::text::script_font_folders(*settings).settled) return false;
      }
      return true;
    };
    while (!settled()) {
      if (std::chrono::steady_clock::now() > give_up) {
        fmt::print(stderr,
                   "the font root's folders have not settled (times in the future?): no answer is kept, every "
                   "call searches\n");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Settings with one translation folder: the empty one, or the one with `links` other links.
  [[nodiscard]] const brv::text::FontSettingsSnapshot& translation(int links) const {
    return links == 0 ? plain : notes;
  }
  brv::text::FontSettingsSnapshot plain;
  brv::text::FontSettingsSnapshot notes;
  ~Root() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Root& root() {
  static Root r;
  return r;
}

// One piece for the baseline: its own FreeType face and a cached hb_font over it.
struct BasePiece {
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
  std::string text;
  bool rtl = false;
};

struct Baseline {
  FT_Library lib = nullptr;
  std::vector<BasePiece> pieces;
  explicit Baseline(const std::vector<std::tuple<const char*, std::string, bool>>& spec) {
    FT_Init_FreeType(&lib);
    for (const auto& [file, text, rtl] : spec) {
      BasePiece p;
      FT_New_Face(lib, (kNoto / file).c_str(), 0, &p.face);
      FT_Set_Char_Size(p.face, 0, static_cast<FT_F26Dot6>(kSize * 64), 72, 72);
      p.font = hb_ft_font_create_referenced(p.face);
      hb_ot_font_set_funcs(p.font);
      p.text = text;
      p.rtl = rtl;
      pieces.push_back(p);
    }
  }
  ~Baseline() {
    for (auto& p : pieces) {
      hb_font_destroy(p.font);
      FT_Done_Face(p.face);
    }
    FT_Done_FreeType(lib);
  }

  float shape(hb_buffer_t* buf, const BasePiece& p) const {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, p.text.data(), static_cast<int>(p.text.size()), 0, static_cast<int>(p.text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_buffer_set_direction(buf, p.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_shape(p.font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    float adv = 0;
    for (unsigned i = 0; i < n; ++i) adv += static_cast<float>(pos[i].x_advance) / 64.0f;
    return adv;
  }

  // Shapes every piece and renders its glyphs into a canvas by maximum.
  std::size_t render(hb_buffer_t* buf, std::vector<std::uint8_t>& canvas, int width, int height) const {
    std::fill(canvas.begin(), canvas.end(), 0);
    float pen = 12;
    const int baseline = height * 2 / 3;
    for (const auto& p : pieces) {
      shape(buf, p);
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
      for (unsigned i = 0; i < n; ++i) {
        if (FT_Load_Glyph(p.face, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            FT_Render_Glyph(p.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
          const FT_Bitmap& bm = p.face->glyph->bitmap;
          const int x0 = static_cast<int>(pen + static_cast<float>(pos[i].x_offset) / 64.0f) + p.face->glyph->bitmap_left;
          const int y0 = baseline - static_cast<int>(static_cast<float>(pos[i].y_offset) / 64.0f) - p.face->glyph->bitmap_top;
          for (unsigned r = 0; r < bm.rows; ++r) {
            const int y = y0 + static_cast<int>(r);
            if (y < 0 || y >= height) continue;
            for (unsigned c = 0; c < bm.width; ++c) {
              const int x = x0 + static_cast<int>(c);
              if (x < 0 || x >= width) continue;
              auto& dst = canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
              dst = std::max(dst, bm.buffer[r * static_cast<unsigned>(bm.pitch) + c]);
            }
          }
        }
        pen += static_cast<float>(pos[i].x_advance) / 64.0f;
      }
    }
    return canvas.size();
  }
};

const Baseline& devanagari_baseline() {
  static const Baseline b({{"NotoSansDevanagari-Regular.ttf", kDevanagari, false}});
  return b;
}
const Baseline& mixed_baseline() {
  static const Baseline b({{"NotoSans-Regular.ttf", "Hello ", false},
                           {"NotoSansArabic-Regular.ttf", "مرحبا بالعالم", true},
                           {"NotoSans-Regular.ttf", " and ", false},
                           {"NotoSansArabic-Regular.ttf", "سلام", true},
                           {"NotoSans-Regular.ttf", " again", false}});
  return b;
}

void BM_ShapeComplexRun(benchmark::State& state, const std::string* text) {
  root();
  (void)brv::text::shape_complex_run(*text, false, kSize, 1.0f);  // warm the face cache
  for (auto _ : state) {
    auto r = brv::text::shape_complex_run(*text, false, kSize, 1.0f);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_ShapeComplexRun, devanagari, &kDevanagari)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ShapeComplexRun, mixed, &kMixed)->Unit(benchmark::kMicrosecond);

void BM_HarfBuzzFreeType(benchmark::State& state, const Baseline* (*get)()) {
  const Baseline& b = *get();
  hb_buffer_t* buf = hb_buffer_create();
  std::vector<std::uint8_t> canvas(1024 * 64);
  for (auto _ : state) benchmark::DoNotOptimize(b.render(buf, canvas, 1024, 64));
  hb_buffer_destroy(buf);
}
const Baseline* devanagari_ptr() { return &devanagari_baseline(); }
const Baseline* mixed_ptr() { return &mixed_baseline(); }
BENCHMARK_CAPTURE(BM_HarfBuzzFreeType, devanagari, devanagari_ptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HarfBuzzFreeType, mixed, mixed_ptr)->Unit(benchmark::kMicrosecond);

void BM_MeasureComplexRun(benchmark::State& state) {
  root();
  (void)brv::text::measure_complex_run(kDevanagari, false, kSize, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(brv::text::measure_complex_run(kDevanagari, false, kSize, 1.0f));
}
BENCHMARK(BM_MeasureComplexRun)->Unit(benchmark::kMicrosecond);

void BM_HarfBuzzShape(benchmark::State& state) {
  const Baseline& b = devanagari_baseline();
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) benchmark::DoNotOptimize(b.shape(buf, b.pieces[0]));
  hb_buffer_destroy(buf);
}
BENCHMARK(BM_HarfBuzzShape)->Unit(benchmark::kMicrosecond);

// One translated Thai button, as the runtime's frame draws it over the composed picture.
const std::string kThaiCaption = "เริ่มเกมใหม่";
brv::render::SceneNode thai_button() {
  brv::render::ButtonNode b;
  b.caption = kThaiCaption;
  b.style.size = 20.0f;
  b.style.colour = {255, 255, 255, 255};
  b.language = "th";
  b.translated = true;
  b.normal_colour = 0xFF303030u;
  b.frame_colour = 0xFFFFFFFFu;
  brv::render::SceneNode node;
  node.name = "start";
  node.kind = std::move(b);
  node.x = 40;
  node.y = 30;
  node.width = 200;
  node.height = 48;
  return node;
}
constexpr std::uint32_t kFrameWidth = 320;
constexpr std::uint32_t kFrameHeight = 120;

// Layouts and file checks per steady frame, the first frame left out.
double g_overlay_layouts = 0;
double g_overlay_file_checks = 0;

void BM_OverlayThaiButton(benchmark::State& state) {
  root();
  brv::text::FontSet fonts;
  brv::text::WidgetTextCache cache;
  const brv::render::SceneNode node = thai_button();
  auto frame = *brv::render::RgbaSurface::new_filled(kFrameWidth, kFrameHeight, 0);
  brv::text::draw_widget_overlay(node, frame, fonts, cache);  // the first frame lays out
  const std::uint64_t layouts = cache.layouts();
  const std::uint64_t checks = brv::text::script_font_file_checks();
  for (auto _ : state) {
    brv::text::draw_widget_overlay(node, frame, fonts, cache);
    benchmark::DoNotOptimize(frame.pixel(0, 0));
  }
  const auto frames = static_cast<double>(state.iterations());
  g_overlay_layouts = static_cast<double>(cache.layouts() - layouts) / frames;
  g_overlay_file_checks = static_cast<double>(brv::text::script_font_file_checks() - checks) / frames;
  state.counters["layouts_per_frame"] = g_overlay_layouts;
  state.counters["file_checks_per_frame"] = g_overlay_file_checks;
}
BENCHMARK(BM_OverlayThaiButton)->Unit(benchmark::kMicrosecond);

// The same button drawn each time, its fill, frame and the caption from a layout made once.
void BM_DrawLaidOutCaption(benchmark::State& state) {
  root();
  brv::text::FontSet fonts;
  brv::render::TextLayoutStyle st;
  st.wrap = true;
  st.line_spacing = 6;
  st.ruby_gap = 1;
  st.word_wrap = true;
  st.language = "th";
  st.align = brv::render::TextAlign::Centre;
  st.max_width = 192;
  st.max_height = 44;
  st.force_shaping = true;
  const brv::render::SceneNode node = thai_button();
  const auto& b = std::get<brv::render::ButtonNode>(node.kind);
  const auto layout = brv::text::layout_text({{brv::render::TextRun::Text{b.caption, b.font_name, b.style}}}, fonts, st);
  auto frame = *brv::render::RgbaSurface::new_filled(kFrameWidth, kFrameHeight, 0);
  const brv::render::Rect box{node.x, node.y, node.width, node.height};
  for (auto _ : state) {
    frame.fill_rect(box, b.normal_colour);
    frame.stroke_rect(box, 1, b.frame_colour);
    brv::text::draw_text_layout(layout, frame, 44, 30);
    benchmark::DoNotOptimize(frame.pixel(0, 0));
  }
}
BENCHMARK(BM_DrawLaidOutCaption)->Unit(benchmark::kMicrosecond);

// A kept script-font search (three Thai characters, every answer kept) with a translation
// folder that holds no links, or kOtherLinks links whose names no search reads.
void BM_KeptSearchBesideOtherLinks(benchmark::State& state) {
  const brv::text::FontSettingsSnapshot& settings = root().translation(static_cast<int>(state.range(0)));
  const std::string thai = "ไทย";
  (void)brv::text::find_script_font(thai, false, settings);
  for (auto _ : state) benchmark::DoNotOptimize(brv::text::find_script_font(thai, false, settings));
}
BENCHMARK(BM_KeptSearchBesideOtherLinks)->Arg(0)->Arg(kOtherLinks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  brv::bench::print_ratio(reporter, "shape_complex_run, 40 Devanagari characters at 24 px", "BM_ShapeComplexRun/devanagari",
                          "BM_HarfBuzzFreeType/devanagari", "HarfBuzz with a cached font plus FreeType rendering", 1.5);
  brv::bench::print_ratio(reporter, "shape_complex_run, mixed Arabic and Latin at 24 px", "BM_ShapeComplexRun/mixed",
                          "BM_HarfBuzzFreeType/mixed", "HarfBuzz with cached fonts plus FreeType rendering", 1.5);
  brv::bench::print_ratio(reporter, "measure_complex_run, the Devanagari line", "BM_MeasureComplexRun",
                          "BM_HarfBuzzShape", "hb_shape alone with a cached font", 1.3);
  brv::bench::print_ratio(reporter, "a steady frame's overlay, one translated Thai button", "BM_OverlayThaiButton",
                          "BM_DrawLaidOutCaption", "drawing the button with a caption laid out beforehand", 1.5);
  brv::bench::print_ratio(reporter, "a kept script-font search beside 1,000 links of other names",
                          "BM_KeptSearchBesideOtherLinks/1000", "BM_KeptSearchBesideOtherLinks/0",
                          "the same search with no links in the folder", 3.0);
  fmt::print("a steady frame's overlay, one translated Thai button: {:.2f} layouts and {:.2f} file checks per frame "
             "(aim 0 and 0)\n",
             g_overlay_layouts, g_overlay_file_checks);
  return reporter.complete() ? 0 : 1;
}
