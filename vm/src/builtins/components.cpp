// Component and host builtins (26): component properties, existence tests, coordinate conversion,
// menu items, component lists, creating and deleting components and asking the host about files,
// all through the host interface.
//
// This family's builtins: getprop, setprop, Exists, GetCheck, SetCheck, ListCompo, ToClientX,
// ToClientY, ToScreenX, ToScreenY, IndexOfMenu, InPrimary, FileExists, GetEnabled, SetEnabled,
// GetVisible, SetVisible, GetGroupIndex, GetSelected, SetSelected, InCabinet, CreateObject,
// DeleteObject, GetItem, GetCinemaProp, SetCinemaProp.
//
// Each is a BuiltinFn declared in components.h and listed there by its table name.
#include "builtins/components.h"

namespace brv::vm {
}  // namespace brv::vm
