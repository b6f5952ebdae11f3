// Bitmap fonts: header and index errors, glyph rows (stride, bottom-up order, short bitmap
// area), duplicate codes and lookup by Unicode character.
#include "brenvoria/formats/bitmap_font.h"

#include <gtest/gtest.h>

#include "brenvoria/test_support/print_formats.h"

#include <string>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/tools/formats_wvk.h"

namespace brv::formats {
namespace {

using base::Bytes;
using tools::WvkFixture;
using tools::WvkFixtureGlyph;

const FormatError kEof = FormatError::unexpected_eof("WVK");

// Pixels 1, 2, 3, ... top row first.
Bytes ramp(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// A font with 'A' (5 x 3, stride 8), U+3042 (8 x 2, stride 8) and an empty space glyph.
WvkFixture sample() {
  WvkFixture f;
  f.face_name = "\x83\x73\x83\x4e\x83\x5a\x83\x8b";  // katakana "pikuseru" in Shift_JIS
  f.header_value_14 = 14;
  f.header_value_90 = 90;
  f.header_value_94 = 0x1122334455667788ull;
  const Bytes a = tools::wvk_glyph_rows(5, 3, ramp(15));
  const Bytes hira = tools::wvk_glyph_rows(8, 2, ramp(16, 100));
  f.glyphs = {{0x41, 5, 3, -1, 3, 6, 0, 0},
              {0x82A0, 8, 2, 2, 9, 10, 12, static_cast<std::uint32_t>(a.size())},
              {0x20, 0, 0, 0, 0, 4, 0, 0}};
  f.bitmap = a;
  f.bitmap.insert(f.bitmap.end(), hira.begin(), hira.end());
  return f;
}

TEST(BitmapFont, ReadsHeaderAndGlyphs) {
  const auto font = read_wvk_font(tools::write_wvk(sample()));
  ASSERT_TRUE(font.has_value()) << font.error().message();
  EXPECT_EQ(font->face_name, "\u30d4\u30af\u30bb\u30eb");
  EXPECT_EQ(font->header_value_14, 14u);
  EXPECT_EQ(font->header_value_90, 90u);
  EXPECT_EQ(font->header_value_94, 0x1122334455667788ull);
  ASSERT_EQ(font->entries.size(), 3u);
  EXPECT_EQ(font->entries[1].bitmap_offset, 24u);  // 3 rows of stride 8

  const auto a = font->glyph_for_char('A');
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->code, 0x41);
  EXPECT_EQ(a->width, 5);
  EXPECT_EQ(a->height, 3);
  EXPECT_EQ(a->bearing_x, -1);
  EXPECT_EQ(a->bearing_y, 3);
  EXPECT_EQ(a->advance_x, 6);
  EXPECT_EQ(a->pixels, ramp(15));

  const auto hira = font->glyph_for_char(0x3042);
  ASSERT_TRUE(hira.has_value());
  EXPECT_EQ(hira->code, 0x82A0);
  EXPECT_EQ(hira->advance_y, 12);
  EXPECT_EQ(hira->pixels, ramp(16, 100));

  const auto space = font->glyph(0x20);
  ASSERT_TRUE(space.has_value());
  EXPECT_TRUE(space->pixels.empty());
  EXPECT_EQ(space->advance_x, 4);

  EXPECT_FALSE(font->glyph_for_char(0xE9).has_value());  // not in Shift_JIS
  EXPECT_FALSE(font->glyph_for_char('B').has_value());
  EXPECT_FALSE(font->glyph_for_char(0x110000).has_value());
}

TEST(BitmapFont, FaceNameForms) {
  struct Case {
    std::string raw;
    std::string name;
  } cases[] = {
      {std::string(64, 'A'), std::string(64, 'A')},                    // no NUL: all 64 bytes
      {std::string("Mono\0junk", 9), "Mono"},                          // cut at the first NUL
      {std::string("\xEF\xBB\xBFMono"), "Mono"},                       // UTF-8 mark
      {std::string("\xFF\xFEM\0o\0\0\0x\0", 10), "Mo"},               // UTF-16LE ends at its 0x0000 unit
  };
  for (const Case& c : cases) {
    WvkFixture f;
    f.face_name = c.raw;
    const auto font = read_wvk_font(tools::write_wvk(f));
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->face_name, c.name);
  }
}

TEST(BitmapFont, ShortBitmapAreaGivesEmptyRows) {
  WvkFixture f = sample();
  f.bitmap.resize(24 + 8);  // U+3042 keeps only its stored bottom row
  f.bitmap_size = 24 + 16 + 100;  // declared larger than the file
  const auto font = read_wvk_font(tools::write_wvk(f));
  ASSERT_TRUE(font.has_value()) << font.error().message();
  EXPECT_EQ(font->bitmap.size(), 32u);
  const auto g = font->glyph(0x82A0);
  ASSERT_TRUE(g.has_value());
  Bytes expected(16, 0);
  const Bytes bottom = ramp(16, 100);
  std::copy(bottom.begin() + 8, bottom.end(), expected.begin() + 8);
  EXPECT_EQ(g->pixels, expected);
}

TEST(BitmapFont, DuplicateCodesAndSurplusIndex) {
  WvkFixture f = sample();
  f.glyphs.push_back({0x41, 1, 1, 0, 0, 99, 0, 0});
  f.index_extra = Bytes(40, 0xEE);  // inflated surplus is ignored
  f.after_stream = Bytes{1, 2, 3};  // so are bytes after the stream
  const auto font = read_wvk_font(tools::write_wvk(f));
  ASSERT_TRUE(font.has_value()) << font.error().message();
  EXPECT_EQ(font->entries.size(), 4u);
  EXPECT_EQ(font->glyph(0x41)->advance_x, 99);
  EXPECT_EQ(font->entries[0].advance_x, 6);
}

TEST(BitmapFont, OversizedGlyphAnswersNone) {
  WvkFixture f;
  f.glyphs = {{0x41, 60000, 60000, 0, 0, 1, 0, 0}};
  const auto font = read_wvk_font(tools::write_wvk(f));
  ASSERT_TRUE(font.has_value());
  EXPECT_FALSE(font->glyph(0x41).has_value());
}

TEST(BitmapFont, HeaderErrors) {
  const Bytes good = tools::write_wvk(sample());
  const auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  EXPECT_EQ(read_wvk_font(cut(13)).error(), kEof);
  EXPECT_EQ(read_wvk_font(cut(14)).error(), kEof);  // the magic alone
  Bytes wrong = cut(14);
  wrong[0] = 'X';
  EXPECT_EQ(read_wvk_font(wrong).error(), FormatError::invalid_data("WVK", "missing BrenPixelFont magic"));
  EXPECT_EQ(read_wvk_font(cut(321)).error(), kEof);
  EXPECT_EQ(read_wvk_font(cut(330)).error(), kEof);  // the index runs past the end
}

TEST(BitmapFont, IndexErrors) {
  WvkFixture more = sample();
  more.glyph_count = 4;
  EXPECT_EQ(read_wvk_font(tools::write_wvk(more)).error(),
            FormatError::invalid_data("WVK", "decompressed index length 54 < expected 72"));

  // A corrupt count far above the stream's content fails the same way without allocating it.
  WvkFixture huge = sample();
  huge.glyph_count = 1'000'000;
  EXPECT_EQ(read_wvk_font(tools::write_wvk(huge)).error(),
            FormatError::invalid_data("WVK", "decompressed index length 54 < expected 18000000"));
  huge.glyph_count = 0xFFFFFFFF;
  EXPECT_EQ(read_wvk_font(tools::write_wvk(huge)).error(),
            FormatError::invalid_data("WVK", "glyph count 4294967295 exceeds limit"));

  // A stream cut short fails even when it already holds the bytes the count needs.
  WvkFixture truncated = sample();
  Bytes raw(54 + 5000);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
  Bytes z = tools::zlib_compress(raw);
  z.resize(z.size() - 10);
  truncated.index = z;
  const auto t = read_wvk_font(tools::write_wvk(truncated));
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().kind, FormatError::Kind::Zlib);
  EXPECT_EQ(t.error().label, "WVK-index");

  WvkFixture garbage = sample();
  garbage.index = Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
  const auto g = read_wvk_font(tools::write_wvk(garbage));
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind, FormatError::Kind::Zlib);
}

}  // namespace
}  // namespace brv::formats
