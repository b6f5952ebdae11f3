// Tests of rich-text blocks: every node tag in every block version, the header rules, the
// failures with their block-relative offsets, the page-wide character encoding and the page
// operations.
#include "brenvoria/qrx/tp_word.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/codec.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/tools/qrx_writer.h"

namespace brv::qrx {
namespace {

using base::TextEncoding;
using base::Bytes;
namespace qx = tools::qx;
namespace tw = tools::tw;

TextRef ref(std::uint32_t v, std::uint32_t index, std::string name) {
  return v <= 104 ? TextRef(std::move(name)) : TextRef(index);
}

// A page of version v holding every condition, style, link and node kind that v allows, with
// distinct values in every field.
TpWord full_page(std::uint32_t v) {
  TpWord p;
  p.version = v;
  p.conditions.push_back(WdCondition{24, -1, 0x112233, 0x445566, 2, 1, 0x1FF, "MS Gothic", "ruby", 7, 8});
  p.conditions.push_back(WdCondition{12, 5, 6, 7, 0, 3, 1, "", "", std::nullopt, std::nullopt});
  p.font_styles.push_back(WdFontStyle{9, "bold"});
  p.links.push_back(WdLink{4, "onclick_a", "hover_a"});
  p.links.push_back(WdLink{5, "", "h"});

  wd::Char c;
  c.link_ref = ref(v, 3, "lnk");
  c.glyph_param = 0xABCDEF;
  c.code = 'Q';
  c.cond_idx = 1;
  c.ch = "Q";
  p.nodes.push_back(WdNode{1, 77, c});
  p.nodes.push_back(WdNode{2, std::nullopt, wd::OpeDiv{3, wd::DivExtra{10, 11, 12}}});
  p.nodes.push_back(WdNode{3, std::nullopt, wd::OpeReturn{1}});
  p.nodes.push_back(WdNode{4, std::nullopt, wd::OpeIndent{}});
  p.nodes.push_back(WdNode{5, std::nullopt, wd::OpeUndent{}});
  p.nodes.push_back(WdNode{6, std::nullopt, wd::OpeEvent{"PAUSE"}});
  for (bool hist : {false, true}) {
    wd::OpeVar ov;
    ov.is_hist_char = hist;
    ov.cond_idx = 2;
    ov.aux_u32 = 0xDEAD;
    ov.link_ref = ref(v, 6, "vl");
    if (v >= 102) {
      ov.expr = std::string(hist ? "hist" : "name");
    } else {
      ov.expr = qx::expr({qx::op(Operator::To, "t", {qx::float_p(1.25), qx::var_p("x", 7)})});
    }
    p.nodes.push_back(WdNode{static_cast<std::uint8_t>(hist ? 10 : 7), std::nullopt, ov});
  }
  if (v < 105) p.nodes.push_back(WdNode{8, std::nullopt, wd::OpeAlign{2}});
  wd::Img img;
  img.font_ref = ref(v, 8, "font");
  img.delay = 250;
  img.src = "face01";
  img.align = 1;
  img.mask_or_hover = "face01_m";
  img.extra_v105 = wd::ImgExtra{{1, 2, 3, 4}, "extra"};
  p.nodes.push_back(WdNode{9, 5, Box<wd::Img>(img)});
  wd::Char c2;
  c2.code = '!';
  c2.ch = "!";
  p.nodes.push_back(WdNode{1, std::nullopt, c2});
  return tools::canonical_tp_word(std::move(p));
}

TEST(TpWord, EveryTagInEveryBlockVersion) {
  for (std::uint32_t v : {0u, 100u, 101u, 102u, 103u, 104u, 105u}) {
    const TpWord page = full_page(v);
    const Bytes block = tools::tp_word_block(page);
    auto got = parse_tp_word_stream(block, TextEncoding::ShiftJis);
    ASSERT_TRUE(got) << "version " << v << ": " << got.error().message();
    EXPECT_EQ(*got, page) << "version " << v;
    // Fields that the version lacks are absent, not zero.
    const auto& cond = got->conditions[0];
    EXPECT_EQ(cond.unk_2c.has_value(), v >= 100) << v;
    EXPECT_EQ(cond.ruby_or_font_flag, v >= 100 ? 0x1FFu : 0xFFu) << v;
    EXPECT_EQ(got->font_styles.size(), v >= 104 ? 1u : 0u) << v;
    EXPECT_EQ(got->links.size(), v >= 105 ? 2u : 0u) << v;
    EXPECT_EQ(got->nodes[0].decor_idx.has_value(), v >= 104) << v;
    const auto& ov = std::get<wd::OpeVar>(got->nodes[6].kind);
    EXPECT_EQ(ov.aux_u32.has_value(), v >= 101) << v;
    EXPECT_EQ(std::holds_alternative<std::string>(ov.expr), v >= 102) << v;
    EXPECT_TRUE(std::get<wd::OpeVar>(got->nodes[7].kind).is_hist_char);
    EXPECT_EQ(got->nodes[7].tag, 10);
  }
}

TEST(TpWord, HandAssembledVersion101VarNode) {
  // TpWord101, no conditions, one node: tag 7, cond_idx 3, aux_u32 9, link_ref name "L",
  // expression list with one None operation (target "", no operands).
  tools::QrxWriter w;
  w.raw("TpWord101").u32(0).u32(1).u8(7).u32(3).u32(9).text("L").u32(1).u8(0).text("").u32(0);
  const auto got = parse_tp_word_stream(w.bytes(), TextEncoding::ShiftJis).value();
  ASSERT_EQ(got.nodes.size(), 1u);
  const auto& ov = std::get<wd::OpeVar>(got.nodes[0].kind);
  EXPECT_EQ(ov.cond_idx, 3u);
  EXPECT_EQ(ov.aux_u32, std::optional<std::uint32_t>(9));
  EXPECT_EQ(ov.link_ref, std::optional<TextRef>(TextRef(std::string("L"))));
  EXPECT_EQ(ov.expr, NodeExpr(BrenParser{{OpeData{Operator::None, "", std::nullopt, {}}}}));
  EXPECT_FALSE(got.nodes[0].decor_idx.has_value());
}

TEST(TpWord, HandAssembledVersion105CharNode) {
  // Conditions, font styles, links: none; one Char: decor 1, link index 2, glyph 3, code 'A', cond 4.
  tools::QrxWriter w;
  w.raw("TpWord105").u32(0).u32(0).u32(0).u32(1).u8(1).u32(1).u32(2).u32(3).u16('A').u32(4);
  const auto got = parse_tp_word_stream(w.bytes(), TextEncoding::ShiftJis).value();
  ASSERT_EQ(got.nodes.size(), 1u);
  EXPECT_EQ(got.nodes[0].decor_idx, std::optional<std::uint32_t>(1));
  const auto& c = std::get<wd::Char>(got.nodes[0].kind);
  EXPECT_EQ(c.link_ref, std::optional<TextRef>(TextRef(std::uint32_t{2})));
  EXPECT_EQ(c.glyph_param, 3u);
  EXPECT_EQ(c.cond_idx, 4u);
  EXPECT_EQ(c.ch, "A");
}

TEST(TpWord, TagValidity) {
  for (std::uint32_t v : {0u, 104u, 105u}) {
    for (std::uint8_t tag : {0, 8, 11, 255}) {
      tools::QrxWriter w;
      if (v != 0) w.raw(fmt::format("TpWord{:03}", v));
      w.u32(0);
      if (v >= 104) w.u32(0);
      if (v >= 105) w.u32(0);
      w.u32(1);
      const auto tag_offset = w.size();
      w.u8(tag);
      if (v >= 104) w.u32(0);
      w.u8(6);  // the OpeAlign's byte
      const auto got = parse_tp_word_stream(w.bytes(), TextEncoding::ShiftJis);
      if (tag == 8 && v < 105) {
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(std::get<wd::OpeAlign>(got->nodes[0].kind).align, 6);
      } else {
        ASSERT_FALSE(got) << "tag " << int(tag) << " version " << v;
        EXPECT_EQ(got.error(), QrxError::unknown_rich_text_tag(tag, tag_offset));
      }
    }
  }
}

TEST(TpWord, Header) {
  // Length 0: an empty page, nothing more read.
  const Bytes zero = {0, 0, 0, 0, 0xAA};
  QrxReader r0(zero, TextEncoding::ShiftJis);
  EXPECT_EQ(read_tp_word(r0).value(), TpWord{});
  EXPECT_EQ(r0.position(), 4u);

  struct Case {
    std::string block;
    std::optional<QrxError> error;
    std::uint32_t version = 0;
  };
  const std::string empty_body(8, '\0');  // no conditions, no nodes
  const std::vector<Case> cases = {
      {"TpWord104", QrxError::unexpected_eof(9, 4, 0)},
      // Eight bytes are never a header: read from offset 0 as conditions.
      {"TpWord1x", QrxError::unexpected_eof(8, 4, 0)},
      {"TpWord1x3" + empty_body, QrxError::malformed_rich_text(6, "invalid TpWord version '1x3'")},
      {"TpWord-12" + empty_body, QrxError::malformed_rich_text(6, "invalid TpWord version '-12'")},
      {"TpWord+" + std::string(2, ' ') + empty_body,
       QrxError::malformed_rich_text(6, "invalid TpWord version '+  '")},
      {"TpWord\xFF\x31\x32" + empty_body, QrxError::malformed_rich_text(6, "non-UTF8 TpWord version digits")},
      {"TpWord+12" + empty_body, std::nullopt, 12},
      {"TpWord099" + empty_body, std::nullopt, 99},
      {"TpWorx100" + empty_body.substr(0, 7), QrxError::unexpected_eof(16, 4, 0)},  // no magic: a condition
      {empty_body, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const Bytes block(c.block.begin(), c.block.end());
    const auto got = parse_tp_word_stream(block, TextEncoding::ShiftJis);
    if (c.error) {
      ASSERT_FALSE(got) << c.block;
      EXPECT_EQ(got.error(), *c.error) << got.error().message();
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->version, c.version);
    }
  }
}

TEST(TpWord, TrailingBytesAndOffsetsRelativeToTheBlock) {
  TpWord page = tw::ascii_page("ab", 105);
  Bytes block = tools::tp_word_block(page);
  const auto end = block.size();
  block.push_back(0);
  EXPECT_EQ(parse_tp_word_stream(block, TextEncoding::ShiftJis).error(),
            QrxError::malformed_rich_text(end, "1 trailing bytes in TpWord stream"));
  // Trailing bytes with a node count of 0.
  tools::QrxWriter w;
  w.u32(0).u32(0).u8(1).u8(2);
  EXPECT_EQ(parse_tp_word_stream(w.bytes(), TextEncoding::ShiftJis).error(),
            QrxError::malformed_rich_text(8, "2 trailing bytes in TpWord stream"));

  // Inside a command at file offset 100, the error offset counts from the block's first byte.
  TpWord bad = tw::ascii_page("xyz", 104);
  Bytes inner = tools::tp_word_block(bad);
  const std::size_t third_tag = inner.size() - 19;  // the last Char node of version 104
  inner[third_tag] = 11;
  tools::QrxWriter file;
  file.raw(Bytes(100, 0)).u32(static_cast<std::uint32_t>(inner.size())).raw(inner);
  QrxReader r(file.bytes(), TextEncoding::ShiftJis);
  r.skip(100);
  EXPECT_EQ(read_tp_word(r).error(), QrxError::unknown_rich_text_tag(11, third_tag));

  // A length beyond the file fails at the file offset behind the length.
  tools::QrxWriter longer;
  longer.raw(Bytes(10, 0)).u32(50).raw(Bytes(20, 0));
  QrxReader r2(longer.bytes(), TextEncoding::ShiftJis);
  r2.skip(10);
  EXPECT_EQ(read_tp_word(r2).error(), QrxError::unexpected_eof(14, 50, 20));
}

TEST(TpWord, ShortReadsInsideTheBlock) {
  const TpWord page = full_page(105);
  const Bytes block = tools::tp_word_block(page);
  // Cut the block at every length: the failure is an UnexpectedEof inside the block, never a
  // crash, and never a success.
  for (std::size_t len = 9; len < block.size(); ++len) {
    const Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(len));
    const auto got = parse_tp_word_stream(cut, TextEncoding::ShiftJis);
    ASSERT_FALSE(got) << len;
    EXPECT_EQ(got.error().kind, QrxError::Kind::UnexpectedEof) << len;
    EXPECT_LE(got.error().offset, len);
  }
}

TpWord page_of_codes(std::initializer_list<std::uint16_t> codes, std::uint32_t version = 105) {
  TpWord p;
  p.version = version;
  for (auto code : codes) p.nodes.push_back(tw::ch(code, ""));
  return tools::canonical_tp_word(std::move(p));
}

std::string chars_of(const TpWord& p) { return p.plain_text(); }

TEST(TpWord, PageWideEncoding) {
  const auto read = [](const TpWord& p, TextEncoding e) {
    return parse_tp_word_stream(tools::tp_word_block(p), e).value();
  };
  // EUC-KR Hangul under encoding 0: each code alone would decode as Shift_JIS half-width kana,
  // the page as a whole is Korean.
  const TpWord korean = page_of_codes({0xC7D1, 0xB1B9});
  EXPECT_EQ(chars_of(read(korean, TextEncoding::ShiftJis)), "\uD55C\uAD6D");
  // windows-1251 bytes, one code per letter, under encoding 0.
  const TpWord russian = page_of_codes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x20, 0xEC, 0xE8, 0xF0});
  EXPECT_EQ(chars_of(read(russian, TextEncoding::ShiftJis)), "Привет мир");
  // Encoding 4 decodes every character as windows-1251.
  EXPECT_EQ(chars_of(read(page_of_codes({0xC0, 0x41}), TextEncoding::Cyrillic)), "\u0410A");
  // Shift_JIS text with kana stays Shift_JIS.
  EXPECT_EQ(chars_of(read(page_of_codes({0x82A0, 0x82A2}), TextEncoding::ShiftJis)), "\u3042\u3044");
  // The writer's Shift_JIS page gives what an encoding-0 read gives.
  const TpWord jp = tw::sjis_page(base::encode_shift_jis("今日は\nｶﾀｶﾅ!"));
  EXPECT_EQ(read(jp, TextEncoding::ShiftJis), jp);
  EXPECT_EQ(jp.plain_text(), "今日は\nｶﾀｶﾅ!");
  // Under encoding 1 each code is EUC-KR on its own.
  EXPECT_EQ(chars_of(read(page_of_codes({0xC7D1}), TextEncoding::Korean)), "\uD55C");
}

