// Input event dispatch, as far as it exists yet: the tick hands every event here, and the
// handlers of each event kind are added with the input dispatch. Until then an event has no
// effect on the scripts.
#include "brenvoria/vm/vm.h"

namespace brv::vm {

std::expected<void, VmError> Vm::dispatch_input_event(const VmEvent& /*event*/, HostInterface& /*host*/) {
  return {};
}

}  // namespace brv::vm
