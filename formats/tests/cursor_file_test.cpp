// Cursor files: icoutils-made cursors, hand-built bitmaps for the mask and alpha rules, and
// animated cursors with their display times.
#include "brenvoria/formats/cursor_file.h"

#include <gtest/gtest.h>

#include "brenvoria/test_support/print_formats.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/tools/formats_bytes.h"

namespace brv::formats {
namespace {

using base::Bytes;
using tools::FormatsByteWriter;

Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(BRV_FORMATS_TEST_DATA) / "images" / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A bitmap without file header: 40-byte header, palette, colour rows and optional mask rows.
Bytes dib(std::int32_t width, std::int32_t height, std::uint16_t bpp, const std::vector<std::uint32_t>& palette,
          const Bytes& colour, const Bytes& mask, std::uint32_t compression = 0) {
  FormatsByteWriter w;
  w.u32(40).i32(width).i32(height).u16(1).u16(bpp).u32(compression).u32(0).u32(0).u32(0);
  w.u32(static_cast<std::uint32_t>(palette.size())).u32(0);
  for (std::uint32_t c : palette) w.u32(c);  // stored as blue, green, red, reserved
  w.raw(colour).raw(mask);
  return w.take();
}

// A one-image cursor (type 2) or icon (type 1) directory around the image bytes.
Bytes cur_file(const Bytes& image, std::uint16_t type, std::uint16_t hx, std::uint16_t hy, std::uint8_t w8,
               std::uint8_t h8, std::uint16_t count = 1) {
  FormatsByteWriter w;
  w.u16(0).u16(type).u16(count).u8(w8).u8(h8).u8(0).u8(0).u16(hx).u16(hy);
  w.u32(static_cast<std::uint32_t>(image.size())).u32(22).raw(image);
  return w.take();
}

Bytes chunk(std::string_view id, const Bytes& data) {
  FormatsByteWriter w;
  w.raw(id).u32(static_cast<std::uint32_t>(data.size())).raw(data);
  if (data.size() % 2 == 1) w.u8(0);
  return w.take();
}

Bytes words(const std::vector<std::uint32_t>& v) {
  FormatsByteWriter w;
  for (std::uint32_t x : v) w.u32(x);
  return w.take();
}

Bytes ani_file(const std::vector<Bytes>& icons, std::optional<std::uint32_t> anih_rate,
               const std::vector<std::uint32_t>& rates, const std::vector<std::uint32_t>& seq) {
  FormatsByteWriter body;
  body.raw("ACON");
  if (anih_rate) body.raw(chunk("anih", words({36, 2, 2, 0, 0, 0, 0, *anih_rate, 1})));
  if (!rates.empty()) body.raw(chunk("rate", words(rates)));
  if (!seq.empty()) body.raw(chunk("seq ", words(seq)));
  FormatsByteWriter list;
  list.raw("fram");
  for (const Bytes& icon : icons) list.raw(chunk("icon", icon));
  body.raw(chunk("LIST", list.bytes()));
  FormatsByteWriter w;
  w.raw("RIFF").u32(static_cast<std::uint32_t>(body.bytes().size())).raw(body.bytes());
  return w.take();
}

// A 2 x 2 24-bit cursor whose top-left pixel is the given red value.
Bytes small_cursor(std::uint8_t red) {
  const Bytes colour = {0, 0, 9, 0, 0, 9, 0, 0,  // bottom row, padded to 8 bytes
                        0, 0, red, 0, 0, 9, 0, 0};
  return cur_file(dib(2, 4, 24, {}, colour, {}), 2, 1, 1, 2, 2);
}

TEST(CursorFile, IcoutilsCursorsKeepHotspotAndPixels) {
  for (const char* name : {"cursor_dib.cur", "cursor_png.cur"}) {
    SCOPED_TRACE(name);
    const auto frames = decode_cursor_file(read_fixture(name));
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames->size(), 1u);
    const CursorFrame& f = frames->front();
    EXPECT_EQ(f.width, 16u);
    EXPECT_EQ(f.height, 16u);
    EXPECT_EQ(f.hotspot_x, 3u);
    EXPECT_EQ(f.hotspot_y, 2u);
    EXPECT_EQ(f.delay_ms, 0u);
    EXPECT_EQ(f.pixels, read_fixture("cursor16.rgba"));
  }
}

TEST(CursorFile, DirectoryErrors) {
  const Bytes dib1 = dib(2, 4, 24, {}, Bytes(16, 0), {});
  EXPECT_EQ(decode_ico_cursor(cur_file(dib1, 2, 0, 0, 2, 2, 0)).error(),
            FormatError::invalid_data("CUR", "invalid ICONDIR header: reserved=0, type=2, count=0"));
  EXPECT_EQ(decode_ico_cursor(cur_file(dib1, 3, 0, 0, 2, 2)).error(),
            FormatError::invalid_data("CUR", "invalid ICONDIR header: reserved=0, type=3, count=1"));
  EXPECT_EQ(decode_ico_cursor(Bytes{0, 0, 2}).error(), FormatError::unexpected_eof("CUR"));
  Bytes cut = cur_file(dib1, 2, 0, 0, 2, 2);
  cut.pop_back();
  EXPECT_EQ(decode_ico_cursor(cut).error(), FormatError::unexpected_eof("CUR payload"));
  // An icon has no hotspot.
  const auto icon = decode_ico_cursor(cur_file(dib1, 1, 5, 6, 2, 2));
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->hotspot_x, 0u);
  EXPECT_EQ(icon->hotspot_y, 0u);
}

