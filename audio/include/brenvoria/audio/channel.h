// Audio channel keys and volume categories: how the runtime names the place a sound plays on
// (one sound per channel) and which of the three category volumes scales it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace brv::audio {

// Volume category of a play request. The byte is kept as given: values other than 0 and 1 all
// select the voice volume (see category_slot).
enum class AudioCategory : std::uint8_t { Music = 0, Effects = 1, Voice = 2 };

// Index of the category volume a category uses: 0 music, 1 effects, 2 for every other value.
[[nodiscard]] constexpr std::size_t category_slot(AudioCategory c) noexcept {
  const auto v = static_cast<std::uint8_t>(c);
  return v <= 1 ? v : 2;
}

// Category the runtime gives a channel name: Music when the name is exactly "bgm" in any ASCII
// case (not trimmed), Voice when the ASCII-lower-cased name contains "voice", else Effects.
[[nodiscard]] AudioCategory category_for_channel_name(std::string_view name);

// Key of an audio channel: Bgm, Voice, Se(n) or Named(text). Two keys are equal when the variant
// and the payload are equal; Named texts compare byte for byte.
class AudioChannel {
 public:
  enum class Kind : std::uint8_t { Bgm, Voice, Se, Named };

  [[nodiscard]] static AudioChannel bgm() { return AudioChannel(Kind::Bgm, 0, {}); }
  [[nodiscard]] static AudioChannel voice() { return AudioChannel(Kind::Voice, 0, {}); }
  [[nodiscard]] static AudioChannel se(std::uint32_t n) { return AudioChannel(Kind::Se, n, {}); }
  [[nodiscard]] static AudioChannel named(std::string name) { return AudioChannel(Kind::Named, 0, std::move(name)); }

  // Channel for a script's channel name. Surrounding white space is trimmed and ASCII letters
  // lower-cased for the comparisons only: "bgm", "voice", "se" (Se(0)), and "se" followed by any
  // number of "_", an optional "+" and decimal digits that fit 32 bits (Se(n)). Every other name
  // is Named with the text exactly as given. Never fails.
  [[nodiscard]] static AudioChannel parse(std::string_view name);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] std::uint32_t se_index() const noexcept { return se_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  friend bool operator==(const AudioChannel&, const AudioChannel&) = default;
  // Ascending order: Bgm, Voice, Se by number, then Named by bytes. The mixer sums voices in
  // this order so a game gives the same samples on every C++ library.
  friend auto operator<=>(const AudioChannel&, const AudioChannel&) = default;

 private:
  AudioChannel(Kind kind, std::uint32_t se, std::string name) : kind_(kind), se_(se), name_(std::move(name)) {}

  Kind kind_;
  std::uint32_t se_;
  std::string name_;
};

}  // namespace brv::audio

template <>
struct std::hash<brv::audio::AudioChannel> {
  std::size_t operator()(const brv::audio::AudioChannel& c) const noexcept {
    const std::size_t h = std::hash<std::string>{}(c.name());
    return h ^ (static_cast<std::size_t>(c.kind()) * 0x9E3779B97F4A7C15ull) ^ (std::size_t{c.se_index()} << 8);
  }
};
