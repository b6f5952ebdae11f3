// Media sniffing and decoding: the kind rules, the stub-playback outcomes, WAV decoding against
// sox's own float conversion of sox-made files, WAV layouts that are cut or malformed, and
// Ogg Vorbis and MP3 files made by oggenc and lame from a known tone.
#include "brenvoria/audio/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brenvoria/audio/mixer.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/tools/wav_builder.h"
#include "test_data.h"

namespace brv::audio {
namespace {

using tools::pcm16;
using test::read_f32_reference;
using test::read_fixture;
using tools::WavBuilder;

// The bytes of a string literal, embedded NULs included, without the terminating NUL.
template <std::size_t N>
std::vector<std::uint8_t> bytes_of(const char (&s)[N]) {
  return {s, s + N - 1};
}

std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::uint8_t> kAsf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C, 1, 2, 3};

TEST(DetectMediaKind, ContentThenHint) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string_view> hint;
    MediaKind expected;
  };
  const Case cases[] = {
      {bytes_of("RIFF\0\0\0\0WAVE"), std::nullopt, MediaKind::Wav},
      {bytes_of("RIFF\0\0\0\0AVI "), "wav", MediaKind::Video},
      {bytes_of("RIFF\0\0\0\0RMID"), std::nullopt, MediaKind::Midi},
      // An unknown RIFF form falls through to the later rules and then to the hint.
      {bytes_of("RIFF\0\0\0\0CDXA"), "ogg", MediaKind::Ogg},
      {bytes_of("RIFF\0\0\0\0CDXA"), std::nullopt, MediaKind::Unknown},
      {bytes_of("RIFF\0\0\0\0WAV"), "mp3", MediaKind::Mp3},  // too short for the RIFF rule
      {bytes_of("MThd"), std::nullopt, MediaKind::Midi},
      {bytes_of("FWS"), "wav", MediaKind::Video},
      {bytes_of("CWSx"), std::nullopt, MediaKind::Video},
      {bytes_of("ZWS"), std::nullopt, MediaKind::Video},
      {kAsf, "wma", MediaKind::Wma},
      {kAsf, "WMA", MediaKind::Wma},
      {kAsf, "..wma", MediaKind::Wma},
      {kAsf, std::nullopt, MediaKind::Video},
      {kAsf, "asf", MediaKind::Video},
      {{0, 0, 1, 0xBA}, std::nullopt, MediaKind::Video},
      {{0, 0, 1, 0xB3}, "mp3", MediaKind::Video},
      {bytes_of("OggS"), std::nullopt, MediaKind::Ogg},
      {bytes_of("OggS"), ".OGV", MediaKind::Video},
      {bytes_of("ID3"), std::nullopt, MediaKind::Mp3},
      {{0xFF, 0xFB}, std::nullopt, MediaKind::Mp3},
      {{0xFF, 0xE0}, "wav", MediaKind::Mp3},
      {{0xFF, 0xDF}, std::nullopt, MediaKind::Unknown},
      {bytes_of("ab"), "ogg", MediaKind::Ogg},
      {bytes_of("ab"), "oga", MediaKind::Ogg},
      {bytes_of("ab"), "Wav", MediaKind::Wav},
      {bytes_of("ab"), "mp3", MediaKind::Mp3},
      {bytes_of("ab"), "wma", MediaKind::Wma},
      {bytes_of("ab"), "mid", MediaKind::Midi},
      {bytes_of("ab"), "RMI", MediaKind::Midi},
      {bytes_of("ab"), "midi", MediaKind::Midi},
      {bytes_of("ab"), "mpeg", MediaKind::Video},
      {bytes_of("ab"), "flv", MediaKind::Video},
      {bytes_of("ab"), "m2v", MediaKind::Video},
      {bytes_of("ab"), "flac", MediaKind::Unknown},
      {bytes_of("ab"), "", MediaKind::Unknown},
      {bytes_of("ab"), "o gg", MediaKind::Unknown},
      {{}, "ogg", MediaKind::Ogg},
      {{}, std::nullopt, MediaKind::Unknown},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(detect_media_kind(cases[i].bytes, cases[i].hint), cases[i].expected) << "case " << i;
  }
}

