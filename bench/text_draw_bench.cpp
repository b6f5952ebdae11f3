// Benchmarks of drawing laid-out text and of the text-layout snapshot, each against a baseline
// taken in the same run:
// - blend_glyph_coverage of one 256 × 256 glyph-like coverage mask in a solid colour against
//   pixman compositing the same solid colour OVER the destination through the same a8 mask, on
//   an opaque destination, and on a half-transparent one restored before every pass (the
//   restore, a copy of the 256 × 256 area, is made on both sides);
// - draw_text_layout of 200 glyphs at 32 px with shadow, outline width 2 and bold against
//   pixman compositing the same 23 masks per glyph (shadow, 20 outline offsets, body, bold);
// - TextLayoutSnapshot::publish of 3 blocks and 300 clusters against FNV-1a over the same bytes
//   the content hash reads;
// - a cached copy_json against a memcpy of the document.
// Pixman works on premultiplied alpha and the engine on straight alpha, so the comparison is of
// work per pixel. Allocations inside the timed drawing are counted; there must be none.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brenvoria/base/hash.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/test_support/alloc_probe.h"
#include "brenvoria/text/draw.h"
#include "brenvoria/text/snapshot.h"
#include "ratio_reporter.h"

namespace {

using brv::render::Color;
using brv::render::pack_rgba;
using brv::render::RgbaSurface;

// Summed from the opaque blend and the layout draw benchmarks only; main exits with 1 unless it is
// still 0 after every run.
std::uint64_t g_allocations = 0;

// A glyph-like coverage bitmap: a ring with anti-aliased edges, so that about half the pixels
// are empty, a third fully covered and the rest partly.
std::vector<std::uint8_t> ring_mask(std::uint32_t w, std::uint32_t h, std::uint32_t stride) {
  // The buffer is stride × h bytes, all zero, so any bytes past w in each row stay empty coverage.
  std::vector<std::uint8_t> m(std::size_t{stride} * h, 0);
  const float cx = static_cast<float>(w) / 2.0f;
  const float cy = static_cast<float>(h) / 2.0f;
  // For a 256 × 256 mask the outer radius is 127.5 and the inner one 70.125.
  const float outer = std::min(cx, cy) - 0.5f;
  const float inner = outer * 0.55f;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Distance from the pixel's centre, hence the +0.5, to the mask's centre.
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // The nearer ring edge gives the coverage: at d = 127.5 it is 0.5, at d = 100 it clamps to
      // 1, and beyond 128 or below 69.625 it clamps to 0.
      const float c = std::clamp(std::min(outer - d, d - inner) + 0.5f, 0.0f, 1.0f);
      // Rounding to the nearest step maps 0.5 to 128 and 1 to 255.
      m[std::size_t{y} * stride + x] = static_cast<std::uint8_t>(std::lround(c * 255.0f));
    }
  return m;
}

// ---- blend_glyph_coverage -------------------------------------------------------------------

constexpr std::uint32_t kMaskSide = 256;
constexpr Color kText{250, 240, 200, 255};

// The destination colour is (40, 60, 90) at the given alpha over the whole 256 × 256 surface.
RgbaSurface blend_target(std::uint8_t alpha) {
  return std::move(*RgbaSurface::new_filled(kMaskSide, kMaskSide, pack_rgba(40, 60, 90, alpha)));
}

void BM_EngineBlendOpaque(benchmark::State& state) {
  const auto mask = ring_mask(kMaskSide, kMaskSide, kMaskSide);
  RgbaSurface dst = blend_target(255);
  // Counter read before the loop; the difference after it is what the scoped draws added.
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    {
      // The scope covers only the draw call; DoNotOptimize and ClobberMemory sit outside it.
      const brv::test_support::AllocationScope counting;
      brv::text::blend_glyph_coverage(dst, 0, 0, kMaskSide, kMaskSide, mask, kText.packed(), false);
    }
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  // Both allocation-counted benchmarks add here, so main sees their sum.
  g_allocations += brv::test_support::counted_allocations() - before;
}

