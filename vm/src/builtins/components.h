// Component and host builtins: their entries in the dispatch table. The functions are defined in
// components.cpp; the builtins that belong to this family are listed there.
#pragma once

#include <array>

#include "brenvoria/vm/host.h"
#include "builtins/table.h"

namespace brv::vm {

// The menu builtins: the item from the second argument (a number, a number text, or a caption
// the host looks up), a Set operation's flag from the third; the host's answer is the result.
std::expected<VmValue, VmError> menu_item_request(std::span<const BuiltinArg> args, HostInterface& host,
                                                  MenuItemOp::Kind kind, bool setter);
template <MenuItemOp::Kind K, bool Setter>
std::expected<VmValue, VmError> builtin_menu_item(Vm&, std::span<const BuiltinArg> args, HostInterface& host) {
  return menu_item_request(args, host, K, Setter);
}

std::expected<VmValue, VmError> builtin_getprop(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_setprop(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_exists(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_to_client_x(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_to_client_y(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_to_screen_x(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_to_screen_y(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_index_of_menu(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_in_primary(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_file_exists(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_in_cabinet(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_list_compo(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_create_object(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_delete_object(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_cinema_prop(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_set_cinema_prop(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);

// The builtins of this family that are implemented, each by its table name; builtins.cpp places
// them at their ids. A builtin of the family that is not listed answers as not implemented.
inline constexpr std::array<BuiltinEntry, 26> kComponentBuiltins{{
    {"getprop", builtin_getprop},
    {"setprop", builtin_setprop},
    {"Exists", builtin_exists},
    {"GetCheck", builtin_menu_item<MenuItemOp::Kind::GetChecked, false>},
    {"SetCheck", builtin_menu_item<MenuItemOp::Kind::SetChecked, true>},
    {"ListCompo", builtin_list_compo},
    {"ToClientX", builtin_to_client_x},
    {"ToClientY", builtin_to_client_y},
    {"ToScreenX", builtin_to_screen_x},
    {"ToScreenY", builtin_to_screen_y},
    {"IndexOfMenu", builtin_index_of_menu},
    {"InPrimary", builtin_in_primary},
    {"FileExists", builtin_file_exists},
    {"GetEnabled", builtin_menu_item<MenuItemOp::Kind::GetEnabled, false>},
    {"SetEnabled", builtin_menu_item<MenuItemOp::Kind::SetEnabled, true>},
    {"GetVisible", builtin_menu_item<MenuItemOp::Kind::GetVisible, false>},
    {"SetVisible", builtin_menu_item<MenuItemOp::Kind::SetVisible, true>},
    {"GetGroupIndex", builtin_menu_item<MenuItemOp::Kind::GetGroupIndex, false>},
    {"GetSelected", builtin_menu_item<MenuItemOp::Kind::GetSelected, false>},
    {"SetSelected", builtin_menu_item<MenuItemOp::Kind::SetSelected, true>},
    {"InCabinet", builtin_in_cabinet},
    {"CreateObject", builtin_create_object},
    {"DeleteObject", builtin_delete_object},
    {"GetItem", builtin_menu_item<MenuItemOp::Kind::GetCaption, false>},
    {"GetCinemaProp", builtin_get_cinema_prop},
    {"SetCinemaProp", builtin_set_cinema_prop},
}};

}  // namespace brv::vm
