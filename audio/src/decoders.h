// Internal interface between the decode front end (sniffing, stub rules, container probing) and
// the three decoders. Each decoder gets the data from the start of its container on.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "brenvoria/audio/decode.h"
#include "brenvoria/base/limits.h"

namespace brv::audio::detail {

[[nodiscard]] std::expected<DecodedClip, AudioError> decode_wav(std::span<const std::uint8_t> data);
[[nodiscard]] std::expected<DecodedClip, AudioError> decode_vorbis(std::span<const std::uint8_t> data);
[[nodiscard]] std::expected<DecodedClip, AudioError> decode_mp3(std::span<const std::uint8_t> data);

// Length in bytes of the MPEG audio frame whose 4-byte header starts at h, or none when the
// header is not a valid layer I, II or III header (free-format bitrates are not accepted).
[[nodiscard]] std::optional<std::size_t> mpeg_frame_length(const std::uint8_t* h) noexcept;

// Whether `count` more samples keep a clip of `current` samples within the decoded-sample cap.
[[nodiscard]] inline bool within_sample_cap(std::size_t current, std::size_t count) noexcept {
  return count <= base::limits::kMaxDecodedAudioSamples && current <= base::limits::kMaxDecodedAudioSamples - count;
}

[[nodiscard]] AudioError sample_cap_error();

// Decoded float samples are kept finite, so one corrupt sample can't turn a whole mix into NaN:
// NaN becomes 0 and an infinity the full scale of its sign. Finite values pass unchanged.
[[nodiscard]] inline float finite_sample(float v) noexcept {
  if (std::isnan(v)) return 0.0f;
  if (std::isinf(v)) return v > 0 ? 1.0f : -1.0f;
  return v;
}

}  // namespace brv::audio::detail
