// Fuzz target for the load's decoding road: the input is a save file's bytes as the load reads
// them (any bytes). The decoding must give what the plain road gives (the file parsed whole, its
// "vm_state" read from the parsed value, a file without one read as a bare state): the same
// state or the same error text. A document that decodes must write and read back to the same
// state on the host road.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/vm/save_state.h"
#include "fuzz_check.h"

namespace {

using brv::fuzz::check;
namespace base = brv::base;

// The load's decoding without any short cut: a JSON object with a "vm_state" member has that
// member read from its parsed value; anything else is read as a bare state from its text.
std::expected<brv::vm::VmSaveState, std::string> plain_decode(std::string_view text) {
  auto parsed = base::parse_json(text);
  if (parsed && parsed->is_object()) {
    if (const base::JsonValue* member = parsed->find("vm_state")) {
      auto state = brv::vm::VmSaveState::from_json_value(*member);
      if (!state) return std::unexpected("decode PVBVSAVE1 vm_state failed: " + state.error().message());
      return std::move(*state);
    }
  }
  auto state = brv::vm::VmSaveState::read_json(text);
  if (!state) return std::unexpected("decode VmSaveState failed: " + state.error().message());
  return std::move(*state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = brv::capi::decode_save_document(bytes);
  const auto plain = plain_decode(text);
  check(state.has_value() == plain.has_value(), "the decoding loads what the plain road loads");
  if (!state) {
    check(state.error() == plain.error(), "a failure gives the plain road's text");
    return 0;
  }
  // The same state: written out the same (a state too deep to write fails on both).
  const auto state_text = state->write_json();
  const auto plain_text = plain->write_json();
  check(state_text.has_value() == plain_text.has_value() && (!state_text || *state_text == *plain_text),
        "the decoding gives the plain road's state");
  // A state embedded in a record may be too deep to write back; the writer says so.
  auto value = state->to_json_value();
  if (!value) return 0;
  auto written = base::write_json(*value);
  check(written.has_value(), "a checked state value writes");
  auto back = brv::capi::decode_save_document(
      std::span(reinterpret_cast<const std::uint8_t*>(written->data()), written->size()));
  check(back.has_value(), "a written state decodes");
  auto again = back->to_json_value();
  check(again.has_value(), "a decoded state writes again");
  auto rewritten = base::write_json(*again);
  check(rewritten.has_value() && *rewritten == *written, "a written state decodes to the same state");
  return 0;
}
