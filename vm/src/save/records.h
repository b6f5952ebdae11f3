// The saved records of the script machine, each described once for every JSON road (see
// base/json_io.h): values, value maps and declared-variable slots. The compiled-script records
// the saves carry (expressions, rich-text pages) are described in vm/save_records.h.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "brenvoria/base/json_io.h"
#include "brenvoria/vm/save_records.h"
#include "brenvoria/vm/value.h"
#include "brenvoria/vm/vars.h"

namespace brv::vm::save {

inline constexpr std::array<std::string_view, 7> kValueVariants = {"Null", "Int",   "Float", "Bool",
                                                                   "Str",  "Array", "Struct"};
inline constexpr base::JsonVariantInfo kValueInfo{kValueVariants, 1u << 0, 0};  // Null is a bare name
inline constexpr std::array<std::string_view, 5> kVarTypeVariants = {"Alias", "Int", "Float", "Bool", "Str"};
inline constexpr std::size_t kVarTypeFallback = 4;  // "Str"
inline constexpr std::array<std::string_view, 4> kVarScopeVariants = {"Global", "AutoDelete", "Local", "Status"};
inline constexpr base::JsonRecordInfo kSlotInfo{"struct VarSlot", "struct VarSlot with 4 elements"};

// Dimensions go through the VM's checked multiplication and element cap before the VM sees
// them; they need not match the data length.
[[nodiscard]] std::expected<void, base::JsonError> check_dims(const std::vector<std::uint64_t>& dims);

// A slot's dimensions: a list of usize, checked once read.
template <class T>
struct Dims {
  T& ref;
  template <class Io>
  void json_visit_with(Io& io) {
    io.sequence(ref, [&io](auto& d) { base::json_visit(io, base::json_usize(d)); });
    if constexpr (Io::kReads) {
      if (!io.ok()) return;
      if (auto ok = check_dims(ref); !ok) io.fail(ok.error().text);
    }
  }
};
template <class T>
Dims<T> dims(T& d) {
  return {d};
}

}  // namespace brv::vm::save

namespace brv::base {

template <>
struct JsonDescribe<vm::VmValue> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    using vm::VmValue;
    io.variant(vm::save::kValueInfo, static_cast<std::size_t>(v.kind()), [&](auto& p, std::size_t i) {
      switch (i) {
        case 0: p.unit(); break;
        case 1:
          p.payload(json_prop<std::int64_t>(
              v, [](const VmValue& x) { return x.as_int(); },
              [](VmValue& x, std::int64_t n) { x = VmValue::integer(n); }));
          break;
        case 2:
          p.payload(json_prop<double>(
              v, [](const VmValue& x) { return x.as_float(); },
              [](VmValue& x, double f) { x = VmValue::flt(f); }));
          break;
        case 3:
          p.payload(json_prop<bool>(
              v, [](const VmValue& x) { return x.as_bool(); },
              [](VmValue& x, bool b) { x = VmValue::boolean(b); }));
          break;
        case 4:
          p.payload(json_prop<std::string>(
              v, [](const VmValue& x) -> const std::string& { return x.as_str(); },
              [](VmValue& x, std::string s) { x = VmValue::str(std::move(s)); }));
          break;
        case 5:
          p.payload(json_prop<VmValue::ArrayData>(
              v, [](const VmValue& x) -> const VmValue::ArrayData& { return x.as_array(); },
              [](VmValue& x, VmValue::ArrayData a) { x = VmValue::array(std::move(a)); }));
          break;
        default:
          p.payload(json_prop<VmValue::StructData>(
              v, [](const VmValue& x) -> const VmValue::StructData& { return x.as_struct(); },
              [](VmValue& x, VmValue::StructData m) { x = VmValue::structure(std::move(m)); }));
          break;
      }
    });
  }
};

template <>
struct JsonDescribe<vm::VarSlot> {
  template <class Io, class S>
  static void visit(Io& io, S& slot) {
    io.record(vm::save::kSlotInfo, [&](auto& m) {
      m("var_type", json_unit_enum(slot.var_type, vm::save::kVarTypeVariants, vm::save::kVarTypeFallback));
      m("scope", json_unit_enum(slot.scope, vm::save::kVarScopeVariants));
      m("dims", vm::save::dims(slot.dims));
      m("data", slot.data);
    });
  }
};

}  // namespace brv::base
