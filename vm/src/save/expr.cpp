// Saved forms of expression operands, operations and parsed expressions, and of the text
// references and node expressions of rich message text: thin entry points over the one
// description of each record in records.h.
#include "brenvoria/vm/save_json.h"
#include "save/records.h"

namespace brv::vm {

using base::JsonError;
using base::JsonTextReader;
using base::JsonValue;
using qrx::BrenParser;
using qrx::OpeData;
using qrx::Operator;
using qrx::Param;

// Looks the name up in save::kParamVariants and narrows the found index to a byte. A lookup error
// is passed on unchanged.
std::expected<std::uint8_t, JsonError> match_param_variant(std::string_view name) {
  auto i = base::json_match_variant(name, save::kParamVariants);
  if (!i) return std::unexpected(std::move(i).error());
  return static_cast<std::uint8_t>(*i);
}
// Does the same against save::kOperatorVariants for operator names.
std::expected<std::uint8_t, JsonError> match_operator_variant(std::string_view name) {
  auto i = base::json_match_variant(name, save::kOperatorVariants);
  if (!i) return std::unexpected(std::move(i).error());
  return static_cast<std::uint8_t>(*i);
}

// Each writer appends the record's JSON text to out, following the record's description. The
// _to_json forms build a value tree instead of text.
void write_param_json(const Param& p, std::string& out) { base::json_write_text(p, out); }
void write_ope_data_json(const OpeData& op, std::string& out) { base::json_write_text(op, out); }
void write_bren_parser_json(const BrenParser& expr, std::string& out) { base::json_write_text(expr, out); }
JsonValue param_to_json(const Param& p) { return base::json_build(p); }
JsonValue ope_data_to_json(const OpeData& op) { return base::json_build(op); }
JsonValue bren_parser_to_json(const BrenParser& expr) { return base::json_build(expr); }

// These read one record, or a list of records, from a text reader, and hand any JSON error back
// unchanged.
std::expected<Param, JsonError> read_param_json(JsonTextReader& r) { return base::json_read_text<Param>(r); }
std::expected<std::vector<Param>, JsonError> read_param_list_json(JsonTextReader& r) {
  return base::json_read_text<std::vector<Param>>(r);
}
// An Operator is read as a unit enum, so its JSON form must be one of the names in
// save::kOperatorVariants.
std::expected<Operator, JsonError> read_operator_json(JsonTextReader& r) {
  return base::json_read_text_with<Operator>(
      r, [](auto& io, Operator& op) { base::json_visit(io, base::json_unit_enum(op, save::kOperatorVariants)); });
}
std::expected<OpeData, JsonError> read_ope_data_json(JsonTextReader& r) { return base::json_read_text<OpeData>(r); }
std::expected<std::vector<OpeData>, JsonError> read_ope_data_list_json(JsonTextReader& r) {
  return base::json_read_text<std::vector<OpeData>>(r);
}
std::expected<BrenParser, JsonError> read_bren_parser_json(JsonTextReader& r) {
  return base::json_read_text<BrenParser>(r);
}

// These read the same records from an already parsed JSON value rather than from text.
std::expected<Param, JsonError> param_from_json_value(const JsonValue& v) { return base::json_read_value<Param>(v); }
// Uses the same unit-enum mapping as the text reader, so operator names read the same from text
// and from values.
std::expected<Operator, JsonError> operator_from_json_value(const JsonValue& v) {
  return base::json_read_value_with<Operator>(
      v, [](auto& io, Operator& op) { base::json_visit(io, base::json_unit_enum(op, save::kOperatorVariants)); });
}
std::expected<OpeData, JsonError> ope_data_from_json_value(const JsonValue& v) {
  return base::json_read_value<OpeData>(v);
}
// Reads a whole list of operations from one JSON value; any failing element makes the whole read
// fail.
std::expected<std::vector<OpeData>, JsonError> read_ope_data_list_json_value(const JsonValue& v) {
  return base::json_read_value<std::vector<OpeData>>(v);
}
std::expected<BrenParser, JsonError> bren_parser_from_json_value(const JsonValue& v) {
  return base::json_read_value<BrenParser>(v);
}

// Rich-text references and node expressions are saved through the same writer, builder and reader
// family as expressions.
void write_text_ref_json(const qrx::TextRef& ref, std::string& out) { base::json_write_text(ref, out); }
void write_node_expr_json(const qrx::NodeExpr& expr, std::string& out) { base::json_write_text(expr, out); }
JsonValue text_ref_to_json(const qrx::TextRef& ref) { return base::json_build(ref); }
JsonValue node_expr_to_json(const qrx::NodeExpr& expr) { return base::json_build(expr); }
std::expected<qrx::TextRef, JsonError> read_text_ref_json(JsonTextReader& r) {
  return base::json_read_text<qrx::TextRef>(r);
}
std::expected<qrx::NodeExpr, JsonError> read_node_expr_json(JsonTextReader& r) {
  return base::json_read_text<qrx::NodeExpr>(r);
}
std::expected<qrx::TextRef, JsonError> text_ref_from_json_value(const JsonValue& v) {
  return base::json_read_value<qrx::TextRef>(v);
}
std::expected<qrx::NodeExpr, JsonError> node_expr_from_json_value(const JsonValue& v) {
  return base::json_read_value<qrx::NodeExpr>(v);
}

}  // namespace brv::vm
