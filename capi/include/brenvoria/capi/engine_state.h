// The engine-state report: a diagnostic picture of the session (phase, interpreter position,
// variable summaries, screen, media, files and recent errors) built as one JSON value from safe
// primitives only, with every host path redacted and every list capped.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/session.h"

namespace brv::capi {

// Caps of the report's lists; "capture.truncated" says when one of the first three cut.
inline constexpr std::size_t kReportMaxCallFrames = 32;
inline constexpr std::size_t kReportMaxMissingNames = 32;
inline constexpr std::size_t kReportMaxComponents = 128;
inline constexpr std::size_t kReportMaxRecentOps = 64;
inline constexpr std::size_t kReportMaxSamples = 64;
inline constexpr std::size_t kReportMaxUnimplementedOps = 64;
inline constexpr std::size_t kReportMaxDbTables = 32;
inline constexpr std::size_t kReportMaxSourceNames = 64;

// Above this many bytes of written report the component list is dropped and the report is
// written again.
inline constexpr std::size_t kReportMaxTextBytes = 262'144;

// A JSON object with the map's members, values copied.
[[nodiscard]] base::JsonValue json_object_from_value_map(const std::map<std::string, base::JsonValue>& members);
// A JSON array of the texts, in list order.
[[nodiscard]] base::JsonValue json_array_from_strings(const std::vector<std::string>& texts);
// A JSON string holding a copy of the text.
[[nodiscard]] base::JsonValue json_string_from_str(std::string_view text);

// The text with the session's directories replaced by "<game>", "<save>" and "<cache>" (game
// root, game directory, save root, cache directory, in that order) and cut to 512 bytes.
[[nodiscard]] std::string redact_session_paths(const Session& session, std::string_view text);

// The report as a JSON object. Reads the session and, when they exist, the runtime and the
// script machine; changes nothing.
[[nodiscard]] base::JsonValue build_engine_state(const Session& session);

// The report as compact JSON text: when the text would be longer than kReportMaxTextBytes,
// "engineSpecific.components" is dropped and "capture.truncated" set before writing again.
[[nodiscard]] std::string engine_state_json(const Session& session);

}  // namespace brv::capi
