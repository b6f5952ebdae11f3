// The builtin dispatch table: the one function type every builtin has, the {name, function}
// records a family file lists its builtins in, and the compile-time assembly of those lists into
// a table indexed by builtin id. An id whose builtin no family provides holds null, and
// Vm::call_builtin answers it as not implemented.
//
// Adding a builtin: declare its function in the family's header, add {name, function} to the
// family's list there and define the function in the family's .cpp. builtins.cpp assembles the
// table from the eight lists; a name that is not in the name table, a name listed twice or a
// null function stops the build.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "brenvoria/vm/builtins.h"
#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

class Vm;
class HostInterface;

// One builtin: the evaluated arguments in written order (a missing one reads through
// builtin_arg as Null) and one result or one error.
using BuiltinFn = std::expected<VmValue, VmError> (*)(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);

// A family's record of one builtin: its name spelled exactly as in kBuiltinNames.
struct BuiltinEntry {
  std::string_view name;
  BuiltinFn fn = nullptr;
};

using BuiltinTable = std::array<BuiltinFn, kBuiltinCount>;
using BuiltinFamily = std::span<const BuiltinEntry>;

// The outcome of assembling a table: the table, or the first entry that could not be placed.
struct BuiltinTableBuild {
  enum class Fault : std::uint8_t { None = 0, UnknownName = 1, PlacedTwice = 2, NullFunction = 3 };
  BuiltinTable table{};
  Fault fault = Fault::None;
  std::string_view fault_name;  // the entry's name when fault is not None
};

// Places every entry of every family at the id whose table name equals its name byte for byte
// (the lists are written in the table's spelling, so no case folding happens here). Stops at
// the first entry whose name is not in the table, whose id already holds a function, or whose
// function is null.
constexpr BuiltinTableBuild build_builtin_table(std::span<const std::string_view, kBuiltinCount> names,
                                                std::span<const BuiltinFamily> families) {
  BuiltinTableBuild out;
  const auto fail = [&out](BuiltinTableBuild::Fault fault, std::string_view name) {
    out.table = {};
    out.fault = fault;
    out.fault_name = name;
    return out;
  };
  for (const BuiltinFamily family : families) {
    for (const BuiltinEntry& e : family) {
      // GCC with UBSan's null checks (-fno-delete-null-pointer-checks) cannot tell at compile
      // time that a function defined in another file has a non-null address, so at compile time
      // the test is made only where the compiler can decide it; a null entry always decides.
      bool null_fn = false;
      if consteval {
        null_fn = __builtin_constant_p(e.fn == nullptr) && e.fn == nullptr;
      } else {
        null_fn = e.fn == nullptr;
      }
      if (null_fn) return fail(BuiltinTableBuild::Fault::NullFunction, e.name);
      std::size_t id = 0;
      while (id < kBuiltinCount && names[id] != e.name) ++id;
      if (id == kBuiltinCount) return fail(BuiltinTableBuild::Fault::UnknownName, e.name);
      if (out.table[id] != nullptr) return fail(BuiltinTableBuild::Fault::PlacedTwice, e.name);
      out.table[id] = e.fn;
    }
  }
  return out;
}

// The eight family lists in the order they are assembled.
extern const std::array<BuiltinFamily, 8> kBuiltinFamilies;

// The assembled table; kBuiltinTable[id] is null when no family provides builtin id.
extern const BuiltinTable kBuiltinTable;

}  // namespace brv::vm
