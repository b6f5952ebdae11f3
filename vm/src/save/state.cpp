// The VM's saved state: its records described once for both JSON roads, the depth check both
// writers run, and Vm::snapshot_state / Vm::restore_state.
#include "brenvoria/vm/save_state.h"

#include <array>
#include <utility>

#include "brenvoria/base/json_io.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/save_json.h"
#include "brenvoria/vm/vm.h"
#include "save/records.h"

namespace brv::vm::save {

// The second text of each record info names the array form, and its count equals the members
// described for it below: three here (speaker, text, voice_asset), five for a frame, eleven for a
// message stream and nine for the whole state.
inline constexpr base::JsonRecordInfo kBacklogInfo{"struct BacklogEntry", "struct BacklogEntry with 3 elements"};
inline constexpr base::JsonRecordInfo kFrameInfo{"struct CallFrameSnapshot",
                                                 "struct CallFrameSnapshot with 5 elements"};
inline constexpr base::JsonRecordInfo kStreamInfo{"struct MesStreamState", "struct MesStreamState with 11 elements"};
inline constexpr base::JsonRecordInfo kStateInfo{"struct VmSaveState", "struct VmSaveState with 9 elements"};
// A map member written only when it holds something; readers always look for it.
template <class Io, class M, class Map>
void member_unless_empty(M& m, std::string_view name, Map& map) {
  // On the reading road the member is always registered, with an empty map given to json_defaulted
  // as its default, so a save written without the key still fits the description.
  if constexpr (Io::kReads) {
    m(name, base::json_defaulted(map, std::remove_const_t<Map>{}));
  } else {
    // Writers leave the key out when the map is empty. remove_const_t is needed because Map is
    // deduced const when a const record is written, and the default must be a plain map value.
    if (!map.empty()) m(name, base::json_defaulted(map, std::remove_const_t<Map>{}));
  }
}

}  // namespace brv::vm::save

namespace brv::base {

template <>
struct JsonDescribe<vm::BacklogEntry> {
  // One visit serves both roads: E is deduced const when writing and mutable when reading, and
  // Io::kReads tells the two apart where they must differ.
  template <class Io, class E>
  static void visit(Io& io, E& e) {
    io.record(vm::save::kBacklogInfo, [&](auto& m) {
      m("speaker", e.speaker);
      m("text", e.text);
      m("voice_asset", e.voice_asset);
    });
  }
};

template <>
struct JsonDescribe<vm::CallFrameSnapshot> {
  template <class Io, class F>
  static void visit(Io& io, F& f) {
    io.record(vm::save::kFrameInfo, [&](auto& m) {
      m("script_path", f.script_path);
      // ip goes through json_usize, the same wrapper the slot dimensions use, rather than being
      // passed as the raw field.
      m("ip", json_usize(f.ip));
      m("locals", f.locals);
      // Io is given explicitly because member_unless_empty cannot deduce it; only m, the name and
      // the map are passed as arguments.
      vm::save::member_unless_empty<Io>(m, "local_slots", f.local_slots);
      // A frame without result_var reads back as an empty optional.
      m("result_var", json_defaulted(f.result_var, std::optional<std::string>{}));
    });
  }
};

template <>
struct JsonDescribe<vm::MesStreamState> {
  template <class Io, class S>
  static void visit(Io& io, S& s) {
    io.record(vm::save::kStreamInfo, [&](auto& m) {
      m("obj_name", s.obj_name);
      m("pages", s.pages);
      // Positions within the stream's pages are carried as usize through json_usize, as ip is for
      // frames.
      m("page_index", json_usize(s.page_index));
      m("node_cursor", json_usize(s.node_cursor));
      m("record_hist", s.record_hist);
      m("wait_finish", s.wait_finish);
      m("no_wait", s.no_wait);
      m("playing", s.playing);
      m("playstart_pending", s.playstart_pending);
      m("page_text_accum", s.page_text_accum);
      m("is_read", s.is_read);
    });
  }
};

template <>
struct JsonDescribe<vm::VmSaveState> {
  template <class Io, class S>
  static void visit(Io& io, S& s) {
    io.record(vm::save::kStateInfo, [&](auto& m) {
      m("version", s.version);
      m("frames", s.frames);
      m("globals", s.globals);
      // global_slots and mes_streams use member_unless_empty, so an empty map produces no key; the
      // other members are always written.
      vm::save::member_unless_empty<Io>(m, "global_slots", s.global_slots);
      m("system_vars", s.system_vars);
      m("backlog", s.backlog);
      m("host_blob", s.host_blob);
      // cmd_prepared reads as false when the key is absent.
      m("cmd_prepared", json_defaulted(s.cmd_prepared, false));
      vm::save::member_unless_empty<Io>(m, "mes_streams", s.mes_streams);
    });
  }
};

}  // namespace brv::base

