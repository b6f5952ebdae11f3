// Saved forms of VmValue, value maps, VarSlot and slot maps on the text road and the value road.
#include "brenvoria/vm/save_json.h"

#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"

namespace brv::vm {

using base::JsonError;
using base::JsonPeek;
using base::JsonTextReader;
using base::JsonValue;

// Declares var in the enclosing scope from expr and returns its error on failure. It is usable
// only in functions returning a std::expected, each use needs a fresh name, and being two
// statements it must not stand under an unbraced if.
#define BRV_JSON_TRY(var, expr)                                    \
  auto var = (expr);                                               \
  if (!var) return std::unexpected(std::move(var).error())

namespace {

// Index order is the variant index the readers switch on: 0 Null through 5 Array, with Struct
// taken by the default case.
constexpr std::array<std::string_view, 7> kValueVariants = {"Null", "Int", "Float", "Bool",
                                                           "Str",  "Array", "Struct"};
// A slot's var_type byte indexes this table; "Str" is also written for a byte past its end.
constexpr std::array<std::string_view, 5> kVarTypeVariants = {"Alias", "Int", "Float", "Bool", "Str"};
// A slot's scope byte indexes this table; "Global" is written for a byte past its end.
constexpr std::array<std::string_view, 4> kVarScopeVariants = {"Global", "AutoDelete", "Local", "Status"};
// Member order of the slot record: the array form's element order, and the index used by seen and
// by the member readers.
constexpr std::array<std::string_view, 4> kSlotMembers = {"var_type", "scope", "dims", "data"};
// Type names used in error texts when a slot has the wrong shape.
constexpr std::string_view kSlotStruct = "struct VarSlot";
constexpr std::string_view kSlotArrayForm = "struct VarSlot with 4 elements";

std::expected<std::uint8_t, JsonError> match_variant(std::string_view name,
                                                     std::span<const std::string_view> names) {
  // Linear search returning the index as uint8_t. The error carries no position, so text readers
  // pass it through here() to attach one.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::unexpected(JsonError::bare(base::json_unknown_variant(name, names)));
}

// Text road: a carry-over of the value road's error text, positioned where reading stopped.
JsonError here(JsonTextReader& r, const JsonError& e) {
  // An error that already has a position is kept; a bare one gets r's current position with the
  // same text.
  return e.has_position ? e : r.error(e.text);
}

// Dimensions go through the VM's checked multiplication and element cap before the VM sees
// them; they need not match the data length.
std::expected<void, JsonError> check_dims(const std::vector<std::uint64_t>& dims) {
  // Running product of the dimensions: [2, 3, 4] gives 24 and passes, and an empty list gives 1.
  // The first step whose product overflows or passes kMaxScriptArrayElements ends with an error.
  std::size_t total = 1;
  for (std::uint64_t d : dims) {
    auto next = base::checked_mul(total, static_cast<std::size_t>(d));
    if (!next || *next > base::limits::kMaxScriptArrayElements) {
      return std::unexpected(JsonError::bare(fmt::format(
          "invalid value: dimensions of more than {} elements, expected usize",
          base::limits::kMaxScriptArrayElements)));
    }
    total = *next;
  }
  return {};
}


// Reads a JSON array from text, one element with `element` each.
template <class T, class F>
std::expected<std::vector<T>, JsonError> read_sequence_json(JsonTextReader& r, F&& element) {
  // Anything but an array fails before being consumed: at end of input with the EOF text,
  // otherwise naming the kind of value found.
  if (r.peek() != JsonPeek::Array) {
    if (r.peek() == JsonPeek::End) return std::unexpected(r.error("EOF while parsing a value"));
    BRV_JSON_TRY(found, r.describe_next());
    return std::unexpected(r.error(base::json_invalid_type(*found, "a sequence")));
  }
  BRV_JSON_TRY(open, r.begin_array());
  std::vector<T> out;
  // first is passed as true only for the first element.
  for (bool first = true;; first = false) {
    BRV_JSON_TRY(more, r.next_element(first));
    // A false result means the array has closed, and the loop ends with the elements read so far.
    if (!*more) break;
    // Elements are read by the callback, and one failing element fails the whole sequence.
    BRV_JSON_TRY(item, element(r));
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

// The JSON error's message becomes a VM serialization error.
VmError json_error_to_vm_error(const base::JsonError& e) { return VmError::serialization(e.message()); }

std::expected<std::uint8_t, JsonError> match_var_type_variant(std::string_view name) {
  return match_variant(name, kVarTypeVariants);
}
std::expected<std::uint8_t, JsonError> match_var_scope_variant(std::string_view name) {
  return match_variant(name, kVarScopeVariants);
}

// ---- writers ----

void write_string_variant_json(std::string& out, std::string_view variant, std::string_view text) {
  // Produces {"variant":"text"}, e.g. {"Str":"hi"}, with both strings escaped.
  out.push_back('{');
  base::append_json_string(out, variant);
  out.push_back(':');
  base::append_json_string(out, text);
  out.push_back('}');
}

void write_float_variant_json(std::string& out, double v) {
  // Example: 1.5 becomes {"Float":1.5}; the number's text is left to append_json_f64.
  out.append("{\"Float\":");
  base::append_json_f64(out, v);
  out.push_back('}');
}

void write_vm_value_json(const VmValue& v, std::string& out) {
  // Null is written as the bare string "Null". Every other kind is a one-member object keyed by
  // its variant name, e.g. {"Int":5} or {"Bool":true}.
  switch (v.kind()) {
    case ValueKind::Null: out.append("\"Null\""); break;
    case ValueKind::Int:
      out.append("{\"Int\":");
      base::append_json_i64(out, v.as_int());
      out.push_back('}');
      break;
    case ValueKind::Float: write_float_variant_json(out, v.as_float()); break;
    case ValueKind::Bool: out.append(v.as_bool() ? "{\"Bool\":true}" : "{\"Bool\":false}"); break;
    case ValueKind::Str: write_string_variant_json(out, "Str", v.as_str()); break;
    case ValueKind::Array:
      out.append("{\"Array\":");
      // Arrays and structs recurse through the list and map writers, which come back here for each
      // element.
      write_vm_value_list_json(v.as_array(), out);
      out.push_back('}');
      break;
    case ValueKind::Struct:
      out.append("{\"Struct\":");
      write_vm_value_map_json(v.as_struct(), out);
      out.push_back('}');
      break;
  }
}

void write_vm_value_list_json(const std::vector<VmValue>& list, std::string& out) {
  // Elements are separated by commas, with none before the first, so an empty list is [].
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_vm_value_json(list[i], out);
  }
  out.push_back(']');
}

void write_vm_value_map_json(const ValueMap& map, std::string& out) {
  out.push_back('{');
  bool first = true;
  // Members come out in the map's iteration order; an empty map is {}.
  for (const auto& [name, value] : map) {
    if (!first) out.push_back(',');
    first = false;
    base::append_json_string(out, name);
    out.push_back(':');
    write_vm_value_json(value, out);
  }
  out.push_back('}');
}

void write_var_slot_json(const VarSlot& slot, std::string& out) {
  out.append("{\"var_type\":");
  // Out-of-range bytes are written as "Str" and "Global", so the output still holds names the
  // tables can read.
  base::append_json_string(out, slot.var_type < kVarTypeVariants.size() ? kVarTypeVariants[slot.var_type] : "Str");
  out.append(",\"scope\":");
  base::append_json_string(out, slot.scope < kVarScopeVariants.size() ? kVarScopeVariants[slot.scope] : "Global");
  out.append(",\"dims\":[");
  // Dimensions are written as they stand; check_dims applies only on reading.
  for (std::size_t i = 0; i < slot.dims.size(); ++i) {
    if (i > 0) out.push_back(',');
    base::append_json_u64(out, slot.dims[i]);
  }
  out.append("],\"data\":");
  // Member order is var_type, scope, dims, data, the same order the array form expects.
  write_vm_value_list_json(slot.data, out);
  out.push_back('}');
}

void write_var_slot_map_json(const SlotMap& map, std::string& out) {
  out.push_back('{');
  bool first = true;
  for (const auto& [name, slot] : map) {
    if (!first) out.push_back(',');
    first = false;
    base::append_json_string(out, name);
    out.push_back(':');
    write_var_slot_json(slot, out);
  }
  out.push_back('}');
}

// Returns the depth v adds when written. limit is the room left. Example: [[1]] as a VmValue gives
// 2 + 2 + 1 = 5.
std::uint32_t vm_value_json_depth(const VmValue& v, std::uint32_t limit) {
  std::uint32_t inner = 0;
  // Below a limit of 2, a container stops at 2, which is already over the limit, so deep values
  // are not walked to the bottom.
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

std::expected<void, JsonError> check_vm_value_json_depth(const VmValue& v, std::uint32_t outer_levels) {
  // The first test guards the subtraction against wrapping; a value passes when its depth fits
  // within kJsonMaxDepth minus the levels around it.
  if (outer_levels >= base::kJsonMaxDepth ||
      vm_value_json_depth(v, base::kJsonMaxDepth - outer_levels) > base::kJsonMaxDepth - outer_levels) {
    return std::unexpected(JsonError::bare("recursion limit exceeded"));
  }
  return {};
}

JsonValue vm_float_to_json_value(double v) {
  JsonValue o = JsonValue::object();
  // JSON numbers cannot hold NaN or infinity, so such a float is stored as null under "Float".
  o.set("Float", std::isfinite(v) ? JsonValue(v) : JsonValue());
  return o;
}

JsonValue vm_value_to_json(const VmValue& v) {
  // Mirrors the text writer: Null as the string "Null", Float through vm_float_to_json_value, and
  // the rest as one-member objects.
  JsonValue o = JsonValue::object();
  switch (v.kind()) {
    case ValueKind::Null: return JsonValue("Null");
    case ValueKind::Int: o.set("Int", JsonValue(static_cast<long long>(v.as_int()))); break;
    case ValueKind::Float: return vm_float_to_json_value(v.as_float());
    case ValueKind::Bool: o.set("Bool", JsonValue(v.as_bool())); break;
    case ValueKind::Str: o.set("Str", JsonValue(v.as_str())); break;
    case ValueKind::Array: {
      base::JsonArray items;
      items.reserve(v.as_array().size());
      // Array elements are built recursively, in order.
      for (const auto& e : v.as_array()) items.push_back(vm_value_to_json(e));
      o.set("Array", JsonValue(std::move(items)));
      break;
    }
    case ValueKind::Struct: o.set("Struct", vm_value_map_to_json(v.as_struct())); break;
  }
  return o;
}

JsonValue vm_value_map_to_json(const ValueMap& map) {
  base::JsonObject obj;
  for (const auto& [name, value] : map) obj.emplace_hint(obj.end(), name, vm_value_to_json(value));
  return JsonValue(std::move(obj));
}

JsonValue var_slot_to_json(const VarSlot& slot) {
  JsonValue o = JsonValue::object();
  // Out-of-range bytes fall back to the same names as in the text writer.
  o.set("var_type", JsonValue(slot.var_type < kVarTypeVariants.size() ? kVarTypeVariants[slot.var_type] : "Str"));
  o.set("scope", JsonValue(slot.scope < kVarScopeVariants.size() ? kVarScopeVariants[slot.scope] : "Global"));
  base::JsonArray dims;
  // Dimensions become unsigned numbers, unchecked, as in the text writer.
  for (std::uint64_t d : slot.dims) dims.emplace_back(static_cast<unsigned long long>(d));
  o.set("dims", JsonValue(std::move(dims)));
  base::JsonArray data;
  data.reserve(slot.data.size());
  // Data values are built with vm_value_to_json, so their depth is not checked here.
  for (const auto& e : slot.data) data.push_back(vm_value_to_json(e));
  o.set("data", JsonValue(std::move(data)));
  return o;
}

JsonValue var_slot_map_to_json(const SlotMap& map) {
  base::JsonObject obj;
  for (const auto& [name, slot] : map) obj.emplace(name, var_slot_to_json(slot));
  return JsonValue(std::move(obj));
}

// ---- text road readers ----

namespace {

std::expected<VmValue, JsonError> read_payload(JsonTextReader& r, std::uint8_t variant) {
  // variant indexes kValueVariants, and the payload after the key must fit it: null for Null
  // ({"Null":null}), a 64-bit integer for Int, and so on, with Array and Struct recursing.
  switch (variant) {
    case 0: {
      // Only a JSON null is a valid Null payload; anything else is named in the error.
      if (r.peek() == JsonPeek::Null) {
        // The null is consumed so the reader can move on to the closing brace.
        BRV_JSON_TRY(v, r.read_value());
        return VmValue();
      }
      BRV_JSON_TRY(found, r.describe_next());
      return std::unexpected(r.error(base::json_invalid_type(*found, "unit")));
    }
    case 1: {
      BRV_JSON_TRY(v, r.read_i64());
      return VmValue::integer(*v);
    }
    case 2: {
      BRV_JSON_TRY(v, r.read_f64());
      return VmValue::flt(*v);
    }
    case 3: {
      BRV_JSON_TRY(v, r.read_bool());
      return VmValue::boolean(*v);
    }
    case 4: {
      BRV_JSON_TRY(v, r.read_string());
      return VmValue::str(std::move(*v));
    }
    case 5: {
      // Array and Struct payloads go back through the list and map readers, so the nesting follows
      // the document.
      BRV_JSON_TRY(list, read_vm_value_list_json(r));
      return VmValue::array(std::move(*list));
    }
    default: {
      BRV_JSON_TRY(map, read_vm_value_map_json(r));
      return VmValue::structure(std::move(*map));
    }
  }
}

// A unit-only enumeration (VarType, VarScope) on the text road.
std::expected<std::uint8_t, JsonError> read_unit_enum_json(JsonTextReader& r,
                                                           std::span<const std::string_view> names) {
  // Accepts a bare name such as "Local", or a one-member object whose value is null,
  // {"Local":null}. An unknown name gets the reader's position through here().
  switch (r.peek()) {
    case JsonPeek::String: {
      BRV_JSON_TRY(name, r.read_string());
      auto idx = match_variant(*name, names);
      if (!idx) return std::unexpected(here(r, idx.error()));
      return *idx;
    }
    case JsonPeek::Object: {
      BRV_JSON_TRY(open, r.begin_object());
      BRV_JSON_TRY(key, r.next_key(true));
      // An empty object {} names no variant and fails.
      if (!key->has_value()) return std::unexpected(r.error("expected value"));
      auto idx = match_variant(**key, names);
      if (!idx) return std::unexpected(here(r, idx.error()));
      // A payload other than null fails, since these enumerations carry no data.
      if (r.peek() != JsonPeek::Null) {
        BRV_JSON_TRY(found, r.describe_next());
        return std::unexpected(r.error(base::json_invalid_type(*found, "unit")));
      }
      BRV_JSON_TRY(null, r.read_value());
      // The object is closed only after the null has been read; an error from
      // end_single_member_object is returned as it is.
      BRV_JSON_TRY(close, r.end_single_member_object());
      return *idx;
    }
    // At end of input the error says EOF; any other kind of value gives "expected value".
    case JsonPeek::End: return std::unexpected(r.error("EOF while parsing a value"));
    default: return std::unexpected(r.error("expected value"));
  }
}

// A unit-only enumeration on the value road.
std::expected<std::uint8_t, JsonError> unit_enum_from_json_value(const JsonValue& v,
                                                                 std::span<const std::string_view> names) {
  // The same two forms as on the text road, with positionless errors; an object must have exactly
  // one key.
  if (const auto* s = v.as_string()) return match_variant(*s, names);
  if (const auto* o = v.as_object()) {
    if (o->size() != 1) {
      return std::unexpected(JsonError::bare(base::json_invalid_value("map", "map with a single key")));
    }
    BRV_JSON_TRY(idx, match_variant(o->begin()->first, names));
    // The single member's value must be null.
    if (!o->begin()->second.is_null()) {
      return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(o->begin()->second), "unit")));
    }
    return *idx;
  }
  // Numbers, arrays, booleans and null fail, with their kind named.
  return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "string or map")));
}

}  // namespace

