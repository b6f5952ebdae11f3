// Unicode properties the engine needs at its lowest layer.
//
// White_Space is the fixed UCD 15.0 set (25 code points); it is used to trim file names.
#pragma once

#include <string_view>

namespace brv::base {

[[nodiscard]] bool is_white_space(char32_t cp) noexcept;

// Trims White_Space code points from both ends of UTF-8 text. Bytes that don't decode are
// not white space and stop the trim.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8) noexcept;

}  // namespace brv::base
