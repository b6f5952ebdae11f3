// The Vm object: construction, entering a script, the clock and the waits, operand values,
// system variables and the builtin dispatcher.
#include "brenvoria/vm/vm.h"

#include <unordered_map>

#include <fmt/format.h>

#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "builtins/table.h"

namespace brv::vm {

Vm::Vm(std::uint64_t max_call_depth_, std::uint64_t max_steps_per_tick_)
    : max_call_depth(max_call_depth_), max_steps_per_tick(max_steps_per_tick_) {}

// Loads the named program through the program cache first, so a failed load is passed up by
// BRV_TRY_ASSIGN before any state below is reset. On success it resets execution to run the new
// program from start_ip.
std::expected<void, VmError> Vm::enter_script(HostInterface& host, std::string_view name, std::uint64_t start_ip) {
  BRV_TRY_ASSIGN(auto program, programs.load(name, host));
  set_running(std::move(program));
  // The offset is set after set_running because it indexes into the newly installed program.
  ip = start_ip;
  // A command prepared or a halt left by the previous script must not carry over into the new one.
  cmd_prepared = false;
  halted = false;
  // Any wait left by the previous script is dropped, so the new one starts running at once.
  pending_wait.reset();
  // Frames and local scopes are pushed and dropped together; dropping one without the other
  // would leave a later return restoring the wrong scope.
  frames.clear();
  local_scopes.clear();
  // Event nesting, queued handlers and message streams are reset too, so nothing queued by the old
  // script runs inside the new one.
  event_depth = 0;
  handler_queue.clear();
  mes_streams.clear();
  return {};
}

// Returns the cached program while its name still matches script_path under same_name. When the
// names differ, it reloads by script_path. Changing script_path alone is therefore enough for the
// next call to switch programs.
std::expected<const Program*, VmError> Vm::running_program(HostInterface& host) {
  if (running_ && same_name(running_->name, script_path)) [[likely]] return running_.get();
  BRV_TRY_ASSIGN(auto program, programs.load(script_path, host));
  // The displaced program moves into retired_ rather than being destroyed. A pointer returned by
  // an earlier call stays valid until the next switch overwrites retired_.
  retired_ = std::move(running_);
  running_ = std::move(program);
  return running_.get();
}

void Vm::set_running(std::shared_ptr<const Program> program) {
  // script_path is taken from the program itself, so the name check in running_program matches on
  // the next call.
  script_path = program->name;
  retired_ = std::move(running_);
  running_ = std::move(program);
}

namespace {
// Counts a clock-driven wait down; true when it has run out.
bool count_down(PendingWait& w, std::uint32_t elapsed) {
  // Only Ms and Transition waits run on the clock; every other kind is left untouched and never
  // ends here.
  if (w.kind != PendingWait::Kind::Ms && w.kind != PendingWait::Kind::Transition) return false;
  // With 100 ms left, elapsed 30 leaves 70 and returns false. Elapsed 120 clamps ms to 0 and
  // returns true, avoiding unsigned wraparound.
  const bool done = elapsed >= w.ms;
  w.ms = done ? 0 : w.ms - elapsed;
  return done;
}
}  // namespace

void Vm::advance_clock(std::uint32_t elapsed_ms) {
  // The clock sticks at the largest uint64 instead of wrapping.
  clock_ms = base::saturating_add<std::uint64_t>(clock_ms, elapsed_ms);
  if (pending_wait && count_down(*pending_wait, elapsed_ms)) pending_wait.reset();
  // Waits saved in suspended frames receive the same elapsed time as the active wait, so they keep
  // running down while nested code runs.
  for (auto& f : frames) {
    if (f.saved_wait && count_down(*f.saved_wait, elapsed_ms)) f.saved_wait.reset();
  }
}

// A skippable active wait is cleared and the search ends. Otherwise, even when an active wait
// exists but cannot be skipped, the frames are searched from innermost outwards. The first frame
// holding a saved wait ends the search whether or not that wait is skippable, so an unskippable
// inner wait shields the outer ones.
void Vm::skip_wait() {
  if (pending_wait && pending_wait->skippable) {
    pending_wait.reset();
    return;
  }
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (!it->saved_wait) continue;
    if (it->saved_wait->skippable) it->saved_wait.reset();
    return;
  }
}

// Unlike skip_wait, this clears every skippable Media wait at once, the active one and those in
// all frames, leaving waits of other kinds alone.
void Vm::force_skip() {
  auto skippable_media = [](const std::optional<PendingWait>& w) {
    return w && w->kind == PendingWait::Kind::Media && w->skippable;
  };
  if (skippable_media(pending_wait)) pending_wait.reset();
  for (auto& f : frames) {
    if (skippable_media(f.saved_wait)) f.saved_wait.reset();
  }
}