TEST(DecodeAudio, StubPlaybackOutcomes) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string_view> hint;
    std::string_view reason;
  };
  const auto riff_header = bytes_of("RIFF\x24\0\0\0WAVE");
  const Case cases[] = {
      {{}, "wav", stub_reason::kEmpty},
      {std::vector<std::uint8_t>(4096, 0), "ogg", stub_reason::kZeroed},
      {std::vector<std::uint8_t>(4096, 0), std::nullopt, stub_reason::kZeroed},
      {bytes_of("MThd\0\0\0\6"), std::nullopt, stub_reason::kMidi},
      {kAsf, "wma", stub_reason::kWma},
      {kAsf, std::nullopt, stub_reason::kVideo},
      {bytes_of("OggS but a video"), "ogv", stub_reason::kVideo},
      {bytes_of("a twenty byte text.\n"), "xyz", stub_reason::kPlaceholder},
      {bytes_of("a twenty byte text.\n"), std::nullopt, stub_reason::kPlaceholder},
      // Named as a decodable kind but nothing recognisable in fewer than 32 bytes.
      {bytes_of("not really a wave file"), "wav", stub_reason::kPlaceholder},
      {bytes_of("Og"), "ogg", stub_reason::kPlaceholder},
      // A recognised header cut short is truncated at any length.
      {riff_header, std::nullopt, stub_reason::kTruncated},
      {bytes_of("RIFF"), "wav", stub_reason::kTruncated},
      {bytes_of("OggS"), std::nullopt, stub_reason::kTruncated},
      {bytes_of("ID3"), std::nullopt, stub_reason::kTruncated},
      {{0xFF, 0xFB}, std::nullopt, stub_reason::kTruncated},
      {{0xFF, 0xFB, 0x90, 0x64}, std::nullopt, stub_reason::kTruncated},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto r = decode_audio(cases[i].bytes, cases[i].hint);
    ASSERT_FALSE(r.has_value()) << "case " << i;
    EXPECT_EQ(r.error(), AudioError::stub_playback(std::string(cases[i].reason))) << "case " << i;
  }
}

TEST(DecodeAudio, ErrorMessages) {
  EXPECT_EQ(AudioError::io("gone").message(), "I/O error: gone");
  EXPECT_EQ(AudioError::decode("bad").message(), "audio decode error: bad");
  EXPECT_EQ(AudioError::no_track().message(), "no decodable audio track found");
  EXPECT_EQ(AudioError::stub_playback("MIDI").message(), "media kind requires stub playback: MIDI");
  EXPECT_EQ(AudioError::unsupported("x").message(), "unsupported audio format: x");
}

TEST(DecodeAudio, UnrecognisedDataOf32BytesOrMoreIsAnError) {
  const auto text = bytes_of("This is a plain text file of more than thirty-two bytes.\n");
  for (const std::optional<std::string_view> hint : {std::optional<std::string_view>{}, {"txt"}, {"wav"}, {"mp3"}}) {
    const auto r = decode_audio(text, hint);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AudioError::Kind::Decode) << r.error().message();
  }
}

