// ByteReader reads and their end-of-file errors, the 80-bit float conversion, FormatError
// texts and the pixel buffer helpers.
#include "brenvoria/formats/byte_reader.h"

#include <gtest/gtest.h>

#include "brenvoria/test_support/print_formats.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/float80.h"
#include "brenvoria/formats/image_buffer.h"
#include "brenvoria/tools/formats_bytes.h"

namespace brv::formats {
namespace {

using base::TextEncoding;
using base::Bytes;

FormatError eof(std::string_view label) { return FormatError::unexpected_eof(label); }

TEST(ByteReader, FixedReadsAreLittleEndianAndAdvance) {
  const Bytes b{0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
  ByteReader r{b, "T"};
  EXPECT_EQ(r.read_u8().value(), 0x01);
  EXPECT_EQ(r.read_u16().value(), 0x1234);
  EXPECT_EQ(r.read_u32().value(), 0x12345678u);
  EXPECT_EQ(r.read_i32().value(), -2);
  EXPECT_EQ(r.position(), b.size());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, ShortFixedReadFailsWithLabelAndKeepsPosition) {
  const Bytes b{1, 2, 3};
  ByteReader r{b, "QJN"};
  const auto v = r.read_u32();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), eof("QJN"));
  EXPECT_EQ(v.error().message(), "unexpected EOF while parsing QJN");
  EXPECT_EQ(r.position(), 0u);
  EXPECT_EQ(r.read_u16().value(), 0x0201);
  EXPECT_FALSE(r.read_u16().has_value());
  EXPECT_EQ(r.position(), 2u);
  EXPECT_FALSE(r.read_extended().has_value());
  EXPECT_EQ(r.position(), 2u);
}

TEST(ByteReader, ZeroBytesAtTheEndAndHugeCounts) {
  const Bytes b{7};
  ByteReader r{b, "T", TextEncoding::ShiftJis, 1};
  const auto empty = r.read_bytes(0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // position + n overflows the size type: still a clean end-of-file error.
  EXPECT_EQ(r.read_bytes(std::numeric_limits<std::size_t>::max()).error(), eof("T"));
  // A start position past the end reads nothing.
  ByteReader past{b, "T", TextEncoding::ShiftJis, 5};
  EXPECT_EQ(past.remaining(), 0u);
  EXPECT_EQ(past.read_bytes(0).error(), eof("T"));
}

TEST(ByteReader, ReadStringCutsAtNulAndConsumesTheWholeLength) {
  const Bytes b{3, 0, 0, 0, 'A', 0, 'B', 'Z'};
  ByteReader r{b, "T"};
  EXPECT_EQ(r.read_string().value(), "A");
  EXPECT_EQ(r.position(), 7u);
}

TEST(ByteReader, StringRunningPastTheEndFailsAfterItsPrefix) {
  const Bytes b{5, 0, 0, 0, 'a', 'b'};
  ByteReader r{b, "NUQ"};
  EXPECT_EQ(r.read_string().error(), eof("NUQ"));
  EXPECT_EQ(r.position(), 4u);
  const Bytes huge_len{0xFF, 0xFF, 0xFF, 0xFF};
  ByteReader huge{huge_len, "NUQ"};
  EXPECT_EQ(huge.read_text().error(), eof("NUQ"));
}

TEST(ByteReader, StringUsesTheCodePageAndTextGuessesIt) {
  using namespace std::string_view_literals;
  // "가나다" in CP949. As a code-page string under Shift_JIS it is half-width katakana; as a
  // detected text under code 0 it is taken for Korean.
  const auto korean = "\xB0\xA1\xB3\xAA\xB4\xD9"sv;
  tools::FormatsByteWriter w;
  w.str(korean).str(korean).str("\xFF\xFE" "A\0B\0"sv).str("\x82\xA0"sv);
  const Bytes b = w.take();
  ByteReader r{b, "T", TextEncoding::ShiftJis};
  EXPECT_EQ(r.read_string().value(), "\uFF70\uFF61\uFF73\uFF6A\uFF74\uFF99");
  EXPECT_EQ(r.read_text().value(), "가나다");
  EXPECT_EQ(r.read_string().value(), "AB");  // the byte-order mark overrides the code page
  EXPECT_EQ(r.read_text().value(), "あ");
  ByteReader korean_reader{b, "T", TextEncoding::Korean};
  EXPECT_EQ(korean_reader.read_string().value(), "가나다");
}

Bytes f80(std::uint64_t mantissa, std::uint16_t sign_exponent) {
  const auto a = tools::extended_bytes(mantissa, sign_exponent);
  return Bytes(a.begin(), a.end());
}

double read_f80(std::uint64_t mantissa, std::uint16_t sign_exponent) {
  const Bytes b = f80(mantissa, sign_exponent);
  ByteReader r{b, "QJN"};
  return r.read_extended().value();
}

constexpr std::uint64_t kTop = 0x8000'0000'0000'0000ull;

TEST(ByteReaderExtended, SpecialValues) {
  EXPECT_EQ(read_f80(kTop, 16383), 1.0);
  EXPECT_EQ(read_f80(0xC000'0000'0000'0000ull, 16383), 1.5);
  EXPECT_EQ(read_f80(kTop, 0x8000 | 16384), -2.0);
  EXPECT_EQ(read_f80(kTop, 0x7FFF), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_f80(kTop, 0xFFFF), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(read_f80(kTop + 1, 0x7FFF)));
  EXPECT_TRUE(std::isnan(read_f80(0x4000'0000'0000'0000ull, 0xFFFF)));
  // Exponent 0 is a zero with the sign, whatever the mantissa holds.
  const double pz = read_f80(0x1234, 0);
  const double nz = read_f80(kTop, 0x8000);
  EXPECT_EQ(pz, 0.0);
  EXPECT_FALSE(std::signbit(pz));
  EXPECT_EQ(nz, 0.0);
  EXPECT_TRUE(std::signbit(nz));
  // Beyond the double range: infinity above, zero below.
  EXPECT_EQ(read_f80(kTop, 0x7FFE), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_f80(kTop, 1), 0.0);
}

// Powers of two between 2^-1074 and 2^-1024 are exact here; the compiled-script reader's rule
// cuts them to zero.
TEST(ByteReaderExtended, LowPowerBandStaysNonZero) {
  struct Case {
    int power;         // e - 16446
    double expected;   // m = 2^63, so the value is 2^(power + 63)
  };
  const Case cases[] = {{-1024, std::ldexp(1.0, -961)}, {-1050, std::ldexp(1.0, -987)},
                        {-1074, std::ldexp(1.0, -1011)}};
  for (const auto& c : cases) {
    const auto e = static_cast<std::uint16_t>(c.power + 16446);
    EXPECT_EQ(read_f80(kTop, e), c.expected) << c.power;
    const auto stored = tools::extended_bytes(kTop, e);
    EXPECT_EQ(base::f80_to_double(std::span<const std::uint8_t, 10>{stored}, base::F80Rule::ScriptBands), 0.0)
        << c.power;
  }
  // Just below the band both rules give zero; just above it both give the same value.
  EXPECT_EQ(read_f80(kTop, 16446 - 1075), 0.0);
  EXPECT_EQ(read_f80(kTop, 16446 - 1023), std::ldexp(1.0, -960));
}

// For normalised values whose power of two lies in the double range, the conversion is the
// exact value m * 2^power rounded once to double (ties to even, overflowing to infinity).
// The reference holds that exact value in a long double of at least 64 mantissa digits (the x87
// format, or the 113-digit one of arm64) and lets the C++ library round it; where the long
// double is the x87 format itself, its own reading of the same ten bytes must agree too.
TEST(ByteReaderExtended, AgreesWithLongDoubleForNormalisedValues) {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    GTEST_SKIP() << "long double cannot hold a 64-bit mantissa here";
  }
  auto agree = [](std::uint64_t m, int power, bool negative) {
    const auto e = static_cast<std::uint16_t>(power + 16446 + (negative ? 0x8000 : 0));
    const Bytes b = f80(m, e);
    const long double exact = std::ldexp(static_cast<long double>(m), power);
    const double expected = static_cast<double>(negative ? -exact : exact);
#if LDBL_MANT_DIG == 64
    long double ld = 0;
    std::memcpy(&ld, b.data(), 10);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(ld)), std::bit_cast<std::uint64_t>(expected));
#endif
    ByteReader r{b, "T"};
    const double got = r.read_extended().value();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << std::hex << m << std::dec << " * 2^" << power;
    return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected);
  };
  // Mantissas at the rounding edges: exact, just below and at a tie (to even, down and up),
  // and all ones (rounds up to 2^64); powers at both ends of the range.
  const std::uint64_t edges[] = {kTop, kTop | 0x3FF, kTop | 0x400, kTop | 0xC00, kTop | 0x401, ~std::uint64_t{0}};
  for (const auto m : edges) {
    for (const int power : {-1074, -1073, -1023, -1022, -1, 0, 1, 959, 960, 961, 1023}) {
      agree(m, power, false);
      agree(m, power, true);
    }
  }
  std::mt19937_64 rng{20261216};
  std::uniform_int_distribution<int> power{-1074, 1023};
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t m = rng() | kTop;
    ASSERT_TRUE(agree(m, power(rng), (rng() & 1) != 0));
  }
}

// Doubles written by the fixture writer read back exactly while their power of two (the value's
// exponent minus 63) stays at or above 2^-1074; 2^-1000 is in the band the script reader's rule
// would cut, and the smallest subnormal lies below it and reads as zero.
TEST(ByteReaderExtended, WriterRoundTripsDoubles) {
  const double values[] = {0.0, -0.0, 1.5, -3.25, 1e300, -1e-300, std::ldexp(1.0, -1000),
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()};
  for (const double v : values) {
    const auto a = tools::extended_bytes(v);
    const Bytes b(a.begin(), a.end());
    ByteReader r{b, "T"};
    const double got = r.read_extended().value();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(v)) << v;
  }
  const auto tiny = tools::extended_bytes(std::numeric_limits<double>::denorm_min());
  const Bytes tb(tiny.begin(), tiny.end());
  ByteReader r{tb, "T"};
  EXPECT_EQ(r.read_extended().value(), 0.0);
}

TEST(FormatError, MessagesFillTheirTemplates) {
  struct Case {
    FormatError error;
    const char* text;
  };
  const Case cases[] = {
      {FormatError::io("disk gone"), "I/O error: disk gone"},
      {FormatError::image("bad huffman"), "image decode error: bad huffman"},
      {FormatError::png("crc"), "PNG error: crc"},
      {FormatError::zlib("VeskX200-XML", "bad header"), "zlib decompression error in VeskX200-XML: bad header"},
      {FormatError::xml("NUQ", "oops"), "XML parse error in NUQ: oops"},
      {FormatError::invalid_data("VSK", "frame_count 5000 exceeds limit"),
       "invalid VSK data: frame_count 5000 exceeds limit"},
      {FormatError::unexpected_eof("DWN/DYR"), "unexpected EOF while parsing DWN/DYR"},
      {FormatError::text_encoding("x"), "invalid text encoding: x"},
      {FormatError::unsupported("y"), "unsupported format feature: y"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text) << format_error_kind_name(c.error.kind);
}

TEST(Rgba8888Image, FilledAndFromVec) {
  EXPECT_EQ(Rgba8888Image::filled(1, 1, 0xFF0000FFu).data, (Bytes{0xFF, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(Rgba8888Image::filled(2, 3, 0x01020304u).data.size(), 24u);
  const auto bad = Rgba8888Image::from_vec(2, 2, Bytes(15));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), FormatError::invalid_data("RGBA8888", "expected 16 bytes, got 15"));
  const auto good = Rgba8888Image::from_vec(2, 2, Bytes(16, 9));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->width, 2u);
  EXPECT_EQ(good->data, Bytes(16, 9));
  EXPECT_EQ(Rgba8888Image::from_vec(0xFFFFFFFFu, 0xFFFFFFFFu, {}).error().message(),
            "invalid RGBA8888 data: image dimensions overflow");
}

TEST(BufferUtilities, ZeroedAndAlphaScan) {
  EXPECT_EQ(zeroed_bytes(3), Bytes(3, 0));
  EXPECT_EQ(zeroed_pairs(2).size(), 2u);
  // Two rows of stride 12 holding two pixels each (the last 4 bytes of a row are padding).
  Bytes px(24, 0);
  EXPECT_FALSE(any_alpha_in_rows(px, 2, 12, 2));
  px[11] = 1;  // padding: not a pixel
  EXPECT_FALSE(any_alpha_in_rows(px, 2, 12, 2));
  px[12 + 7] = 1;  // second pixel of the second stored row
  EXPECT_TRUE(any_alpha_in_rows(px, 2, 12, 2));
  EXPECT_FALSE(any_alpha_in_rows(px, 2, 12, 1));
  // More rows than the bytes hold: the missing rows are not read.
  EXPECT_TRUE(any_alpha_in_rows(px, 5, 12, 2));
}

}  // namespace
}  // namespace brv::formats