namespace brv::vm {
namespace {

using base::JsonError;

// Every value of the document, read back inside a save record, must stay within the reader's
// nesting limit. `levels` counts the objects and arrays around the value.
std::expected<void, JsonError> check_values(const auto& map, std::uint32_t levels) {
  // Each value is checked against the same level count, because the caller has already counted the
  // map's own object in levels.
  for (const auto& [name, value] : map) BRV_TRY(check_vm_value_json_depth(value, levels));
  return {};
}
std::expected<void, JsonError> check_slots(const SlotMap& slots, std::uint32_t levels) {
  // map > slot record > data array > value
  for (const auto& [name, slot] : slots) {
    // Example: global slots come in at kDoc + 1, so each of their data values is checked with kDoc
    // + 3 outer levels.
    for (const auto& value : slot.data) BRV_TRY(check_vm_value_json_depth(value, levels + 2));
  }
  return {};
}
std::expected<void, JsonError> check_depth(const VmSaveState& s) {
  // With K standing for kSaveRecordLevels, globals and system_vars values are checked at K + 2 and
  // frame locals at K + 4; slot data values sit two levels deeper than their map: K + 4 for global
  // slots, K + 6 for local ones.
  constexpr std::uint32_t kDoc = kSaveRecordLevels + 1;  // the document's object
  constexpr std::uint32_t kFrame = kDoc + 2;             // frames array > frame object
  // Every frame is checked, the current one included, since snapshot_state stores the current
  // position as the last frame.
  for (const auto& f : s.frames) {
    BRV_TRY(check_values(f.locals, kFrame + 1));
    BRV_TRY(check_slots(f.local_slots, kFrame + 1));
  }
  BRV_TRY(check_values(s.globals, kDoc + 1));
  BRV_TRY(check_slots(s.global_slots, kDoc + 1));
  BRV_TRY(check_values(s.system_vars, kDoc + 1));
  return {};
}

// Rough text sizes of the parts the size hint does not count exactly.
constexpr std::size_t kHintPerRecord = 64;
constexpr std::size_t kHintPerValue = 48;
constexpr std::size_t kHintPerPage = 1024;

// A slot with no data yields a default VmValue, the same Null value a bare "Null" reads back as.
VmValue first_element(const VarSlot& slot) { return slot.data.empty() ? VmValue() : slot.data.front(); }

// Builds the plain-value view saved alongside the slots: each name maps to its slot's first
// element, so an array slot with data [7, 8, 9] shows only 7 here.
VmValue::StructData first_elements(const SlotMap& scope) {
  VmValue::StructData out;
  for (const auto& [name, slot] : scope) out.emplace(name, first_element(slot));
  return out;
}

// Slots rebuilt from single values (saves that hold only the values).
SlotMap slots_from_values(const VmValue::StructData& values, VarScope scope) {
  // Each value becomes a scalar slot whose var_type comes from var_type_for_value and whose scope
  // is the one given. Names are unique in the source map, so insert_or_assign never overwrites
  // here.
  SlotMap out;
  for (const auto& [name, value] : values) {
    out.insert_or_assign(name, VarSlot::scalar(static_cast<std::uint8_t>(var_type_for_value(value)),
                                               static_cast<std::uint8_t>(scope), value));
  }
  return out;
}

SlotMap scope_from_frame(const CallFrameSnapshot& f) {
  // A frame's slot map wins whenever it holds anything; otherwise its plain locals are turned into
  // Local slots.
  if (!f.local_slots.empty()) return f.local_slots;
  return slots_from_values(f.locals, VarScope::Local);
}

}  // namespace

// Maps a top-level member name to its index in the order of the VmSaveState description above, and
// returns 9 (the table's size) for any other name; the table has to stay in step with that
// description.
std::size_t match_vm_save_state_field(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kFields = {
      "version", "frames", "globals", "global_slots", "system_vars", "backlog", "host_blob", "cmd_prepared",
      "mes_streams"};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i] == name) return i;
  }
  return kFields.size();
}

