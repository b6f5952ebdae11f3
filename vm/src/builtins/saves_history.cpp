// Save and history builtins (6): save-slot titles, keeping a picture of the screen, and reading and
// limiting the histories of recorded message texts.
//
// This family's builtins: GetSaveCaption, ListSaveCaption, SaveScreen, GetHistoryCount,
// GetHistoryMaxCount, SetHistoryMaxCount.
//
// A slot number travels to the host as the low 32 bits of the script's integer (so -1 and
// 4294967295 name the same slot). The history builtins use the history table's own operations,
// so its ceilings on entries and names hold whatever a script asks; none of them fails.
//
// Each is a BuiltinFn declared in saves_history.h and listed there by its table name.
#include "builtins/saves_history.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenvoria/base/num.h"
#include "brenvoria/vm/host.h"
#include "brenvoria/vm/vm.h"
#include "builtins/arrays.h"

namespace brv::vm {
namespace {

using Result = std::expected<VmValue, VmError>;
using Args = std::span<const BuiltinArg>;

// The title of a slot, the empty text when it has none.
VmValue slot_caption(HostInterface& host, std::int64_t slot) {
  return VmValue::str(host.save_caption(base::low_i32(slot)).value_or(std::string()));
}

// A picture size: the argument when it is written and above 0 (sizes beyond 32 bits saturate),
// else none.
std::optional<std::uint32_t> optional_positive_size(Args args, std::size_t i) {
  if (i >= args.size()) return std::nullopt;
  const std::int64_t v = args[i].value.to_int();
  if (v <= 0) return std::nullopt;
  return base::saturate_cast<std::uint32_t>(v);
}

}  // namespace

Result builtin_get_save_caption(Vm&, Args args, HostInterface& host) {
  return slot_caption(host, builtin_arg(args, 0).value.to_int());
}

Result builtin_list_save_caption(Vm& vm, Args args, HostInterface& host) {
  const std::string* name = variable_arg(args, 0);
  if (name == nullptr) return VmValue::integer(0);
  const std::int64_t first = builtin_arg(args, 1).value.to_int();
  const std::int64_t count = builtin_arg(args, 2).value.to_int();
  const std::uint64_t n = count < 0 ? 0 : static_cast<std::uint64_t>(count);
  // Refused before any title is read or any element allocated.
  if (auto fits = check_array_elements(n); !fits) return std::unexpected(fits.error());
  std::vector<VmValue> titles;
  titles.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    // first + i in unsigned 64-bit arithmetic; the slot is its low 32 bits.
    titles.push_back(slot_caption(host, static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + i)));
  }
  VarSlot& target = ensure_array_variable(vm, *name, VarType::Str);
  // Stored as texts whatever the variable's declared type.
  target.data = std::move(titles);
  set_list_shape(target);
  return VmValue::integer(static_cast<std::int64_t>(n));
}

Result builtin_save_screen(Vm&, Args args, HostInterface& host) {
  const std::string name = builtin_arg(args, 0).value.to_text();
  if (auto r = host.capture_screen_image(name, optional_positive_size(args, 1), optional_positive_size(args, 2)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return VmValue::boolean(true);
}

Result builtin_get_history_count(Vm& vm, Args args, HostInterface&) {
  const auto n = vm.history.count(builtin_arg(args, 0).value.to_text());
  return VmValue::integer(base::saturate_cast<std::int64_t>(n));
}

Result builtin_get_history_max_count(Vm& vm, Args args, HostInterface&) {
  const auto n = vm.history.max_count(builtin_arg(args, 0).value.to_text());
  return VmValue::integer(base::saturate_cast<std::int64_t>(n));
}

Result builtin_set_history_max_count(Vm& vm, Args args, HostInterface&) {
  // Two or more arguments: a name and its maximum; fewer: the maximum of the unnamed history.
  const bool named = args.size() >= 2;
  const std::string name = named ? args[0].value.to_text() : std::string();
  const std::int64_t n = builtin_arg(args, named ? 1 : 0).value.to_int();
  // A refusal for too many histories leaves the table as it was; the builtin answers true anyway.
  (void)vm.history.set_max_count(name, n < 0 ? 0 : static_cast<std::uint64_t>(n));
  return VmValue::boolean(true);
}

}  // namespace brv::vm
