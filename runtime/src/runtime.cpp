// The runtime object: construction, boot and the host operations simple enough to live in one
// place (file loading, property reads, creating, deleting and listing components, system
// variables, the clock, the random generator and reset). The operations of later stages answer
// Unimplemented (the fallible ones) or nothing until they are built.
#include "brenvoria/runtime/runtime.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "brenvoria/audio/player.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"

namespace brv::runtime {

namespace {

// Sample rate handed to the audio player built in the constructor.
constexpr std::uint32_t kDefaultAudioRate = 44100;

// Entry scripts tried when the project names none the game has, in this order.
constexpr std::string_view kFixedEntryScripts[] = {"00000001.qrx", "start.qrx", "main.qrx"};

// Must follow the same variant index order as sys_var_value. Any index past 2 is treated as a
// string.
std::uint8_t project_var_type(const formats::SysVarValue& value) {
  switch (value.index()) {
    case 0: return static_cast<std::uint8_t>(vm::VarType::Int);
    case 1: return static_cast<std::uint8_t>(vm::VarType::Float);
    case 2: return static_cast<std::uint8_t>(vm::VarType::Bool);
    default: return static_cast<std::uint8_t>(vm::VarType::Str);
  }
}

}  // namespace

// Index 0 is Int, 1 is Float and 2 is Bool. Every other index reads alternative 3 as a string.
vm::VmValue sys_var_value(const formats::SysVarValue& value) {
  switch (value.index()) {
    case 0: return vm::VmValue::integer(std::get<0>(value));
    case 1: return vm::VmValue::flt(std::get<1>(value));
    case 2: return vm::VmValue::boolean(std::get<2>(value));
    default: return vm::VmValue::str(std::get<3>(value));
  }
}

Runtime::Runtime(archive::Vfs vfs_in, std::uint32_t width, std::uint32_t height,
                 std::shared_ptr<text::TextLayoutSnapshot> snapshot)
    : vfs(std::move(vfs_in)),
      scene(width == 0 ? 1 : width, height == 0 ? 1 : height),
      audio(std::make_shared<audio::AudioPlayer>(kDefaultAudioRate, nullptr, false)),
      text_snapshot(std::move(snapshot)) {
  fonts.ensure_default_fallbacks();
}

void Runtime::mark_changed() noexcept {
  // Saturates instead of wrapping, so the counter never returns to an earlier value.
  change_counter = base::saturating_inc(change_counter);
}

// Declares the project's system variables as globals before any script runs. Then it chooses an
// entry: the project's script if the archive has it, then the fixed names, then the first listed
// .qrx file. With no entry at all it still succeeds, and entry_script stays empty.
std::expected<BootedVm, RuntimeError> Runtime::boot() {
  BootedVm booted{vm::Vm(kBootMaxCallDepth, kBootMaxStepsPerTick), std::nullopt};
  vm::Vm& machine = booted.vm;
  std::optional<std::string> entry;
  if (project) {
    machine.title = project->title;
    for (const formats::SysVarDef& def : project->sys_vars) {
      machine.declare_variable(def.name, project_var_type(def.value), static_cast<std::uint8_t>(vm::VarScope::Global),
                               sys_var_value(def.value));
    }
    if (!project->entry_script.empty() && vfs.contains(project->entry_script)) entry = project->entry_script;
  }
  if (!entry) {
    for (const std::string_view name : kFixedEntryScripts) {
      if (vfs.contains(name)) {
        entry = std::string(name);
        break;
      }
    }
  }
  if (!entry) {
    for (const archive::VfsEntryInfo& info : vfs.list_all()) {
      if (info.name.size() > 3 && base::ascii_iends_with(info.name, ".qrx")) {
        entry = info.name;
        break;
      }
    }
  }
  if (entry) {
    // Only a failure to enter the script is an error; it is wrapped as a VM runtime error.
    if (auto entered = machine.enter_script(*this, *entry, 0); !entered) {
      return std::unexpected(RuntimeError::vm(std::move(entered.error())));
    }
  }
  booted.entry_script = std::move(entry);
  return booted;
}

base::TextEncoding Runtime::resolved_script_encoding() const {
  // 255 means no encoding was chosen. Otherwise the first source reporting a code from 1 to 254
  // decides, and ShiftJis is the last resort.
  if (script_encoding_code != 255) return static_cast<base::TextEncoding>(script_encoding_code);
  for (const auto& source : vfs.sources) {
    const auto code = static_cast<std::uint8_t>(source->name_encoding());
    if (code >= 1 && code <= 254) return source->name_encoding();
  }
  return base::TextEncoding::ShiftJis;
}

// ---- Files ----

vm::VmResult<base::Bytes> Runtime::load_script_bytes(std::string_view name) {
  // An exact read is tried first. A ".qry" name then falls back to its compiled form; for example,
  // "Intro.QRY" also tries "Intro.qrx".
  if (auto bytes = vfs.read(name)) return std::move(*bytes);
  if (base::ascii_iends_with(name, ".qry")) {
    std::string compiled(name.substr(0, name.size() - 4));
    compiled += ".qrx";
    if (auto bytes = vfs.read(compiled)) return std::move(*bytes);
  }
  return std::unexpected(vm::VmError::script_not_found(std::string(name)));
}

// Text files take the same path, including the .qry fallback.
vm::VmResult<base::Bytes> Runtime::load_text_file(std::string_view name) { return load_script_bytes(name); }

bool Runtime::file_exists(std::string_view name) { return vfs.contains(name); }

base::TextEncoding Runtime::script_encoding() { return resolved_script_encoding(); }

// ---- Components ----

vm::VmResult<vm::VmValue> Runtime::get_prop(std::string_view component, std::string_view prop) {
  const ComponentState* state = components.get(component);
  // A missing component becomes a host error that carries the runtime's unknown-component message.
  if (state == nullptr) {
    return std::unexpected(vm::VmError::host(RuntimeError::unknown_component(std::string(component)).message()));
  }
  return state->get_prop(prop);
}

void Runtime::create_object(std::string_view class_name, std::string_view name) {
  // There is no marker handling here. insert overwrites any entry with the same key.
  components.insert(ComponentState::make(ComponentKind::from_class_name(class_name), std::string(name)));
  mark_changed();
}

void Runtime::create_component(std::string_view class_name, std::string_view name,
                               std::optional<std::string_view> parent) {
  components.create(class_name, name, parent);
  mark_changed();
}

void Runtime::delete_object(std::string_view name) {
  components.remove_with_descendants(name);
  // Motions match the untrimmed name case-insensitively, and only the named component's motions
  // and saved parent are dropped, not those of its descendants.
  std::erase_if(motions, [&](const ActiveMotion& m) { return base::ascii_iequals(m.name, name); });
  cabinet_saved_parents.erase(component_key(name));
  mark_changed();
}

bool Runtime::exists(std::string_view name) {
  // A name counts as existing if it is in the registry or if any motion carries it.
  if (components.get(name) != nullptr) return true;
  return std::any_of(motions.begin(), motions.end(),
                     [&](const ActiveMotion& m) { return base::ascii_iequals(m.name, name); });
}

std::vector<std::string> Runtime::list_component_names(std::optional<std::string_view> parent) {
  if (!parent) return components.names();
  const std::string_view trimmed = base::trim_white_space(*parent);
  // Passing no parent, a blank parent or "all" in any case lists every component.
  if (trimmed.empty() || base::ascii_iequals(trimmed, "all")) return components.names();
  return components.children_names(*parent);
}

std::vector<std::string> Runtime::list_component_names_alt(std::string_view /*ignored*/,
                                                           std::optional<std::string_view> parent) {
  return list_component_names(parent);
}

void Runtime::notify_wait(std::uint32_t /*ms*/, bool /*flag*/) {}

void Runtime::clear_message(std::string_view component) {
  ComponentState* state = components.get_mut(component);
  // An unknown component is ignored silently and does not count as a change.
  if (state == nullptr) return;
  state->text.clear();
  state->tpword_chunks.clear();
  state->caret_x = 0;
  state->caret_y = 0;
  state->revision = base::saturating_inc(state->revision);
  mark_changed();
}

// ---- Events, variables, clock, random ----

std::vector<vm::VmEvent> Runtime::take_pending_events() {
  // The queue is emptied after the move, so a second call returns nothing until new events arrive.
  std::vector<vm::VmEvent> events(std::make_move_iterator(pending_events.begin()),
                                  std::make_move_iterator(pending_events.end()));
  pending_events.clear();
  return events;
}

vm::VmResult<std::optional<vm::VmValue>> Runtime::system_var(std::string_view name) {
  // Stored system variables are checked first, so one named "now" or "width" hides the built-in
  // value.
  const std::string key = base::to_ascii_lower(base::trim_white_space(name));
  if (auto it = sys_vars.find(key); it != sys_vars.end()) return std::optional<vm::VmValue>(it->second);
  if (key == "now" || key == "tickcount") {
    // The clock saturates at the largest Int a script can hold.
    const auto ms = static_cast<std::int64_t>(std::min<std::uint64_t>(
        clock_ms, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return std::optional<vm::VmValue>(vm::VmValue::integer(ms));
  }
  if (key == "width" || key == "screenwidth") return std::optional<vm::VmValue>(vm::VmValue::integer(scene.width));
  if (key == "height" || key == "screenheight") {
    return std::optional<vm::VmValue>(vm::VmValue::integer(scene.height));
  }
  // An unknown name gives an empty optional, not an error.
  return std::optional<vm::VmValue>();
}

std::uint64_t Runtime::now_ms() { return clock_ms; }

std::uint32_t Runtime::random(std::uint32_t n) {
  // n == 0 returns without advancing the generator.
  if (n == 0) return 0;
  std::uint64_t x = prng_state;
  // One xorshift64* step: shift-xor the state, then keep the upper 32 bits of its product with the
  // multiplier. The modulo maps the result to 0..n-1; for n = 6 it gives 0 to 5.
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  prng_state = x;
  const auto drawn = static_cast<std::uint32_t>((x * 0x2545F4914F6CDD1DULL) >> 32);
  return drawn % n;
}

void Runtime::reset() {
  // Clears the map directly, so the registry's creation counter is not reset and later components
  // get higher numbers. System variables, the clock and the random state are also left as they
  // are.
  components.components.clear();
  cabinet_saved_parents.clear();
  scene.clear_items();
  scene.clear_nodes();
  motions.clear();
  active_transition.reset();
  mark_changed();
}

// Carries over only the render error's message text.
vm::VmError host_error_from_render_error(const render::RenderError& error) { return vm::VmError::host(error.message()); }

}  // namespace brv::runtime
