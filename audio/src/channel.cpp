// Channel-name parsing and the category a channel name implies.
#include "brenvoria/audio/channel.h"

#include <cstdint>
#include <optional>
#include <string>

#include "brenvoria/base/unicode.h"

namespace brv::audio {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Decimal digits (at least one, nothing else) that fit 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

AudioCategory category_for_channel_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "bgm") return AudioCategory::Music;
  if (lower.find("voice") != std::string::npos) return AudioCategory::Voice;
  return AudioCategory::Effects;
}

AudioChannel AudioChannel::parse(std::string_view name) {
  const std::string key = ascii_lower(base::trim_white_space(name));
  if (key == "bgm") return bgm();
  if (key == "voice") return voice();
  if (key == "se") return se(0);
  if (key.starts_with("se")) {
    std::string_view rest = std::string_view(key).substr(2);
    while (rest.starts_with('_')) rest.remove_prefix(1);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (const auto n = parse_u32(rest)) return se(*n);
  }
  return named(std::string(name));
}

}  // namespace brv::audio
