// Array builtins: their entries in the dispatch table. The functions are defined in arrays.cpp; the
// builtins that belong to this family are listed there.
#pragma once

#include <array>

#include "builtins/table.h"

namespace brv::vm {

// The builtins of this family that are implemented, each by its table name; builtins.cpp places
// them at their ids. A builtin of the family that is not listed answers as not implemented.
inline constexpr std::array<BuiltinEntry, 0> kArrayBuiltins{};

}  // namespace brv::vm
