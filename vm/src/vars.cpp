// The variable store: slot lookup, reads and writes through argument bindings and aliases,
// declaration, deletion, re-dimensioning and the reset purges.
#include <algorithm>
#include <cstring>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

// Names with this prefix live in arg_bindings rather than in slots (see assign_variable).
bool is_temp_name(std::string_view name) { return name.starts_with("____"); }

// Used only for error reports; values above INT64_MAX come out negative.
std::int64_t as_index(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// The element number selected by the indices, without trusting data.size().
std::expected<std::size_t, VmError> element_number(const VarSlot& slot, std::span<const std::uint64_t> indices) {
  // Used only in error messages.
  const std::uint64_t first = indices.empty() ? 0 : indices.front();
  std::uint64_t number = 0;
  if (!slot.dims.empty()) {
    // An array needs exactly one index per dimension.
    if (indices.size() != slot.dims.size()) {
      return std::unexpected(VmError::index_out_of_bounds(as_index(first), slot.dims.size()));
    }
    // The last index varies fastest. For example, with dims {3,4} and indices {2,1}, the element
    // number is 1 + 2*4 = 9.
    for (std::size_t k = slot.dims.size(); k-- > 0;) {
      if (indices[k] >= slot.dims[k]) return std::unexpected(VmError::index_out_of_bounds(as_index(indices[k]), slot.dims[k]));
    }
    // The stride saturates: an index of 0 adds nothing, any other index then overflows,
    // which is right because the true product is beyond 64 bits.
    std::uint64_t stride = 1;
    bool overflow = false;
    for (std::size_t k = slot.dims.size(); k-- > 0;) {
      std::uint64_t term = 0;
      if (__builtin_mul_overflow(indices[k], stride, &term) || __builtin_add_overflow(number, term, &number)) {
        overflow = true;
        break;
      }
      if (__builtin_mul_overflow(stride, slot.dims[k], &stride)) stride = UINT64_MAX;
    }
    // An overflowing position is reported as INT64_MAX.
    if (overflow) return std::unexpected(VmError::index_out_of_bounds(INT64_MAX, slot.data.size()));
  } else {
    // A scalar accepts no index or the single index 0.
    if (!(indices.empty() || (indices.size() == 1 && indices[0] == 0))) {
      return std::unexpected(VmError::index_out_of_bounds(as_index(first), slot.data.size()));
    }
  }
  // This also catches slots whose data is shorter than the product of their dims.
  if (number >= slot.data.size()) return std::unexpected(VmError::index_out_of_bounds(as_index(number), slot.data.size()));
  return static_cast<std::size_t>(number);
}

VarSlot new_slot_for(VmValue value) {
  const VarType t = var_type_for_value(value);
  // The new slot is a Global scalar typed from the value.
  return VarSlot::scalar(static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(VarScope::Global), std::move(value));
}

}  // namespace

VarType var_type_for_value(const VmValue& value) noexcept {
  switch (value.kind()) {
    case ValueKind::Null:
    // Null maps to Int, and Array and Struct fall to Str.
    case ValueKind::Int: return VarType::Int;
    case ValueKind::Float: return VarType::Float;
    case ValueKind::Bool: return VarType::Bool;
    default: return VarType::Str;
  }
}

std::expected<void, VmError> check_array_elements(std::uint64_t count) {
  if (count <= base::limits::kMaxScriptArrayElements) return {};
  return std::unexpected(VmError::index_out_of_bounds(base::saturate_cast<std::int64_t>(count),
                                                      base::limits::kMaxScriptArrayElements));
}

VarSlot VarSlot::scalar(std::uint8_t var_type, std::uint8_t scope, VmValue value) {
  VarSlot s;
  s.var_type = var_type;
  s.scope = scope;
  s.data.push_back(std::move(value));
  return s;
}

