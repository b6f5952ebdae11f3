// Variable, stack and Calc builtins: their entries in the dispatch table. The functions are defined
// in variables.cpp; the builtins that belong to this family are listed there.
#pragma once

#include <array>

#include "builtins/table.h"

namespace brv::vm {

std::expected<VmValue, VmError> builtin_not(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_var_exists(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_assign_temp(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_var_type(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_calc(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_push_var(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_pop_var(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_delete_stack(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);

// The builtins of this family that are implemented, each by its table name; builtins.cpp places
// them at their ids. A builtin of the family that is not listed answers as not implemented.
inline constexpr std::array<BuiltinEntry, 8> kVariableBuiltins{{
    {"Not", builtin_not},
    {"VarExists", builtin_var_exists},
    {"AssignTemp", builtin_assign_temp},
    {"GetVarType", builtin_get_var_type},
    {"Calc", builtin_calc},
    {"PushVar", builtin_push_var},
    {"PopVar", builtin_pop_var},
    {"DeleteStack", builtin_delete_stack},
}};

}  // namespace brv::vm
