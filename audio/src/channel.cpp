// Channel-name parsing and the category a channel name implies.
#include "brenvoria/audio/channel.h"

#include <cstdint>
#include <optional>
#include <string>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/unicode.h"

namespace brv::audio {

// Only an exact "bgm" in any case is music, while any name containing "voice" anywhere, such as
// "BossVoice2", is voice. Everything else, "se3" included, counts as effects; unlike parse,
// nothing is trimmed here.
AudioCategory category_for_channel_name(std::string_view name) {
  const std::string lower = base::to_ascii_lower(name);
  if (lower == "bgm") return AudioCategory::Music;
  if (lower.find("voice") != std::string::npos) return AudioCategory::Voice;
  return AudioCategory::Effects;
}

// Matching ignores case and surrounding white space, so " SE__+12 " gives se(12) and "se" gives
// se(0). A name matching no form becomes named with its original spelling, untrimmed.
AudioChannel AudioChannel::parse(std::string_view name) {
  const std::string key = base::to_ascii_lower(base::trim_white_space(name));
  if (key == "bgm") return bgm();
  if (key == "voice") return voice();
  if (key == "se") return se(0);
  if (key.starts_with("se")) {
    std::string_view rest = std::string_view(key).substr(2);
    while (rest.starts_with('_')) rest.remove_prefix(1);
    // One optional '+', then decimal digits that fit 32 bits.
    if (const auto n = base::parse_decimal<std::uint32_t>(rest)) return se(*n);
  }
  return named(std::string(name));
}

}  // namespace brv::audio