// Codes 0 and 1 both give Int 0, and any code above 3 gives an empty string.
VmValue type_default(std::uint8_t var_type) {
  switch (var_type) {
    case 2: return VmValue::flt(0.0);
    case 3: return VmValue::boolean(false);
    case 0:
    case 1: return VmValue::integer(0);
    default: return VmValue::str(std::string());
  }
}

std::expected<const VmValue*, VmError> flat_element_index(const VarSlot& slot, std::span<const std::uint64_t> indices) {
  BRV_TRY_ASSIGN(auto n, element_number(slot, indices));
  // The pointer stays valid only until the slot's data vector is changed.
  return &slot.data[n];
}

std::expected<void, VmError> assign_slot_element(VarSlot& slot, std::span<const std::uint64_t> indices, VmValue value) {
  BRV_TRY_ASSIGN(auto n, element_number(slot, indices));
  // Type codes above 4 coerce as Str. If coercion fails, the element is left untouched.
  auto converted = value.coerce_to_type(std::min<std::uint8_t>(slot.var_type, 4));
  if (!converted) return std::unexpected(std::move(converted.error()));
  slot.data[n] = std::move(*converted);
  return {};
}

std::expected<void, VmError> declare_with_dims(VarSlot& slot, std::vector<std::uint64_t> dims) {
  const VmValue fill = type_default(std::min<std::uint8_t>(slot.var_type, 4));
  // With no dims, the slot becomes a scalar that keeps its first element, or the type default if
  // it had none.
  if (dims.empty()) {
    VmValue first = slot.data.empty() ? fill : slot.data.front();
    slot.data.clear();
    slot.data.push_back(std::move(first));
    slot.dims.clear();
    return {};
  }
  std::uint64_t count = 1;
  for (std::uint64_t d : dims) {
    // A product that overflows 64 bits is reported before the element limit is checked.
    if (__builtin_mul_overflow(count, d, &count)) {
      return std::unexpected(VmError::index_out_of_bounds(INT64_MAX, base::limits::kMaxScriptArrayElements));
    }
  }
  BRV_TRY(check_array_elements(count));
  std::vector<VmValue> data(static_cast<std::size_t>(count), fill);
  const std::size_t keep = std::min<std::size_t>(slot.data.size(), data.size());
  // Elements are kept by flat position, not by coordinates: re-dimensioning {2,3} to {3,2} keeps
  // all six elements in the same flat order, and shrinking drops the tail.
  std::copy_n(slot.data.begin(), keep, data.begin());
  slot.data = std::move(data);
  slot.dims = std::move(dims);
  return {};
}

// ---- Vm ----

namespace {

// A multiplicative hash of the name's length and its first and last eight bytes: script names
// often share a long prefix or end in a counter.
std::size_t slot_cache_index(std::string_view name, std::size_t bits) noexcept {
  std::uint64_t head = 0, tail = 0;
  const std::size_t n = name.size();
  if (n >= 8) {
    std::memcpy(&head, name.data(), 8);
    std::memcpy(&tail, name.data() + n - 8, 8);
  } else {
    // Names shorter than 8 bytes are packed into head only, and tail stays 0.
    for (const char c : name) head = (head << 8) | static_cast<unsigned char>(c);
  }
  const std::uint64_t h = head * 0x9E3779B97F4A7C15ull + tail * 0xC2B2AE3D27D4EB4Full + n * 0x165667B19E3779F9ull;
  // The top bits give an index in [0, 2^bits).
  return static_cast<std::size_t>(h >> (64 - bits));
}

}  // namespace

const VarSlot* Vm::find_var_slot(std::string_view name) const {
  const std::uint64_t version = slot_layout_version.load(std::memory_order_relaxed);
  SlotCacheEntry& e = slot_cache_[slot_cache_index(name, kSlotCacheBits)];
  // A cached entry counts only while slot_layout_version matches the value stored with it. Misses
  // are cached too, as nullptr.
  if (e.version == version && same_name(e.name, name)) return e.slot;
  const VarSlot* found = find_var_slot_uncached(name);
  e.name.assign(name);
  e.slot = found;
  e.version = version;
  return found;
}

