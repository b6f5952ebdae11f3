// AudioPlayer: routing of play requests by media kind, stubs for MIDI and output-less players,
// the current background music name, and the per-tick render into the sink.
#include "brenvoria/audio/player.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"

namespace brv::audio {

AudioSink ring_sink(std::shared_ptr<AudioRing> ring) {
  return [ring = std::move(ring)](std::span<const float> samples) { ring->push(samples); };
}

// With an engine rate of zero the player is built in stub mode at 44100 Hz with no sink. In that
// mode play records timed stubs instead of decoding, and advance never renders. Any other rate is
// raised to at least kMinSampleRate. A null ring gives an empty sink: the mixer still renders, but
// the output goes nowhere.
std::unique_ptr<AudioPlayer> make_engine_player(std::uint32_t engine_rate, std::shared_ptr<AudioRing> ring) {
  if (engine_rate == 0) return std::make_unique<AudioPlayer>(44'100, nullptr, true);
  const std::uint32_t rate = std::max(engine_rate, base::limits::kMinSampleRate);
  return std::make_unique<AudioPlayer>(rate, ring ? ring_sink(std::move(ring)) : AudioSink{}, false);
}

AudioPlayer::AudioPlayer(std::uint32_t sample_rate, AudioSink sink, bool stub_mode)
    : mixer_(sample_rate), sink_(std::move(sink)), stub_mode_(stub_mode) {}

// The background music name is recorded before the media kind is known. A clip that then fails to
// decode still leaves its name set; it is only reported while the Bgm channel counts as playing.
std::expected<void, AudioError> AudioPlayer::play(AudioChannel channel, AudioCategory category,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::optional<std::string_view> hint, const PlayParams& params) {
  if (category == AudioCategory::Music || channel.kind() == AudioChannel::Kind::Bgm) {
    current_bgm_ = hint ? std::string(*hint) : std::string("bgm");
  }
  // WMA data is accepted with nothing played. MIDI and video take their hint as a name, or "midi"
  // or "video" without one, and never reach the decoder.
  switch (detect_media_kind(bytes, hint)) {
    case MediaKind::Wma: return {};
    case MediaKind::Midi:
      play_midi(std::move(channel), hint.value_or("midi"), params.loop.tag(), params.loop.signed_count());
      return {};
    case MediaKind::Video:
      play_video(hint.value_or("video"), params.loop.kind != LoopMode::Kind::Once);
      return {};
    default: break;
  }
  // A channel holds at most one timed stub, since a new one replaces the old. A one-shot stub
  // expires after kStubPlayMs of advance; a looping one stays until stop or stop_all.
  if (stub_mode_) {
    std::erase_if(timed_stubs_, [&](const TimedStub& s) { return s.channel == channel; });
    timed_stubs_.push_back(TimedStub{std::move(channel), params.loop.kind == LoopMode::Kind::Once, kStubPlayMs});
    return {};
  }
  auto clip = decode_audio(bytes, hint);
  if (!clip) {
    // Data that decodes only to a stub-playback outcome, such as a truncated file or a
    // placeholder, counts as success with nothing playing.
    if (clip.error().kind() == AudioError::Kind::StubPlayback) return {};
    return std::unexpected(clip.error());
  }
  // The voice holds the clip as stereo at the mixer's rate; refuse one that would outgrow the
  // same cap as a decoded clip (a long clip at a low rate grows on a high-rate mixer).
  if (stereo_frame_count(*clip, mixer_.sample_rate()) > base::limits::kMaxDecodedAudioSamples / 2) {
    return std::unexpected(AudioError::unsupported(base::message(
        "clip of {} frames at {} Hz is too long at {} Hz", clip->frame_count(), clip->sample_rate, mixer_.sample_rate())));
  }
  mixer_.start_voice(std::move(channel), category, *clip, params);
  return {};
}

// Only the mixer voice receives the fade; MIDI and timed stubs on the channel are dropped at once.
void AudioPlayer::stop(const AudioChannel& channel, std::uint32_t fade_ms) {
  if (channel.kind() == AudioChannel::Kind::Bgm) current_bgm_.reset();
  mixer_.stop_voice(channel, fade_ms);
  std::erase_if(midi_stubs_, [&](const MidiStub& s) { return s.channel == channel; });
  std::erase_if(timed_stubs_, [&](const TimedStub& s) { return s.channel == channel; });
}

void AudioPlayer::pause(const AudioChannel& channel) { mixer_.set_voice_paused(channel, true); }
void AudioPlayer::resume(const AudioChannel& channel) { mixer_.set_voice_paused(channel, false); }

void AudioPlayer::set_volume(const AudioChannel& channel, std::uint32_t fade_ms, float volume) {
  mixer_.fade_voice_to(channel, fade_ms, volume);
}

void AudioPlayer::set_pan(const AudioChannel& channel, float pan) { mixer_.set_voice_pan(channel, pan); }

void AudioPlayer::set_category_volume(AudioCategory category, float volume) {
  mixer_.set_category_volume(category, volume);
}

void AudioPlayer::set_master_volume(float volume) { mixer_.set_master_volume(volume); }

void AudioPlayer::stop_all() {
  mixer_.remove_all();
  midi_stubs_.clear();
  timed_stubs_.clear();
  current_bgm_.reset();
}

// Timed stubs count as loaded voices; MIDI stubs do not.
std::uint64_t AudioPlayer::loaded_voice_count() const { return mixer_.voice_count() + timed_stubs_.size(); }

std::uint32_t AudioPlayer::sample_rate() const { return mixer_.sample_rate(); }

// The name stays stored while the Bgm voice is paused, but it is hidden then, because is_playing
// treats a paused voice as silent unless a stub shares the channel.
std::optional<std::string> AudioPlayer::current_bgm() const {
  const AudioChannel bgm = AudioChannel::bgm();
  if (is_playing(bgm)) return current_bgm_;
  return std::nullopt;
}

// Loop tag and count are ignored. A MIDI stub never expires, so its channel reports playing until
// stop, stop_midi or stop_all.
void AudioPlayer::play_midi(AudioChannel channel, std::string_view name, std::uint32_t, std::int32_t) {
  if (channel.kind() == AudioChannel::Kind::Bgm) current_bgm_ = std::string(name);
  std::erase_if(midi_stubs_, [&](const MidiStub& s) { return s.channel == channel; });
  midi_stubs_.push_back(MidiStub{std::move(channel), std::string(name)});
}

void AudioPlayer::stop_midi(const AudioChannel& channel) {
  if (channel.kind() == AudioChannel::Kind::Bgm) current_bgm_.reset();
  std::erase_if(midi_stubs_, [&](const MidiStub& s) { return s.channel == channel; });
}

// Video makes no sound here; the runtime times video components itself.
void AudioPlayer::play_video(std::string_view, bool) {}
void AudioPlayer::stop_video() {}

bool AudioPlayer::is_playing(const AudioChannel& channel) const {
  if (mixer_.has_voice(channel) && !mixer_.is_paused(channel)) return true;
  const auto on_channel = [&](const auto& s) { return s.channel == channel; };
  return std::any_of(midi_stubs_.begin(), midi_stubs_.end(), on_channel) ||
         std::any_of(timed_stubs_.begin(), timed_stubs_.end(), on_channel);
}

// A zero step returns before stubs or the fractional carry change. A one-shot stub with 500 ms
// left keeps 200 after a 300 ms step and is removed on the next step of 200 or more.
void AudioPlayer::advance(std::uint32_t elapsed_ms) {
  if (elapsed_ms == 0) return;
  std::erase_if(timed_stubs_, [&](TimedStub& s) {
    if (!s.one_shot) return false;
    if (elapsed_ms >= s.remaining_ms) return true;
    s.remaining_ms -= elapsed_ms;
    return false;
  });
  const std::uint32_t rate = mixer_.sample_rate();
  if (rate == 0 || stub_mode_) return;
  // The carry keeps the fraction of a frame between ticks. At 44100 Hz a 16 ms tick is 705.6
  // frames, so 705 are rendered and 0.6 is carried; the next tick gives 706.2, rendering 706 and
  // carrying 0.2.
  const double c = static_cast<double>(elapsed_ms) * static_cast<double>(rate) / 1000.0 + carry_;
  std::uint64_t frames = base::saturate_cast<std::uint64_t>(std::floor(c));
  carry_ = c - std::floor(c);
  // Rendered in bounded blocks, so a long step never allocates more than one block; the ring
  // keeps what fits of the sequence exactly as it would of one long block.
  if (block_.empty()) block_.resize(kRenderBlockFrames * 2);
  while (frames > 0) {
    // The last block of a step may be partial. It then uses a prefix of block_, so the sink sees
    // exactly n frames.
    const std::uint64_t n = std::min(frames, kRenderBlockFrames);
    const std::span<float> block(block_.data(), static_cast<std::size_t>(n) * 2);
    mixer_.render_into(block);
    // Without a sink the mixer is still rendered, so voices keep advancing in time.
    if (sink_) sink_(block);
    frames -= n;
  }
}

}  // namespace brv::audio

