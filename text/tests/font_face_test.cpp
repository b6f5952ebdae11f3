// Loading faces: the CFF2 refusal, the override table against real and disagreeing fonts and
// against its plain per-code-point reading on every font at hand, collections, refusals with
// the rasteriser's texts, glyph lookup, rasterisation and metrics.
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font_face.h"
#include "font_test_support.h"

namespace brv::text {
namespace {

using testing::box_font;

FaceHandle load(const std::filesystem::path& p, std::uint32_t index = 0) {
  auto face = load_font_face(test_support::read_file(p), FontLoadSettings{index, 40.0f, false});
  EXPECT_TRUE(face.has_value()) << p << ": " << (face ? "" : face.error());
  return face ? *face : nullptr;
}

TEST(LoadFontFace, RefusesCff2BeforeRasterising) {
  auto face = load_font_face(test_support::read_file(box_font("box_cff2.otf")), {});
  ASSERT_FALSE(face.has_value());
  EXPECT_EQ(face.error(), kCff2RefusalText);
}

TEST(LoadFontFace, OverrideTable) {
  // Parser and rasteriser agree everywhere on a real font.
  auto dejavu = load(testing::kDejaVu);
  ASSERT_TRUE(dejavu);
  EXPECT_TRUE(dejavu->override_table().empty());
  EXPECT_GT(dejavu->glyph_index('A'), 0);

  // (3,1) maps A B C to their boxes, (3,10) maps A, B to C's box, and D. The rasteriser reads
  // (3,10); the parser's first-in-order lookup differs on B and C only.
  auto disagree = load(box_font("box_disagree.ttf"));
  ASSERT_TRUE(disagree);
  const std::vector<GlyphOverride> expected = {{'B', 2}, {'C', 3}};
  EXPECT_EQ(std::vector<GlyphOverride>(disagree->override_table().begin(), disagree->override_table().end()),
            expected);
  EXPECT_EQ(disagree->glyph_index('A'), 1);
  EXPECT_EQ(disagree->glyph_index('B'), 2);
  EXPECT_EQ(disagree->glyph_index('C'), 3);
  EXPECT_EQ(disagree->glyph_index('D'), 4);
  EXPECT_EQ(disagree->glyph_index('E'), 0);

  // A CFF-outline font loads with an empty table too.
  auto cff = load(box_font("box_cff.otf"));
  ASSERT_TRUE(cff);
  EXPECT_TRUE(cff->override_table().empty());
  EXPECT_GT(cff->glyph_index('x'), 0);
}

// The override table by its definition, read plainly code point by code point: the parser's
// glyph for a code point is that of the first Unicode subtable, in table order, whose walk maps
// it; the table holds each code point where the rasteriser's own lookup answers otherwise, with
// the parser's glyph, and then each one where the rasteriser's own map (when it is none of
// those subtables) walks to another glyph than the parser's. Empty when FreeType cannot open
// the face (the loader then builds no table). No font at hand comes near the walk cap.
std::vector<GlyphOverride> reference_overrides(const base::Bytes& bytes, FT_Long index) {
  FT_Library lib = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face parser = nullptr;
  FT_Face face = nullptr;
  const auto size = static_cast<FT_Long>(bytes.size());
  std::map<std::uint32_t, std::uint16_t> table;
  if (FT_New_Memory_Face(lib, bytes.data(), size, index, &parser) == 0 &&
      FT_New_Memory_Face(lib, bytes.data(), size, index, &face) == 0) {
    auto glyph16 = [](FT_UInt g) { return static_cast<std::uint16_t>(std::min<FT_UInt>(g, 0xFFFF)); };
    std::map<std::uint32_t, std::uint16_t> parser_glyph;
    std::set<FT_Int> unicode;
    for (FT_Int i = 0; i < parser->num_charmaps; ++i) {
      const FT_CharMap cm = parser->charmaps[i];
      const FT_Long format = FT_Get_CMap_Format(cm);
      const bool is_unicode = format != 14 && (cm->platform_id == 0 || (cm->platform_id == 3 && cm->encoding_id == 1) ||
                                               (cm->platform_id == 3 && cm->encoding_id == 10 &&
                                                (format == 12 || format == 13)));
      if (!is_unicode || FT_Set_Charmap(parser, cm) != 0) continue;
      unicode.insert(i);
      FT_UInt g = 0;
      for (FT_ULong c = FT_Get_First_Char(parser, &g); g != 0; c = FT_Get_Next_Char(parser, c, &g)) {
        if (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) parser_glyph.emplace(static_cast<std::uint32_t>(c), glyph16(g));
      }
    }
    for (const auto& [c, g] : parser_glyph) {
      if (glyph16(FT_Get_Char_Index(face, c)) != g) table.emplace(c, g);
    }
    if (face->charmap != nullptr && !unicode.contains(FT_Get_Charmap_Index(face->charmap))) {
      FT_UInt g = 0;
      for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) {
        if (c > 0xFFFFFFFFu) continue;
        const auto it = parser_glyph.find(static_cast<std::uint32_t>(c));
        const std::uint16_t p = it == parser_glyph.end() ? 0 : it->second;
        if (p != glyph16(g)) table.emplace(static_cast<std::uint32_t>(c), p);
      }
    }
  }
  if (face != nullptr) FT_Done_Face(face);
  if (parser != nullptr) FT_Done_Face(parser);
  FT_Done_FreeType(lib);
  std::vector<GlyphOverride> out;
  for (const auto& [c, g] : table) out.push_back({c, g});
  return out;
}

TEST(LoadFontFace, OverrideTableIsThePerCodePointReading) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(BRV_TEXT_TEST_DATA) / "fonts")) {
    files.push_back(e.path());
  }
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::size_t faces = 0;
  std::size_t with_overrides = 0;
  for (const auto& file : files) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
    const auto bytes = std::make_shared<const base::Bytes>(test_support::read_file(file));
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face probe = nullptr;
    FT_Long count = 1;
    if (FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), -1, &probe) == 0) {
      count = std::max<FT_Long>(probe->num_faces, 1);
      FT_Done_Face(probe);
    }
    FT_Done_FreeType(lib);
    for (FT_Long index = 0; index < count; ++index) {
      SCOPED_TRACE(fmt::format("{} face {}", file.string(), index));
      auto face = load_font_face(bytes, FontLoadSettings{static_cast<std::uint32_t>(index), 40.0f, false, false});
      if (!face) continue;
      ++faces;
      const auto table = (*face)->override_table();
      const std::vector<GlyphOverride> got(table.begin(), table.end());
      const std::vector<GlyphOverride> want = reference_overrides(*bytes, index);
      if (!want.empty()) ++with_overrides;
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
  }
  EXPECT_GT(faces, 10u);
  EXPECT_GT(with_overrides, 0u);  // box_disagree.ttf at least
}

