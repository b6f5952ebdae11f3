// VmValue: the one value type of the script machine (expression results, variable elements,
// builtin arguments and results, component properties, system variables, database cells), and
// its conversions to text, integer, truth and double.
//
// Integers are held in 64 bits, while script arithmetic and Int variables keep 32 (the checked
// conversion takes the low 32 bits). Texts, lists and maps are immutable once made and shared
// between copies, so copying a value is a reference-count increment; every change builds a new
// payload, which makes sharing invisible to the scripts (a copy behaves as a deep copy).
//
// Float-to-integer conversions round half to even and saturate into the 32-bit range; NaN and
// the infinities give 0.
#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/vm/error.h"

namespace brv::vm {

enum class ValueKind : std::uint8_t { Null = 0, Int = 1, Float = 2, Bool = 3, Str = 4, Array = 5, Struct = 6 };

// "Null", "Int", "Float", "Bool", "Str", "Array", "Struct".
[[nodiscard]] const char* value_kind_name(ValueKind kind) noexcept;

// The VarType codes that coerce_to_type takes (0 Alias .. 4 Str).
enum class VarType : std::uint8_t { Alias = 0, Int = 1, Float = 2, Bool = 3, Str = 4 };

class VmValue {
 public:
  using ArrayData = std::vector<VmValue>;
  using StructData = std::map<std::string, VmValue, std::less<>>;

  VmValue() noexcept = default;
  VmValue(const VmValue&) = default;
  VmValue& operator=(const VmValue&) = default;
  // A moved-from value is Null.
  VmValue(VmValue&& o) noexcept : kind_(o.kind_), bits_(o.bits_), heap_(std::move(o.heap_)) { o.kind_ = ValueKind::Null; }
  VmValue& operator=(VmValue&& o) noexcept {
    kind_ = o.kind_;
    bits_ = o.bits_;
    heap_ = std::move(o.heap_);
    if (this != &o) o.kind_ = ValueKind::Null;
    return *this;
  }
  ~VmValue() = default;
  [[nodiscard]] static VmValue integer(std::int64_t v) noexcept {
    VmValue r(ValueKind::Int);
    r.bits_ = static_cast<std::uint64_t>(v);
    return r;
  }
  [[nodiscard]] static VmValue flt(double v) noexcept {
    VmValue r(ValueKind::Float);
    r.bits_ = std::bit_cast<std::uint64_t>(v);
    return r;
  }
  [[nodiscard]] static VmValue boolean(bool v) noexcept {
    VmValue r(ValueKind::Bool);
    r.bits_ = v ? 1 : 0;
    return r;
  }
  [[nodiscard]] static VmValue str(std::string v);
  [[nodiscard]] static VmValue str(std::string_view v) { return str(std::string(v)); }
  [[nodiscard]] static VmValue str(const char* v) { return str(std::string(v)); }
  [[nodiscard]] static VmValue array(ArrayData v);
  [[nodiscard]] static VmValue structure(StructData v);

  [[nodiscard]] ValueKind kind() const noexcept { return kind_; }
  [[nodiscard]] bool is_null() const noexcept { return kind_ == ValueKind::Null; }
  [[nodiscard]] bool is_int() const noexcept { return kind_ == ValueKind::Int; }
  [[nodiscard]] bool is_float() const noexcept { return kind_ == ValueKind::Float; }
  [[nodiscard]] bool is_bool() const noexcept { return kind_ == ValueKind::Bool; }
  [[nodiscard]] bool is_str() const noexcept { return kind_ == ValueKind::Str; }
  [[nodiscard]] bool is_array() const noexcept { return kind_ == ValueKind::Array; }
  [[nodiscard]] bool is_struct() const noexcept { return kind_ == ValueKind::Struct; }

  // Payload access; the caller has checked the kind.
  [[nodiscard]] std::int64_t as_int() const noexcept { return static_cast<std::int64_t>(bits_); }
  [[nodiscard]] double as_float() const noexcept { return std::bit_cast<double>(bits_); }
  [[nodiscard]] bool as_bool() const noexcept { return bits_ != 0; }
  [[nodiscard]] const std::string& as_str() const noexcept { return *static_cast<const std::string*>(heap_.get()); }
  [[nodiscard]] const ArrayData& as_array() const noexcept { return *static_cast<const ArrayData*>(heap_.get()); }
  [[nodiscard]] const StructData& as_struct() const noexcept { return *static_cast<const StructData*>(heap_.get()); }

  // Elements of an Array or entries of a Struct; 0 for every other kind.
  [[nodiscard]] std::size_t element_count() const noexcept;

  // ---- Conversions that never fail ----
  // Null "", Int decimal, Float format_script_float, Bool "TRUE"/"FALSE", Str itself,
  // Array and Struct "".
  [[nodiscard]] std::string to_text() const;
  // Int unchanged (64 bits), Float rounded half to even and clamped to 32 bits, Str parsed
  // (0 when it does not parse), Array and Struct their element count.
  [[nodiscard]] std::int64_t to_int() const;
  [[nodiscard]] bool to_bool() const;
  [[nodiscard]] double to_float() const;

  // ---- Checked conversions: Array and Struct fail with TypeMismatch ----
  // Int keeps its low 32 bits.
  [[nodiscard]] std::expected<std::int32_t, VmError> to_int_checked() const;
  [[nodiscard]] std::expected<bool, VmError> to_bool_checked() const;
  [[nodiscard]] std::expected<double, VmError> to_float_checked() const;
  // To a declared type; codes above 4 are the caller's to clamp (they count as Str here).
  [[nodiscard]] std::expected<VmValue, VmError> coerce_to_type(std::uint8_t var_type) const;

  // A copy (payloads are immutable, so this is as good as a deep copy).
  [[nodiscard]] VmValue clone() const { return *this; }
  // Consuming twins of the borrowing conversions.
  [[nodiscard]] std::int64_t to_int_value() && { return to_int(); }
  [[nodiscard]] bool into_bool() && { return to_bool(); }
  [[nodiscard]] std::string into_text() &&;

  // Deep, kind-sensitive equality (Int 1 differs from Float 1.0; NaN differs from itself).
  [[nodiscard]] bool operator==(const VmValue& other) const;

 private:
  explicit VmValue(ValueKind k) noexcept : kind_(k) {}

  // Int, Float and Bool keep their bits here; texts, lists and maps live in the shared
  // immutable record.
  ValueKind kind_ = ValueKind::Null;
  std::uint64_t bits_ = 0;
  std::shared_ptr<const void> heap_;
};

// A double to a script integer: rounded to nearest with ties to even, clamped to the i32
// range; NaN and the infinities give 0.
[[nodiscard]] std::int32_t float_to_script_int(double v) noexcept;

// The truth of a text: "true"/"false" (any ASCII case, exact length), "" false, otherwise a
// number text that parses and is not 0.
[[nodiscard]] bool text_truth(std::string_view text);

// ---- List helpers of the builtins ----
[[nodiscard]] std::vector<std::string> values_to_texts(const std::vector<VmValue>& values);
[[nodiscard]] std::vector<VmValue> texts_to_values(const std::vector<std::string>& texts);
[[nodiscard]] std::vector<VmValue> texts_into_values(std::vector<std::string> texts);

// The property that a GetProp, SetProp or PropMotion operand names: an Int by its low 16 bits
// as a property id; a text that is an unsigned decimal up to 65535 (one optional "+") as an
// id; otherwise the trimmed text with a leading "PR_" dropped and A-Z lowered.
[[nodiscard]] std::string property_name_from_value(const VmValue& value);

}  // namespace brv::vm