// sox wrote each WAV and, beside it, its own float conversion of the same file.
TEST(DecodeWav, MatchesSoxConversion) {
  struct Case {
    const char* stem;
    std::uint16_t channels;
    std::uint32_t rate;
    float tolerance;
  };
  const Case cases[] = {
      {"sine_u8_stereo_8000", 2, 8000, 0.0f},
      {"sine440_mono_22050", 1, 22050, 0.0f},
      {"sine_6ch_8000", 6, 8000, 0.0f},
      {"sine440_s24_8000", 1, 8000, 0.0f},
      // sox rounds 32-bit integers to float before scaling; this decoder divides in 64 bits.
      {"sine440_s32_8000", 1, 8000, 6e-8f},
      {"sine440_f32_8000", 1, 8000, 0.0f},
      // sox passes 64-bit floats through 32-bit integers; this decoder narrows them directly.
      {"sine440_f64_8000", 1, 8000, 1e-6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto bytes = read_fixture(std::string(c.stem) + ".wav");
    const auto expected = read_f32_reference(std::string(c.stem) + ".f32");
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(detect_media_kind(bytes, std::nullopt), MediaKind::Wav);
    const auto clip = decode_audio(bytes, "wav");
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    EXPECT_EQ(clip->channels, c.channels);
    EXPECT_EQ(clip->sample_rate, c.rate);
    ASSERT_EQ(clip->samples.size(), expected.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::fabs(clip->samples[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(DecodeWav, SampleConversionTable) {
  struct Case {
    std::uint16_t tag;
    std::uint16_t bits;
    std::vector<std::uint8_t> data;
    std::vector<float> expected;
  };
  const auto f32 = [](std::initializer_list<float> v) {
    std::vector<std::uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), std::data(v), out.size());
    return out;
  };
  const auto f64 = [](std::initializer_list<double> v) {
    std::vector<std::uint8_t> out(v.size() * 8);
    std::memcpy(out.data(), std::data(v), out.size());
    return out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {1, 8, {0, 128, 255, 64}, {-1.0f, 0.0f, 127.0f / 128.0f, -0.5f}},
      {1, 16, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0xFF}, {-1.0f, 32767.0f / 32768.0f, 0.5f, -1.0f / 32768.0f}},
      {1, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00}, {-1.0f, 8388607.0f / 8388608.0f, 1.0f / 8388608.0f}},
      {1, 32, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}, {-1.0f, 1.0f}},  // 2^31-1 rounds to 1.0
      {1, 12, {0x00, 0x80, 0xF0, 0x7F}, {-1.0f, 32752.0f / 32768.0f}},         // 12 bits in 16
      {3, 32, f32({0.25f, -2.0f, nan, inf, -inf}), {0.25f, -2.0f, 0.0f, 1.0f, -1.0f}},
      {3, 64, f64({0.1, -0.75, 1e300}), {0.1f, -0.75f, 1.0f}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto file = WavBuilder().fmt(c.tag, 1, 11025, c.bits).data(c.data).build();
    const auto clip = decode_audio(file, std::nullopt);
    ASSERT_TRUE(clip.has_value()) << "case " << i << ": " << clip.error().message();
    EXPECT_EQ(clip->samples, c.expected) << "case " << i;
  }
}

TEST(DecodeWav, Layouts) {
  const auto four = pcm16({100, -100, 200, -200});
  // Odd-sized chunks before fmt and data are skipped with their padding byte.
  {
    const auto file = WavBuilder().chunk("LIST", {1, 2, 3}).fmt(1, 2, 44100, 16).chunk("fact", {9}).data(four).build();
    const auto clip = decode_audio(file, std::nullopt);
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    EXPECT_EQ(clip->frame_count(), 2u);
    EXPECT_EQ(clip->channels, 2);
    EXPECT_FLOAT_EQ(clip->samples[3], -200.0f / 32768.0f);
  }
  // The extensible format with a float sub-format.
  {
    std::vector<std::uint8_t> data(8);
    const float v[2] = {0.5f, -0.25f};
    std::memcpy(data.data(), v, 8);
    const auto clip = decode_audio(WavBuilder().fmt_extensible(3, 2, 48000, 32).data(data).build(), std::nullopt);
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    EXPECT_EQ(clip->samples, (std::vector<float>{0.5f, -0.25f}));
  }
  // A data chunk that declares more than is there gives the whole frames present, also when
  // the size is the "unknown length" value.
  for (const std::int64_t declared : {std::int64_t{64}, std::int64_t{0xFFFFFFFF}}) {
    auto file = WavBuilder().fmt(1, 2, 8000, 16).data(four, declared).build();
    file.push_back(0x11);  // half a sample of a third frame
    const auto clip = decode_audio(file, std::nullopt);
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    EXPECT_EQ(clip->frame_count(), 2u);
  }
  // A data chunk that declares less than is there stops at its size.
  {
    const auto clip = decode_audio(WavBuilder().fmt(1, 1, 8000, 16).data(four, 4).build(), std::nullopt);
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->samples.size(), 2u);
  }
  // Junk before the RIFF header: the probe finds the WAV data behind it.
  {
    const auto file = cat(bytes_of("JUNKJUNKJUNK"), WavBuilder().fmt(1, 1, 8000, 16).data(four).build());
    EXPECT_EQ(detect_media_kind(file, "wav"), MediaKind::Wav);
    const auto clip = decode_audio(file, "wav");
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    EXPECT_EQ(clip->samples.size(), 4u);
  }
  // The lowest sample rate a clip may have is accepted; converted for the fastest mixer its
  // frames grow 768-fold at most.
  {
    const auto clip = decode_audio(WavBuilder().fmt(1, 1, 1000, 16).data(four).build(), std::nullopt);
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    EXPECT_EQ(clip->sample_rate, 1000u);
    EXPECT_EQ(stereo_frame_count(*clip, base::limits::kMaxSampleRate), 4u * 768);
  }
  // An empty data chunk is a clip without samples.
  {
    const auto clip = decode_audio(WavBuilder().fmt(1, 1, 8000, 16).data({}).build(), std::nullopt);
    ASSERT_TRUE(clip.has_value());
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->sample_rate, 8000u);
  }
}

