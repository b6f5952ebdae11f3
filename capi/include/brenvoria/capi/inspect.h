// Inspection that runs without an engine: the report on a game directory and the report on a
// save file the host hands over.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brenvoria/base/json.h"

namespace brv::capi {

// The game-directory report and its status: 1 a usable game, -1 a game found that can't start,
// 0 no game directory found.
struct GameDirReport {
  std::int32_t status = 0;
  base::JsonValue report;
};

// Finds the game under the root (as game opening would), mounts it into a throw-away file
// system and reports archives, project, scripts, entry script, encoding, title, screen size and
// save count. Never fails: every problem is a "missing" text of the report.
[[nodiscard]] GameDirReport inspect_game_dir(std::string_view game_root);

// The report on a save file's bytes (a JSON object of twelve members, thirteen for this
// engine's own save records): a Status file, an own save record, a bare script-machine state,
// or, judged by the name alone, anything whose name looks like a save. None when the data is
// none of these and the name (if any) is not a save file name. Reads only the given bytes.
[[nodiscard]] std::optional<base::JsonValue> inspect_save_file(std::optional<std::string_view> name,
                                                               std::span<const std::uint8_t> bytes);

}  // namespace brv::capi
