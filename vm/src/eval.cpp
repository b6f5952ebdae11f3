// Evaluation of compiled expressions (operation lists) and the comparison of values.
//
// Script integers are 32-bit: arithmetic wraps, INT32_MIN / -1 gives INT32_MIN and its
// remainder 0 (both trap in C++), and shift counts are taken modulo 32.
//
// An operation list is usually a loaded script's, evaluated many times: the slots its
// variables name are found once and kept beside each operation until the slot layout moves,
// and integer operands (literals and Int values) go straight to the arithmetic.
#include <algorithm>
#include <compare>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

using qrx::Operator;

bool all_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Orders two texts by their Shift_JIS bytes (unmappable characters as "&#N;").
int order_sjis(std::string_view a, std::string_view b) {
  if (all_ascii(a) && all_ascii(b)) return a.compare(b);
  const std::string ea = base::encode_shift_jis(a);
  const std::string eb = base::encode_shift_jis(b);
  return std::string_view(ea).compare(eb);
}

template <class T>
int order_of(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int order_float(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return 0;
  return order_of(a, b);
}

bool is_temp_name(std::string_view name) { return name.starts_with("____"); }

// to_int_checked with the common Int case inline.
inline std::expected<std::int32_t, VmError> checked_i32(const VmValue& v) {
  if (v.is_int()) return base::low_i32(v.as_int());
  return v.to_int_checked();
}

// The truth of a comparison operator given the order of its operands.
VmValue ordered_result(Operator op, int ord) noexcept {
  switch (op) {
    case Operator::Equal: return VmValue::boolean(ord == 0);
    case Operator::Big: return VmValue::boolean(ord > 0);
    case Operator::Small: return VmValue::boolean(ord < 0);
    case Operator::EBig: return VmValue::boolean(ord >= 0);
    case Operator::ESmall: return VmValue::boolean(ord <= 0);
    case Operator::NEqual: return VmValue::boolean(ord != 0);
    default: return VmValue::boolean(false);
  }
}

}  // namespace

std::expected<VmValue, VmError> compare_values(Operator op, const VmValue& a, const VmValue& b) {
  int ord = 0;
  if (a.is_int() && b.is_int()) {
    // The integer domain without the checked conversions: both compare by their low 32 bits.
    ord = order_of(base::low_i32(a.as_int()), base::low_i32(b.as_int()));
    return ordered_result(op, ord);
  }
  auto float_domain = [&](double x) -> std::expected<int, VmError> {
    BRV_TRY_ASSIGN(auto y, b.to_float_checked());
    return order_float(x, y);
  };
  auto bool_domain = [&](bool x) -> std::expected<int, VmError> {
    BRV_TRY_ASSIGN(auto y, b.to_bool_checked());
    return order_of<int>(x, y);
  };
  auto str_domain = [&](std::string_view x) -> int {
    const std::string y = b.to_text();
    if (op == Operator::Equal || op == Operator::NEqual) return x == y ? 0 : 1;
    return order_sjis(x, y);
  };
  auto int_domain = [&]() -> std::expected<int, VmError> {
    BRV_TRY_ASSIGN(auto x, a.to_int_checked());
    auto y = b.to_int_checked();
    if (!y) return std::unexpected(std::move(y.error()));
    return order_of(x, *y);
  };
  std::expected<int, VmError> r = 0;
  switch (a.kind()) {
    case ValueKind::Float: r = float_domain(a.as_float()); break;
    case ValueKind::Bool: r = bool_domain(a.as_bool()); break;
    case ValueKind::Str: r = str_domain(a.as_str()); break;
    case ValueKind::Null:
      switch (b.kind()) {
        case ValueKind::Float: r = float_domain(0.0); break;
        case ValueKind::Bool: r = bool_domain(false); break;
        case ValueKind::Str: r = str_domain(""); break;
        default: r = int_domain(); break;
      }
      break;
    default: r = int_domain(); break;
  }
  if (!r) return std::unexpected(std::move(r.error()));
  ord = *r;
  return ordered_result(op, ord);
}

