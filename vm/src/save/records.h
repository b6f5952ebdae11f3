// The saved records of the script machine, each described once for every JSON road (see
// base/json_io.h): values, value maps, declared-variable slots, expression operands and
// operations, parsed expressions, and the text references and node expressions of rich text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "brenvoria/base/json_io.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/qrx/tp_word.h"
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

inline constexpr std::array<std::string_view, 5> kParamVariants = {"Int", "Float", "Flag", "Str", "Var"};
inline constexpr base::JsonVariantInfo kParamInfo{kParamVariants, 0, 1u << 4};  // Var holds a record
inline constexpr std::array<std::string_view, 21> kOperatorVariants = {
    "None", "To",    "Plus", "Minus", "Mul",  "Div",    "Mod",    "Or",     "And",      "Xor",   "DimTo",
    "Func", "Equal", "Big",  "Small", "EBig", "ESmall", "ShiftL", "ShiftR", "ComboStr", "NEqual"};
inline constexpr base::JsonRecordInfo kVarRefInfo{"struct variant Param::Var",
                                                  "struct variant Param::Var with 2 elements"};
inline constexpr base::JsonRecordInfo kOpeInfo{"struct OpeData", "struct OpeData with 4 elements"};
inline constexpr base::JsonRecordInfo kParserInfo{"struct BrenParser", "struct BrenParser with 1 element"};

inline constexpr std::array<std::string_view, 2> kTextRefVariants = {"Index", "Name"};
inline constexpr base::JsonVariantInfo kTextRefInfo{kTextRefVariants, 0, 0};
inline constexpr std::array<std::string_view, 2> kNodeExprVariants = {"Name", "Parser"};
inline constexpr base::JsonVariantInfo kNodeExprInfo{kNodeExprVariants, 0, 0};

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

template <>
struct JsonDescribe<qrx::VarRef> {
  template <class Io, class R>
  static void visit(Io& io, R& ref) {
    io.record(vm::save::kVarRefInfo, [&](auto& m) {
      m("raw_tag", ref.raw_tag);
      m("name", ref.name);
    });
  }
};

template <>
struct JsonDescribe<qrx::Param> {
  template <class Io, class P>
  static void visit(Io& io, P& param) {
    io.variant(vm::save::kParamInfo, param.index(), [&](auto& p, std::size_t i) {
      switch (i) {
        case 0: p.payload(json_alt<0>(param)); break;
        case 1: p.payload(json_alt<1>(param)); break;
        case 2: p.payload(json_alt<2>(param)); break;
        case 3: p.payload(json_alt<3>(param)); break;
        default: p.payload(json_alt<4>(param)); break;
      }
    });
  }
};

template <>
struct JsonDescribe<qrx::OpeData> {
  template <class Io, class O>
  static void visit(Io& io, O& op) {
    io.record(vm::save::kOpeInfo, [&](auto& m) {
      m("op", json_unit_enum(op.op, vm::save::kOperatorVariants));
      m("target_var", op.target_var);
      m("func_id", op.func_id);
      m("args", op.args);
    });
  }
};

template <>
struct JsonDescribe<qrx::BrenParser> {
  template <class Io, class E>
  static void visit(Io& io, E& expr) {
    io.record(vm::save::kParserInfo, [&](auto& m) { m("ops", expr.ops); });
  }
};

template <>
struct JsonDescribe<qrx::TextRef> {
  template <class Io, class R>
  static void visit(Io& io, R& ref) {
    io.variant(vm::save::kTextRefInfo, ref.index(), [&](auto& p, std::size_t i) {
      if (i == 0) {
        p.payload(json_alt<0>(ref));
      } else {
        p.payload(json_alt<1>(ref));
      }
    });
  }
};

template <>
struct JsonDescribe<qrx::NodeExpr> {
  template <class Io, class E>
  static void visit(Io& io, E& expr) {
    io.variant(vm::save::kNodeExprInfo, expr.index(), [&](auto& p, std::size_t i) {
      if (i == 0) {
        p.payload(json_alt<0>(expr));
      } else {
        p.payload(json_alt<1>(expr));
      }
    });
  }
};

}  // namespace brv::base
