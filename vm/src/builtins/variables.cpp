// Variable, stack and Calc builtins (8): logical negation, testing, writing and typing variables by
// name, evaluating a Calc text at run time, and the stack on which scripts save and restore
// variables.
//
// This family's builtins: Not, VarExists, AssignTemp, GetVarType, Calc, PushVar, PopVar,
// DeleteStack.
//
// Each is a BuiltinFn declared in variables.h and listed there by its table name.
#include "builtins/variables.h"

namespace brv::vm {
}  // namespace brv::vm
