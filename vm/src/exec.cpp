// The command executor: each command kind's meaning for the run step. Control flow (if-chains,
// loops, jumps, waits, resets, variables) lives here; calls and returns in calls.cpp, component
// commands in exec_components.cpp, message and history commands in exec_streams.cpp, saves and
// loads in exec_saves.cpp, transitions, media and motions in exec_media.cpp.
#include <utility>

#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

// Codes 0 and 1 give integer 0, code 2 gives float 0.0, code 3 gives false, and any other code
// gives an empty string. VarNew starts from this value when it has no init expression.
VmValue default_of_type(std::uint8_t var_type) {
  switch (var_type) {
    case 0:
    case 1: return VmValue::integer(0);
    case 2: return VmValue::flt(0.0);
    case 3: return VmValue::boolean(false);
    default: return VmValue::str(std::string());
  }
}

// Highest scope code a VarNew may carry; others declare a Local.
constexpr std::uint8_t kScopeCodes = 4;
// The scope a VarNew falls back to when its scope code is not below kScopeCodes. For example,
// scope 3 is kept as it is, while scope 4 or 9 becomes 2.
constexpr std::uint8_t kLocalScope = 2;

}  // namespace

// Defined in calls.cpp.
StepResult execute_call(Vm& vm, const qrx::body::Call& call, HostInterface& host);
StepResult execute_exit(Vm& vm, const qrx::body::Exit& exit, HostInterface& host);
// Defined in exec_components.cpp and exec_streams.cpp.
StepResult execute_component_command(Vm& vm, qrx::CommandKind kind, const qrx::CommandBody& body,
                                     HostInterface& host);
// Only stream commands receive was_read. The other delegated handlers take just the body and the
// host.
StepResult execute_stream_command(Vm& vm, qrx::CommandKind kind, const qrx::CommandBody& body, bool was_read,
                                  HostInterface& host);
// Defined in exec_saves.cpp.
StepResult execute_save_command(Vm& vm, const qrx::CommandBody& body, HostInterface& host);
// Defined in exec_media.cpp.
StepResult execute_media_command(Vm& vm, const qrx::CommandBody& body, HostInterface& host);

