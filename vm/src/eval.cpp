// Evaluation of compiled expressions (operation lists) and the comparison of values.
//
// Script integers are 32-bit: arithmetic wraps, INT32_MIN / -1 gives INT32_MIN and its
// remainder 0 (both trap in C++), and shift counts are taken modulo 32.
#include <compare>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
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

}  // namespace

std::expected<VmValue, VmError> compare_values(Operator op, const VmValue& a, const VmValue& b) {
  int ord = 0;
  auto float_domain = [&](double x) -> std::expected<int, VmError> {
    auto y = b.to_float_checked();
    if (!y) return std::unexpected(std::move(y.error()));
    return order_float(x, *y);
  };
  auto bool_domain = [&](bool x) -> std::expected<int, VmError> {
    auto y = b.to_bool_checked();
    if (!y) return std::unexpected(std::move(y.error()));
    return order_of<int>(x, *y);
  };
  auto str_domain = [&](std::string_view x) -> int {
    const std::string y = b.to_text();
    if (op == Operator::Equal || op == Operator::NEqual) return x == y ? 0 : 1;
    return order_sjis(x, y);
  };
  auto int_domain = [&]() -> std::expected<int, VmError> {
    auto x = a.to_int_checked();
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = b.to_int_checked();
    if (!y) return std::unexpected(std::move(y.error()));
    return order_of(*x, *y);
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

std::expected<VmValue, VmError> Vm::eval_ops(std::span<const qrx::OpeData> ops, HostInterface& host) {
  if (ops.empty()) return VmValue::boolean(true);
  arg_bindings.clear();
  scratch = VmValue();

  for (const qrx::OpeData& d : ops) {
    const auto& args = d.args;
    // Operand i's value, Null when missing.
    auto operand = [&](std::size_t i) -> std::expected<VmValue, VmError> {
      if (i >= args.size()) return VmValue();
      if (const auto* lit = std::get_if<std::int32_t>(&args[i])) return VmValue::integer(*lit);
      // Fast path for the common operand, an ordinary variable or a temporary: the same
      // lookup order as read_variable, without the optional in between.
      if (const auto* var = std::get_if<qrx::VarRef>(&args[i]); var && !var->name.empty() && var->name[0] != '@') {
        if (const ArgBinding* b = find_binding(var->name)) {
          if (const auto* v = std::get_if<VmValue>(&b->target)) return *v;
        } else if (const VarSlot* slot = find_var_slot(var->name)) {
          return slot->data.empty() ? VmValue() : slot->data.front();
        }
      }
      return param_value(args[i], host);
    };
    // Operand i as a 32-bit integer; literals skip the value.
    auto int_operand = [&](std::size_t i) -> std::expected<std::int32_t, VmError> {
      if (const auto* lit = std::get_if<std::int32_t>(&args[i])) return *lit;
      auto v = operand(i);
      if (!v) return std::unexpected(std::move(v.error()));
      return checked_i32(*v);
    };
    VmValue result;
    bool store = true;

    switch (d.op) {
      case Operator::None:
        store = false;
        break;
      case Operator::To: {
        auto p0 = operand(0);
        if (!p0) return std::unexpected(std::move(p0.error()));
        result = std::move(*p0);
        break;
      }
      case Operator::Plus:
      case Operator::Minus:
      case Operator::Mul:
      case Operator::Div: {
        if (args.size() == 1) {
          auto p0 = operand(0);
          if (!p0) return std::unexpected(std::move(p0.error()));
          if (d.op != Operator::Minus) {
            result = std::move(*p0);
          } else if (p0->is_float()) {
            result = VmValue::flt(-p0->as_float());
          } else {
            auto a = p0->to_int_checked();
            if (!a) return std::unexpected(std::move(a.error()));
            result = VmValue::integer(base::wrap_neg(*a));
          }
          break;
        }
        VmValue p0 = VmValue::integer(0), p1 = VmValue::integer(0);
        if (!args.empty()) {
          auto v0 = operand(0);
          if (!v0) return std::unexpected(std::move(v0.error()));
          auto v1 = operand(1);
          if (!v1) return std::unexpected(std::move(v1.error()));
          p0 = std::move(*v0);
          p1 = std::move(*v1);
        }
        bool floating = false;
        const VarSlot* declared = is_temp_name(d.target_var) ? nullptr : find_var_slot(d.target_var);
        if (declared != nullptr) {
          floating = declared->var_type == static_cast<std::uint8_t>(VarType::Float);
        } else {
          floating = p0.is_float() || p1.is_float();
        }
        if (floating) {
          auto a = p0.to_float_checked();
          if (!a) return std::unexpected(std::move(a.error()));
          auto b = p1.to_float_checked();
          if (!b) return std::unexpected(std::move(b.error()));
          double r = 0.0;
          switch (d.op) {
            case Operator::Plus: r = *a + *b; break;
            case Operator::Minus: r = *a - *b; break;
            case Operator::Mul: r = *a * *b; break;
            default:
              if (*b == 0.0) return std::unexpected(VmError::division_by_zero());
              r = *a / *b;
              break;
          }
          result = VmValue::flt(r);
        } else {
          auto a = checked_i32(p0);
          if (!a) return std::unexpected(std::move(a.error()));
          auto b = checked_i32(p1);
          if (!b) return std::unexpected(std::move(b.error()));
          std::int32_t r = 0;
          switch (d.op) {
            case Operator::Plus: r = base::wrap_add(*a, *b); break;
            case Operator::Minus: r = base::wrap_sub(*a, *b); break;
            case Operator::Mul: r = base::wrap_mul(*a, *b); break;
            default:
              if (*b == 0) return std::unexpected(VmError::division_by_zero());
              r = base::wrap_div(*a, *b);
              break;
          }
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
          auto x = int_operand(0);
          if (!x) return std::unexpected(std::move(x.error()));
          a = *x;
        }
        if (args.size() > 1) {
          auto x = int_operand(1);
          if (!x) return std::unexpected(std::move(x.error()));
          b = *x;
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
          auto v = operand(0);
          if (!v) return std::unexpected(std::move(v.error()));
          name = v->to_text();
        }
        std::vector<std::uint64_t> indexes;
        indexes.reserve(args.size() - 1);
        for (std::size_t i = 1; i < args.size(); ++i) {
          auto v = operand(i);
          if (!v) return std::unexpected(std::move(v.error()));
          auto x = v->to_int_checked();
          if (!x) return std::unexpected(std::move(x.error()));
          indexes.push_back(*x < 0 ? 0 : static_cast<std::uint64_t>(*x));
        }
        const bool declared_result = name == "@Result" && find_var_slot(name) != nullptr;
        if (!name.empty() && name.front() == '@' && !declared_result) {
          std::vector<std::int64_t> signed_indexes(indexes.begin(), indexes.end());
          auto v = read_system_var(name, signed_indexes, host);
          if (!v) return std::unexpected(std::move(v.error()));
          bind_argument(d.target_var, *v);
          result = std::move(*v);
        } else {
          auto v = read_alias(name, indexes);
          bind_argument(d.target_var, AliasTarget{std::move(name), std::move(indexes)});
          if (v) result = std::move(*v);
        }
        break;
      }
      case Operator::Func: {
        if (!d.func_id) return std::unexpected(VmError::host("ocFunc missing func_id"));
        std::vector<BuiltinArg> call_args;
        call_args.reserve(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
          auto v = operand(i);
          if (!v) return std::unexpected(std::move(v.error()));
          BuiltinArg arg;
          if (const auto* var = std::get_if<qrx::VarRef>(&args[i])) arg.source_name = var->name;
          arg.value = std::move(*v);
          call_args.push_back(std::move(arg));
        }
        auto r = call_builtin(*d.func_id, call_args, host);
        if (!r) return std::unexpected(std::move(r.error()));
        result = std::move(*r);
        break;
      }
      case Operator::Equal:
      case Operator::Big:
      case Operator::Small:
      case Operator::EBig:
      case Operator::ESmall:
      case Operator::NEqual: {
        auto p0 = operand(0);
        if (!p0) return std::unexpected(std::move(p0.error()));
        auto p1 = operand(1);
        if (!p1) return std::unexpected(std::move(p1.error()));
        auto r = compare_values(d.op, *p0, *p1);
        if (!r) return std::unexpected(std::move(r.error()));
        result = std::move(*r);
        break;
      }
      case Operator::ComboStr: {
        std::string joined;
        for (std::size_t i = 0; i < args.size(); ++i) {
          auto v = operand(i);
          if (!v) return std::unexpected(std::move(v.error()));
          joined += v->is_str() ? v->as_str() : v->to_text();
        }
        result = VmValue::str(base::repair_cp932_text(joined));
        break;
      }
    }

    if (store) {
      // Temporaries that are bound to a value take the result in place; every other target
      // goes through the general assignment.
      ArgBinding* temp = nullptr;
      VmValue* slot = nullptr;
      const bool is_temp = is_temp_name(d.target_var);
      if (is_temp) {
        temp = find_binding_mut(d.target_var);
        if (temp != nullptr) slot = std::get_if<VmValue>(&temp->target);
      }
      if (is_temp && temp == nullptr) {
        ArgBinding& b = arg_bindings.emplace_back();
        b.name.assign(d.target_var);
        b.target = result;
      } else if (slot != nullptr) {
        *slot = result;
      } else {
        auto w = write_system_var(d.target_var, result);
        if (!w) return std::unexpected(std::move(w.error()));
      }
    }
    scratch = std::move(result);
  }

  std::optional<VmValue> arg = read_variable("____arg");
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
