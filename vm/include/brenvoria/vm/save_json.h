// Saved forms of script values, value maps and declared-variable slots, on both roads: the
// script road writes and reads JSON text (reading straight from the text, positions in every
// error), the host road builds and reads an untyped base::JsonValue (errors without position).
// Both roads print the same characters.
//
// A value is "Null" or a one-member object named after its variant ({"Int":5}, {"Float":1.5},
// {"Array":[...]}, {"Struct":{...}}). A non-finite Float is written as null and read back as
// NaN, so such a save still loads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/qrx/tp_word.h"
#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"
#include "brenvoria/vm/vars.h"

namespace brv::vm {

using ValueMap = VmValue::StructData;

// A JSON read error as the script machine reports it: VmError::Serialization with the text.
[[nodiscard]] VmError json_error_to_vm_error(const base::JsonError& e);

// ---- script road writers (JSON text) ----
void write_vm_value_json(const VmValue& v, std::string& out);
void write_vm_value_list_json(const std::vector<VmValue>& list, std::string& out);
void write_vm_value_map_json(const ValueMap& map, std::string& out);
void write_string_variant_json(std::string& out, std::string_view variant, std::string_view text);
void write_float_variant_json(std::string& out, double v);
void write_var_slot_json(const VarSlot& slot, std::string& out);
void write_var_slot_map_json(const SlotMap& map, std::string& out);

// Levels of arrays and objects the saved form of a value opens (a scalar variant object 1,
// an Array or Struct two plus its deepest element), counted up to `limit`. Document writers
// check it against the reader's limit before writing.
[[nodiscard]] std::uint32_t vm_value_json_depth(const VmValue& v, std::uint32_t limit = base::kJsonMaxDepth);
// Fails with "recursion limit exceeded" when the value, read back `outer_levels` deep, would
// pass the reader's nesting limit.
[[nodiscard]] std::expected<void, base::JsonError> check_vm_value_json_depth(const VmValue& v,
                                                                            std::uint32_t outer_levels);

// ---- host road writers (untyped value) ----
[[nodiscard]] base::JsonValue vm_value_to_json(const VmValue& v);
[[nodiscard]] base::JsonValue vm_float_to_json_value(double v);
[[nodiscard]] base::JsonValue vm_value_map_to_json(const ValueMap& map);
[[nodiscard]] base::JsonValue var_slot_to_json(const VarSlot& slot);
[[nodiscard]] base::JsonValue var_slot_map_to_json(const SlotMap& map);

// ---- text road readers ----
[[nodiscard]] std::expected<VmValue, base::JsonError> read_vm_value_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<std::vector<VmValue>, base::JsonError> read_vm_value_list_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<ValueMap, base::JsonError> read_vm_value_map_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<VarSlot, base::JsonError> read_var_slot_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<SlotMap, base::JsonError> read_var_slot_map_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<std::vector<std::uint64_t>, base::JsonError> read_dims_json(base::JsonTextReader& r);

// ---- value road readers ----
[[nodiscard]] std::expected<VmValue, base::JsonError> vm_value_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<ValueMap, base::JsonError> read_vm_value_map_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<VarSlot, base::JsonError> var_slot_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<SlotMap, base::JsonError> read_var_slot_map_json_value(const base::JsonValue& v);

// Variant names and look-ups; an unknown name gives the unknown-variant error.
[[nodiscard]] std::expected<std::uint8_t, base::JsonError> match_var_type_variant(std::string_view name);
[[nodiscard]] std::expected<std::uint8_t, base::JsonError> match_var_scope_variant(std::string_view name);

// ---- saved expressions: operands, operators, operations, parsed expressions ----
// Script road: {"op":"Plus","target_var":"x","func_id":null,"args":[{"Int":1},{"Var":{"raw_tag":0,"name":"y"}}]}
// and {"ops":[...]}; the host road holds the same members in byte-wise order.
void write_param_json(const qrx::Param& p, std::string& out);
void write_ope_data_json(const qrx::OpeData& op, std::string& out);
void write_bren_parser_json(const qrx::BrenParser& expr, std::string& out);
[[nodiscard]] base::JsonValue param_to_json(const qrx::Param& p);
[[nodiscard]] base::JsonValue ope_data_to_json(const qrx::OpeData& op);
[[nodiscard]] base::JsonValue bren_parser_to_json(const qrx::BrenParser& expr);

[[nodiscard]] std::expected<qrx::Param, base::JsonError> read_param_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<std::vector<qrx::Param>, base::JsonError> read_param_list_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::Operator, base::JsonError> read_operator_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::OpeData, base::JsonError> read_ope_data_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<std::vector<qrx::OpeData>, base::JsonError> read_ope_data_list_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::BrenParser, base::JsonError> read_bren_parser_json(base::JsonTextReader& r);

[[nodiscard]] std::expected<qrx::Param, base::JsonError> param_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::Operator, base::JsonError> operator_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::OpeData, base::JsonError> ope_data_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<std::vector<qrx::OpeData>, base::JsonError> read_ope_data_list_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::BrenParser, base::JsonError> bren_parser_from_json_value(const base::JsonValue& v);

// Text references ({"Index":3} or {"Name":"x"}) and node expressions ({"Name":"v"} or
// {"Parser":{"ops":[...]}}) of rich message text.
void write_text_ref_json(const qrx::TextRef& ref, std::string& out);
void write_node_expr_json(const qrx::NodeExpr& expr, std::string& out);
[[nodiscard]] base::JsonValue text_ref_to_json(const qrx::TextRef& ref);
[[nodiscard]] base::JsonValue node_expr_to_json(const qrx::NodeExpr& expr);
[[nodiscard]] std::expected<qrx::TextRef, base::JsonError> read_text_ref_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::NodeExpr, base::JsonError> read_node_expr_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::TextRef, base::JsonError> text_ref_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::NodeExpr, base::JsonError> node_expr_from_json_value(const base::JsonValue& v);

[[nodiscard]] std::expected<std::uint8_t, base::JsonError> match_param_variant(std::string_view name);
[[nodiscard]] std::expected<std::uint8_t, base::JsonError> match_operator_variant(std::string_view name);

// ---- rich-text pages ----
// A page on the script road: {"version":105,"conditions":[...],"font_styles":[...],
// "links":[...],"nodes":[{"tag":1,"decor_idx":0,"kind":{"Char":{"link_ref":{"Index":0},...}}}]};
// node kinds without data are bare names ("OpeIndent", "OpeUndent"). The host road holds the
// same members in byte-wise order. Text readers take every record as an object or as an array
// of all its members; the value reader takes a node kind's data as an object only. Writers
// cannot fail: a page nests a fixed number of levels.
void write_tp_word_json(const qrx::TpWord& page, std::string& out);
void write_tp_word_list_json(const std::vector<qrx::TpWord>& pages, std::string& out);
void write_wd_node_kind_json(const qrx::WdNodeKind& kind, std::string& out);
void write_wd_node_json(const qrx::WdNode& node, std::string& out);
void write_wd_node_list_json(const std::vector<qrx::WdNode>& nodes, std::string& out);
void write_wd_condition_json(const qrx::WdCondition& cond, std::string& out);
void write_wd_condition_list_json(const std::vector<qrx::WdCondition>& conds, std::string& out);
void write_wd_font_style_json(const qrx::WdFontStyle& style, std::string& out);
void write_wd_link_json(const qrx::WdLink& link, std::string& out);

[[nodiscard]] base::JsonValue tp_word_to_json(const qrx::TpWord& page);
[[nodiscard]] base::JsonValue tp_word_list_to_json(const std::vector<qrx::TpWord>& pages);
[[nodiscard]] base::JsonValue wd_node_kind_to_json(const qrx::WdNodeKind& kind);
[[nodiscard]] base::JsonValue wd_node_to_json(const qrx::WdNode& node);
[[nodiscard]] base::JsonValue wd_node_list_to_json(const std::vector<qrx::WdNode>& nodes);
[[nodiscard]] base::JsonValue wd_condition_to_json(const qrx::WdCondition& cond);
[[nodiscard]] base::JsonValue wd_condition_list_to_json(const std::vector<qrx::WdCondition>& conds);
[[nodiscard]] base::JsonValue wd_font_style_to_json(const qrx::WdFontStyle& style);
[[nodiscard]] base::JsonValue wd_link_to_json(const qrx::WdLink& link);

[[nodiscard]] std::expected<qrx::TpWord, base::JsonError> read_tp_word_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<std::vector<qrx::TpWord>, base::JsonError> read_tp_word_list_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::WdNodeKind, base::JsonError> read_wd_node_kind_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::WdNode, base::JsonError> read_wd_node_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<std::vector<qrx::WdNode>, base::JsonError> read_wd_node_list_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::WdCondition, base::JsonError> read_wd_condition_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<std::vector<qrx::WdCondition>, base::JsonError> read_wd_condition_list_json(
    base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::WdFontStyle, base::JsonError> read_wd_font_style_json(base::JsonTextReader& r);
[[nodiscard]] std::expected<qrx::WdLink, base::JsonError> read_wd_link_json(base::JsonTextReader& r);

[[nodiscard]] std::expected<qrx::TpWord, base::JsonError> tp_word_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<std::vector<qrx::TpWord>, base::JsonError> tp_word_list_from_json_value(
    const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::WdNodeKind, base::JsonError> wd_node_kind_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::WdNode, base::JsonError> wd_node_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<std::vector<qrx::WdNode>, base::JsonError> wd_node_list_from_json_value(
    const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::WdCondition, base::JsonError> wd_condition_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<std::vector<qrx::WdCondition>, base::JsonError> wd_condition_list_from_json_value(
    const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::WdFontStyle, base::JsonError> wd_font_style_from_json_value(const base::JsonValue& v);
[[nodiscard]] std::expected<qrx::WdLink, base::JsonError> wd_link_from_json_value(const base::JsonValue& v);

// The index of a node kind's name (0 Char ... 8 Img), or the unknown-variant error listing the
// nine names.
[[nodiscard]] std::expected<std::uint8_t, base::JsonError> match_wd_node_kind_variant(std::string_view name);
// The index of a condition member's name (0 size ... 10 unk_10); any other name gives 11.
[[nodiscard]] std::uint8_t match_wd_condition_field(std::string_view name);
inline constexpr std::uint8_t kWdConditionUnknownField = 11;

}  // namespace brv::vm
