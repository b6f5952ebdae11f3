// Save and history builtins: their entries in the dispatch table. The functions are defined in
// saves_history.cpp; the builtins that belong to this family are listed there.
#pragma once

#include <array>

#include "builtins/table.h"

namespace brv::vm {

std::expected<VmValue, VmError> builtin_get_save_caption(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_list_save_caption(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_save_screen(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_history_count(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_history_max_count(Vm& vm, std::span<const BuiltinArg> args,
                                                              HostInterface& host);
std::expected<VmValue, VmError> builtin_set_history_max_count(Vm& vm, std::span<const BuiltinArg> args,
                                                              HostInterface& host);

// The builtins of this family that are implemented, each by its table name; builtins.cpp places
// them at their ids. A builtin of the family that is not listed answers as not implemented.
inline constexpr std::array<BuiltinEntry, 6> kSaveHistoryBuiltins{{
    {"GetSaveCaption", builtin_get_save_caption},
    {"ListSaveCaption", builtin_list_save_caption},
    {"SaveScreen", builtin_save_screen},
    {"GetHistoryCount", builtin_get_history_count},
    {"GetHistoryMaxCount", builtin_get_history_max_count},
    {"SetHistoryMaxCount", builtin_set_history_max_count},
}};

}  // namespace brv::vm
