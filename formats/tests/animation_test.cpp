// Motion and cinema headers: version gates, the first entry and the reader's errors.
#include "brenvoria/formats/animation.h"

#include <gtest/gtest.h>

#include "brenvoria/test_support/print_formats.h"

#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/formats/byte_reader.h"
#include "brenvoria/tools/formats_animation.h"

namespace brv::formats {
namespace {

using base::Bytes;
using tools::AnimFixture;
using tools::AnimFixtureEntry;

// Builds the invalid-data error the reader should return under the "DWN/DYR" label, so each case
// compares the whole error with EXPECT_EQ and not just its message.
FormatError invalid(std::string detail) { return FormatError::invalid_data("DWN/DYR", std::move(detail)); }
const FormatError kEof = FormatError::unexpected_eof("DWN/DYR");

// Reads a u32 straight from the written bytes, starting at the given position, without going
// through the animation reader. This lets a test check where the fixture writer placed a field.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  ByteReader r{b, "T", base::TextEncoding::ShiftJis, at};
  return r.read_u32().value();
}

// Even with zero entries the reader should take in every byte of a cinema header, so byte_length
// equals the buffer size.
TEST(Animation, CinemaWithoutEntries) {
  AnimFixture f;
  f.magic = "BrenCinema";
  f.version = 105;
  f.width = 640;
  f.height = 480;
  f.bg_color = 0x00FF0000;  // blue in 0x00BBGGRR
  const Bytes b = tools::write_dwn_dyr(f);
  const auto a = read_dwn_dyr_animation(b);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  EXPECT_EQ(a->kind, AnimationKind::Cinema);
  EXPECT_EQ(a->version, 105u);
  EXPECT_EQ(a->width, 640u);
  EXPECT_EQ(a->height, 480u);
  EXPECT_EQ(a->bg_color, 0x00FF0000u);
  EXPECT_EQ(a->entry_count, 0u);
  EXPECT_FALSE(a->first_entry.has_value());
  EXPECT_EQ(a->byte_length, b.size());
}

// Where entry_count sits for each version band, and what the gated fields hold.
TEST(Animation, EntryCountOffsetsAndGatedFields) {
  struct Case {
    std::uint32_t version;
    std::size_t count_offset;
    std::uint8_t option_byte;
    std::uint32_t value_e;
    std::int32_t value_g;
  };
  // The count offset steps 25, 26, 34, 38 across versions 100–101, 102–103, 104–105 and 106
  // onward. These are gaps of 1, 8 and 4 bytes as option_byte, then value_e with value_f, then
  // value_g join the header. Fields outside a version's band read as zero, and version 106 reports
  // the stored value_g of 7 as 14.
  const Case cases[] = {
      {100, 25, 0, 0, 0},     {101, 25, 0, 0, 0},   {102, 26, 9, 0, 0},   {103, 26, 9, 0, 0},
      {104, 34, 9, 77, 0},    {105, 34, 9, 77, 0},  {106, 38, 9, 77, 14}, {107, 38, 9, 77, 7},
      {113, 38, 9, 77, 7},
  };
  for (const auto& c : cases) {
    AnimFixture f;
    f.version = c.version;
    f.option_byte = 9;
    f.value_e = 77;
    f.value_f = 78;
    f.value_g = 7;
    // A distinctive pattern, so a count read from the wrong offset is unlikely to match by chance.
    f.entry_count = 0xA1B2C3D4;
    const Bytes b = tools::write_dwn_dyr(f);
    // Checked on the raw bytes first, so a wrong offset is traced to the writer before the reader
    // is tested.
    ASSERT_EQ(u32_at(b, c.count_offset), 0xA1B2C3D4u) << c.version;
    const auto a = read_dwn_dyr_animation(b);
    ASSERT_TRUE(a.has_value()) << c.version << ": " << a.error().message();
    EXPECT_EQ(a->kind, AnimationKind::Motion);
    EXPECT_EQ(a->entry_count, 0xA1B2C3D4u) << c.version;
    EXPECT_EQ(a->option_byte, c.option_byte) << c.version;
    EXPECT_EQ(a->value_e, c.value_e) << c.version;
    EXPECT_EQ(a->value_f, c.value_e ? 78u : 0u) << c.version;
    EXPECT_EQ(a->value_g, c.value_g) << c.version;
    EXPECT_FALSE(a->first_entry.has_value()) << c.version;  // no bytes after the count
  }
}

TEST(Animation, Version106DoublesValueGWithWrap) {
  struct Case {
    std::int32_t stored;
    std::int32_t expected;
  };
  // Non-negative stored values double modulo 2^32. So 0x40000000 becomes 0x80000000, the int32
  // minimum, and 0x7FFFFFFF becomes 0xFFFFFFFE, which reads as -2. Both negative stored values
  // here come back as -1.
  const Case cases[] = {{-5, -1}, {7, 14}, {0, 0}, {0x40000000, std::numeric_limits<std::int32_t>::min()},
                        {0x7FFFFFFF, -2}, {std::numeric_limits<std::int32_t>::min(), -1}};
  for (const auto& c : cases) {
    AnimFixture f;
    f.version = 106;
    f.value_g = c.stored;
    const auto a = read_dwn_dyr_animation(tools::write_dwn_dyr(f));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->value_g, c.expected) << c.stored;
  }
  // At version 107 value_g is returned as stored, with no doubling.
  AnimFixture f;
  f.version = 107;
  f.value_g = -5;
  EXPECT_EQ(read_dwn_dyr_animation(tools::write_dwn_dyr(f))->value_g, -5);
}

