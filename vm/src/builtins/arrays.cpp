// Array builtins (10): measuring a script variable as an array, giving it dimensions, filling it,
// copying between arrays, adding, inserting and deleting elements and thinning it out.
//
// This family's builtins: getarraysize, SetArray, FillMem, CopyMem, AddArray, InsertArray,
// DeleteArray, CopyArray, UniqueArray, TrimArray.
//
// Each is a BuiltinFn declared in arrays.h and listed there by its table name.
#include "builtins/arrays.h"

namespace brv::vm {
}  // namespace brv::vm