TEST(CursorFile, OneBitMaskRules) {
  // 32 x 32, 1 bit: colour rows and mask rows are 4 bytes each. Palette: black, white.
  // Row 0 (top): pixel 0 black, pixel 1 white, both masked; pixel 2 white unmasked.
  Bytes colour(4 * 32, 0);
  Bytes mask(4 * 32, 0);
  const std::size_t top = 31 * 4;  // stored bottom row first
  colour[top] = 0b0110'0000;
  mask[top] = 0b1100'0000;
  const auto img = decode_cursor_dib(dib(32, 64, 1, {0x000000, 0xFFFFFF}, colour, mask), 32, 32);
  ASSERT_TRUE(img.has_value()) << img.error().message();
  ASSERT_EQ(img->width, 32u);
  ASSERT_EQ(img->height, 32u);
  const auto px = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = img->data.data() + (y * 32 + x) * 4;
    return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));          // masked black: transparent
  EXPECT_EQ(px(1, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));  // masked white: opaque white
  EXPECT_EQ(px(2, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));  // unmasked white
  EXPECT_EQ(px(3, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));        // unmasked black: opaque
  EXPECT_EQ(px(0, 31), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(CursorFile, ThirtyTwoBitAlphaSource) {
  // 2 x 1 pixels (header height 2): blue, green, red, fourth byte.
  const Bytes mask = {0b0100'0000, 0, 0, 0};  // second pixel masked
  const Bytes zero_alpha = {10, 20, 30, 0, 0, 0, 0, 0};
  auto img = decode_cursor_dib(dib(2, 2, 32, {}, zero_alpha, mask), 2, 1);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->data, (Bytes{30, 20, 10, 255, 0, 0, 0, 0}));
  const Bytes some_alpha = {10, 20, 30, 0, 0, 0, 0, 7};
  img = decode_cursor_dib(dib(2, 2, 32, {}, some_alpha, mask), 2, 1);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->data, (Bytes{30, 20, 10, 0, 0, 0, 0, 7}));  // fourth bytes everywhere, mask ignored
}