std::expected<VmValue, VmError> Vm::param_value(const qrx::Param& param, HostInterface& host) {
  // Alternatives 0 to 3 are literals wrapped directly. Any other index is read as a VarRef, and
  // std::get throws bad_variant_access if that alternative is not held.
  switch (param.index()) {
    case 0: return VmValue::integer(std::get<0>(param));
    case 1: return VmValue::flt(std::get<1>(param));
    case 2: return VmValue::boolean(std::get<2>(param));
    case 3: return VmValue::str(std::get<3>(param));
    default: break;
  }
  return variable_value(std::get<qrx::VarRef>(param).name, host);
}

std::expected<VmValue, VmError> Vm::variable_value(std::string_view name, HostInterface& host) {
  // Lookup order: names starting with '@' go to the system-variable reader, then script variables
  // are tried, then the host. When the host has nothing, a default VmValue is returned. An empty
  // name skips the '@' test.
  if (!name.empty() && name.front() == '@') return read_system_var(name, {}, host);
  if (auto v = read_variable(name)) return std::move(*v);
  BRV_TRY_ASSIGN(auto hv, host.system_var(name));
  return std::move(hv).value_or(VmValue());
}

// ---- System variables ----

namespace {

// Several script names can share one entry; for example "@Hour", "@Min" and "@Sec" all map to
// ZeroTime.
enum class Sys : std::uint8_t {
  Pi, Year, Month, Day, Week, ZeroTime, OneHour, OneMin, OneSec, Fonts, Midi, IsDebug, DisplayModeCount,
  DisplayModeIndex, Temp, Title, Sender, Cursor, SelStr, ActiveCompo, SelIndex, TextDelay, TickCount, UpdateCount,
  SoundOn, FullScr, CgDither, LClick, RClick, LPush, RPush, WheelUp, WheelDown, KeyRepeat, MouseX, MouseY, KeyPush,
  KeyClick, ParamStr, ParamCount, StackCount, HistoryCount, HistoryMaxCount, Result, ScrWidth, ScrHeight,
  PcTickCount,
};

const std::unordered_map<std::string_view, Sys>& sys_names() {
  // Keys are matched exactly, so "@fonts" is not found. The table is a function-local static built
  // on the first call, and its string_view keys point at string literals, which live for the whole
  // program.
  static const std::unordered_map<std::string_view, Sys> table = {
      {"@Pi", Sys::Pi}, {"@Year", Sys::Year}, {"@Month", Sys::Month}, {"@Day", Sys::Day}, {"@Week", Sys::Week},
      {"@Hour", Sys::ZeroTime}, {"@Min", Sys::ZeroTime}, {"@Sec", Sys::ZeroTime}, {"@1Hour", Sys::OneHour},
      {"@1Min", Sys::OneMin}, {"@1Sec", Sys::OneSec}, {"@Fonts", Sys::Fonts}, {"@FixedFonts", Sys::Fonts},
      {"@MidiPort", Sys::Midi}, {"@MidiPorts", Sys::Midi}, {"@IsDebug", Sys::IsDebug},
      {"@DisplayModeCount", Sys::DisplayModeCount}, {"@DisplayModeIndex", Sys::DisplayModeIndex},
      {"@Temp", Sys::Temp}, {"@Title", Sys::Title}, {"@Sender", Sys::Sender}, {"@Cursor", Sys::Cursor},
      {"@SelStr", Sys::SelStr}, {"@ActiveCompo", Sys::ActiveCompo}, {"@SelIndex", Sys::SelIndex},
      {"@TextDelay", Sys::TextDelay}, {"@TickCount", Sys::TickCount}, {"@UpdateCount", Sys::UpdateCount},
      {"@SoundON", Sys::SoundOn}, {"@FullScr", Sys::FullScr}, {"@CGDither", Sys::CgDither},
      {"@LClick", Sys::LClick}, {"@RClick", Sys::RClick}, {"@LPush", Sys::LPush}, {"@RPush", Sys::RPush},
      {"@WheelUp", Sys::WheelUp}, {"@WheelDown", Sys::WheelDown}, {"@KeyRepeat", Sys::KeyRepeat},
      {"@MouseX", Sys::MouseX}, {"@MouseY", Sys::MouseY}, {"@KeyPush", Sys::KeyPush}, {"@KeyClick", Sys::KeyClick},
      {"@ParamStr", Sys::ParamStr}, {"@ParamCount", Sys::ParamCount}, {"@StackCount", Sys::StackCount},
      {"@HistoryCount", Sys::HistoryCount}, {"@HistoryMaxCount", Sys::HistoryMaxCount}, {"@Result", Sys::Result},
      {"@ScrWidth", Sys::ScrWidth}, {"@ScrHeight", Sys::ScrHeight}, {"@PCTickCount", Sys::PcTickCount},
  };
  return table;
}

// Values above INT64_MAX come out negative after the cast.
VmValue u64_value(std::uint64_t v) { return VmValue::integer(static_cast<std::int64_t>(v)); }

// A host error is passed up. A missing value gives the fallback, and any present value is
// converted to an integer.
std::expected<VmValue, VmError> screen_size(HostInterface& host, std::string_view key, std::int64_t fallback) {
  BRV_TRY_ASSIGN(auto v, host.system_var(key));
  if (!v) return VmValue::integer(fallback);
  return VmValue::integer(std::move(*v).to_int_value());
}

// The integer that "@SelIndex" and "@TextDelay" keep: the conversion's low 32 bits.
std::int32_t low32(const VmValue& v) { return base::low_i32(v.to_int()); }

}  // namespace