TEST(LoadFontFace, CollectionsAndRefusals) {
  auto wqy0 = load(testing::kWqy, 0);
  auto wqy1 = load(testing::kWqy, 1);
  ASSERT_TRUE(wqy0 && wqy1);
  for (const auto& f : {wqy0, wqy1}) {
    EXPECT_GT(f->glyph_index(U'日'), 0);
    EXPECT_GT(f->glyph_index(U'あ'), 0);
    EXPECT_GT(f->glyph_index(U'한'), 0);
  }
  EXPECT_FALSE(load_font_face(test_support::read_file(testing::kWqy), FontLoadSettings{2, 40.0f, false}));

  auto pair1 = load(box_font("box_pair.ttc"), 1);
  ASSERT_TRUE(pair1);
  EXPECT_GT(pair1->glyph_index(U'한'), 0);
  EXPECT_EQ(load(box_font("box_pair.ttc"), 0)->glyph_index(U'한'), 0);

  // Bytes neither reading can open: the rasteriser's own text.
  auto junk = load_font_face(base::Bytes(11, 0), {});
  ASSERT_FALSE(junk.has_value());
  EXPECT_FALSE(junk.error().empty());
  EXPECT_NE(junk.error(), kCff2RefusalText);
  EXPECT_FALSE(load_font_face(base::Bytes{}, {}).has_value());
  EXPECT_FALSE(load_font_face(test_support::read_file(box_font("box_latin.ttf")), FontLoadSettings{0x10000, 40, false}));
}

TEST(FontFace, RasterisesBoxesWithUnroundedAdvances) {
  auto face = load(box_font("box_latin.ttf"));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->units_per_em(), 1000.0f);
  // The box spans x 50..450 and y 0..700 of a 1000-unit em with a 500-unit advance: at 10 px
  // 0.5..4.5 px wide, so five columns with half-covered edges.
  const RasterGlyph g = face->rasterize(face->glyph_index('A'), 10.0f);
  EXPECT_EQ(g.metrics.width, 5u);
  EXPECT_EQ(g.metrics.height, 7u);
  EXPECT_EQ(g.metrics.xmin, 0);
  EXPECT_EQ(g.metrics.ymin, 0);
  EXPECT_FLOAT_EQ(g.metrics.advance_width, 5.0f);
  EXPECT_FLOAT_EQ(g.metrics.bounds_x, 0.5f);
  EXPECT_FLOAT_EQ(g.metrics.bounds_height, 7.0f);
  ASSERT_EQ(g.coverage.size(), 35u);
  EXPECT_EQ(g.coverage[2], 255);
  EXPECT_NEAR(g.coverage[0], 128, 2);
  // A fractional size keeps its fraction in the advance.
  EXPECT_NEAR(face->rasterize(face->glyph_index('A'), 10.5f).metrics.advance_width, 5.25f, 1e-4);
  // A glyph index past the font: empty, no advance.
  const RasterGlyph bad = face->rasterize(60000, 10.0f);
  EXPECT_TRUE(bad.coverage.empty());
  EXPECT_EQ(bad.metrics, GlyphMetrics{});

  const auto lm = face->line_metrics(10.0f);
  ASSERT_TRUE(lm.has_value());
  EXPECT_FLOAT_EQ(lm->ascent, 8.0f);
  EXPECT_FLOAT_EQ(lm->descent, -2.0f);
  EXPECT_FLOAT_EQ(lm->line_gap, 1.0f);
  EXPECT_FLOAT_EQ(lm->new_line_size, 11.0f);
}

TEST(FontFace, DejaVuGlyphAtLargeSize) {
  auto face = load(testing::kDejaVu);
  ASSERT_TRUE(face);
  const RasterGlyph g = face->rasterize(face->glyph_index('W'), 256.0f);
  EXPECT_GT(g.metrics.width, 100u);
  EXPECT_EQ(g.coverage.size(), g.metrics.width * g.metrics.height);
  EXPECT_GT(g.metrics.advance_width, 200.0f);
}

}  // namespace
}  // namespace brv::text