TEST(DecodeWav, Failures) {
  const auto two = pcm16({1, 2});
  struct Case {
    std::vector<std::uint8_t> file;
    AudioError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {WavBuilder().fmt(2, 1, 8000, 4).data(two).build(), AudioError::Kind::Decode,
       "audio decode error: wav: unsupported codec 0x0002"},
      {WavBuilder().fmt_extensible(0x55, 1, 8000, 16).data(two).build(), AudioError::Kind::Decode,
       "audio decode error: wav: unsupported codec 0x0055"},
      {WavBuilder().fmt(1, 1, 8000, 40).data(two).build(), AudioError::Kind::Decode,
       "audio decode error: wav: unsupported PCM sample width of 40 bits"},
      {WavBuilder().fmt(3, 1, 8000, 16).data(two).build(), AudioError::Kind::Decode,
       "audio decode error: wav: unsupported float sample width of 16 bits"},
      {WavBuilder().data(two).fmt(1, 1, 8000, 16).build(), AudioError::Kind::Decode,
       "audio decode error: wav: data chunk before fmt chunk"},
      {WavBuilder().chunk("fmt ", {1, 0, 1, 0}).data(two).build(), AudioError::Kind::Decode,
       "audio decode error: wav: fmt chunk of 4 bytes is too short"},
      {WavBuilder().fmt(1, 0, 8000, 16).data(two).build(), AudioError::Kind::NoTrack, "no decodable audio track found"},
      {WavBuilder().fmt(1, 1, 0, 16).data(two).build(), AudioError::Kind::NoTrack, "no decodable audio track found"},
      // Below the lowest sample rate a clip would grow without bound on conversion to the mixer's.
      {WavBuilder().fmt(1, 1, 1, 8).data(std::vector<std::uint8_t>(1500, 0x80)).build(), AudioError::Kind::Decode,
       "audio decode error: wav: sample rate of 1 Hz is below the lowest of 1000 Hz"},
      {WavBuilder().fmt(1, 2, 999, 16).data(two).build(), AudioError::Kind::Decode,
       "audio decode error: wav: sample rate of 999 Hz is below the lowest of 1000 Hz"},
      // No data chunk, or a chunk that runs past the end before it: the file is cut short.
      {WavBuilder().fmt(1, 1, 8000, 16).build(), AudioError::Kind::StubPlayback,
       "media kind requires stub playback: truncated"},
      {WavBuilder().fmt(1, 1, 8000, 16).chunk("LIST", {1, 2}, 1000).data(two).build(), AudioError::Kind::StubPlayback,
       "media kind requires stub playback: truncated"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto r = decode_audio(cases[i].file, std::nullopt);
    ASSERT_FALSE(r.has_value()) << "case " << i;
    EXPECT_EQ(r.error().kind(), cases[i].kind) << "case " << i;
    EXPECT_EQ(r.error().message(), cases[i].message) << "case " << i;
  }
}

TEST(DecodeWav, EveryCutInsideTheHeaderIsTruncated) {
  const auto file = read_fixture("sine440_mono_22050.wav");
  const std::size_t data_start = 44;  // sox writes a plain 16-byte fmt chunk, then data
  ASSERT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
  for (std::size_t n = 4; n < data_start; ++n) {
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const auto r = decode_audio(cut, "wav");
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_EQ(r.error(), AudioError::stub_playback("truncated")) << n;
  }
  // Cut inside the samples: the whole frames before the cut.
  const std::vector<std::uint8_t> cut(file.begin(), file.begin() + data_start + 101);
  const auto clip = decode_audio(cut, "wav");
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->samples.size(), 50u);
}

