// Array builtins (10): measuring a script variable as an array, giving it dimensions, filling it,
// copying between arrays, adding, inserting and deleting elements and thinning it out.
//
// This family's builtins: getarraysize, SetArray, FillMem, CopyMem, AddArray, InsertArray,
// DeleteArray, CopyArray, UniqueArray, TrimArray.
//
// The variable a builtin works on is named by its first argument, written as a plain variable
// reference; anything else gives the builtin's failure value (Int 0 or Bool false), never an
// error. Only SetArray, AddArray, InsertArray and CopyArray's destination create a missing
// variable. The only errors are value conversions into the variable's declared type (what was
// changed before such an error stays changed) and arrays that would pass
// limits::kMaxScriptArrayElements, refused before anything is allocated.
//
// Each is a BuiltinFn declared in arrays.h and listed there by its table name.
#include "builtins/arrays.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

using Result = std::expected<VmValue, VmError>;
using Args = std::span<const BuiltinArg>;

// The one element CopyArray reads from the two font-list names: the engine's only font family.
constexpr std::string_view kFontListEntry = "VL Gothic";

const VmValue& arg(Args args, std::size_t i) noexcept { return builtin_arg(args, i).value; }

std::uint8_t declared_type(const VarSlot& slot) noexcept { return std::min<std::uint8_t>(slot.var_type, 4); }

VmValue count_result(const VarSlot& slot) { return VmValue::integer(base::saturate_cast<std::int64_t>(slot.data.size())); }

// The value converted into the slot's declared type, after checking that `kept` elements and
// this one may be held (the growing builtins share this step).
std::expected<VmValue, VmError> element_to_add(const VarSlot& slot, std::size_t kept, const VmValue& value) {
  BRV_TRY(check_array_elements(std::uint64_t{kept} + 1));
  return value.coerce_to_type(declared_type(slot));
}

// The element's text, in place when it is a text already.
bool text_equals(const VmValue& v, std::string_view text) {
  if (v.is_str()) return v.as_str() == text;
  return v.to_text() == text;
}

}  // namespace

const std::string* variable_arg(Args args, std::size_t i) noexcept {
  return i < args.size() && args[i].source_name ? &*args[i].source_name : nullptr;
}

VarSlot& ensure_array_variable(Vm& vm, std::string_view name, VarType type) {
  if (VarSlot* slot = vm.find_var_slot_mut(name)) return *slot;
  VarSlot fresh;
  fresh.var_type = static_cast<std::uint8_t>(type);
  fresh.scope = static_cast<std::uint8_t>(VarScope::Global);
  fresh.dims = {0};
  return vm.global_slots.insert_or_assign(name, std::move(fresh)).first->second;
}

Result builtin_getarraysize(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  const VarSlot* slot = name ? vm.find_var_slot(*name) : nullptr;
  if (slot == nullptr) return VmValue::integer(0);
  if (args.size() == 1) return slot->dims.empty() ? VmValue::integer(0) : count_result(*slot);
  const std::int64_t d = arg(args, 1).to_int();
  if (d < 0) return VmValue::integer(base::saturate_cast<std::int64_t>(slot->dims.size()));
  if (static_cast<std::uint64_t>(d) >= slot->dims.size()) return VmValue::integer(0);
  return VmValue::integer(base::saturate_cast<std::int64_t>(slot->dims[static_cast<std::size_t>(d)]));
}

Result builtin_set_array(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  if (name == nullptr) return VmValue::boolean(false);
  std::vector<std::uint64_t> dims;
  dims.reserve(args.size() - 1);
  for (std::size_t i = 1; i < args.size(); ++i) dims.push_back(static_cast<std::uint64_t>(value_to_count(args[i].value)));
  if (VarSlot* slot = vm.find_var_slot_mut(*name)) {
    BRV_TRY(declare_with_dims(*slot, std::move(dims)));
    return VmValue::boolean(true);
  }
  VarSlot fresh = VarSlot::scalar(static_cast<std::uint8_t>(VarType::Str), static_cast<std::uint8_t>(VarScope::Global),
                                  VmValue::str(std::string()));
  BRV_TRY(declare_with_dims(fresh, std::move(dims)));
  vm.global_slots.insert_or_assign(*name, std::move(fresh));
  return VmValue::boolean(true);
}

Result builtin_fill_mem(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  VarSlot* slot = name ? vm.find_var_slot_mut(*name) : nullptr;
  if (slot == nullptr) return VmValue::boolean(false);
  BRV_TRY_ASSIGN(VmValue value, arg(args, 1).coerce_to_type(declared_type(*slot)));
  std::fill(slot->data.begin(), slot->data.end(), value);
  return VmValue::boolean(true);
}

Result builtin_copy_mem(Vm& vm, Args args, HostInterface&) {
  const std::string* dst_name = variable_arg(args, 0);
  const std::string* src_name = variable_arg(args, 1);
  if (args.size() < 2 || dst_name == nullptr || src_name == nullptr) return VmValue::boolean(false);
  const VarSlot* src = vm.find_var_slot(*src_name);
  if (src == nullptr) return VmValue::boolean(false);
  VarSlot* dst = vm.find_var_slot_mut(*dst_name);
  if (dst == nullptr) return VmValue::boolean(false);
  std::uint64_t count = std::min(dst->data.size(), src->data.size());
  std::uint64_t dst_start = 0;
  std::uint64_t src_start = 0;
  if (args.size() >= 3) {
    count = static_cast<std::uint64_t>(value_to_count(arg(args, 2)));
    dst_start = static_cast<std::uint64_t>(value_to_count(arg(args, 3)));
    src_start = static_cast<std::uint64_t>(value_to_count(arg(args, 4)));
  }
  // Both positions only move away from their list's start, so the copy ends where either list
  // or the count does; a huge count costs nothing.
  if (src_start >= src->data.size() || dst_start >= dst->data.size()) return VmValue::boolean(true);
  count = std::min({count, src->data.size() - src_start, dst->data.size() - dst_start});
  // The source elements are taken before the destination changes: both may be one variable.
  const auto from = src->data.begin() + static_cast<std::ptrdiff_t>(src_start);
  const std::vector<VmValue> taken(from, from + static_cast<std::ptrdiff_t>(count));
  const std::uint8_t type = declared_type(*dst);
  for (std::size_t k = 0; k < taken.size(); ++k) {
    BRV_TRY_ASSIGN(VmValue converted, taken[k].coerce_to_type(type));
    dst->data[static_cast<std::size_t>(dst_start) + k] = std::move(converted);
  }
  return VmValue::boolean(true);
}

