// The engine-state report. Every object is a JsonObject, so members come out in byte-wise key
// order at every depth; every list is capped and every text that may hold a host path is
// redacted.
#include "brenvoria/capi/engine_state.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "brenvoria/base/hash.h"
#include "brenvoria/base/num.h"
#include "brenvoria/capi/redact.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/qrx/command.h"
#include "brenvoria/runtime/save_slots.h"
#include "brenvoria/runtime/visible.h"

namespace brv::capi {

namespace {

using base::JsonArray;
using base::JsonObject;
using base::JsonValue;

constexpr std::string_view kSchema = "pantoviel.engine_state.v1";
constexpr std::string_view kEngineVersion = "0.1.0";
constexpr std::uint64_t kReportAbiVersion = 1;
constexpr std::string_view kDefaultEncodingName = "cp932";

// A text, or null when it is empty.
JsonValue text_or_null(std::string_view text) { return text.empty() ? JsonValue() : JsonValue(text); }

// The counters, digests and samples of the variable walk.
struct BankSummary {
  // Both digests start at the FNV-1a 64-bit offset basis, so a report without a VM shows that
  // basis as each digest.
  std::uint64_t globals_digest = base::kFnv64Offset;
  std::uint64_t system_digest = base::kFnv64Offset;
  // Counts of Bool variables, and of those holding true, across every walked bank.
  std::uint64_t flag_count = 0;
  std::uint64_t true_flag_count = 0;
  std::uint64_t numeric_count = 0;
  std::uint64_t string_count = 0;
  // Samples are keyed by prefixed name, and each map is capped at kReportMaxSamples entries.
  JsonObject sample_numbers;
  JsonObject sample_switches;
};

// Feeds v as eight little-endian bytes, so the digest does not depend on host byte order; 0x0102
// feeds 02 01 and then six zeros.
std::uint64_t feed_u64(std::uint64_t digest, std::uint64_t v) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return base::fnv1a64(bytes, digest);
}

// One variable's step: its name (without the prefix) and value go into the digest, the
// counters move by the value's kind, and a non-zero finite number or a true switch is sampled
// while there is room.
void summarize_variable(BankSummary& sum, std::string_view prefix, std::string_view name, const vm::VmValue& value,
                        std::uint64_t& digest) {
  // The bare name is digested, and the prefix only shapes the sample key: prefix g: and name score
  // give g:score.
  digest = base::fnv1a64(name, digest);
  // Built lazily so the formatting runs only when a sample is actually stored.
  const auto sample_key = [&] { return fmt::format("{}{}", prefix, name); };
  switch (value.kind()) {
    // Null digests only its name and moves no counter.
    case vm::ValueKind::Null:
      break;
    case vm::ValueKind::Int:
      ++sum.numeric_count;
      // A negative int goes in as its two's-complement bits, so -1 feeds eight 0xFF bytes.
      digest = feed_u64(digest, static_cast<std::uint64_t>(value.as_int()));
      if (value.as_int() != 0 && sum.sample_numbers.size() < kReportMaxSamples) {
        sum.sample_numbers.insert_or_assign(sample_key(), JsonValue(static_cast<long long>(value.as_int())));
      }
      break;
    case vm::ValueKind::Float: {
      ++sum.numeric_count;
      const double f = value.as_float();
      // The raw bit pattern is digested, so 0.0 and -0.0 give different digests, though neither is
      // sampled.
      digest = feed_u64(digest, std::bit_cast<std::uint64_t>(f));
      // NaN, infinities and zero are counted and digested but never sampled.
      if (std::isfinite(f) && f != 0.0 && sum.sample_numbers.size() < kReportMaxSamples) {
        sum.sample_numbers.insert_or_assign(sample_key(), JsonValue(f));
      }
      break;
    }
    case vm::ValueKind::Bool: {
      ++sum.flag_count;
      // A flag feeds one byte: 1 for true and 0 for false.
      const std::array<std::uint8_t, 1> byte{value.as_bool() ? std::uint8_t{1} : std::uint8_t{0}};
      digest = base::fnv1a64(byte, digest);
      if (value.as_bool()) {
        ++sum.true_flag_count;
        // Once kReportMaxSamples switches are stored, further true flags are still counted but no
        // longer sampled.
        if (sum.sample_switches.size() < kReportMaxSamples) sum.sample_switches.insert_or_assign(sample_key(), true);
      }
      break;
    }
    case vm::ValueKind::Str:
      ++sum.string_count;
      // Only the string's length is digested, never its text, so two equal-length strings under
      // the same name digest alike.
      digest = feed_u64(digest, value.as_str().size());
      break;
    case vm::ValueKind::Array:
      // Arrays and structs add only their element count; their contents are neither walked nor
      // counted.
      digest = feed_u64(digest, value.as_array().size());
      break;
    case vm::ValueKind::Struct:
      digest = feed_u64(digest, value.as_struct().size());
      break;
  }
}

// The value a variable slot reads as for the report: its first stored value, Null without one.
const vm::VmValue& slot_value(const vm::VarSlot& slot) {
  // A function-local static, so the returned reference stays valid after the call.
  static const vm::VmValue kNull;
  return slot.data.empty() ? kNull : slot.data.front();
}

BankSummary summarize_banks(const vm::Vm* machine) {
  BankSummary sum;
  // Without a VM the summary keeps its starting digests and zero counts.
  if (machine == nullptr) return sum;
  for (const auto& [name, slot] : machine->global_slots) {
    summarize_variable(sum, "g:", name, slot_value(slot), sum.globals_digest);
  }
  for (const auto& [name, value] : machine->system_vars) {
    summarize_variable(sum, "sys:", name, value, sum.system_digest);
  }
  // Only the innermost local scope is walked, and its sample keys use the l: prefix.
  if (!machine->local_scopes.empty()) {
    for (const auto& [name, slot] : machine->local_scopes.back()) {
      summarize_variable(sum, "l:", name, slot_value(slot), sum.globals_digest);
    }
  }
  return sum;
}

std::string_view wait_word(vm::PendingWait::Kind kind) {
  switch (kind) {
    case vm::PendingWait::Kind::Ms:
      return "wait_ms";
    case vm::PendingWait::Kind::Input:
      return "wait_input";
    case vm::PendingWait::Kind::Transition:
      return "wait_transition";
    case vm::PendingWait::Kind::Media:
      return "wait_media";
  }
  // Reached only for a Kind value outside the listed cases.
  return "wait_input";
}

// The pending wait: the VM's own, else the innermost call frame's that has one.
const vm::PendingWait* current_wait(const vm::Vm& machine) {
  if (machine.pending_wait) return &*machine.pending_wait;
  // Frames are scanned from the back, so the innermost frame that holds a saved wait wins.
  for (auto it = machine.frames.rbegin(); it != machine.frames.rend(); ++it) {
    if (it->saved_wait) return &*it->saved_wait;
  }
  return nullptr;
}

std::string_view phase_word(const Session& s, std::string_view running_word) {
  // Checks run in priority order: a fault beats halting, halting beats pausing, and a session
  // paused before boot still reads paused.
  if (s.fault_message) return "faulted";
  if (s.halted || (s.vm && s.vm->halted)) return "halted";
  if (s.paused) return "paused";
  if (!s.booted) return "booting";
  return running_word;
}

// The last `cap` texts of the list, oldest first, each redacted; `cut` tells whether some were
// left out.
JsonValue last_redacted(const Session& s, const std::vector<std::string>& texts, std::size_t cap, bool& cut) {
  // Example: 12 texts with cap 10 give first = 2, so texts 2 to 11 are kept and cut turns true.
  const std::size_t first = texts.size() > cap ? texts.size() - cap : 0;
  // cut is only ever raised, never cleared, so one flag can gather truncation from several lists.
  cut = cut || first != 0;
  JsonArray out;
  for (std::size_t i = first; i < texts.size(); ++i) out.emplace_back(redact_session_paths(s, texts[i]));
  return JsonValue(std::move(out));
}

std::uint64_t read_position_count(const vm::ReadPositions& positions) {
  std::uint64_t total = 0;
  for (const auto& [key, set] : positions.by_key()) {
    // Ranges are inclusive, so first 3 and last 7 count 5; the sum saturates at the uint64 maximum
    // instead of wrapping.
    for (const auto& [first, last] : set.ranges()) total = base::saturating_add<std::uint64_t>(total, last - first + 1);
  }
  return total;
}

// Selectable entries of the shown interactive nodes: a map's regions, one per button.
std::uint64_t choice_count(const render::Scene& scene) {
  std::uint64_t count = 0;
  // Only visible nodes count, and node kinds other than maps and buttons add nothing.
  for (const render::SceneNode* node : scene.visible_nodes_sorted()) {
    if (const auto* map = std::get_if<render::MapNode>(&node->kind)) {
      count += map->regions.size();
    } else if (std::holds_alternative<render::ButtonNode>(node->kind)) {
      ++count;
    }
  }
  return count;
}

JsonValue capture_object(const Session& s, bool truncated) {
  const std::int64_t nanos = s.clock->wall_unix_nanos();
  // A wall clock before the Unix epoch is clamped to 0; otherwise nanoseconds are truncated to
  // whole milliseconds, so 1999999 ns gives 1.
  const std::uint64_t millis = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos) / 1'000'000;
  JsonObject capture;
  // With a cached fault the capture is labelled as taken at the fault handler, and the status
  // prefers fault_cached over paused.
  capture.emplace("safepoint", s.fault_message ? "fault_handler" : "tick_boundary");
  capture.emplace("status", s.fault_message ? "fault_cached" : s.paused ? "paused" : "ok");
  capture.emplace("timestampMs", millis);
  // truncated must already hold every list cap's verdict, which is why build_engine_state builds
  // this object last.
  capture.emplace("truncated", truncated);
  return JsonValue(std::move(capture));
}

