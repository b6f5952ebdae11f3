// The script's save and load commands: GameSave writes the VM's saved state (resuming after
// the command, or at its target) through the host; GameLoad reads a slot back and continues
// wherever the loaded state says.
#include <string>
#include <utility>

#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/save_json.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

StepResult execute_save_command(Vm& vm, const qrx::CommandBody& body, HostInterface& host) {
  namespace b = qrx::body;
  if (const auto* c = qrx::body_if<b::GameSave>(body)) {
    // An empty slot or title expression stands for Null: slot 0, no title.
    VmValue slot_value, title_value;
    if (!c->slot.ops.empty()) {
      BRV_TRY_ASSIGN(slot_value, vm.eval_ops(c->slot.ops, host));
    }
    if (!c->title.ops.empty()) {
      BRV_TRY_ASSIGN(title_value, vm.eval_ops(c->title.ops, host));
    }
    const auto slot = base::saturate_cast<std::int32_t>(slot_value.to_int());
    const std::string title = title_value.to_text();
    std::string resume_script = c->page.empty() ? vm.script_path : c->page;
    const std::uint64_t resume_ip = c->target ? std::uint64_t{*c->target} : vm.ip + 1;

    BRV_TRY_ASSIGN(auto state, vm.snapshot_state(host));
    if (!state.frames.empty()) {
      state.frames.back().script_path = std::move(resume_script);
      state.frames.back().ip = resume_ip;
    }
    auto text = state.write_json();
    if (!text) return std::unexpected(json_error_to_vm_error(text.error()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    BRV_TRY(host.save_game(slot, title, std::span<const std::uint8_t>(bytes, text->size())));
    vm.ip += 1;
    return std::nullopt;
  }
  const auto* c = qrx::body_if<b::GameLoad>(body);
  if (c == nullptr) {  // a command of another layout: no effect
    vm.ip += 1;
    return std::nullopt;
  }
  // An empty expression evaluates to true: slot 1.
  BRV_TRY_ASSIGN(const VmValue slot_value, vm.eval_ops(c->slot.ops, host));
  const auto slot = base::saturate_cast<std::int32_t>(slot_value.to_int());
  BRV_TRY_ASSIGN(auto bytes, host.load_game_state(slot));
  if (!bytes) {
    vm.ip += 1;
    return std::nullopt;
  }
  auto state = VmSaveState::read_json(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!state) return std::unexpected(json_error_to_vm_error(state.error()));
  BRV_TRY(vm.restore_state(*state, host));
  return std::nullopt;
}

}  // namespace brv::vm
