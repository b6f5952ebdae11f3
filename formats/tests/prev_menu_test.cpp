// Preview-menu files: the binary form in every version, the XML form in UTF-8 and UTF-16, the
// XML rules (current element, nested and unfinished items, bad numbers) and the errors.
#include "brenvoria/formats/prev_menu.h"

#include <gtest/gtest.h>

#include "brenvoria/test_support/print_formats.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/tools/formats_bytes.h"
#include "brenvoria/tools/formats_prev_menu.h"

namespace brv::formats {
namespace {

using base::TextEncoding;
using base::Bytes;
using tools::NuqFixture;
using tools::NuqFixtureItem;
using tools::NuqXmlEncoding;

const FormatError kEof = FormatError::unexpected_eof("NUQ");

// An item whose every field holds a distinct value, so a field read from the wrong place shows.
NuqFixtureItem full_item(int seed) {
  NuqFixtureItem it;
  auto s = [&](const char* what) { return fmt::format("{}{}", what, seed); };
  it.left = seed + 1;
  it.top = -(seed + 2);
  it.prev_left = seed + 3;
  it.prev_top = seed + 4;
  it.path = s("path");
  it.cap_mask = static_cast<std::uint8_t>(200 + seed);
  it.cap_mask_level = 77;
  it.name = s("name");
  it.group = seed + 5;
  it.in_image_path = s("in_img");
  it.out_image_path = s("out_img");
  it.settle_image_path = s("settle_img");
  it.dis_image_path = s("dis_img");
  it.dis_in_image_path = s("dis_in_img");
  it.dis_out_image_path = s("dis_out_img");
  it.in_prev_path = s("in_prev");
  it.out_prev_path = s("out_prev");
  it.settle_prev_path = s("settle_prev");
  it.dis_in_prev_path = s("dis_in_prev");
  it.dis_out_prev_path = s("dis_out_prev");
  it.cursor_path = s("cursor");
  it.down_image_path = s("down_img");
  it.down_in_image_path = s("down_in_img");
  it.down_out_image_path = s("down_out_img");
  it.down_in_prev_path = s("down_in_prev");
  it.down_out_prev_path = s("down_out_prev");
  it.down_on_prev_path = s("down_on_prev");
  it.down_off_prev_path = s("down_off_prev");
  it.down_on_prev_repeat = true;
  it.down_off_prev_repeat = seed % 2 == 0;
  return it;
}

// The item as the reader gives it back: from the binary form, only the fields of `version`
// (binary) or every field (XML, version none).
PrevMenuItem expected_item(const NuqFixtureItem& f, std::optional<std::uint32_t> binary_version) {
  const std::uint32_t v = binary_version.value_or(999);
  const bool xml = !binary_version;
  PrevMenuItem it;
  it.left = f.left;
  it.top = f.top;
  it.prev_left = f.prev_left;
  it.prev_top = f.prev_top;
  it.path = f.path;
  it.cap_mask = f.cap_mask;
  it.cap_mask_level = xml ? f.cap_mask_level : 128;
  it.name = f.name;
  it.group = v >= 104 ? f.group : 0;
  it.in_image_path = f.in_image_path;
  it.out_image_path = f.out_image_path;
  it.settle_image_path = f.settle_image_path;
  if (v >= 101) it.dis_image_path = f.dis_image_path;
  if (v >= 103) {
    it.dis_in_image_path = f.dis_in_image_path;
    it.dis_out_image_path = f.dis_out_image_path;
  }
  it.in_prev_path = f.in_prev_path;
  it.out_prev_path = f.out_prev_path;
  it.settle_prev_path = f.settle_prev_path;
  if (v >= 102) {
    it.dis_in_prev_path = f.dis_in_prev_path;
    it.dis_out_prev_path = f.dis_out_prev_path;
  }
  it.cursor_path = f.cursor_path;
  if (v >= 104) {
    it.down_image_path = f.down_image_path;
    it.down_in_image_path = f.down_in_image_path;
    it.down_out_image_path = f.down_out_image_path;
    it.down_in_prev_path = f.down_in_prev_path;
    it.down_out_prev_path = f.down_out_prev_path;
  }
  if (v >= 105) it.down_on_prev_path = f.down_on_prev_path;
  if (v >= 106) it.down_off_prev_path = f.down_off_prev_path;
  if (xml) {
    it.down_on_prev_repeat = f.down_on_prev_repeat;
    it.down_off_prev_repeat = f.down_off_prev_repeat;
  }
  return it;
}

TEST(PrevMenuBinary, EveryVersionReadsBackItsFields) {
  for (std::uint32_t v = 100; v <= 107; ++v) {
    NuqFixture f;
    f.version = v;
    f.width = 640;
    f.height = 480;
    f.items = {full_item(1), full_item(2), full_item(3)};
    const auto got = read_nuq_prev_menu(tools::write_nuq_binary(f), TextEncoding::ShiftJis);
    ASSERT_TRUE(got.has_value()) << v << ": " << got.error().message();
    EXPECT_EQ(got->version, v);
    EXPECT_EQ(got->width, 640u);
    EXPECT_EQ(got->height, 480u);
    EXPECT_TRUE(got->bg_file.empty());
    ASSERT_EQ(got->items.size(), 3u) << v;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got->items[i], expected_item(f.items[i], v)) << v << " item " << i;
  }
}

// One version-106 record laid out by hand in the file's order, independent of the writer:
// prev_left/prev_top come after the prev paths, group after the five down strings.
TEST(PrevMenuBinary, RecordOrderOfTheFile) {
  tools::FormatsByteWriter w;
  w.raw("BrenPrevMenu106").u32(800).u32(600).u32(1);
  w.i32(10).i32(20).str("p").u8(5).str("\x82\xA0");  // left, top, path, cap_mask, name (Shift_JIS)
  w.str("a").str("b").str("c").str("d").str("e").str("f");  // in/out/settle/dis/dis_in/dis_out image
  w.str("g").str("h").str("i").str("j").str("k");            // in/out/settle/dis_in/dis_out prev
  w.i32(-30).i32(-40).str("cur");                            // prev_left, prev_top, cursor
  w.str("l").str("m").str("n").str("o").str("q").i32(7);     // five down strings, group
  w.str("r").str("s");                                       // down_on_prev, down_off_prev
  w.raw("trailing bytes are ignored");
  const auto got = read_nuq_prev_menu(w.bytes(), TextEncoding::ShiftJis);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->items.size(), 1u);
  const auto& it = got->items[0];
  EXPECT_EQ(it.left, 10);
  EXPECT_EQ(it.top, 20);
  EXPECT_EQ(it.path, "p");
  EXPECT_EQ(it.cap_mask, 5);
  EXPECT_EQ(it.name, "あ");
  EXPECT_EQ(it.dis_out_image_path, "f");
  EXPECT_EQ(it.dis_out_prev_path, "k");
  EXPECT_EQ(it.prev_left, -30);
  EXPECT_EQ(it.prev_top, -40);
  EXPECT_EQ(it.cursor_path, "cur");
  EXPECT_EQ(it.down_out_prev_path, "q");
  EXPECT_EQ(it.group, 7);
  EXPECT_EQ(it.down_on_prev_path, "r");
  EXPECT_EQ(it.down_off_prev_path, "s");
  EXPECT_EQ(it.cap_mask_level, 128);
  EXPECT_FALSE(it.down_on_prev_repeat);
}

