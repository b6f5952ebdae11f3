// Engine font set-up. At creation, gather_font_candidates builds the ordered list of candidate
// font files from the settings document, the host's font directory and the system font
// directory, probing each cheaply (regular file, no CFF2 table, not seen before) and loading
// none. At every boot, setup_engine_fonts parses the candidates that survive its duplicate
// tests, and the host's font file or directory, into the font set's loaded faces: behind the
// faces already there when the first candidate is the set's first face, else in front of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/text/font.h"

namespace brv::text {

// The candidate paths in order. `settings` is used only when it is a JSON object; `host_dir`
// is the host's font directory when given.
[[nodiscard]] std::vector<std::string> gather_font_candidates(const base::JsonValue* settings,
                                                              const std::optional<std::string>& host_dir);

// Adds the candidates and the host font path to the set; failures are skipped silently.
void setup_engine_fonts(FontSet& set, const std::optional<std::string>& host_font_path,
                        const std::vector<std::string>& candidates);

// 0 (preferred) to 4, from the lower-cased file name.
[[nodiscard]] std::uint8_t font_preference_rank(const std::string& path);

// Stable: by rank, then by path component by component.
void sort_font_candidates(std::vector<std::string>& paths);

}  // namespace brv::text