const VarSlot* Vm::find_var_slot_uncached(std::string_view name) const {
  // The innermost local scope is searched first, then globals; system_vars are not searched here.
  for (auto it = local_scopes.rbegin(); it != local_scopes.rend(); ++it) {
    if (auto f = it->find(name); f != it->end()) return &f->second;
  }
  if (auto f = global_slots.find(name); f != global_slots.end()) return &f->second;
  return nullptr;
}

VarSlot* Vm::find_var_slot_mut(std::string_view name) {
  // Shares the cached lookup of the const overload.
  return const_cast<VarSlot*>(static_cast<const Vm*>(this)->find_var_slot(name));
}

std::optional<VmValue> Vm::read_variable(std::string_view name) const {
  // Lookup order is bindings, then slots, then system variables. A failed alias read gives
  // nullopt.
  if (const ArgBinding* b = find_binding(name)) {
    if (const auto* alias = std::get_if<AliasTarget>(&b->target)) {
      auto v = read_alias(alias->name, alias->indices);
      if (!v) return std::nullopt;
      return std::move(*v);
    }
    return std::get<VmValue>(b->target);
  }
  if (const VarSlot* s = find_var_slot(name)) {
    // A plain read gives the first element, and empty data reads as Null.
    return s->data.empty() ? VmValue() : s->data.front();
  }
  if (auto it = system_vars.find(name); it != system_vars.end()) return it->second;
  return std::nullopt;
}

std::expected<VmValue, VmError> Vm::read_alias(std::string_view name, std::span<const std::uint64_t> indices) const {
  std::string_view current = name;
  std::span<const std::uint64_t> idx = indices;
  std::size_t hops = 0;
  while (const ArgBinding* b = find_binding(current)) {
    if (const auto* alias = std::get_if<AliasTarget>(&b->target)) {
      // Past the hop limit, the chain counts as undefined under the name first asked for.
      if (alias_cycle(++hops)) return std::unexpected(VmError::undefined_variable(std::string(name)));
      current = alias->name;
      // Indices given earlier in the chain take precedence; an alias's own indices apply only
      // while none are set.
      if (idx.empty()) idx = alias->indices;
      continue;
    }
    const VmValue& v = std::get<VmValue>(b->target);
    // A value binding behaves like a scalar, accepting only no index or [0].
    if (idx.empty() || (idx.size() == 1 && idx[0] == 0)) return v;
    return std::unexpected(VmError::index_out_of_bounds(as_index(idx[0]), 1));
  }
  const VarSlot* slot = find_var_slot(current);
  if (slot == nullptr) return std::unexpected(VmError::undefined_variable(std::string(current)));
  BRV_TRY_ASSIGN(const VmValue* e, flat_element_index(*slot, idx));
  return *e;
}

std::expected<void, VmError> Vm::assign_variable(std::string_view name, VmValue value) {
  if (ArgBinding* b = find_binding_mut(name)) {
    if (auto* alias = std::get_if<AliasTarget>(&b->target)) {
      // Copy: the assignment may go through further bindings.
      const AliasTarget target = *alias;
      return assign_element(target.name, target.indices, std::move(value));
    }
    // Only temporary names overwrite a value binding. For any other name the binding is left as it
    // is, and the assignment goes on to the slot of that name.
    if (is_temp_name(name)) {
      b->target = std::move(value);
      return {};
    }
  } else if (is_temp_name(name)) {
    // A temporary name with no binding gets a new binding and never a slot.
    ArgBinding& b = arg_bindings.emplace_back();
    b.name.assign(name);
    b.target = std::move(value);
    return {};
  }
  if (VarSlot* slot = find_var_slot_mut(name)) {
    BRV_TRY_ASSIGN(auto converted, value.coerce_to_type(std::min<std::uint8_t>(slot->var_type, 4)));
    // Assigning a whole variable collapses an array into a scalar.
    slot->dims.clear();
    slot->data.clear();
    slot->data.push_back(std::move(converted));
    return {};
  }
  if (auto it = system_vars.find(name); it != system_vars.end()) {
    // System variables take the value unconverted.
    it->second = std::move(value);
    return {};
  }
  // An unknown name creates a Global slot whose type follows the value.
  global_slots.insert_or_assign(std::string(name), new_slot_for(std::move(value)));
  return {};
}