namespace {

const VmValue kNullValue;
const VmValue kZeroValue = VmValue::integer(0);

// Reads an int operand without a value in between for literals and plain Int values.
inline std::expected<std::int32_t, VmError> int_of(const VmValue& v) { return checked_i32(v); }

// A variable operand that may be read through its resolved slot: a name that is neither a
// temporary's (those live in bindings) nor an "@" name (system variables come first there).
const qrx::VarRef* slot_operand(const qrx::OpeData& d, std::size_t k) noexcept {
  if (k >= d.args.size()) return nullptr;
  const auto* var = std::get_if<qrx::VarRef>(&d.args[k]);
  if (var == nullptr || var->name.empty() || var->name[0] == '@' || is_temp_name(var->name)) return nullptr;
  return var;
}

// Vm::find_binding, searching from the newest binding: a temporary is mostly read by the
// operation after the one that wrote it. No two bindings share a name, so the order of the
// search changes nothing.
const ArgBinding* newest_binding(const std::vector<ArgBinding>& bindings, std::string_view name) noexcept {
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (same_name(it->name, name)) return &*it;
  }
  return nullptr;
}

// Plus, Minus, Mul or Div of two script integers; only Div fails, on a zero divisor.
inline std::expected<std::int32_t, VmError> int_arith(Operator op, std::int32_t a, std::int32_t b) {
  switch (op) {
    case Operator::Plus: return base::wrap_add(a, b);
    case Operator::Minus: return base::wrap_sub(a, b);
    case Operator::Mul: return base::wrap_mul(a, b);
    default:
      if (b == 0) return std::unexpected(VmError::division_by_zero());
      return base::wrap_div(a, b);
  }
}

// The integer of an operand read as a literal (`literal`) or as a value holding an integer.
inline std::int32_t int_operand(const std::int32_t* literal, const VmValue* value) {
  return literal != nullptr ? *literal : base::low_i32(value->as_int());
}

// Points `value` at a value made from an integer literal operand, for the general road.
inline void literal_as_value(const std::int32_t* literal, VmValue& made, const VmValue*& value) {
  if (literal == nullptr) return;
  made = VmValue::integer(*literal);
  value = &made;
}

}  // namespace

const qrx::ResolvedOperands& Vm::resolve_operands(const qrx::OpeData& d) const {
  const std::uint64_t version = slot_layout_version.load(std::memory_order_relaxed);
  qrx::ResolvedOperands& r = d.resolved;
  r.target = is_temp_name(d.target_var) ? nullptr : find_var_slot_uncached(d.target_var);
  for (std::size_t k = 0; k < 2; ++k) {
    const qrx::VarRef* var = slot_operand(d, k);
    r.args[k] = var == nullptr ? nullptr : find_var_slot_uncached(var->name);
  }
  r.owner = this;
  r.stamp = version;
  return r;
}

std::expected<const VmValue*, VmError> Vm::operand_ref(const qrx::Param& param, VmValue& made, HostInterface& host) {
  if (const auto* lit = std::get_if<std::int32_t>(&param)) {
    made = VmValue::integer(*lit);
    return &made;
  }
  // The common operand, an ordinary variable or a temporary, is read in place: the same lookup
  // order as read_variable, without a copy.
  if (const auto* var = std::get_if<qrx::VarRef>(&param); var && !var->name.empty() && var->name[0] != '@') {
    if (const ArgBinding* b = newest_binding(arg_bindings, var->name)) {
      if (const auto* v = std::get_if<VmValue>(&b->target)) return v;
    } else if (const VarSlot* slot = find_var_slot(var->name)) {
      return slot->data.empty() ? &kNullValue : &slot->data.front();
    }
  }
  BRV_TRY_ASSIGN(made, param_value(param, host));
  return &made;
}

std::expected<const VmValue*, VmError> Vm::operand_at(const qrx::OpeData& d, std::size_t k, bool named_bindings,
                                                      VmValue& made, HostInterface& host) {
  const qrx::Param& param = d.args[k];
  // Without a binding of a variable's own name, the variable's slot is what operand_ref finds.
  if (k < 2 && !named_bindings) {
    if (const void* resolved = resolved_operands(d).args[k]) {
      const auto* slot = static_cast<const VarSlot*>(resolved);
      return slot->data.empty() ? &kNullValue : &slot->data.front();
    }
  }
  return operand_ref(param, made, host);
}

