// Standard Base64 (RFC 4648 alphabet with '+' and '/'), '=' padding, no line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brv::base {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace brv::base
