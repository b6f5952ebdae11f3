// FakeAudioBackend: a test-only AudioBackend that records every operation as a line of text and
// keeps a set of channels it reports as playing. A successful play marks its channel playing; a
// stop unmarks it unless the test has asked for stops to fade (then the channel keeps playing
// until the test says otherwise). `fail_play` makes every play fail with that error.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/audio/backend.h"

namespace brv::tools {

// The channel as text: "bgm", "voice", "se:N" or "named:TEXT".
[[nodiscard]] std::string channel_text(const audio::AudioChannel& channel);

class FakeAudioBackend final : public audio::AudioBackend {
 public:
  std::expected<void, audio::AudioError> play(audio::AudioChannel channel, audio::AudioCategory category,
                                              std::span<const std::uint8_t> bytes,
                                              std::optional<std::string_view> hint,
                                              const audio::PlayParams& params) override;
  void stop(const audio::AudioChannel& channel, std::uint32_t fade_ms) override;
  void pause(const audio::AudioChannel& channel) override;
  void resume(const audio::AudioChannel& channel) override;
  void set_volume(const audio::AudioChannel& channel, std::uint32_t fade_ms, float volume) override;
  void set_pan(const audio::AudioChannel& channel, float pan) override;
  void set_category_volume(audio::AudioCategory category, float volume) override;
  void set_master_volume(float volume) override;
  void stop_all() override;
  [[nodiscard]] std::uint64_t loaded_voice_count() const override;
  [[nodiscard]] std::uint32_t sample_rate() const override;
  [[nodiscard]] std::optional<std::string> current_bgm() const override;
  void play_midi(audio::AudioChannel channel, std::string_view name, std::uint32_t loop_tag,
                 std::int32_t loop_count) override;
  void stop_midi(const audio::AudioChannel& channel) override;
  void play_video(std::string_view path, bool looped) override;
  void stop_video() override;
  [[nodiscard]] bool is_playing(const audio::AudioChannel& channel) const override;
  void advance(std::uint32_t elapsed_ms) override;

  // Every operation in call order, e.g. "play(se:1,1,ogg,once,0.5,0,3)" (the last number is
  // the byte count), "stop(named:a,0)", "advance(16)".
  std::vector<std::string> calls;
  std::set<audio::AudioChannel> playing;
  bool stops_fade = false;
  std::optional<audio::AudioError> fail_play;

  // The calls whose text starts with the prefix, in order.
  [[nodiscard]] std::vector<std::string> calls_of(std::string_view prefix) const;
};

}  // namespace brv::tools
