// Media-kind sniffing and the decode front end: the stub-playback rules, the container probe
// that picks WAV, Ogg or MP3 data (also behind a few junk bytes), and the error texts.
#include "brenvoria/audio/decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/message.h"
#include "decoders.h"

namespace brv::audio {
namespace {

// How far into the data the probe looks for the start of a container. Sound files sometimes
// carry a few bytes of junk or a foreign header before the audio; a marker deeper than this is
// not taken, so a large non-audio file costs a bounded scan.
constexpr std::size_t kProbeScanBytes = 64 * 1024;

bool starts_with(std::span<const std::uint8_t> data, std::string_view magic) {
  return data.size() >= magic.size() && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

constexpr std::array<std::uint8_t, 16> kAsfHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

MediaKind kind_from_hint(std::string_view h) {
  if (h == "wav") return MediaKind::Wav;
  if (h == "ogg" || h == "oga") return MediaKind::Ogg;
  if (h == "mp3") return MediaKind::Mp3;
  if (h == "wma") return MediaKind::Wma;
  if (is_one_of(h, {"mid", "rmi", "midi"})) return MediaKind::Midi;
  if (is_one_of(h, {"mpg", "m1v", "m2v", "mpv", "wmv", "asf", "avi", "ogv", "mp4", "swf", "mov", "flv", "mpeg"})) {
    return MediaKind::Video;
  }
  return MediaKind::Unknown;
}

enum class Container : std::uint8_t { Wav, Ogg, Mp3 };

struct ProbeHit {
  Container container;
  std::size_t offset;
};

// Finds the first container start. At offset 0 a recognised header counts even when the data
// ends inside it (the decoder then reports the file as truncated). Past offset 0 an MPEG frame
// header counts only when the next frame's header follows it, or when the hint says "mp3": a
// lone sync pattern is common in unrelated bytes.
std::optional<ProbeHit> probe(std::span<const std::uint8_t> data, std::string_view hint) {
  const std::size_t end = std::min(data.size(), kProbeScanBytes);
  for (std::size_t off = 0; off < end; ++off) {
    const auto rest = data.subspan(off);
    if (starts_with(rest, "RIFF")) {
      if (rest.size() < 12) {
        if (off == 0) return ProbeHit{Container::Wav, 0};
        continue;
      }
      if (std::memcmp(rest.data() + 8, "WAVE", 4) == 0) return ProbeHit{Container::Wav, off};
      continue;
    }
    if (starts_with(rest, "OggS")) return ProbeHit{Container::Ogg, off};
    if (starts_with(rest, "ID3")) return ProbeHit{Container::Mp3, off};
    if (rest.size() >= 2 && rest[0] == 0xFF && (rest[1] & 0xE0) == 0xE0) {
      if (rest.size() < 4) {
        if (off == 0) return ProbeHit{Container::Mp3, 0};
        continue;
      }
      const auto len = detail::mpeg_frame_length(rest.data());
      if (!len) continue;
      if (off == 0 || hint == "mp3") return ProbeHit{Container::Mp3, off};
      if (*len + 4 <= rest.size() && detail::mpeg_frame_length(rest.data() + *len)) {
        return ProbeHit{Container::Mp3, off};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string AudioError::message() const {
  switch (kind_) {
    case Kind::Io: return base::message("I/O error: {}", detail_);
    case Kind::Decode: return base::message("audio decode error: {}", detail_);
    case Kind::NoTrack: return "no decodable audio track found";
    case Kind::StubPlayback: return base::message("media kind requires stub playback: {}", detail_);
    case Kind::Unsupported: return base::message("unsupported audio format: {}", detail_);
  }
  return "unknown audio error";
}

MediaKind detect_media_kind(std::span<const std::uint8_t> bytes, std::optional<std::string_view> hint) {
  const std::string h = hint ? base::normalise_extension_hint(*hint) : std::string();
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF")) {
    const auto form = bytes.subspan(8, 4);
    if (starts_with(form, "AVI ")) return MediaKind::Video;
    if (starts_with(form, "WAVE")) return MediaKind::Wav;
    if (starts_with(form, "RMID")) return MediaKind::Midi;
  }
  if (starts_with(bytes, "MThd")) return MediaKind::Midi;
  if (starts_with(bytes, "FWS") || starts_with(bytes, "CWS") || starts_with(bytes, "ZWS")) return MediaKind::Video;
  if (bytes.size() >= kAsfHeaderGuid.size() &&
      std::equal(kAsfHeaderGuid.begin(), kAsfHeaderGuid.end(), bytes.begin())) {
    return h == "wma" ? MediaKind::Wma : MediaKind::Video;
  }
  if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && (bytes[3] == 0xBA || bytes[3] == 0xB3)) {
    return MediaKind::Video;
  }
  if (starts_with(bytes, "OggS")) return h == "ogv" ? MediaKind::Video : MediaKind::Ogg;
  if (starts_with(bytes, "ID3")) return MediaKind::Mp3;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] >= 0xE0) return MediaKind::Mp3;
  if (!hint) return MediaKind::Unknown;
  return kind_from_hint(h);
}

std::expected<DecodedClip, AudioError> decode_audio(std::span<const std::uint8_t> bytes,
                                                    std::optional<std::string_view> hint) {
  if (bytes.empty()) return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kEmpty)));
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
    return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kZeroed)));
  }
  const MediaKind kind = detect_media_kind(bytes, hint);
  switch (kind) {
    case MediaKind::Wma: return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kWma)));
    case MediaKind::Midi: return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kMidi)));
    case MediaKind::Video: return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kVideo)));
    case MediaKind::Unknown:
      if (bytes.size() < kPlaceholderBytes) {
        return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kPlaceholder)));
      }
      break;
    default: break;
  }

  // The probe's format preference: the detected kind, or for unknown data the caller's hint.
  std::string probe_hint;
  if (kind == MediaKind::Wav) probe_hint = "wav";
  else if (kind == MediaKind::Ogg) probe_hint = "ogg";
  else if (kind == MediaKind::Mp3) probe_hint = "mp3";
  else if (hint) probe_hint = base::normalise_extension_hint(*hint);

  const auto hit = probe(bytes, probe_hint);
  if (!hit) {
    if (bytes.size() < kPlaceholderBytes) {
      return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kPlaceholder)));
    }
    return std::unexpected(AudioError::decode("unsupported format: no WAV, Ogg or MPEG audio data found"));
  }
  const auto data = bytes.subspan(hit->offset);
  switch (hit->container) {
    case Container::Wav: return detail::decode_wav(data);
    case Container::Ogg: return detail::decode_vorbis(data);
    case Container::Mp3: return detail::decode_mp3(data);
  }
  return std::unexpected(AudioError::no_track());
}

