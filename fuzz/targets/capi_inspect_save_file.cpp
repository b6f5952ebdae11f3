// Fuzz target for the save-file report: the input is a file name, a line feed and the file's
// bytes (no line feed: bytes only, without a name). The bytes are inspected with that name and
// without one; every report must be a complete, writable object that a name only adds to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/inspect.h"
#include "brenvoria/capi/save_names.h"
#include "fuzz_check.h"

namespace {

using brv::fuzz::check;
namespace base = brv::base;

void check_report(const base::JsonValue& report, std::size_t size) {
  const base::JsonObject* members = report.as_object();
  check(members != nullptr, "a report is an object");
  check(members->size() == 12 || members->size() == 13, "a report has twelve or thirteen members");
  const base::JsonValue* engine = report.find("engine");
  check(engine != nullptr && engine->as_string() != nullptr && *engine->as_string() == "brenvoria",
        "a report names the engine");
  const base::JsonValue* bytes = report.find("size");
  check(bytes != nullptr && bytes->as_unsigned() != nullptr && *bytes->as_unsigned() == size,
        "a report gives the size of the bytes");
  check(base::write_json(report).has_value(), "a report writes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string_view> name;
  std::string_view rest = input;
  if (const std::size_t cut = input.find('\n'); cut != std::string_view::npos) {
    name = input.substr(0, cut);
    rest = input.substr(cut + 1);
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

  const auto unnamed = brv::capi::inspect_save_file(std::nullopt, bytes);
  if (unnamed) check_report(*unnamed, bytes.size());
  if (!name) return 0;
  const auto named = brv::capi::inspect_save_file(*name, bytes);
  if (named) check_report(*named, bytes.size());
  check(!unnamed || named, "a name never hides a report");
  if (brv::capi::is_save_file_name(*name)) check(named.has_value(), "a save file name always gets a report");
  return 0;
}
