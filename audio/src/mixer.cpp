// Mixer: conversion of clips to stereo at the mixer's rate, voice control and block rendering.
#include "brenvoria/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brenvoria/base/num.h"

namespace brv::audio {
namespace {

float clamp_unit(float v) { return base::clamp_float(v, 0.0f, 1.0f); }
float clamp_pan(float v) {
  // NaN is treated as the centre rather than as full left.
  return std::isnan(v) ? 0.0f : base::clamp_float(v, -1.0f, 1.0f);
}

// Counts whole frames only, so a trailing partial frame is dropped: 5 samples in 2 channels give 2
// frames. Zero channels, or fewer samples than channels, give 0.
std::uint64_t input_frames(const DecodedClip& clip) {
  if (clip.channels == 0 || clip.samples.size() < clip.channels) return 0;
  return clip.samples.size() / clip.channels;
}

}  // namespace

// Scales the frame count by the rate ratio, rounding down, and never lets a non-empty clip vanish.
// For example, 1000 frames at 22050 Hz become 2000 at 44100, and 1 frame at 48000 Hz becomes 0 at
// 8000, raised to 1.
std::uint64_t stereo_frame_count(const DecodedClip& clip, std::uint32_t rate) noexcept {
  const std::uint64_t n = input_frames(clip);
  if (n == 0 || clip.sample_rate == 0 || rate == 0) return 0;
  if (clip.sample_rate == rate) return n;
  // n is bounded by the decoded-sample cap and rate by 32 bits, so the product fits 64 bits.
  return std::max<std::uint64_t>(1, n * rate / clip.sample_rate);
}

// Mono is copied to both sides, and more than two channels keep only the first two. A rate change
// uses linear interpolation between neighbouring input frames.
DecodedClip to_stereo_at_rate(const DecodedClip& clip, std::uint32_t rate) {
  DecodedClip out;
  out.sample_rate = rate;
  out.channels = 2;
  const std::uint64_t n = input_frames(clip);
  const std::uint64_t m = stereo_frame_count(clip, rate);
  if (m == 0) return out;
  const std::size_t ch = clip.channels;
  const float* in = clip.samples.data();
  const auto left = [&](std::uint64_t f) { return in[f * ch]; };
  const auto right = [&](std::uint64_t f) { return ch == 1 ? in[f] : in[f * ch + 1]; };
  out.samples.resize(static_cast<std::size_t>(m) * 2);
  float* o = out.samples.data();
  if (clip.sample_rate == rate) {
    for (std::uint64_t f = 0; f < n; ++f) {
      o[2 * f] = left(f);
      o[2 * f + 1] = right(f);
    }
    return out;
  }
  const double ratio = static_cast<double>(clip.sample_rate) / static_cast<double>(rate);
  for (std::uint64_t k = 0; k < m; ++k) {
    const double position = static_cast<double>(k) * ratio;
    // Going from 22050 to 44100 Hz gives a ratio of 0.5, so k = 3 gives position 1.5, i = 1, j = 2
    // and frac 0.5, halfway between the two frames. At the last input frame j equals i, so the end
    // holds that frame instead of reading past it.
    const std::uint64_t i = std::min(base::saturate_cast<std::uint64_t>(std::floor(position)), n - 1);
    const std::uint64_t j = std::min(i + 1, n - 1);
    const auto frac = static_cast<float>(position - static_cast<double>(i));
    const float al = left(i), ar = right(i), bl = left(j), br = right(j);
    o[2 * k] = al + (bl - al) * frac;
    o[2 * k + 1] = ar + (br - ar) * frac;
  }
  return out;
}

void Mixer::start_voice(AudioChannel channel, AudioCategory category, const DecodedClip& clip,
                        const PlayParams& params) {
  DecodedClip stereo = to_stereo_at_rate(clip, sample_rate_);
  // An empty or unusable clip stops whatever already plays on this channel rather than leaving it
  // running.
  if (stereo.samples.size() < 2) {
    voices_.erase(channel);
    return;
  }
  Voice v;
  v.stereo = std::move(stereo.samples);
  v.category = category;
  v.loop = params.loop;
  switch (params.loop.kind) {
    case LoopMode::Kind::Once: v.loops_left = 1; break;
    case LoopMode::Kind::Forever: v.loops_left = 0; break;
    // A count of 0 plays once, like Once; Forever never consults loops_left.
    case LoopMode::Kind::Count: v.loops_left = params.loop.count == 0 ? 1 : params.loop.count; break;
  }
  const float target = clamp_unit(params.volume);
  // A fade shorter than one frame starts at full target volume. At 44100 Hz, 0 ms gives a product
  // of 0 and a steady voice, while 10 ms gives 441 frames ramping up from 0.
  const std::uint64_t product = std::uint64_t{sample_rate_} * params.fade_in_ms;
  v.fade_length = product / 1000;
  if (product < 1000) {
    v.volume = target;
    v.fade_mode = FadeMode::Steady;
  } else {
    v.volume = 0.0f;
    v.fade_mode = FadeMode::Toward;
  }
  v.fade_from = 0.0f;
  v.fade_to = target;
  v.fade_elapsed = 0;
  v.pan = clamp_pan(params.pan);
  voices_.insert_or_assign(std::move(channel), std::move(v));
}

// A fade shorter than one frame removes the voice at once. A longer fade-out starts from the
// current volume, so a voice halfway through a fade-in fades down from where it got to.
void Mixer::stop_voice(const AudioChannel& channel, std::uint32_t fade_ms) {
  const std::uint64_t product = std::uint64_t{fade_ms} * sample_rate_;
  if (product <= 999) {
    voices_.erase(channel);
    return;
  }
  const auto it = voices_.find(channel);
  if (it == voices_.end()) return;
  Voice& v = it->second;
  v.fade_length = product / 1000;
  v.fade_elapsed = 0;
  v.fade_from = v.volume;
  v.fade_to = 0.0f;
  v.fade_mode = FadeMode::OutThenStop;
}

// Any fade in progress is replaced, a stop's fade-out included, so the voice then keeps playing.
// Unknown channels are ignored.
void Mixer::fade_voice_to(const AudioChannel& channel, std::uint32_t fade_ms, float volume) {
  const auto it = voices_.find(channel);
  if (it == voices_.end()) return;
  Voice& v = it->second;
  const float target = clamp_unit(volume);
  const std::uint64_t product = std::uint64_t{fade_ms} * sample_rate_;
  if (product > 999) {
    v.fade_length = product / 1000;
    v.fade_elapsed = 0;
    v.fade_from = v.volume;
    v.fade_to = target;
    v.fade_mode = FadeMode::Toward;
  } else {
    v.volume = target;
    v.fade_mode = FadeMode::Steady;
  }
}

void Mixer::set_voice_pan(const AudioChannel& channel, float pan) {
  if (const auto it = voices_.find(channel); it != voices_.end()) it->second.pan = clamp_pan(pan);
}

void Mixer::set_voice_paused(const AudioChannel& channel, bool paused) {
  if (const auto it = voices_.find(channel); it != voices_.end()) it->second.paused = paused;
}

void Mixer::set_master_volume(float volume) { master_volume_ = clamp_unit(volume); }

void Mixer::set_category_volume(AudioCategory category, float volume) {
  category_volumes_[category_slot(category)] = clamp_unit(volume);
}

bool Mixer::is_paused(const AudioChannel& channel) const {
  const auto it = voices_.find(channel);
  return it != voices_.end() && it->second.paused;
}

const Voice* Mixer::voice(const AudioChannel& channel) const {
  const auto it = voices_.find(channel);
  return it == voices_.end() ? nullptr : &it->second;
}

// Adds the voice into out rather than overwriting it. Returns true when the voice is finished: its
// plays are used up, or its fade-out has ended.
bool Mixer::mix_voice(Voice& v, std::span<float> out) const {
  const std::size_t frames = out.size() / 2;
  const std::uint64_t h = v.frames();
  const float p = clamp_pan(v.pan);
  // Pan attenuates only the far side: p = 0.5 gives a left gain of 0.5 and a right gain of 1.
  const float left_gain = std::min(1.0f, 1.0f - p);
  const float right_gain = std::min(1.0f, 1.0f + p);
  const float bus = master_volume_ * category_volumes_[category_slot(v.category)];
  const float* clip = v.stereo.data();
  float* o = out.data();

  std::size_t i = 0;
  while (i < frames) {
    if (v.position >= h) {
      if (v.loop.kind == LoopMode::Kind::Forever) {
        v.position = 0;
      } else if (v.loop.kind == LoopMode::Kind::Count && v.loops_left >= 2) {
        --v.loops_left;
        v.position = 0;
      } else {
        return true;
      }
    }
    // A run of frames up to the clip's end (or the block's end) with no loop decision in it.
    const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(frames - i, h - v.position));
    const float* c = clip + 2 * v.position;
    float* d = o + 2 * i;
    if (v.fade_mode == FadeMode::Steady) {
      const float gain = v.volume * bus;
      for (std::size_t k = 0; k < run; ++k) {
        d[2 * k] += c[2 * k] * gain * left_gain;
        d[2 * k + 1] += gain * c[2 * k + 1] * right_gain;
      }
      v.position += run;
      i += run;
      continue;
    }
    // Fading: the volume steps every frame, and the fade may end inside this run.
    std::size_t k = 0;
    // Across 4 fade frames from 0 to 1, the gains are 0.25, 0.5, 0.75 and 1. At the end the volume
    // snaps to fade_to, which removes float drift. A finished fade-out returns before mixing that
    // frame. A finished fade-in leaves k below run, so the outer loop mixes the rest on the steady
    // path.
    while (k < run && v.fade_mode != FadeMode::Steady) {
      ++v.fade_elapsed;
      const float t = std::min(1.0f, static_cast<float>(v.fade_elapsed) / static_cast<float>(v.fade_length));
      float g = v.fade_from + (v.fade_to - v.fade_from) * t;
      v.volume = g;
      if (v.fade_elapsed >= v.fade_length) {
        v.volume = v.fade_to;
        const bool out_then_stop = v.fade_mode == FadeMode::OutThenStop;
        v.fade_mode = FadeMode::Steady;
        if (out_then_stop) return true;
        g = v.fade_to;
      }
      const float gain = g * bus;
      d[2 * k] += c[2 * k] * gain * left_gain;
      d[2 * k + 1] += gain * c[2 * k + 1] * right_gain;
      ++k;
    }
    v.position += k;
    i += k;
  }
  return false;
}

// The output is zeroed first, and an odd trailing float stays zero. Paused voices keep their
// position and their fade progress. Erasing through the returned iterator keeps the loop valid.
void Mixer::render_into(std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  if (out.size() < 2) return;
  const auto block = out.first(out.size() / 2 * 2);
  for (auto it = voices_.begin(); it != voices_.end();) {
    Voice& v = it->second;
    if (!v.paused && mix_voice(v, block)) {
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
  for (float& s : out) {
    // NaN can only come from overflowing sums of huge samples; it is silenced, not clamped.
    s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
  }
}

// The buffer holds frames * 2 floats, interleaved as stereo.
std::vector<float> Mixer::render(std::uint64_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  render_into(out);
  return out;
}

}  // namespace brv::audio