TEST(TpWord, CharactersMatchTheSingleCharacterDecoderOnEveryRead) {
  // A page that begins with a hiragana never counts as Korean or Cyrillic, so every character
  // keeps the text of decode_cp932_char; reading it twice also goes through the kept results.
  TpWord p;
  p.version = 105;
  p.nodes.push_back(tw::ch(0x82A0, ""));
  for (std::uint32_t code = 0; code < 65536; code += 37) p.nodes.push_back(tw::ch(static_cast<std::uint16_t>(code), ""));
  p = tools::canonical_tp_word(std::move(p));
  const Bytes block = tools::tp_word_block(p);
  for (int round = 0; round < 2; ++round) {
    const auto got = parse_tp_word_stream(block, TextEncoding::ShiftJis).value();
    ASSERT_EQ(got.nodes.size(), p.nodes.size());
    for (const auto& n : got.nodes) {
      const auto& c = std::get<wd::Char>(n.kind);
      ASSERT_EQ(c.ch, base::decode_cp932_char(c.code)) << "code " << c.code << " round " << round;
    }
  }
}

TEST(TpWord, PlainTextAndPauses) {
  TpWord p;
  p.nodes = {tw::ch('a', "a"), tw::ret(), tw::event("PAUSE"), tw::ch('b', "b")};
  EXPECT_EQ(p.plain_text(), "a\nb");
  EXPECT_EQ(count_pause_nodes(p.nodes), 1u);
  p.nodes.push_back(tw::event("XPAUSEY"));
  p.nodes.push_back(tw::event("pause"));
  EXPECT_EQ(count_pause_nodes(p.nodes), 2u);
}

}  // namespace
}  // namespace brv::qrx