JsonValue data_object(const BankSummary& sum) {
  JsonObject digests;
  // Digests print as 16 lower-case hex digits, zero-padded, so every digit of the value shows.
  digests.emplace("globals_fnv1a", fmt::format("{:016x}", sum.globals_digest));
  digests.emplace("system_vars_fnv1a", fmt::format("{:016x}", sum.system_digest));
  JsonObject data;
  data.emplace("bankDigests", JsonValue(std::move(digests)));
  data.emplace("flagCount", sum.flag_count);
  data.emplace("nonZeroFlagCount", sum.true_flag_count);
  data.emplace("numericVarCount", sum.numeric_count);
  data.emplace("redactionPolicy", "safe_primitives_only");
  // The samples are copied, which leaves the summary intact.
  data.emplace("sampleNumbers", JsonValue(sum.sample_numbers));
  data.emplace("sampleSwitches", JsonValue(sum.sample_switches));
  data.emplace("stringVarCount", sum.string_count);
  return JsonValue(std::move(data));
}

JsonValue execution_object(const Session& s, std::string_view phase, bool& truncated) {
  const vm::Vm* machine = s.vm.get();
  JsonObject exec;
  JsonArray call_stack;
  JsonArray recent_ops;
  std::string_view story_script;
  std::uint64_t story_pc = 0;
  const vm::PendingWait* wait = nullptr;
  if (machine != nullptr) {
    std::tie(story_script, story_pc) = machine->story_position();
    wait = current_wait(*machine);
    const auto& frames = machine->frames;
    // The newest kReportMaxCallFrames frames are kept and the outermost ones are dropped first;
    // any drop is recorded in truncated.
    const std::size_t first = frames.size() > kReportMaxCallFrames ? frames.size() - kReportMaxCallFrames : 0;
    truncated = truncated || first != 0;
    for (std::size_t i = first; i < frames.size(); ++i) {
      JsonObject frame;
      // Call frames keep no label text.
      frame.emplace("label", JsonValue());
      // Line numbers are not tracked, so every line field is 0.
      frame.emplace("line", 0u);
      frame.emplace("pc", frames[i].ip);
      frame.emplace("script", frames[i].script_name);
      call_stack.emplace_back(std::move(frame));
    }
    const auto& ring = machine->recent_ops;
    // Only the newest kReportMaxRecentOps entries of the op ring are listed, oldest first.
    const std::size_t first_op = ring.size() > kReportMaxRecentOps ? ring.size() - kReportMaxRecentOps : 0;
    for (std::size_t i = first_op; i < ring.size(); ++i) {
      const vm::RecentOp& op = ring[i];
      JsonObject entry;
      entry.emplace("line", 0u);
      // The op shows its kind as two upper-case hex digits followed by its command name, so kind
      // 10 gives 0x0A and then the name.
      entry.emplace("op", fmt::format("0x{:02X}:{}", op.kind,
                                      qrx::command_kind_name(static_cast<qrx::CommandKind>(op.kind))));
      entry.emplace("pc", op.ip);
      // Ops store a script index, which the ring resolves back to a name.
      entry.emplace("script", ring.script_name(op.script));
      recent_ops.emplace_back(std::move(entry));
    }
  }
  exec.emplace("activeLabel", text_or_null(story_script));
  // Empty texts become null, and so does the script when there is no VM.
  exec.emplace("activeScript", machine != nullptr ? text_or_null(machine->script_path) : JsonValue());
  exec.emplace("callStack", JsonValue(std::move(call_stack)));
  exec.emplace("frameCount", s.frame_count);
  exec.emplace("lineNumber", 0u);
  exec.emplace("phase", phase);
  exec.emplace("programCounter", machine != nullptr ? machine->ip : 0);
  exec.emplace("recentOps", JsonValue(std::move(recent_ops)));
  exec.emplace("stepCount", machine != nullptr ? machine->step_count : 0);
  exec.emplace("waitState", wait != nullptr ? JsonValue(wait_word(wait->kind)) : JsonValue());
  return JsonValue(std::move(exec));
}