TEST(PrevMenuBinary, CountVersionAndLengthErrors) {
  auto read = [](const Bytes& b) { return read_nuq_prev_menu(b, TextEncoding::ShiftJis); };
  auto raw = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  NuqFixture f;
  f.item_count = 65537;
  f.items.resize(0);
  Bytes b = tools::write_nuq_binary(f);
  b.resize(b.size() + 70000, 0);
  ASSERT_FALSE(read(b).has_value());
  EXPECT_EQ(read(b).error().message(), "invalid NUQ data: unreasonable item_count 65537");
  // 65536 with enough bytes passes the count check and fails on the records instead.
  f.item_count = 65536;
  b = tools::write_nuq_binary(f);
  b.resize(b.size() + 65536, 0);
  EXPECT_EQ(read(b).error(), kEof);
  // C = 10 with 9 bytes left after it.
  f.item_count = 10;
  b = tools::write_nuq_binary(f);
  b.resize(b.size() + 9, 0);
  EXPECT_EQ(read(b).error(), FormatError::invalid_data("NUQ", "unreasonable item_count 10"));
  // A record cut short.
  f.item_count.reset();
  f.items = {full_item(1)};
  b = tools::write_nuq_binary(f);
  b.pop_back();
  EXPECT_EQ(read(b).error(), kEof);

  EXPECT_EQ(read(Bytes{}).error(), kEof);
  EXPECT_EQ(read(raw("BrenPrevMenu10")).error(), kEof);
  EXPECT_EQ(read(raw("BrenPrevMenu106")).error(), kEof);  // no width
  EXPECT_EQ(read(raw("BrenPrevMenu\xC3\x28" "1")).error(),
            FormatError::invalid_data("NUQ", "non-ASCII BrenPrevMenu version"));
  EXPECT_EQ(read(raw("BrenPrevMenu1.0")).error().message(), "invalid NUQ data: invalid BrenPrevMenu version '1.0'");
  EXPECT_EQ(read(raw("BrenPrevMenu-10")).error().message(), "invalid NUQ data: invalid BrenPrevMenu version '-10'");
  const auto plus = read(raw(std::string_view{"BrenPrevMenu+99\0\0\0\0\0\0\0\0\0\0\0\0", 27}));
  ASSERT_TRUE(plus.has_value());
  EXPECT_EQ(plus->version, 99u);
}

