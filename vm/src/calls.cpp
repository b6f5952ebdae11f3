// Calls and returns: the Call and Exit commands, and saving and restoring a caller in a
// CallFrame. A return hands the callee's "@Result" (the result register, or a declared
// "@Result" slot) to the caller or to the Call's result variable.
#include <utility>

#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

constexpr std::string_view kResultName = "@Result";

std::optional<VarSlot> take_result_slot(SlotMap& globals) {
  auto it = globals.find(kResultName);
  if (it == globals.end()) return std::nullopt;
  VarSlot slot = std::move(it->second);
  globals.erase(it);
  return slot;
}

}  // namespace

void Vm::push_frame(bool from_event, std::optional<std::string> result_var) {
  // A handler's frame is always saved, even past the depth limit: handlers nest at most three
  // deep, and a handler without a frame would pop (and so lose) its caller's frame on return.
  if (!from_event && frames.size() >= max_call_depth) return;
  CallFrame f;
  f.script_name = script_path;
  f.ip = ip;
  f.cmd_prepared = cmd_prepared;
  f.param_texts = std::move(param_texts);
  param_texts.clear();
  f.result_register = result_register;
  f.sender = sender;
  f.sel_str = sel_str;
  f.sel_index = sel_index;
  f.from_event = from_event;
  if (from_event) {
    f.saved_wait = std::move(pending_wait);
    pending_wait.reset();
  } else {
    f.result_var = std::move(result_var);
  }
  f.saved_result_slot = take_result_slot(global_slots);
  frames.push_back(std::move(f));
  local_scopes.emplace_back();
}

StepResult Vm::pop_frame() {
  if (frames.empty()) {
    halted = true;
    return RunOutcome::halted();
  }
  CallFrame f = std::move(frames.back());
  frames.pop_back();
  VmValue callee_result = result_register;
  std::optional<VarSlot> callee_slot = take_result_slot(global_slots);
  if (!local_scopes.empty()) local_scopes.pop_back();

  // Restores the caller's saved register and "@Result" slot (the callee's slot is dropped).
  auto restore_result = [&] {
    result_register = std::move(f.result_register);
    if (f.saved_result_slot) global_slots.insert_or_assign(std::string(kResultName), std::move(*f.saved_result_slot));
  };
  std::optional<VmError> failure;
  if (f.from_event) {
    if (event_depth > 0) event_depth = static_cast<std::uint8_t>(event_depth - 1);
    restore_result();
  } else if (!f.result_var) {
    if (callee_slot) global_slots.insert_or_assign(std::string(kResultName), std::move(*callee_slot));
  } else {
    const std::string& var = *f.result_var;
    if (!callee_slot) {
      if (auto w = write_system_var(var, std::move(callee_result)); !w) failure = std::move(w.error());
    } else if (var == kResultName) {
      global_slots.insert_or_assign(std::string(kResultName), std::move(*callee_slot));
    } else if (VarSlot* target = find_var_slot_mut(var)) {
      // Every element is converted before the variable changes, so a failed conversion leaves
      // the variable whole instead of with new dimensions over old data.
      std::vector<VmValue> data;
      data.reserve(callee_slot->data.size());
      for (const VmValue& v : callee_slot->data) {
        auto c = v.coerce_to_type(target->var_type);
        if (!c) {
          failure = std::move(c.error());
          break;
        }
        data.push_back(std::move(*c));
      }
      if (!failure) {
        target->dims = std::move(callee_slot->dims);
        target->data = std::move(data);
      }
    } else {
      global_slots.insert_or_assign(var, std::move(*callee_slot));
    }
    // The caller is restored in full even when the assignment failed, so the VM never stays
    // inside a callee whose frame is gone.
    restore_result();
  }

  script_path = std::move(f.script_name);
  ip = f.ip;
  cmd_prepared = f.cmd_prepared;
  param_texts = std::move(f.param_texts);
  sender = std::move(f.sender);
  sel_str = std::move(f.sel_str);
  sel_index = f.sel_index;
  if (f.saved_wait) pending_wait = std::move(f.saved_wait);
  if (failure) return std::unexpected(std::move(*failure));
  return std::nullopt;
}

StepResult execute_call(Vm& vm, const qrx::body::Call& call, HostInterface& host) {
  vm.ip += 1;
  BRV_TRY_ASSIGN(auto cond, vm.eval_ops(call.cond.ops, host));
  if (!cond.to_bool()) return std::nullopt;
  auto program = vm.programs.load(call.page.empty() ? std::string_view(vm.script_path) : std::string_view(call.page),
                                  host);
  if (!program) {
    if (program.error().kind == VmError::Kind::ScriptNotFound) return std::nullopt;
    return std::unexpected(std::move(program.error()));
  }
  std::vector<std::string> args;
  args.reserve(call.args.size());
  for (const auto& a : call.args) {
    if (a.ops.empty()) {
      args.emplace_back();
      continue;
    }
    auto v = vm.eval_ops(a.ops, host);
    if (!v) return std::unexpected(std::move(v.error()));
    args.push_back(v->to_text());
  }
  std::uint64_t start = call.target;
  std::optional<std::string> result_var;
  if (!call.result_var.empty()) {
    const std::string& rv = call.result_var;
    if (rv.front() == '@' || vm.find_var_slot(rv) != nullptr) {
      result_var = rv;
    } else if (auto label = (*program)->find_label(rv)) {
      start = *label;
    } else {
      result_var = rv;
    }
  }
  vm.push_frame(false, std::move(result_var));
  vm.param_texts = std::move(args);
  vm.set_running(std::move(*program));
  vm.ip = start;
  return std::nullopt;
}

StepResult execute_exit(Vm& vm, const qrx::body::Exit& exit, HostInterface& host) {
  vm.ip += 1;
  BRV_TRY_ASSIGN(auto cond, vm.eval_ops(exit.cond.ops, host));
  if (!cond.to_bool()) return std::nullopt;
  return vm.pop_frame();
}

}  // namespace brv::vm