std::expected<VmValue, JsonError> read_vm_value_json(JsonTextReader& r) {
  // A bare string must name the Null variant. "Null" gives a null value; "Int" is a known name
  // that carries data, so it fails as a unit variant where a newtype was expected.
  switch (r.peek()) {
    case JsonPeek::End: return std::unexpected(r.error("EOF while parsing a value"));
    case JsonPeek::String: {
      BRV_JSON_TRY(name, r.read_string());
      auto idx = match_variant(*name, kValueVariants);
      if (!idx) return std::unexpected(here(r, idx.error()));
      if (*idx != 0) return std::unexpected(r.error(base::json_invalid_type("unit variant", "newtype variant")));
      return VmValue();
    }
    case JsonPeek::Object: {
      BRV_JSON_TRY(open, r.begin_object());
      // The first key names the variant; an empty object has none and fails.
      BRV_JSON_TRY(key, r.next_key(true));
      if (!key->has_value()) return std::unexpected(r.error("expected value"));
      auto idx = match_variant(**key, kValueVariants);
      if (!idx) return std::unexpected(here(r, idx.error()));
      // The payload is read before the object is closed, so a payload error comes back before the
      // closing brace is reached.
      BRV_JSON_TRY(value, read_payload(r, *idx));
      BRV_JSON_TRY(close, r.end_single_member_object());
      return std::move(*value);
    }
    // Any value that is neither a string nor an object fails with "expected value".
    default: return std::unexpected(r.error("expected value"));
  }
}

