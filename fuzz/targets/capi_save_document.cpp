// Fuzz target for the load's decoding road: the input is a save file's bytes as the load reads
// them (any bytes). A document that decodes must write and read back to the same state on the
// host road; one that fails must fail with the text of the road it took.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/session.h"
#include "fuzz_check.h"

namespace {

using brv::fuzz::check;
namespace base = brv::base;

// True when the bytes are a JSON object with a "vm_state" member: the record road.
bool takes_record_road(std::string_view text) {
  auto parsed = base::parse_json(text);
  return parsed && parsed->is_object() && parsed->find("vm_state") != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = brv::capi::decode_save_document(bytes);
  if (!state) {
    const std::string_view prefix =
        takes_record_road(text) ? "decode PVBVSAVE1 vm_state failed: " : "decode VmSaveState failed: ";
    check(state.error().starts_with(prefix), "a failure names the road it took");
    return 0;
  }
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