// Commands are matched first by body type, then by kind. A nullopt result means "keep stepping"
// and always comes after ip has been moved or set. A RunOutcome stops the run step, and an error
// propagates to the caller.
StepResult Vm::execute_command(const Program& program, qrx::CommandKind kind, std::uint32_t indent,
                               bool from_failed_branch, bool was_read, const qrx::CommandBody& body,
                               HostInterface& host) {
  namespace b = qrx::body;
  using K = qrx::CommandKind;

  // eval_ops returns true for an empty operation list, so a command with no condition counts as
  // true.
  auto truth = [&](const qrx::BrenParser& e) -> std::expected<bool, VmError> {
    BRV_TRY_ASSIGN(const VmValue v, eval_ops(e.ops, host));
    return v.to_bool();
  };
  // A position past the end of the table maps to table.size(). For example, a table of size 10
  // looked up at 12 gives 10.
  auto branch_at = [](const std::vector<std::uint64_t>& table, std::uint64_t at) {
    return at < table.size() ? table[at] : table.size();
  };
  // When the condition is true, execution enters the block at ip + 1. When it is false, execution
  // jumps to the next branch in program.next_branch, and pending_branch records the script, the
  // target and this command's indent.
  auto if_like = [&](const qrx::BrenParser& cond) -> StepResult {
    BRV_TRY_ASSIGN(const bool t, truth(cond));
    if (t) {
      ip += 1;
    } else {
      const std::uint64_t next = branch_at(program.next_branch, ip);
      pending_branch = PendingBranch{script_path, next, indent};
      ip = next;
    }
    return std::nullopt;
  };
  // Loads a script for Jump, PCReset and Reset; an empty page is the current script.
  auto load_page = [&](const std::string& page) {
    return programs.load(page.empty() ? std::string_view(script_path) : std::string_view(page), host);
  };
  auto reset_calls = [&] {
    frames.clear();
    handler_queue.clear();
  };

  if (const auto* c = qrx::body_if<b::If>(body)) return if_like(c->cond);
  // An Elseif reached without a failed branch follows a taken branch, so it skips to the end of
  // the block. Only after a failed branch does it test its own condition.
  if (const auto* c = qrx::body_if<b::Elseif>(body)) {
    if (from_failed_branch) return if_like(c->cond);
    ip = branch_at(program.block_end, ip);
    return std::nullopt;
  }
  // ip is advanced before the test, so a false condition or a missing script continues with the
  // next command. ScriptNotFound is ignored here; any other load error is returned.
  if (const auto* c = qrx::body_if<b::Jump>(body)) {
    ip += 1;
    BRV_TRY_ASSIGN(const bool t, truth(c->cond));
    if (!t) return std::nullopt;
    auto target = load_page(c->page);
    if (!target) {
      if (target.error().kind == VmError::Kind::ScriptNotFound) return std::nullopt;
      return std::unexpected(std::move(target.error()));
    }
    set_running(std::move(*target));
    ip = c->target;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::Call>(body)) return execute_call(*this, *c, host);
  if (const auto* c = qrx::body_if<b::Exit>(body)) return execute_exit(*this, *c, host);
  // A Wait runs in two visits. The first visit evaluates, notifies the host, sets cmd_prepared and
  // returns a wait without moving ip. The second visit clears cmd_prepared and advances. A false
  // condition advances at once without waiting.
  if (const auto* c = qrx::body_if<b::Wait>(body)) {
    if (cmd_prepared) {
      cmd_prepared = false;
      ip += 1;
      return std::nullopt;
    }
    BRV_TRY_ASSIGN(const bool t, truth(c->cond));
    if (!t) {
      ip += 1;
      return std::nullopt;
    }
    BRV_TRY_ASSIGN(const VmValue tv, eval_ops(c->time.ops, host));
    const std::int64_t raw = tv.to_int();
    // Times beyond 32 bits saturate rather than wrap into a short or zero wait.
    const std::uint32_t time = raw < 1 ? 0 : base::saturate_cast<std::uint32_t>(raw);
    // With no skippable expression, or when its evaluation fails, the wait counts as skippable.
    const bool skippable = c->skippable ? eval_condition_or_true(*this, c->skippable->ops, host) : true;
    host.notify_wait(time, skippable);
    cmd_prepared = true;
    if (time > 0) {
      pending_wait = PendingWait::wait_ms(time, skippable);
      return RunOutcome::wait_ms(time);
    }
    pending_wait = PendingWait::input(skippable);
    return RunOutcome::wait_input();
  }
  if (const auto* c = qrx::body_if<b::Calc>(body)) {
    BRV_TRY(eval_ops(c->expr.ops, host));
    ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::VarNew>(body)) {
    VmValue init = default_of_type(c->var_type);
    if (!c->init.ops.empty()) {
      BRV_TRY_ASSIGN(init, eval_ops(c->init.ops, host));
    }
    const std::uint8_t scope = c->scope < kScopeCodes ? c->scope : kLocalScope;
    declare_variable(c->name, c->var_type, scope, std::move(init));
    ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::VarDel>(body)) {
    (void)delete_variable(c->name);
    ip += 1;
    return std::nullopt;
  }
  // ip is advanced before the test, so a true condition enters the loop body and a false one jumps
  // to c->target.
  if (const auto* c = qrx::body_if<b::While>(body)) {
    ip += 1;
    BRV_TRY_ASSIGN(const bool t, truth(c->cond));
    if (!t) ip = c->target;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::WhileInit>(body)) {
    BRV_TRY(eval_ops(c->expr.ops, host));
    ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::WhileLoop>(body)) {
    BRV_TRY(eval_ops(c->expr.ops, host));
    // After the step expression runs, the jump back to c->target is unconditional; the While at or
    // after that target decides whether to loop again.
    ip = c->target;
    return std::nullopt;
  }
  // Break and Continue share this logic and differ only in the target the parser gave them.
  auto break_like = [&](const qrx::BrenParser& cond, std::uint32_t target) -> StepResult {
    ip += 1;
    BRV_TRY_ASSIGN(const bool t, truth(cond));
    if (t) ip = target;
    return std::nullopt;
  };
  if (const auto* c = qrx::body_if<b::Break>(body)) return break_like(c->cond, c->target);
  if (const auto* c = qrx::body_if<b::Continue>(body)) return break_like(c->cond, c->target);
  // PCReset drops calls, handlers, auto-deletes, the event depth and any pending wait, but keeps
  // variables. A failing load is returned after this state has already been cleared.
  if (const auto* c = qrx::body_if<b::PCReset>(body)) {
    reset_calls();
    reset_auto_delete();
    event_depth = 0;
    pending_wait.reset();
    BRV_TRY_ASSIGN(auto target, load_page(c->page));
    set_running(std::move(target));
    ip = c->target;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::Reset>(body)) {
    // Reset clears everything PCReset clears, plus variables, the database, history, message
    // streams and the host state.
    reset_calls();
    reset_variables();
    db.purge_for_reset();
    history.reset();
    mes_streams.clear();
    event_depth = 0;
    pending_wait.reset();
    host.reset();
    BRV_TRY_ASSIGN(auto target, load_page(c->page));
    set_running(std::move(target));
    ip = c->target;
    return std::nullopt;
  }

  // Component kinds are matched by is_component_kind. The cases below route further kinds to the
  // same handler.
  if (qrx::is_component_kind(kind)) return execute_component_command(*this, kind, body, host);
  switch (kind) {
    case K::GetProp:
    case K::SetProp:
    case K::ObjDel:
    case K::MenuClose:
    case K::CabinetSave:
    case K::CabinetLoad: return execute_component_command(*this, kind, body, host);
    case K::TextIns:
    case K::TextClr:
    case K::ClrHist:
    case K::EntryHist:
    case K::CallHist: return execute_stream_command(*this, kind, body, was_read, host);
    case K::Else:
      // Else follows the same rule as Elseif: after a failed branch it enters its block, and
      // otherwise it skips to the end of the block.
      ip = from_failed_branch ? ip + 1 : branch_at(program.block_end, ip);
      return std::nullopt;
    case K::Terminate:
      reset_calls();
      local_scopes.clear();  // the scopes of the dropped frames go with them
      halted = true;
      return RunOutcome::halted();
    case K::DoEvent:
      // ip is advanced before yielding, so the run resumes after the DoEvent.
      ip += 1;
      return RunOutcome::yield();
    case K::GameSave:
    case K::GameLoad: return execute_save_command(*this, body, host);
    case K::Flip:
    case K::MediaPlay:
    case K::MovieStop:
    case K::PropMotion: return execute_media_command(*this, body, host);
    case K::ClrRead:
      read_positions.clear();
      ip += 1;
      return std::nullopt;
    // Kinds not handled above have no effect at run time and only advance ip.
    default:
      // Labels, comments, Ifdef/Ifndef/Endif.
      ip += 1;
      return std::nullopt;
  }
}

}  // namespace brv::vm
