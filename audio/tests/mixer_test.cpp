// Mixer: conversion to stereo at the mixer's rate, fades, loops, pause, pan, volumes, clamping.
#include "brenvoria/audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace brv::audio {
namespace {

DecodedClip clip_of(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate) {
  DecodedClip c;
  c.samples = std::move(samples);
  c.channels = channels;
  c.sample_rate = rate;
  return c;
}

// A stereo clip at `rate` whose every sample is `value`.
DecodedClip constant(std::size_t frames, float value, std::uint32_t rate = 1000) {
  return clip_of(std::vector<float>(frames * 2, value), 2, rate);
}

// Left samples of a rendered block.
std::vector<float> lefts(const std::vector<float>& block) {
  std::vector<float> out;
  for (std::size_t i = 0; i < block.size(); i += 2) out.push_back(block[i]);
  return out;
}

const AudioChannel kCh = AudioChannel::se(1);

TEST(ToStereoAtRate, UpsamplesByLinearInterpolationAndHoldsTheLastFrame) {
  const auto out = to_stereo_at_rate(clip_of({0.0f, 0.4f, 0.8f}, 1, 22050), 44100);
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.sample_rate, 44100u);
  // Input positions 0, 0.5, 1, 1.5, 2, 2.5; past the last frame it is held.
  const std::vector<float> expected = {0.0f, 0.0f, 0.2f, 0.2f, 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 0.8f, 0.8f};
  ASSERT_EQ(out.samples.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(out.samples[i], expected[i]) << i;
}

TEST(ToStereoAtRate, FrameCountsAndChannels) {
  // One frame at 48000 Hz on 8000 Hz: 48000 -> 8000 gives 0 frames, raised to 1.
  EXPECT_EQ(to_stereo_at_rate(clip_of({0.5f}, 1, 48000), 8000).samples, (std::vector<float>{0.5f, 0.5f}));
  // Six channels keep channels 0 and 1.
  const auto six = to_stereo_at_rate(clip_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 8000), 8000);
  EXPECT_EQ(six.samples, (std::vector<float>{1, 2, 7, 8}));
  // Downsampling by 2 takes every other frame.
  const auto half = to_stereo_at_rate(clip_of({1, 2, 3, 4, 5}, 1, 16000), 8000);
  EXPECT_EQ(half.samples, (std::vector<float>{1, 1, 3, 3}));
  // Nothing to convert: no channels, fewer samples than channels, a zero rate on either side.
  const DecodedClip empties[] = {clip_of({1, 2}, 0, 8000), clip_of({1, 2}, 3, 8000), clip_of({1, 2}, 1, 0)};
  for (const auto& c : empties) {
    const auto out = to_stereo_at_rate(c, 8000);
    EXPECT_TRUE(out.samples.empty());
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sample_rate, 8000u);
  }
  EXPECT_TRUE(to_stereo_at_rate(clip_of({1, 2}, 1, 8000), 0).samples.empty());
  EXPECT_EQ(stereo_frame_count(clip_of({1, 2, 3}, 1, 22050), 44100), 6u);
  EXPECT_EQ(stereo_frame_count(clip_of({1, 2}, 0, 22050), 44100), 0u);
}

TEST(MixerFade, FadeInReachesTheTargetOnFrameL) {
  Mixer m(1000);
  // 8 ms at 1000 Hz: a fade of L = 8 frames.
  m.start_voice(kCh, AudioCategory::Effects, constant(100, 1.0f), PlayParams{LoopMode::once(), 0.8f, 0.0f, 8});
  const auto block = lefts(m.render(10));
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(block[i], 0.8f * static_cast<float>(i + 1) / 8.0f) << i;
  }
  EXPECT_EQ(block[7], 0.8f);  // exactly the target
  EXPECT_EQ(block[9], 0.8f);
  EXPECT_EQ(m.voice(kCh)->fade_mode, FadeMode::Steady);
}

TEST(MixerFade, FadeLengthsFromMilliseconds) {
  {
    Mixer m(44100);
    m.start_voice(kCh, AudioCategory::Effects, constant(10, 1.0f, 44100), PlayParams{LoopMode::once(), 1.0f, 0.0f, 22});
    EXPECT_EQ(m.voice(kCh)->fade_length, 970u);
    EXPECT_EQ(m.voice(kCh)->fade_mode, FadeMode::Toward);
    EXPECT_EQ(m.voice(kCh)->volume, 0.0f);
  }
  // 0 ms, or a time under one frame (1 ms at 800 Hz), starts at the target at once.
  for (const auto& [rate, ms] : {std::pair{44100u, 0u}, std::pair{800u, 1u}}) {
    Mixer m(rate);
    m.start_voice(kCh, AudioCategory::Effects, constant(10, 1.0f, rate), PlayParams{LoopMode::once(), 0.5f, 0.0f, ms});
    EXPECT_EQ(m.voice(kCh)->fade_mode, FadeMode::Steady);
    EXPECT_EQ(m.voice(kCh)->volume, 0.5f);
  }
}