std::expected<VmValue, VmError> Vm::read_system_var(std::string_view name, std::span<const std::int64_t> indexes,
                                                    HostInterface& host) {
  // Names missing from the table go straight to the host, with a default VmValue when the host has
  // none.
  const auto& table = sys_names();
  auto it = table.find(name);
  if (it == table.end()) {
    BRV_TRY_ASSIGN(auto v, host.system_var(name));
    return v.value_or(VmValue());
  }
  // Only KeyPush, KeyClick, ParamStr and Result look at indexes; a missing index reads as 0.
  const std::int64_t first = indexes.empty() ? 0 : indexes.front();
  auto key_set = [&](const std::set<std::uint32_t>& keys) {
    if (indexes.empty()) return VmValue::boolean(!keys.empty());
    // Without an index the answer is whether any key is in the set. With one, the index keeps its
    // low 32 bits, so -1 tests key 4294967295.
    return VmValue::boolean(keys.contains(static_cast<std::uint32_t>(static_cast<std::uint64_t>(first))));
  };
  switch (it->second) {
    // The entries from here through DisplayModeIndex return fixed values; they are not read from
    // the host or the system clock.
    case Sys::Pi: return VmValue::flt(3.141592653589793);
    case Sys::Year: return VmValue::integer(2026);
    case Sys::Month: return VmValue::integer(1);
    case Sys::Day: return VmValue::integer(1);
    case Sys::Week: return VmValue::integer(4);
    case Sys::ZeroTime: return VmValue::integer(0);
    case Sys::OneHour: return VmValue::flt(1.0 / 24.0);
    case Sys::OneMin: return VmValue::flt(1.0 / 1440.0);
    case Sys::OneSec: return VmValue::flt(1.0 / 86400.0);
    case Sys::Fonts: return VmValue::str("VL Gothic");
    case Sys::Midi: return VmValue::str(std::string());
    case Sys::IsDebug: return VmValue::boolean(false);
    case Sys::DisplayModeCount: return VmValue::integer(1);
    case Sys::DisplayModeIndex: return VmValue::integer(0);
    // The stored value is returned as it is, of whatever kind it holds.
    case Sys::Temp: return scratch;
    case Sys::Title: return VmValue::str(title);
    case Sys::Sender: return VmValue::str(sender);
    case Sys::Cursor: return VmValue::str(cursor);
    case Sys::SelStr: return VmValue::str(sel_str);
    case Sys::ActiveCompo: return VmValue::str(active_compo);
    case Sys::SelIndex: return VmValue::integer(sel_index);
    case Sys::TextDelay: return VmValue::integer(text_delay);
    // TickCount is the VM clock fed by advance_clock, whereas PcTickCount below asks the host for
    // its own time.
    case Sys::TickCount: return u64_value(clock_ms);
    case Sys::UpdateCount: return u64_value(update_count);
    case Sys::SoundOn: return VmValue::boolean(sound_on);
    case Sys::FullScr: return VmValue::boolean(full_screen);
    case Sys::CgDither: return VmValue::boolean(cg_dither);
    case Sys::LClick: return VmValue::boolean(left_click);
    case Sys::RClick: return VmValue::boolean(right_click);
    case Sys::LPush: return VmValue::boolean(left_held);
    case Sys::RPush: return VmValue::boolean(right_held);
    case Sys::WheelUp: return VmValue::boolean(wheel_up);
    case Sys::WheelDown: return VmValue::boolean(wheel_down);
    case Sys::KeyRepeat: return VmValue::boolean(key_repeat);
    case Sys::MouseX: return VmValue::integer(mouse_x);
    case Sys::MouseY: return VmValue::integer(mouse_y);
    case Sys::KeyPush: return key_set(held_keys);
    case Sys::KeyClick: return key_set(clicked_keys);
    case Sys::ParamStr: {
      // A negative index becomes a huge unsigned value, so for example -1 falls out of range and
      // yields the empty text.
      const auto i = static_cast<std::uint64_t>(first);
      return i < param_texts.size() ? VmValue::str(param_texts[i]) : VmValue::str(std::string());
    }
    case Sys::ParamCount: return u64_value(param_texts.size());
    case Sys::StackCount: return u64_value(var_stack.size());
    case Sys::HistoryCount: return u64_value(history.count(""));
    case Sys::HistoryMaxCount: return u64_value(history.max_count(""));
    case Sys::Result: {
      // A script variable named "@Result" takes precedence over result_register. Without an index
      // it yields that variable's first element, or Null when it is empty. With an index it yields
      // the element found by flat_element_index, or Null when the lookup fails.
      const VarSlot* slot = find_var_slot("@Result");
      if (slot == nullptr) return result_register;
      if (indexes.empty()) return slot->data.empty() ? VmValue() : slot->data.front();
      std::vector<std::uint64_t> idx(indexes.begin(), indexes.end());
      auto e = flat_element_index(*slot, idx);
      return e ? **e : VmValue();
    }
    case Sys::ScrWidth: return screen_size(host, "screenwidth", 800);
    case Sys::ScrHeight: return screen_size(host, "screenheight", 600);
    case Sys::PcTickCount: return u64_value(host.now_ms());
  }
  // Reached only for a Sys value outside the listed enumerators.
  return VmValue();
}