// The areas are chosen to exercise the pre-107 doubling. 1.5e9 and -1.5e9 double past the int32
// range and must saturate, while 10 and -2^30 double to 20 and exactly -2^31. A flag_1 of 2 must
// read as true.
AnimFixtureEntry sample_entry() {
  AnimFixtureEntry e;
  e.mode_byte = 0x85;  // top bit dropped: 5
  e.value_1 = -3;
  e.area_a = 1'500'000'000;
  e.area_b = -1'500'000'000;
  e.area_c = 10;
  e.area_d = -(1 << 30);
  e.value_6 = 42;
  e.flag_1 = 2;
  e.flag_2 = 0;
  e.tail_byte = 0xEE;
  e.name = "\x82\xA0name";  // Shift_JIS "あ" + ASCII
  return e;
}

TEST(Animation, FirstEntryAreasDoubledBefore107) {
  struct Case {
    std::uint32_t version;
    std::int32_t a, b, c, d;
    const char* name;
  };
  // Versions 100 and 106 expect the saturated doubled areas, while 107 and 113 expect the stored
  // ones. Only 113 reads the trailing name, which is decoded from Shift_JIS to UTF-8.
  const Case cases[] = {
      {100, 2'147'483'647, -2'147'483'647 - 1, 20, -2'147'483'647 - 1, ""},
      {106, 2'147'483'647, -2'147'483'647 - 1, 20, -2'147'483'647 - 1, ""},
      {107, 1'500'000'000, -1'500'000'000, 10, -(1 << 30), ""},
      {113, 1'500'000'000, -1'500'000'000, 10, -(1 << 30), "あname"},
  };
  for (const auto& c : cases) {
    AnimFixture f;
    f.version = c.version;
    f.entry_count = 3;
    f.first_entry = sample_entry();
    const auto a = read_dwn_dyr_animation(tools::write_dwn_dyr(f));
    ASSERT_TRUE(a.has_value()) << a.error().message();
    ASSERT_TRUE(a->first_entry.has_value()) << c.version;
    const auto& e = *a->first_entry;
    EXPECT_EQ(e.mode_raw, 5);
    EXPECT_EQ(e.mode, 5);
    EXPECT_EQ(e.value_1, -3);
    EXPECT_EQ(e.area_a, c.a) << c.version;
    EXPECT_EQ(e.area_b, c.b) << c.version;
    EXPECT_EQ(e.area_c, c.c) << c.version;
    EXPECT_EQ(e.area_d, c.d) << c.version;
    EXPECT_EQ(e.value_6, 42);
    EXPECT_TRUE(e.flag_1);
    EXPECT_FALSE(e.flag_2);
    EXPECT_EQ(e.tail_byte, 0xEE);
    EXPECT_EQ(e.name, c.name) << c.version;
  }
  // -2^30 doubles exactly to the minimum; one below it saturates.
  AnimFixture f;
  f.version = 100;
  f.entry_count = 1;
  f.first_entry = sample_entry();
  f.first_entry->area_c = (1 << 30) - 1;
  f.first_entry->mode_byte = 0x7F;  // mode is capped at 8, mode_raw keeps 127
  const auto a = read_dwn_dyr_animation(tools::write_dwn_dyr(f));
  // (2^30 - 1) * 2 = 2^31 - 2 = 2147483646, which is still in range, so nothing saturates.
  EXPECT_EQ(a->first_entry->area_c, 2'147'483'646);
  EXPECT_EQ(a->first_entry->mode_raw, 127);
  EXPECT_EQ(a->first_entry->mode, 8);
}

TEST(Animation, FirstEntryNeedsACountAnd28Bytes) {
  AnimFixture f;
  f.version = 107;
  f.entry_count = 3;
  // Twenty-seven bytes after the count are one short of a whole 28-byte entry. The reader then
  // reports no entry and raises no error.
  f.trailing = std::string(27, '\x01');
  auto a = read_dwn_dyr_animation(tools::write_dwn_dyr(f));
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->first_entry.has_value());

  // With a zero count the entry bytes are present but are not read.
  f.entry_count = 0;
  f.first_entry = sample_entry();
  a = read_dwn_dyr_animation(tools::write_dwn_dyr(f));
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->first_entry.has_value());

  // Version 113 reads a name after the 28 bytes; one cut short fails.
  f.version = 113;
  f.entry_count = 1;
  f.trailing.clear();
  Bytes b = tools::write_dwn_dyr(f);
  ASSERT_TRUE(read_dwn_dyr_animation(b).has_value());
  // Dropping the last byte cuts the name short, so a read that succeeded now fails with end of
  // file.
  b.pop_back();
  const auto cut = read_dwn_dyr_animation(b);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), kEof);
  // A count with no entry bytes at all is accepted as it stands.
  f.first_entry.reset();
  f.entry_count = 0xFFFFFFFF;
  a = read_dwn_dyr_animation(tools::write_dwn_dyr(f));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->entry_count, 0xFFFFFFFFu);
}

