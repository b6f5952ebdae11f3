// WAV (RIFF/WAVE) decoding by hand: integer PCM of 8 to 32 bits and IEEE float of 32 or 64 bits,
// also in the extensible format. Chunk sizes are untrusted: a header that ends before the data
// chunk is a truncated file, and a data chunk longer than the file gives the whole frames that
// are present.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "decoders.h"

namespace brv::audio::detail {
namespace {

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

enum class SampleFormat : std::uint8_t { U8, S16, S24, S32, F32, F64 };

struct Format {
  SampleFormat sample;
  std::size_t bytes;  // bytes per sample
  std::uint16_t channels;
  std::uint32_t rate;
};

AudioError truncated() { return AudioError::stub_playback(std::string(stub_reason::kTruncated)); }

std::expected<Format, AudioError> parse_fmt(const std::uint8_t* p, std::uint32_t size) {
  if (size < 16) return std::unexpected(AudioError::decode(base::message("wav: fmt chunk of {} bytes is too short", size)));
  std::uint16_t tag = base::load_le16(p);
  const std::uint16_t channels = base::load_le16(p + 2);
  const std::uint32_t rate = base::load_le32(p + 4);
  const std::uint16_t bits = base::load_le16(p + 14);
  if (tag == kFormatExtensible) {
    if (size < 40) {
      return std::unexpected(AudioError::decode(base::message("wav: extensible fmt chunk of {} bytes is too short", size)));
    }
    tag = base::load_le16(p + 24);  // the first two bytes of the sub-format GUID hold the format code
  }
  Format f{SampleFormat::S16, 0, channels, rate};
  if (tag == kFormatPcm) {
    if (bits == 0 || bits > 32) {
      return std::unexpected(AudioError::decode(base::message("wav: unsupported PCM sample width of {} bits", bits)));
    }
    f.bytes = (bits + 7u) / 8u;
    static constexpr SampleFormat kByWidth[] = {SampleFormat::U8, SampleFormat::S16, SampleFormat::S24,
                                                SampleFormat::S32};
    f.sample = kByWidth[f.bytes - 1];
  } else if (tag == kFormatFloat) {
    if (bits != 32 && bits != 64) {
      return std::unexpected(AudioError::decode(base::message("wav: unsupported float sample width of {} bits", bits)));
    }
    f.bytes = bits / 8u;
    f.sample = bits == 32 ? SampleFormat::F32 : SampleFormat::F64;
  } else {
    return std::unexpected(AudioError::decode(base::message("wav: unsupported codec 0x{:04x}", tag)));
  }
  return f;
}

float sample_value(SampleFormat format, const std::uint8_t* p) {
  switch (format) {
    case SampleFormat::U8: return static_cast<float>(p[0]) / 128.0f - 1.0f;
    case SampleFormat::S16: return static_cast<float>(static_cast<std::int16_t>(base::load_le16(p))) / 32768.0f;
    case SampleFormat::S24: {
      std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v) / 8388608.0f;
    }
    case SampleFormat::S32:
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(base::load_le32(p))) / 2147483648.0);
    case SampleFormat::F32: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return finite_sample(v);
    }
    case SampleFormat::F64: {
      double v;
      std::memcpy(&v, p, sizeof v);
      return finite_sample(static_cast<float>(v));
    }
  }
  return 0.0f;
}

}  // namespace

std::expected<DecodedClip, AudioError> decode_wav(std::span<const std::uint8_t> data) {
  // "RIFF", the RIFF size (not trusted: the chunks are bounded by the data present), "WAVE".
  if (data.size() < 12) return std::unexpected(truncated());
  std::optional<Format> format;
  std::size_t pos = 12;
  for (;;) {
    if (data.size() - pos < 8) return std::unexpected(truncated());
    const std::uint8_t* header = data.data() + pos;
    const std::uint32_t size = base::load_le32(header + 4);
    const std::size_t body = pos + 8;
    const std::size_t available = data.size() - body;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (size > available) return std::unexpected(truncated());
      auto parsed = parse_fmt(data.data() + body, size);
      if (!parsed) return std::unexpected(parsed.error());
      format = *parsed;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!format) return std::unexpected(AudioError::decode("wav: data chunk before fmt chunk"));
      if (format->channels == 0 || format->rate == 0) return std::unexpected(AudioError::no_track());
      if (format->rate < base::limits::kMinClipSampleRate) {
        return std::unexpected(AudioError::decode(base::message("wav: sample rate of {} Hz is below the lowest of {} Hz",
                                                                format->rate, base::limits::kMinClipSampleRate)));
      }
      const std::size_t stride = format->bytes * format->channels;
      // A data chunk that runs past the end of the file (cut off, or written with an unknown
      // length) gives the whole frames that are there.
      const std::size_t frames = std::min<std::size_t>(size, available) / stride;
      const std::size_t count = frames * format->channels;
      if (!within_sample_cap(0, count)) return std::unexpected(sample_cap_error());
      DecodedClip clip;
      clip.sample_rate = format->rate;
      clip.channels = format->channels;
      clip.samples.resize(count);
      const std::uint8_t* p = data.data() + body;
      for (std::size_t i = 0; i < count; ++i, p += format->bytes) clip.samples[i] = sample_value(format->sample, p);
      return clip;
    }
    // Chunks are padded to an even length. A chunk that runs past the data hides the data chunk.
    const std::uint64_t next = std::uint64_t{body} + size + (size & 1u);
    if (next > data.size()) return std::unexpected(truncated());
    pos = static_cast<std::size_t>(next);
  }
}

}  // namespace brv::audio::detail
