// Inspection that runs without an engine: the report on a save file the host hands over.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brenvoria/base/json.h"

namespace brv::capi {

// The report on a save file's bytes (a JSON object of twelve members, thirteen for this
// engine's own save records): a Status file, an own save record, a bare script-machine state,
// or, judged by the name alone, anything whose name looks like a save. None when the data is
// none of these and the name (if any) is not a save file name. Reads only the given bytes.
[[nodiscard]] std::optional<base::JsonValue> inspect_save_file(std::optional<std::string_view> name,
                                                               std::span<const std::uint8_t> bytes);

}  // namespace brv::capi