TEST(MixerFade, StopWithFadeEndsWhereTheFadeEnds) {
  Mixer m(44100);
  m.start_voice(kCh, AudioCategory::Effects, constant(100, 0.5f, 44100), PlayParams{LoopMode::forever()});
  m.stop_voice(kCh, 100);  // 4410 frames of fade
  const auto block = lefts(m.render(5000));
  // 4409 further frames sound with falling volume; the voice goes in frame 4410, unheard.
  EXPECT_GT(block[0], block[2000]);
  EXPECT_GT(block[4408], 0.0f);
  EXPECT_EQ(block[4409], 0.0f);
  EXPECT_EQ(block[4999], 0.0f);
  EXPECT_FALSE(m.has_voice(kCh));

  // A volume change before the end of the fade-out keeps the voice.
  m.start_voice(kCh, AudioCategory::Effects, constant(100, 0.5f, 44100), PlayParams{LoopMode::forever()});
  m.stop_voice(kCh, 100);
  (void)m.render(2000);
  m.fade_voice_to(kCh, 0, 1.0f);
  (void)m.render(5000);
  ASSERT_TRUE(m.has_voice(kCh));
  EXPECT_EQ(m.voice(kCh)->fade_mode, FadeMode::Steady);
  EXPECT_EQ(m.voice(kCh)->volume, 1.0f);

  // A fade shorter than one frame removes the voice at once.
  m.stop_voice(kCh, 0);
  EXPECT_FALSE(m.has_voice(kCh));
}

TEST(MixerFade, FadeVoiceToMovesLinearlyFromTheCurrentVolume) {
  Mixer m(1000);
  m.start_voice(kCh, AudioCategory::Effects, constant(100, 1.0f), PlayParams{LoopMode::once(), 1.0f});
  m.fade_voice_to(kCh, 4, 0.0f);
  EXPECT_EQ(lefts(m.render(5)), (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f, 0.0f}));
  EXPECT_TRUE(m.has_voice(kCh));  // a fade to silence is not a stop
}

TEST(MixerLoops, OnceForeverAndCounts) {
  struct Case {
    LoopMode loop;
    std::size_t sounding;  // frames with sound out of 20, for a 3-frame clip
    bool remains;
  };
  const Case cases[] = {
      {LoopMode::once(), 3, false},     {LoopMode::times(0), 3, false}, {LoopMode::times(1), 3, false},
      {LoopMode::times(3), 9, false},   {LoopMode::forever(), 20, true},
      {LoopMode::from_tag(1, 0), 20, true},     {LoopMode::from_tag(2, -2), 20, true},
      {LoopMode::from_tag(7, 2), 6, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Mixer m(1000);
    m.start_voice(kCh, AudioCategory::Effects, constant(3, 0.5f), PlayParams{cases[i].loop});
    const auto block = lefts(m.render(20));
    std::size_t sounding = 0;
    for (std::size_t f = 0; f < block.size(); ++f) {
      if (block[f] != 0.0f) {
        ++sounding;
        EXPECT_LT(f, cases[i].sounding) << "case " << i;  // sound is contiguous from the start
      }
    }
    EXPECT_EQ(sounding, cases[i].sounding) << "case " << i;
    // A voice that ends exactly at the block's end is removed only by the next render.
    (void)m.render(1);
    EXPECT_EQ(m.has_voice(kCh), cases[i].remains) << "case " << i;
  }
  EXPECT_EQ(LoopMode::from_tag(0, 5), LoopMode::once());
  EXPECT_EQ(LoopMode::from_tag(2, -2), LoopMode::times(0xFFFFFFFEu));
  EXPECT_EQ(LoopMode::times(3).tag(), 2u);
  EXPECT_EQ(LoopMode::times(3).signed_count(), 3);
}

TEST(MixerLoops, ForeverWrapsInsideOneBlock) {
  Mixer m(1000);
  m.start_voice(kCh, AudioCategory::Effects, clip_of({0.1f, 0.2f, 0.3f}, 1, 1000), PlayParams{LoopMode::forever()});
  EXPECT_EQ(lefts(m.render(7)), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 0.1f}));
}

