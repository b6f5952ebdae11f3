// Variable, stack and Calc builtins (8): logical negation, testing, writing and typing variables by
// name, evaluating a Calc text at run time, and the stack on which scripts save and restore
// variables.
//
// This family's builtins: Not, VarExists, AssignTemp, GetVarType, Calc, PushVar, PopVar,
// DeleteStack.
//
// Only AssignTemp and Calc can fail, with the error of the assignment or of the Calc text's
// parse or evaluation. Calc re-entered from its own text counts against the Calc nesting limit.
// The variable stack holds full copies of the variables pushed; it is not part of the saved
// state.
//
// Each is a BuiltinFn declared in variables.h and listed there by its table name.
#include "builtins/variables.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"
#include "builtins/arrays.h"

namespace brv::vm {

namespace {

using Result = std::expected<VmValue, VmError>;
using Args = std::span<const BuiltinArg>;

const VmValue& arg(Args args, std::size_t i) noexcept { return builtin_arg(args, i).value; }

VmValue type_code(std::uint8_t var_type) { return VmValue::integer(std::min<std::uint8_t>(var_type, 4)); }

}  // namespace

Result builtin_not(Vm&, Args args, HostInterface&) { return VmValue::boolean(!arg(args, 0).to_bool()); }

Result builtin_var_exists(Vm& vm, Args args, HostInterface&) {
  return VmValue::boolean(vm.read_variable(arg(args, 0).to_text()).has_value());
}

Result builtin_assign_temp(Vm& vm, Args args, HostInterface&) {
  BRV_TRY(vm.assign_variable(arg(args, 0).to_text(), arg(args, 1)));
  return VmValue::boolean(true);
}

Result builtin_get_var_type(Vm& vm, Args args, HostInterface&) {
  if (const std::string* name = variable_arg(args, 0)) {
    if (const VarSlot* slot = vm.find_var_slot(*name)) return type_code(slot->var_type);
  }
  return type_code(static_cast<std::uint8_t>(var_type_for_value(arg(args, 0))));
}

Result builtin_calc(Vm& vm, Args args, HostInterface& host) { return vm.eval_calc_text(arg(args, 0).to_text(), host); }

Result builtin_push_var(Vm& vm, Args args, HostInterface&) {
  std::vector<std::pair<std::string, VarSlot>> saved;
  saved.reserve(args.size());
  for (const BuiltinArg& a : args) {
    std::string name = a.source_name ? *a.source_name : a.value.to_text();
    if (const VarSlot* slot = vm.find_var_slot(name)) {
      saved.emplace_back(std::move(name), *slot);
    } else {
      saved.emplace_back(std::move(name), VarSlot::scalar(static_cast<std::uint8_t>(var_type_for_value(a.value)),
                                                          static_cast<std::uint8_t>(VarScope::Local), a.value));
    }
  }
  vm.var_stack.push_back(std::move(saved));
  return VmValue::boolean(true);
}

Result builtin_pop_var(Vm& vm, Args, HostInterface&) {
  if (vm.var_stack.empty()) return VmValue::boolean(false);
  auto saved = std::move(vm.var_stack.back());
  vm.var_stack.pop_back();
  // In push order, so a name saved twice ends with its later copy.
  for (auto& [name, slot] : saved) {
    if (VarSlot* found = vm.find_var_slot_mut(name)) {
      *found = std::move(slot);
    } else {
      vm.global_slots.insert_or_assign(name, std::move(slot));
    }
  }
  return VmValue::boolean(true);
}

Result builtin_delete_stack(Vm& vm, Args args, HostInterface&) {
  for (std::int64_t n = arg(args, 0).to_int(); n > 0 && !vm.var_stack.empty(); --n) vm.var_stack.pop_back();
  return VmValue::boolean(true);
}

}  // namespace brv::vm