void BM_EngineBlendTranslucent(benchmark::State& state) {
  const auto mask = ring_mask(kMaskSide, kMaskSide, kMaskSide);
  // The untouched copy each pass is restored from, so every blend starts from the same
  // half-transparent pixels.
  const RgbaSurface original = blend_target(128);
  RgbaSurface dst = original;
  for (auto _ : state) {
    // A 256 × 256 × 4 = 262,144-byte restore, timed just as on the pixman side.
    std::memcpy(dst.pixels().data(), original.data().data(), original.data().size());
    brv::text::blend_glyph_coverage(dst, 0, 0, kMaskSide, kMaskSide, mask, kText.packed(), false);
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
}

pixman_color_t pixman_colour(Color c) {
  // Premultiplied 16-bit channels.
  const auto pm = [&](std::uint32_t v) { return static_cast<std::uint16_t>((v * c.a + 127) / 255 * 257); };
  // Alpha is widened without premultiplying: 255 gives 65,535.
  return pixman_color_t{pm(c.r), pm(c.g), pm(c.b), static_cast<std::uint16_t>(c.a * 257)};
}

void pixman_blend(benchmark::State& state, std::uint8_t alpha) {
  auto mask_bits = ring_mask(kMaskSide, kMaskSide, kMaskSide);
  const std::uint32_t a = alpha;
  // Premultiplied destination pixel with red in the low byte, the a8b8g8r8 order; at alpha 128 the
  // channels are 20, 30, 45 and 128.
  const std::uint32_t px = ((40 * a + 127) / 255) | (((60 * a + 127) / 255) << 8) | (((90 * a + 127) / 255) << 16) |
                           (a << 24);
  const std::vector<std::uint32_t> original(std::size_t{kMaskSide} * kMaskSide, px);
  std::vector<std::uint32_t> dst_bits = original;
  // Pixman draws into dst_bits directly, so the vector must outlive the image, which is released
  // below before it.
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kMaskSide, kMaskSide, dst_bits.data(), kMaskSide * 4);
  // An a8 mask of 256 one-byte pixels per row, a stride that is already a multiple of 4.
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kMaskSide, kMaskSide,
                                                  reinterpret_cast<std::uint32_t*>(mask_bits.data()), kMaskSide);
  const pixman_color_t colour = pixman_colour(kText);
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  for (auto _ : state) {
    // Only the translucent case restores; the opaque case, like the engine's opaque benchmark,
    // blends over its previous result every pass.
    if (alpha != 255) std::memcpy(dst_bits.data(), original.data(), original.size() * 4);
    pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, dst, 0, 0, 0, 0, 0, 0, kMaskSide, kMaskSide);
    benchmark::DoNotOptimize(dst_bits.data());
    benchmark::ClobberMemory();
  }
  // Each image made above is released once.
  pixman_image_unref(solid);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
}
void BM_PixmanBlendOpaque(benchmark::State& state) { pixman_blend(state, 255); }
void BM_PixmanBlendTranslucent(benchmark::State& state) { pixman_blend(state, 128); }

// ---- draw_text_layout -----------------------------------------------------------------------

constexpr std::uint32_t kGlyphW = 20;  // a multiple of 4: pixman's a8 rows are word-aligned
constexpr std::uint32_t kGlyphH = 24;
// At 40 glyphs per row the 200 glyphs make 5 rows.
constexpr int kGlyphs = 200;
constexpr std::uint32_t kCanvasW = 1280;
constexpr std::uint32_t kCanvasH = 400;
constexpr Color kShadow{0, 0, 0, 160};
constexpr Color kOutline{20, 20, 40, 255};

// Top-left corner of a glyph's bitmap on the canvas.
struct Placed {
  std::int32_t x;
  std::int32_t top;
};

