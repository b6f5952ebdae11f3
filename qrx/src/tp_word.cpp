// Reader of rich message text blocks (TpWord) and the page operations.
#include "brenvoria/qrx/tp_word.h"

#include <atomic>
#include <cstring>

#include "brenvoria/base/message.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/utf8.h"

namespace brv::qrx {
namespace {

// 27 bytes are four i32 fields (16), two u8 fields (2), the one-byte flag used before kV100 (1)
// and two empty strings of 4 bytes each (8).
constexpr std::uint64_t kMinConditionBytes = 27;  // a version-0 condition with empty texts
constexpr std::uint64_t kMinFontStyleBytes = 8;
constexpr std::uint64_t kMinLinkBytes = 12;
// This is just the tag byte: an indent has no body, and decor_idx appears only from kV104.
constexpr std::uint64_t kMinNodeBytes = 1;  // an OpeIndent of version 0

// Block versions at which the layout changes.
constexpr std::uint32_t kV100 = 100;  // u32 ruby_or_font_flag, unk_2c/unk_10
constexpr std::uint32_t kV101 = 101;  // OpeVar aux_u32 and link_ref
constexpr std::uint32_t kV102 = 102;  // OpeVar expr as a name
constexpr std::uint32_t kV103 = 103;  // Img mask_or_hover
constexpr std::uint32_t kV104 = 104;  // font styles, decor_idx
constexpr std::uint32_t kV105 = 105;  // links, OpeDiv extra, Img extra, TextRef as index; no OpeAlign

// decode_cp932_char is a pure function of a 16-bit code but runs the encoding-0 guesses on
// every call, so its results are kept for all codes, filled in on first use. An entry holds up
// to 7 UTF-8 bytes and, in its low byte, their count plus one; 0 means not computed yet. (One
// or two legacy bytes decode to at most two characters of three bytes.) Each entry is one
// atomic word, so concurrent readers on different threads either see a whole entry or none.
constexpr std::size_t kCacheableBytes = 7;
// The 65536 entries cover every u16 code. As a namespace-scope object the array starts zeroed, so
// every entry begins as "not computed".
std::atomic<std::uint64_t> g_cp932_chars[65536];

// ASCII codes bypass the cache. A three-byte result is stored as 4 in the low byte with the bytes
// in bytes 1–3. Results longer than 7 bytes are never stored and are decoded again on each call.
// Two threads that miss the same code at once both decode it and store the same value.
std::string cp932_char(std::uint16_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  const std::uint64_t entry = g_cp932_chars[code].load(std::memory_order_relaxed);
  if (entry != 0) {
    const std::size_t len = (entry & 0xFF) - 1;
    std::string out(len, '\0');
    // The shift moves byte i+1 of the entry to the bottom, and the char cast keeps only those 8
    // bits.
    for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<char>(entry >> (8 * (i + 1)));
    return out;
  }
  std::string text = base::decode_cp932_char(code);
  if (text.size() <= kCacheableBytes) {
    std::uint64_t packed = text.size() + 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * (i + 1));
    }
    g_cp932_chars[code].store(packed, std::memory_order_relaxed);
  }
  return text;
}