TEST(PrevMenuXml, WriterRoundTripInUtf8AndUtf16) {
  NuqFixture f;
  f.version = 150;
  f.width = 1024;
  f.height = 768;
  f.bg_file = "bg <&> \xE8\x83\x8C\xE6\x99\xAF.png";
  f.items = {full_item(1), full_item(2)};
  f.items[1].name = "quote \" apos ' amp & \xF0\x9F\x98\x80";
  f.items[1].left = -2147483647 - 1;
  f.items[1].cap_mask_level = 2147483647;
  for (const auto enc : {NuqXmlEncoding::Utf8, NuqXmlEncoding::Utf8Bom, NuqXmlEncoding::Utf16LeBom,
                         NuqXmlEncoding::Utf16BeBom}) {
    // The caller's code page doesn't matter when the text is ASCII-clean UTF-8 under Utf8 or
    // carries a byte-order mark.
    const auto code = enc == NuqXmlEncoding::Utf8 ? TextEncoding::Utf8 : TextEncoding::ShiftJis;
    const auto got = read_nuq_prev_menu(tools::write_nuq_xml(f, enc), code);
    ASSERT_TRUE(got.has_value()) << static_cast<int>(enc) << ": " << got.error().message();
    EXPECT_EQ(got->version, 150u);
    EXPECT_EQ(got->width, 1024u);
    EXPECT_EQ(got->height, 768u);
    EXPECT_EQ(got->bg_file, f.bg_file);
    ASSERT_EQ(got->items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(got->items[i], expected_item(f.items[i], std::nullopt)) << static_cast<int>(enc) << " item " << i;
    }
  }
}

PrevMenuFile read_xml(std::string_view doc, TextEncoding code = TextEncoding::ShiftJis) {
  const Bytes b(doc.begin(), doc.end());
  auto got = read_nuq_prev_menu(b, code);
  EXPECT_TRUE(got.has_value()) << doc << ": " << got.error().message();
  return got.value_or(PrevMenuFile{});
}

TEST(PrevMenuXml, CurrentElementOutlivesItsEndTag) {
  // Text after </Left> still lands in `left`; a self-closing element changes nothing, so the
  // text after <Top/> goes to `left` as well.
  const auto m = read_xml("<M><Item><Left>1</Left>5<Top/>9<Name>n</Name></Item></M>");
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].left, 9);
  EXPECT_EQ(m.items[0].top, 0);
  EXPECT_EQ(m.items[0].name, "n");
  // Outside items: text after </Width> sets the width again.
  const auto top = read_xml("<M><Width>5</Width>7<BGFile>a.png</BGFile></M>");
  EXPECT_EQ(top.width, 7u);
  EXPECT_EQ(top.bg_file, "a.png");
}

TEST(PrevMenuXml, ItemsNestedUnfinishedAndSelfClosing) {
  // A nested Item discards the outer one's fields; the outer end tag then closes nothing.
  auto m = read_xml("<M><Item><Left>1</Left><Item><Top>2</Top></Item><Name>late</Name></Item></M>");
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].left, 0);
  EXPECT_EQ(m.items[0].top, 2);
  EXPECT_EQ(m.items[0].name, "");
  // A self-closing Item creates nothing; an Item still open at the end is dropped.
  m = read_xml("<M><Item/><Item><Left>3</Left></Item><Item><Left>4</Left>");
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].left, 3);
  // The "Item" name itself is the current element: its own text is ignored.
  m = read_xml("<M><Item>stray<Path>p</Path></Item></M>");
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].path, "p");
  // Version inside an item and Left outside one are ignored; namespaced names match nothing.
  m = read_xml("<M><Left>5</Left><Item><Version>300</Version><x:Left>8</x:Left></Item></M>");
  EXPECT_EQ(m.version, 200u);
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].left, 0);
}

