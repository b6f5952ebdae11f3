// System builtins: their entries in the dispatch table. The functions are defined in system.cpp;
// the builtins that belong to this family are listed there.
#pragma once

#include <array>

#include "builtins/table.h"

namespace brv::vm {

std::expected<VmValue, VmError> builtin_get_display_mode(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_set_wall_paper(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_open_url(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_extract_file(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_copy_file(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_alert(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_select_open_file(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_select_save_file(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_select_directory(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_ime_opened(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_set_ime_opened(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);

// The builtins of this family that are implemented, each by its table name; builtins.cpp places
// them at their ids. A builtin of the family that is not listed answers as not implemented.
inline constexpr std::array<BuiltinEntry, 11> kSystemBuiltins{{
    {"GetDisplayMode", builtin_get_display_mode},
    {"SetWallPaper", builtin_set_wall_paper},
    {"OpenUrl", builtin_open_url},
    {"ExtractFile", builtin_extract_file},
    {"CopyFile", builtin_copy_file},
    {"Alert", builtin_alert},
    {"SelectOpenFile", builtin_select_open_file},
    {"SelectSaveFile", builtin_select_save_file},
    {"SelectDirectory", builtin_select_directory},
    {"GetImeOpened", builtin_get_ime_opened},
    {"SetImeOpened", builtin_set_ime_opened},
}};

}  // namespace brv::vm
