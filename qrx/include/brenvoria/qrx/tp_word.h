// TpWord: one page of rich message text as a TextIns command carries it: style conditions,
// font styles, links and a sequence of nodes (characters, line breaks, indents, events,
// variable insertions, alignment and inline images). The VM keeps pages in its message
// streams and saves them; the runtime lays them out.
//
// Block form (inside a command: a u32 byte length L, then L bytes; L = 0 is an empty page).
// The block has its own cursor with offsets from its first byte, and its own version: "TpWord"
// plus three decimal digits when L > 8 and the block begins with the magic, else version 0
// with the body at offset 0. Every layout choice below is made on that block version, never on
// the file's:
//   conditions   count; each: size, argb_or_color, border_color, shadow_color (i32), align,
//                underline_or_deco (byte), ruby_or_font_flag (u32 from 100, else one byte),
//                font_name, ruby_text (text), unk_2c and unk_10 (u32, from 100)
//   font styles  from 104: count; each style_id (u32), name (text)
//   links        from 105: count; each link_id (u32), event_on_click, name_or_hover (text)
//   nodes        count; each: tag byte (1..10; 8 only below 105), decor_idx (u32, from 104),
//                then the members of the tag (see WdNodeKind)
// A TextRef is a name (text) up to version 104 and an index (u32) from 105. Bytes left after
// the last node are an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brenvoria/qrx/box.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/qrx/reader.h"

namespace brv::qrx {

// A reference to a condition, link or font: an Index (u32) or a Name (text).
using TextRef = std::variant<std::uint32_t, std::string>;

// The variable of an OpeVar node: a Name (text, version 102 on) or a Parser (an expression,
// version 101 and below).
using NodeExpr = std::variant<std::string, BrenParser>;

struct WdCondition {
  std::int32_t size = 0;
  std::int32_t argb_or_color = 0;
  std::int32_t border_color = 0;
  std::int32_t shadow_color = 0;
  std::uint8_t align = 0;
  std::uint8_t underline_or_deco = 0;
  std::uint32_t ruby_or_font_flag = 0;
  std::string font_name;
  std::string ruby_text;
  std::optional<std::uint32_t> unk_2c;  // version 100 on
  std::optional<std::uint32_t> unk_10;  // version 100 on
  bool operator==(const WdCondition&) const = default;
};

struct WdFontStyle {
  std::uint32_t style_id = 0;
  std::string name;
  bool operator==(const WdFontStyle&) const = default;
};

struct WdLink {
  std::uint32_t link_id = 0;
  std::string event_on_click;
  std::string name_or_hover;
  bool operator==(const WdLink&) const = default;
};

// The node alternatives, named as in the block; the alternative's index plus 1 is its tag
// (OpeVar also has tag 10, the history-character form).
namespace wd {

struct Char {
  std::optional<TextRef> link_ref;  // always present when read
  std::uint32_t glyph_param = 0;
  std::uint16_t code = 0;           // the character's legacy code: two bytes high first when >= 256
  std::uint32_t cond_idx = 0;
  std::string ch;                   // the decoded character (not stored in the block)
  bool operator==(const Char&) const = default;
};

struct DivExtra {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint8_t c = 0;
  bool operator==(const DivExtra&) const = default;
};

struct OpeDiv {
  std::uint8_t mode = 0;
  std::optional<DivExtra> extra;  // version 105 on
  bool operator==(const OpeDiv&) const = default;
};

struct OpeReturn {
  std::uint8_t wait_flag = 0;
  bool operator==(const OpeReturn&) const = default;
};

struct OpeIndent {
  bool operator==(const OpeIndent&) const = default;
};

struct OpeUndent {
  bool operator==(const OpeUndent&) const = default;
};

struct OpeEvent {
  std::string event;
  bool operator==(const OpeEvent&) const = default;
};

struct OpeVar {
  bool is_hist_char = false;           // tag 10
  std::uint32_t cond_idx = 0;
  std::optional<std::uint32_t> aux_u32; // version 101 on
  std::optional<TextRef> link_ref;      // version 101 on
  NodeExpr expr;
  bool operator==(const OpeVar&) const = default;
};

struct OpeAlign {
  std::uint8_t align = 0;
  bool operator==(const OpeAlign&) const = default;
};

struct ImgExtra {
  std::array<std::uint32_t, 4> values{};
  std::string text;
  bool operator==(const ImgExtra&) const = default;
};

struct Img {
  std::optional<TextRef> font_ref;  // always present when read
  std::uint32_t delay = 0;
  std::string src;
  std::uint8_t align = 0;
  std::optional<std::string> mask_or_hover;  // version 103 on
  std::optional<ImgExtra> extra_v105;        // version 105 on
  bool operator==(const Img&) const = default;
};

}  // namespace wd

// The alternatives in tag order. Images are rare and large, so they are boxed: a page of
// characters then takes about a hundred bytes per node instead of twice that.
using WdNodeKind = std::variant<wd::Char, wd::OpeDiv, wd::OpeReturn, wd::OpeIndent, wd::OpeUndent,
                                wd::OpeEvent, wd::OpeVar, wd::OpeAlign, Box<wd::Img>>;

struct WdNode {
  std::uint8_t tag = 0;                   // the tag byte as read, 1..10
  std::optional<std::uint32_t> decor_idx; // version 104 on
  WdNodeKind kind;
  bool operator==(const WdNode&) const = default;
};

struct TpWord {
  std::uint32_t version = 0;  // the block's own version; 0 without the magic
  std::vector<WdCondition> conditions;
  std::vector<WdFontStyle> font_styles;
  std::vector<WdLink> links;
  std::vector<WdNode> nodes;

  // The characters of the page with a line feed for every OpeReturn.
  [[nodiscard]] std::string plain_text() const;

  bool operator==(const TpWord&) const = default;
};

inline constexpr std::string_view kTpWordMagic = "TpWord";

// Reads a u32 length and the block behind it, and advances past the block. Errors inside the
// block carry block-relative offsets.
[[nodiscard]] QrxResult<TpWord> read_tp_word(QrxReader& r);

// Parses a whole block (the bytes after the length) with the reader's encoding for its texts.
[[nodiscard]] QrxResult<TpWord> parse_tp_word_stream(std::span<const std::uint8_t> block,
                                                     base::TextEncoding encoding);

// A Name (text) when version <= 104, else an Index (u32).
[[nodiscard]] QrxResult<TextRef> read_text_ref(QrxReader& r, std::uint32_t version);

// The OpeEvent nodes whose event contains "PAUSE" (case-sensitive).
[[nodiscard]] std::size_t count_pause_nodes(const std::vector<WdNode>& nodes);

}  // namespace brv::qrx
