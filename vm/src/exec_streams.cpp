// The message and history commands: TextIns leaves a stream of pages for the run step to play,
// TextClr drops it and clears the window; ClrHist, EntryHist and CallHist reset, add to and
// show the backlog.
#include <string>
#include <utility>

#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"
#include "exec_text.h"

namespace brv::vm {

namespace {

// An optional history-name operand: absent or empty gives the main history.
std::expected<std::string, VmError> history_name(Vm& vm, const std::optional<qrx::BrenParser>& e,
                                                 HostInterface& host) {
  // The empty name is the main history, which HistoryTable::reset always creates.
  if (!e || e->ops.empty()) return std::string();
  return eval_text(vm, *e, host);
}

// A start or count operand: values below 1 give 0.
std::expected<std::uint64_t, VmError> at_least_one_or_zero(Vm& vm, const qrx::BrenParser& e, HostInterface& host) {
  BRV_TRY_ASSIGN(const VmValue v, vm.eval_ops(e.ops, host));
  const std::int64_t n = v.to_int();
  // For example, −3 and 0 both give 0, and 5 gives 5.
  return n < 1 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

// The body's layout picks the branch. kind matters only for ClrHist at the end, and was_read is
// only stored on a new stream.
StepResult execute_stream_command(Vm& vm, qrx::CommandKind kind, const qrx::CommandBody& body, bool was_read,
                                  HostInterface& host) {
  namespace b = qrx::body;
  if (const auto* c = qrx::body_if<b::TextIns>(body)) {
    // All operands are evaluated before any host call, so a failing expression leaves the window
    // untouched and ip unchanged.
    BRV_TRY_ASSIGN(std::string window, eval_text(vm, c->object, host));
    BRV_TRY_ASSIGN(const VmValue record, vm.eval_ops(c->record_hist.ops, host));
    BRV_TRY_ASSIGN(const VmValue wait, vm.eval_ops(c->wait_finish.ops, host));
    const bool no_wait = c->no_wait ? eval_optional_condition(vm, c->no_wait->ops, host) : false;
    // Pages split at each return node with a nonzero wait flag. Text with no such node gives one
    // page.
    std::vector<qrx::TpWord> pages = split_tpword_pages(c->text);
    host.clear_message(window);
    (void)host.set_prop(window, "count", VmValue::integer(static_cast<std::int64_t>(pages.size())));
    (void)host.set_prop(window, "index", VmValue::integer(0));
    (void)host.set_prop(window, "textpaused", VmValue::boolean(false));
    (void)host.set_prop(window, "playing", VmValue::boolean(true));
    MesStreamState s;
    s.pages = std::move(pages);
    s.record_hist = record.to_bool();
    s.wait_finish = wait.to_bool();
    s.no_wait = no_wait;
    s.playing = true;
    s.playstart_pending = true;
    s.is_read = was_read;
    std::string key = stream_key(window);
    s.obj_name = std::move(window);
    // An existing stream on the same key is replaced and playback starts over at page 0. "Msg" and
    // " msg" share one key.
    vm.mes_streams.insert_or_assign(std::move(key), std::move(s));
    vm.ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::TextClr>(body)) {
    BRV_TRY_ASSIGN(const std::string window, eval_text(vm, c->object, host));
    // The stream is dropped before the window is cleared, so no later play step writes into the
    // cleared window.
    vm.mes_streams.erase(stream_key(window));
    host.clear_message(window);
    (void)host.set_prop(window, "count", VmValue::integer(0));
    (void)host.set_prop(window, "index", VmValue::integer(0));
    (void)host.set_prop(window, "playing", VmValue::boolean(false));
    (void)host.set_prop(window, "textpaused", VmValue::boolean(false));
    vm.ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::EntryHist>(body)) {
    BRV_TRY_ASSIGN(const std::string window, eval_text(vm, c->object, host));
    BRV_TRY_ASSIGN(const std::string name, history_name(vm, c->expr2, host));
    if (auto v = host.get_prop(window, "text")) {
      std::string text = v->to_text();
      // Empty window text is not recorded. If the history name table is full, push counts the
      // entry as dropped and the result is ignored.
      if (!text.empty()) (void)vm.history.push(name, BacklogEntry{std::nullopt, std::move(text), std::nullopt});
    }
    vm.ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::CallHist>(body)) {
    BRV_TRY_ASSIGN(const std::string window, eval_text(vm, c->object, host));
    // start is a zero-based entry index. With 4 entries, start 2 and count 3 give entries 2 and 3,
    // and a count of 0 gives nothing.
    BRV_TRY_ASSIGN(const std::uint64_t start, at_least_one_or_zero(vm, c->expr2, host));
    BRV_TRY_ASSIGN(const std::uint64_t count, at_least_one_or_zero(vm, c->expr3, host));
    // expr4 is never evaluated.
    BRV_TRY_ASSIGN(const std::string name, history_name(vm, c->expr5, host));
    std::string text;
    bool first = true;
    for (const BacklogEntry& e : vm.history.entries(name, start, count)) {
      // Entries are joined by line feeds, with none after the last one.
      if (!first) text += '\n';
      first = false;
      text += e.text;
    }
    // The window is cleared before the append. If the append fails, the window stays empty and ip
    // does not advance.
    host.clear_message(window);
    BRV_TRY(host.append_message_text(window, text, false));
    vm.ip += 1;
    return std::nullopt;
  }
  // Any other kind reaching this point only advances ip.
  if (kind == qrx::CommandKind::ClrHist) vm.history.reset();
  vm.ip += 1;
  return std::nullopt;
}

}  // namespace brv::vm
