// Fuzz target for media sniffing and decoding (WAV, Ogg Vorbis, MP3 and the stub rules), and
// for the path a decoded clip then takes: conversion to stereo at the mixer's rate and a short
// render. The first input byte picks the extension hint, the rest is the file. Checks the
// invariants the player relies on and aborts when one breaks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "brenvoria/audio/decode.h"
#include "brenvoria/audio/mixer.h"
#include "brenvoria/audio/player.h"

namespace {

using brv::fuzz::check;

constexpr std::optional<std::string_view> kHints[] = {
    std::nullopt, "wav", "ogg", "mp3", "wma", "ogv", "mid", "xyz", ".WAV", "mpg",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::audio;
  if (size == 0) return 0;
  const auto hint = kHints[data[0] % std::size(kHints)];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  const MediaKind kind = detect_media_kind(bytes, hint);
  check(static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(MediaKind::Unknown), "a known kind");

  const auto clip = decode_audio(bytes, hint);
  if (!clip) {
    check(!clip.error().message().empty(), "an error has a message");
    if (kind == MediaKind::Midi || kind == MediaKind::Wma || kind == MediaKind::Video) {
      check(clip.error().kind() == AudioError::Kind::StubPlayback, "undecoded kinds are stubs");
    }
    return 0;
  }
  check(clip->channels > 0 && clip->sample_rate > 0, "a clip has channels and a rate");
  check(clip->samples.size() % clip->channels == 0, "a clip holds whole frames");
  for (const float s : clip->samples) check(std::isfinite(s), "decoded samples are finite");

  // Conversion and a short render at a fixed rate, when the result stays small.
  constexpr std::uint32_t kRate = 8000;
  if (stereo_frame_count(*clip, kRate) <= 1u << 20) {
    Mixer mixer(kRate);
    mixer.start_voice(AudioChannel::se(0), AudioCategory::Effects, *clip, PlayParams{LoopMode::times(2), 1.0f, 0.3f, 5});
    const auto block = mixer.render(256);
    check(block.size() == 512, "a render has two samples a frame");
    for (const float s : block) check(s >= -1.0f && s <= 1.0f, "rendered samples are clamped");
  }
  return 0;
}
