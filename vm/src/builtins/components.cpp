// Component and host builtins (26): component properties, existence tests, coordinate conversion,
// menu items, component lists, creating and deleting components and asking the host about files,
// all through the host interface.
//
// This family's builtins: getprop, setprop, Exists, GetCheck, SetCheck, ListCompo, ToClientX,
// ToClientY, ToScreenX, ToScreenY, IndexOfMenu, InPrimary, FileExists, GetEnabled, SetEnabled,
// GetVisible, SetVisible, GetGroupIndex, GetSelected, SetSelected, InCabinet, CreateObject,
// DeleteObject, GetItem, GetCinemaProp, SetCinemaProp.
//
// Which host errors survive: the menu builtins, CreateObject and DeleteObject pass them on;
// property reads give Null, property writes false, and the coordinate builtins count a position
// they cannot read as 0. Coordinates are added and subtracted in wrapping 64-bit arithmetic.
//
// Each is a BuiltinFn declared in components.h and listed there by its table name.
#include "builtins/components.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/vm/host.h"
#include "brenvoria/vm/vm.h"
#include "builtins/arrays.h"

namespace brv::vm {
namespace {

using Result = std::expected<VmValue, VmError>;
using Args = std::span<const BuiltinArg>;
using MenuKind = MenuItemOp::Kind;

std::string arg_text(Args args, std::size_t i) { return builtin_arg(args, i).value.to_text(); }

// CreateObject's classes by number, 1 to 21; every other number is a plain box.
constexpr std::array<std::string_view, 22> kClassByIndex = {
    "TBox",   "TImage",    "TMes",   "TTimer",  "TMovie",     "TCinema", "TCaption",   "TMenu",
    "TButton", "TParticle", "TFire",  "TSound",  "TEdit",      "TMemo",   "TMapImg",    "TWave",
    "TTile",  "TSlider",   "TScrollbar", "TGauge", "TCGCaption", "TPrevMenu",
};

std::string_view class_name_of_index(std::int64_t n) {
  return n >= 1 && n < static_cast<std::int64_t>(kClassByIndex.size()) ? kClassByIndex[static_cast<std::size_t>(n)]
                                                                        : kClassByIndex[0];
}

// The property a value names, read from the component; Null when the host refuses.
Result read_prop(HostInterface& host, const std::string& component, const VmValue& prop) {
  return result_or_fallback(host.get_prop(component, property_name_from_value(prop)), VmValue());
}

// Writes the property; true when the host accepted. A setprop also keeps the VM's message
// streams in step with a window that was renamed or turned to another page.
bool write_prop(Vm& vm, HostInterface& host, const std::string& component, const VmValue& prop,
                const VmValue& value, bool follow_streams) {
  const std::string name = property_name_from_value(prop);
  if (!host.set_prop(component, name, value)) return false;
  if (follow_streams) vm.set_component_property(component, name, value, host);
  return true;
}

// The component's own "left" or "top", 0 when it cannot be read.
std::int64_t position(HostInterface& host, std::string_view component, std::string_view prop) {
  const auto v = host.get_prop(component, prop);
  return v ? v->to_int() : 0;
}

// The coordinate a conversion builtin moves: its second argument.
std::int64_t coordinate(Args args) { return builtin_arg(args, 1).value.to_int(); }

// The item index a menu builtin's argument names: numbers by value, a blank text -1, a number
// text (hexadecimal too) that number, and any other text the index of the item with that
// caption, which the host looks up.
std::expected<std::int32_t, VmError> menu_item_index(HostInterface& host, std::string_view menu, const VmValue& v) {
  switch (v.kind()) {
    case ValueKind::Null: return 0;
    case ValueKind::Int: return base::low_i32(v.as_int());
    case ValueKind::Float: return float_to_script_int(v.as_float());
    case ValueKind::Bool: return v.as_bool() ? 1 : 0;
    case ValueKind::Array:
    case ValueKind::Struct: return base::saturate_cast<std::int32_t>(v.element_count());
    case ValueKind::Str: break;
  }
  const std::string_view text = base::trim_white_space(v.as_str());
  if (text.empty()) return -1;
  if (const auto n = base::try_parse_int_text(text)) return *n;
  MenuItemOp op;
  op.kind = MenuKind::IndexOfCaption;
  op.caption = std::string(text);
  const auto found = host.menu_item(menu, op);
  if (!found) return std::unexpected(found.error());
  return base::low_i32(found->to_int());
}

// ListCompo's parent: a value's text, where the empty text and "all" mean every component.
std::optional<std::string> parent_filter_from_value(const VmValue& v) {
  std::string text = v.to_text();
  if (text.empty() || base::ascii_iequals(text, "all")) return std::nullopt;
  return text;
}

// ListCompo's kind: a number's low 32 bits, unsigned; a text names a parent instead and gives 0.
std::uint32_t kind_from_value(const VmValue& v) {
  return v.is_str() ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.to_int()));
}

}  // namespace

Result builtin_getprop(Vm&, Args args, HostInterface& host) {
  return read_prop(host, arg_text(args, 0), builtin_arg(args, 1).value);
}

