// The runtime's save slots and snapshot: the script's saves and loads by slot (a cache in
// front of the slot files, written atomically), slot captions, and the runtime snapshot that
// travels inside every saved script state.
//
// The slot cache answers loads before any file is read. It does not travel in the snapshot
// (each save would otherwise embed every earlier one, and a load would bring back an old
// cache that hides newer files): the snapshot writes it empty and a restore keeps the live one.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "brenvoria/base/file.h"
#include "brenvoria/base/json.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/runtime/properties.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/save_slots.h"
#include "brenvoria/vm/save_json.h"

namespace brv::runtime {

std::string save_file_name(std::int64_t slot) {
  if (slot <= 0) return std::string(kQuickSaveFileName);
  return base::message("save{:03}.sav", slot);
}

namespace {

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

base::Bytes bytes_of(std::string_view text) { return base::Bytes(text.begin(), text.end()); }

// A slot file's bytes; none when it is missing, unreadable, not a regular file or larger than
// a save document may be (the file is left as it is).
std::optional<base::Bytes> read_slot_file(const std::string& root, std::int32_t slot) {
  auto bytes = base::read_file_capped(std::filesystem::path(root) / save_file_name(slot),
                                      base::limits::kMaxSaveDocumentBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The "script_path" of the last frame of a parsed script state; empty when any step has
// another type.
std::string resume_script_of(const base::JsonValue& state) {
  const base::JsonValue* frames = state.find("frames");
  const base::JsonArray* list = frames != nullptr ? frames->as_array() : nullptr;
  if (list == nullptr || list->empty()) return {};
  const base::JsonValue* path = list->back().find("script_path");
  const std::string* text = path != nullptr ? path->as_string() : nullptr;
  return text != nullptr ? *text : std::string();
}

// The text of a file failure: the platform's words for its error number, else the failure's
// own message.
std::string file_failure_text(const base::FileError& e) {
  return e.os_error != 0 ? base::os_error_text(e.os_error) : e.message();
}

// Brings a restored component's members back into the bounds that setting them as properties
// keeps, so no drawer meets a value a script could never set (a glyph width of 0, a border of
// a million pixels). A NaN float stays NaN, as it may in a live component.
void bound_restored_component(ComponentState& s) {
  s.raw_width = bound_size(s.raw_width);
  s.raw_height = bound_size(s.raw_height);
  s.width = bound_non_negative(bound_size(s.width));
  s.height = bound_non_negative(bound_size(s.height));
  s.raw_alpha = bound_alpha(s.raw_alpha);
  s.brightness = bound_tone_channel(s.brightness);
  s.tone.red = bound_tone_channel(s.tone.red);
  s.tone.green = bound_tone_channel(s.tone.green);
  s.tone.blue = bound_tone_channel(s.tone.blue);
  s.halign = bound_halign(s.halign);
  s.glyph_width = bound_glyph_size(s.glyph_width);
  s.glyph_height = bound_glyph_size(s.glyph_height);
  s.font_border = bound_font_decoration(s.font_border);
  s.font_shadow = bound_font_decoration(s.font_shadow);
  s.margin_x = bound_margin(s.margin_x);
  s.margin_y = bound_margin(s.margin_y);
  s.line_space = bound_line_space(s.line_space);
  s.row_count = bound_row_count(s.row_count);
  s.page_index = bound_non_negative_i32(s.page_index);
  s.page_count = bound_non_negative_i32(s.page_count);
  if (!std::isnan(s.font_size)) s.font_size = bound_font_size(s.font_size);
  if (!std::isnan(s.volume)) s.volume = bound_volume(s.volume);
  if (!std::isnan(s.pan)) s.pan = bound_pan(s.pan);
}

}  // namespace

// ---- Save slots ----

void Runtime::forget_save_slot(std::int32_t slot) { save_slots.erase(slot); }

std::vector<std::string> Runtime::take_save_warnings() { return std::exchange(save_warnings, {}); }

vm::VmResult<void> Runtime::save_game(std::int32_t slot, std::string_view title,
                                      std::span<const std::uint8_t> state) {
  save_slots.insert_or_assign(slot, SaveSlotEntry(std::string(title), base::Bytes(state.begin(), state.end())));
  if (!save_root) return {};

  auto parsed = base::parse_json(text_of(state));
  base::JsonValue vm_state = parsed ? std::move(*parsed) : base::JsonValue();
  std::string script = resume_script_of(vm_state);
  base::JsonObject record;
  record.emplace("engine", kEngineId);
  record.emplace("format", kSaveRecordFormat);
  record.emplace("script", std::move(script));
  record.emplace("slot", slot);
  record.emplace("timestamp", base::utc_timestamp_now(clock.get()));
  record.emplace("title", title);
  record.emplace("vm_state", std::move(vm_state));

  // The save succeeds whatever happens to the file (the cache serves the slot); a failed
  // write leaves the old file whole and is reported to the session.
  const std::string name = save_file_name(slot);
  auto warn = [&](const std::string& why) {
    if (save_warnings.size() < kMaxSaveWarnings) save_warnings.push_back(base::message("write {}: {}", name, why));
  };
  auto text = base::write_json(base::JsonValue(std::move(record)));
  if (!text) {
    warn(text.error().message());
    return {};
  }
  const std::filesystem::path dir(*save_root);
  (void)base::create_directories(dir, 0777);  // a failure shows in the write below
  if (auto w = base::write_file_atomic(dir / name, *text, 0666); !w) warn(file_failure_text(w.error()));
  return {};
}

vm::VmResult<std::optional<base::Bytes>> Runtime::load_game_state(std::int32_t slot) {
  if (const auto it = save_slots.find(slot); it != save_slots.end()) return it->second.second;
  if (!save_root) return std::nullopt;
  auto bytes = read_slot_file(*save_root, slot);
  if (!bytes) return std::nullopt;
  // A record in the writer's own form (as this runtime writes them) holds its state's text as
  // write_json gives it: that slice is handed on as it stands.
  if (std::vector<base::JsonMemberText> members; base::json_is_written_form(text_of(*bytes), &members)) {
    auto member = [&](std::string_view name) -> std::optional<std::string_view> {
      for (const auto& m : members) {
        if (m.name == name) return m.value;
      }
      return std::nullopt;
    };
    const std::optional<std::string_view> state = member("vm_state");
    if (!state || *state == "null" || !base::check_json_document_size(state->size())) return bytes;
    std::string title;
    if (const auto t = member("title"); t && t->starts_with('"')) {
      if (auto v = base::parse_json(*t); v && v->as_string() != nullptr) title = *v->as_string();
    }
    // The state's text moved to the front of the file's own buffer.
    const auto from = static_cast<std::size_t>(state->data() - reinterpret_cast<const char*>(bytes->data()));
    const std::size_t length = state->size();
    std::memmove(bytes->data(), bytes->data() + from, length);
    bytes->resize(length);
    save_slots.insert_or_assign(slot, SaveSlotEntry(std::move(title), *bytes));
    return bytes;
  }
  auto parsed = base::parse_json(text_of(*bytes));
  if (!parsed) return bytes;  // a bare state text (or anything else) is handed back as it is
  const base::JsonValue* state = parsed->find("vm_state");
  if (state == nullptr || state->is_null()) return bytes;
  // The state's text as write_json gives it. A member of a parsed document is never deeper than
  // write_json allows, so only its size is checked; the file's size is room enough as a rule.
  std::string text;
  text.reserve(bytes->size());
  base::append_json(text, *state);
  if (!base::check_json_document_size(text.size())) return bytes;
  const base::JsonValue* title = parsed->find("title");
  const std::string* title_text = title != nullptr ? title->as_string() : nullptr;
  base::Bytes state_bytes = bytes_of(text);
  save_slots.insert_or_assign(slot, SaveSlotEntry(title_text != nullptr ? *title_text : std::string(), state_bytes));
  return state_bytes;
}

std::optional<std::string> Runtime::save_caption(std::int32_t slot) {
  if (const auto it = save_slots.find(slot); it != save_slots.end()) return it->second.first;
  if (!save_root) return std::nullopt;
  auto bytes = read_slot_file(*save_root, slot);
  if (!bytes) return std::nullopt;
  auto parsed = base::parse_json(text_of(*bytes));
  if (!parsed) return std::nullopt;
  const base::JsonValue* title = parsed->find("title");
  const std::string* text = title != nullptr ? title->as_string() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

// ---- Snapshot ----

vm::VmResult<base::Bytes> Runtime::save_host_snapshot() {
  HostSnapshot snapshot;
  snapshot.components = components;
  snapshot.sys_vars = sys_vars;
  // save_slots stays empty: the slot cache is not part of a saved state.
  snapshot.motions = motions;
  snapshot.cabinet_saved_parents = cabinet_saved_parents;
  snapshot.active_transition = active_transition;
  snapshot.now_ms = clock_ms;
  snapshot.prng_state = prng_state;
  std::string text;
  text.reserve(128);
  if (auto w = snapshot.write_json(text); !w) return std::unexpected(vm::json_error_to_vm_error(w.error()));
  return bytes_of(text);
}

vm::VmResult<void> Runtime::restore_host_snapshot(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  auto snapshot = HostSnapshot::read_json(text_of(bytes));
  if (!snapshot) return std::unexpected(vm::json_error_to_vm_error(snapshot.error()));
  for (auto& [key, state] : snapshot->components.components) bound_restored_component(state);
  // Replaced only now that the whole record has been read. The saved slot cache (older files
  // carry one) is read over: the live cache stays, so loads see the newest files.
  components = std::move(snapshot->components);
  sys_vars = std::move(snapshot->sys_vars);
  motions = std::move(snapshot->motions);
  cabinet_saved_parents = std::move(snapshot->cabinet_saved_parents);
  clock_ms = snapshot->now_ms;
  prng_state = snapshot->prng_state;
  active_transition = std::move(snapshot->active_transition);
  mark_changed();
  return {};
}

}  // namespace brv::runtime
