// The text of a command operand: the expression evaluated, its value as text. Shared by the
// command executors.
#pragma once

#include <string>

#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

[[nodiscard]] inline std::expected<std::string, VmError> eval_text(Vm& vm, const qrx::BrenParser& e,
                                                                   HostInterface& host) {
  BRV_TRY_ASSIGN(const VmValue v, vm.eval_ops(e.ops, host));
  return v.to_text();
}

}  // namespace brv::vm