std::expected<std::vector<VmValue>, JsonError> read_vm_value_list_json(JsonTextReader& r) {
  // A JSON array whose every element goes through read_vm_value_json.
  return read_sequence_json<VmValue>(r, [](JsonTextReader& rr) { return read_vm_value_json(rr); });
}

std::expected<ValueMap, JsonError> read_vm_value_map_json(JsonTextReader& r) {
  // Anything but an object fails without being consumed, naming what was found, or with EOF at end
  // of input.
  if (r.peek() != JsonPeek::Object) {
    if (r.peek() == JsonPeek::End) return std::unexpected(r.error("EOF while parsing a value"));
    BRV_JSON_TRY(found, r.describe_next());
    return std::unexpected(r.error(base::json_invalid_type(*found, "a map")));
  }
  BRV_JSON_TRY(open, r.begin_object());
  ValueMap out;
  for (bool first = true;; first = false) {
    BRV_JSON_TRY(key, r.next_key(first));
    if (!key->has_value()) break;
    BRV_JSON_TRY(v, read_vm_value_json(r));
    out.insert_or_assign(std::move(**key), std::move(*v));  // a repeated name keeps the later value
  }
  return out;
}

std::expected<std::vector<std::uint64_t>, JsonError> read_dims_json(JsonTextReader& r) {
  // Each element must be a usize. check_dims then runs on the whole list, and its positionless
  // message is given the reader's position through r.error.
  BRV_JSON_TRY(read, read_sequence_json<std::uint64_t>(r, [](JsonTextReader& rr) { return rr.read_usize(); }));
  std::vector<std::uint64_t> dims = std::move(*read);
  if (auto ok = check_dims(dims); !ok) return std::unexpected(r.error(ok.error().text));
  return dims;
}

namespace {

std::expected<void, JsonError> read_slot_member_json(JsonTextReader& r, std::size_t which, VarSlot& slot) {
  // which is the member's index in kSlotMembers: 0 var_type, 1 scope, 2 dims, anything else data.
  switch (which) {
    case 0: {
      BRV_JSON_TRY(t, read_unit_enum_json(r, kVarTypeVariants));
      slot.var_type = *t;
      return {};
    }
    case 1: {
      BRV_JSON_TRY(s, read_unit_enum_json(r, kVarScopeVariants));
      slot.scope = *s;
      return {};
    }
    case 2: {
      BRV_JSON_TRY(d, read_dims_json(r));
      slot.dims = std::move(*d);
      return {};
    }
    default: {
      BRV_JSON_TRY(d, read_vm_value_list_json(r));
      slot.data = std::move(*d);
      return {};
    }
  }
}

}  // namespace

std::expected<VarSlot, JsonError> read_var_slot_json(JsonTextReader& r) {
  // slot starts default-constructed and each member read overwrites its field, so the result is
  // complete only once all four have been seen.
  VarSlot slot;
  switch (r.peek()) {
    case JsonPeek::Object: {
      BRV_JSON_TRY(open, r.begin_object());
      // seen marks the members met so far, used to refuse a repeat and to report the first missing
      // one.
      std::array<bool, 4> seen{};
      for (bool first = true;; first = false) {
        BRV_JSON_TRY(key, r.next_key(first));
        if (!key->has_value()) break;
        std::size_t which = kSlotMembers.size();
        for (std::size_t i = 0; i < kSlotMembers.size(); ++i) {
          // Names in kSlotMembers are distinct, so at most one index matches.
          if (kSlotMembers[i] == **key) which = i;
        }
        if (which == kSlotMembers.size()) {
          // An unknown member's value is read and dropped, keeping the reader in step for the next
          // key.
          BRV_JSON_TRY(skipped, r.read_value());
          continue;
        }
        // A repeated member is refused, unlike a repeated name in a value map, where the later
        // value wins.
        if (seen[which]) return std::unexpected(r.error(base::json_duplicate_field(kSlotMembers[which])));
        seen[which] = true;
        BRV_JSON_TRY(ok, read_slot_member_json(r, which, slot));
      }
      for (std::size_t i = 0; i < kSlotMembers.size(); ++i) {
        // After the object closes, the first member not seen, in table order, is named in the
        // error.
        if (!seen[i]) return std::unexpected(r.error(base::json_missing_field(kSlotMembers[i])));
      }
      return slot;
    }
    case JsonPeek::Array: {
      BRV_JSON_TRY(open, r.begin_array());
      // Array form: the four members in table order, e.g.
      // ["Int","Global",[2],[{"Int":1},{"Int":2}]].
      for (std::size_t i = 0; i < kSlotMembers.size(); ++i) {
        BRV_JSON_TRY(more, r.next_element(i == 0));
        // A short array reports how many elements it had: an array of three fails with a length of
        // 3.
        if (!*more) return std::unexpected(r.error(base::json_invalid_length(i, kSlotArrayForm)));
        BRV_JSON_TRY(ok, read_slot_member_json(r, i, slot));
      }
      BRV_JSON_TRY(more, r.next_element(false));
      // A fifth element fails as trailing characters.
      if (*more) return std::unexpected(r.error("trailing characters"));
      return slot;
    }
    case JsonPeek::End: return std::unexpected(r.error("EOF while parsing a value"));
    default: {
      BRV_JSON_TRY(found, r.describe_next());
      // Any other kind of value is named against "struct VarSlot".
      return std::unexpected(r.error(base::json_invalid_type(*found, kSlotStruct)));
    }
  }
}