std::expected<void, VmError> Vm::store_result(const qrx::OpeData& d, bool named_bindings, VmValue& result) {
  const std::string& name = d.target_var;
  // Temporaries that are bound to a value take the result in place.
  if (is_temp_name(name)) {
    ArgBinding* temp = find_binding_mut(name);
    if (temp == nullptr) {
      arg_bindings.emplace_back(name, result);
      return {};
    }
    if (auto* slot = std::get_if<VmValue>(&temp->target)) {
      *slot = result;
      return {};
    }
    return write_system_var(name, result);
  }
  // A declared variable that no binding hides takes the result as assign_variable gives it:
  // converted to the variable's type, the variable a scalar again.
  if (!named_bindings && (name.empty() || name.front() != '@')) {
    if (const void* resolved = resolved_operands(d).target) {
      // The slot is this Vm's own (resolved_operands checked the owner).
      auto* slot = const_cast<VarSlot*>(static_cast<const VarSlot*>(resolved));
      const std::uint8_t type = std::min<std::uint8_t>(slot->var_type, 4);
      VmValue converted;
      if (result.is_int() && type <= static_cast<std::uint8_t>(VarType::Int)) {
        converted = type == static_cast<std::uint8_t>(VarType::Int) ? VmValue::integer(base::low_i32(result.as_int()))
                                                                    : result;
      } else {
        BRV_TRY_ASSIGN(converted, result.coerce_to_type(type));
      }
      if (slot->dims.empty() && slot->data.size() == 1) {
        slot->data.front() = std::move(converted);
      } else {
        slot->dims.clear();
        slot->data.clear();
        slot->data.push_back(std::move(converted));
      }
      return {};
    }
  }
  return write_system_var(name, result);
}

std::optional<VmValue> Vm::read_arg_temp() const {
  constexpr std::string_view kName = "____arg";
  if (find_binding(kName) != nullptr) return read_variable(kName);
  const std::uint64_t version = slot_layout_version.load(std::memory_order_relaxed);
  // The owner check keeps a copied Vm from trusting the original's slot.
  if (arg_temp_owner_ != this || arg_temp_stamp_ != version) {
    arg_temp_slot_ = find_var_slot_uncached(kName);
    arg_temp_stamp_ = version;
    arg_temp_owner_ = this;
  }
  if (arg_temp_slot_ != nullptr) return arg_temp_slot_->data.empty() ? VmValue() : arg_temp_slot_->data.front();
  if (system_vars.empty()) return std::nullopt;
  if (auto it = system_vars.find(kName); it != system_vars.end()) return it->second;
  return std::nullopt;
}