TEST(CursorFile, BitmapErrorsAndSizes) {
  EXPECT_EQ(decode_cursor_dib(dib(2, 2, 16, {}, Bytes(8, 0), {}), 2, 1).error(),
            FormatError::unsupported("CUR bpp=16"));
  EXPECT_EQ(decode_cursor_dib(dib(2, 2, 32, {}, Bytes(8, 0), {}, 3), 2, 1).error(),
            FormatError::unsupported("compressed CUR DIB compression=3"));
  Bytes small_header = dib(2, 2, 32, {}, Bytes(8, 0), {});
  small_header[0] = 12;
  EXPECT_EQ(decode_cursor_dib(small_header, 2, 1).error(),
            FormatError::invalid_data("CUR", "unsupported BITMAPINFOHEADER size 12"));
  EXPECT_EQ(decode_cursor_dib(dib(2, 2, 24, {}, Bytes(7, 0), {}), 2, 1).error(),
            FormatError::unexpected_eof("CUR-DIB"));
  // Header height 0 and directory height byte 0: 256 rows.
  const auto tall = decode_ico_cursor(cur_file(dib(1, 0, 8, {0x00FF00}, Bytes(4 * 256, 0), {}), 2, 0, 0, 1, 0));
  ASSERT_TRUE(tall.has_value()) << tall.error().message();
  EXPECT_EQ(tall->image.height, 256u);
  EXPECT_EQ(tall->image.data[1], 255);  // palette green
  // A huge declared width is refused before anything is allocated for it.
  const auto huge = decode_cursor_dib(dib(0x7FFFFFFF, 64, 32, {}, {}, {}), 32, 32);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, FormatError::Kind::InvalidData);
}

TEST(CursorFile, HotspotIsClampedIntoTheImage) {
  const Bytes colour(32 * 32 * 4, 0x40);
  const auto frames = decode_cursor_file(cur_file(dib(32, 64, 32, {}, colour, {}), 2, 40, 5, 32, 32));
  ASSERT_TRUE(frames.has_value());
  EXPECT_EQ(frames->front().hotspot_x, 31u);
  EXPECT_EQ(frames->front().hotspot_y, 5u);
}

TEST(CursorFile, AnimatedDisplayTimes) {
  const std::vector<Bytes> two = {small_cursor(1), small_cursor(2)};
  struct Case {
    std::optional<std::uint32_t> anih;
    std::vector<std::uint32_t> rates;
    std::vector<std::uint32_t> delays;
  } cases[] = {
      {std::nullopt, {}, {100, 100}},       // no header, no rates: 6 sixtieths
      {12, {}, {200, 200}},                 // the header's default
      {0, {}, {100, 100}},                  // a zero default keeps 6
      {std::nullopt, {0, 1}, {17, 17}},     // rate 0 and rate 1
      {std::nullopt, {6, 4000}, {100, 60000}},
      {std::nullopt, {30}, {500, 100}},     // steps without a rate take the default
  };
  for (const Case& c : cases) {
    const auto frames = decode_cursor_file(ani_file(two, c.anih, c.rates, {}));
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames->size(), c.delays.size());
    for (std::size_t i = 0; i < frames->size(); ++i) EXPECT_EQ((*frames)[i].delay_ms, c.delays[i]) << i;
  }
}

TEST(CursorFile, AnimatedSequenceSkipsMissingFrames) {
  const auto frames = decode_ani_cursor(ani_file({small_cursor(1), small_cursor(2)}, 6, {6, 12, 18, 24}, {0, 1, 0, 5}));
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 3u);
  const std::uint32_t delays[] = {100, 200, 300};
  const std::uint8_t reds[] = {1, 2, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*frames)[i].delay_ms, delays[i]);
    EXPECT_EQ((*frames)[i].pixels[0], reds[i]);
  }
  // Only missing frames: nothing.
  EXPECT_FALSE(decode_ani_cursor(ani_file({small_cursor(1)}, 6, {}, {3, 4})).has_value());
}

TEST(CursorFile, AnimatedOversizedAndBrokenIcons) {
  // A 300-pixel-wide icon contributes no frame; a broken one neither.
  const Bytes wide = cur_file(dib(300, 2, 24, {}, Bytes(900, 0), {}), 2, 0, 0, 0, 1);
  const auto frames = decode_ani_cursor(ani_file({wide, Bytes{1, 2, 3}, small_cursor(7)}, std::nullopt, {}, {}));
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ(frames->front().pixels[0], 7);
  EXPECT_FALSE(decode_ani_cursor(ani_file({wide}, std::nullopt, {}, {})).has_value());
  EXPECT_FALSE(decode_cursor_file(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'C', 'O', 'N'}).has_value());
}

}  // namespace
}  // namespace brv::formats