std::expected<void, VmError> Vm::assign_element(std::string_view name, std::span<const std::uint64_t> indices,
                                                 VmValue value) {
  std::string_view current = name;
  std::span<const std::uint64_t> idx = indices;
  std::size_t hops = 0;
  while (const ArgBinding* b = find_binding(current)) {
    const auto* alias = std::get_if<AliasTarget>(&b->target);
    // Unlike read_alias, a value binding ends the walk, and the slot named at that point is the
    // one written.
    if (alias == nullptr) break;
    if (alias_cycle(++hops)) return std::unexpected(VmError::undefined_variable(std::string(name)));
    current = alias->name;
    if (idx.empty()) idx = alias->indices;
  }
  VarSlot* slot = find_var_slot_mut(current);
  if (slot == nullptr) return std::unexpected(VmError::undefined_variable(std::string(current)));
  return assign_slot_element(*slot, idx, std::move(value));
}

void Vm::declare_variable(std::string_view name, std::uint8_t var_type, std::uint8_t scope, VmValue initial) {
  const std::uint8_t type = std::min<std::uint8_t>(var_type, 4);
  auto converted = initial.coerce_to_type(type);
  // If coercion fails, the slot starts from the type default.
  VarSlot slot = VarSlot::scalar(type, scope, converted ? std::move(*converted) : type_default(type));
  switch (scope) {
    case static_cast<std::uint8_t>(VarScope::Global):
    case static_cast<std::uint8_t>(VarScope::AutoDelete):
      global_slots.insert_or_assign(std::string(name), std::move(slot));
      break;
    case static_cast<std::uint8_t>(VarScope::Local):
      if (local_scopes.empty()) {
        // With no local scope open, a Local declaration goes to globals.
        global_slots.insert_or_assign(std::string(name), std::move(slot));
      } else {
        local_scopes.back().insert_or_assign(std::string(name), std::move(slot));
      }
      break;
    default:
      // Other scopes, Status among them, are created only when absent, so a redeclaration keeps
      // the existing slot and its value. Only global_slots is checked.
      if (global_slots.find(name) == global_slots.end()) global_slots.emplace(std::string(name), std::move(slot));
      break;
  }
}

bool Vm::delete_variable(std::string_view name) {
  // Only the innermost local scope is searched, then globals; outer local scopes are never deleted
  // from.
  if (!local_scopes.empty()) {
    auto& inner = local_scopes.back();
    if (auto it = inner.find(name); it != inner.end()) {
      inner.erase(it);
      return true;
    }
  }
  if (auto it = global_slots.find(name); it != global_slots.end()) {
    global_slots.erase(it);
    return true;
  }
  return false;
}

void Vm::bind_argument(std::string_view name, BindingTarget target) {
  // Rebinding an existing name replaces its target, so each name has at most one binding added
  // through here.
  if (ArgBinding* b = find_binding_mut(name)) {
    b->target = std::move(target);
    return;
  }
  arg_bindings.push_back(ArgBinding{std::string(name), std::move(target)});
}

void Vm::reset_auto_delete() {
  local_scopes.clear();
  arg_bindings.clear();
  // Global and Status slots survive.
  erase_if(global_slots, [](const auto& kv) { return kv.second.scope == static_cast<std::uint8_t>(VarScope::AutoDelete); });
}

void Vm::reset_variables() {
  local_scopes.clear();
  var_stack.clear();
  arg_bindings.clear();
  // Only Status slots survive; var_stack is cleared as well.
  erase_if(global_slots, [](const auto& kv) { return kv.second.scope != static_cast<std::uint8_t>(VarScope::Status); });
}

}  // namespace brv::vm