std::vector<Placed> glyph_places() {
  std::vector<Placed> out;
  // Glyph 41 lands at x 40, top 80; the last column's x is 1,180 and the last row's top 260, so
  // shadow and outline offsets stay inside the 1280 × 400 canvas.
  for (int i = 0; i < kGlyphs; ++i) out.push_back(Placed{10 + (i % 40) * 30, 20 + (i / 40) * 60});
  return out;
}

brv::render::TextLayout text_layout() {
  brv::render::TextLayout layout;
  // One mask, copied into every glyph.
  const auto mask = ring_mask(kGlyphW, kGlyphH, kGlyphW);
  for (const Placed& p : glyph_places()) {
    brv::render::LayoutGlyph g;
    g.coverage = mask;
    g.bitmap_width = kGlyphW;
    g.bitmap_height = kGlyphH;
    g.x = p.x;
    g.baseline_y = p.top + static_cast<std::int32_t>(kGlyphH);  // ymin 0: top = baseline − height
    g.size = 32.0f;
    g.colour = kText;
    g.shadow = true;
    g.shadow_dx = 2;
    g.shadow_dy = 2;
    g.shadow_colour = kShadow;
    g.outline = true;
    g.outline_width = 2;
    g.outline_colour = kOutline;
    g.bold = true;
    layout.glyphs.push_back(std::move(g));
  }
  return layout;
}

void BM_EngineDrawTextLayout(benchmark::State& state) {
  const brv::render::TextLayout layout = text_layout();
  // The same background as the pixman side's 0xFF3C1E1E, whose little-endian bytes read as red 30,
  // green 30, blue 60, alpha 255.
  RgbaSurface dst = std::move(*RgbaSurface::new_filled(kCanvasW, kCanvasH, pack_rgba(30, 30, 60, 255)));
  const std::uint64_t before = brv::test_support::counted_allocations();
  for (auto _ : state) {
    {
      const brv::test_support::AllocationScope counting;
      brv::text::draw_text_layout(layout, dst, 0, 0);
    }
    benchmark::DoNotOptimize(dst.pixels().data());
    benchmark::ClobberMemory();
  }
  g_allocations += brv::test_support::counted_allocations() - before;
}

void BM_PixmanDrawTextLayout(benchmark::State& state) {
  auto mask_bits = ring_mask(kGlyphW, kGlyphH, kGlyphW);
  std::vector<std::uint32_t> dst_bits(std::size_t{kCanvasW} * kCanvasH, 0xFF3C1E1Eu);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kCanvasW, kCanvasH, dst_bits.data(), kCanvasW * 4);
  pixman_image_t* mask =
      pixman_image_create_bits(PIXMAN_a8, kGlyphW, kGlyphH, reinterpret_cast<std::uint32_t*>(mask_bits.data()), kGlyphW);
  const pixman_color_t shadow_c = pixman_colour(kShadow), outline_c = pixman_colour(kOutline), body_c = pixman_colour(kText);
  pixman_image_t* shadow = pixman_image_create_solid_fill(&shadow_c);
  pixman_image_t* outline = pixman_image_create_solid_fill(&outline_c);
  pixman_image_t* body = pixman_image_create_solid_fill(&body_c);
  const auto places = glyph_places();
  // Composites the shared glyph mask at (x, y) in the given solid colour.
  auto draw = [&](pixman_image_t* src, std::int32_t x, std::int32_t y) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, x, y, kGlyphW, kGlyphH);
  };
  for (auto _ : state) {
    for (const Placed& p : places) {
      // Shadow offset of 2, 2, as in the layout's glyphs.
      draw(shadow, p.x + 2, p.top + 2);
      // The offsets within distance √5, excluding the centre, are 20: 4 at distance 1, 4
      // diagonals, 4 at distance 2 and 8 knight moves.
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= 5) draw(outline, p.x + dx, p.top + dy);
      // The body is drawn twice, the second one pixel to the right, for bold; with the shadow and
      // the outline that is 23 composites per glyph.
      draw(body, p.x, p.top);
      draw(body, p.x + 1, p.top);
    }
    benchmark::DoNotOptimize(dst_bits.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(body);
  pixman_image_unref(outline);
  pixman_image_unref(shadow);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
}