// Rebuilds the raw bytes of a code: 0x82A0 gives 0x82 then 0xA0, while any code below 256, such as
// 0x41, gives one byte.
void append_code_bytes(std::string& out, std::uint16_t code) {
  if (code >= 256) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

// If there is no magic, or the block is 8 bytes or shorter, the result is version 0 and the reader
// stays at offset 0, so the whole block is read with the version-0 layout. Otherwise offsets 6–8
// hold three version characters, which the size check guarantees exist.
QrxResult<std::uint32_t> parse_header(QrxReader& r, std::span<const std::uint8_t> block) {
  if (block.size() <= 8 || std::memcmp(block.data(), kTpWordMagic.data(), kTpWordMagic.size()) != 0) {
    return 0u;
  }
  const std::string_view digits(reinterpret_cast<const char*>(block.data()) + 6, 3);
  if (!base::is_valid_utf8(digits)) {
    return std::unexpected(QrxError::malformed_rich_text(6, "non-UTF8 TpWord version digits"));
  }
  std::string_view d = digits;
  // A leading '+' is dropped, so "+99" reads as 99. A bare "+" leaves nothing and fails, and a
  // space as in "1 0" fails at the space.
  if (!d.empty() && d.front() == '+') d.remove_prefix(1);
  bool ok = !d.empty();
  std::uint32_t version = 0;
  for (char c : d) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    version = version * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (!ok) {
    return std::unexpected(
        QrxError::malformed_rich_text(6, base::message("invalid TpWord version '{}'", digits)));
  }
  // Moves the reader past the header through the last version character, offsets 0–8.
  r.skip(9);
  return version;
}

// From kV100 the flag widens from u8 to u32 and two more u32 fields follow the strings. Older
// blocks leave unk_2c and unk_10 at their defaults.
QrxResult<WdCondition> read_condition(QrxReader& r, std::uint32_t v) {
  WdCondition c;
  BRV_TRY_ASSIGN(c.size, r.read_i32());
  BRV_TRY_ASSIGN(c.argb_or_color, r.read_i32());
  BRV_TRY_ASSIGN(c.border_color, r.read_i32());
  BRV_TRY_ASSIGN(c.shadow_color, r.read_i32());
  BRV_TRY_ASSIGN(c.align, r.read_u8());
  BRV_TRY_ASSIGN(c.underline_or_deco, r.read_u8());
  if (v >= kV100) {
    BRV_TRY_ASSIGN(c.ruby_or_font_flag, r.read_u32());
  } else {
    BRV_TRY_ASSIGN(c.ruby_or_font_flag, r.read_u8());
  }
  BRV_TRY_ASSIGN(c.font_name, r.read_string());
  BRV_TRY_ASSIGN(c.ruby_text, r.read_string());
  if (v >= kV100) {
    BRV_TRY_ASSIGN(c.unk_2c, r.read_u32());
    BRV_TRY_ASSIGN(c.unk_10, r.read_u32());
  }
  return c;
}

// Fills node in place. Only tags 1–10 are accepted, and tag 8 is refused from kV105. From kV104
// every node carries a u32 decor_idx ahead of its body.
QrxResult<void> read_node(QrxReader& r, std::uint32_t v, WdNode& node) {
  const std::uint64_t tag_offset = r.position();
  BRV_TRY_ASSIGN(node.tag, r.read_u8());
  // The error reports the tag's own offset, which was saved before the read.
  if (node.tag == 0 || node.tag > 10 || (node.tag == 8 && v >= kV105)) {
    return std::unexpected(QrxError::unknown_rich_text_tag(node.tag, tag_offset));
  }
  if (v >= kV104) {
    BRV_TRY_ASSIGN(node.decor_idx, r.read_u32());
  }
  switch (node.tag) {
    case 1: {
      wd::Char c;
      BRV_TRY_ASSIGN(c.link_ref, read_text_ref(r, v));
      BRV_TRY_ASSIGN(c.glyph_param, r.read_u32());
      BRV_TRY_ASSIGN(c.code, r.read_u16());
      BRV_TRY_ASSIGN(c.cond_idx, r.read_u32());
      node.kind = std::move(c);  // ch is filled in by the page-wide pass
      break;
    }
    case 2: {
      wd::OpeDiv d;
      BRV_TRY_ASSIGN(d.mode, r.read_u8());
      if (v >= kV105) {
        wd::DivExtra x;
        BRV_TRY_ASSIGN(x.a, r.read_u32());
        BRV_TRY_ASSIGN(x.b, r.read_u32());
        BRV_TRY_ASSIGN(x.c, r.read_u8());
        d.extra = x;
      }
      node.kind = d;
      break;
    }
    case 3: {
      wd::OpeReturn ret;
      BRV_TRY_ASSIGN(ret.wait_flag, r.read_u8());
      node.kind = ret;
      break;
    }
    case 4: node.kind = wd::OpeIndent{}; break;
    case 5: node.kind = wd::OpeUndent{}; break;
    case 6: {
      wd::OpeEvent e;
      BRV_TRY_ASSIGN(e.event, r.read_string());
      node.kind = std::move(e);
      break;
    }
    // Tags 7 and 10 share one layout, and is_hist_char records which tag it was. Before kV102 the
    // expression is a full operation list; from kV102 it is only a name string.
    case 7:
    case 10: {
      wd::OpeVar ov;
      ov.is_hist_char = node.tag == 10;
      BRV_TRY_ASSIGN(ov.cond_idx, r.read_u32());
      if (v >= kV101) {
        BRV_TRY_ASSIGN(ov.aux_u32, r.read_u32());
        BRV_TRY_ASSIGN(ov.link_ref, read_text_ref(r, v));
      }
      if (v >= kV102) {
        BRV_TRY_ASSIGN(std::string name, r.read_string());
        ov.expr = std::move(name);
      } else {
        BRV_TRY_ASSIGN(BrenParser p, read_ope_list(r));
        ov.expr = std::move(p);
      }
      node.kind = std::move(ov);
      break;
    }
    case 8: {
      wd::OpeAlign a;
      BRV_TRY_ASSIGN(a.align, r.read_u8());
      node.kind = a;
      break;
    }
    // Fields are appended by version: mask_or_hover from kV103, and from kV105 the fixed set of
    // u32 values followed by a text.
    case 9: {
      wd::Img img;
      BRV_TRY_ASSIGN(img.font_ref, read_text_ref(r, v));
      BRV_TRY_ASSIGN(img.delay, r.read_u32());
      BRV_TRY_ASSIGN(img.src, r.read_string());
      BRV_TRY_ASSIGN(img.align, r.read_u8());
      if (v >= kV103) {
        BRV_TRY_ASSIGN(img.mask_or_hover, r.read_string());
      }
      if (v >= kV105) {
        wd::ImgExtra x;
        for (auto& value : x.values) {
          BRV_TRY_ASSIGN(value, r.read_u32());
        }
        BRV_TRY_ASSIGN(x.text, r.read_string());
        img.extra_v105 = std::move(x);
      }
      node.kind = Box<wd::Img>(std::move(img));
      break;
    }
    default: break;  // excluded above
  }
  return {};
}

// Gives every Char node its text under the script's encoding (see read_tp_word).
void decode_page_chars(std::vector<WdNode>& nodes, base::TextEncoding encoding) {
  // In the first branch bytes is cleared for each character. In the Shift-JIS branch it instead
  // accumulates every Char code of the page in node order.
  std::string bytes;
  if (encoding != base::TextEncoding::ShiftJis) {
    for (auto& n : nodes) {
      if (auto* c = std::get_if<wd::Char>(&n.kind)) {
        bytes.clear();
        append_code_bytes(bytes, c->code);
        c->ch = base::decode_script_text(bytes, encoding);
      }
    }
    return;
  }
  // Encoding 0: each character on its own first, then the page's bytes as a whole decide
  // whether the page is Korean or Cyrillic text.
  for (auto& n : nodes) {
    if (auto* c = std::get_if<wd::Char>(&n.kind)) {
      c->ch = cp932_char(c->code);
      append_code_bytes(bytes, c->code);
    }
  }
  // The Korean test runs first, so a page that passes both tests is redecoded as Korean.
  base::TextEncoding again;
  if (base::looks_korean_whole(bytes)) {
    again = base::TextEncoding::Korean;
  } else if (base::looks_cyrillic_whole(bytes)) {
    again = base::TextEncoding::Cyrillic;
  } else {
    return;
  }
  std::string one;
  for (auto& n : nodes) {
    if (auto* c = std::get_if<wd::Char>(&n.kind)) {
      one.clear();
      append_code_bytes(one, c->code);
      c->ch = base::decode_script_text(one, again);
    }
  }
}

}  // namespace