TEST(Animation, HeaderErrors) {
  // The reader takes Bytes, so each raw string is copied into one. Literals with embedded NULs use
  // the s suffix to keep those bytes.
  auto read = [](std::string_view raw) {
    const Bytes b(raw.begin(), raw.end());
    return read_dwn_dyr_animation(b);
  };
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    FormatError error;
  };
  // The ten-byte "BrenMotion" magic is matched case-sensitively, followed by three bytes of
  // version text. Fewer than three, as with "10" or "+", is end of file, while bad characters in
  // three present bytes are invalid data. "BrenMotion105" plus 12 zero bytes is 25 bytes, short of
  // the count that version 105 keeps at offset 34.
  const Case cases[] = {
      {"", invalid("missing BrenCinema/BrenMotion magic")},
      {"BrenCinem", invalid("missing BrenCinema/BrenMotion magic")},
      {"brenmotion105", invalid("missing BrenCinema/BrenMotion magic")},
      {"BrenMotion10", kEof},
      {"BrenMotion\xFF\xFE\xFD", invalid("non-ASCII version digits")},
      {"BrenMotion-99", invalid("invalid version '-99'")},
      {"BrenMotion1 1", invalid("invalid version '1 1'")},
      {"BrenMotion+", kEof},
      {"BrenMotion1x0AAAAAAAAAA", invalid("invalid version '1x0'")},
      {"BrenMotion105", kEof},
      {"BrenMotion105abc", kEof},  // 16 bytes
      {"BrenMotion105" + std::string(12, '\0'), kEof},  // no entry_count
  };
  for (const auto& c : cases) {
    const auto got = read(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.bytes;
    EXPECT_EQ(got.error(), c.error) << c.bytes << ": " << got.error().message();
  }
  EXPECT_EQ(read("BrenMotion1x0AAAAAAAAAA").error().message(), "invalid DWN/DYR data: invalid version '1x0'");
  // "+99" is version 99: no gated fields, entry_count at 25.
  const auto ok = read("BrenMotion+99" + std::string(12, '\0') + "\x02\0\0\0"s);
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->version, 99u);
  EXPECT_EQ(ok->entry_count, 2u);
}

}  // namespace
}  // namespace brv::formats
