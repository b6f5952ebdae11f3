// Ogg Vorbis decoding through libvorbisfile, read from memory as a stream that cannot seek, so
// the library reads the data once, front to back, and never looks at the end of the file first.
// A stream whose headers end with the data is a truncated file; a stream cut in the middle gives
// the samples decoded before the cut; a damaged page (a hole in the data) is skipped.
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "brenvoria/base/message.h"
#include "decoders.h"

namespace brv::audio::detail {
namespace {

// Samples per channel asked of the decoder per call.
constexpr int kReadFrames = 4096;
// Holes in a row, with no audio between them, after which the rest of the stream is given up.
constexpr int kMaxHolesInARow = 64;

struct MemorySource {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
  bool reached_end = false;
};

std::size_t read_memory(void* ptr, std::size_t size, std::size_t count, void* source) {
  auto* src = static_cast<MemorySource*>(source);
  const std::size_t left = src->data.size() - src->pos;
  std::size_t want = 0;
  if (size != 0 && count != 0) want = count > left / size ? left / size * size : size * count;
  // The library asked for more after everything was read: the data ended inside the stream.
  if (want == 0 && size != 0 && count != 0) src->reached_end = true;
  std::memcpy(ptr, src->data.data() + src->pos, want);
  src->pos += want;
  return size == 0 ? 0 : want / size;
}

std::string vorbis_error_text(long code) {
  switch (code) {
    case OV_EREAD: return "vorbis: read error";
    case OV_EFAULT: return "vorbis: internal fault";
    case OV_EIMPL: return "vorbis: unimplemented feature";
    case OV_EINVAL: return "vorbis: invalid argument";
    case OV_ENOTVORBIS: return "vorbis: not Vorbis data";
    case OV_EBADHEADER: return "vorbis: invalid header";
    case OV_EVERSION: return "vorbis: unsupported version";
    case OV_ENOTAUDIO: return "vorbis: not audio";
    case OV_EBADPACKET: return "vorbis: invalid packet";
    case OV_EBADLINK: return "vorbis: invalid stream link";
    case OV_ENOSEEK: return "vorbis: stream not seekable";
    default: return base::message("vorbis: error {}", code);
  }
}

class VorbisFile {
 public:
  VorbisFile() = default;
  VorbisFile(const VorbisFile&) = delete;
  VorbisFile& operator=(const VorbisFile&) = delete;
  ~VorbisFile() {
    if (open_) ov_clear(&vf_);
  }
  int open(MemorySource& src) {
    const ov_callbacks callbacks{read_memory, nullptr, nullptr, nullptr};
    const int r = ov_open_callbacks(&src, &vf_, nullptr, 0, callbacks);
    open_ = r == 0;  // on failure the library has already cleared the handle
    return r;
  }
  OggVorbis_File* get() { return &vf_; }

 private:
  OggVorbis_File vf_{};
  bool open_ = false;
};

}  // namespace

std::expected<DecodedClip, AudioError> decode_vorbis(std::span<const std::uint8_t> data) {
  MemorySource src{data};
  VorbisFile file;
  if (const int r = file.open(src); r != 0) {
    if (src.reached_end && r != OV_EVERSION) {
      return std::unexpected(AudioError::stub_playback(std::string(stub_reason::kTruncated)));
    }
    if (r == OV_ENOTVORBIS) return std::unexpected(AudioError::no_track());
    return std::unexpected(AudioError::decode(vorbis_error_text(r)));
  }
  const vorbis_info* info = ov_info(file.get(), -1);
  if (info == nullptr || info->rate <= 0 || info->rate > 0xFFFF'FFFFl || info->channels <= 0 || info->channels > 0xFFFF) {
    return std::unexpected(AudioError::no_track());
  }
  // The info record is reused for later links of a chained stream, so its values are copied.
  const long rate = info->rate;
  const int channels = info->channels;
  DecodedClip clip;
  clip.sample_rate = static_cast<std::uint32_t>(rate);
  clip.channels = static_cast<std::uint16_t>(channels);

  int holes = 0;
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    const long n = ov_read_float(file.get(), &pcm, kReadFrames, &link);
    if (n == 0) break;
    if (n == OV_HOLE) {
      if (++holes > kMaxHolesInARow) break;
      continue;
    }
    if (n < 0) return std::unexpected(AudioError::decode(vorbis_error_text(n)));
    holes = 0;
    // A chained stream may change its layout from one link to the next; links that differ
    // from the first are skipped, like packets of another track.
    const vorbis_info* current = ov_info(file.get(), -1);
    if (current == nullptr || current->channels != channels || current->rate != rate) continue;
    const auto frames = static_cast<std::size_t>(n);
    const std::size_t count = frames * static_cast<std::size_t>(channels);
    if (!within_sample_cap(clip.samples.size(), count)) return std::unexpected(sample_cap_error());
    const std::size_t base = clip.samples.size();
    clip.samples.resize(base + count);
    float* out = clip.samples.data() + base;
    for (std::size_t f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) *out++ = finite_sample(pcm[c][f]);
    }
  }
  return clip;
}

}  // namespace brv::audio::detail