std::expected<std::string, JsonError> VmSaveState::write_json() const {
  // The depth check runs before any text is built, so a state too deep for the reader yields an
  // error and no text.
  BRV_TRY(check_depth(*this));
  std::string out;
  // Reserving text_size_hint bytes up front spares the single write from reallocating whenever the
  // hint is large enough.
  out.reserve(text_size_hint());
  base::json_write_text(*this, out);
  // The finished size is checked after writing, so an oversized document is refused even though it
  // was built.
  BRV_TRY(base::check_json_document_size(out.size()));
  return out;
}

std::expected<VmSaveState, JsonError> VmSaveState::read_json(std::string_view text) {
  base::JsonTextReader r(text);
  // The size check comes before any parsing. r.finish() runs after the state is read, and an error
  // from either takes the place of the state.
  BRV_TRY(r.check_size());
  BRV_TRY_ASSIGN(auto state, base::json_read_text<VmSaveState>(r));
  BRV_TRY(r.finish());
  return state;
}

std::expected<VmSaveState, JsonError> VmSaveState::read_record_member_json(base::JsonTextReader& r) {
  // Reads the state as one member of an enclosing document through the value form of the reader.
  // Neither the size check nor finish runs here, since r belongs to the read of that document.
  return base::json_read_text<VmSaveState>(r, base::JsonTextForms::ValueReader);
}

std::expected<base::JsonValue, JsonError> VmSaveState::to_json_value() const {
  // Same depth check as write_json, run before the value tree is built.
  BRV_TRY(check_depth(*this));
  return base::json_build(*this);
}

std::expected<void, JsonError> VmSaveState::append_sorted_json(std::string& out, std::uint32_t outer_levels) const {
  BRV_TRY(check_depth(*this));
  // start marks where the caller's existing text ends, so a failure can cut the output back to it.
  const std::size_t start = out.size();
  out.reserve(start + text_size_hint());
  const std::uint32_t depth = base::json_write_sorted_text(*this, out);
  // The first test keeps kJsonMaxDepth - outer_levels from wrapping below zero. After that, the
  // written depth plus the levels already open must not exceed kJsonMaxDepth; otherwise the
  // appended text is removed and out is left as it was.
  if (outer_levels >= base::kJsonMaxDepth || depth > base::kJsonMaxDepth - outer_levels) {
    out.resize(start);
    return std::unexpected(JsonError::bare("recursion limit exceeded"));
  }
  return {};
}

std::size_t VmSaveState::text_size_hint() const {
  // A byte is written as at most three digits and a comma; pages reserved and never written
  // are never touched.
  std::size_t size = 2 + host_blob.size() * 4;
  for (const auto& e : backlog) {
    size += e.text.size() + kHintPerRecord;
    if (e.speaker) size += e.speaker->size();
    if (e.voice_asset) size += e.voice_asset->size();
  }
  // Each global slot is counted as two values, against one for each plain value; frames below
  // weigh their local slots the same way.
  size += (globals.size() + system_vars.size() + global_slots.size() * 2) * kHintPerValue;
  for (const auto& f : frames) {
    size += kHintPerRecord + f.script_path.size() + (f.locals.size() + f.local_slots.size() * 2) * kHintPerValue;
  }
  for (const auto& [key, s] : mes_streams) {
    // Pages are counted at a flat kHintPerPage each, however much they hold.
    size += kHintPerRecord + s.page_text_accum.size() + s.pages.size() * kHintPerPage;
  }
  return size + kHintPerRecord;
}

std::expected<VmSaveState, JsonError> VmSaveState::from_json_value(const base::JsonValue& v) {
  return base::json_read_value<VmSaveState>(v);
}

