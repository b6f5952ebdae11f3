// Fuzz target for the VM's saved state on the load road: the input is read as a save document
// on the text road and, where it parses, from its untyped value (bare and as a save record's
// "vm_state"). A document that reads is restored into a Vm against the mock host; the Vm must
// then snapshot again, write on both roads and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/base/json.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/save_state.h"
#include "brenvoria/vm/vm.h"
#include "fuzz_check.h"

namespace {

using brv::fuzz::check;
namespace base = brv::base;
namespace vm = brv::vm;

void restore_and_resave(const vm::VmSaveState& state) {
  brv::tools::MockHost host;
  vm::Vm machine(256, 1000);
  if (!machine.restore_state(state, host)) return;
  auto again = machine.snapshot_state(host);
  check(again.has_value(), "a restored Vm snapshots");
  auto text = again->write_json();
  auto value = again->to_json_value();
  check(text.has_value() == value.has_value(), "both writers agree on the depth check");
  if (!text) return;
  auto back = vm::VmSaveState::read_json(*text);
  check(back.has_value(), "a written state reads back");
  auto back_text = back->write_json();
  check(back_text.has_value() && *back_text == *text, "a written state reads back to the same text");
  auto from_value = vm::VmSaveState::from_json_value(*value);
  check(from_value.has_value(), "a host-road state reads back");
  auto value_text = from_value->write_json();
  check(value_text.has_value() && *value_text == *text, "both roads give the same state");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto state = vm::VmSaveState::read_json(text)) restore_and_resave(*state);
  auto parsed = base::parse_json(text);
  if (!parsed) return 0;
  if (auto state = vm::VmSaveState::from_json_value(*parsed)) restore_and_resave(*state);
  if (const auto* obj = parsed->as_object()) {
    if (auto it = obj->find("vm_state"); it != obj->end()) {
      if (auto state = vm::VmSaveState::from_json_value(it->second)) restore_and_resave(*state);
    }
  }
  return 0;
}