JsonValue components_array(const Session& s, bool& truncated) {
  JsonArray out;
  // With no runtime the list is empty and truncated is left as it was.
  if (!s.runtime) return JsonValue(std::move(out));
  const auto& registry = s.runtime->components;
  // Set when the registry holds more entries than the cap; the loop below stops at exactly
  // kReportMaxComponents.
  truncated = truncated || registry.components.size() > kReportMaxComponents;
  for (const auto& [key, state] : registry.components) {
    if (out.size() == kReportMaxComponents) break;
    JsonObject entry;
    entry.emplace("class", state.kind.class_name());
    entry.emplace("name", state.name);
    entry.emplace("playing", state.playing);
    // Source paths are redacted, and a component without one reports null.
    entry.emplace("source", state.source_path ? JsonValue(redact_session_paths(s, *state.source_path)) : JsonValue());
    entry.emplace("visible", state.visible);
    out.emplace_back(std::move(entry));
  }
  return JsonValue(std::move(out));
}

JsonValue engine_specific_object(const Session& s, std::string_view story_script, std::uint64_t story_pc,
                                 bool& truncated) {
  const vm::Vm* machine = s.vm.get();
  const runtime::Runtime* rt = s.runtime.get();
  JsonObject db_tables;
  if (machine != nullptr) {
    for (const auto& [name, table] : machine->db.tables) {
      // The table listing stops at kReportMaxDbTables names, each mapped to its record count.
      if (db_tables.size() == kReportMaxDbTables) break;
      db_tables.emplace(name, static_cast<std::uint64_t>(table.records.size()));
    }
  }
  JsonObject es;
  // Each member falls back to 0, false or empty when its VM or runtime is missing.
  es.emplace("activeTransition", rt != nullptr && rt->active_transition.has_value());
  es.emplace("autoMode", s.auto_mode);
  es.emplace("backlogCount", machine != nullptr ? machine->history.count("") : 0);
  es.emplace("cabinetsCount", machine != nullptr ? machine->cabinet_records.size() : 0);
  es.emplace("componentCount", rt != nullptr ? rt->components.components.size() : 0);
  es.emplace("components", components_array(s, truncated));
  es.emplace("dbTables", JsonValue(std::move(db_tables)));
  es.emplace("errorCount", s.error_count());
  es.emplace("eventDepth", machine != nullptr ? unsigned{machine->event_depth} : 0u);
  es.emplace("flags", s.setting_flags);
  // Loaded faces and named faces are counted together.
  es.emplace("fontCount", rt != nullptr ? rt->fonts.loaded_faces.size() + rt->fonts.face_names.size() : 0);
  es.emplace("motionsCount", rt != nullptr ? rt->motions.size() : 0);
  // Empty string when no music track is current.
  es.emplace("musicTrack", rt != nullptr ? rt->current_music_track().value_or(std::string()) : std::string());
  es.emplace("pendingCallbacksCount", machine != nullptr ? machine->handler_queue.size() : 0);
  es.emplace("qjnVersion", rt != nullptr && rt->project ? rt->project->version : 0u);
  es.emplace("readTrackerCount", machine != nullptr ? read_position_count(machine->read_positions) : 0);
  es.emplace("redacted", true);
  es.emplace("skipMode", s.fast_forward);
  es.emplace("storyPc", story_pc);
  es.emplace("storyScript", story_script);
  es.emplace("warningCount", s.warning_count());
  return JsonValue(std::move(es));
}

