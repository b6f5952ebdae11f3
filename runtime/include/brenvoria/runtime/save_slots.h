// Save slots: the file a slot's save lives in, and the record a script's save writes there.
// The runtime serves the script's saves and loads through its slot cache and these files; the
// session's own saves use the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brv::runtime {

// The engine id, written into every save record (and handed to hosts).
inline constexpr std::string_view kEngineId = "brenvoria";
// The format tag of a save record.
inline constexpr std::string_view kSaveRecordFormat = "PVBVSAVE1";
// The file of slot 0 and of every negative slot.
inline constexpr std::string_view kQuickSaveFileName = "quicksave.sav";
// The most save-write warnings the runtime keeps until they are taken; later ones are dropped
// (the session drains the list into its log every tick, so more would only repeat).
inline constexpr std::size_t kMaxSaveWarnings = 16;

// "quicksave.sav" for slot 0 and below, "save{:03}.sav" above (slot 7 "save007.sav", slot 1234
// "save1234.sav"). It takes any 64-bit slot, so a script's i32 slot and a host's u32 slot name
// their files through this one rule.
[[nodiscard]] std::string save_file_name(std::int64_t slot);

}  // namespace brv::runtime
