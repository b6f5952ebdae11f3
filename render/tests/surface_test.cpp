// RgbaSurface: size limits and their errors, pixel adoption, rectangle fills and strokes with
// clipping, bilinear sampling, nearest-neighbour resizing and PNG export (checked by decoding
// with libpng).
#include "brenvoria/render/surface.h"

#include <gtest/gtest.h>
#include <png.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_util.h"

namespace brv::render {
namespace {

using test::from_rows;
using test::kBlack;
using test::kClear;
using test::kWhite;
using test::make_surface;
using test::rgba;

// Each case runs through both create and new_filled, so the two share one limit check. 16384 ×
// 4096 = 67,108,864 pixels passes, while 16384 × 4097 and 8193 × 8193 = 67,125,249 fail. That
// means a side limit of 16384 and an area limit between those counts are both enforced. A zero
// side is accepted as an empty surface.
TEST(SurfaceCreate, SizeLimits) {
  struct Case {
    std::uint32_t w, h;
    bool ok;
  };
  const Case cases[] = {
      {16384, 4096, true},  {16385, 1, false}, {1, 16385, false}, {8193, 8193, false},
      {16384, 4097, false}, {0, 5, true},      {5, 0, true},      {UINT32_MAX, UINT32_MAX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    for (auto made : {RgbaSurface::create(c.w, c.h), RgbaSurface::new_filled(c.w, c.h, kWhite)}) {
      ASSERT_EQ(made.has_value(), c.ok);
      if (c.ok) {
        EXPECT_EQ(made->width(), c.w);
        EXPECT_EQ(made->height(), c.h);
        // The width is widened to size_t before multiplying, so the expected byte count is
        // computed in the wider type rather than in uint32.
        EXPECT_EQ(made->data().size(), std::size_t{c.w} * c.h * 4);
      } else {
        // A refused size reports the exact requested width and height, so error equality also
        // checks that the arguments are carried through.
        EXPECT_EQ(made.error(), RenderError::invalid_dimensions(c.w, c.h));
      }
    }
  }
  EXPECT_EQ(RgbaSurface::create(8193, 8193).error().message(), "invalid surface dimensions 8193x8193");
}

TEST(SurfaceCreate, ContentsOfNewAndFilled) {
  // make_surface fills with kClear, which is 0, so every byte of the 3 × 2 buffer must read 0.
  const RgbaSurface blank = make_surface(3, 2);
  for (auto b : blank.data()) EXPECT_EQ(b, 0);
  const auto filled = RgbaSurface::new_filled(3, 2, pack_rgba(1, 2, 3, 4));
  ASSERT_TRUE(filled);
  // Six pixels of four bytes each: every pixel is stored in memory as the bytes r, g, b, a, in the
  // order given to pack_rgba.
  const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  EXPECT_EQ(std::vector<std::uint8_t>(filled->data().begin(), filled->data().end()), expected);
  // A zero width is valid: the surface reports empty and owns no bytes at all.
  const auto empty = RgbaSurface::create(0, 5);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(empty->data().empty());
}

TEST(SurfaceFromPixels, AdoptsOrRejects) {
  std::vector<std::uint8_t> bytes(16);
  // Byte 4 is the red byte of pixel index 1, which on a 2-wide surface is (1, 0), the pixel read
  // back below.
  bytes[4] = 9;
  const std::uint8_t* before = bytes.data();
  auto ok = RgbaSurface::from_pixels(2, 2, std::move(bytes));
  ASSERT_TRUE(ok);
  // The data pointer is compared with the one taken before the move; equality shows the buffer
  // itself was kept.
  EXPECT_EQ(ok->data().data(), before) << "the vector is adopted, not copied";
  EXPECT_EQ(rgba(ok->pixel(1, 0)), (Color{9, 0, 0, 0}));

  // 2 × 2 × 4 = 16 bytes are required, so a 15-byte vector must be refused with both counts in the
  // error.
  auto short_by_one = RgbaSurface::from_pixels(2, 2, std::vector<std::uint8_t>(15));
  ASSERT_FALSE(short_by_one);
  EXPECT_EQ(short_by_one.error(), RenderError::pixel_buffer_mismatch(16, 15));
  EXPECT_EQ(short_by_one.error().message(), "surface pixel buffer length mismatch: expected 16 bytes, got 15");

  // Decoded images may exceed the side limit of created surfaces.
  auto wide = RgbaSurface::from_pixels(20000, 10, std::vector<std::uint8_t>(800'000));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width(), 20000u);

  // Zero pixels need zero bytes, so an empty vector matches a 0 × 7 surface.
  EXPECT_TRUE(RgbaSurface::from_pixels(0, 7, {}));

  // 2^31 × 2^31 reaches 2^62 pixels; one row less is representable and only mismatches.
  constexpr std::uint32_t k31 = 1u << 31;
  EXPECT_EQ(RgbaSurface::from_pixels(k31, k31, {}).error(), RenderError::invalid_dimensions(k31, k31));
  EXPECT_EQ(RgbaSurface::from_pixels(UINT32_MAX, UINT32_MAX, {}).error(),
            RenderError::invalid_dimensions(UINT32_MAX, UINT32_MAX));
  const std::uint64_t pixels = std::uint64_t{k31} * (k31 - 1);
  EXPECT_EQ(RgbaSurface::from_pixels(k31, k31 - 1, {}).error(), RenderError::pixel_buffer_mismatch(pixels * 4, 0));
}

// Each error kind has its own fixed prefix, followed by its arguments or detail text.
TEST(RenderErrorText, EveryVariant) {
  EXPECT_EQ(RenderError::invalid_dimensions(16385, 720).message(), "invalid surface dimensions 16385x720");
  EXPECT_EQ(RenderError::pixel_buffer_mismatch(16, 15).message(),
            "surface pixel buffer length mismatch: expected 16 bytes, got 15");
  EXPECT_EQ(RenderError::png_encode("boom").message(), "PNG encoding failed: boom");
  EXPECT_EQ(RenderError::image_decode("bad").message(), "image decoding failed: bad");
  EXPECT_EQ(RenderError::font_load("no face").message(), "font loading failed: no face");
  EXPECT_EQ(RenderError::io("denied").message(), "I/O error: denied");
}

// Which pixels of a surface differ from `base`, as a row-major mask of '#' and '.'.
std::string changed_mask(const RgbaSurface& s, Packed base) {
  // Every row, the last included, ends in a newline, so a w × h surface gives h lines of w
  // characters.
  std::string out;
  for (std::uint32_t y = 0; y < s.height(); ++y) {
    for (std::uint32_t x = 0; x < s.width(); ++x) out += s.pixel(x, y) == base ? '.' : '#';
    out += '\n';
  }
  return out;
}

// Rect has signed x, y and unsigned width, height; the far edges must be computed without
// wrapping. For the last case, INT_MIN + (2147483647 + 2) = 1 is the exclusive end, so only column
// 0 is covered. A start of INT_MIN with UINT32_MAX extent ends at INT_MAX and covers everything. A
// start of INT_MAX lies past the surface and fills nothing.
TEST(SurfaceFillRect, ClipsToTheSurface) {
  struct Case {
    Rect rect;
    const char* mask;  // 4 × 3 surface
  };
  const Case cases[] = {
      {{-5, -5, 10, 10}, "####\n####\n####\n"},
      {{1, 1, 2, 1}, "....\n.##.\n....\n"},
      {{3, 2, 100, 100}, "....\n....\n...#\n"},
      {{1, 1, 0, 5}, "....\n....\n....\n"},
      {{1, 1, 5, 0}, "....\n....\n....\n"},
      {{4, 0, 1, 1}, "....\n....\n....\n"},
      {{-1, -1, 1, 1}, "....\n....\n....\n"},
      {{INT_MAX, INT_MAX, UINT32_MAX, UINT32_MAX}, "....\n....\n....\n"},
      {{INT_MIN, INT_MIN, UINT32_MAX, UINT32_MAX}, "####\n####\n####\n"},
      {{INT_MIN, 0, UINT32_MAX / 2 + 2, 1}, "#...\n....\n....\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height);
    RgbaSurface s = make_surface(4, 3, kBlack);
    s.fill_rect(c.rect, kWhite);
    EXPECT_EQ(changed_mask(s, kBlack), c.mask);
  }
}

// Colour channels blend as (c·a + d·(255 − a) + 127) / 255. In the third case red is (200·100 +
// 40·155 + 127) / 255 = 26327 / 255, which truncates to 103.
TEST(SurfaceFillRect, AlphaRule) {
  struct Case {
    Packed dst, colour, expected;
  };
  const Case cases[] = {
      // (255*128 + 255*127 + 127) / 255 = 255 and (0*128 + 255*127 + 127) / 255 = 127.
      {kWhite, pack_rgba(255, 0, 0, 128), pack_rgba(255, 127, 127, 255)},
      // The destination alpha does not weight the colour: onto transparent black it darkens.
      {kClear, pack_rgba(255, 0, 0, 128), pack_rgba(128, 0, 0, 128)},
      // Alpha: 100 + (200 * 155 + 127) / 255 = 100 + 122.
      {pack_rgba(40, 80, 120, 200), pack_rgba(200, 100, 50, 100), pack_rgba(103, 88, 93, 222)},
      // Opaque colours are stored as they are; transparent ones change nothing.
      {pack_rgba(1, 2, 3, 4), pack_rgba(9, 8, 7, 255), pack_rgba(9, 8, 7, 255)},
      {pack_rgba(1, 2, 3, 4), pack_rgba(9, 8, 7, 0), pack_rgba(1, 2, 3, 4)},
  };
  for (const auto& c : cases) {
    RgbaSurface s = make_surface(2, 2, c.dst);
    s.fill_rect({0, 0, 2, 2}, c.colour);
    // The fill covers the whole 2 × 2 surface, so all four pixels must hold the same result.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(rgba(s.pixel(x, y)), rgba(c.expected));
  }
}

TEST(SurfaceStrokeRect, StripsAndOverlap) {
  // Line width 1 on a 4 × 3 rect: only the border.
  RgbaSurface s = make_surface(6, 5, kBlack);
  // The 4 × 3 rect at (1, 1) spans columns 1–4 and rows 1–3; its inside, columns 2–3 of row 2,
  // stays untouched.
  s.stroke_rect({1, 1, 4, 3}, 1, kWhite);
  EXPECT_EQ(changed_mask(s, kBlack), "......\n.####.\n.#..#.\n.####.\n......\n");

  // Line width 3 on a 10 × 4 rect: top and bottom strips of 3 rows overlap in the middle two
  // rows, which a translucent colour covers twice; no side strips.
  RgbaSurface t = make_surface(12, 6, kBlack);
  const Packed half_red = pack_rgba(255, 0, 0, 128);
  // Top strip rows 1–3 and bottom strip rows 2–4 overlap in rows 2 and 3. The sides would need a
  // height of 4 − 2·3, which is below zero, so none are drawn.
  t.stroke_rect({1, 1, 10, 4}, 3, half_red);
  const Packed once = pack_rgba(128, 0, 0, 255);   // (255*128 + 127) / 255
  const Packed twice = pack_rgba(192, 0, 0, 255);  // (255*128 + 128*127 + 127) / 255
  // Columns 0 and 11 lie outside the rect and stay black in every row.
  for (int x = 0; x < 12; ++x) {
    const bool in = x >= 1 && x <= 10;
    EXPECT_EQ(t.pixel(x, 0), kBlack);
    EXPECT_EQ(rgba(t.pixel(x, 1)), rgba(in ? once : kBlack)) << x;
    EXPECT_EQ(rgba(t.pixel(x, 2)), rgba(in ? twice : kBlack)) << x;
    EXPECT_EQ(rgba(t.pixel(x, 3)), rgba(in ? twice : kBlack)) << x;
    EXPECT_EQ(rgba(t.pixel(x, 4)), rgba(in ? once : kBlack)) << x;
    EXPECT_EQ(t.pixel(x, 5), kBlack);
  }

  // Nothing for a zero line width or a zero-sized rect.
  RgbaSurface u = make_surface(4, 4, kBlack);
  // A zero line width and a zero width or height each draw nothing, not even a one-pixel border.
  u.stroke_rect({0, 0, 4, 4}, 0, kWhite);
  u.stroke_rect({0, 0, 0, 4}, 1, kWhite);
  u.stroke_rect({0, 0, 4, 0}, 1, kWhite);
  EXPECT_EQ(changed_mask(u, kBlack), "....\n....\n....\n....\n");
}

TEST(SurfaceStrokeRect, HugeRectDoesNotWrap) {
  // The bottom strip of this rect lies about 2^32 rows down. Computed in 32 bits it would wrap
  // around to row 8 and show up.
  RgbaSurface s = make_surface(4, 20, kBlack);
  s.stroke_rect({0, 10, 4, UINT32_MAX}, 1, kWhite);
  // The top strip fills row 10, and the side strips run from row 11 to the clipped bottom at row
  // 19. Row 8, where a wrapped bottom strip would land, stays black.
  EXPECT_EQ(changed_mask(s, kBlack),
            "....\n....\n....\n....\n....\n....\n....\n....\n....\n....\n"
            "####\n#..#\n#..#\n#..#\n#..#\n#..#\n#..#\n#..#\n#..#\n#..#\n");
}

// Sampling clamps coordinates to the edge pixels and interpolates between the four neighbouring
// pixel values.
TEST(SurfaceSampleBilinear, Cases) {
  // 3 × 3 surface: red = 100 * x + 10 * y, alpha 255.
  RgbaSurface s = make_surface(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) s.set_pixel(x, y, pack_rgba(static_cast<std::uint8_t>(100 * x + 10 * y), 0, 0, 255));
  struct Case {
    float x, y;
    std::uint8_t red;
  };
  // For (0.25, 0.5), red moves 25 along x (0 → 100) and 5 along y (0 → 10), giving 30. A NaN x
  // reads as column 0, so row 1 gives 10.
  const Case cases[] = {
      {1.0f, 2.0f, 120},  // exact pixel
      {-3.0f, 0.0f, 0},   // left of the surface repeats column 0
      {9.0f, 9.0f, 220},  // beyond the corner repeats the corner
      {0.5f, 0.0f, 50},   // halfway between 0 and 100
      {0.25f, 0.5f, 30},  // 25 + 5
      {1.5f, 1.5f, 165},  // (110 + 210 + 120 + 220) / 4
      {std::nanf(""), 1.0f, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rgba(s.sample_bilinear(c.x, c.y)), (Color{c.red, 0, 0, 255})) << c.x << "," << c.y;
  }
  // Halfway between 0 and 255 rounds half away from zero; alpha is interpolated the same way.
  const RgbaSurface pair = from_rows(2, 1, {pack_rgba(0, 0, 0, 0), pack_rgba(255, 255, 255, 255)});
  // 127.5 rounds up to 128 in every channel, alpha included, because alpha is interpolated like
  // the colour channels rather than used as a weight.
  EXPECT_EQ(rgba(pair.sample_bilinear(0.5f, 0.0f)), (Color{128, 128, 128, 128}));
  // Two dimensions: top = 50, bottom = 227.5, middle 138.75.
  const RgbaSurface quad = from_rows(
      2, 2, {pack_rgba(0, 0, 0, 255), pack_rgba(100, 0, 0, 255), pack_rgba(200, 0, 0, 255), pack_rgba(255, 0, 0, 255)});
  EXPECT_EQ(red_of(quad.sample_bilinear(0.5f, 0.5f)), 139);
  // A default-constructed surface has no pixels, and sampling it yields packed 0 instead of
  // failing.
  EXPECT_EQ(RgbaSurface{}.sample_bilinear(0.0f, 0.0f), 0u);
}

TEST(SurfaceResizeNearest, PicksSourcePixels) {
  const RgbaSurface src = test::coordinate_surface(4, 4);
  // Output column x reads source column x · 4 / 2, so the downscale keeps columns and rows 0 and
  // 2.
  const auto down = src.resize_nearest(2, 2);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->pixel(0, 0), src.pixel(0, 0));
  EXPECT_EQ(down->pixel(1, 0), src.pixel(2, 0));
  EXPECT_EQ(down->pixel(0, 1), src.pixel(0, 2));
  EXPECT_EQ(down->pixel(1, 1), src.pixel(2, 2));

  const auto up = src.resize_nearest(8, 8);
  ASSERT_TRUE(up);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(up->pixel(x, y), src.pixel(x / 2, y / 2)) << x << "," << y;

  // A requested size of 0 × 0 yields a 1 × 1 result holding the source's first pixel.
  const auto tiny = src.resize_nearest(0, 0);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width(), 1u);
  EXPECT_EQ(tiny->height(), 1u);
  EXPECT_EQ(tiny->pixel(0, 0), src.pixel(0, 0));

  // Non-integer ratio: 3 → 2 columns takes 0 and 1 (x * 3 / 2).
  const auto odd = test::coordinate_surface(3, 1).resize_nearest(2, 1);
  ASSERT_TRUE(odd);
  // coordinate_surface stores x in red, so red 1 confirms that output column 1 read source column
  // 1.
  EXPECT_EQ(red_of(odd->pixel(1, 0)), 1);

  // Resizing to the same size reproduces an equal surface.
  EXPECT_EQ(*src.resize_nearest(4, 4), src);
}

TEST(SurfaceResizeNearest, EmptySourceAndOversizedRequests) {
  const RgbaSurface empty = *RgbaSurface::create(0, 5);
  // An empty source has nothing to sample, so the output is created at the requested size and left
  // all zero.
  const auto out = empty.resize_nearest(3, 2);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 3u);
  for (auto b : out->data()) EXPECT_EQ(b, 0);

  // A requested size is allocated here, so it is held to the renderer's area cap.
  const RgbaSurface src = make_surface(2, 2, kWhite);
  EXPECT_EQ(src.resize_nearest(100000, 100000).error(), RenderError::invalid_dimensions(100000, 100000));
  EXPECT_EQ(src.resize_nearest(UINT32_MAX, UINT32_MAX).error(),
            RenderError::invalid_dimensions(UINT32_MAX, UINT32_MAX));
  // Long and thin is fine as long as the area is.
  const auto thin = src.resize_nearest(20000, 2);
  ASSERT_TRUE(thin);
  EXPECT_EQ(thin->pixel(19999, 1), kWhite);
}

// Decodes a PNG file with libpng into RGBA bytes.
bool decode_png(const std::vector<std::uint8_t>& file, std::uint32_t& w, std::uint32_t& h,
                std::vector<std::uint8_t>& rgba_out) {
  // libpng's simplified API requires a zeroed png_image with its version set before begin_read.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  // Requesting PNG_FORMAT_RGBA makes libpng convert any stored format to 8-bit RGBA, and
  // PNG_IMAGE_SIZE sizes the buffer for that format.
  image.format = PNG_FORMAT_RGBA;
  rgba_out.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use the packed stride for the width and format.
  const bool ok = png_image_finish_read(&image, nullptr, rgba_out.data(), 0, nullptr) != 0;
  w = image.width;
  h = image.height;
  png_image_free(&image);
  return ok;
}

// Reads a big-endian 32-bit value, as PNG stores lengths and dimensions. The caller must keep at +
// 3 inside b.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(SurfaceEncodePng, OnePixelHeader) {
  const RgbaSurface one = from_rows(1, 1, {pack_rgba(10, 20, 30, 40)});
  const auto file = one.encode_png();
  ASSERT_TRUE(file) << file.error().message();
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 8 signature bytes, 8 bytes of chunk length and type, 13 IHDR bytes and a 4-byte CRC give at
  // least 33 bytes.
  ASSERT_GE(file->size(), 33u);
  EXPECT_EQ(std::memcmp(file->data(), signature, 8), 0);
  EXPECT_EQ(be32(*file, 8), 13u);
  EXPECT_EQ(std::string(file->begin() + 12, file->begin() + 16), "IHDR");
  EXPECT_EQ(be32(*file, 16), 1u);
  EXPECT_EQ(be32(*file, 20), 1u);
  EXPECT_EQ((*file)[24], 8);  // bit depth
  EXPECT_EQ((*file)[25], 6);  // truecolour with alpha
  EXPECT_EQ((*file)[26], 0);  // compression
  EXPECT_EQ((*file)[27], 0);  // filter
  EXPECT_EQ((*file)[28], 0);  // no interlacing

  // Only IHDR, IDAT and IEND.
  std::vector<std::string> chunks;
  // Each chunk takes 4 length bytes, 4 type bytes, its data and a 4-byte CRC, so the next one
  // starts 12 + len bytes on. The walk stops once fewer than 8 bytes remain.
  for (std::size_t at = 8; at + 8 <= file->size();) {
    const std::uint32_t len = be32(*file, at);
    chunks.emplace_back(file->begin() + static_cast<long>(at) + 4, file->begin() + static_cast<long>(at) + 8);
    at += 12 + std::size_t{len};
  }
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  // Every chunk between IHDR and IEND must be IDAT, so no ancillary chunks are written.
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");

  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> px;
  ASSERT_TRUE(decode_png(*file, w, h, px));
  EXPECT_EQ(px, (std::vector<std::uint8_t>{10, 20, 30, 40}));
}

// Odd sizes exercise rows whose byte count is not a multiple of 8. Wherever x or y is 0 the alpha
// is 0 while red or green may not be, so an exact round trip shows colour is stored straight, not
// premultiplied.
TEST(SurfaceEncodePng, RoundTripsStraightAlpha) {
  RgbaSurface s = make_surface(37, 11);
  for (std::uint32_t y = 0; y < 11; ++y)
    for (std::uint32_t x = 0; x < 37; ++x)
      s.set_pixel(x, y,
                  pack_rgba(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 23),
                            static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>((x * y) & 0xFF)));
  const auto file = s.encode_png();
  ASSERT_TRUE(file);
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> px;
  ASSERT_TRUE(decode_png(*file, w, h, px));
  EXPECT_EQ(w, 37u);
  EXPECT_EQ(h, 11u);
  EXPECT_EQ(px, std::vector<std::uint8_t>(s.data().begin(), s.data().end()));
}

TEST(SurfaceEncodePng, EmptySurfaceFails) {
  for (auto dims : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    // Zero sides are accepted by create, so the dereference is valid, and the failure comes from
    // encode_png alone.
    const auto file = RgbaSurface::create(dims.first, dims.second)->encode_png();
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, RenderError::Kind::PngEncode);
    EXPECT_TRUE(file.error().message().starts_with("PNG encoding failed: ")) << file.error().message();
    // The detail text must mention zero, so the cause stays readable after the prefix.
    EXPECT_NE(file.error().message().find("zero"), std::string::npos) << file.error().message();
  }
}

}  // namespace
}  // namespace brv::render
