// Vm: the script interpreter object — where the scripts are, what they wait for and what they
// remember — with its variable store, system variables, clock and waits, and the evaluation of
// compiled expressions. Every effect outside the VM goes through the HostInterface passed to
// each operation. The run loop, event dispatch, message streams, calls and the command
// executor build on these members.
//
// Variable lookup: argument bindings first, then the local scopes innermost first, then the
// global slots, then the system-variable map. Names are exact bytes. Alias chains are followed
// to any length; a chain that comes back to a name already visited fails with
// UndefinedVariable naming the variable asked for, never loops. Slot look-ups by name go
// through a small cache that holds while no slot map gains or loses a name (see
// slot_layout_version); an evaluated operation keeps the slots of its target and first two
// operands beside it (qrx::ResolvedOperands) under the same rule.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brenvoria/qrx/expr.h"
#include "brenvoria/vm/builtins.h"
#include "brenvoria/vm/calc.h"
#include "brenvoria/vm/db.h"
#include "brenvoria/vm/diag.h"
#include "brenvoria/vm/error.h"
#include "brenvoria/vm/history.h"
#include "brenvoria/vm/host.h"
#include "brenvoria/vm/mes_stream.h"
#include "brenvoria/vm/program.h"
#include "brenvoria/vm/save_state.h"
#include "brenvoria/vm/value.h"
#include "brenvoria/vm/vars.h"

namespace brv::vm {

// What the VM waits for. Ms and Transition are counted down by the clock.
struct PendingWait {
  enum class Kind : std::uint8_t { Ms = 0, Input = 1, Transition = 2, Media = 3 };
  Kind kind = Kind::Input;
  std::uint32_t ms = 0;  // Ms, Transition: milliseconds left
  std::string name;      // Media: the component name
  bool skippable = false;
  // Input: the wait of a message page's end. Message streams play on during other input
  // waits, but not during this one, so the next page waits for the input.
  bool holds_text = false;

  [[nodiscard]] static PendingWait wait_ms(std::uint32_t ms, bool skippable) { return {Kind::Ms, ms, {}, skippable}; }
  [[nodiscard]] static PendingWait input(bool skippable) { return {Kind::Input, 0, {}, skippable}; }
  [[nodiscard]] static PendingWait transition(std::uint32_t ms, bool skippable) {
    return {Kind::Transition, ms, {}, skippable};
  }
  [[nodiscard]] static PendingWait media(std::string name, bool skippable) {
    return {Kind::Media, 0, std::move(name), skippable};
  }
  bool operator==(const PendingWait&) const = default;
};

// One saved caller of a script call or event-handler call.
struct CallFrame {
  std::string script_name;
  std::uint64_t ip = 0;  // the return position
  bool cmd_prepared = false;
  std::vector<std::string> param_texts;
  VmValue result_register;
  std::string sender;
  std::string sel_str;
  std::int32_t sel_index = -1;
  bool from_event = false;
  std::optional<std::string> result_var;      // Call only
  std::optional<PendingWait> saved_wait;      // event-handler calls only
  std::optional<VarSlot> saved_result_slot;   // the global "@Result" slot, removed while called
};

// Actions waiting in the handler queue.
struct QueuedCall {
  std::string component;
  std::string handler;
  std::vector<std::string> args;
};
struct QueuedInputWait {
  bool skippable = false;
  bool holds_text = false;  // queued by a message page's end (see PendingWait)
};
struct QueuedMenuClose {
  std::string component;
};
using QueuedAction = std::variant<QueuedCall, QueuedInputWait, QueuedMenuClose>;

struct HandlerQueueEntry {
  QueuedAction action;
  bool priority = false;
  std::uint8_t depth = 0;  // event_depth when queued
};

// Why running stops for this tick.
struct RunOutcome {
  enum class Kind : std::uint8_t { Halted = 0, WaitMs = 1, WaitInput = 2, WaitTransition = 3, WaitMedia = 4, Yield = 5 };
  Kind kind = Kind::Halted;
  std::uint32_t ms = 0;  // WaitMs: the time left
  std::string name;      // WaitMedia: the component name

  [[nodiscard]] static RunOutcome halted() { return {Kind::Halted, 0, {}}; }
  [[nodiscard]] static RunOutcome wait_ms(std::uint32_t ms) { return {Kind::WaitMs, ms, {}}; }
  [[nodiscard]] static RunOutcome wait_input() { return {Kind::WaitInput, 0, {}}; }
  [[nodiscard]] static RunOutcome wait_transition() { return {Kind::WaitTransition, 0, {}}; }
  [[nodiscard]] static RunOutcome wait_media(std::string name) { return {Kind::WaitMedia, 0, std::move(name)}; }
  [[nodiscard]] static RunOutcome yield() { return {Kind::Yield, 0, {}}; }
  bool operator==(const RunOutcome&) const = default;
};

// A run step's or command's result: none means go on.
using StepResult = std::expected<std::optional<RunOutcome>, VmError>;

// Set by a failed if-chain branch.
struct PendingBranch {
  std::string script;
  std::uint64_t ip = 0;
  std::uint32_t indent = 0;
};

class Vm {
 public:
  Vm(std::uint64_t max_call_depth, std::uint64_t max_steps_per_tick);