std::expected<VmValue, VmError> Vm::eval_ops(std::span<const qrx::OpeData> ops, HostInterface& host) {
  if (ops.empty()) return VmValue::boolean(true);
  arg_bindings.clear();
  scratch = VmValue();
  // Whether a binding may carry the name of an ordinary variable (only DimTo binds such a
  // name); until then, variables are read and written through their resolved slots.
  bool named_bindings = false;

  // Operands are read as pointers into the store (reads never change it) or into these.
  VmValue made0, made1;
  for (const qrx::OpeData& d : ops) {
    const std::span<const qrx::Param> args = d.args;
    VmValue result;
    bool store = true;

    switch (d.op) {
      case Operator::None:
        store = false;
        break;
      case Operator::To: {
        if (!args.empty()) {
          BRV_TRY_ASSIGN(const VmValue* p0, operand_at(d, 0, named_bindings, made0, host));
          result = *p0;
        }
        break;
      }
      case Operator::Plus:
      case Operator::Minus:
      case Operator::Mul:
      case Operator::Div: {
        if (args.size() == 1) {
          BRV_TRY_ASSIGN(const VmValue* p0, operand_at(d, 0, named_bindings, made0, host));
          if (d.op != Operator::Minus) {
            result = *p0;
          } else if (p0->is_float()) {
            result = VmValue::flt(-p0->as_float());
          } else {
            BRV_TRY_ASSIGN(const std::int32_t a, p0->to_int_checked());
            result = VmValue::integer(base::wrap_neg(a));
          }
          break;
        }
        // Operands: integer literals are taken as they are, others read in place.
        const VmValue* p0 = &kZeroValue;
        const VmValue* p1 = &kZeroValue;
        const std::int32_t* l0 = nullptr;
        const std::int32_t* l1 = nullptr;
        if (!args.empty()) {
          l0 = std::get_if<std::int32_t>(&args[0]);
          if (l0 == nullptr) {
            BRV_TRY_ASSIGN(p0, operand_at(d, 0, named_bindings, made0, host));
          }
          // A missing second operand reads as Null.
          if (args.size() > 1) {
            l1 = std::get_if<std::int32_t>(&args[1]);
            if (l1 == nullptr) {
            BRV_TRY_ASSIGN(p1, operand_at(d, 1, named_bindings, made1, host));
          }
          } else {
            p1 = &kNullValue;
          }
        }
        const bool int0 = l0 != nullptr || p0->is_int();
        const bool int1 = l1 != nullptr || p1->is_int();
        // A declared target decides between float and integer arithmetic, else the operands.
        bool floating = false;
        if (const void* target = resolved_operands(d).target) {
          floating = static_cast<const VarSlot*>(target)->var_type == static_cast<std::uint8_t>(VarType::Float);
        } else {
          floating = (l0 == nullptr && p0->is_float()) || (l1 == nullptr && p1->is_float());
        }
        if (!floating && int0 && int1) {
          // Integers need no conversion.
          BRV_TRY_ASSIGN(const std::int32_t r, int_arith(d.op, int_operand(l0, p0), int_operand(l1, p1)));
          result = VmValue::integer(r);
          break;
        }
        literal_as_value(l0, made0, p0);
        literal_as_value(l1, made1, p1);
        if (floating) {
          BRV_TRY_ASSIGN(const double a, p0->to_float_checked());
          BRV_TRY_ASSIGN(const double b, p1->to_float_checked());
          double r = 0.0;
          switch (d.op) {
            case Operator::Plus: r = a + b; break;
            case Operator::Minus: r = a - b; break;
            case Operator::Mul: r = a * b; break;
            default:
              if (b == 0.0) return std::unexpected(VmError::division_by_zero());
              r = a / b;
              break;
          }
          result = VmValue::flt(r);
        } else {
          BRV_TRY_ASSIGN(const std::int32_t a, int_of(*p0));
          BRV_TRY_ASSIGN(const std::int32_t b, int_of(*p1));
          BRV_TRY_ASSIGN(const std::int32_t r, int_arith(d.op, a, b));
          result = VmValue::integer(r);
        }
        break;
      }
      case Operator::Mod:
      case Operator::Or:
      case Operator::And:
      case Operator::Xor:
      case Operator::ShiftL:
      case Operator::ShiftR: {
        std::int32_t a = 0, b = 0;
        if (args.size() > 0) {
          if (const auto* lit = std::get_if<std::int32_t>(&args[0])) {
            a = *lit;
          } else {
            BRV_TRY_ASSIGN(const VmValue* p0, operand_at(d, 0, named_bindings, made0, host));
            BRV_TRY_ASSIGN(a, int_of(*p0));
          }
        }
        if (args.size() > 1) {
          if (const auto* lit = std::get_if<std::int32_t>(&args[1])) {
            b = *lit;
          } else {
            BRV_TRY_ASSIGN(const VmValue* p1, operand_at(d, 1, named_bindings, made1, host));
            BRV_TRY_ASSIGN(b, int_of(*p1));
          }
        }
        std::int32_t r = 0;
        switch (d.op) {
          case Operator::Mod:
            if (b == 0) return std::unexpected(VmError::division_by_zero());
            r = base::wrap_mod(a, b);
            break;
          case Operator::Or: r = a | b; break;
          case Operator::And: r = a & b; break;
          case Operator::Xor: r = a ^ b; break;
          case Operator::ShiftL: r = base::wrap_shl(a, b); break;
          default: r = base::wrap_shr(a, b); break;
        }
        result = VmValue::integer(r);
        break;
      }
      case Operator::DimTo: {
        store = false;
        if (args.empty()) break;
        std::string name;
        if (const auto* var = std::get_if<qrx::VarRef>(&args[0])) {
          name = var->name;
        } else {
          BRV_TRY_ASSIGN(const VmValue* v, operand_ref(args[0], made0, host));
          name = v->to_text();
        }
        std::vector<std::uint64_t> indexes;
        indexes.reserve(args.size() - 1);
        for (std::size_t i = 1; i < args.size(); ++i) {
          BRV_TRY_ASSIGN(const VmValue* v, operand_ref(args[i], made0, host));
          BRV_TRY_ASSIGN(const std::int32_t x, v->to_int_checked());
          indexes.push_back(x < 0 ? 0 : static_cast<std::uint64_t>(x));
        }
        const bool declared_result = name == "@Result" && find_var_slot(name) != nullptr;
        if (!name.empty() && name.front() == '@' && !declared_result) {
          std::vector<std::int64_t> signed_indexes(indexes.begin(), indexes.end());
          BRV_TRY_ASSIGN(VmValue v, read_system_var(name, signed_indexes, host));
          bind_argument(d.target_var, v);
          result = std::move(v);
        } else {
          auto v = read_alias(name, indexes);
          bind_argument(d.target_var, AliasTarget{std::move(name), std::move(indexes)});
          if (v) result = std::move(*v);
        }
        if (!is_temp_name(d.target_var)) named_bindings = true;
        break;
      }
      case Operator::Func: {
        if (!d.func_id) return std::unexpected(VmError::host("ocFunc missing func_id"));
        std::vector<BuiltinArg> call_args;
        call_args.reserve(args.size());
        for (const qrx::Param& param : args) {
          BRV_TRY_ASSIGN(const VmValue* v, operand_ref(param, made0, host));
          BuiltinArg arg;
          if (const auto* var = std::get_if<qrx::VarRef>(&param)) arg.source_name = var->name;
          arg.value = *v;
          call_args.push_back(std::move(arg));
        }
        BRV_TRY_ASSIGN(result, call_builtin(*d.func_id, call_args, host));
        break;
      }
      case Operator::Equal:
      case Operator::Big:
      case Operator::Small:
      case Operator::EBig:
      case Operator::ESmall:
      case Operator::NEqual: {
        const VmValue* p0 = &kNullValue;
        const VmValue* p1 = &kNullValue;
        const std::int32_t* l0 = nullptr;
        const std::int32_t* l1 = nullptr;
        if (args.size() > 0) {
          l0 = std::get_if<std::int32_t>(&args[0]);
          if (l0 == nullptr) {
            BRV_TRY_ASSIGN(p0, operand_at(d, 0, named_bindings, made0, host));
          }
        }
        if (args.size() > 1) {
          l1 = std::get_if<std::int32_t>(&args[1]);
          if (l1 == nullptr) {
            BRV_TRY_ASSIGN(p1, operand_at(d, 1, named_bindings, made1, host));
          }
        }
        if ((l0 != nullptr || p0->is_int()) && (l1 != nullptr || p1->is_int())) {
          // Two integers order by their low 32 bits, as compare_values orders them.
          result = ordered_result(d.op, order_of(int_operand(l0, p0), int_operand(l1, p1)));
          break;
        }
        literal_as_value(l0, made0, p0);
        literal_as_value(l1, made1, p1);
        BRV_TRY_ASSIGN(result, compare_values(d.op, *p0, *p1));
        break;
      }
      case Operator::ComboStr: {
        std::string joined;
        for (const qrx::Param& param : args) {
          BRV_TRY_ASSIGN(const VmValue* v, operand_ref(param, made0, host));
          if (v->is_str()) {
            joined += v->as_str();
          } else {
            joined += v->to_text();
          }
        }
        result = VmValue::str(base::repair_cp932_text(joined));
        break;
      }
    }

    if (store) BRV_TRY(store_result(d, named_bindings, result));
    scratch = std::move(result);
  }

  std::optional<VmValue> arg = read_arg_temp();
  VmValue out = arg ? std::move(*arg) : scratch;
  arg_bindings.clear();
  return out;
}

bool eval_condition_or_true(Vm& vm, std::span<const qrx::OpeData> ops, HostInterface& host) {
  auto r = vm.eval_ops(ops, host);
  return r ? r->to_bool() : true;
}

bool eval_optional_condition(Vm& vm, std::span<const qrx::OpeData> ops, HostInterface& host) {
  if (ops.empty()) return false;
  auto r = vm.eval_ops(ops, host);
  return r ? r->to_bool() : false;
}

}  // namespace brv::vm