TEST(MixerVoices, PauseKeepsPositionAndFade) {
  Mixer m(1000);
  m.start_voice(kCh, AudioCategory::Effects, clip_of({0.1f, 0.2f, 0.3f, 0.4f}, 1, 1000), PlayParams{});
  EXPECT_EQ(lefts(m.render(2)), (std::vector<float>{0.1f, 0.2f}));
  m.set_voice_paused(kCh, true);
  EXPECT_TRUE(m.is_paused(kCh));
  EXPECT_EQ(lefts(m.render(3)), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  m.set_voice_paused(kCh, false);
  EXPECT_EQ(lefts(m.render(3)), (std::vector<float>{0.3f, 0.4f, 0.0f}));
}

TEST(MixerVoices, PanVolumesAndClamping) {
  struct Case {
    float pan;
    float left;
    float right;
  };
  const Case pans[] = {{0.0f, 0.5f, 0.5f}, {-1.0f, 0.5f, 0.0f}, {0.5f, 0.25f, 0.5f}, {-7.0f, 0.5f, 0.0f},
                       {1.0f, 0.0f, 0.5f}};
  for (const auto& c : pans) {
    Mixer m(1000);
    m.start_voice(kCh, AudioCategory::Effects, constant(4, 0.5f), PlayParams{LoopMode::once(), 1.0f, c.pan});
    const auto block = m.render(1);
    EXPECT_EQ(block[0], c.left) << c.pan;
    EXPECT_EQ(block[1], c.right) << c.pan;
  }
  // Master and category volumes multiply in; categories past 2 use the voice volume.
  Mixer m(1000);
  m.set_master_volume(0.5f);
  m.set_category_volume(AudioCategory::Voice, 0.5f);
  m.set_category_volume(AudioCategory::Effects, 3.0f);  // clamped to 1
  m.start_voice(AudioChannel::voice(), static_cast<AudioCategory>(9), constant(4, 1.0f), PlayParams{});
  EXPECT_EQ(m.render(1)[0], 0.25f);
  m.start_voice(AudioChannel::voice(), AudioCategory::Effects, constant(4, 1.0f), PlayParams{LoopMode::once(), 4.0f});
  EXPECT_EQ(m.render(1)[0], 0.5f);
  // Two full-scale voices in phase are clamped to full scale.
  Mixer loud(1000);
  loud.start_voice(AudioChannel::se(1), AudioCategory::Effects, constant(4, 1.0f), PlayParams{});
  loud.start_voice(AudioChannel::se(2), AudioCategory::Effects, constant(4, 1.0f), PlayParams{});
  loud.start_voice(AudioChannel::se(3), AudioCategory::Effects, constant(4, -1.0f), PlayParams{LoopMode::once(), 1.0f, 1.0f});
  const auto block = loud.render(1);
  EXPECT_EQ(block[0], 1.0f);
  EXPECT_EQ(block[1], 1.0f);  // 1 + 1 - 1
}

// Float addition is not associative: 1 + 2^-30 rounds to 1, so the order the voices are summed
// in decides which small samples survive. Voices are summed in ascending channel order (Bgm,
// Voice, Se by number, Named by bytes), whatever order they were started in: Bgm and Voice
// cancel first, so every small sample is kept, which no other first pair allows.
TEST(MixerVoices, SumsVoicesInChannelOrder) {
  const float tiny = 0x1p-30f;
  struct Voice {
    AudioChannel channel;
    float sample;
  };
  const std::vector<Voice> voices = {{AudioChannel::named("b"), 4 * tiny}, {AudioChannel::se(10), 2 * tiny},
                                     {AudioChannel::voice(), -1.0f},        {AudioChannel::named("a"), 8 * tiny},
                                     {AudioChannel::bgm(), 1.0f},           {AudioChannel::se(2), tiny}};
  const float expected = 15 * tiny;
  std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5};
  int orders = 0;
  do {
    Mixer m(1000);
    for (const std::size_t i : order) {
      m.start_voice(voices[i].channel, AudioCategory::Effects, constant(2, voices[i].sample), PlayParams{});
    }
    ASSERT_EQ(m.render(1)[0], expected);
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 720);
}

TEST(MixerVoices, ReplacementEmptyClipsAndZeroFrames) {
  Mixer m(1000);
  m.start_voice(kCh, AudioCategory::Effects, constant(10, 0.5f), PlayParams{});
  m.start_voice(kCh, AudioCategory::Effects, constant(10, 0.25f), PlayParams{});
  EXPECT_EQ(m.voice_count(), 1u);
  EXPECT_EQ(m.render(1)[0], 0.25f);  // replaced at once, no fade
  // A clip that converts to nothing leaves the channel empty.
  m.start_voice(kCh, AudioCategory::Effects, clip_of({}, 2, 1000), PlayParams{});
  EXPECT_FALSE(m.has_voice(kCh));
  // Rendering 0 frames changes nothing, not even a fade.
  m.start_voice(kCh, AudioCategory::Effects, constant(10, 1.0f), PlayParams{LoopMode::once(), 1.0f, 0.0f, 5});
  EXPECT_TRUE(m.render(0).empty());
  EXPECT_EQ(m.voice(kCh)->fade_elapsed, 0u);
  EXPECT_EQ(m.voice(kCh)->position, 0u);
  // Requests on a channel without a voice do nothing.
  m.stop_voice(AudioChannel::bgm(), 1000);
  m.fade_voice_to(AudioChannel::bgm(), 0, 1.0f);
  m.set_voice_pan(AudioChannel::bgm(), 1.0f);
  m.set_voice_paused(AudioChannel::bgm(), true);
  EXPECT_EQ(m.voice_count(), 1u);
}

}  // namespace
}  // namespace brv::audio