  // ---- Position and frames ----
  std::string script_path;
  std::uint64_t ip = 0;
  std::vector<CallFrame> frames;  // innermost last
  std::vector<std::string> param_texts;

  // ---- System-variable texts and members ----
  std::string sender, sel_str, active_compo, cursor, title;
  std::int32_t sel_index = -1;
  std::int32_t text_delay = 20;
  bool sound_on = true, full_screen = false, cg_dither = false;
  VmValue result_register = VmValue::integer(0);
  VmValue scratch;  // "@Temp"

  // ---- Input state ----
  std::set<std::uint32_t> held_keys, clicked_keys;
  std::int32_t mouse_x = 0, mouse_y = 0;
  bool left_click = false, right_click = false, left_held = false, right_held = false;
  bool wheel_up = false, wheel_down = false, key_repeat = false;

  // ---- Variable store ----
  std::vector<SlotMap> local_scopes;  // innermost last
  std::vector<std::vector<std::pair<std::string, VarSlot>>> var_stack;
  std::vector<ArgBinding> arg_bindings;
  SlotMap global_slots;
  std::map<std::string, VmValue, NameLess> system_vars;

  // ---- Running state ----
  std::deque<HandlerQueueEntry> handler_queue;
  std::optional<PendingBranch> pending_branch;
  std::optional<PendingWait> pending_wait;
  ProgramCache programs;
  std::uint64_t max_call_depth;
  std::uint64_t max_steps_per_tick;
  std::uint64_t clock_ms = 0;
  std::uint64_t update_count = 0;
  HistoryTable history;
  std::map<std::string, std::uint64_t, std::less<>> unimplemented_ops;
  bool cmd_prepared = false;
  bool halted = true;
  std::uint8_t event_depth = 0;
  RecentOpRing recent_ops;        // the last kRecentOpsCapacity commands started, oldest first
  ReadPositions read_positions;   // by read_position_key
  DbState db;                      // the data tables (not part of the saved state)
  bool advance_requested = false;  // the session asks a paused message text to go on
  std::uint64_t step_count = 0;    // run steps performed, saturating

  // ---- Message streams and components ----
  std::map<std::string, MesStreamState> mes_streams;  // by stream_key
  // Cabinet name as given -> member names of its last successful save (not saved).
  std::map<std::string, std::vector<std::string>> cabinet_records;

  // One play step of the stream under the key (it must be there).
  std::expected<void, VmError> play_stream(const std::string& key, HostInterface& host);
  // The text on screen rests: some stream is not playing, or its window holds its text.
  bool any_text_paused(HostInterface& host);
  // Keeps the streams in step after the host accepted a property change: a new "name" moves
  // the window's stream, a new "index" restarts it at that page. Never fails.
  void set_component_property(std::string_view component, std::string_view prop, const VmValue& value,
                              HostInterface& host);
  // Deletes a component with its descendants: drops its stream, then the streams of every
  // window the delete removed. A stream whose window did not exist yet stays.
  void delete_component(std::string_view component, HostInterface& host);

  // ---- Tick and run loop ----
  // Dispatches the host's pending events, runs the wheel and idle handlers, then up to
  // max_steps_per_tick run steps. Reaching the step limit yields; it is not an error.
  std::expected<RunOutcome, VmError> tick(HostInterface& host);
  // One run step.
  StepResult run(HostInterface& host);
  // Starts an event handler as a call; false when refused (nested 3 deep, or an empty text).
  std::expected<bool, VmError> call_handler(std::string_view component, std::string_view handler,
                                            std::vector<std::string> args, HostInterface& host);
  // A message stream wants playing before the run step may yield.
  bool stream_needs_play(HostInterface& host);
  // The pending wait lets message streams play: none, or an input wait not held by a page end.
  [[nodiscard]] bool streams_may_play() const noexcept {
    return !pending_wait || (pending_wait->kind == PendingWait::Kind::Input && !pending_wait->holds_text);
  }
  // One input event; the input dispatch gives each kind its handlers.
  std::expected<void, VmError> dispatch_input_event(const VmEvent& event, HostInterface& host);
  // Executes one command of the program; the command moves ip itself. The body is read in place:
  // the program stays alive while it runs (see running_program).
  StepResult execute_command(const Program& program, qrx::CommandKind kind, std::uint32_t indent,
                             bool from_failed_branch, bool was_read, const qrx::CommandBody& body,
                             HostInterface& host);
  // Drops pending Transition waits, the VM's and every frame's.
  void clear_transition_waits();
  // Forgets held keys and held buttons (the host lost the input focus).
  void clear_held_input();