namespace detail {

AudioError sample_cap_error() {
  return AudioError::unsupported(
      base::message("decoded audio longer than {} samples", base::limits::kMaxDecodedAudioSamples));
}

std::optional<std::size_t> mpeg_frame_length(const std::uint8_t* h) noexcept {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (h[1] >> 3) & 3;  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
  const unsigned layer = (h[1] >> 1) & 3;    // 1 layer III, 2 layer II, 3 layer I, 0 reserved
  const unsigned bitrate_index = h[2] >> 4;
  const unsigned rate_index = (h[2] >> 2) & 3;
  const unsigned padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3 || (h[3] & 3) == 2) {
    return std::nullopt;
  }
  static constexpr std::uint16_t kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2/2.5 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2/2.5 layer II, III
  };
  static constexpr std::uint32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  const bool mpeg1 = version == 3;
  const unsigned table = mpeg1 ? (3 - layer) : (layer == 3 ? 3 : 4);
  const std::uint32_t bitrate = kBitrates[table][bitrate_index] * 1000u;
  const std::uint32_t rate = kRates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rate_index];
  if (layer == 3) return (12 * bitrate / rate + padding) * 4;
  if (layer == 1 && !mpeg1) return 72 * bitrate / rate + padding;
  return 144 * bitrate / rate + padding;
}

}  // namespace detail
}  // namespace brv::audio