Result builtin_setprop(Vm& vm, Args args, HostInterface& host) {
  return VmValue::boolean(
      write_prop(vm, host, arg_text(args, 0), builtin_arg(args, 1).value, builtin_arg(args, 2).value, true));
}

// The Cinema forms never read their second argument.
Result builtin_get_cinema_prop(Vm&, Args args, HostInterface& host) {
  return read_prop(host, arg_text(args, 0), builtin_arg(args, 2).value);
}

Result builtin_set_cinema_prop(Vm& vm, Args args, HostInterface& host) {
  return VmValue::boolean(
      write_prop(vm, host, arg_text(args, 0), builtin_arg(args, 2).value, builtin_arg(args, 3).value, false));
}

Result builtin_exists(Vm&, Args args, HostInterface& host) { return VmValue::boolean(host.exists(arg_text(args, 0))); }
Result builtin_in_primary(Vm&, Args args, HostInterface& host) {
  return VmValue::boolean(host.exists(arg_text(args, 0)));
}

Result builtin_file_exists(Vm&, Args args, HostInterface& host) {
  return VmValue::boolean(host.file_exists(arg_text(args, 0)));
}

Result builtin_in_cabinet(Vm& vm, Args args, HostInterface& host) {
  const std::string component = arg_text(args, 1);
  if (host.in_cabinet(arg_text(args, 0), component)) return VmValue::boolean(true);
  // A cabinet saved under the component's own name counts too, whatever the first argument.
  return VmValue::boolean(vm.cabinet_records.contains(component));
}

Result builtin_to_client_x(Vm&, Args args, HostInterface& host) {
  return VmValue::integer(base::wrap_sub(coordinate(args), position(host, arg_text(args, 0), "left")));
}
Result builtin_to_client_y(Vm&, Args args, HostInterface& host) {
  return VmValue::integer(base::wrap_sub(coordinate(args), position(host, arg_text(args, 0), "top")));
}
Result builtin_to_screen_x(Vm&, Args args, HostInterface& host) {
  return VmValue::integer(base::wrap_add(coordinate(args), position(host, arg_text(args, 0), "left")));
}
Result builtin_to_screen_y(Vm&, Args args, HostInterface& host) {
  return VmValue::integer(base::wrap_add(coordinate(args), position(host, arg_text(args, 0), "top")));
}

// One menu question or change: the item from the second argument, a Set operation's flag from
// the third; the host's answer is the result.
Result menu_item_request(Args args, HostInterface& host, MenuKind kind, bool setter) {
  const std::string menu = arg_text(args, 0);
  MenuItemOp op;
  op.kind = kind;
  const auto index = menu_item_index(host, menu, builtin_arg(args, 1).value);
  if (!index) return std::unexpected(index.error());
  op.index = *index;
  if (setter) op.value = builtin_arg(args, 2).value.to_bool();
  return host.menu_item(menu, op);
}

// The caption is looked up as written, untrimmed.
Result builtin_index_of_menu(Vm&, Args args, HostInterface& host) {
  MenuItemOp op;
  op.kind = MenuKind::IndexOfCaption;
  op.caption = arg_text(args, 1);
  return host.menu_item(arg_text(args, 0), op);
}

// Forms by the number of written arguments: (a), (a, parent text), (a, kind), (a, kind, parent
// [, flag]). The host takes the kind as text and no flag (the runtime uses neither), so the
// forms differ only in the parent they pass.
Result builtin_list_compo(Vm& vm, Args args, HostInterface& host) {
  const std::string* name = variable_arg(args, 0);
  if (name == nullptr) return VmValue::integer(0);
  std::uint32_t kind = 0;
  std::optional<std::string> parent;
  if (args.size() == 2 && args[1].value.is_str()) {
    parent = parent_filter_from_value(args[1].value);
  } else if (args.size() >= 2) {
    kind = kind_from_value(args[1].value);
    if (args.size() >= 3) parent = parent_filter_from_value(args[2].value);
  }
  std::vector<std::string> names = host.list_component_names_alt(std::to_string(kind), parent);
  if (auto fits = check_array_elements(names.size()); !fits) return std::unexpected(fits.error());
  VarSlot& target = ensure_array_variable(vm, *name, VarType::Str);
  // Stored as texts whatever the variable's declared type.
  target.data = texts_into_values(std::move(names));
  set_list_shape(target);
  return VmValue::integer(base::saturate_cast<std::int64_t>(target.data.size()));
}

Result builtin_create_object(Vm&, Args args, HostInterface& host) {
  const std::string component = arg_text(args, 1);
  host.create_object(class_name_of_index(builtin_arg(args, 0).value.to_int()), component);
  // The parent is asked for only when written; a refusal leaves the new component where it is.
  if (args.size() >= 3) (void)host.set_prop(component, "parent", args[2].value);
  return VmValue::boolean(true);
}

Result builtin_delete_object(Vm& vm, Args args, HostInterface& host) {
  vm.delete_component(arg_text(args, 0), host);
  return VmValue::boolean(true);
}

}  // namespace brv::vm
