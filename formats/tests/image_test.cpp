// Standard images: every format against the pixels ImageMagick (or djpeg) gives for the same
// committed file, the sniffing and hint rules, and refusals of hostile sizes before decoding.
#include "brenvoria/formats/image.h"

#include <gtest/gtest.h>

#include "print.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
      // The TGA files carry no footer: only the hint names them, in any case, with leading dots.
      {"tga_rgba.tga", "tga_rgba.rgba", 7, 5, ImageFormat::Tga, "..TGA"},
      {"tga_rle.tga", "tga_rle.rgba", 7, 5, ImageFormat::Tga, "tga"},
      {"jpeg_baseline.jpg", "jpeg_baseline.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
      {"jpeg_progressive.jpg", "jpeg_progressive.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
      {"jpeg_grey.jpg", "jpeg_grey.rgba", 7, 5, ImageFormat::Jpeg, nullptr},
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
