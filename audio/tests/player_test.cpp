// AudioPlayer: routing by media kind, stubs, the current background music, the per-tick frame
// count with its carried fraction, the sink and the ring behind it.
#include "brenvoria/audio/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "brenvoria/tools/wav_builder.h"
#include "test_data.h"

namespace brv::audio {
namespace {

using tools::WavBuilder;

// A mono 16-bit WAV at `rate` with `frames` frames of a constant level.
std::vector<std::uint8_t> wav(std::uint32_t rate, std::size_t frames, std::int16_t level = 8192) {
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < frames; ++i) WavBuilder::put16(data, static_cast<std::uint16_t>(level));
  return WavBuilder().fmt(1, 1, rate, 16).data(data).build();
}

const std::vector<std::uint8_t> kMidi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
const std::vector<std::uint8_t> kAsf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Collects what the player hands to its sink.
struct Recorder {
  std::vector<std::size_t> block_frames;
  std::vector<float> samples;
  AudioSink sink() {
    return [this](std::span<const float> block) {
      block_frames.push_back(block.size() / 2);
      samples.insert(samples.end(), block.begin(), block.end());
    };
  }
  [[nodiscard]] std::size_t frames() const { return samples.size() / 2; }
};

TEST(AudioPlayerAdvance, RendersTheElapsedFramesWithTheFractionCarried) {
  Recorder rec;
  AudioPlayer p(44100, rec.sink(), false);
  p.play(AudioChannel::bgm(), AudioCategory::Music, wav(44100, 100), "wav", PlayParams{LoopMode::forever()}).value();
  std::uint64_t total = 0;
  for (int k = 1; k <= 1000; ++k) {
    p.advance(16);
    total += rec.block_frames.back();
    EXPECT_TRUE(rec.block_frames.back() == 705 || rec.block_frames.back() == 706);
    EXPECT_LT(std::fabs(static_cast<double>(total) - k * 705.6), 1.0) << "tick " << k;
  }
  EXPECT_EQ(rec.block_frames[0], 705u);
  EXPECT_EQ(rec.block_frames[1], 706u);
  EXPECT_EQ(rec.frames(), total);
  EXPECT_NEAR(rec.samples[0], 0.25f, 1e-6f);
}

TEST(AudioPlayerAdvance, LongStepsRenderInBoundedBlocksAndZeroDoesNothing) {
  Recorder rec;
  AudioPlayer p(48000, rec.sink(), false);
  p.advance(0);
  EXPECT_TRUE(rec.block_frames.empty());
  p.advance(1000);
  EXPECT_EQ(rec.frames(), 48000u);
  for (const auto n : rec.block_frames) EXPECT_LE(n, kRenderBlockFrames);
  // No sink: rendered and discarded, without failing.
  AudioPlayer silent(44100, nullptr, false);
  silent.advance(100);
  EXPECT_EQ(silent.carry(), 0.0);
}

TEST(AudioPlayerAdvance, RingSinkFillsTheRing) {
  auto ring = std::make_shared<AudioRing>(44100);
  AudioPlayer p(44100, ring_sink(ring), false);
  p.play(AudioChannel::se(0), AudioCategory::Effects, wav(44100, 44100), "wav", PlayParams{}).value();
  p.advance(10);
  EXPECT_EQ(ring->fill(), 2u * 441u);
  EXPECT_EQ(ring->sample_at(0), AudioRing::to_pcm16(0.25f));
}

TEST(AudioPlayerPlay, RoutesByMediaKind) {
  AudioPlayer p(44100, nullptr, false);
  // WMA and video succeed and leave nothing playing.
  EXPECT_TRUE(p.play(AudioChannel::se(1), AudioCategory::Effects, kAsf, "wma", PlayParams{}).has_value());
  EXPECT_TRUE(p.play(AudioChannel::se(2), AudioCategory::Effects, kAsf, "wmv", PlayParams{}).has_value());
  EXPECT_FALSE(p.is_playing(AudioChannel::se(1)));
  EXPECT_FALSE(p.is_playing(AudioChannel::se(2)));
  // Empty and all-zero files succeed and play nothing.
  EXPECT_TRUE(p.play(AudioChannel::se(3), AudioCategory::Effects, {}, "wav", PlayParams{}).has_value());
  EXPECT_TRUE(
      p.play(AudioChannel::se(3), AudioCategory::Effects, std::vector<std::uint8_t>(4096, 0), "ogg", PlayParams{})
          .has_value());
  EXPECT_FALSE(p.is_playing(AudioChannel::se(3)));
  EXPECT_EQ(p.loaded_voice_count(), 0u);
  // MIDI is a stub that plays until stopped, through pause and resume, and isn't counted.
  EXPECT_TRUE(p.play(AudioChannel::se(4), AudioCategory::Effects, kMidi, "mid", PlayParams{}).has_value());
  p.pause(AudioChannel::se(4));
  p.advance(10'000);
  p.resume(AudioChannel::se(4));
  EXPECT_TRUE(p.is_playing(AudioChannel::se(4)));
  EXPECT_EQ(p.loaded_voice_count(), 0u);
  p.stop(AudioChannel::se(4), 0);
  EXPECT_FALSE(p.is_playing(AudioChannel::se(4)));
  // A decodable file becomes a voice; a paused voice is not playing.
  EXPECT_TRUE(p.play(AudioChannel::voice(), AudioCategory::Voice, wav(22050, 1000), std::nullopt, PlayParams{}).has_value());
  EXPECT_TRUE(p.is_playing(AudioChannel::voice()));
  EXPECT_EQ(p.loaded_voice_count(), 1u);
  p.pause(AudioChannel::voice());
  EXPECT_FALSE(p.is_playing(AudioChannel::voice()));
  p.resume(AudioChannel::voice());
  EXPECT_TRUE(p.is_playing(AudioChannel::voice()));
}

TEST(AudioPlayerPlay, ANewFileReplacesTheVoiceAtOnce) {
  Recorder rec;
  AudioPlayer p(1000, rec.sink(), false);
  p.play(AudioChannel::se(0), AudioCategory::Effects, wav(1000, 50, 8192), "wav", PlayParams{}).value();
  p.advance(5);
  p.play(AudioChannel::se(0), AudioCategory::Effects, wav(1000, 50, -16384), "wav", PlayParams{}).value();
  p.advance(5);
  ASSERT_EQ(rec.frames(), 10u);
  EXPECT_NEAR(rec.samples[8], 0.25f, 1e-6f);
  EXPECT_NEAR(rec.samples[10], -0.5f, 1e-6f);  // the first frame after the replacement
  EXPECT_EQ(p.loaded_voice_count(), 1u);
}

TEST(AudioPlayerPlay, FailureLeavesTheChannelAsItWas) {
  AudioPlayer p(44100, nullptr, false);
  p.play(AudioChannel::bgm(), AudioCategory::Music, wav(44100, 100), "wav", PlayParams{LoopMode::forever()}).value();
  const auto bad = WavBuilder().fmt(2, 1, 8000, 4).data({1, 2, 3, 4}).build();
  const auto r = p.play(AudioChannel::bgm(), AudioCategory::Music, bad, "adp", PlayParams{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "audio decode error: wav: unsupported codec 0x0002");
  EXPECT_TRUE(p.is_playing(AudioChannel::bgm()));
  EXPECT_EQ(p.current_bgm(), "adp");  // the name is taken before decoding
  // A clip that would outgrow the decoded-sample cap at the mixer's rate is refused: at the
  // lowest clip rate 90,000 frames become 69,120,000 at 768 kHz.
  AudioPlayer fast(768'000, nullptr, false);
  const auto slow = fast.play(AudioChannel::se(0), AudioCategory::Effects, wav(1000, 90'000), "wav", PlayParams{});
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().kind(), AudioError::Kind::Unsupported);
  EXPECT_EQ(fast.loaded_voice_count(), 0u);
}

TEST(AudioPlayerBgm, CurrentBgmFollowsWhatPlaysOnTheBgmChannel) {
  const auto ogg = test::read_fixture("sine440_mono_22050.ogg");
  AudioPlayer p(44100, nullptr, false);
  EXPECT_EQ(p.current_bgm(), std::nullopt);
  p.play(AudioChannel::bgm(), AudioCategory::Music, ogg, "ogg", PlayParams{LoopMode::forever()}).value();
  EXPECT_EQ(p.current_bgm(), "ogg");
  p.pause(AudioChannel::bgm());
  EXPECT_EQ(p.current_bgm(), std::nullopt);
  p.resume(AudioChannel::bgm());
  p.play(AudioChannel::bgm(), AudioCategory::Music, ogg, std::nullopt, PlayParams{LoopMode::forever()}).value();
  EXPECT_EQ(p.current_bgm(), "bgm");
  // Music on another channel names the music but shows only while the Bgm channel plays.
  p.play(AudioChannel::named("music2"), AudioCategory::Music, ogg, "mp3", PlayParams{}).value();
  EXPECT_EQ(p.current_bgm(), "mp3");
  p.stop(AudioChannel::bgm(), 0);
  EXPECT_EQ(p.current_bgm(), std::nullopt);
  // A MIDI stub on the Bgm channel counts, and stop_midi forgets the name.
  p.play_midi(AudioChannel::bgm(), "theme", 1, 0);
  EXPECT_EQ(p.current_bgm(), "theme");
  p.stop_midi(AudioChannel::bgm());
  EXPECT_EQ(p.current_bgm(), std::nullopt);
  // The name stays after the sound has ended, until a stop or stop_all.
  p.play(AudioChannel::bgm(), AudioCategory::Music, wav(44100, 10), "wav", PlayParams{}).value();
  p.advance(10);
  EXPECT_FALSE(p.is_playing(AudioChannel::bgm()));
  EXPECT_EQ(p.current_bgm(), std::nullopt);
  p.play_midi(AudioChannel::bgm(), "", 0, 0);
  EXPECT_EQ(p.current_bgm(), "");
  p.stop_all();
  EXPECT_EQ(p.current_bgm(), std::nullopt);
  EXPECT_EQ(p.loaded_voice_count(), 0u);
}

TEST(AudioPlayerStub, SoundsPlayFor150MsOfAdvances) {
  AudioPlayer p(44100, nullptr, true);
  EXPECT_TRUE(p.stub_mode());
  p.play(AudioChannel::se(0), AudioCategory::Effects, wav(44100, 10), "wav", PlayParams{}).value();
  p.play(AudioChannel::se(1), AudioCategory::Effects, wav(44100, 10), "wav", PlayParams{LoopMode::forever()}).value();
  // Nothing is decoded in stub mode: even undecodable data makes a stub.
  p.play(AudioChannel::se(2), AudioCategory::Effects, std::vector<std::uint8_t>{1, 2, 3}, "xyz", PlayParams{}).value();
  p.play_midi(AudioChannel::se(3), "m", 0, 0);
  EXPECT_EQ(p.loaded_voice_count(), 3u);  // timed stubs count, MIDI stubs don't
  EXPECT_EQ(p.mixer().voice_count(), 0u);
  p.advance(0);
  p.advance(100);
  EXPECT_TRUE(p.is_playing(AudioChannel::se(0)));
  p.advance(50);
  EXPECT_FALSE(p.is_playing(AudioChannel::se(0)));
  EXPECT_FALSE(p.is_playing(AudioChannel::se(2)));
  EXPECT_TRUE(p.is_playing(AudioChannel::se(1)));
  p.advance(60'000);
  EXPECT_TRUE(p.is_playing(AudioChannel::se(1)));
  // A new stub on a channel replaces the old one and starts its time again.
  p.play(AudioChannel::se(0), AudioCategory::Effects, wav(44100, 10), "wav", PlayParams{}).value();
  p.advance(140);
  p.play(AudioChannel::se(0), AudioCategory::Effects, wav(44100, 10), "wav", PlayParams{}).value();
  p.advance(140);
  EXPECT_TRUE(p.is_playing(AudioChannel::se(0)));
  EXPECT_EQ(p.loaded_voice_count(), 2u);
  p.stop(AudioChannel::se(1), 500);
  EXPECT_FALSE(p.is_playing(AudioChannel::se(1)));
}

TEST(AudioPlayerControls, VolumesPanAndFadesReachTheMixer) {
  Recorder rec;
  AudioPlayer p(1000, rec.sink(), false);
  EXPECT_EQ(p.sample_rate(), 1000u);
  p.play(AudioChannel::se(0), AudioCategory::Effects, wav(1000, 1000, 16384), "wav", PlayParams{}).value();
  p.set_master_volume(0.5f);
  p.set_category_volume(AudioCategory::Effects, 0.5f);
  p.set_pan(AudioChannel::se(0), -1.0f);
  p.advance(1);
  EXPECT_EQ(rec.samples[0], 0.125f);
  EXPECT_EQ(rec.samples[1], 0.0f);
  p.set_volume(AudioChannel::se(0), 0, 0.0f);
  p.advance(1);
  EXPECT_EQ(rec.samples[2], 0.0f);
  // A stop with a fade keeps the voice until the fade ends.
  p.set_volume(AudioChannel::se(0), 0, 1.0f);
  p.stop(AudioChannel::se(0), 10);
  EXPECT_TRUE(p.is_playing(AudioChannel::se(0)));
  p.advance(10);
  EXPECT_FALSE(p.is_playing(AudioChannel::se(0)));
  // Video has no sound and keeps nothing.
  p.play_video("movie.mpg", true);
  p.stop_video();
  EXPECT_EQ(p.loaded_voice_count(), 0u);
}

}  // namespace
}  // namespace brv::audio

namespace brv::audio {
namespace {

TEST(AudioPlayerBoot, EnginePlayerFollowsTheEngineRate) {
  auto ring = std::make_shared<AudioRing>(22050);
  ring->set_stopped(false);
  const auto low = make_engine_player(4000, ring);
  EXPECT_EQ(low->sample_rate(), 8000u);
  EXPECT_FALSE(low->stub_mode());
  low->play(AudioChannel::se(0), AudioCategory::Effects, wav(8000, 800), "wav", PlayParams{}).value();
  low->advance(10);
  EXPECT_EQ(ring->fill(), 160u);  // 80 frames went into the ring
  const auto none = make_engine_player(0, ring);
  EXPECT_EQ(none->sample_rate(), 44100u);
  EXPECT_TRUE(none->stub_mode());
  none->play(AudioChannel::se(0), AudioCategory::Effects, wav(8000, 800), "wav", PlayParams{}).value();
  none->advance(10);
  EXPECT_EQ(ring->fill(), 160u);
  EXPECT_TRUE(none->is_playing(AudioChannel::se(0)));
}

}  // namespace
}  // namespace brv::audio
