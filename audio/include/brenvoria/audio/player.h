// AudioPlayer: the AudioBackend of the engine. It routes play requests by media kind (WAV, Ogg
// Vorbis, MP3 and unrecognised data are decoded and mixed; MIDI becomes a silent stub that plays
// until stopped; WMA and video are silent), remembers the current background music, and on every
// advance renders the elapsed frames (the fraction of a frame carried to the next advance) into
// its sink, the producer side of the audio ring.
//
// Without output (stub mode) nothing is decoded and every sound counts as playing for
// kStubPlayMs of advances (a looping one until stopped).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brenvoria/audio/backend.h"
#include "brenvoria/audio/mixer.h"
#include "brenvoria/audio/ring.h"

namespace brv::audio {

// Takes a rendered block of interleaved stereo float samples.
using AudioSink = std::function<void(std::span<const float>)>;

// The sink that pushes into a ring; it keeps its share of the ring alive.
[[nodiscard]] AudioSink ring_sink(std::shared_ptr<AudioRing> ring);

// How long a sound counts as playing in stub mode.
inline constexpr std::uint32_t kStubPlayMs = 150;

// Frames rendered per sink call: an advance is rendered in blocks of at most this many frames,
// so a long elapsed time never allocates more than one block (32 KiB of floats).
inline constexpr std::uint64_t kRenderBlockFrames = 4096;

class AudioPlayer final : public AudioBackend {
 public:
  // A player at `sample_rate` Hz, with an optional sink, in stub mode or not.
  AudioPlayer(std::uint32_t sample_rate, AudioSink sink, bool stub_mode);

  std::expected<void, AudioError> play(AudioChannel channel, AudioCategory category,
                                       std::span<const std::uint8_t> bytes, std::optional<std::string_view> hint,
                                       const PlayParams& params) override;
  void stop(const AudioChannel& channel, std::uint32_t fade_ms) override;
  void pause(const AudioChannel& channel) override;
  void resume(const AudioChannel& channel) override;
  void set_volume(const AudioChannel& channel, std::uint32_t fade_ms, float volume) override;
  void set_pan(const AudioChannel& channel, float pan) override;
  void set_category_volume(AudioCategory category, float volume) override;
  void set_master_volume(float volume) override;
  void stop_all() override;
  [[nodiscard]] std::uint64_t loaded_voice_count() const override;
  [[nodiscard]] std::uint32_t sample_rate() const override;
  [[nodiscard]] std::optional<std::string> current_bgm() const override;
  void play_midi(AudioChannel channel, std::string_view name, std::uint32_t loop_tag,
                 std::int32_t loop_count) override;
  void stop_midi(const AudioChannel& channel) override;
  void play_video(std::string_view path, bool looped) override;
  void stop_video() override;
  [[nodiscard]] bool is_playing(const AudioChannel& channel) const override;
  void advance(std::uint32_t elapsed_ms) override;

  [[nodiscard]] bool stub_mode() const noexcept { return stub_mode_; }
  [[nodiscard]] const Mixer& mixer() const noexcept { return mixer_; }
  [[nodiscard]] double carry() const noexcept { return carry_; }

 private:
  struct MidiStub {
    AudioChannel channel;
    std::string name;
  };
  struct TimedStub {
    AudioChannel channel;
    bool one_shot;
    std::uint32_t remaining_ms;
  };

  Mixer mixer_;
  std::vector<MidiStub> midi_stubs_;
  std::vector<TimedStub> timed_stubs_;
  std::optional<std::string> current_bgm_;
  AudioSink sink_;
  bool stub_mode_;
  double carry_ = 0.0;
  std::vector<float> block_;  // reused render buffer
};

// The player the engine session installs at boot: for an engine rate r other than 0, a player
// at max(r, 8000) Hz pushing into the ring; for r = 0, a 44100 Hz player in stub mode without a
// sink. (The runtime's own player, before boot, is AudioPlayer(44100, nullptr, false).)
[[nodiscard]] std::unique_ptr<AudioPlayer> make_engine_player(std::uint32_t engine_rate,
                                                              std::shared_ptr<AudioRing> ring);

}  // namespace brv::audio