std::expected<SlotMap, JsonError> read_var_slot_map_json(JsonTextReader& r) {
  if (r.peek() != JsonPeek::Object) {
    if (r.peek() == JsonPeek::End) return std::unexpected(r.error("EOF while parsing a value"));
    BRV_JSON_TRY(found, r.describe_next());
    return std::unexpected(r.error(base::json_invalid_type(*found, "a map")));
  }
  BRV_JSON_TRY(open, r.begin_object());
  SlotMap out;
  for (bool first = true;; first = false) {
    BRV_JSON_TRY(key, r.next_key(first));
    if (!key->has_value()) break;
    BRV_JSON_TRY(slot, read_var_slot_json(r));
    // A repeated slot name keeps the later slot.
    out.insert_or_assign(std::move(**key), std::move(*slot));
  }
  return out;
}

// ---- value road readers ----

namespace {

// Declared ahead because the value, payload and map readers call one another.
std::expected<VmValue, JsonError> value_from_json(const JsonValue& v, std::uint32_t depth);

std::expected<ValueMap, JsonError> map_from_json(const JsonValue& v, std::uint32_t depth) {
  // A non-object fails, naming what it is; members keep the object's order, one value per key.
  const auto* o = v.as_object();
  if (o == nullptr) return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "a map")));
  ValueMap out;
  for (const auto& [name, item] : *o) {
    // Each member value is counted one level deeper than the map.
    BRV_JSON_TRY(e, value_from_json(item, depth + 1));
    out.emplace_hint(out.end(), name, std::move(*e));
  }
  return out;
}

std::expected<VmValue, JsonError> payload_from_json(std::uint8_t variant, const JsonValue& p, std::uint32_t depth) {
  // depth is the count for this payload. Containers hand depth + 1 to each element, so each value
  // level adds 2 in all.
  switch (variant) {
    case 0:
      // {"Null":null} is the only Null object form; any other payload names its kind.
      if (!p.is_null()) return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(p), "unit")));
      return VmValue();
    case 1: {
      BRV_JSON_TRY(i, base::json_read_i64(p));
      return VmValue::integer(*i);
    }
    case 2: {
      BRV_JSON_TRY(f, base::json_read_f64(p));
      return VmValue::flt(*f);
    }
    case 3: {
      BRV_JSON_TRY(b, base::json_read_bool(p));
      return VmValue::boolean(*b);
    }
    case 4: {
      BRV_JSON_TRY(s, base::json_read_string(p));
      return VmValue::str(std::move(*s));
    }
    case 5: {
      const auto* a = p.as_array();
      // A non-array payload fails as not a sequence.
      if (a == nullptr) {
        return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(p), "a sequence")));
      }
      VmValue::ArrayData items;
      items.reserve(a->size());
      for (const auto& e : *a) {
        BRV_JSON_TRY(item, value_from_json(e, depth + 1));
        items.push_back(std::move(*item));
      }
      return VmValue::array(std::move(items));
    }
    default: {
      // Struct payloads go through map_from_json, which adds the level for each member.
      BRV_JSON_TRY(m, map_from_json(p, depth));
      return VmValue::structure(std::move(*m));
    }
  }
}

std::expected<VmValue, JsonError> value_from_json(const JsonValue& v, std::uint32_t depth) {
  // A parsed value is already within the nesting limit; one built in memory may not be.
  if (depth > base::kJsonDepthBudget) return std::unexpected(JsonError::bare("recursion limit exceeded"));
  if (const auto* s = v.as_string()) {
    BRV_JSON_TRY(idx, match_variant(*s, kValueVariants));
    // A bare string must be "Null": a known name with data fails here, and an unknown one fails in
    // match_variant.
    if (*idx != 0) return std::unexpected(JsonError::bare(base::json_invalid_type("unit variant", "newtype variant")));
    return VmValue();
  }
  if (const auto* o = v.as_object()) {
    // An object must have exactly one key; zero keys and two keys fail the same way.
    if (o->size() != 1) {
      return std::unexpected(JsonError::bare(base::json_invalid_value("map", "map with a single key")));
    }
    BRV_JSON_TRY(idx, match_variant(o->begin()->first, kValueVariants));
    // The member's key picks the variant, and its value is read as the payload.
    return payload_from_json(*idx, o->begin()->second, depth + 1);
  }
  return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "string or map")));
}

std::expected<void, JsonError> slot_member_from_json(std::size_t which, const JsonValue& v, VarSlot& slot) {
  // Same member indexes as on the text road: 0 var_type, 1 scope, 2 dims, otherwise data.
  switch (which) {
    case 0: {
      BRV_JSON_TRY(t, unit_enum_from_json_value(v, kVarTypeVariants));
      slot.var_type = *t;
      return {};
    }
    case 1: {
      BRV_JSON_TRY(s, unit_enum_from_json_value(v, kVarScopeVariants));
      slot.scope = *s;
      return {};
    }
    case 2: {
      const auto* a = v.as_array();
      if (a == nullptr) {
        return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "a sequence")));
      }
      std::vector<std::uint64_t> dims;
      for (const auto& e : *a) {
        // Each dimension must read as a usize; the first that does not ends the read.
        BRV_JSON_TRY(d, base::json_read_usize(e));
        dims.push_back(*d);
      }
      // The whole list is checked once read, and the slot takes the dims only when the check
      // passes.
      BRV_JSON_TRY(ok, check_dims(dims));
      slot.dims = std::move(dims);
      return {};
    }
    default: {
      const auto* a = v.as_array();
      if (a == nullptr) {
        return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "a sequence")));
      }
      std::vector<VmValue> data;
      data.reserve(a->size());
      for (const auto& e : *a) {
        // Data values start at depth 2, counting the slot and its data array.
        BRV_JSON_TRY(item, value_from_json(e, 2));
        data.push_back(std::move(*item));
      }
      slot.data = std::move(data);
      return {};
    }
  }
}

}  // namespace

// A top-level value starts at depth 0; a top-level map starts at 0, which puts its members at 1.
std::expected<VmValue, JsonError> vm_value_from_json_value(const JsonValue& v) { return value_from_json(v, 0); }

std::expected<ValueMap, JsonError> read_vm_value_map_json_value(const JsonValue& v) { return map_from_json(v, 0); }