// The tones that oggenc and lame encoded from sox-made WAVs: a 440 Hz sine at amplitude 0.5
// (660 Hz on the right), so each channel has an RMS level of 0.5 / sqrt(2). The frame counts are
// those of the source WAVs; the byte offsets come from the files' page and frame layout.
struct ToneCase {
  const char* file;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint64_t frames;
  std::size_t cut_in_stream;     // a cut in the audio data, after the headers
  std::uint64_t frames_at_cut;   // the frames expected from it (0: only fewer than all)
  std::size_t damage_at;         // where 24 bytes of audio data are damaged
};
const ToneCase kTones[] = {
    // One audio page, so there is nothing to decode before its end.
    {"sine440_mono_22050.ogg", 1, 22050, 11025, 3381 + 300, 0, 0},
    // The first audio page ends at granule 69184; the cut falls inside the second page.
    {"sine_stereo_44100.ogg", 2, 44100, 88200, 8183 + 600, 69184, 5000},
    {"sine440_mono_22050.mp3", 1, 22050, 11025, 2900, 0, 2400},
    {"sine_stereo_44100.mp3", 2, 44100, 22050, 5500, 0, 4600},
};

double channel_rms(const DecodedClip& clip, std::size_t ch, std::size_t skip) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t f = skip; f + skip < clip.frame_count(); ++f, ++n) {
    const double v = clip.samples[f * clip.channels + ch];
    sum += v * v;
  }
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