// ---- snapshot -------------------------------------------------------------------------------

constexpr int kBlocks = 3;
constexpr int kClustersPerBlock = 100;

// The variant moves x by at most 0.03 px, which the × 10 rounding of the hashed bytes leaves
// unchanged.
brv::text::TextBlockList snapshot_list(int variant) {
  brv::text::TextBlockList list;
  for (int b = 0; b < kBlocks; ++b) {
    std::string text;
    std::vector<brv::text::TextCluster> clusters;
    for (int k = 0; k < kClustersPerBlock; ++k) {
      // Start byte offset of the cluster; its end is the size after appending.
      const auto s = static_cast<std::uint32_t>(text.size());
      // Clusters where k is a multiple of 3 add 3 bytes, the others 1, so each block's text is 34
      // × 3 + 66 = 168 bytes.
      text += k % 3 == 0 ? "\xE3\x81\x82" : "a";
      clusters.push_back(brv::text::TextCluster{s, static_cast<std::uint32_t>(text.size()),
                                                 10.0f + 16.5f * static_cast<float>(k % 50) + 0.01f * static_cast<float>(variant % 4),
                                                 400.0f + 30.0f * static_cast<float>(k / 50 + b * 2), 16.5f, 27.6f});
    }
    // The block ids are block0, block1 and block2.
    list.upsert("block" + std::to_string(b), brv::text::TextRole::Dialogue, brv::text::WritingMode::Ltr, text,
                std::move(clusters));
  }
  return list;
}

// The bytes the content hash reads, laid out once.
std::vector<std::uint8_t> hashed_bytes(const brv::text::TextBlockList& list) {
  std::vector<std::uint8_t> out;
  // Appends v as 4 bytes, lowest byte first.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto text = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  // The same 1280 × 720 size that publish is given below.
  u32(1280);
  u32(720);
  u32(static_cast<std::uint32_t>(list.blocks().size()));
  for (const auto& b : list.blocks()) {
    text(b.block_id);
    // A 0xFF byte after each id.
    out.push_back(0xFF);
    text(brv::text::text_role_name(b.role));
    text(brv::text::writing_mode_name(b.writing_mode));
    text(b.utf8_text);
    u32(static_cast<std::uint32_t>(b.clusters.size()));
    for (const auto& c : b.clusters) {
      u32(c.s);
      u32(c.e);
      // Each float is stored as its tenths, rounded through int32: 27.6 becomes 276 and 16.5
      // becomes 165.
      for (float v : {c.x, c.y, c.w, c.h}) u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(v * 10.0f))));
    }
  }
  return out;
}

// Publishing a new list every frame: the lists are built ahead, outside the timing, and only
// consumed inside it. Positions move below a tenth of a pixel, so the revision holds.
void BM_SnapshotPublish(benchmark::State& state) {
  brv::text::TextLayoutSnapshot snap;
  std::vector<brv::text::TextBlockList> lists;
  std::size_t next = 0;
  for (auto _ : state) {
    // Once every prepared list has been consumed, 2,048 fresh ones are built with the clock
    // paused.
    if (next == lists.size()) {
      state.PauseTiming();
      lists.clear();
      for (int i = 0; i < 2048; ++i) lists.push_back(snapshot_list(i));
      next = 0;
      state.ResumeTiming();
    }
    // Each list is moved into publish and never used again.
    snap.publish(std::move(lists[next++]), 1280, 720);
  }
}

