// Compiled expressions of scripts: operands (`Param`), operations (`OpeData`), expressions
// (`BrenParser`), component property expressions (`PropExpr`), their readers, and the naming
// of component property ids and screen-effect numbers.
//
// File forms (little-endian; a text is a u32 byte length and the bytes):
//   Param       tag byte; 1 Int (i32), 2 Float (80-bit extended), 3 Flag (byte, non-zero true),
//               4 Str (text), any other tag a Var reference (the tag kept, then a text name).
//   OpeData     operator byte (< 21), target variable (text), operand count n (u32),
//               the builtin id byte only for Func, then n Params.
//   BrenParser  count n (u32), then n OpeData.  An expression with no operations is present
//               and empty, which differs from an optional expression that is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brenvoria/qrx/reader.h"

namespace brv::qrx {

// A variable operand: the file's tag byte as read (0 or 5..255) and the variable's name.
struct VarRef {
  std::uint8_t raw_tag = 0;
  std::string name;
  bool operator==(const VarRef&) const = default;
};

// One operand; the alternatives in this order are Int, Float, Flag, Str and Var.
using Param = std::variant<std::int32_t, double, bool, std::string, VarRef>;

enum class ParamKind : std::uint8_t { Int = 0, Float = 1, Flag = 2, Str = 3, Var = 4 };
[[nodiscard]] inline ParamKind param_kind(const Param& p) noexcept {
  return static_cast<ParamKind>(p.index());
}

enum class Operator : std::uint8_t {
  None = 0, To = 1, Plus = 2, Minus = 3, Mul = 4, Div = 5, Mod = 6, Or = 7, And = 8, Xor = 9,
  DimTo = 10, Func = 11, Equal = 12, Big = 13, Small = 14, EBig = 15, ESmall = 16, ShiftL = 17,
  ShiftR = 18, ComboStr = 19, NEqual = 20,
};
inline constexpr std::uint8_t kOperatorCount = 21;

// "None", "To", ... "NEqual".
[[nodiscard]] const char* operator_name(Operator op) noexcept;

// Where an evaluator found the variables of one operation (its target and its first two
// operands), for the evaluator's own use: `owner` and `stamp` say for which evaluator and which
// state of its variable layout the places hold, and the evaluator checks both before it trusts
// them. Reading a script leaves it empty; it is no part of the operation's value, so it never
// makes two operations differ. An operation is evaluated by one evaluator at a time.
struct ResolvedOperands {
  const void* owner = nullptr;
  std::uint64_t stamp = 0;
  const void* target = nullptr;
  const void* args[2] = {nullptr, nullptr};
  bool operator==(const ResolvedOperands&) const noexcept { return true; }
};

// One operation of an expression.
struct OpeData {
  Operator op = Operator::None;
  std::string target_var;              // the variable that receives the result; may be empty
  std::optional<std::uint8_t> func_id; // the builtin id, present exactly when op is Func
  std::vector<Param> args;
  mutable ResolvedOperands resolved{}; // filled by the evaluator (see ResolvedOperands)
  bool operator==(const OpeData&) const = default;
};

// One compiled expression.
struct BrenParser {
  std::vector<OpeData> ops;
  bool operator==(const BrenParser&) const = default;
};

// A component property id (0..172) with its value expression.
struct PropExpr {
  std::uint8_t id = 0;
  BrenParser expr;
  bool operator==(const PropExpr&) const = default;
};

// ---- Readers ----

[[nodiscard]] QrxResult<Param> read_param(QrxReader& r);
[[nodiscard]] QrxResult<OpeData> read_ope_data(QrxReader& r);
[[nodiscard]] QrxResult<BrenParser> read_ope_list(QrxReader& r);
[[nodiscard]] QrxResult<std::vector<BrenParser>> read_ope_list_list(QrxReader& r);

// ---- Property ids ----

inline constexpr std::uint16_t kPropertyIdCount = 173;  // ids 0..172

// The constant name of a property id 0..172 ("PR_NAME" for 0); ids above 172 give "".
[[nodiscard]] std::string_view qrx_property_name(std::uint16_t id) noexcept;

// A property's canonical name: the constant name without "PR_" in lower case ("fontname");
// ids of 173 and above give "prop_{id}".
[[nodiscard]] std::string property_name_of_id(std::uint16_t id);

// The effect family of a Flip effect number: 0 "none", 1-2 "fade", 3-6 "wipe", 7-10 "slide",
// 11-14 "blinds", 15-20 "rule", anything else "wipe_{code}".
[[nodiscard]] std::string effect_name_of_code(std::int64_t code);

}  // namespace brv::qrx