Result builtin_add_array(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  if (name == nullptr) return VmValue::integer(0);
  const VmValue& value = arg(args, 1);
  VarSlot& target = ensure_array_variable(vm, *name, var_type_for_value(value));
  // A scalar's one element is not part of the array it becomes.
  const std::size_t kept = target.dims.empty() ? 0 : target.data.size();
  BRV_TRY_ASSIGN(VmValue converted, element_to_add(target, kept, value));
  if (target.dims.empty()) target.data.clear();
  target.data.push_back(std::move(converted));
  set_list_shape(target);
  return count_result(target);
}

Result builtin_insert_array(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  if (name == nullptr) return VmValue::integer(0);
  const std::int64_t index = arg(args, 1).to_int();
  const VmValue& value = arg(args, 2);
  VarSlot& target = ensure_array_variable(vm, *name, var_type_for_value(value));
  BRV_TRY_ASSIGN(VmValue converted, element_to_add(target, target.data.size(), value));
  const std::size_t at = index <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(index), target.data.size());
  target.data.insert(target.data.begin() + static_cast<std::ptrdiff_t>(at), std::move(converted));
  set_list_shape(target);
  return count_result(target);
}

Result builtin_delete_array(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  VarSlot* slot = name ? vm.find_var_slot_mut(*name) : nullptr;
  if (slot == nullptr) return VmValue::integer(0);
  const std::int64_t first = arg(args, 1).to_int();
  const std::uint64_t index = first < 0 ? 0 : static_cast<std::uint64_t>(first);
  const std::uint64_t count = args.size() >= 3 ? static_cast<std::uint64_t>(value_to_count(arg(args, 2))) : 1;
  const std::uint64_t size = slot->data.size();
  if (count != 0 && index < size) {
    const std::uint64_t end = std::min(size, base::saturating_add(index, count));
    slot->data.erase(slot->data.begin() + static_cast<std::ptrdiff_t>(index),
                     slot->data.begin() + static_cast<std::ptrdiff_t>(end));
  }
  set_list_shape(*slot);
  return count_result(*slot);
}

Result builtin_copy_array(Vm& vm, Args args, HostInterface&) {
  const std::string* dst_name = variable_arg(args, 0);
  const std::string* src_name = variable_arg(args, 1);
  if (args.size() < 2 || dst_name == nullptr || src_name == nullptr) return VmValue::boolean(false);
  // The source's shape, elements and type, copied before the destination is touched.
  VarSlot source;
  source.var_type = static_cast<std::uint8_t>(VarType::Str);
  if (*src_name == "@Fonts" || *src_name == "@FixedFonts") {
    source.dims = {1};
    source.data = {VmValue::str(kFontListEntry)};
  } else if (*src_name == "@ParamStr") {
    source.data = texts_to_values(vm.param_texts);
    set_list_shape(source);
  } else {
    const VarSlot* found = vm.find_var_slot(*src_name);
    if (found == nullptr) return VmValue::boolean(false);
    source = *found;
  }
  VarSlot& target = ensure_array_variable(vm, *dst_name, static_cast<VarType>(declared_type(source)));
  const std::uint8_t type = declared_type(target);
  for (VmValue& e : source.data) {
    if (auto converted = e.coerce_to_type(type)) e = std::move(*converted);
  }
  target.dims = std::move(source.dims);
  target.data = std::move(source.data);
  return VmValue::boolean(true);
}

Result builtin_unique_array(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  VarSlot* slot = name ? vm.find_var_slot_mut(*name) : nullptr;
  if (slot == nullptr) return VmValue::integer(0);
  std::vector<VmValue> old = std::move(slot->data);
  slot->data.clear();
  // Texts are compared in place where the element is a text; the others' texts live in `made`,
  // reserved once so the views into it stay put.
  std::vector<std::string> made;
  made.reserve(static_cast<std::size_t>(std::count_if(old.begin(), old.end(), [](const VmValue& v) { return !v.is_str(); })));
  std::unordered_set<std::string_view> seen;
  seen.reserve(old.size());
  for (VmValue& e : old) {
    std::string_view text;
    if (e.is_str()) {
      text = e.as_str();
    } else {
      text = made.emplace_back(e.to_text());
    }
    if (seen.insert(text).second) slot->data.push_back(std::move(e));  // the text stays where it was
  }
  set_list_shape(*slot);
  return count_result(*slot);
}

Result builtin_trim_array(Vm& vm, Args args, HostInterface&) {
  const std::string* name = variable_arg(args, 0);
  VarSlot* slot = name ? vm.find_var_slot_mut(*name) : nullptr;
  if (slot == nullptr) return VmValue::integer(0);
  const std::string drop = args.size() >= 2 ? arg(args, 1).to_text() : std::string();
  std::erase_if(slot->data, [&drop](const VmValue& e) { return text_equals(e, drop); });
  set_list_shape(*slot);
  return count_result(*slot);
}

}  // namespace brv::vm
