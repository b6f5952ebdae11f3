// The tick and the run step: events first, then the wheel and idle handlers, then run steps
// until the scripts wait, yield or stop; and the start of an event handler as a call.
#include <algorithm>
#include <utility>

#include "brenvoria/base/unicode.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

// At most this many event-handler calls are nested; a deeper one is refused.
constexpr std::uint8_t kMaxHandlerNesting = 3;

// Maps each wait kind to its run outcome. A value outside the four kinds falls back to waiting for
// input.
RunOutcome wait_outcome(const PendingWait& w) {
  switch (w.kind) {
    case PendingWait::Kind::Ms: return RunOutcome::wait_ms(w.ms);
    case PendingWait::Kind::Input: return RunOutcome::wait_input();
    case PendingWait::Kind::Transition: return RunOutcome::wait_transition();
    case PendingWait::Kind::Media: return RunOutcome::wait_media(w.name);
  }
  return RunOutcome::wait_input();
}

bool is_transition(const std::optional<PendingWait>& w) {
  return w && w->kind == PendingWait::Kind::Transition;
}

}  // namespace

// Only waits of the transition kind are dropped, both the current one and those saved in frames;
// waits of other kinds stay.
void Vm::clear_transition_waits() {
  if (is_transition(pending_wait)) pending_wait.reset();
  for (auto& f : frames) {
    if (is_transition(f.saved_wait)) f.saved_wait.reset();
  }
}

void Vm::clear_held_input() {
  held_keys.clear();
  left_held = false;
  right_held = false;
}

// Host events are dispatched first, so the halted check sees any change they make. Then come wheel
// handlers, then idle handlers, then up to max_steps_per_tick run steps. The per-tick click and
// wheel state is cleared only after the steps, so every step of this tick sees it.
std::expected<RunOutcome, VmError> Vm::tick(HostInterface& host) {
  for (const VmEvent& e : host.take_pending_events()) BRV_TRY(dispatch_input_event(e, host));
  if (halted) return RunOutcome::halted();

  // The wheel key counts as clicked even while a handler runs, but a pointer handler is started
  // only at event depth 0.
  auto wheel = [&](bool flag, std::uint32_t key, std::string_view event) {
    if (!flag) return;
    clicked_keys.insert(key);
    if (event_depth != 0) return;
    if (auto h = host.pointer_handler_at(mouse_x, mouse_y, event)) {
      (void)call_handler(h->component, h->handler, {}, host);  // a handler's failure is dropped
    }
  };
  wheel(wheel_up, kKeyWheelUp, "onwheelup");
  wheel(wheel_down, kKeyWheelDown, "onwheeldown");

  // Idle handlers start only when nothing is running, nothing is queued and no transition is
  // awaited. The first starts at once and the rest are pushed to the queue front from last to
  // second. For three handlers this leaves idle[1] then idle[2] in front, in their original order.
  if (event_depth == 0 && handler_queue.empty() && !is_transition(pending_wait)) {
    std::vector<HandlerRef> idle = host.idle_handlers();
    if (!idle.empty()) {
      for (std::size_t i = idle.size(); i-- > 1;) {
        handler_queue.push_front(
            HandlerQueueEntry{QueuedCall{std::move(idle[i].component), std::move(idle[i].handler), {}}, false,
                              event_depth});
      }
      (void)call_handler(idle[0].component, idle[0].handler, {}, host);
    }
  }

  // When every step asks to go on, the tick ends as a yield.
  RunOutcome result = RunOutcome::yield();
  for (std::uint64_t i = 0; i < max_steps_per_tick; ++i) {
    BRV_TRY_ASSIGN(auto step, run(host));
    if (step) {
      result = std::move(*step);
      break;
    }
  }
  left_click = false;
  right_click = false;
  wheel_up = false;
  wheel_down = false;
  clicked_keys.clear();
  return result;
}

