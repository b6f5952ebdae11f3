// AudioBackend: the operations through which the component runtime drives all sound. The
// runtime holds one implementation (AudioPlayer) and never reaches the mixer or the ring.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brenvoria/audio/channel.h"
#include "brenvoria/audio/decode.h"
#include "brenvoria/audio/mixer.h"

namespace brv::audio {

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // Plays a file's bytes on a channel. The hint is the file name's extension without the dot
  // (none when it has no usable one); it also names the current background music. Only real
  // decoding failures are errors: stub-playback files succeed and play nothing.
  virtual std::expected<void, AudioError> play(AudioChannel channel, AudioCategory category,
                                               std::span<const std::uint8_t> bytes,
                                               std::optional<std::string_view> hint, const PlayParams& params) = 0;
  virtual void stop(const AudioChannel& channel, std::uint32_t fade_ms) = 0;
  virtual void pause(const AudioChannel& channel) = 0;
  virtual void resume(const AudioChannel& channel) = 0;
  virtual void set_volume(const AudioChannel& channel, std::uint32_t fade_ms, float volume) = 0;
  virtual void set_pan(const AudioChannel& channel, float pan) = 0;
  virtual void set_category_volume(AudioCategory category, float volume) = 0;
  virtual void set_master_volume(float volume) = 0;
  virtual void stop_all() = 0;
  // Voices plus timed stubs (MIDI stubs are not counted).
  [[nodiscard]] virtual std::uint64_t loaded_voice_count() const = 0;
  [[nodiscard]] virtual std::uint32_t sample_rate() const = 0;
  // The current background music name while something plays on the Bgm channel, else none.
  [[nodiscard]] virtual std::optional<std::string> current_bgm() const = 0;
  virtual void play_midi(AudioChannel channel, std::string_view name, std::uint32_t loop_tag,
                         std::int32_t loop_count) = 0;
  virtual void stop_midi(const AudioChannel& channel) = 0;
  virtual void play_video(std::string_view path, bool looped) = 0;
  virtual void stop_video() = 0;
  [[nodiscard]] virtual bool is_playing(const AudioChannel& channel) const = 0;
  // Renders exactly the frames that `elapsed_ms` calls for into the sink.
  virtual void advance(std::uint32_t elapsed_ms) = 0;
};

}  // namespace brv::audio