// Frequency from the rising zero crossings of one channel.
double channel_frequency(const DecodedClip& clip, std::size_t ch) {
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t f = 1; f < clip.frame_count(); ++f) {
    if (clip.samples[(f - 1) * clip.channels + ch] < 0 && clip.samples[f * clip.channels + ch] >= 0) {
      if (crossings == 0) first = f;
      last = f;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return static_cast<double>(crossings - 1) * clip.sample_rate / static_cast<double>(last - first);
}

TEST(DecodeLossy, TonesDecodeToTheirLengthLevelAndPitch) {
  for (const auto& t : kTones) {
    SCOPED_TRACE(t.file);
    const auto bytes = read_fixture(t.file);
    ASSERT_FALSE(bytes.empty());
    const auto clip = decode_audio(bytes, std::nullopt);
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    EXPECT_EQ(clip->channels, t.channels);
    EXPECT_EQ(clip->sample_rate, t.rate);
    // Vorbis keeps the exact length; MP3 has the encoder delay and padding trimmed.
    EXPECT_EQ(clip->frame_count(), t.frames);
    const double freqs[2] = {440.0, 660.0};
    for (std::size_t ch = 0; ch < t.channels; ++ch) {
      EXPECT_NEAR(channel_rms(*clip, ch, t.frames / 10), 0.5 / std::sqrt(2.0), 0.02) << "channel " << ch;
      EXPECT_NEAR(channel_frequency(*clip, ch), freqs[ch], 5.0) << "channel " << ch;
    }
  }
}

TEST(DecodeLossy, CutsAndDamage) {
  for (const auto& t : kTones) {
    SCOPED_TRACE(t.file);
    const auto bytes = read_fixture(t.file);
    ASSERT_GT(bytes.size(), t.cut_in_stream);
    // Cut in the audio data: the frames decoded before the cut, not an error.
    {
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(t.cut_in_stream));
      const auto clip = decode_audio(cut, std::nullopt);
      ASSERT_TRUE(clip.has_value()) << clip.error().message();
      EXPECT_EQ(clip->sample_rate, t.rate);
      if (t.frames_at_cut != 0) {
        EXPECT_EQ(clip->frame_count(), t.frames_at_cut);
      } else {
        EXPECT_LT(clip->frame_count(), t.frames);
      }
    }
    // Cut inside the first header: a truncated file.
    for (const std::size_t n : {std::size_t{4}, std::size_t{20}, std::size_t{60}}) {
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      const auto r = decode_audio(cut, std::nullopt);
      ASSERT_FALSE(r.has_value()) << n;
      EXPECT_EQ(r.error(), AudioError::stub_playback("truncated")) << n;
    }
    // Damaged audio data: the damaged part is skipped, the rest decodes.
    if (t.damage_at != 0) {
      auto damaged = bytes;
      for (std::size_t i = t.damage_at; i < t.damage_at + 24; ++i) damaged[i] ^= 0x5A;
      const auto clip = decode_audio(damaged, std::nullopt);
      ASSERT_TRUE(clip.has_value()) << clip.error().message();
      // (a damaged Ogg page is lost whole: the stereo file keeps about its last 19000 frames)
      EXPECT_GT(clip->frame_count(), t.frames / 5);
      EXPECT_LE(clip->frame_count(), t.frames + 4096);
      for (const float s : clip->samples) ASSERT_TRUE(std::isfinite(s));
    }
  }
}

TEST(DecodeLossy, Mp3BehindJunkIsFound) {
  const auto mp3 = read_fixture("sine440_mono_22050.mp3");
  const auto file = cat(std::vector<std::uint8_t>(100, 'A'), mp3);
  // Unknown by content and extension: found by two consecutive frame headers.
  EXPECT_EQ(detect_media_kind(file, "dat"), MediaKind::Unknown);
  const auto clip = decode_audio(file, "dat");
  ASSERT_TRUE(clip.has_value()) << clip.error().message();
  EXPECT_EQ(clip->sample_rate, 22050u);
  EXPECT_GT(clip->frame_count(), 10000u);
}

TEST(DecodeLossy, OggWithoutVorbisHasNoTrack) {
  // A complete Ogg page whose stream is not Vorbis: one BOS page holding "OpusHead"-like data.
  auto ogg = read_fixture("sine440_mono_22050.ogg");
  ASSERT_GT(ogg.size(), 64u);
  // The identification header packet starts at byte 28 of the first page with "\x01vorbis";
  // renaming the codec makes the stream foreign (the page checksum is left wrong on purpose
  // too, so the page is rejected; either way no Vorbis stream is found).
  std::memcpy(ogg.data() + 29, "sirbov", 6);
  const auto r = decode_audio(ogg, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().kind(), AudioError::Kind::StubPlayback) << r.error().message();
}

}  // namespace
}  // namespace brv::audio