StepResult Vm::run(HostInterface& host) {
  step_count = base::saturating_inc(step_count);
  if (halted) return RunOutcome::halted();

  // Priority entries may be taken from the middle of the queue.
  auto prio = std::find_if(handler_queue.begin(), handler_queue.end(),
                           [&](const HandlerQueueEntry& e) { return e.priority && e.depth >= event_depth; });
  // A priority entry is taken from anywhere in the queue, if it belongs to this depth or deeper.
  // It runs before waits are looked at, so it is served even while a wait is pending.
  if (prio != handler_queue.end()) {
    QueuedAction action = std::move(prio->action);
    handler_queue.erase(prio);
    if (auto* c = std::get_if<QueuedCall>(&action)) {
      (void)call_handler(c->component, c->handler, std::move(c->args), host);
    } else if (auto* m = std::get_if<QueuedMenuClose>(&action)) {
      (void)host.menu_item(m->component, MenuItemOp{});
    }
  }

  // Message streams: the first playing one whose window does not hold its text plays one step.
  if (event_depth == 0 && handler_queue.empty() && streams_may_play()) {
    // Runs at depth 0 with an empty queue only. One stream step is played, then nullopt lets the
    // tick run another step.
    for (const auto& [key, stream] : mes_streams) {
      if (!stream.playing) continue;
      auto paused = host.get_prop(stream.obj_name, "textpaused");
      if (paused && paused->to_bool()) continue;
      const std::string playing_key = key;
      BRV_TRY(play_stream(playing_key, host));
      return std::nullopt;
    }
  }

  // The condition of a prepared Wait command is re-evaluated on every step. Once it turns false,
  // the wait ends and ip moves past the command.
  if (pending_wait && cmd_prepared) {
    BRV_TRY_ASSIGN(const Program* program, running_program(host));
    const auto& cmds = program->script.commands;
    if (ip < cmds.size()) {
      if (const auto* w = qrx::body_if<qrx::body::Wait>(cmds[ip].body)) {
        BRV_TRY_ASSIGN(const VmValue v, eval_ops(w->cond.ops, host));
        if (!v.to_bool()) {
          pending_wait.reset();
          cmd_prepared = false;
          ip += 1;
        }
      }
    }
  }
  if (pending_wait) return wait_outcome(*pending_wait);

  // Entries are served from the front while they belong to this depth or deeper. A call that
  // actually starts stops the draining so its handler runs. A refused or failed call moves on to
  // the next entry. An input-wait entry becomes the pending wait and ends the step.
  while (!handler_queue.empty() && handler_queue.front().depth >= event_depth) {
    QueuedAction action = std::move(handler_queue.front().action);
    handler_queue.pop_front();
    if (auto* c = std::get_if<QueuedCall>(&action)) {
      auto started = call_handler(c->component, c->handler, std::move(c->args), host);
      if (started && *started) break;
    } else if (auto* m = std::get_if<QueuedMenuClose>(&action)) {
      (void)host.menu_item(m->component, MenuItemOp{});
    } else {
      const auto& w = std::get<QueuedInputWait>(action);
      pending_wait = PendingWait::input(w.skippable);
      pending_wait->holds_text = w.holds_text;
      return RunOutcome::wait_input();
    }
  }

  BRV_TRY_ASSIGN(const Program* program, running_program(host));
  const auto& cmds = program->script.commands;
  // Running off the end of the program leaves the current frame.
  if (ip >= cmds.size()) return pop_frame();

  const qrx::Command& cmd = cmds[ip];
  const qrx::CommandKind kind = cmd.kind;
  // Skipped commands and comments cost a step but never execute, and they clear cmd_prepared so
  // the next command starts fresh.
  if (cmd.skip || kind == qrx::CommandKind::Comment) {
    ip += 1;
    cmd_prepared = false;
    return std::nullopt;
  }
  const std::uint32_t indent = cmd.indent;
  const bool keep_running = cmd.keep_running;

  const bool was_read = note_step(running_, ip, kind);

  // The flag holds only when the pending branch names this script, ip and indent. The pending
  // branch is cleared in every case, so it affects one step only.
  bool from_failed_branch = false;
  if (pending_branch) {
    from_failed_branch = pending_branch->script == script_path && pending_branch->ip == ip &&
                         pending_branch->indent == indent;
    pending_branch.reset();
  }

  const std::size_t frames_before = frames.size();
  const std::uint64_t ip_before = ip;
  const std::uint8_t depth_before = event_depth;

  // The command runs from the program in place: a command that leaves the script leaves the
  // program in retired_ (see set_running), and the cache never drops one either.
  auto outcome = execute_command(*program, kind, indent, from_failed_branch, was_read, cmd.body, host);
  // Unimplemented errors are counted per message text, with saturation, before the error is passed
  // up.
  if (!outcome) [[unlikely]] {
    if (outcome.error().kind == VmError::Kind::Unimplemented) {
      auto& n = unimplemented_ops[outcome.error().text()];
      n = base::saturating_inc(n);
    }
    return std::unexpected(std::move(outcome.error()));
  }

  // The script changed when script_path no longer names the program the command came from.
  const bool returned = kind == qrx::CommandKind::Exit && frames.size() < frames_before;
  if (!returned && (!same_name(script_path, program->name) || ip != ip_before)) cmd_prepared = false;

  // Inside a handler the command's outcome is used as it stands, and an empty one lets the tick
  // keep stepping.
  if (depth_before != 0) return std::move(*outcome);
  if (*outcome) return std::move(*outcome);
  // Halting, a handler started or queued work each let the next step follow at once.
  if (halted || event_depth != 0 || !handler_queue.empty()) return std::nullopt;

  using K = qrx::CommandKind;
  // Text insertion keeps going while its stream still has to play; Else and loop commands take no
  // time. Save, load and DoEvent always end the tick, even when marked keep_running.
  switch (kind) {
    case K::TextIns:
      if (stream_needs_play(host)) return std::nullopt;
      break;
    case K::Else:
    case K::WhileInit:
    case K::WhileLoop: return std::nullopt;
    case K::GameSave:
    case K::GameLoad:
    case K::DoEvent: return RunOutcome::yield();
    default: break;
  }
  if (keep_running) return std::nullopt;
  return RunOutcome::yield();
}

// Returns false, starting nothing, at the nesting limit or for blank handler text. "script:label"
// is split at the first colon, so " menu.qry : Start " gives "menu.qry" and "Start". An empty
// script part means the running script, and an unknown label starts at command 0. Load errors are
// returned before any state changes.
std::expected<bool, VmError> Vm::call_handler(std::string_view component, std::string_view handler,
                                              std::vector<std::string> args, HostInterface& host) {
  if (event_depth >= kMaxHandlerNesting) return false;
  const std::string_view text = base::trim_white_space(handler);
  if (text.empty()) return false;
  std::string_view script_part = text;
  std::string_view label_part;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    script_part = base::trim_white_space(text.substr(0, colon));
    label_part = base::trim_white_space(text.substr(colon + 1));
  }
  BRV_TRY_ASSIGN(auto program, programs.load(script_part.empty() ? std::string_view(script_path) : script_part, host));
  std::uint64_t start = 0;
  if (!label_part.empty()) start = program->find_label(label_part).value_or(0);

  push_frame(true, std::nullopt);
  sender = std::string(component);
  param_texts = std::move(args);
  // Depth rises only after the frame is pushed, so the new frame runs one level deeper than the
  // code that called it.
  event_depth = static_cast<std::uint8_t>(event_depth + 1);
  set_running(std::move(program));
  ip = start;
  cmd_prepared = false;
  halted = false;
  return true;
}

}  // namespace brv::vm
