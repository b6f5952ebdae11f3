// Tests of the cursor primitives and of the error texts.
#include "brenvoria/qrx/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/tools/qrx_writer.h"

namespace brv::qrx {
namespace {

using base::TextEncoding;
using base::Bytes;

// Shift_JIS unless a test asks for another encoding.
QrxReader reader_of(const Bytes& b, TextEncoding e = TextEncoding::ShiftJis) { return QrxReader(b, e); }

// Bytes 02 03 read as u16 0x0302, low byte first. After three bytes are consumed, a u32 fails at
// offset 3 with 3 of its 4 bytes present.
TEST(QrxReader, IntegersAreLittleEndianAndShortReadsReportWhatIsLeft) {
  const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  auto r = reader_of(b);
  EXPECT_EQ(r.read_u8().value(), 0x01);
  EXPECT_EQ(r.read_u16().value(), 0x0302);
  EXPECT_EQ(r.position(), 3u);
  EXPECT_EQ(r.read_u32().error(), QrxError::unexpected_eof(3, 4, 3));
  const Bytes c = {0xFE, 0xFF, 0xFF, 0xFF};
  auto r2 = reader_of(c);
  EXPECT_EQ(r2.read_i32().value(), -2);
}

// Each read starts at offset 0, so the error gives the width needed and how many bytes there were.
// For f80 that is 10 needed and 9 present.
TEST(QrxReader, ShortReadOffsets) {
  struct Case {
    Bytes data;
    int which;  // 0 u8, 1 u16, 2 u32, 3 f80
    QrxError want;
  };
  const std::vector<Case> cases = {
      {{}, 0, QrxError::unexpected_eof(0, 1, 0)},
      {{1}, 1, QrxError::unexpected_eof(0, 2, 1)},
      {{1, 2, 3}, 2, QrxError::unexpected_eof(0, 4, 3)},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, QrxError::unexpected_eof(0, 10, 9)},
  };
  for (const auto& c : cases) {
    auto r = reader_of(c.data);
    QrxError got;
    switch (c.which) {
      case 0: got = r.read_u8().error(); break;
      case 1: got = r.read_u16().error(); break;
      case 2: got = r.read_u32().error(); break;
      default: got = r.read_f80().error(); break;
    }
    EXPECT_EQ(got, c.want) << got.message();
  }
  // After one u32 only one byte is left, so the second u32 fails at offset 4 with 1 of 4 bytes
  // present.
  const Bytes five = {0, 0, 0, 0, 0};
  auto r = reader_of(five);
  ASSERT_TRUE(r.read_u32());
  EXPECT_EQ(r.read_u32().error(), QrxError::unexpected_eof(4, 4, 1));
}

// Each value is an 8-byte mantissa whose top bit is the integer bit, then 2 bytes of sign and
// 15-bit exponent biased by 16383. 0x3FFF gives 1.0, 0xC000 gives -2.0, and exponent 0 with the
// sign set reads as -0.0 even with mantissa bits set.
TEST(QrxReader, ReadF80) {
  const Bytes one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  const Bytes minus_two = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0};
  const Bytes neg_zero = {1, 2, 3, 4, 5, 6, 7, 0x88, 0x00, 0x80};
  auto r1 = reader_of(one);
  EXPECT_EQ(r1.read_f80().value(), 1.0);
  EXPECT_EQ(r1.position(), 10u);
  auto r2 = reader_of(minus_two);
  EXPECT_EQ(r2.read_f80().value(), -2.0);
  auto r3 = reader_of(neg_zero);
  const double z = r3.read_f80().value();
  EXPECT_EQ(z, 0.0);
  EXPECT_TRUE(std::signbit(z));
  // The script rule: a power of two at or below 2^-1024 is zero, so 2^-1000 stored with a
  // normalised mantissa reads as 0.
  tools::QrxWriter w;
  // Mantissa 1.0 with exponent 16383 - 1000 stands for 2^-1000.
  w.f80_raw(0x8000'0000'0000'0000ull, static_cast<std::uint16_t>(16383 - 1000));
  auto r4 = reader_of(w.bytes());
  EXPECT_EQ(r4.read_f80().value(), 0.0);
}

// "" takes 4 bytes and "abc" ends at 11. The u32 5 fills 11 to 14, so the string body starts at 15
// with only 2 of its 5 bytes present.
TEST(QrxReader, ReadString) {
  tools::QrxWriter w;
  w.text("").text("abc").u32(5).raw("xy");
  auto r = reader_of(w.bytes());
  EXPECT_EQ(r.read_string().value(), "");
  EXPECT_EQ(r.position(), 4u);
  EXPECT_EQ(r.read_string().value(), "abc");
  EXPECT_EQ(r.read_string().error(), QrxError::unexpected_eof(15, 5, 2)) << "behind the length, had the rest";
  // Three bytes cannot hold the 4-byte length, so the error is at 0 with 3 present.
  const Bytes short_len = {1, 0, 0};
  auto r2 = reader_of(short_len);
  EXPECT_EQ(r2.read_string().error(), QrxError::unexpected_eof(0, 4, 3));
}

// The same bytes decode by the encoding given at construction. r2 first reads the Shift_JIS string
// only to get past it.
TEST(QrxReader, StringsDecodeWithTheReadersEncoding) {
  tools::QrxWriter w;
  w.text("\x82\xA0").text("\xC0\xE0\xE1\xE2");  // Shift_JIS hiragana A; windows-1251 text
  auto r = reader_of(w.bytes(), TextEncoding::ShiftJis);
  EXPECT_EQ(r.read_string().value(), "\u3042");
  auto r2 = reader_of(w.bytes(), TextEncoding::Cyrillic);
  ASSERT_TRUE(r2.read_string());
  EXPECT_EQ(r2.read_string().value(), "\u0410\u0430\u0431\u0432");
}

// The message texts that callers see, one per error kind.
TEST(QrxError, Messages) {
  const std::vector<std::pair<QrxError, std::string>> cases = {
      {QrxError::unexpected_eof(9, 4, 0), "unexpected end of input at offset 9 (needed 4 bytes, had 0)"},
      {QrxError::bad_header(20, "1 trailing bytes after 2 commands"),
       "invalid QRX/QRY magic or header at offset 20: 1 trailing bytes after 2 commands"},
      {QrxError::unsupported_version(102), "unsupported QRX version 102"},
      {QrxError::unknown_opcode(64, 17), "unknown command opcode 64 (0x40) at offset 17"},
      {QrxError::unknown_opcode(10, 0), "unknown command opcode 10 (0x0a) at offset 0"},
      {QrxError::unknown_operator(21, 500), "unknown expression operator 21 at offset 500"},
      {QrxError::unknown_rich_text_tag(8, 33), "unknown rich-text tag 8 at offset 33"},
      {QrxError::malformed_expression(3, "x"), "malformed expression at offset 3: x"},
      {QrxError::malformed_rich_text(6, "invalid TpWord version '1x3'"),
       "malformed rich-text stream at offset 6: invalid TpWord version '1x3'"},
      {QrxError::invalid_shift_jis(12), "invalid Shift-JIS / CP932 string at offset 12"},
      {QrxError::io("disk gone"), "I/O error: disk gone"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(e.message(), want);
}

// Each case gives the least of the count, the cap, and the bytes left divided by the size per
// entry. For example, 1,000,000,000 / 11 is above the cap, giving 4096; 110 / 11 gives 10; 3
// entries give 3; and 0 bytes give 0.
TEST(ReserveCount, NeverAboveTheCapOrWhatTheBytesCouldHold) {
  EXPECT_EQ(reserve_count(0xFFFFFFFFu, kReserveCommands, 1'000'000'000, 11), 4096u);
  EXPECT_EQ(reserve_count(0xFFFFFFFFu, kReserveCommands, 110, 11), 10u);
  EXPECT_EQ(reserve_count(3, kReserveCommands, 1'000, 11), 3u);
  EXPECT_EQ(reserve_count(5, kReserveListEntries, 0, 2), 0u);
}

}  // namespace
}  // namespace brv::qrx