  // ---- Calc ----
  // Evaluates a parsed Calc tree.
  std::expected<VmValue, VmError> call_calc_builtin(HostInterface& host, const CalcExpr& expr);
  // The Calc builtin's work: the text repaired, parsed and evaluated.
  std::expected<VmValue, VmError> eval_calc_text(std::string_view text, HostInterface& host);
  std::uint32_t calc_nesting = 0;  // Calc nodes being evaluated, re-entry included

  // ---- Calls and returns ----
  void push_frame(bool from_event, std::optional<std::string> result_var);
  StepResult pop_frame();

  // ---- Diagnostics ----
  void push_recent_op(std::string_view script, std::uint64_t at, qrx::CommandKind kind);
  [[nodiscard]] bool is_position_read(std::string_view script, std::uint64_t at) const;
  void mark_position_read(std::string_view script, std::uint64_t at);
  // The story's script and position: while an event handler runs (event_depth not 0), those of
  // the oldest call frame an event call pushed; otherwise, or without one, the current ones.
  [[nodiscard]] std::pair<std::string_view, std::uint64_t> story_position() const;
  // "page={}:{} story={}:{} stack=[{}] recent_ops=[{}]".
  [[nodiscard]] std::string fault_context() const;
  // Up to n texts of the message commands ahead of the current position in the cached program
  // (at most 96 commands, stopping at a Jump, Call or Exit), trimmed, each holding a letter,
  // without repeats; never loads a script. The session asks translations for them ahead of time.
  [[nodiscard]] std::vector<std::string> upcoming_texts(std::uint64_t n) const;

  // ---- Saved state ----
  // The saved state of the VM with the runtime's snapshot from the host; the VM is only read.
  std::expected<VmSaveState, VmError> snapshot_state(HostInterface& host) const;
  // Puts a saved state back, the runtime's snapshot first: its failure leaves the VM as it was.
  std::expected<void, VmError> restore_state(const VmSaveState& state, HostInterface& host);

  // ---- Entering a script, clock and waits ----
  // Loads the script and starts it at ip; drops the call frames with their local scopes, the
  // handler queue, the message streams and the pending wait, and sets the handler depth to 0.
  // A load failure changes nothing.
  std::expected<void, VmError> enter_script(HostInterface& host, std::string_view name, std::uint64_t ip);
  void advance_clock(std::uint32_t elapsed_ms);
  void skip_wait();
  void force_skip();

  // The program that script_path names. The Vm keeps the one it ran last beside the name and
  // asks the cache only when the name changed since (a call, a return, a jump, a load).
  std::expected<const Program*, VmError> running_program(HostInterface& host);
  // Makes the program the running one: script_path becomes its name.
  void set_running(std::shared_ptr<const Program> program);

  // The value of one command operand.
  std::expected<VmValue, VmError> param_value(const qrx::Param& param, HostInterface& host);
  // The value of a variable operand by name: a system variable for "@" names, else the
  // variable, else the host's variable of that name, else Null. Calc texts read names this way.
  std::expected<VmValue, VmError> variable_value(std::string_view name, HostInterface& host);

  // ---- Variables ----
  [[nodiscard]] const VarSlot* find_var_slot(std::string_view name) const;
  [[nodiscard]] VarSlot* find_var_slot_mut(std::string_view name);
  [[nodiscard]] std::optional<VmValue> read_variable(std::string_view name) const;
  [[nodiscard]] std::expected<VmValue, VmError> read_alias(std::string_view name,
                                                           std::span<const std::uint64_t> indices) const;
  std::expected<void, VmError> assign_variable(std::string_view name, VmValue value);
  std::expected<void, VmError> assign_element(std::string_view name, std::span<const std::uint64_t> indices,
                                              VmValue value);
  void declare_variable(std::string_view name, std::uint8_t var_type, std::uint8_t scope, VmValue initial);
  bool delete_variable(std::string_view name);
  void bind_argument(std::string_view name, BindingTarget target);
  void reset_auto_delete();
  void reset_variables();

  // ---- System variables ----
  std::expected<VmValue, VmError> read_system_var(std::string_view name, std::span<const std::int64_t> indexes,
                                                  HostInterface& host);
  std::expected<void, VmError> write_system_var(std::string_view name, VmValue value);

