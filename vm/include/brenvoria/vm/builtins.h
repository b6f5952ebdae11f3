// Builtin functions: the 171-name table in id order, name and id lookup, and the argument
// records a call receives. The dispatcher is Vm::call_builtin.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

// 0..170 name builtins; 255 means no such builtin.
using BuiltinId = std::uint8_t;
inline constexpr std::size_t kBuiltinCount = 171;
inline constexpr BuiltinId kNoBuiltin = 255;

// The names in id order, as the authoring tool writes them.
extern const std::array<std::string_view, kBuiltinCount> kBuiltinNames;

// Name to id: White_Space trimmed, A-Z lowered, then exact bytes against the lowered table
// names in id order; 255 when none matches.
[[nodiscard]] BuiltinId builtin_id_from_name(std::string_view name);

// A byte to itself when it is at most 170, else 255.
[[nodiscard]] BuiltinId builtin_id_checked(std::uint8_t id) noexcept;

// The table name of an id 0..170; "" for any other byte.
[[nodiscard]] std::string_view builtin_name(std::uint8_t id) noexcept;

// One argument of a builtin call: its value and, when it was written as a plain variable
// reference, that variable's name.
struct BuiltinArg {
  std::optional<std::string> source_name;
  VmValue value;
};

// Argument i, or the shared Null when the list is shorter.
[[nodiscard]] const BuiltinArg& builtin_arg(std::span<const BuiltinArg> args, std::size_t i) noexcept;

// The first result when it is a value, else the fallback.
[[nodiscard]] std::expected<VmValue, VmError> result_or_fallback(std::expected<VmValue, VmError> first,
                                                                 std::expected<VmValue, VmError> fallback);

// A value as a count or index, never below 0: VmValue::to_int (an Int as it is, a Float rounded
// half to even and saturated to 32 bits, a text parsed or 0, a list its element count), with
// negative results replaced by 0.
[[nodiscard]] std::int64_t value_to_count(const VmValue& value);

// Each argument's value_to_count.
[[nodiscard]] std::vector<std::uint64_t> values_to_ints(std::span<const BuiltinArg> args);

}  // namespace brv::vm
