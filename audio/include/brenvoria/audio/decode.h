// Media sniffing and whole-file decoding of sound files: which kind of media a file holds (from
// its first bytes, then its extension), and WAV, Ogg Vorbis and MP3 decoded completely into a
// clip of interleaved 32-bit float samples. Kinds the engine does not decode, and files that are
// empty, blank or too short to be real, come back as a request for stub playback.
//
// WAV is parsed here; Ogg Vorbis goes through libvorbisfile and MP3 through libmpg123, both fed
// from memory. Every input is untrusted: declared sizes are checked against the bytes present,
// and the decoded length is capped by base::limits::kMaxDecodedAudioSamples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brv::audio {

enum class MediaKind : std::uint8_t { Wav = 0, Ogg = 1, Mp3 = 2, Wma = 3, Midi = 4, Video = 5, Unknown = 6 };

// Interleaved 32-bit float samples (nominally -1.0 to 1.0) with their rate and channel count.
struct DecodedClip {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;

  // samples / channels; 0 when there are no channels.
  [[nodiscard]] std::uint64_t frame_count() const noexcept {
    return channels == 0 ? 0 : samples.size() / channels;
  }
};

class AudioError {
 public:
  enum class Kind : std::uint8_t { Io, Decode, NoTrack, StubPlayback, Unsupported };

  [[nodiscard]] static AudioError io(std::string text) { return {Kind::Io, std::move(text)}; }
  [[nodiscard]] static AudioError decode(std::string text) { return {Kind::Decode, std::move(text)}; }
  [[nodiscard]] static AudioError no_track() { return {Kind::NoTrack, {}}; }
  [[nodiscard]] static AudioError stub_playback(std::string reason) { return {Kind::StubPlayback, std::move(reason)}; }
  [[nodiscard]] static AudioError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The carried text: the I/O or decoder text, the stub reason, or the unsupported detail.
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
  [[nodiscard]] std::string message() const;

  friend bool operator==(const AudioError&, const AudioError&) = default;

 private:
  AudioError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// Reasons carried by StubPlayback.
namespace stub_reason {
inline constexpr std::string_view kEmpty = "empty";
inline constexpr std::string_view kZeroed = "zeroed";
inline constexpr std::string_view kWma = "WMA";
inline constexpr std::string_view kMidi = "MIDI";
inline constexpr std::string_view kVideo = "Video";
inline constexpr std::string_view kPlaceholder = "placeholder";
inline constexpr std::string_view kTruncated = "truncated";
}  // namespace stub_reason

// Data shorter than this that no decoder recognises is a placeholder file rather than an error.
inline constexpr std::size_t kPlaceholderBytes = 32;

// MP3 decoding removes the encoder delay and padding that the encoder recorded in the stream's
// information frame, so a clip is exactly as long as what was encoded and loops without a gap.
inline constexpr bool kMp3TrimEncoderDelay = true;

// Kind of media by content first, then by the extension hint. Never fails.
[[nodiscard]] MediaKind detect_media_kind(std::span<const std::uint8_t> bytes, std::optional<std::string_view> hint);

// Decodes a whole file; the clip keeps the file's rate, channel count and interleaving.
[[nodiscard]] std::expected<DecodedClip, AudioError> decode_audio(std::span<const std::uint8_t> bytes,
                                                                  std::optional<std::string_view> hint);

}  // namespace brv::audio
