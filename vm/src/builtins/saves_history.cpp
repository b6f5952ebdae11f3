// Save and history builtins (6): save-slot titles, keeping a picture of the screen, and reading and
// limiting the histories of recorded message texts.
//
// This family's builtins: GetSaveCaption, ListSaveCaption, SaveScreen, GetHistoryCount,
// GetHistoryMaxCount, SetHistoryMaxCount.
//
// Each is a BuiltinFn declared in saves_history.h and listed there by its table name.
#include "builtins/saves_history.h"

namespace brv::vm {
}  // namespace brv::vm
