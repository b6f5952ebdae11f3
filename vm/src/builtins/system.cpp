// System builtins (11): the platform's display mode, and the builtins that have no effect on this
// platform and return a fixed value.
//
// This family's builtins: GetDisplayMode, SetWallPaper, OpenUrl, SelectOpenFile, SelectSaveFile,
// SelectDirectory, ExtractFile, CopyFile, GetImeOpened, SetImeOpened, Alert.
//
// Each is a BuiltinFn declared in system.h and listed there by its table name.
#include "builtins/system.h"

namespace brv::vm {
}  // namespace brv::vm
