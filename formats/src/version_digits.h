// The three-character version field of the motion, cinema and preview-menu headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/utf8.h"

namespace brv::formats::detail {

struct VersionDigits {
  std::string_view text;                // the three bytes
  std::optional<std::uint32_t> number;  // none when the text is no plain decimal number
  bool utf8 = false;
};

inline VersionDigits read_version_digits(std::span<const std::uint8_t> three) noexcept {
  VersionDigits v;
  v.text = std::string_view{reinterpret_cast<const char*>(three.data()), three.size()};
  v.utf8 = base::is_valid_utf8(v.text);
  if (v.utf8) v.number = base::parse_decimal<std::uint32_t>(v.text);
  return v;
}

}  // namespace brv::formats::detail