JsonValue fault_context_object(const Session& s) {
  // The fault message wins; otherwise the last logged error is used, and an empty one makes both
  // error fields null.
  const std::string& error = s.fault_message ? *s.fault_message : s.last_log_error();
  JsonArray logs;
  // Every recent log line is redacted before it leaves the session.
  for (const std::string& line : s.recent_log_lines()) logs.emplace_back(redact_session_paths(s, line));
  JsonObject unimplemented;
  if (s.vm) {
    for (const auto& [name, count] : s.vm->unimplemented_ops) {
      // At most kReportMaxUnimplementedOps op names are listed, each with its count.
      if (unimplemented.size() == kReportMaxUnimplementedOps) break;
      unimplemented.emplace(name, count);
    }
  }
  JsonObject fc;
  // No numeric code is kept, so any error reports code -1.
  fc.emplace("lastErrorCode", error.empty() ? JsonValue() : JsonValue(-1));
  fc.emplace("lastErrorMessage", error.empty() ? JsonValue() : JsonValue(redact_session_paths(s, error)));
  fc.emplace("recentLogs", JsonValue(std::move(logs)));
  fc.emplace("unimplementedOps", JsonValue(std::move(unimplemented)));
  return JsonValue(std::move(fc));
}

JsonValue io_object(const Session& s, const std::string& variant, bool& truncated) {
  // Stays an empty array when there is no runtime.
  JsonValue missing = JsonValue::array();
  JsonArray sources;
  if (s.runtime) {
    // The newest missing names are kept, while the source list below keeps the first
    // kReportMaxSourceNames.
    missing = last_redacted(s, s.runtime->vfs.copy_missing_log(), kReportMaxMissingNames, truncated);
    for (const std::string& name : s.runtime->vfs.source_names()) {
      if (sources.size() == kReportMaxSourceNames) break;
      sources.emplace_back(redact_session_paths(s, name));
    }
  }
  JsonObject io;
  io.emplace("compatibilityProfile", variant);
  // Falls back to cp932 when the session names no encoding.
  io.emplace("encoding", s.encoding_name ? *s.encoding_name : std::string(kDefaultEncodingName));
  io.emplace("missingResources", std::move(missing));
  io.emplace("mountedArchives", JsonValue(std::move(sources)));
  return JsonValue(std::move(io));
}

