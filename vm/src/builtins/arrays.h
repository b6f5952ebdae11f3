// Array builtins: their entries in the dispatch table, and the conventions every builtin that
// fills a script array follows (the list builtins of other families use them too). The
// functions are defined in arrays.cpp; the builtins that belong to this family are listed there.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "brenvoria/vm/vars.h"
#include "builtins/table.h"

namespace brv::vm {

// The variable that argument i names when it was written as a plain variable reference, else
// null. Such a variable is found with Vm::find_var_slot (exact name, innermost scope first, then
// the global table); the call's argument bindings are not consulted.
[[nodiscard]] const std::string* variable_arg(std::span<const BuiltinArg> args, std::size_t i) noexcept;

// The variable of that name, changeable. When there is none, a global variable is declared
// first: the type given, dims [0], no elements. An existing variable keeps its type.
[[nodiscard]] VarSlot& ensure_array_variable(Vm& vm, std::string_view name, VarType type);

// The shape every builtin that adds or removes elements leaves: one dimension, the element count.
inline void set_list_shape(VarSlot& slot) { slot.dims.assign(1, slot.data.size()); }

std::expected<VmValue, VmError> builtin_getarraysize(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_set_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_fill_mem(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_copy_mem(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_add_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_insert_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_delete_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_copy_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_unique_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_trim_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);

// The builtins of this family that are implemented, each by its table name; builtins.cpp places
// them at their ids. A builtin of the family that is not listed answers as not implemented.
inline constexpr std::array<BuiltinEntry, 10> kArrayBuiltins{{
    {"getarraysize", builtin_getarraysize}, {"SetArray", builtin_set_array},
    {"FillMem", builtin_fill_mem},          {"CopyMem", builtin_copy_mem},
    {"AddArray", builtin_add_array},        {"InsertArray", builtin_insert_array},
    {"DeleteArray", builtin_delete_array},  {"CopyArray", builtin_copy_array},
    {"UniqueArray", builtin_unique_array},  {"TrimArray", builtin_trim_array},
}};

}  // namespace brv::vm
