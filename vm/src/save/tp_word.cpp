// Saved forms of rich-text pages and the records inside them (conditions, font styles, links,
// nodes, node kinds): thin entry points over the one description of each record in
// vm/save_records.h.
#include "brenvoria/vm/save_json.h"
#include "brenvoria/vm/save_records.h"

namespace brv::vm {

using base::JsonError;
using base::JsonTextReader;
using base::JsonValue;
using qrx::TpWord;
using qrx::WdCondition;
using qrx::WdFontStyle;
using qrx::WdLink;
using qrx::WdNode;
using qrx::WdNodeKind;

// Text writers: each appends one record or list to out through the shared description, with no
// depth or size check of its own.
void write_tp_word_json(const TpWord& page, std::string& out) { base::json_write_text(page, out); }
void write_tp_word_list_json(const std::vector<TpWord>& pages, std::string& out) { base::json_write_text(pages, out); }
void write_wd_node_kind_json(const WdNodeKind& kind, std::string& out) { base::json_write_text(kind, out); }
void write_wd_node_json(const WdNode& node, std::string& out) { base::json_write_text(node, out); }
void write_wd_node_list_json(const std::vector<WdNode>& nodes, std::string& out) { base::json_write_text(nodes, out); }
void write_wd_condition_json(const WdCondition& cond, std::string& out) { base::json_write_text(cond, out); }
// List forms write a JSON array of the records in vector order.
void write_wd_condition_list_json(const std::vector<WdCondition>& conds, std::string& out) {
  base::json_write_text(conds, out);
}
void write_wd_font_style_json(const WdFontStyle& style, std::string& out) { base::json_write_text(style, out); }
void write_wd_link_json(const WdLink& link, std::string& out) { base::json_write_text(link, out); }

// Value-road builders: each returns the JsonValue tree built from the same shared description.
JsonValue tp_word_to_json(const TpWord& page) { return base::json_build(page); }
JsonValue tp_word_list_to_json(const std::vector<TpWord>& pages) { return base::json_build(pages); }
JsonValue wd_node_kind_to_json(const WdNodeKind& kind) { return base::json_build(kind); }
JsonValue wd_node_to_json(const WdNode& node) { return base::json_build(node); }
JsonValue wd_node_list_to_json(const std::vector<WdNode>& nodes) { return base::json_build(nodes); }
JsonValue wd_condition_to_json(const WdCondition& cond) { return base::json_build(cond); }
JsonValue wd_condition_list_to_json(const std::vector<WdCondition>& conds) { return base::json_build(conds); }
JsonValue wd_font_style_to_json(const WdFontStyle& style) { return base::json_build(style); }
JsonValue wd_link_to_json(const WdLink& link) { return base::json_build(link); }

// Text readers: each reads one value from r's current position and never finishes the reader,
// which is left to the caller.
std::expected<TpWord, JsonError> read_tp_word_json(JsonTextReader& r) { return base::json_read_text<TpWord>(r); }
// List readers return the whole vector or the error, never a partial vector.
std::expected<std::vector<TpWord>, JsonError> read_tp_word_list_json(JsonTextReader& r) {
  return base::json_read_text<std::vector<TpWord>>(r);
}
std::expected<WdNodeKind, JsonError> read_wd_node_kind_json(JsonTextReader& r) {
  return base::json_read_text<WdNodeKind>(r);
}
std::expected<WdNode, JsonError> read_wd_node_json(JsonTextReader& r) { return base::json_read_text<WdNode>(r); }
std::expected<std::vector<WdNode>, JsonError> read_wd_node_list_json(JsonTextReader& r) {
  return base::json_read_text<std::vector<WdNode>>(r);
}
std::expected<WdCondition, JsonError> read_wd_condition_json(JsonTextReader& r) {
  return base::json_read_text<WdCondition>(r);
}
std::expected<std::vector<WdCondition>, JsonError> read_wd_condition_list_json(JsonTextReader& r) {
  return base::json_read_text<std::vector<WdCondition>>(r);
}
std::expected<WdFontStyle, JsonError> read_wd_font_style_json(JsonTextReader& r) {
  return base::json_read_text<WdFontStyle>(r);
}
std::expected<WdLink, JsonError> read_wd_link_json(JsonTextReader& r) { return base::json_read_text<WdLink>(r); }

// Value-road readers: each reads from a JsonValue that has already been parsed or built, and
// returns the error in place of the record.
std::expected<TpWord, JsonError> tp_word_from_json_value(const JsonValue& v) {
  return base::json_read_value<TpWord>(v);
}
std::expected<std::vector<TpWord>, JsonError> tp_word_list_from_json_value(const JsonValue& v) {
  return base::json_read_value<std::vector<TpWord>>(v);
}
std::expected<WdNodeKind, JsonError> wd_node_kind_from_json_value(const JsonValue& v) {
  return base::json_read_value<WdNodeKind>(v);
}
std::expected<WdNode, JsonError> wd_node_from_json_value(const JsonValue& v) {
  return base::json_read_value<WdNode>(v);
}
std::expected<std::vector<WdNode>, JsonError> wd_node_list_from_json_value(const JsonValue& v) {
  return base::json_read_value<std::vector<WdNode>>(v);
}
std::expected<WdCondition, JsonError> wd_condition_from_json_value(const JsonValue& v) {
  return base::json_read_value<WdCondition>(v);
}
std::expected<std::vector<WdCondition>, JsonError> wd_condition_list_from_json_value(const JsonValue& v) {
  return base::json_read_value<std::vector<WdCondition>>(v);
}
std::expected<WdFontStyle, JsonError> wd_font_style_from_json_value(const JsonValue& v) {
  return base::json_read_value<WdFontStyle>(v);
}
std::expected<WdLink, JsonError> wd_link_from_json_value(const JsonValue& v) {
  return base::json_read_value<WdLink>(v);
}

// Looks the name up in kNodeKindVariants and narrows its index to uint8_t; for an unknown name,
// the error from json_match_variant is passed on unchanged.
std::expected<std::uint8_t, JsonError> match_wd_node_kind_variant(std::string_view name) {
  auto i = base::json_match_variant(name, save::kNodeKindVariants);
  if (!i) return std::unexpected(std::move(i).error());
  return static_cast<std::uint8_t>(*i);
}

// Linear search returning the field's position in kConditionFields. A name matching none yields
// kWdConditionUnknownField rather than an error, so callers can tell known fields from others
// without an error path.
std::uint8_t match_wd_condition_field(std::string_view name) {
  std::uint8_t i = 0;
  for (const std::string_view field : save::kConditionFields) {
    if (field == name) return i;
    ++i;
  }
  return kWdConditionUnknownField;
}

}  // namespace brv::vm