// Up to kV104 a reference is a name string (alternative 1); from kV105 it is a u32 index
// (alternative 0).
QrxResult<TextRef> read_text_ref(QrxReader& r, std::uint32_t version) {
  if (version <= kV104) {
    BRV_TRY_ASSIGN(std::string name, r.read_string());
    return TextRef(std::in_place_index<1>, std::move(name));
  }
  BRV_TRY_ASSIGN(const std::uint32_t index, r.read_u32());
  return TextRef(std::in_place_index<0>, index);
}

namespace {
// Reads in a fixed order: header, conditions, font styles (from kV104), links (from kV105) and
// nodes. It then requires the block to be fully consumed and only afterwards decodes the Char
// text. Error offsets are relative to the block, and record_budget is passed through from the
// caller, null from parse_tp_word_stream.
QrxResult<TpWord> parse_tp_word_block(std::span<const std::uint8_t> block, base::TextEncoding encoding,
                                      std::uint64_t* record_budget) {
  QrxReader r(block, encoding);
  r.share_record_budget(record_budget);
  TpWord page;
  BRV_TRY_ASSIGN(page.version, parse_header(r, block));
  const std::uint32_t v = page.version;

  BRV_TRY_ASSIGN(const std::uint32_t n_cond, r.read_u32());
  page.conditions.reserve(reserve_count(n_cond, kReserveListEntries, r.remaining(), kMinConditionBytes));
  for (std::uint32_t i = 0; i < n_cond; ++i) {
    BRV_TRY(r.take_record());
    BRV_TRY_ASSIGN(WdCondition c, read_condition(r, v));
    page.conditions.push_back(std::move(c));
  }
  if (v >= kV104) {
    BRV_TRY_ASSIGN(const std::uint32_t n, r.read_u32());
    page.font_styles.reserve(reserve_count(n, kReserveListEntries, r.remaining(), kMinFontStyleBytes));
    for (std::uint32_t i = 0; i < n; ++i) {
      BRV_TRY(r.take_record());
      WdFontStyle s;
      BRV_TRY_ASSIGN(s.style_id, r.read_u32());
      BRV_TRY_ASSIGN(s.name, r.read_string());
      page.font_styles.push_back(std::move(s));
    }
  }
  if (v >= kV105) {
    BRV_TRY_ASSIGN(const std::uint32_t n, r.read_u32());
    page.links.reserve(reserve_count(n, kReserveListEntries, r.remaining(), kMinLinkBytes));
    for (std::uint32_t i = 0; i < n; ++i) {
      BRV_TRY(r.take_record());
      WdLink l;
      BRV_TRY_ASSIGN(l.link_id, r.read_u32());
      BRV_TRY_ASSIGN(l.event_on_click, r.read_string());
      BRV_TRY_ASSIGN(l.name_or_hover, r.read_string());
      page.links.push_back(std::move(l));
    }
  }
  BRV_TRY_ASSIGN(const std::uint32_t n_nodes, r.read_u32());
  page.nodes.reserve(reserve_count(n_nodes, kReserveRichTextNodes, r.remaining(), kMinNodeBytes));
  for (std::uint32_t i = 0; i < n_nodes; ++i) {
    BRV_TRY(r.take_record());
    BRV_TRY(read_node(r, v, page.nodes.emplace_back()));
  }
  // This check comes before decoding, so a block with trailing bytes is never decoded.
  if (r.remaining() != 0) {
    return std::unexpected(QrxError::malformed_rich_text(
        r.position(), base::message("{} trailing bytes in TpWord stream", r.remaining())));
  }
  // Must run after every node is read, because the Shift-JIS case judges the page's bytes as a
  // whole.
  decode_page_chars(page.nodes, encoding);
  return page;
}
}  // namespace

