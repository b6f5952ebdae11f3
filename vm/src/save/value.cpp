// Saved forms of values, value lists and maps, declared-variable slots and slot maps: thin
// entry points over the one description of each record in records.h.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/vm/save_json.h"
#include "save/records.h"

namespace brv::vm {

using base::JsonError;
using base::JsonTextReader;
using base::JsonValue;

namespace save {

// Multiplies the dimensions in order and stops at the first overflow, or at the first running
// product above kMaxScriptArrayElements. For example, dims [100, 200] give 20000; an empty list
// gives 1 and passes; a zero keeps the product at 0 from there on.
std::expected<void, JsonError> check_dims(const std::vector<std::uint64_t>& dims) {
  std::size_t total = 1;
  for (std::uint64_t d : dims) {
    auto next = base::checked_mul(total, static_cast<std::size_t>(d));
    // Overflow and the cap are reported with the same message.
    if (!next || *next > base::limits::kMaxScriptArrayElements) {
      return std::unexpected(JsonError::bare(fmt::format(
          "invalid value: dimensions of more than {} elements, expected usize",
          base::limits::kMaxScriptArrayElements)));
    }
    total = *next;
  }
  return {};
}

}  // namespace save

namespace {

// Returns the index of name in names narrowed to uint8_t; any error from json_match_variant is
// passed on.
std::expected<std::uint8_t, JsonError> match_index(std::string_view name, std::span<const std::string_view> names) {
  auto i = base::json_match_variant(name, names);
  if (!i) return std::unexpected(std::move(i).error());
  return static_cast<std::uint8_t>(*i);
}

}  // namespace

// Only the error's message text is carried into the VM error.
VmError json_error_to_vm_error(const base::JsonError& e) { return VmError::serialization(e.message()); }

std::expected<std::uint8_t, JsonError> match_var_type_variant(std::string_view name) {
  return match_index(name, save::kVarTypeVariants);
}
std::expected<std::uint8_t, JsonError> match_var_scope_variant(std::string_view name) {
  return match_index(name, save::kVarScopeVariants);
}

// Writes {"variant":"text"}, with both strings escaped by append_json_string.
void write_string_variant_json(std::string& out, std::string_view variant, std::string_view text) {
  out.push_back('{');
  base::append_json_string(out, variant);
  out.push_back(':');
  base::append_json_string(out, text);
  out.push_back('}');
}

void write_float_variant_json(std::string& out, double v) {
  // The number goes through append_json_f64, between the fixed key and the closing brace.
  out.append("{\"Float\":");
  base::append_json_f64(out, v);
  out.push_back('}');
}

JsonValue vm_float_to_json_value(double v) {
  JsonValue o = JsonValue::object();
  // A NaN or infinite float is stored as null under "Float", since a JSON number cannot hold it.
  o.set("Float", std::isfinite(v) ? JsonValue(v) : JsonValue());
  return o;
}

// Counts the JSON levels a value writes: 0 for Null as a bare string, 1 for another scalar's
// variant object, and 2 (variant object plus container) plus the deepest element for arrays and
// structs. Example: {"Array":[{"Int":1}]} gives 2 + 1 = 3.
std::uint32_t vm_value_json_depth(const VmValue& v, std::uint32_t limit) {
  std::uint32_t inner = 0;
  // Once limit drops below 2, a container reports 2 without descending, which ends the walk early
  // on very deep values.
  if (limit < 2 && (v.is_array() || v.is_struct())) return 2;  // already past the limit
  if (v.is_array()) {
    for (const auto& e : v.as_array()) inner = std::max(inner, vm_value_json_depth(e, limit - 2));
    return 2 + inner;
  }
  if (v.is_struct()) {
    for (const auto& [k, e] : v.as_struct()) inner = std::max(inner, vm_value_json_depth(e, limit - 2));
    return 2 + inner;
  }
  return v.is_null() ? 0 : 1;
}

// outer_levels counts the levels already open around v. v passes when its depth fits in what is
// left of kJsonMaxDepth; an outer count at or over the limit fails at once.
std::expected<void, JsonError> check_vm_value_json_depth(const VmValue& v, std::uint32_t outer_levels) {
  if (outer_levels >= base::kJsonMaxDepth ||
      vm_value_json_depth(v, base::kJsonMaxDepth - outer_levels) > base::kJsonMaxDepth - outer_levels) {
    return std::unexpected(JsonError::bare("recursion limit exceeded"));
  }
  return {};
}

// ---- writers ----

void write_vm_value_json(const VmValue& v, std::string& out) { base::json_write_text(v, out); }
// The writers and builders below all delegate to the descriptions in records.h.
void write_vm_value_list_json(const std::vector<VmValue>& list, std::string& out) {
  base::json_write_text(list, out);
}
void write_vm_value_map_json(const ValueMap& map, std::string& out) { base::json_write_text(map, out); }
void write_var_slot_json(const VarSlot& slot, std::string& out) { base::json_write_text(slot, out); }
void write_var_slot_map_json(const SlotMap& map, std::string& out) { base::json_write_text(map, out); }

JsonValue vm_value_to_json(const VmValue& v) { return base::json_build(v); }
JsonValue vm_value_map_to_json(const ValueMap& map) { return base::json_build(map); }
JsonValue var_slot_to_json(const VarSlot& slot) { return base::json_build(slot); }
JsonValue var_slot_map_to_json(const SlotMap& map) { return base::json_build(map); }

// ---- readers ----

std::expected<VmValue, JsonError> read_vm_value_json(JsonTextReader& r) { return base::json_read_text<VmValue>(r); }
std::expected<std::vector<VmValue>, JsonError> read_vm_value_list_json(JsonTextReader& r) {
  return base::json_read_text<std::vector<VmValue>>(r);
}
std::expected<ValueMap, JsonError> read_vm_value_map_json(JsonTextReader& r) {
  return base::json_read_text<ValueMap>(r);
}
std::expected<VarSlot, JsonError> read_var_slot_json(JsonTextReader& r) { return base::json_read_text<VarSlot>(r); }
std::expected<SlotMap, JsonError> read_var_slot_map_json(JsonTextReader& r) { return base::json_read_text<SlotMap>(r); }
// Wraps the list in the same Dims helper a slot member uses, so a list read on its own is also
// checked with check_dims.
std::expected<std::vector<std::uint64_t>, JsonError> read_dims_json(JsonTextReader& r) {
  return base::json_read_text_with<std::vector<std::uint64_t>>(
      r, [](auto& io, auto& d) { base::json_visit(io, save::dims(d)); });
}

// Value-road readers over the same descriptions, with errors that carry no reader position.
std::expected<VmValue, JsonError> vm_value_from_json_value(const JsonValue& v) {
  return base::json_read_value<VmValue>(v);
}
std::expected<ValueMap, JsonError> read_vm_value_map_json_value(const JsonValue& v) {
  return base::json_read_value<ValueMap>(v);
}
std::expected<VarSlot, JsonError> var_slot_from_json_value(const JsonValue& v) {
  return base::json_read_value<VarSlot>(v);
}
std::expected<SlotMap, JsonError> read_var_slot_map_json_value(const JsonValue& v) {
  return base::json_read_value<SlotMap>(v);
}

}  // namespace brv::vm