  // ---- Expressions and builtins ----
  std::expected<VmValue, VmError> eval_ops(std::span<const qrx::OpeData> ops, HostInterface& host);
  // Unknown ids fail with Unimplemented "unknown builtin id {id}"; builtins not provided yet
  // fail with Unimplemented "builtin {name}".
  std::expected<VmValue, VmError> call_builtin(std::uint8_t id, std::span<const BuiltinArg> args, HostInterface& host);

 private:
  // Operand `param` of an evaluation: a pointer into the variable store for variables and
  // temporaries (read in place), else into `made`, where the value was made.
  std::expected<const VmValue*, VmError> operand_ref(const qrx::Param& param, VmValue& made, HostInterface& host);
  // Operand k of the operation, read as operand_ref reads it; for the first two operands a
  // variable is read through the slot resolved for the operation, unless a binding of a
  // variable's own name (`named_bindings`) may hide it.
  std::expected<const VmValue*, VmError> operand_at(const qrx::OpeData& d, std::size_t k, bool named_bindings,
                                                    VmValue& made, HostInterface& host);
  // The operation's resolved slots (see qrx::ResolvedOperands): its target (any name but a
  // temporary's, as find_var_slot finds it) and its first two operands (variables whose names
  // are neither temporaries nor "@" names), null where there is none. Resolved again whenever
  // this Vm did not resolve them or the slot layout moved since.
  const qrx::ResolvedOperands& resolved_operands(const qrx::OpeData& d) const {
    const qrx::ResolvedOperands& r = d.resolved;
    if (r.owner == this && r.stamp == slot_layout_version.load(std::memory_order_relaxed)) return r;
    return resolve_operands(d);
  }
  const qrx::ResolvedOperands& resolve_operands(const qrx::OpeData& d) const;
  // read_variable of the temporary "____arg", whose slot (there is rarely one) is looked up
  // once per slot layout.
  std::optional<VmValue> read_arg_temp() const;
  // Stores an operation's result in its target, as write_system_var does.
  std::expected<void, VmError> store_result(const qrx::OpeData& d, bool named_bindings, VmValue& result);

  // The recent-operations ring and the read positions for one started command; true when the
  // position had been read before.
  bool note_step(const std::shared_ptr<const Program>& program, std::uint64_t at, qrx::CommandKind kind);

  // The program of script_path while running_->name equals it. The program a step leaves is
  // kept in retired_, so the step can finish reading the command it runs.
  std::shared_ptr<const Program> running_;
  std::shared_ptr<const Program> retired_;
  // What note_step looked up for the program it saw last.
  struct StepNotes {
    std::shared_ptr<const Program> program;
    IntervalSet* reads = nullptr;
    std::uint64_t reads_generation = 0;
    std::uint32_t script = 0;
  };
  StepNotes step_notes_;

  // Name lookups of find_var_slot, found or not, by a hash of the name: an entry holds while
  // slot_layout_version has not moved since it was filled.
  struct SlotCacheEntry {
    std::string name;
    const VarSlot* slot = nullptr;
    std::uint64_t version = UINT64_MAX;
  };
  static constexpr std::size_t kSlotCacheBits = 8;
  mutable std::array<SlotCacheEntry, std::size_t{1} << kSlotCacheBits> slot_cache_;
  [[nodiscard]] const VarSlot* find_var_slot_uncached(std::string_view name) const;
  // What read_arg_temp found for "____arg", for this Vm (a copy must look again) and the slot
  // layout version it saw.
  mutable const VarSlot* arg_temp_slot_ = nullptr;
  mutable std::uint64_t arg_temp_stamp_ = UINT64_MAX;
  mutable const Vm* arg_temp_owner_ = nullptr;

  // A chain without a cycle passes each binding at most once, so more hops than bindings
  // means the chain came back to a name it had visited.
  bool alias_cycle(std::size_t hops) const noexcept { return hops > arg_bindings.size(); }
  const ArgBinding* find_binding(std::string_view name) const {
    for (const auto& b : arg_bindings) {
      if (same_name(b.name, name)) return &b;
    }
    return nullptr;
  }
  ArgBinding* find_binding_mut(std::string_view name) {
    for (auto& b : arg_bindings) {
      if (same_name(b.name, name)) return &b;
    }
    return nullptr;
  }
};

// Bool of a comparison operator applied to a and b, in the domain a's kind chooses.
[[nodiscard]] std::expected<VmValue, VmError> compare_values(qrx::Operator op, const VmValue& a, const VmValue& b);

// The truth of an evaluation; an error counts as true.
[[nodiscard]] bool eval_condition_or_true(Vm& vm, std::span<const qrx::OpeData> ops, HostInterface& host);
// False for an empty list; otherwise the truth of the evaluation, an error counting as false.
[[nodiscard]] bool eval_optional_condition(Vm& vm, std::span<const qrx::OpeData> ops, HostInterface& host);

}  // namespace brv::vm