std::expected<void, VmError> Vm::write_system_var(std::string_view name, VmValue value) {
  // Names without '@' are ordinary variables. Among '@' names, unknown ones map to Pi, which has
  // no case here. They, and read-only names such as "@TickCount", fall through to system_vars.
  if (name.empty() || name.front() != '@') return assign_variable(name, std::move(value));
  const auto& table = sys_names();
  auto it = table.find(name);
  const std::optional<Sys> sys = it == table.end() ? std::nullopt : std::optional<Sys>(it->second);
  switch (sys.value_or(Sys::Pi)) {
    case Sys::Temp: scratch = std::move(value); return {};
    case Sys::Title: title = value.to_text(); return {};
    case Sys::Sender: sender = value.to_text(); return {};
    case Sys::Cursor: cursor = value.to_text(); return {};
    case Sys::SelStr: sel_str = value.to_text(); return {};
    case Sys::ActiveCompo: active_compo = value.to_text(); return {};
    case Sys::Result:
      // The global "@Result" variable is erased so that read_system_var, which prefers that
      // variable, sees the new register value.
      if (auto g = global_slots.find(std::string_view("@Result")); g != global_slots.end()) global_slots.erase(g);
      result_register = std::move(value);
      return {};
    case Sys::FullScr: full_screen = value.to_bool(); return {};
    case Sys::SoundOn: sound_on = value.to_bool(); return {};
    case Sys::CgDither: cg_dither = value.to_bool(); return {};
    // Only the low 32 bits of the integer conversion are kept; for example 4294967297 is stored as
    // 1.
    case Sys::SelIndex: sel_index = low32(value); return {};
    case Sys::TextDelay: text_delay = low32(value); return {};
    case Sys::HistoryMaxCount: {
      const std::int64_t n = value.to_int();
      // A negative maximum is clamped to 0 before reaching the history.
      history.set_max_count("", n < 0 ? 0 : static_cast<std::uint64_t>(n));
      return {};
    }
    default: break;
  }
  // Any earlier entry under the same name is overwritten.
  system_vars.insert_or_assign(std::string(name), std::move(value));
  return {};
}

// ---- Builtins ----

std::expected<VmValue, VmError> Vm::call_builtin(std::uint8_t id, std::span<const BuiltinArg> args,
                                                 HostInterface& host) {
  // Two failures are told apart, both of kind unimplemented: an id outside the table reports its
  // number, while a known id with no function reports the builtin's name.
  const BuiltinId checked = builtin_id_checked(id);
  if (checked == kNoBuiltin) return std::unexpected(VmError::unimplemented(fmt::format("unknown builtin id {}", id)));
  if (const BuiltinFn fn = kBuiltinTable[checked]) return fn(*this, args, host);
  return std::unexpected(VmError::unimplemented(fmt::format("builtin {}", builtin_name(checked))));
}

}  // namespace brv::vm