TEST(PrevMenuXml, NumbersThatDontParseTakeDefaults) {
  struct Case {
    const char* element;
    const char* text;
    std::int64_t expected;  // the field read back (bools as 0/1)
  };
  const Case cases[] = {
      {"Left", "x5", 0},           {"Left", "-2147483648", -2147483647 - 1},
      {"Left", "2147483648", 0},   {"Top", "+12", 12},
      {"Top", "1 2", 0},           {"PrevLeft", "0x10", 0},
      {"CapMask", "300", 0},       {"CapMask", "255", 255},
      {"CapMask", "-1", 0},        {"CapMaskLevel", "-5", -5},
      {"Group", "&#52;2", 42},     {"Group", "&bogus;", 0},
      {"DownOnPrevRepeat", "0", 0}, {"DownOnPrevRepeat", "00", 1},
      {"DownOnPrevRepeat", "false", 1}, {"DownOffPrevRepeat", "1", 1},
  };
  for (const auto& c : cases) {
    const auto doc = fmt::format("<M><Item><{0}>{1}</{0}></Item></M>", c.element, c.text);
    const auto m = read_xml(doc);
    ASSERT_EQ(m.items.size(), 1u) << doc;
    const auto& it = m.items[0];
    const std::string_view e = c.element;
    const std::int64_t got = e == "Left" ? it.left
                             : e == "Top" ? it.top
                             : e == "PrevLeft" ? it.prev_left
                             : e == "CapMask" ? it.cap_mask
                             : e == "CapMaskLevel" ? it.cap_mask_level
                             : e == "Group" ? it.group
                             : e == "DownOnPrevRepeat" ? it.down_on_prev_repeat
                                                       : it.down_off_prev_repeat;
    EXPECT_EQ(got, c.expected) << doc;
  }
  EXPECT_EQ(read_xml("<M><Version>v2</Version><Width>-1</Width><Height>99999999999</Height></M>").version, 200u);
  const auto m = read_xml("<M><Version>+7</Version><Width>-1</Width><Height>99999999999</Height></M>");
  EXPECT_EQ(m.version, 7u);
  EXPECT_EQ(m.width, 0u);
  EXPECT_EQ(m.height, 0u);
  EXPECT_EQ(read_xml("<M/>").version, 200u);
}

TEST(PrevMenuXml, CodePagesAndBadInput) {
  // Without a byte-order mark the caller's code page decodes the document.
  const auto sjis = read_xml("<M><Item><Name>\x82\xA0</Name></Item></M>", TextEncoding::ShiftJis);
  ASSERT_EQ(sjis.items.size(), 1u);
  EXPECT_EQ(sjis.items[0].name, "あ");
  // UTF-16 text ends at its first 0x0000 unit, not at its first zero byte.
  auto utf16 = tools::utf16_bytes("<M><Item><Name>A</Name></Item></M>", tools::Utf16Order::Le, true);
  utf16.push_back(0);
  utf16.push_back(0);
  utf16.push_back('<');
  const auto u = read_nuq_prev_menu(utf16, TextEncoding::ShiftJis);
  ASSERT_TRUE(u.has_value()) << u.error().message();
  ASSERT_EQ(u->items.size(), 1u);
  EXPECT_EQ(u->items[0].name, "A");
  // A single byte that is not the magic is an (empty) XML document.
  const auto one = read_xml("x");
  EXPECT_EQ(one.version, 200u);
  EXPECT_TRUE(one.items.empty());
  // Malformed XML is an Xml error labelled NUQ with the tokenizer's text.
  const Bytes bad{'<', 'a', '>', '<', '/', 'b', '>'};
  const auto e = read_nuq_prev_menu(bad, TextEncoding::ShiftJis);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), FormatError::xml("NUQ", "mismatched end tag </b> (open element is <a>) at byte 3"));
  EXPECT_EQ(e.error().message(), "XML parse error in NUQ: mismatched end tag </b> (open element is <a>) at byte 3");
  // Eleven bytes of the magic are not the magic.
  const auto short_magic = read_xml("BrenPrevMen");
  EXPECT_TRUE(short_magic.items.empty());
}

}  // namespace
}  // namespace brv::formats
