// The mixer: the sounds that play now, at most one per channel, each a whole clip held as
// stereo at the mixer's rate with its own volume, linear fade, pan, loop mode and pause flag,
// rendered into interleaved stereo 32-bit float blocks.
//
// Rendering is the hot path: it walks each voice in runs of frames where nothing changes
// (no clip end, no fade step) with plain multiply-adds, never allocates inside the loop and
// makes no virtual call. render_into writes into a caller's buffer; render allocates one block.
#pragma once

#include <cstdint>
#include <span>
#include <map>
#include <vector>

#include "brenvoria/audio/channel.h"
#include "brenvoria/audio/decode.h"

namespace brv::audio {

// What a voice does at the end of its clip: Once ends it, Forever starts it again, Count(n)
// plays the clip n times in all (0 counts as 1).
struct LoopMode {
  enum class Kind : std::uint8_t { Once = 0, Forever = 1, Count = 2 };
  Kind kind = Kind::Once;
  std::uint32_t count = 0;  // for Count

  [[nodiscard]] static constexpr LoopMode once() noexcept { return {Kind::Once, 0}; }
  [[nodiscard]] static constexpr LoopMode forever() noexcept { return {Kind::Forever, 0}; }
  [[nodiscard]] static constexpr LoopMode times(std::uint32_t n) noexcept { return {Kind::Count, n}; }
  // From a loop tag and count as callers keep them: tag 0 Once, 1 Forever, anything else
  // Count(count taken as unsigned).
  [[nodiscard]] static constexpr LoopMode from_tag(std::uint32_t tag, std::int32_t count) noexcept {
    if (tag == 0) return once();
    if (tag == 1) return forever();
    return times(static_cast<std::uint32_t>(count));
  }
  // The inverse: the tag and the count of this mode.
  [[nodiscard]] constexpr std::uint32_t tag() const noexcept { return static_cast<std::uint32_t>(kind); }
  [[nodiscard]] constexpr std::int32_t signed_count() const noexcept {
    return kind == Kind::Count ? static_cast<std::int32_t>(count) : 0;
  }
  friend constexpr bool operator==(LoopMode, LoopMode) = default;
};

struct PlayParams {
  LoopMode loop = LoopMode::once();
  float volume = 1.0f;           // clamped to 0..1 at start
  float pan = 0.0f;              // -1 full left .. 1 full right, clamped at start
  std::uint32_t fade_in_ms = 0;  // linear fade from 0 to the volume
};

enum class FadeMode : std::uint8_t { Toward = 0, OutThenStop = 1, Steady = 2 };

struct Voice {
  std::vector<float> stereo;  // the converted clip: interleaved L/R at the mixer's rate, >= 1 frame
  AudioCategory category = AudioCategory::Effects;
  LoopMode loop;
  std::uint32_t loops_left = 1;
  std::uint64_t position = 0;  // next frame to play
  float volume = 1.0f;
  float fade_from = 0.0f;
  float fade_to = 0.0f;
  std::uint64_t fade_length = 0;
  std::uint64_t fade_elapsed = 0;
  FadeMode fade_mode = FadeMode::Steady;
  float pan = 0.0f;
  bool paused = false;

  [[nodiscard]] std::uint64_t frames() const noexcept { return stereo.size() / 2; }
};

// Frames that to_stereo_at_rate gives for a clip at a rate (0 when it gives nothing), computed
// without converting, so a caller can refuse an oversized result before allocating it.
[[nodiscard]] std::uint64_t stereo_frame_count(const DecodedClip& clip, std::uint32_t rate) noexcept;

// The clip as 2 channels at `rate`: mono is doubled, channels past the second are dropped, and
// a different rate is reached by linear interpolation without filtering.
[[nodiscard]] DecodedClip to_stereo_at_rate(const DecodedClip& clip, std::uint32_t rate);

class Mixer {
 public:
  explicit Mixer(std::uint32_t sample_rate) : sample_rate_(sample_rate) {}

  // Starts a voice, replacing the channel's voice at once. A clip that converts to no frame
  // leaves the channel empty.
  void start_voice(AudioChannel channel, AudioCategory category, const DecodedClip& clip, const PlayParams& params);
  // Ends the voice now (a fade shorter than one frame) or after a linear fade to silence.
  void stop_voice(const AudioChannel& channel, std::uint32_t fade_ms);
  // Moves the volume to `volume` at once or by a linear fade; cancels a fade-out.
  void fade_voice_to(const AudioChannel& channel, std::uint32_t fade_ms, float volume);
  void set_voice_pan(const AudioChannel& channel, float pan);
  void set_voice_paused(const AudioChannel& channel, bool paused);
  void set_master_volume(float volume);
  void set_category_volume(AudioCategory category, float volume);
  void remove_all() { voices_.clear(); }

  // Renders frames into `out` (2 samples a frame; out.size() / 2 frames are rendered).
  void render_into(std::span<float> out);
  // Exactly 2 × frames samples.
  [[nodiscard]] std::vector<float> render(std::uint64_t frames);

  [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  [[nodiscard]] std::size_t voice_count() const noexcept { return voices_.size(); }
  [[nodiscard]] bool has_voice(const AudioChannel& channel) const { return voices_.contains(channel); }
  [[nodiscard]] bool is_paused(const AudioChannel& channel) const;
  [[nodiscard]] const Voice* voice(const AudioChannel& channel) const;
  [[nodiscard]] float master_volume() const noexcept { return master_volume_; }
  [[nodiscard]] float category_volume(AudioCategory category) const noexcept {
    return category_volumes_[category_slot(category)];
  }

 private:
  // Adds one voice into out; returns true when the voice has finished.
  bool mix_voice(Voice& v, std::span<float> out) const;

  // Ordered by channel: float addition is not associative, so the order voices are summed in
  // decides the last bit of the output. A fixed order (ascending channel) makes the samples the
  // same on every platform, where a hash map's order would depend on the C++ library.
  std::map<AudioChannel, Voice> voices_;
  std::uint32_t sample_rate_;
  float master_volume_ = 1.0f;
  float category_volumes_[3] = {1.0f, 1.0f, 1.0f};
};

}  // namespace brv::audio