std::expected<VarSlot, JsonError> var_slot_from_json_value(const JsonValue& v) {
  VarSlot slot;
  if (const auto* o = v.as_object()) {
    // seen serves only the missing-member check; names not in kSlotMembers are passed over.
    std::array<bool, 4> seen{};
    // Members are met in the object's byte-wise order: data, dims, scope, var_type.
    for (const auto& [name, item] : *o) {
      for (std::size_t i = 0; i < kSlotMembers.size(); ++i) {
        if (kSlotMembers[i] != name) continue;
        seen[i] = true;
        // A failing member read ends the whole slot read with that error.
        BRV_JSON_TRY(ok, slot_member_from_json(i, item, slot));
      }
    }
    for (std::size_t i = 0; i < kSlotMembers.size(); ++i) {
      // The first member missing in table order is named.
      if (!seen[i]) return std::unexpected(JsonError::bare(base::json_missing_field(kSlotMembers[i])));
    }
    return slot;
  }
  if (const auto* a = v.as_array()) {
    // Array form: elements 0 to 3 are read in table order, and a shorter array fails reporting its
    // actual size.
    for (std::size_t i = 0; i < kSlotMembers.size(); ++i) {
      if (i >= a->size()) return std::unexpected(JsonError::bare(base::json_invalid_length(a->size(), kSlotArrayForm)));
      BRV_JSON_TRY(ok, slot_member_from_json(i, (*a)[i], slot));
    }
    // An array longer than four fails only after the four members have been read.
    if (a->size() > kSlotMembers.size()) {
      return std::unexpected(JsonError::bare(base::json_invalid_length(a->size(), "fewer elements in array")));
    }
    return slot;
  }
  return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), kSlotStruct)));
}

std::expected<SlotMap, JsonError> read_var_slot_map_json_value(const JsonValue& v) {
  const auto* o = v.as_object();
  // Each member must read as a slot, stored under the member's name.
  if (o == nullptr) return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "a map")));
  SlotMap out;
  for (const auto& [name, item] : *o) {
    BRV_JSON_TRY(slot, var_slot_from_json_value(item));
    out.insert_or_assign(name, std::move(*slot));
  }
  return out;
}

// ---- saved expressions ----

namespace {

using qrx::BrenParser;
using qrx::OpeData;
using qrx::Operator;
using qrx::Param;

// Variant index order: the readers switch on 0 Int, 1 Float, 2 Flag, 3 Str, and take any other
// index as Var. Index 4 is also the one whose bare name is reported as a struct variant.
constexpr std::array<std::string_view, 5> kParamVariants = {"Int", "Float", "Flag", "Str", "Var"};
// The index in this table is the Operator value: operator_text indexes it by the enum's number,
// and the readers cast the index back.
constexpr std::array<std::string_view, 21> kOperatorVariants = {
    "None", "To",  "Plus",  "Minus", "Mul",  "Div",   "Mod",    "Or",     "And",      "Xor",   "DimTo",
    "Func", "Equal", "Big", "Small", "EBig", "ESmall", "ShiftL", "ShiftR", "ComboStr", "NEqual"};
// Member order of OpeData for the array form. kOpeRequired marks func_id alone as optional, so the
// object form may leave it out while the array form still needs all four.
constexpr std::array<std::string_view, 4> kOpeMembers = {"op", "target_var", "func_id", "args"};
constexpr std::array<bool, 4> kOpeRequired = {true, true, false, true};
// A Var parameter's record: raw_tag, then name, both required.
constexpr std::array<std::string_view, 2> kVarMembers = {"raw_tag", "name"};
constexpr std::array<bool, 2> kVarRequired = {true, true};
// The expression record has a single member, ops, which is required.
constexpr std::array<std::string_view, 1> kParserMembers = {"ops"};
constexpr std::array<bool, 1> kParserRequired = {true};

// A record on the text road, in object form (members in any order, unknown ones read over,
// repeats refused) or array form (every member present, in declaration order).
template <class ReadMember>
std::expected<void, JsonError> read_record_json(JsonTextReader& r, std::span<const std::string_view> members,
                                                std::span<const bool> required, std::string_view struct_text,
                                                std::string_view array_text, ReadMember&& read_member) {
  // read_member receives the member index and reads that member's value from r itself, filling the
  // record through its captures.
  switch (r.peek()) {
    case JsonPeek::Object: {
      BRV_JSON_TRY(open, r.begin_object());
      // One flag per member, sized by the table, used to refuse repeats and to check required
      // members.
      std::vector<bool> seen(members.size());
      for (bool first = true;; first = false) {
        BRV_JSON_TRY(key, r.next_key(first));
        if (!key->has_value()) break;
        std::size_t which = members.size();
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (members[i] == **key) which = i;
        }
        if (which == members.size()) {
          // Unknown members are read over, so the next key can be reached.
          BRV_JSON_TRY(skipped, r.read_value());
          continue;
        }
        if (seen[which]) return std::unexpected(r.error(base::json_duplicate_field(members[which])));
        seen[which] = true;
        BRV_JSON_TRY(ok, read_member(which));
      }
      for (std::size_t i = 0; i < members.size(); ++i) {
        // A missing member fails only if it is required; an optional one keeps whatever the record
        // was built with.
        if (!seen[i] && required[i]) return std::unexpected(r.error(base::json_missing_field(members[i])));
      }
      return {};
    }
    case JsonPeek::Array: {
      BRV_JSON_TRY(open, r.begin_array());
      for (std::size_t i = 0; i < members.size(); ++i) {
        BRV_JSON_TRY(more, r.next_element(i == 0));
        // A short array fails with the count read so far; an OpeData array of three elements
        // reports 3.
        if (!*more) return std::unexpected(r.error(base::json_invalid_length(i, array_text)));
        BRV_JSON_TRY(ok, read_member(i));
      }
      BRV_JSON_TRY(more, r.next_element(false));
      // An element past the last member fails as trailing characters.
      if (*more) return std::unexpected(r.error("trailing characters"));
      return {};
    }
    case JsonPeek::End: return std::unexpected(r.error("EOF while parsing a value"));
    default: {
      BRV_JSON_TRY(found, r.describe_next());
      return std::unexpected(r.error(base::json_invalid_type(*found, struct_text)));
    }
  }
}

// The same record on the value road: members met in byte-wise order of their names.
template <class ReadMember>
std::expected<void, JsonError> record_from_json(const JsonValue& v, std::span<const std::string_view> members,
                                                std::span<const bool> required, std::string_view struct_text,
                                                std::string_view array_text, ReadMember&& read_member) {
  // read_member gets the member index and its JsonValue. Object members arrive in the object's
  // order, and unknown names are passed over.
  if (const auto* o = v.as_object()) {
    std::vector<bool> seen(members.size());
    for (const auto& [name, item] : *o) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i] != name) continue;
        seen[i] = true;
        BRV_JSON_TRY(ok, read_member(i, item));
      }
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!seen[i] && required[i]) return std::unexpected(JsonError::bare(base::json_missing_field(members[i])));
    }
    return {};
  }
  if (const auto* a = v.as_array()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      // A short array fails with its actual size.
      if (i >= a->size()) return std::unexpected(JsonError::bare(base::json_invalid_length(a->size(), array_text)));
      BRV_JSON_TRY(ok, read_member(i, (*a)[i]));
    }
    // An array longer than the table fails only after every member has been read.
    if (a->size() > members.size()) {
      return std::unexpected(JsonError::bare(base::json_invalid_length(a->size(), "fewer elements in array")));
    }
    return {};
  }
  return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), struct_text)));
}

std::expected<std::optional<std::uint8_t>, JsonError> read_opt_u8_json(JsonTextReader& r) {
  // null gives an empty optional and is consumed; anything else must fit in a uint8_t.
  if (r.peek() == JsonPeek::Null) {
    BRV_JSON_TRY(null, r.read_value());
    return std::optional<std::uint8_t>();
  }
  BRV_JSON_TRY(b, r.read_u8());
  return std::optional<std::uint8_t>(*b);
}

std::expected<std::optional<std::uint8_t>, JsonError> opt_u8_from_json(const JsonValue& v) {
  // Same rule on the value road.
  if (v.is_null()) return std::optional<std::uint8_t>();
  BRV_JSON_TRY(b, base::json_read_u8(v));
  return std::optional<std::uint8_t>(*b);
}