JsonValue media_object(const Session& s) {
  const runtime::Runtime* rt = s.runtime.get();
  std::uint64_t shown = 0;
  bool movie_playing = false;
  if (rt != nullptr) {
    for (const auto& [key, state] : rt->components.components) {
      // A component counts as an active layer only when it and all its ancestors are shown.
      if (runtime::shown_with_ancestors(rt->components, state)) ++shown;
      // A movie counts only while it is both visible and playing.
      if (state.kind == runtime::ComponentKind::Id::Movie && state.visible && state.playing) movie_playing = true;
    }
  }
  const std::uint64_t voices = rt != nullptr && rt->audio ? rt->audio->loaded_voice_count() : 0;
  JsonObject media;
  media.emplace("activeLayers", shown);
  media.emplace("audioVoicesLoaded", voices);
  media.emplace("audioVoicesPlaying", voices);
  media.emplace("choiceCount", rt != nullptr ? choice_count(rt->scene) : 0);
  media.emplace("loadedTextures", rt != nullptr ? rt->image_cache.map.size() : 0);
  // Frame sizes saturate into int32 range rather than wrapping.
  media.emplace("logicalHeight", base::saturate_cast<std::int32_t>(s.frame_height));
  media.emplace("logicalWidth", base::saturate_cast<std::int32_t>(s.frame_width));
  media.emplace("moviePlaying", movie_playing);
  media.emplace("renderer", "software");
  return JsonValue(std::move(media));
}

}  // namespace

