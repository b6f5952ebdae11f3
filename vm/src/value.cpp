// VmValue construction, equality and conversions.
#include "brenvoria/vm/value.h"

#include <cmath>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/try.h"
#include "brenvoria/qrx/expr.h"

namespace brv::vm {

// Values sit in every variable element and operand; keep them at 32 bytes.
static_assert(sizeof(VmValue) == 32);

// Any value outside the enumerators falls back to "Null".
const char* value_kind_name(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Null: return "Null";
    case ValueKind::Int: return "Int";
    case ValueKind::Float: return "Float";
    case ValueKind::Bool: return "Bool";
    case ValueKind::Str: return "Str";
    case ValueKind::Array: return "Array";
    case ValueKind::Struct: return "Struct";
  }
  return "Null";
}

VmValue VmValue::str(std::string v) {
  VmValue r(ValueKind::Str);
  // The text sits behind a shared pointer to const, so it cannot change once the value is built.
  r.heap_ = std::make_shared<const std::string>(std::move(v));
  return r;
}
VmValue VmValue::array(ArrayData v) {
  VmValue r(ValueKind::Array);
  r.heap_ = std::make_shared<const ArrayData>(std::move(v));
  return r;
}
VmValue VmValue::structure(StructData v) {
  VmValue r(ValueKind::Struct);
  r.heap_ = std::make_shared<const StructData>(std::move(v));
  return r;
}

// Scalars report 0.
std::size_t VmValue::element_count() const noexcept {
  if (is_array()) return as_array().size();
  if (is_struct()) return as_struct().size();
  return 0;
}

bool VmValue::operator==(const VmValue& o) const {
  // Different kinds never compare equal, so Int 1 differs from Float 1.0.
  if (kind_ != o.kind_) return false;
  switch (kind()) {
    case ValueKind::Null: return true;
    case ValueKind::Int: return as_int() == o.as_int();
    // Uses plain double comparison, so a NaN Float is not equal even to itself.
    case ValueKind::Float: return as_float() == o.as_float();
    case ValueKind::Bool: return as_bool() == o.as_bool();
    case ValueKind::Str: return as_str() == o.as_str();
    // The same shared pointer means equal without an element-by-element comparison.
    case ValueKind::Array: return heap_ == o.heap_ || as_array() == o.as_array();
    case ValueKind::Struct: return heap_ == o.heap_ || as_struct() == o.as_struct();
  }
  return false;
}

std::int32_t float_to_script_int(double v) noexcept {
  if (!std::isfinite(v)) return 0;
  return base::round_half_even_saturate<std::int32_t>(v);
}

// "true" and "false" match in any case, and empty text is false. Any other text is true only if it
// parses as a nonzero integer: "2" is true, while "0" and "abc" are false.
bool text_truth(std::string_view t) {
  if (base::ascii_iequals(t, "true")) return true;
  if (base::ascii_iequals(t, "false")) return false;
  if (t.empty()) return false;
  const auto n = base::try_parse_int_text(t);
  return n && *n != 0;
}

std::string VmValue::to_text() const {
  switch (kind()) {
    case ValueKind::Int: return fmt::format("{}", as_int());
    case ValueKind::Float: return base::format_script_float(as_float());
    // Bools print in upper case; Null, Array and Struct give empty text.
    case ValueKind::Bool: return as_bool() ? "TRUE" : "FALSE";
    case ValueKind::Str: return as_str();
    default: return {};
  }
}

std::string VmValue::into_text() && { return to_text(); }

std::int64_t VmValue::to_int() const {
  switch (kind()) {
    case ValueKind::Null: return 0;
    case ValueKind::Int: return as_int();
    case ValueKind::Float: return float_to_script_int(as_float());
    case ValueKind::Bool: return as_bool() ? 1 : 0;
    // Text that does not parse as an integer gives 0.
    case ValueKind::Str: return base::try_parse_int_text(as_str()).value_or(0);
    case ValueKind::Array:
    // Arrays and structs convert to their element count.
    case ValueKind::Struct: return static_cast<std::int64_t>(element_count());
  }
  return 0;
}

bool VmValue::to_bool() const {
  switch (kind()) {
    case ValueKind::Null: return false;
    case ValueKind::Int: return as_int() != 0;
    // NaN counts as false even though it is not equal to zero.
    case ValueKind::Float: return as_float() != 0.0 && !std::isnan(as_float());
    case ValueKind::Bool: return as_bool();
    case ValueKind::Str: return text_truth(as_str());
    case ValueKind::Array:
    case ValueKind::Struct: return element_count() != 0;
  }
  return false;
}

