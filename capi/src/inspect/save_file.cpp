// The save-file report: which kind of data the bytes hold (Status file, own save record, bare
// script-machine state, or a save judged by its name) and what they say about the save. The
// bytes are untrusted: JSON is parsed under the parser's depth and size limits, and nothing is
// allocated beyond the data itself.
#include <limits>
#include <string>

#include "brenvoria/base/message.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/inspect.h"
#include "brenvoria/capi/save_names.h"
#include "brenvoria/runtime/save_slots.h"
#include "brenvoria/vm/save_state.h"
#include "brenvoria/vm/status_file.h"

namespace brv::capi {
namespace {

// Bytes starting with this tag and at least kMinStatusBytes long are reported as a Status file
// before any JSON parse is tried.
constexpr std::string_view kStatusTag = "Status";
// Status files shorter than this are not tried as one.
constexpr std::size_t kMinStatusBytes = 9;
// Format reported for a data file that is recognised only by its name.
constexpr std::string_view kDataFileFormat = "Status103";
constexpr std::string_view kStatusTitle = "StatusData";

// The report with every member at its empty value.
base::JsonObject empty_report(std::size_t size) {
  base::JsonObject r;
  r.emplace("comment", "");
  r.emplace("complete", false);
  r.emplace("engine", runtime::kEngineId);
  r.emplace("format", "");
  r.emplace("has_thumbnail", false);
  r.emplace("script", "");
  r.emplace("shared", false);
  // The size is widened to uint64 so the JSON number is the byte count whatever width size_t has.
  r.emplace("size", static_cast<std::uint64_t>(size));
  // Slot stays null unless a record or the file name yields one.
  r.emplace("slot", nullptr);
  r.emplace("subtitle", "");
  r.emplace("timestamp", "");
  r.emplace("title", "");
  return r;
}

// Null when there is no name or the name yields no slot; otherwise the slot the name maps to.
base::JsonValue slot_from_name(std::optional<std::string_view> name) {
  if (!name) return nullptr;
  const auto slot = save_slot_from_file_name(*name);
  return slot ? base::JsonValue(*slot) : base::JsonValue(nullptr);
}

// Gives an empty string when the key is missing or its value is not a string, so these report
// members are always strings.
std::string text_member(const base::JsonValue& record, std::string_view key) {
  const base::JsonValue* v = record.find(key);
  const std::string* s = v != nullptr ? v->as_string() : nullptr;
  return s != nullptr ? *s : std::string();
}

// The record's "slot" when it is an integer that fits 64 signed bits: its low 32 bits.
std::optional<std::int32_t> record_slot(const base::JsonValue& record) {
  const base::JsonValue* v = record.find("slot");
  if (v == nullptr) return std::nullopt;
  std::uint64_t bits = 0;
  if (const auto* i = v->as_signed()) {
    bits = static_cast<std::uint64_t>(*i);
  } else if (const auto* u = v->as_unsigned(); u != nullptr && *u <= std::numeric_limits<std::int64_t>::max()) {
    bits = *u;
  } else {
    return std::nullopt;
  }
  // Keeping the low 32 bits: 7 stays 7, 0x100000007 becomes 7, and -1 (all bits set) stays -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

base::JsonObject status_report(std::span<const std::uint8_t> bytes) {
  base::JsonObject r = empty_report(bytes.size());
  // Status files are always marked shared and titled StatusData, whether or not they parse.
  r["shared"] = true;
  r["title"] = kStatusTitle;
  if (auto status = vm::StatusFile::parse(bytes)) {
    r["complete"] = true;
    // The version is zero-padded to three digits, so version 7 gives Status007.
    r["format"] = base::message("Status{:03}", status->version);
    r["comment"] = base::message("{} status vars, {} read pages", status->records.size(), status->read_ranges.size());
  } else {
    // The caller routes here only with at least kMinStatusBytes bytes, so reading that many is in
    // range; a head that is not valid UTF-8 falls back to the bare tag.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), kMinStatusBytes);
    r["format"] = base::is_valid_utf8(head) ? std::string(head) : std::string(kStatusTag);
  }
  return r;
}

base::JsonObject record_report(const base::JsonValue& record, std::optional<std::string_view> name, std::size_t size) {
  base::JsonObject r = empty_report(size);
  r["format"] = runtime::kSaveRecordFormat;
  const base::JsonValue* state = record.find("vm_state");
  // Complete only when vm_state is present and not JSON null.
  r["complete"] = state != nullptr && !state->is_null();
  r["script"] = text_member(record, "script");
  r["timestamp"] = text_member(record, "timestamp");
  r["title"] = text_member(record, "title");
  std::string thumbnail = text_member(record, "thumbnail_png_base64");
  r["has_thumbnail"] = !thumbnail.empty();
  // The thumbnail text is passed through as it stands; has_thumbnail records only that it is
  // non-empty.
  r["thumbnail_png_base64"] = std::move(thumbnail);
  // A usable slot stored in the record wins, and the file name is consulted only when the record
  // has none.
  if (const auto slot = record_slot(record)) {
    r["slot"] = *slot;
  } else {
    r["slot"] = slot_from_name(name);
  }
  return r;
}

}  // namespace

std::optional<base::JsonValue> inspect_save_file(std::optional<std::string_view> name,
                                                 std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Data that starts with Status but is shorter than kMinStatusBytes is not a Status file and
  // falls through to the JSON and name checks.
  if (bytes.size() >= kMinStatusBytes && text.starts_with(kStatusTag)) return status_report(bytes);
  if (text.starts_with('{')) {
    // A parse failure is not final, because the name-based check below still runs.
    if (auto value = base::parse_json(text)) {
      const base::JsonValue* format = value->find("format");
      const std::string* tag = format != nullptr ? format->as_string() : nullptr;
      // A matching format tag routes to the save-record report, however sparse the rest of the
      // record is.
      if (tag != nullptr && *tag == runtime::kSaveRecordFormat) return record_report(*value, name, bytes.size());
      // Otherwise the JSON is tried as bare VM state; if that conversion also fails, only the name
      // is left to judge by.
      if (auto state = vm::VmSaveState::from_json_value(*value)) {
        base::JsonObject r = empty_report(bytes.size());
        r["format"] = "VmSaveState";
        r["complete"] = true;
        // The script comes from the last frame, the innermost call; with no frames it stays empty.
        if (!state->frames.empty()) r["script"] = state->frames.back().script_path;
        r["slot"] = slot_from_name(name);
        return base::JsonValue(std::move(r));
      }
    }
  }
  // Nothing was recognised from the bytes, so a report is made only when the name looks like a
  // save file; otherwise the result is nullopt.
  if (!name || !is_save_file_name(*name)) return std::nullopt;
  const bool data = is_data_file_name(file_name_key(*name));
  base::JsonObject r = empty_report(bytes.size());
  // Judged by name alone, the save counts as complete when it has any bytes.
  r["complete"] = !bytes.empty();
  r["format"] = data ? kDataFileFormat : runtime::kSaveRecordFormat;
  r["shared"] = data;
  // Data files carry no slot or per-save title, while record saves take their slot from the name.
  r["slot"] = data ? base::JsonValue(nullptr) : slot_from_name(name);
  r["title"] = data ? kStatusTitle : "";
  return base::JsonValue(std::move(r));
}

}  // namespace brv::capi
