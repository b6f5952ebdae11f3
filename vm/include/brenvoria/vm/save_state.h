// The script machine's saved state: its call frames with their local variables, the global and
// system variables, the backlog, the message streams and the component runtime's snapshot as
// opaque bytes. Written and read on both JSON roads: the script road (GameSave, GameLoad) as
// text, the host road as an untyped value inside the save record's "vm_state".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/vm/history.h"
#include "brenvoria/vm/mes_stream.h"
#include "brenvoria/vm/value.h"
#include "brenvoria/vm/vars.h"

namespace brv::vm {

// One call frame: a suspended caller, or (the last one) the running code.
struct CallFrameSnapshot {
  std::string script_path;
  std::uint64_t ip = 0;
  VmValue::StructData locals;  // the first element of each local variable (Null when none)
  SlotMap local_slots;         // the local scope whole
  std::optional<std::string> result_var;
  bool operator==(const CallFrameSnapshot&) const = default;
};

struct VmSaveState {
  std::uint32_t version = 1;
  std::vector<CallFrameSnapshot> frames;  // outermost first, the running code last
  VmValue::StructData globals;
  SlotMap global_slots;
  std::map<std::string, VmValue, NameLess> system_vars;
  std::vector<BacklogEntry> backlog;
  std::vector<std::uint8_t> host_blob;  // the runtime snapshot's JSON text
  bool cmd_prepared = false;
  std::map<std::string, MesStreamState> mes_streams;
  bool operator==(const VmSaveState&) const = default;

  // Compact JSON text in declaration order. Fails with "recursion limit exceeded" when a value
  // would nest too deep to be read back from a save record.
  [[nodiscard]] std::expected<std::string, base::JsonError> write_json() const;
  // One document (object or array form) from a whole text; errors carry their position.
  [[nodiscard]] static std::expected<VmSaveState, base::JsonError> read_json(std::string_view text);
  // A save record's "vm_state" at the reader's position, read straight from the text but in the
  // forms from_json_value takes only (a struct variant's data as an object): a state read here
  // is the one from_json_value gives for the parsed member. On a failure the caller takes that
  // road, which gives the error text.
  [[nodiscard]] static std::expected<VmSaveState, base::JsonError> read_record_member_json(
      base::JsonTextReader& r);
  // The host road: an untyped object (keys sorted), with the same depth check.
  [[nodiscard]] std::expected<base::JsonValue, base::JsonError> to_json_value() const;
  // Appends the text write_json(to_json_value(), outer_levels) gives, without building the
  // value: the same bytes and the same depth errors (the caller checks the document's size).
  [[nodiscard]] std::expected<void, base::JsonError> append_sorted_json(std::string& out,
                                                                        std::uint32_t outer_levels) const;
  // Room to reserve for the text of either writer: the host snapshot's byte list at its
  // longest, the rest by a rough count. A guess, never a limit.
  [[nodiscard]] std::size_t text_size_hint() const;
  [[nodiscard]] static std::expected<VmSaveState, base::JsonError> from_json_value(const base::JsonValue& v);
};

// The member index of a document name (0 version .. 8 mes_streams); 9 for any other name.
[[nodiscard]] std::size_t match_vm_save_state_field(std::string_view name);

// Levels of JSON that enclose a save document in a save file (the save record's object).
inline constexpr std::uint32_t kSaveRecordLevels = 1;

}  // namespace brv::vm