std::expected<Param, JsonError> param_payload_json(JsonTextReader& r, std::uint8_t variant) {
  // Int payloads must fit a 32-bit integer.
  switch (variant) {
    case 0: {
      BRV_JSON_TRY(i, r.read_i32());
      return Param(*i);
    }
    case 1: {
      BRV_JSON_TRY(f, r.read_f64());
      return Param(*f);
    }
    case 2: {
      BRV_JSON_TRY(b, r.read_bool());
      return Param(*b);
    }
    case 3: {
      BRV_JSON_TRY(s, r.read_string());
      return Param(std::move(*s));
    }
    default: {
      // A Var payload is itself a record, in object form {"raw_tag":1,"name":"x"} or in array form
      // [1,"x"]; raw_tag must fit a uint8_t.
      qrx::VarRef ref;
      BRV_JSON_TRY(ok, read_record_json(r, kVarMembers, kVarRequired, "struct variant Param::Var",
                                        "struct variant Param::Var with 2 elements",
                                        [&](std::size_t i) -> std::expected<void, JsonError> {
                                          // Index 0 is raw_tag and 1 is name, following
                                          // kVarMembers.
                                          if (i == 0) {
                                            BRV_JSON_TRY(t, r.read_u8());
                                            ref.raw_tag = *t;
                                          } else {
                                            BRV_JSON_TRY(n, r.read_string());
                                            ref.name = std::move(*n);
                                          }
                                          return {};
                                        }));
      return Param(std::move(ref));
    }
  }
}

std::expected<Param, JsonError> param_payload_from_json(std::uint8_t variant, const JsonValue& p) {
  switch (variant) {
    case 0: {
      BRV_JSON_TRY(i, base::json_read_i32(p));
      return Param(*i);
    }
    case 1: {
      BRV_JSON_TRY(f, base::json_read_f64(p));
      return Param(*f);
    }
    case 2: {
      BRV_JSON_TRY(b, base::json_read_bool(p));
      return Param(*b);
    }
    case 3: {
      BRV_JSON_TRY(s, base::json_read_string(p));
      return Param(std::move(*s));
    }
    default: {
      // The value road takes the named-member form only.
      if (!p.is_object()) {
        // An array such as [1,"x"] is refused here, before record_from_json, which would otherwise
        // take it.
        return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(p), "struct variant")));
      }
      qrx::VarRef ref;
      BRV_JSON_TRY(ok, record_from_json(p, kVarMembers, kVarRequired, "struct variant Param::Var",
                                        "struct variant Param::Var with 2 elements",
                                        [&](std::size_t i, const JsonValue& m) -> std::expected<void, JsonError> {
                                          if (i == 0) {
                                            BRV_JSON_TRY(t, base::json_read_u8(m));
                                            ref.raw_tag = *t;
                                          } else {
                                            BRV_JSON_TRY(n, base::json_read_string(m));
                                            ref.name = std::move(*n);
                                          }
                                          return {};
                                        }));
      return Param(std::move(ref));
    }
  }
}

std::string_view operator_text(Operator op) {
  // Any enum value past the end of the table is written as "None".
  const auto i = static_cast<std::size_t>(op);
  return i < kOperatorVariants.size() ? kOperatorVariants[i] : "None";
}

}  // namespace

std::expected<std::uint8_t, JsonError> match_param_variant(std::string_view name) {
  return match_variant(name, kParamVariants);
}
std::expected<std::uint8_t, JsonError> match_operator_variant(std::string_view name) {
  return match_variant(name, kOperatorVariants);
}

void write_param_json(const Param& p, std::string& out) {
  switch (qrx::param_kind(p)) {
    // Each kind is a one-member object keyed by its variant name, e.g. {"Int":3}, {"Flag":true} or
    // {"Var":{"raw_tag":1,"name":"x"}}.
    case qrx::ParamKind::Int:
      out.append("{\"Int\":");
      base::append_json_i64(out, std::get<std::int32_t>(p));
      out.push_back('}');
      break;
    case qrx::ParamKind::Float: write_float_variant_json(out, std::get<double>(p)); break;
    case qrx::ParamKind::Flag: out.append(std::get<bool>(p) ? "{\"Flag\":true}" : "{\"Flag\":false}"); break;
    case qrx::ParamKind::Str: write_string_variant_json(out, "Str", std::get<std::string>(p)); break;
    case qrx::ParamKind::Var: {
      const auto& ref = std::get<qrx::VarRef>(p);
      out.append("{\"Var\":{\"raw_tag\":");
      // A Var is always written in object form, raw_tag before name.
      base::append_json_u64(out, ref.raw_tag);
      out.append(",\"name\":");
      base::append_json_string(out, ref.name);
      out.append("}}");
      break;
    }
  }
}

void write_ope_data_json(const OpeData& op, std::string& out) {
  // All four members are written every time, in kOpeMembers order.
  out.append("{\"op\":");
  base::append_json_string(out, operator_text(op.op));
  out.append(",\"target_var\":");
  base::append_json_string(out, op.target_var);
  out.append(",\"func_id\":");
  // Example: a func_id of 3 is written as 3, and an empty one as null, which read_opt_u8_json
  // turns back into an empty optional.
  if (op.func_id) {
    base::append_json_u64(out, *op.func_id);
  } else {
    out.append("null");
  }
  out.append(",\"args\":[");
  for (std::size_t i = 0; i < op.args.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_param_json(op.args[i], out);
  }
  out.append("]}");
}

void write_bren_parser_json(const BrenParser& expr, std::string& out) {
  // An expression is written as {"ops":[...]}, with each operation in order.
  out.append("{\"ops\":[");
  for (std::size_t i = 0; i < expr.ops.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_ope_data_json(expr.ops[i], out);
  }
  out.append("]}");
}

JsonValue param_to_json(const Param& p) {
  // Same shapes as write_param_json; Float goes through vm_float_to_json_value, so non-finite
  // values become null.
  JsonValue o = JsonValue::object();
  switch (qrx::param_kind(p)) {
    case qrx::ParamKind::Int: o.set("Int", JsonValue(std::get<std::int32_t>(p))); break;
    case qrx::ParamKind::Float: return vm_float_to_json_value(std::get<double>(p));
    case qrx::ParamKind::Flag: o.set("Flag", JsonValue(std::get<bool>(p))); break;
    case qrx::ParamKind::Str: o.set("Str", JsonValue(std::get<std::string>(p))); break;
    case qrx::ParamKind::Var: {
      const auto& ref = std::get<qrx::VarRef>(p);
      JsonValue var = JsonValue::object();
      var.set("raw_tag", JsonValue(static_cast<unsigned>(ref.raw_tag)));
      var.set("name", JsonValue(ref.name));
      o.set("Var", std::move(var));
      break;
    }
  }
  return o;
}

JsonValue ope_data_to_json(const OpeData& op) {
  JsonValue o = JsonValue::object();
  o.set("op", JsonValue(operator_text(op.op)));
  o.set("target_var", JsonValue(op.target_var));
  // An empty func_id becomes null.
  o.set("func_id", op.func_id ? JsonValue(static_cast<unsigned>(*op.func_id)) : JsonValue());
  base::JsonArray args;
  for (const auto& p : op.args) args.push_back(param_to_json(p));
  o.set("args", JsonValue(std::move(args)));
  return o;
}

