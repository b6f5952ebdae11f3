// The recording audio backend of the runtime and session tests.
#include "brenvoria/tools/fake_audio.h"

#include <fmt/format.h>

namespace brv::tools {

// Gives the channel text used in every recorded call; a Se channel carries its index, so SE slot 3
// prints as "se:3".
std::string channel_text(const audio::AudioChannel& channel) {
  switch (channel.kind()) {
    case audio::AudioChannel::Kind::Bgm: return "bgm";
    case audio::AudioChannel::Kind::Voice: return "voice";
    case audio::AudioChannel::Kind::Se: return fmt::format("se:{}", channel.se_index());
    case audio::AudioChannel::Kind::Named: break;
  }
  // Named channels fall out of the switch to here, as does any kind value the switch does not
  // list.
  return "named:" + channel.name();
}

namespace {
// Only the loop kind is printed. A Count loop prints "count" without its number, so two plays that
// differ only in their count record the same text.
std::string_view loop_text(audio::LoopMode mode) {
  switch (mode.kind) {
    case audio::LoopMode::Kind::Once: return "once";
    case audio::LoopMode::Kind::Forever: return "forever";
    case audio::LoopMode::Kind::Count: break;
  }
  return "count";
}
}  // namespace

std::expected<void, audio::AudioError> FakeAudioBackend::play(audio::AudioChannel channel,
                                                              audio::AudioCategory category,
                                                              std::span<const std::uint8_t> bytes,
                                                              std::optional<std::string_view> hint,
                                                              const audio::PlayParams& params) {
  // The call is recorded before the failure check, so a failed play still appears in calls. The
  // category prints as its integer value, and an absent hint prints as "-".
  calls.push_back(fmt::format("play({},{},{},{},{},{},{})", channel_text(channel), static_cast<int>(category),
                              hint ? *hint : "-", loop_text(params.loop), params.volume, params.fade_in_ms,
                              bytes.size()));
  // When fail_play is set, the channel is not marked playing, and is_playing and
  // loaded_voice_count do not change.
  if (fail_play) return std::unexpected(*fail_play);
  // Playing the same channel twice leaves one entry, because the set ignores the duplicate.
  playing.insert(std::move(channel));
  return {};
}

void FakeAudioBackend::stop(const audio::AudioChannel& channel, std::uint32_t fade_ms) {
  calls.push_back(fmt::format("stop({},{})", channel_text(channel), fade_ms));
  // With stops_fade set, the channel stays in playing until the test erases it or calls stop_all.
  if (!stops_fade) playing.erase(channel);
}
// Pause and resume only record the call; the channel stays in playing.
void FakeAudioBackend::pause(const audio::AudioChannel& channel) {
  calls.push_back(fmt::format("pause({})", channel_text(channel)));
}
void FakeAudioBackend::resume(const audio::AudioChannel& channel) {
  calls.push_back(fmt::format("resume({})", channel_text(channel)));
}
void FakeAudioBackend::set_volume(const audio::AudioChannel& channel, std::uint32_t fade_ms, float volume) {
  calls.push_back(fmt::format("set_volume({},{},{})", channel_text(channel), fade_ms, volume));
}
void FakeAudioBackend::set_pan(const audio::AudioChannel& channel, float pan) {
  calls.push_back(fmt::format("set_pan({},{})", channel_text(channel), pan));
}
void FakeAudioBackend::set_category_volume(audio::AudioCategory category, float volume) {
  calls.push_back(fmt::format("set_category_volume({},{})", static_cast<int>(category), volume));
}
void FakeAudioBackend::set_master_volume(float volume) { calls.push_back(fmt::format("set_master_volume({})", volume)); }
void FakeAudioBackend::stop_all() {
  calls.emplace_back("stop_all()");
  // Clears every channel even when stops_fade is set.
  playing.clear();
}
// Counts the channels currently marked playing.
std::uint64_t FakeAudioBackend::loaded_voice_count() const { return playing.size(); }
std::uint32_t FakeAudioBackend::sample_rate() const { return 44100; }
std::optional<std::string> FakeAudioBackend::current_bgm() const {
  // Returns the fixed text "bgm" whenever the Bgm channel is playing, not the name of the source
  // that was played.
  if (playing.contains(audio::AudioChannel::bgm())) return std::string("bgm");
  return std::nullopt;
}
void FakeAudioBackend::play_midi(audio::AudioChannel channel, std::string_view name, std::uint32_t loop_tag,
                                 std::int32_t loop_count) {
  // MIDI playback is only recorded and never marks the channel playing.
  calls.push_back(fmt::format("play_midi({},{},{},{})", channel_text(channel), name, loop_tag, loop_count));
}
void FakeAudioBackend::stop_midi(const audio::AudioChannel& channel) {
  calls.push_back(fmt::format("stop_midi({})", channel_text(channel)));
}
void FakeAudioBackend::play_video(std::string_view path, bool looped) {
  calls.push_back(fmt::format("play_video({},{})", path, looped));
}
void FakeAudioBackend::stop_video() { calls.emplace_back("stop_video()"); }
bool FakeAudioBackend::is_playing(const audio::AudioChannel& channel) const { return playing.contains(channel); }
// Time passing is only recorded, so a fading stop never completes on its own.
void FakeAudioBackend::advance(std::uint32_t elapsed_ms) { calls.push_back(fmt::format("advance({})", elapsed_ms)); }

// Matches by plain prefix, so "play" also returns "play_midi(" and "play_video(" lines; pass
// "play(" to get only plays.
std::vector<std::string> FakeAudioBackend::calls_of(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    if (call.starts_with(prefix)) out.push_back(call);
  }
  return out;
}

}  // namespace brv::tools