JsonValue json_object_from_value_map(const std::map<std::string, JsonValue>& members) {
  return JsonValue(JsonObject(members.begin(), members.end()));
}

JsonValue json_array_from_strings(const std::vector<std::string>& texts) {
  return JsonValue(JsonArray(texts.begin(), texts.end()));
}

JsonValue json_string_from_str(std::string_view text) { return JsonValue(text); }

std::string redact_session_paths(const Session& s, std::string_view text) {
  // Markers are applied in list order, so one path's text is replaced before later paths are
  // searched; both game paths map to <game>.
  std::vector<PathMarker> markers{{s.game_root, "<game>"}, {s.game_dir, "<game>"}, {s.save_root, "<save>"}};
  // The cache marker is added only when a cache directory is set.
  if (s.cache_dir) markers.push_back({*s.cache_dir, "<cache>"});
  return redact_paths(text, markers);
}

JsonValue build_engine_state(const Session& s) {
  const vm::Vm* machine = s.vm.get();
  std::string_view running_word = "running";
  std::string_view story_script;
  std::uint64_t story_pc = 0;
  if (machine != nullptr) {
    // A pending wait on the VM or any of its frames turns the running phase into waiting.
    if (current_wait(*machine) != nullptr) running_word = "waiting";
    std::tie(story_script, story_pc) = machine->story_position();
  }
  const std::string_view phase = phase_word(s, running_word);
  const std::uint32_t version = s.runtime && s.runtime->project ? s.runtime->project->version : 0;
  // For example, project version 3 gives qjn_v3, and no project gives qjn_v0.
  const std::string variant = fmt::format("qjn_v{}", version);

  // Shared by the builders below; any list they cut sets it.
  bool truncated = false;
  JsonObject top;
  top.emplace("abiVersion", kReportAbiVersion);
  top.emplace("data", data_object(summarize_banks(machine)));
  top.emplace("engineId", std::string(runtime::kEngineId));
  top.emplace("engineSpecific", engine_specific_object(s, story_script, story_pc, truncated));
  top.emplace("engineVariant", variant);
  top.emplace("engineVersion", kEngineVersion);
  top.emplace("execution", execution_object(s, phase, truncated));
  top.emplace("faultContext", fault_context_object(s));
  top.emplace("io", io_object(s, variant, truncated));
  top.emplace("media", media_object(s));
  top.emplace("schema", kSchema);
  // Built after engineSpecific, execution and io so that its truncated flag reflects their caps;
  // the output's key order is sorted regardless.
  top.emplace("capture", capture_object(s, truncated));
  return JsonValue(std::move(top));
}

std::string engine_state_json(const Session& s) {
  JsonValue report = build_engine_state(s);
  std::string text;
  base::append_json(text, report);
  // Within the byte limit, the first serialization is returned as it is.
  if (text.size() <= kReportMaxTextBytes) return text;
  JsonObject& top = *report.as_object();
  // Over the limit, the components list is dropped, capture.truncated is forced true, and the
  // report is serialized again.
  top.at("engineSpecific").as_object()->erase("components");
  top.at("capture").set("truncated", true);
  text.clear();
  base::append_json(text, report);
  return text;
}

}  // namespace brv::capi