JsonValue bren_parser_to_json(const BrenParser& expr) {
  base::JsonArray ops;
  for (const auto& op : expr.ops) ops.push_back(ope_data_to_json(op));
  JsonValue o = JsonValue::object();
  o.set("ops", JsonValue(std::move(ops)));
  return o;
}

std::expected<Param, JsonError> read_param_json(JsonTextReader& r) {
  // Every Param variant carries data, so a bare name always fails: "struct variant" is expected
  // for Var and "newtype variant" for the others, while a name not in the table gets a positioned
  // unknown-variant error.
  switch (r.peek()) {
    case JsonPeek::End: return std::unexpected(r.error("EOF while parsing a value"));
    case JsonPeek::String: {
      BRV_JSON_TRY(name, r.read_string());
      auto idx = match_param_variant(*name);
      if (!idx) return std::unexpected(here(r, idx.error()));
      return std::unexpected(
          r.error(base::json_invalid_type("unit variant", *idx == 4 ? "struct variant" : "newtype variant")));
    }
    case JsonPeek::Object: {
      BRV_JSON_TRY(open, r.begin_object());
      BRV_JSON_TRY(key, r.next_key(true));
      // An empty object names no variant.
      if (!key->has_value()) return std::unexpected(r.error("expected value"));
      auto idx = match_param_variant(**key);
      if (!idx) return std::unexpected(here(r, idx.error()));
      BRV_JSON_TRY(p, param_payload_json(r, *idx));
      // The object is closed only after the payload has been read.
      BRV_JSON_TRY(close, r.end_single_member_object());
      return std::move(*p);
    }
    default: return std::unexpected(r.error("expected value"));
  }
}

std::expected<std::vector<Param>, JsonError> read_param_list_json(JsonTextReader& r) {
  return read_sequence_json<Param>(r, [](JsonTextReader& rr) { return read_param_json(rr); });
}

std::expected<Operator, JsonError> read_operator_json(JsonTextReader& r) {
  // Operators are read as a bare name like "Plus" or as {"Plus":null}, and the table index becomes
  // the Operator.
  BRV_JSON_TRY(idx, read_unit_enum_json(r, kOperatorVariants));
  return static_cast<Operator>(*idx);
}

std::expected<OpeData, JsonError> read_ope_data_json(JsonTextReader& r) {
  // func_id stays empty unless the record holds it, since it is optional.
  OpeData op;
  BRV_JSON_TRY(ok, read_record_json(r, kOpeMembers, kOpeRequired, "struct OpeData", "struct OpeData with 4 elements",
                                    [&](std::size_t i) -> std::expected<void, JsonError> {
                                      // The lambda reads member i straight from r: 0 op, 1
                                      // target_var, 2 func_id, 3 args.
                                      switch (i) {
                                        case 0: {
                                          BRV_JSON_TRY(o, read_operator_json(r));
                                          op.op = *o;
                                          return {};
                                        }
                                        case 1: {
                                          BRV_JSON_TRY(t, r.read_string());
                                          op.target_var = std::move(*t);
                                          return {};
                                        }
                                        case 2: {
                                          BRV_JSON_TRY(f, read_opt_u8_json(r));
                                          op.func_id = *f;
                                          return {};
                                        }
                                        default: {
                                          BRV_JSON_TRY(a, read_param_list_json(r));
                                          op.args = std::move(*a);
                                          return {};
                                        }
                                      }
                                    }));
  return op;
}

std::expected<std::vector<OpeData>, JsonError> read_ope_data_list_json(JsonTextReader& r) {
  return read_sequence_json<OpeData>(r, [](JsonTextReader& rr) { return read_ope_data_json(rr); });
}

std::expected<BrenParser, JsonError> read_bren_parser_json(JsonTextReader& r) {
  BrenParser expr;
  // Both forms hold the one member: {"ops":[...]} or [[...]].
  BRV_JSON_TRY(ok, read_record_json(r, kParserMembers, kParserRequired, "struct BrenParser",
                                    "struct BrenParser with 1 element",
                                    [&](std::size_t) -> std::expected<void, JsonError> {
                                      BRV_JSON_TRY(ops, read_ope_data_list_json(r));
                                      expr.ops = std::move(*ops);
                                      return {};
                                    }));
  return expr;
}

std::expected<Param, JsonError> param_from_json_value(const JsonValue& v) {
  // Same rules as read_param_json, without reader positions.
  if (const auto* s = v.as_string()) {
    BRV_JSON_TRY(idx, match_param_variant(*s));
    return std::unexpected(
        JsonError::bare(base::json_invalid_type("unit variant", *idx == 4 ? "struct variant" : "newtype variant")));
  }
  if (const auto* o = v.as_object()) {
    // Exactly one key, which names the variant.
    if (o->size() != 1) {
      return std::unexpected(JsonError::bare(base::json_invalid_value("map", "map with a single key")));
    }
    BRV_JSON_TRY(idx, match_param_variant(o->begin()->first));
    return param_payload_from_json(*idx, o->begin()->second);
  }
  return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "string or map")));
}

std::expected<Operator, JsonError> operator_from_json_value(const JsonValue& v) {
  // Same forms as on the text road: a bare name, or a single key with a null value.
  BRV_JSON_TRY(idx, unit_enum_from_json_value(v, kOperatorVariants));
  return static_cast<Operator>(*idx);
}

namespace {

std::expected<std::vector<Param>, JsonError> param_list_from_json(const JsonValue& v) {
  // Each element goes through param_from_json_value in order, and the first failure ends the list.
  const auto* a = v.as_array();
  if (a == nullptr) {
    return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "a sequence")));
  }
  std::vector<Param> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    BRV_JSON_TRY(p, param_from_json_value(e));
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

std::expected<OpeData, JsonError> ope_data_from_json_value(const JsonValue& v) {
  OpeData op;
  // Members arrive in the object's order of names; each one sets a separate field of op, so that
  // order does not matter.
  BRV_JSON_TRY(ok, record_from_json(v, kOpeMembers, kOpeRequired, "struct OpeData", "struct OpeData with 4 elements",
                                    [&](std::size_t i, const JsonValue& m) -> std::expected<void, JsonError> {
                                      switch (i) {
                                        case 0: {
                                          BRV_JSON_TRY(o, operator_from_json_value(m));
                                          op.op = *o;
                                          return {};
                                        }
                                        case 1: {
                                          BRV_JSON_TRY(t, base::json_read_string(m));
                                          op.target_var = std::move(*t);
                                          return {};
                                        }
                                        case 2: {
                                          BRV_JSON_TRY(f, opt_u8_from_json(m));
                                          op.func_id = *f;
                                          return {};
                                        }
                                        default: {
                                          BRV_JSON_TRY(a, param_list_from_json(m));
                                          op.args = std::move(*a);
                                          return {};
                                        }
                                      }
                                    }));
  return op;
}

std::expected<std::vector<OpeData>, JsonError> read_ope_data_list_json_value(const JsonValue& v) {
  // A non-array fails; otherwise each element is read as an OpeData, in order.
  const auto* a = v.as_array();
  if (a == nullptr) {
    return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "a sequence")));
  }
  std::vector<OpeData> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    BRV_JSON_TRY(op, ope_data_from_json_value(e));
    out.push_back(std::move(*op));
  }
  return out;
}

std::expected<BrenParser, JsonError> bren_parser_from_json_value(const JsonValue& v) {
  BrenParser expr;
  // ops is the only member, so the member index is ignored.
  BRV_JSON_TRY(ok, record_from_json(v, kParserMembers, kParserRequired, "struct BrenParser",
                                    "struct BrenParser with 1 element",
                                    [&](std::size_t, const JsonValue& m) -> std::expected<void, JsonError> {
                                      BRV_JSON_TRY(ops, read_ope_data_list_json_value(m));
                                      expr.ops = std::move(*ops);
                                      return {};
                                    }));
  return expr;
}