QrxResult<TpWord> parse_tp_word_stream(std::span<const std::uint8_t> block, base::TextEncoding encoding) {
  return parse_tp_word_block(block, encoding, nullptr);
}

// The block is a u32 length followed by that many bytes. The outer reader moves past the whole
// block before parsing, and a length of 0 returns a default TpWord without parsing.
QrxResult<TpWord> read_tp_word(QrxReader& r) {
  BRV_TRY_ASSIGN(const std::uint32_t len, r.read_u32());
  BRV_TRY_ASSIGN(const auto block, r.read_bytes(len));
  if (len == 0) return TpWord{};
  return parse_tp_word_block(block, r.encoding(), r.record_budget());
}

// Joins the Char texts and adds a newline for each OpeReturn; events, images, variables and other
// nodes add nothing.
std::string TpWord::plain_text() const {
  std::string out;
  for (const auto& n : nodes) {
    if (const auto* c = std::get_if<wd::Char>(&n.kind)) {
      out += c->ch;
    } else if (std::holds_alternative<wd::OpeReturn>(n.kind)) {
      out.push_back('\n');
    }
  }
  return out;
}

// Counts OpeEvent nodes whose text contains "PAUSE" anywhere, case-sensitively: "PAUSE" and
// "NOPAUSE" both count, while "pause" does not.
std::size_t count_pause_nodes(const std::vector<WdNode>& nodes) {
  std::size_t count = 0;
  for (const auto& n : nodes) {
    if (const auto* e = std::get_if<wd::OpeEvent>(&n.kind)) {
      if (e->event.find("PAUSE") != std::string::npos) ++count;
    }
  }
  return count;
}

}  // namespace brv::qrx