void BM_Fnv1aSameBytes(benchmark::State& state) {
  // Built from the variant-0 list, the same content the publish benchmark hashes.
  const auto bytes = hashed_bytes(snapshot_list(0));
  for (auto _ : state) {
    std::uint64_t h = brv::base::fnv1a64(bytes);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_SnapshotCopyCached(benchmark::State& state) {
  brv::text::TextLayoutSnapshot snap;
  snap.publish(snapshot_list(0), 1280, 720);
  // With no buffer and size 0, the return is taken as the document's length.
  const std::int32_t length = snap.copy_json(nullptr, nullptr, 0);
  // One byte beyond the reported length.
  std::vector<char> buf(static_cast<std::size_t>(length) + 1);
  for (auto _ : state) {
    std::int32_t r = snap.copy_json(nullptr, buf.data(), buf.size());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

void BM_MemcpyDocument(benchmark::State& state) {
  brv::text::TextLayoutSnapshot snap;
  snap.publish(snapshot_list(0), 1280, 720);
  const std::int32_t length = snap.copy_json(nullptr, nullptr, 0);
  std::vector<char> doc(static_cast<std::size_t>(length) + 1);
  (void)snap.copy_json(nullptr, doc.data(), doc.size());
  std::vector<char> buf(doc.size());
  for (auto _ : state) {
    // Copies length + 1 bytes, the same size as the buffer the cached copy is given.
    std::memcpy(buf.data(), doc.data(), doc.size());
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
}

// Each engine benchmark is registered beside its baseline.
BENCHMARK(BM_EngineBlendOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanBlendOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineBlendTranslucent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanBlendTranslucent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineDrawTextLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanDrawTextLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotPublish)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fnv1aSameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCopyCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyDocument)->Unit(benchmark::kMicrosecond);

// With an aim above 0 the line shows the aim and whether it is reached; with 0 it shows only both
// times and the ratio.
void print_text_ratio(const brv::bench::RatioReporter& r, const char* label, const char* engine, const char* base,
                 const char* base_name, double aim) {
  const double t = r.best(engine);
  const double b = r.best(base);
  // For example 120 over 80 gives 1.50, which reaches an aim of 1.5.
  const double ratio = t / b;
  if (aim > 0) {
    fmt::print("text {}: engine {:.2f} us, {} {:.2f} us, {:.2f} x (aim <= {:.1f}{})\n", label, t, base_name, b, ratio,
               aim, ratio <= aim ? ", reached" : "");
  } else {
    fmt::print("text {}: engine {:.2f} us, {} {:.2f} us, {:.2f} x\n", label, t, base_name, b, ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  // Exits with 1 if the benchmark run fails, before printing any ratio.
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  print_text_ratio(reporter, "blend_glyph_coverage 256x256, opaque target", "BM_EngineBlendOpaque", "BM_PixmanBlendOpaque",
              "pixman OVER solid through a8", 2.0);
  print_text_ratio(reporter, "blend_glyph_coverage 256x256, alpha-128 target (restore included)",
              "BM_EngineBlendTranslucent", "BM_PixmanBlendTranslucent", "pixman OVER solid through a8", 2.0);
  print_text_ratio(reporter, "draw_text_layout 200 glyphs, shadow + outline 2 + bold", "BM_EngineDrawTextLayout",
              "BM_PixmanDrawTextLayout", "pixman 23 mask composites per glyph", 1.5);
  // Aim 0: only the ratio is printed, with no target.
  print_text_ratio(reporter, "publish 3 blocks / 300 clusters", "BM_SnapshotPublish", "BM_Fnv1aSameBytes",
              "FNV-1a over the hashed bytes", 0);
  print_text_ratio(reporter, "copy_json cached", "BM_SnapshotCopyCached", "BM_MemcpyDocument", "memcpy of the document", 0);
  fmt::print("text draws: allocations {}\n", g_allocations);
  // Success needs both zero counted allocations and a complete reporter.
  return g_allocations == 0 && reporter.complete() ? 0 : 1;
}