// ---- text references and node expressions ----

namespace {

// Index carries a uint32_t and Name a string; the table index picks which one.
constexpr std::array<std::string_view, 2> kTextRefVariants = {"Index", "Name"};
// Name carries a string, and Parser an expression record.
constexpr std::array<std::string_view, 2> kNodeExprVariants = {"Name", "Parser"};

// An enumeration whose variants all carry data, on the text road: a bare name fails with
// "newtype variant", an object's one member names the variant and holds its payload.
template <class T, class ReadPayload>
std::expected<T, JsonError> read_newtype_enum_json(JsonTextReader& r, std::span<const std::string_view> names,
                                                   ReadPayload&& read_payload) {
  // Every variant carries data, so a known bare name fails as a unit variant where a newtype was
  // expected. An object's single key picks the payload, which read_payload reads given the index.
  switch (r.peek()) {
    case JsonPeek::End: return std::unexpected(r.error("EOF while parsing a value"));
    case JsonPeek::String: {
      BRV_JSON_TRY(name, r.read_string());
      auto idx = match_variant(*name, names);
      if (!idx) return std::unexpected(here(r, idx.error()));
      return std::unexpected(r.error(base::json_invalid_type("unit variant", "newtype variant")));
    }
    case JsonPeek::Object: {
      BRV_JSON_TRY(open, r.begin_object());
      BRV_JSON_TRY(key, r.next_key(true));
      if (!key->has_value()) return std::unexpected(r.error("expected value"));
      auto idx = match_variant(**key, names);
      if (!idx) return std::unexpected(here(r, idx.error()));
      std::expected<T, JsonError> value = read_payload(*idx);
      // A payload error returns at once, before the object is closed.
      if (!value) return value;
      BRV_JSON_TRY(close, r.end_single_member_object());
      return value;
    }
    default: return std::unexpected(r.error("expected value"));
  }
}

// Value-road counterpart: a known bare name fails the same way, an object needs exactly one key,
// and its value goes to read_payload together with the index.
template <class T, class ReadPayload>
std::expected<T, JsonError> newtype_enum_from_json(const JsonValue& v, std::span<const std::string_view> names,
                                                   ReadPayload&& read_payload) {
  if (const auto* s = v.as_string()) {
    BRV_JSON_TRY(idx, match_variant(*s, names));
    return std::unexpected(JsonError::bare(base::json_invalid_type("unit variant", "newtype variant")));
  }
  if (const auto* o = v.as_object()) {
    if (o->size() != 1) {
      return std::unexpected(JsonError::bare(base::json_invalid_value("map", "map with a single key")));
    }
    BRV_JSON_TRY(idx, match_variant(o->begin()->first, names));
    return read_payload(*idx, o->begin()->second);
  }
  return std::unexpected(JsonError::bare(base::json_invalid_type(base::json_unexpected(v), "string or map")));
}

}  // namespace

void write_text_ref_json(const qrx::TextRef& ref, std::string& out) {
  // Example: index 7 becomes {"Index":7}, and a name becomes {"Name":"..."} through the
  // string-variant writer.
  if (const auto* i = std::get_if<std::uint32_t>(&ref)) {
    out.append("{\"Index\":");
    base::append_json_u64(out, *i);
    out.push_back('}');
  } else {
    write_string_variant_json(out, "Name", std::get<std::string>(ref));
  }
}

void write_node_expr_json(const qrx::NodeExpr& expr, std::string& out) {
  // A name becomes {"Name":"..."} and an expression {"Parser":{"ops":[...]}}.
  if (const auto* name = std::get_if<std::string>(&expr)) {
    write_string_variant_json(out, "Name", *name);
  } else {
    out.append("{\"Parser\":");
    write_bren_parser_json(std::get<BrenParser>(expr), out);
    out.push_back('}');
  }
}

JsonValue text_ref_to_json(const qrx::TextRef& ref) {
  JsonValue o = JsonValue::object();
  if (const auto* i = std::get_if<std::uint32_t>(&ref)) {
    // The index is stored as an unsigned number.
    o.set("Index", JsonValue(static_cast<unsigned>(*i)));
  } else {
    o.set("Name", JsonValue(std::get<std::string>(ref)));
  }
  return o;
}

JsonValue node_expr_to_json(const qrx::NodeExpr& expr) {
  JsonValue o = JsonValue::object();
  if (const auto* name = std::get_if<std::string>(&expr)) {
    o.set("Name", JsonValue(*name));
  } else {
    o.set("Parser", bren_parser_to_json(std::get<BrenParser>(expr)));
  }
  return o;
}

std::expected<qrx::TextRef, JsonError> read_text_ref_json(JsonTextReader& r) {
  return read_newtype_enum_json<qrx::TextRef>(r, kTextRefVariants,
                                              [&](std::uint8_t idx) -> std::expected<qrx::TextRef, JsonError> {
                                                // Index payloads must fit a uint32_t; Name payloads
                                                // must be strings.
                                                if (idx == 0) {
                                                  BRV_JSON_TRY(i, r.read_u32());
                                                  return qrx::TextRef(*i);
                                                }
                                                BRV_JSON_TRY(s, r.read_string());
                                                return qrx::TextRef(std::move(*s));
                                              });
}

std::expected<qrx::NodeExpr, JsonError> read_node_expr_json(JsonTextReader& r) {
  return read_newtype_enum_json<qrx::NodeExpr>(r, kNodeExprVariants,
                                               [&](std::uint8_t idx) -> std::expected<qrx::NodeExpr, JsonError> {
                                                 // Name reads a string; Parser reads a full
                                                 // expression record in either form.
                                                 if (idx == 0) {
                                                   BRV_JSON_TRY(s, r.read_string());
                                                   return qrx::NodeExpr(std::move(*s));
                                                 }
                                                 BRV_JSON_TRY(p, read_bren_parser_json(r));
                                                 return qrx::NodeExpr(std::move(*p));
                                               });
}

std::expected<qrx::TextRef, JsonError> text_ref_from_json_value(const JsonValue& v) {
  return newtype_enum_from_json<qrx::TextRef>(
      v, kTextRefVariants, [](std::uint8_t idx, const JsonValue& p) -> std::expected<qrx::TextRef, JsonError> {
        // Same payload rules as on the text road.
        if (idx == 0) {
          BRV_JSON_TRY(i, base::json_read_u32(p));
          return qrx::TextRef(*i);
        }
        BRV_JSON_TRY(s, base::json_read_string(p));
        return qrx::TextRef(std::move(*s));
      });
}

std::expected<qrx::NodeExpr, JsonError> node_expr_from_json_value(const JsonValue& v) {
  return newtype_enum_from_json<qrx::NodeExpr>(
      v, kNodeExprVariants, [](std::uint8_t idx, const JsonValue& p) -> std::expected<qrx::NodeExpr, JsonError> {
        if (idx == 0) {
          BRV_JSON_TRY(s, base::json_read_string(p));
          return qrx::NodeExpr(std::move(*s));
        }
        // A Parser payload is read through bren_parser_from_json_value, so it too may be in object
        // or array form.
        BRV_JSON_TRY(e, bren_parser_from_json_value(p));
        return qrx::NodeExpr(std::move(*e));
      });
}

}  // namespace brv::vm