std::expected<VmSaveState, VmError> Vm::snapshot_state(HostInterface& host) const {
  VmSaveState s;
  // The snapshot holds n + 1 frames: one per call frame on the stack, then the current script and
  // ip as the last entry, which carries no result_var.
  const std::size_t n = frames.size();
  s.frames.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    CallFrameSnapshot f;
    if (i < n) {
      f.script_path = frames[i].script_name;
      f.ip = frames[i].ip;
      f.result_var = frames[i].result_var;
    } else {
      f.script_path = script_path;
      f.ip = ip;
    }
    // local_scopes is indexed like the frames; a position with no scope gets empty locals and
    // empty slots.
    if (i < local_scopes.size()) {
      f.local_slots = local_scopes[i];
      // Both forms are stored, the full slots and the first-element view, so either form can bring
      // the locals back.
      f.locals = first_elements(local_scopes[i]);
    }
    s.frames.push_back(std::move(f));
  }
  s.globals = first_elements(global_slots);
  s.global_slots = global_slots;
  s.system_vars = system_vars;
  // The backlog is the history under the empty name; when there is none, the backlog stays empty.
  if (const History* h = history.find("")) s.backlog = h->entries;
  // A failing host snapshot ends the whole snapshot with that error.
  BRV_TRY_ASSIGN(s.host_blob, host.save_host_snapshot());
  s.cmd_prepared = cmd_prepared;
  s.mes_streams = mes_streams;
  s.version = 1;
  return s;
}

std::expected<void, VmError> Vm::restore_state(const VmSaveState& state, HostInterface& host) {
  // The host is restored first; if that fails, nothing in the VM has been touched yet.
  BRV_TRY(host.restore_host_snapshot(state.host_blob));

  // Status variables outlast runs: the live ones stay over those of the save.
  std::vector<std::pair<std::string, VarSlot>> status;
  // Status slots are copied out before global_slots is replaced.
  for (const auto& [name, slot] : global_slots) {
    if (slot.scope == static_cast<std::uint8_t>(VarScope::Status)) status.emplace_back(name, slot);
  }
  // A save without slot data falls back to its plain globals, rebuilt as Global-scope scalar
  // slots.
  global_slots = state.global_slots.empty() ? slots_from_values(state.globals, VarScope::Global) : state.global_slots;
  // Example: a live Status slot "x" holding 5 and a saved "x" holding 3 leave "x" at 5, with the
  // live slot's scope and dimensions.
  for (auto& [name, slot] : status) global_slots.insert_or_assign(std::move(name), std::move(slot));

  system_vars = state.system_vars;
  // The saved backlog replaces the history under the empty name, in its saved order.
  history.reset();
  for (const auto& e : state.backlog) history.push("", e);

  // Every frame goes, those of handlers with them: a load from a handler leaves no handler
  // running, so message streams and idle handlers run again.
  frames.clear();
  handler_queue.clear();
  local_scopes.clear();
  event_depth = 0;
  // An empty frame list leaves script_path, ip and halted as they were, with no frames and no
  // local scopes.
  if (!state.frames.empty()) {
    const std::size_t last = state.frames.size() - 1;
    // Every frame but the last becomes a call frame with an integer 0 result register. Each one
    // always gets a local scope, which keeps local_scopes aligned with frames.
    for (std::size_t i = 0; i < last; ++i) {
      const CallFrameSnapshot& f = state.frames[i];
      CallFrame frame;
      frame.script_name = f.script_path;
      frame.ip = f.ip;
      frame.result_var = f.result_var;
      frame.result_register = VmValue::integer(0);
      frames.push_back(std::move(frame));
      local_scopes.push_back(scope_from_frame(f));
    }
    const CallFrameSnapshot& cur = state.frames[last];
    // The current level gets a scope only when the save holds slots or locals for it; an empty one
    // adds none.
    if (!cur.local_slots.empty() || !cur.locals.empty()) local_scopes.push_back(scope_from_frame(cur));
    script_path = cur.script_path;
    ip = cur.ip;
    // halted is cleared so the VM runs on from the restored position.
    halted = false;
  }
  cmd_prepared = state.cmd_prepared;
  mes_streams = state.mes_streams;
  // Any wait pending at the time of the load is dropped.
  pending_wait.reset();
  return {};
}

}  // namespace brv::vm
