// MPEG audio (MP3, also layers I and II) decoding through libmpg123 in feed mode: the data is
// handed over in chunks from memory and the decoder's float output is collected. The stream's
// format is fixed by its first frame (a stream that changes format midway is not accepted), the
// encoder delay and padding are trimmed when kMp3TrimEncoderDelay is set, damaged frames are
// skipped by the decoder's resynchronisation, and data cut in the middle of a frame ends the
// stream with the frames decoded so far.
#include <mpg123.h>

#include <algorithm>
#include <memory>
#include <string>

#include "brenvoria/base/message.h"
#include "decoders.h"

namespace brv::audio::detail {
namespace {

// Bytes handed to the decoder per feed call.
constexpr std::size_t kFeedBytes = 64 * 1024;
// Output buffer per read call, in floats.
constexpr std::size_t kReadFloats = 16 * 1024;
// Decoder errors in a row, with no audio between them, after which decoding fails.
constexpr int kMaxErrorsInARow = 64;

struct HandleDeleter {
  void operator()(mpg123_handle* h) const noexcept {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

AudioError decoder_error(mpg123_handle* h) { return AudioError::decode(base::message("mp3: {}", mpg123_strerror(h))); }

std::expected<Handle, AudioError> open_decoder() {
  static const int init = mpg123_init();  // a no-op in current versions; once, for older ones
  if (init != MPG123_OK) return std::unexpected(AudioError::decode(base::message("mp3: {}", mpg123_plain_strerror(init))));
  int err = MPG123_OK;
  Handle h(mpg123_new(nullptr, &err));
  if (!h) return std::unexpected(AudioError::decode(base::message("mp3: {}", mpg123_plain_strerror(err))));
  long flags = MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN;
  if (kMp3TrimEncoderDelay) flags |= MPG123_GAPLESS;
  if (mpg123_param(h.get(), MPG123_FLAGS, flags, 0.0) != MPG123_OK) return std::unexpected(decoder_error(h.get()));
  // Search for the next frame through junk of any length: the data is in memory and the search
  // is linear, and a limit would turn a file with a long foreign header into an error.
  if (mpg123_param(h.get(), MPG123_RESYNC_LIMIT, -1, 0.0) != MPG123_OK) return std::unexpected(decoder_error(h.get()));
  // Float output at the stream's own rate and channel count, whatever they are.
  mpg123_format_none(h.get());
  const long* rates = nullptr;
  std::size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (std::size_t i = 0; i < rate_count; ++i) {
    if (mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK) {
      return std::unexpected(decoder_error(h.get()));
    }
  }
  if (mpg123_open_feed(h.get()) != MPG123_OK) return std::unexpected(decoder_error(h.get()));
  return h;
}

// True when the data ends inside its leading ID3v2 tag or inside the first MPEG frame header or
// frame after it: the header of the file is there but cut short.
bool ends_inside_first_frame(std::span<const std::uint8_t> data) {
  std::size_t pos = 0;
  if (data.size() >= 3 && data[0] == 'I' && data[1] == 'D' && data[2] == '3') {
    if (data.size() < 10) return true;
    const std::size_t body = (std::size_t{data[6] & 0x7Fu} << 21) | (std::size_t{data[7] & 0x7Fu} << 14) |
                             (std::size_t{data[8] & 0x7Fu} << 7) | std::size_t{data[9] & 0x7Fu};
    const std::size_t footer = (data[5] & 0x10) != 0 ? 10 : 0;
    pos = 10 + body + footer;
    if (pos >= data.size()) return true;
  }
  const auto rest = data.subspan(pos);
  if (rest.size() < 2 || rest[0] != 0xFF || (rest[1] & 0xE0) != 0xE0) return false;
  if (rest.size() < 4) return true;
  const auto len = mpeg_frame_length(rest.data());
  return len && *len > rest.size();
}

}  // namespace

std::expected<DecodedClip, AudioError> decode_mp3(std::span<const std::uint8_t> data) {
  auto opened = open_decoder();
  if (!opened) return std::unexpected(opened.error());
  mpg123_handle* h = opened->get();

  DecodedClip clip;
  bool have_format = false;
  std::size_t fed = 0;
  int errors = 0;
  auto buffer = std::make_unique<float[]>(kReadFloats);
  for (;;) {
    std::size_t done = 0;
    const int r = mpg123_read(h, buffer.get(), kReadFloats * sizeof(float), &done);
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) return std::unexpected(decoder_error(h));
      if (have_format) break;  // refused by the decoder already; stop rather than mix layouts
      if (rate <= 0 || channels <= 0 || channels > 2 || encoding != MPG123_ENC_FLOAT_32) {
        return std::unexpected(AudioError::no_track());
      }
      clip.sample_rate = static_cast<std::uint32_t>(rate);
      clip.channels = static_cast<std::uint16_t>(channels);
      have_format = true;
      continue;
    }
    // Any return may come with output: the last samples arrive together with DONE or NEED_MORE.
    if (done > 0 && have_format) {
      const std::size_t count = done / sizeof(float);
      errors = 0;
      if (!within_sample_cap(clip.samples.size(), count)) return std::unexpected(sample_cap_error());
      const std::size_t base = clip.samples.size();
      clip.samples.resize(base + count);
      std::transform(buffer.get(), buffer.get() + count, clip.samples.begin() + static_cast<std::ptrdiff_t>(base),
                     finite_sample);
    }
    if (r == MPG123_OK) continue;
    if (r == MPG123_NEED_MORE) {
      if (fed >= data.size()) break;  // all data decoded; a frame cut at the end is dropped
      const std::size_t n = std::min(kFeedBytes, data.size() - fed);
      if (mpg123_feed(h, data.data() + fed, n) != MPG123_OK) return std::unexpected(decoder_error(h));
      fed += n;
      continue;
    }
    if (r == MPG123_DONE) break;
    // A damaged frame: the decoder resynchronises on the next call. Errors that repeat
    // without any audio in between mean it can't.
    if (++errors > kMaxErrorsInARow) return std::unexpected(decoder_error(h));
  }
  if (!have_format) {
    if (ends_inside_first_frame(data)) return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kTruncated)));
    return std::unexpected(AudioError::no_track());
  }
  return clip;
}

}  // namespace brv::audio::detail
