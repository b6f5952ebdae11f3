// Handler texts: the component properties ("onselect", "onplayend", ...) that name the script
// code an event starts. Dispatch, message streams and menu commands read them the same way.
#pragma once

#include <string>
#include <string_view>

#include "brenvoria/base/unicode.h"
#include "brenvoria/vm/host.h"

namespace brv::vm {

// The text of a component's handler property; a failure or no value gives the empty text.
[[nodiscard]] inline std::string handler_text(HostInterface& host, std::string_view component,
                                              std::string_view prop) {
  auto v = host.get_prop(component, prop);
  return v ? v->to_text() : std::string();
}

// A handler text is used only when something is left after trimming Unicode white space.
[[nodiscard]] inline bool is_handler(std::string_view text) { return !base::trim_white_space(text).empty(); }

}  // namespace brv::vm
