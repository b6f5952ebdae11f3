// Standard images: every format against the pixels ImageMagick (or djpeg) gives for the same
// committed file, the sniffing and hint rules, and refusals of hostile sizes before decoding.
#include "brenvoria/formats/image.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "brenvoria/test_support/print_formats.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "brenvoria/base/bytes.h"
#include "brenvoria/formats/jpeg.h"

namespace brv::formats {
namespace {

using base::Bytes;

Bytes read_fixture(const std::string& name) {
  const auto path = std::filesystem::path(BRV_FORMATS_TEST_DATA) / "images" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

const FormatError kUnrecognised = FormatError::invalid_data("image", "unrecognized standard image format");

struct Case {
  const char* file;
  const char* expected;
  std::uint32_t width, height;
  ImageFormat format;
  const char* hint;
};

TEST(StandardImage, MatchesOutsideDecoders) {
  const Case cases[] = {
      {"png_rgba8.png", "png_rgba8.rgba", 7, 5, ImageFormat::Png, nullptr},
      {"png_rgba16.png", "png_rgba16.rgba", 7, 5, ImageFormat::Png, nullptr},
      {"png_palette.png", "png_palette.rgba", 7, 5, ImageFormat::Png, nullptr},
      {"png_grey_alpha.png", "png_grey_alpha.rgba", 7, 5, ImageFormat::Png, nullptr},
      {"bmp_1.bmp", "bmp_1.rgba", 8, 4, ImageFormat::Bmp, nullptr},
      {"bmp_4.bmp", "bmp_4.rgba", 8, 4, ImageFormat::Bmp, nullptr},
      {"bmp_8.bmp", "bmp_8.rgba", 7, 5, ImageFormat::Bmp, nullptr},
      {"bmp_24.bmp", "bmp_24.rgba", 7, 5, ImageFormat::Bmp, nullptr},
      {"bmp_32.bmp", "bmp_32.rgba", 7, 5, ImageFormat::Bmp, nullptr},
      // Run-length BMPs: as ImageMagick writes RLE8, and hand-written RLE8 and RLE4 files with
      // literals, deltas, a run past a row's end and an early end of bitmap.
      {"bmp_rle8.bmp", "bmp_rle8.rgba", 7, 5, ImageFormat::Bmp, nullptr},
      {"bmp_rle8_delta.bmp", "bmp_rle8_delta.rgba", 6, 4, ImageFormat::Bmp, nullptr},
      {"bmp_rle4.bmp", "bmp_rle4.rgba", 5, 3, ImageFormat::Bmp, nullptr},
      // The TGA files carry no footer: only the hint names them, in any case, with leading dots.
      {"tga_rgba.tga", "tga_rgba.rgba", 7, 5, ImageFormat::Tga, "..TGA"},
      {"tga_rle.tga", "tga_rle.rgba", 7, 5, ImageFormat::Tga, "tga"},
      {"jpeg_baseline.jpg", "jpeg_baseline.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
      {"jpeg_progressive.jpg", "jpeg_progressive.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
      {"jpeg_grey.jpg", "jpeg_grey.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
      // Four-channel JPEGs with inverted ink, against ImageMagick's CMYK-to-RGB reading.
      {"jpeg_ycck.jpg", "jpeg_ycck.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
      {"jpeg_cmyk.jpg", "jpeg_cmyk.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = read_fixture(c.file);
    std::optional<std::string_view> hint;
    if (c.hint != nullptr) hint = c.hint;
    const auto got = decode_image_with_hint(bytes, hint);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->format, c.format);
    ASSERT_EQ(got->frames.size(), 1u);
    EXPECT_EQ(got->frames[0].delay_ms, 0u);
    EXPECT_EQ(got->frames[0].image.width, c.width);
    EXPECT_EQ(got->frames[0].image.height, c.height);
    EXPECT_EQ(got->frames[0].image.data, read_fixture(c.expected));
  }
}

TEST(StandardImage, JpegWrapperMatchesDjpeg) {
  const auto got = decode_jpeg(read_fixture("jpeg_baseline.jpg"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->data, read_fixture("jpeg_baseline.rgba"));
  const Bytes junk = {0xFF, 0xD8, 0xFF, 0x00, 0x01};
  const auto bad = decode_jpeg(junk);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, FormatError::Kind::Image);
  EXPECT_FALSE(decode_jpeg({}).has_value());
}

TEST(StandardImage, GifFramesAreComposedWithDelays) {
  const Bytes bytes = read_fixture("anim.gif");
  const auto got = decode_image_with_hint(bytes, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->format, ImageFormat::Gif);
  ASSERT_EQ(got->frames.size(), 2u);
  EXPECT_EQ(got->frames[0].delay_ms, 100u);
  EXPECT_EQ(got->frames[1].delay_ms, 250u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got->frames[i].image.width, 6u);
    EXPECT_EQ(got->frames[i].image.height, 4u);
    EXPECT_EQ(got->frames[i].image.data, read_fixture("anim_" + std::to_string(i) + ".rgba")) << i;
  }
  const auto first = decode_standard_image(bytes, std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->data, got->frames[0].image.data);
}

// Pixels compared as shown: two fully transparent pixels are equal whatever their colour
// (ImageMagick keeps the old colour under a cleared area, we clear it to zero).
::testing::AssertionResult same_visible(const Bytes& got, const Bytes& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes " << got.size() << " vs " << want.size();
  for (std::size_t i = 0; i + 3 < got.size(); i += 4) {
    if (got[i + 3] == 0 && want[i + 3] == 0) continue;
    if (!std::equal(got.begin() + i, got.begin() + i + 4, want.begin() + i)) {
      return ::testing::AssertionFailure() << "pixel " << i / 4 << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(StandardImage, GifDisposalMatchesCoalescedFrames) {
  const auto got = decode_image_with_hint(read_fixture("anim_dispose.gif"), "gif");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->frames.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got->frames[i].delay_ms, 50u);
    EXPECT_TRUE(same_visible(got->frames[i].image.data, read_fixture("anim_dispose_" + std::to_string(i) + ".rgba")))
        << i;
  }
}

TEST(StandardImage, SniffingComesBeforeTheHint) {
  // A PNG named ".jpg" is a PNG; JPEG bytes with the hint "png" are a JPEG.
  const auto png = decode_image_with_hint(read_fixture("png_rgba8.png"), "jpg");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->format, ImageFormat::Png);
  const auto jpg = decode_image_with_hint(read_fixture("jpeg_grey.jpg"), "png");
  ASSERT_TRUE(jpg.has_value());
  EXPECT_EQ(jpg->format, ImageFormat::Jpeg);
  // Without the hint a footerless TGA is not recognised.
  EXPECT_EQ(decode_image_with_hint(read_fixture("tga_rgba.tga"), std::nullopt).error(), kUnrecognised);
}

TEST(StandardImage, SniffRules) {
  const auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  Bytes tga_footer(26, 0);
  const std::string_view footer("TRUEVISION-XFILE.\0", 18);
  std::copy(footer.begin(), footer.end(), tga_footer.end() - 18);
  struct Sniff {
    Bytes data;
    std::optional<ImageFormat> format;
  } cases[] = {
      {bytes("BM"), ImageFormat::Bmp},
      {bytes(std::string_view("BM\0\0\0\0\0\0\0\0", 10)), ImageFormat::Bmp},
      {Bytes{0xFF, 0xD8, 0xFF}, ImageFormat::Jpeg},
      {bytes("GIF89a"), ImageFormat::Gif},
      {bytes("GIF88a"), std::nullopt},
      {tga_footer, ImageFormat::Tga},
      {bytes("RIFF\x10\0\0\0WEBPVP8 "), std::nullopt},
      {bytes("II*\0"), std::nullopt},
      {bytes("qoif"), std::nullopt},
      {Bytes{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_format(c.data), c.format);
}

TEST(StandardImage, UnrecognisedAndBrokenData) {
  // WebP stays unsupported even when named by its own extension.
  const Bytes webp_bytes = {'R', 'I', 'F', 'F', 0x1a, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0x0d, 0, 0, 0,
                            0x2f, 0, 0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0};
  EXPECT_EQ(decode_image_with_hint(webp_bytes, "webp").error(), kUnrecognised);
  EXPECT_EQ(decode_image_with_hint({}, "").error(), kUnrecognised);
  EXPECT_EQ(decode_image_with_hint({}, std::nullopt).error(), kUnrecognised);
  // Short "BM" data is a BMP by sniffing and then fails in the BMP decoder.
  const Bytes short_bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  const auto bmp = decode_image_with_hint(short_bmp, std::nullopt);
  ASSERT_FALSE(bmp.has_value());
  EXPECT_EQ(bmp.error().kind, FormatError::Kind::Image);
  // A truncated PNG is a decoder error, not a crash.
  Bytes png = read_fixture("png_rgba8.png");
  png.resize(png.size() / 2);
  EXPECT_EQ(decode_standard_image(png, std::nullopt).error().kind, FormatError::Kind::Image);
}

// A PNG whose header declares the given size, followed by an empty data chunk.
Bytes png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = read_fixture("png_rgba8.png");
  b.resize(33);  // signature and IHDR chunk
  for (int i = 0; i < 4; ++i) {
    b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  return b;
}

TEST(StandardImage, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  const auto png = decode_standard_image(png_header(65535, 65535), std::nullopt);
  ASSERT_FALSE(png.has_value());
  EXPECT_EQ(png.error(), FormatError::image("PNG of 65535x65535 pixels exceeds the limit of 67108864 pixels"));

  // A BMP header of 40000 x 40000 at 24 bits.
  Bytes bmp = read_fixture("bmp_24.bmp");
  for (int at : {18, 22}) {
    bmp[at] = 0x40;
    bmp[at + 1] = 0x9C;
    bmp[at + 2] = 0;
    bmp[at + 3] = 0;
  }
  EXPECT_EQ(decode_standard_image(bmp, std::nullopt).error(),
            FormatError::image("BMP of 40000x40000 pixels exceeds the limit of 67108864 pixels"));

  // A JPEG frame header (SOF0) of 65000 x 65000.
  Bytes jpg = read_fixture("jpeg_baseline.jpg");
  for (std::size_t i = 0; i + 8 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
      jpg[i + 5] = 0xFD;
      jpg[i + 6] = 0xE8;
      jpg[i + 7] = 0xFD;
      jpg[i + 8] = 0xE8;
      break;
    }
  }
  EXPECT_EQ(decode_jpeg(jpg).error(), FormatError::image("JPEG of 65000x65000 pixels exceeds the limit of 67108864 pixels"));

  // A GIF logical screen of 65535 x 65535 with one frame.
  Bytes gif = read_fixture("anim.gif");
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
  EXPECT_EQ(decode_standard_image(gif, std::nullopt).error(),
            FormatError::image("GIF of 65535x65535 pixels exceeds the limit of 67108864 pixels"));
}

void put_le(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A BMP with the 40-byte header, a palette of `colours` grey entries and `data` after it.
Bytes bmp_file(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression, std::uint32_t colours,
               const Bytes& data) {
  // Sized once and filled in place: growing it with insert() trips a false -Warray-bounds in
  // g++ 12's optimised builds.
  const std::size_t data_offset = 54 + std::size_t{colours} * 4;
  Bytes b(data_offset + data.size());
  b[0] = 'B';
  b[1] = 'M';
  put_le(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  put_le(b, 10, static_cast<std::uint32_t>(data_offset), 4);
  put_le(b, 14, 40, 4);
  put_le(b, 18, static_cast<std::uint32_t>(w), 4);
  put_le(b, 22, static_cast<std::uint32_t>(h), 4);
  put_le(b, 26, 1, 2);
  put_le(b, 28, bits, 2);
  put_le(b, 30, compression, 4);
  put_le(b, 46, colours, 4);
  for (std::uint32_t i = 0; i < colours; ++i) {
    b[54 + i * 4] = b[55 + i * 4] = b[56 + i * 4] = static_cast<std::uint8_t>(i);
  }
  std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(data_offset));
  return b;
}

// An 18-byte TGA header without identification field or colour map, then `payload`.
Bytes tga_file(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint8_t bits, std::size_t payload) {
  Bytes b(18 + payload, 0);
  b[2] = type;
  put_le(b, 12, w, 2);
  put_le(b, 14, h, 2);
  b[16] = bits;
  return b;
}

// The committed 7 x 5 RGBA PNG with its header claiming w x h (its checksum mended).
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = read_fixture("png_rgba8.png");
  for (int i = 0; i < 4; ++i) {
    b[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    b[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  const auto crc = static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17));
  for (int i = 0; i < 4; ++i) b[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return b;
}

TEST(StandardImage, DeclaredSizesTheDataCantHoldAreRefusedBeforeDecoding) {
  // Each of these took seconds and hundreds of megabytes when the decoder filled the missing
  // pixels with zeros; now the header alone refuses them.
  const std::size_t png_idat = [] {
    const Bytes png = read_fixture("png_rgba8.png");
    std::size_t sum = 0;
    for (std::size_t at = 8; at + 8 <= png.size();) {
      const std::size_t len = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                              std::size_t{png[at + 2]} << 8 | png[at + 3];
      if (std::equal(png.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                     png.begin() + static_cast<std::ptrdiff_t>(at) + 8, "IDAT")) {
        sum += len;
      }
      at += 12 + len;
    }
    return sum;
  }();
  struct Hostile {
    const char* what;
    Bytes bytes;
    std::optional<std::string_view> hint;
    std::string error;
  } cases[] = {
      {"481-byte 24-bit BMP of 7 x 7274501", bmp_file(7, 7'274'501, 24, 0, 0, Bytes(427, 0)), std::nullopt,
       "BMP of 7x7274501 pixels is truncated: it needs 174588078 bytes, the file has 481"},
      {"71-byte 1-bit BMP of 16711688 x 4", bmp_file(16'711'688, 4, 1, 0, 2, Bytes(9, 0)), std::nullopt,
       "BMP of 16711688x4 pixels is truncated: it needs 8355918 bytes, the file has 71"},
      {"BMP one byte short", [] {
         Bytes b = bmp_file(3, 2, 24, 0, 0, Bytes(24, 0));
         b.pop_back();
         return b;
       }(), std::nullopt, "BMP of 3x2 pixels is truncated: it needs 78 bytes, the file has 77"},
      {"30-byte BMP of 8 x 8388608 cut after its bit count", [] {
         Bytes b = bmp_file(8, 8'388'608, 1, 0, 0, {});
         b.resize(30);
         put_le(b, 10, 62, 4);
         return b;
       }(), std::nullopt, "BMP of 8x8388608 pixels is truncated: its header needs 50 bytes, the file has 30"},
      {"17-byte TGA of 8192 x 8192 cut before its descriptor", [] {
         Bytes b = tga_file(2, 8192, 8192, 32, 0);
         b.resize(17);
         return b;
       }(), "tga", "TGA of 8192x8192 pixels is truncated: its header needs 18 bytes, the file has 17"},
      {"23-byte run-length TGA of 8192 x 8192", tga_file(10, 8192, 8192, 24, 5), "tga",
       "TGA of 8192x8192 pixels is truncated: 5 bytes of run-length data hold at most 640 pixels"},
      {"uncompressed TGA one byte short", tga_file(2, 4, 3, 32, 47), "tga",
       "TGA of 4x3 pixels is truncated: it needs 66 bytes, the file has 65"},
      {"PNG of 8000 x 8000 over 7 x 5 pixels of data", png_claiming(8000, 8000), std::nullopt,
       fmt::format("PNG of 8000x8000 pixels is truncated: its 256008000 bytes of rows can't come from {} bytes of "
                   "image data",
                   png_idat)},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = decode_image_with_hint(c.bytes, c.hint);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), FormatError::image(c.error));
  }
  // The same checks pass the complete files.
  EXPECT_TRUE(decode_bmp(bmp_file(3, 2, 24, 0, 0, Bytes(24, 0))).has_value());
  EXPECT_TRUE(decode_tga(tga_file(2, 4, 3, 32, 48)).has_value());
  EXPECT_TRUE(decode_tga(tga_file(10, 128, 1, 8, 2)).has_value());
}

TEST(StandardImage, RunLengthBmpRefusals) {
  const Bytes end = {0, 1};
  const struct {
    const char* what;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"top-down", bmp_file(2, -2, 8, 1, 2, end), "BMP: a run-length image can't be stored top row first"},
      {"RLE8 at 4 bits", bmp_file(2, 2, 4, 1, 2, end),
       "BMP: RLE8 compression needs 8 bits per pixel, the header has 4"},
      {"RLE4 at 8 bits", bmp_file(2, 2, 8, 2, 2, end),
       "BMP: RLE4 compression needs 4 bits per pixel, the header has 8"},
      {"17 colours at 4 bits", bmp_file(2, 2, 4, 2, 17, end), "BMP: 17 palette colours for 4 bits per pixel"},
      {"no end of bitmap", bmp_file(4, 2, 8, 1, 2, {4, 1, 0, 0, 2, 1}),
       "BMP: run-length data ends before the end of the image"},
      {"literal cut short", bmp_file(4, 1, 8, 1, 2, {0, 4, 1, 1}),
       "BMP: run-length data ends before the end of the image"},
      {"too large", bmp_file(10'000, 10'000, 8, 1, 2, end),
       "BMP of 10000x10000 pixels exceeds the limit of 67108864 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = decode_bmp(c.bytes);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), FormatError::image(c.error));
  }
  // A short palette and a data offset past the end are refused as well.
  Bytes short_palette = bmp_file(2, 2, 8, 1, 2, {});
  put_le(short_palette, 46, 3, 4);
  EXPECT_EQ(decode_bmp(short_palette).error(), FormatError::image("BMP: truncated palette"));
  Bytes far_offset = bmp_file(2, 2, 8, 1, 2, end);
  put_le(far_offset, 10, 1000, 4);
  EXPECT_EQ(decode_bmp(far_offset).error(),
            FormatError::image("BMP: pixel data offset 1000 is past the end of the file (64 bytes)"));
  // Filling the last pixel ends the image without an end-of-bitmap code.
  const auto full = decode_bmp(bmp_file(2, 2, 8, 1, 2, {2, 1, 0, 0, 2, 0}));
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(full->data, (Bytes{0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1, 255, 1, 1, 1, 255}));
}

TEST(StandardImage, TgaWhosePaletteIsAsLargeAsThePicture) {
  // A 1 x 1 colour-mapped TGA with one 32-bit palette entry: the palette is allocated with the
  // picture's size, before the picture itself.
  Bytes b = tga_file(1, 1, 1, 8, 5);
  b[1] = 1;
  put_le(b, 5, 1, 2);
  b[7] = 32;
  b[17] = 0x20;  // top row first
  b[18] = 0x10;  // B, G, R, A
  b[19] = 0x20;
  b[20] = 0x30;
  b[21] = 0x40;
  b[22] = 0;  // the index
  const auto got = decode_tga(b);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->data, (Bytes{0x30, 0x20, 0x10, 0x40}));
}

// Palette colour i of the hand-made indexed files: B, G, R in the file, RGBA decoded.
std::array<std::uint8_t, 3> palette_bgr(std::size_t i) {
  return {static_cast<std::uint8_t>(i * 3 + 1), static_cast<std::uint8_t>(i * 5 + 2),
          static_cast<std::uint8_t>(i * 7 + 3)};
}
Bytes palette_rgba(std::initializer_list<std::size_t> indices) {
  Bytes out;
  for (std::size_t i : indices) {
    const auto bgr = palette_bgr(i);
    out.insert(out.end(), {bgr[2], bgr[1], bgr[0], 255});
  }
  return out;
}

// An uncompressed palette BMP with the 12-byte core header (3-byte palette entries, 16-bit
// sizes, a palette of 2^bits entries) or the 40-byte info header (4-byte entries, `colours`
// of them), then `rows` as stored (each padded to 4 bytes by the caller).
Bytes palette_bmp(std::uint32_t header_size, std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t colours,
                  const Bytes& rows) {
  const bool core = header_size == 12;
  const std::size_t entry = core ? 3 : 4;
  const std::size_t data_offset = 14 + header_size + colours * entry;
  Bytes b(data_offset + rows.size());
  b[0] = 'B';
  b[1] = 'M';
  put_le(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  put_le(b, 10, static_cast<std::uint32_t>(data_offset), 4);
  put_le(b, 14, header_size, 4);
  if (core) {
    put_le(b, 18, static_cast<std::uint32_t>(w), 2);
    put_le(b, 20, static_cast<std::uint32_t>(h), 2);
    put_le(b, 22, 1, 2);
    put_le(b, 24, bits, 2);
  } else {
    put_le(b, 18, static_cast<std::uint32_t>(w), 4);
    put_le(b, 22, static_cast<std::uint32_t>(h), 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, bits, 2);
    put_le(b, 46, colours, 4);
  }
  for (std::size_t i = 0; i < colours; ++i) {
    const auto bgr = palette_bgr(i);
    std::copy(bgr.begin(), bgr.end(), b.begin() + static_cast<std::ptrdiff_t>(14 + header_size + i * entry));
  }
  std::copy(rows.begin(), rows.end(), b.begin() + static_cast<std::ptrdiff_t>(data_offset));
  return b;
}

TEST(StandardImage, PaletteBmpsIncludingTheCoreHeader) {
  // Rows are stored bottom row first; every picture is 3 x 2 or 3 x 1. The core header's
  // palette has 2^bits three-byte entries; an index past a palette takes entry 0.
  const struct {
    const char* what;
    Bytes file;
    std::uint32_t height;
    Bytes want;
  } cases[] = {
      {"core, 1 bit", palette_bmp(12, 3, 2, 1, 2, {0xA0, 0, 0, 0, 0x60, 0, 0, 0}), 2,
       palette_rgba({0, 1, 1, 1, 0, 1})},
      {"core, 4 bits", palette_bmp(12, 3, 2, 4, 16, {0xF0, 0x70, 0, 0, 0x12, 0x30, 0, 0}), 2,
       palette_rgba({1, 2, 3, 15, 0, 7})},
      {"core, 8 bits", palette_bmp(12, 3, 2, 8, 256, {255, 128, 0, 0, 1, 2, 254, 0}), 2,
       palette_rgba({1, 2, 254, 255, 128, 0})},
      {"info, 8 bits, indices past 2 colours", palette_bmp(40, 3, 1, 8, 2, {1, 2, 255, 0}), 1,
       palette_rgba({1, 0, 0})},
      {"info, 4 bits, indices past 3 colours", palette_bmp(40, 3, 1, 4, 3, {0x23, 0xF0, 0, 0}), 1,
       palette_rgba({2, 0, 0})},
      {"info, 1 bit, index past 1 colour", palette_bmp(40, 3, 1, 1, 1, {0x40, 0, 0, 0}), 1, palette_rgba({0, 0, 0})},
      {"info, 8 bits, top row first", palette_bmp(40, 3, -2, 8, 4, {1, 2, 3, 0, 3, 2, 1, 0}), 2,
       palette_rgba({1, 2, 3, 3, 2, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Decoded more than once: the same pixels every time.
    for (int run = 0; run < 3; ++run) {
      const auto got = decode_image_with_hint(c.file, std::nullopt);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      ASSERT_EQ(got->frames.size(), 1u);
      EXPECT_EQ(got->frames[0].image.width, 3u);
      EXPECT_EQ(got->frames[0].image.height, c.height);
      EXPECT_EQ(got->frames[0].image.data, c.want);
    }
  }
  // A palette the file does not hold is refused.
  Bytes cut = palette_bmp(12, 3, 1, 8, 256, {0, 0, 0, 0});
  cut.resize(14 + 12 + 100 * 3);
  put_le(cut, 10, 14 + 12, 4);
  EXPECT_EQ(decode_bmp(cut).error(), FormatError::image("BMP: truncated palette"));
}

// A bottom-up BMP with the 40-byte or a longer header, turned into its top-down form: the
// height negated and the rows stored in the other order.
Bytes top_down(Bytes b) {
  const std::uint32_t offset = base::load_le32(b.data() + 10);
  const auto w = static_cast<std::int32_t>(base::load_le32(b.data() + 18));
  const auto h = static_cast<std::int32_t>(base::load_le32(b.data() + 22));
  const std::uint32_t bits = base::load_le16(b.data() + 28);
  const std::size_t row = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
  const Bytes data(b.begin() + offset, b.begin() + offset + row * static_cast<std::size_t>(h));
  for (std::int32_t y = 0; y < h; ++y) {
    const std::size_t from = row * static_cast<std::size_t>(h - 1 - y);
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(from + row),
              b.begin() + offset + row * static_cast<std::size_t>(y));
  }
  put_le(b, 22, static_cast<std::uint32_t>(-h), 4);
  return b;
}

TEST(StandardImage, TopDownBmpsKeepTheirRowOrder) {
  // The committed files (info header at 1, 4, 8 and 24 bits, V5 header with bit fields at 32)
  // stored top row first decode to the same pixels as ImageMagick gives for the originals.
  for (const char* name : {"bmp_1", "bmp_4", "bmp_8", "bmp_24", "bmp_32"}) {
    SCOPED_TRACE(name);
    const auto got = decode_image_with_hint(top_down(read_fixture(std::string(name) + ".bmp")), std::nullopt);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->frames[0].image.data, read_fixture(std::string(name) + ".rgba"));
  }
  // 16 bits (five per channel): the top-down file gives the bottom-up file's pixels.
  const Bytes rows = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F};  // red, green / blue, white
  const auto bottom_up = decode_bmp(bmp_file(2, 2, 16, 0, 0, rows));
  ASSERT_TRUE(bottom_up.has_value()) << bottom_up.error().message();
  const auto flipped = decode_bmp(top_down(bmp_file(2, 2, 16, 0, 0, rows)));
  ASSERT_TRUE(flipped.has_value()) << flipped.error().message();
  EXPECT_EQ(flipped->data, bottom_up->data);
  EXPECT_NE(bottom_up->data[0], bottom_up->data[8]);  // the rows differ
}

// The committed uncompressed TGA (7 x 5, 32 bits, bottom row first) stored from another corner:
// bit 4 of the descriptor means right to left, bit 5 top to bottom.
Bytes tga_from_corner(bool right_to_left, bool top_to_bottom) {
  Bytes b = read_fixture("tga_rgba.tga");
  const std::size_t at = 18 + b[0];
  const Bytes px(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  for (std::size_t y = 0; y < 5; ++y) {
    for (std::size_t x = 0; x < 7; ++x) {
      const std::size_t from = ((top_to_bottom ? 4 - y : y) * 7 + (right_to_left ? 6 - x : x)) * 4;
      std::copy(px.begin() + static_cast<std::ptrdiff_t>(from), px.begin() + static_cast<std::ptrdiff_t>(from + 4),
                b.begin() + static_cast<std::ptrdiff_t>(at + (y * 7 + x) * 4));
    }
  }
  b[17] = static_cast<std::uint8_t>((b[17] & 0x0F) | (right_to_left ? 0x10 : 0) | (top_to_bottom ? 0x20 : 0));
  return b;
}

TEST(StandardImage, TgaFromEveryCorner) {
  for (const bool rtl : {false, true}) {
    for (const bool ttb : {false, true}) {
      SCOPED_TRACE(fmt::format("right to left {}, top to bottom {}", rtl, ttb));
      const auto got = decode_tga(tga_from_corner(rtl, ttb));
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->data, read_fixture("tga_rgba.rgba"));
    }
  }
  // Run-length data is mirrored the same way: one raw packet of two 24-bit pixels.
  Bytes rle = tga_file(10, 2, 1, 24, 7);
  rle[17] = 0x10;
  const Bytes packet = {1, 1, 2, 3, 4, 5, 6};
  std::copy(packet.begin(), packet.end(), rle.begin() + 18);
  const auto got = decode_tga(rle);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->data, (Bytes{6, 5, 4, 255, 3, 2, 1, 255}));
}

TEST(StandardImage, TgaColourMapFromItsOrigin) {
  // A colour map of 72 three-byte entries whose first index is 39; the 74 pixels use indices
  // 39 ... 110, then 38 and 111, outside the map, which take its first entry.
  constexpr std::uint16_t kOrigin = 39;
  constexpr std::uint16_t kLength = 72;
  constexpr std::uint16_t kWidth = 74;
  Bytes indices;
  for (std::uint16_t i = 0; i < kLength; ++i) indices.push_back(static_cast<std::uint8_t>(kOrigin + i));
  indices.push_back(kOrigin - 1);
  indices.push_back(kOrigin + kLength);
  Bytes want;
  for (std::uint8_t i : indices) {
    const int k = i >= kOrigin && i < kOrigin + kLength ? i - kOrigin : 0;
    want.insert(want.end(), {static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(2 * k),
                             static_cast<std::uint8_t>(k), 255});
  }
  for (const bool run_length : {false, true}) {
    SCOPED_TRACE(run_length ? "run-length" : "uncompressed");
    Bytes data = indices;
    if (run_length) data.insert(data.begin(), kWidth - 1);  // one raw packet
    Bytes b = tga_file(run_length ? 9 : 1, kWidth, 1, 8, std::size_t{kLength} * 3 + data.size());
    b[1] = 1;
    put_le(b, 3, kOrigin, 2);
    put_le(b, 5, kLength, 2);
    b[7] = 24;
    for (std::size_t k = 0; k < kLength; ++k) {
      b[18 + k * 3] = static_cast<std::uint8_t>(k);
      b[19 + k * 3] = static_cast<std::uint8_t>(2 * k);
      b[20 + k * 3] = static_cast<std::uint8_t>(255 - k);
    }
    std::copy(data.begin(), data.end(), b.begin() + 18 + kLength * 3);
    const auto got = decode_tga(b);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->data, want);
  }
  // The same rule from origin 0 and with 16-bit indices: two map entries (red, green) from
  // `origin` on, five pixels.
  const struct {
    std::uint16_t origin;
    std::uint8_t index_bits;
    std::vector<std::uint16_t> indices;
    Bytes want;
  } small[] = {
      {0, 8, {1, 0, 2, 200, 255}, {0, 255, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}},
      {300, 16, {301, 300, 299, 302, 5000},
       {0, 255, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}},
  };
  for (const auto& c : small) {
    SCOPED_TRACE(fmt::format("origin {}, {}-bit indices", c.origin, c.index_bits));
    const std::size_t index_bytes = c.index_bits / 8u;
    Bytes b = tga_file(1, 5, 1, c.index_bits, 6 + 5 * index_bytes);
    b[1] = 1;
    put_le(b, 3, c.origin, 2);
    put_le(b, 5, 2, 2);
    b[7] = 24;
    const Bytes map = {0, 0, 255, 0, 255, 0};
    std::copy(map.begin(), map.end(), b.begin() + 18);
    for (std::size_t i = 0; i < 5; ++i) put_le(b, 24 + i * index_bytes, c.indices[i], static_cast<int>(index_bytes));
    const auto got = decode_tga(b);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->data, c.want);
  }
}

TEST(StandardImage, EmptyGifIsAnError) {
  // No bytes at all (a null data pointer): an error, read without touching the pointer.
  const auto got = decode_gif(std::span<const std::uint8_t>{});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, FormatError::Kind::Image);
  EXPECT_FALSE(decode_image_with_hint({}, "gif").has_value());
}

TEST(StandardImage, WideImagesBeyondTheSurfaceSideDecode) {
  // 20000 x 1 is within the area limit: no per-side limit applies here.
  const auto got = decode_png(png_header(20000, 1));
  ASSERT_FALSE(got.has_value());
  // The header passes the size check; the decode then fails on the missing pixel data.
  EXPECT_EQ(got.error().kind, FormatError::Kind::Image);
  EXPECT_EQ(got.error().text.find("exceeds"), std::string::npos) << got.error().text;
}

}  // namespace
}  // namespace brv::formats