double VmValue::to_float() const {
  switch (kind()) {
    case ValueKind::Null: return 0.0;
    case ValueKind::Int: return static_cast<double>(as_int());
    case ValueKind::Float: return as_float();
    case ValueKind::Bool: return as_bool() ? 1.0 : 0.0;
    case ValueKind::Str: return base::try_parse_float_text(as_str()).value_or(0.0);
    case ValueKind::Array:
    case ValueKind::Struct: return static_cast<double>(element_count());
  }
  return 0.0;
}

// Int goes through base::low_i32, while the other scalar kinds go through to_int and a plain cast.
// Unlike to_int, arrays and structs are rejected instead of giving their size.
std::expected<std::int32_t, VmError> VmValue::to_int_checked() const {
  switch (kind()) {
    case ValueKind::Int: return base::low_i32(as_int());
    case ValueKind::Array:
    case ValueKind::Struct: return std::unexpected(VmError::type_mismatch("Int", value_kind_name(kind())));
    default: return static_cast<std::int32_t>(to_int());
  }
}

std::expected<bool, VmError> VmValue::to_bool_checked() const {
  if (is_array() || is_struct()) return std::unexpected(VmError::type_mismatch("Bool", value_kind_name(kind())));
  return to_bool();
}

std::expected<double, VmError> VmValue::to_float_checked() const {
  if (is_array() || is_struct()) return std::unexpected(VmError::type_mismatch("Float", value_kind_name(kind())));
  return to_float();
}

// Type 0 leaves the value unchanged, and 1 to 3 use the checked conversions, so an array fails
// there. Any other code produces a Str: existing strings are returned as they are, and anything
// else becomes its to_text.
std::expected<VmValue, VmError> VmValue::coerce_to_type(std::uint8_t var_type) const {
  switch (var_type) {
    case 0: return *this;
    case 1: {
      BRV_TRY_ASSIGN(auto v, to_int_checked());
      return VmValue::integer(v);
    }
    case 2: {
      BRV_TRY_ASSIGN(auto v, to_float_checked());
      return VmValue::flt(v);
    }
    case 3: {
      BRV_TRY_ASSIGN(auto v, to_bool_checked());
      return VmValue::boolean(v);
    }
    default:
      if (is_str()) return *this;
      return VmValue::str(to_text());
  }
}

std::vector<std::string> values_to_texts(const std::vector<VmValue>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v.to_text());
  return out;
}

std::vector<VmValue> texts_to_values(const std::vector<std::string>& texts) {
  std::vector<VmValue> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(VmValue::str(t));
  return out;
}

std::vector<VmValue> texts_into_values(std::vector<std::string> texts) {
  std::vector<VmValue> out;
  out.reserve(texts.size());
  // Moves each string instead of copying it as texts_to_values does.
  for (auto& t : texts) out.push_back(VmValue::str(std::move(t)));
  return out;
}

std::string property_name_from_value(const VmValue& value) {
  if (value.is_int()) {
    // Conversion to 16 bits keeps the low 16 bits, so 65537 maps to id 1 and -1 maps to 65535.
    return qrx::property_name_of_id(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value.as_int())));
  }
  // Text is trimmed and may carry a leading '+'; all-digit text up to 65535 names an id, so " +12
  // " gives id 12.
  const std::string text = value.to_text();
  const std::string_view t = base::trim_white_space(text);
  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty()) {
    std::uint32_t n = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') { ok = false; break; }
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
      // Checking inside the loop also keeps n far from u32 overflow, since 65535 * 10 + 9 still
      // fits.
      if (n > 65535) { ok = false; break; }
    }
    if (ok) return qrx::property_name_of_id(static_cast<std::uint16_t>(n));
  }
  std::string_view rest = t;
  // Text that is not a valid id, such as "70000" or "PR_Volume", loses a case-sensitive "PR_"
  // prefix and is lower-cased: "PR_Volume" gives "volume", and "70000" stays "70000".
  if (rest.size() >= 3 && rest.substr(0, 3) == "PR_") rest.remove_prefix(3);
  return base::to_ascii_lower(rest);
}

}  // namespace brv::vm
