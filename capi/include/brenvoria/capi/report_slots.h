// The bodies of the three report slots: the engine-state report, the game-directory probe and
// the save-file report, each written as compact JSON with a NUL into the host's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "brenvoria/capi/engine.h"

namespace brv::capi {

// The guard of the two slots that need no engine (probe_game, read_save_info): the body's
// answer, or -1 when a failure escapes it, so a host never reads a caught failure as "no
// game" or "no report".
template <class F>
std::int32_t guard_engine_free_slot(F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return BRV_RESULT_FAIL;
  }
}

// The engine-state report under the engine lock: its length (capped at INT32_MAX), -2 when out
// is missing or not larger than the text, -1 when the lock's holder failed.
[[nodiscard]] std::int32_t engine_state_slot(EngineCell& cell, char* out, std::size_t cap);

// The probe's status word (0 for a missing, empty or non-UTF-8 path); -2 when out and a
// non-zero capacity are given and the report does not fit with its NUL.
[[nodiscard]] std::int32_t probe_game_slot(const char* game_dir, char* out, std::size_t cap);

// The save-file report: 1 written, 0 no report, -2 out missing, capacity 0 or too small. The
// optional request object names the file ("file_name", "name", "path": the first non-empty
// string); missing data counts as empty.
[[nodiscard]] std::int32_t read_save_info_slot(const unsigned char* data, std::size_t len, const char* request,
                                               char* out, std::size_t cap);

}  // namespace brv::capi
