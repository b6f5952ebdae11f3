// The per-frame advance, property motions and the sound requests, against a recording audio
// backend (and the real player where the mixed samples matter).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/audio/player.h"
#include "brenvoria/tools/fake_audio.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using testing::bytes_of;
using testing::Files;

// Fixture whose runtime talks to a recording fake backend, so each test can compare the exact call
// strings the runtime produces.
class MediaTest : public testing::RuntimeTest {
 protected:
  // The current `fake` is copied into the runtime here, so a test that replaces `fake` must do so
  // before calling make.
  std::unique_ptr<Runtime> make(const Files& files = {}) {
    auto rt = make_runtime(files);
    rt->audio = fake;
    return rt;
  }
  static ComponentState& add(Runtime& rt, std::string_view class_name, std::string_view name) {
    rt.create_object(class_name, name);
    return *rt.components.get_mut(name);
  }
  static ComponentState& add_sound(Runtime& rt, std::string_view name, std::string path) {
    ComponentState& s = add(rt, "TSound", name);
    s.source_path = std::move(path);
    return s;
  }
  // Drains the pending VM events and returns each one's name. std::get throws if any pending event
  // is not a Notify, so this helper fits only ticks that raise notifications alone.
  static std::vector<std::string> notified(Runtime& rt) {
    std::vector<std::string> names;
    for (const vm::VmEvent& e : rt.take_pending_events()) names.push_back(std::get<vm::Notify>(e).name);
    return names;
  }
  // A new recording backend per fixture. Its playing set and its stops_fade and fail_play fields
  // steer what the runtime sees from the backend.
  std::shared_ptr<tools::FakeAudioBackend> fake = std::make_shared<tools::FakeAudioBackend>();
};

// Both sounds start in the first tick, ordered by name ("A" sorts before "b" in byte order) and
// before advance(16). A volume of 500 reaches the backend as 0.5, looped gives "forever", and the
// last field matches each file's byte count (3 for "xyz", 2 for "xy").
TEST_F(MediaTest, PendingSoundsStartInKeyOrderBeforeTheBackendAdvances) {
  auto rt = make({{"b.ogg", bytes_of("xy")}, {"a.wav", bytes_of("xyz")}});
  add_sound(*rt, "b", "b.ogg").volume = 500.0f;
  ComponentState& a = add_sound(*rt, "A", "a.wav");
  a.looped = true;
  rt->tick(16);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"play(named:A,1,wav,forever,1,0,3)",
                                                   "play(named:b,1,ogg,once,0.5,0,2)", "advance(16)"}));
  for (const char* name : {"A", "b"}) {
    const ComponentState& s = *rt->components.get(name);
    // After the first tick each sound counts as started and playing, and the tick's 16 ms is
    // already added to its elapsed time.
    EXPECT_TRUE(s.media_started && s.playing && !s.paused) << name;
    EXPECT_EQ(s.media_elapsed_ms, 16u) << name;
  }
  // The second tick must not restart either sound; it only adds another 16 ms (16 + 16 = 32).
  rt->tick(16);
  EXPECT_EQ(fake->calls_of("play").size(), 2u);  // started once
  EXPECT_EQ(rt->components.get("A")->media_elapsed_ms, 32u);
}

// Paths ending in a MIDI or MPEG extension, matched case-insensitively, are stubs that end by
// elapsed time. Other sounds end only when the backend stops reporting them as playing.
TEST_F(MediaTest, StubSoundsEndAfterTheirTimeAndOthersWhenTheBackendStops) {
  struct Case {
    const char* path;
    bool looped;
    std::uint32_t first_dt, second_dt;
    bool ended, stopped;
  };
  const Case cases[] = {
      {"music/THEME.MID", false, 100, 150, true, true},  // 250 ms in all
      {"music/theme.mid", false, 100, 149, false, false},
      {"clip.Mpeg", false, 0, 250, true, true},
      {"music/theme.mid", true, 100, 1000, false, false},  // looped stubs play on
      {"music/theme.ogg", false, 100, 1000, false, false},
  };
  for (const Case& c : cases) {
    // Each case gets its own backend so stop counts do not carry over, and it must be assigned
    // before make.
    fake = std::make_shared<tools::FakeAudioBackend>();
    auto rt = make({{c.path, bytes_of("data")}});
    add_sound(*rt, "s", c.path).looped = c.looped;
    rt->tick(c.first_dt);
    rt->tick(c.second_dt);
    const ComponentState& s = *rt->components.get("s");
    // An ended sound is left paused and not playing rather than removed, since auto_scrap is off
    // here.
    EXPECT_EQ(s.paused, c.ended) << c.path;
    EXPECT_EQ(s.playing, !c.ended) << c.path;
    EXPECT_EQ(fake->calls_of("stop(").size(), c.stopped ? 1u : 0u) << c.path;
    if (c.stopped) {
      EXPECT_EQ(fake->calls_of("stop(").front(), "stop(named:s,0)");
    }
  }
  // A sound the backend no longer plays simply ends, with no stop.
  auto rt = make({{"a.ogg", bytes_of("data")}});
  add_sound(*rt, "se1", "a.ogg");
  rt->tick(10);
  // Emptying the fake's playing set makes the backend report the sound as finished, so the next
  // tick ends it without sending a stop of its own.
  fake->playing.clear();
  rt->tick(10);
  EXPECT_TRUE(rt->components.get("se1")->paused);
  EXPECT_TRUE(fake->calls_of("stop(").empty());
}

// The file is absent from the files map, so the play fails before reaching the backend. The sound
// ends in that same tick, and auto_scrap removes it with all its descendants for a single change.
TEST_F(MediaTest, FailedPlayEndsAtOnceAndAutoScrapTakesTheSubtreeWithOneChange) {
  auto rt = make();
  add_sound(*rt, "voice1", "missing.ogg").auto_scrap = true;
  // child and grandchild link by parent name, so removal must follow the chain two levels down.
  // "other" has no parent and must survive.
  add(*rt, "TImage", "child").parent = "voice1";
  add(*rt, "TImage", "grandchild").parent = "child";
  add(*rt, "TImage", "other");
  const std::uint64_t before = rt->change_counter;
  rt->tick(5);
  EXPECT_EQ(rt->change_counter, before + 1);
  EXPECT_EQ(rt->components.names(), std::vector<std::string>{"other"});
  EXPECT_TRUE(fake->calls_of("play").empty());
}

// Movies run on elapsed time alone: at 199 ms plain still plays and at 200 ms it ends. looped
// keeps counting, one with no source never gains time, and the auto-scrap cinema has been removed
// by then.
TEST_F(MediaTest, MoviesEndAtTheirTimeUnlessLoopedOrWithoutMedia) {
  auto rt = make();
  ComponentState& plain = add(*rt, "TMovie", "plain");
  plain.source_path = "m.avi";
  ComponentState& looped = add(*rt, "TMovie", "looped");
  looped.source_path = "m.avi";
  looped.looped = true;
  add(*rt, "TMovie", "empty");
  ComponentState& cinema = add(*rt, "TCinema", "cinema");
  cinema.cinema_sources = {"a.png"};
  cinema.auto_scrap = true;
  rt->tick(199);
  EXPECT_FALSE(rt->components.get("plain")->paused);
  rt->tick(1);
  EXPECT_TRUE(rt->components.get("plain")->paused);
  EXPECT_FALSE(rt->components.get("looped")->paused);
  EXPECT_EQ(rt->components.get("looped")->media_elapsed_ms, 200u);
  EXPECT_EQ(rt->components.get("empty")->media_elapsed_ms, 0u);
  EXPECT_EQ(rt->components.get("cinema"), nullptr);
}

// Each tick fires a timer at most once, even when dt covers several intervals, and keeps elapsed
// modulo the interval.
TEST_F(MediaTest, TimersFireOncePerTickAndKeepTheRemainder) {
  struct Case {
    std::uint32_t interval, elapsed, dt;
    bool fires;
    std::uint32_t elapsed_after;
  };
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Worked cases: 0 + 250 with interval 100 fires once and keeps 250 mod 100 = 50. In the last
  // case, kMax - 10 + 100 clamps to kMax, and kMax mod (kMax - 15) leaves 15.
  const Case cases[] = {
      {100, 0, 250, true, 50},
      {100, 0, 99, false, 99},
      {0, 7, 0, true, 7},  // interval 0 fires on every tick, even of 0 ms
      {100, 0, 0, false, 0},
      {kMax - 15, kMax - 10, 100, true, 15},  // saturates before the remainder is taken
  };
  for (const Case& c : cases) {
    auto rt = make();
    ComponentState& t = add(*rt, "TTimer", "t");
    t.interval_ms = c.interval;
    t.elapsed_ms = c.elapsed;
    rt->tick(c.dt);
    EXPECT_EQ(notified(*rt), c.fires ? std::vector<std::string>{"t"} : std::vector<std::string>{}) << c.interval;
    EXPECT_EQ(rt->components.get("t")->elapsed_ms, c.elapsed_after) << c.interval;
  }
}

// "every" has interval 0, so it fires on every tick. "once" fires at 10 ms, is paused and marked
// for scrap, and is deleted at the start of the next tick, before that tick's timers run, so it is
// never notified twice.
TEST_F(MediaTest, AutoScrapTimerIsNotifiedThenDeletedOnTheNextTickBeforeTimersFire) {
  auto rt = make();
  ComponentState& once = add(*rt, "TTimer", "once");
  once.auto_scrap = true;
  once.interval_ms = 10;
  add(*rt, "TTimer", "every");  // interval 0
  rt->tick(10);
  EXPECT_EQ(notified(*rt), (std::vector<std::string>{"every", "once"}));
  EXPECT_TRUE(rt->components.get("once")->paused);
  EXPECT_TRUE(rt->components.get("once")->timer_pending_scrap);
  const std::uint64_t before = rt->change_counter;
  rt->tick(10);
  EXPECT_EQ(rt->components.get("once"), nullptr);
  EXPECT_EQ(notified(*rt), std::vector<std::string>{"every"});
  // The deletion of "once" is the only change counted in the second tick.
  EXPECT_EQ(rt->change_counter, before + 1);
}

TEST_F(MediaTest, ZeroTickStillAppliesMotionsAndClearsAnInstantTransition) {
  auto rt = make();
  add(*rt, "TImage", "img").x = 3;
  // Motion from 0 to 100 over 1000 ms with 500 ms already elapsed. A 0 ms tick must write 50 and
  // leave elapsed at 500.
  rt->motions.push_back(ActiveMotion{"m", "img", "x", 0.0, 100.0, 1000, 500, 0});
  rt->active_transition = render::FlipTransition{{}, {}, std::nullopt, render::TransitionKind{}, 100, 0};
  rt->clock_ms = 42;
  const std::uint64_t before = rt->change_counter;
  rt->tick(0);
  EXPECT_EQ(rt->clock_ms, 42u);
  EXPECT_EQ(rt->components.get("img")->x, 50);
  EXPECT_EQ(rt->motions.front().elapsed_ms, 500u);
  EXPECT_FALSE(rt->active_transition);
  // Two changes: one for the motion's write to x and one for clearing the transition.
  EXPECT_EQ(rt->change_counter, before + 2);

  // An idle tick changes nothing; the clock saturates.
  rt->clock_ms = std::numeric_limits<std::uint64_t>::max() - 5;
  rt->motions.clear();
  const std::uint64_t idle = rt->change_counter;
  rt->tick(10);
  EXPECT_EQ(rt->clock_ms, std::numeric_limits<std::uint64_t>::max());
  // With no motions, timers, media or transition, the tick leaves the change counter alone.
  EXPECT_EQ(rt->change_counter, idle);
}

// At 500 of 1000 ms, type 0 gives the midpoint 50, type 1 gives 25, type 2 gives 75 and type 7
// gives 50 like type 0. The overshooting tick writes exactly the end value 100 and drops the
// motion.
TEST_F(MediaTest, MotionsEaseAndWriteTheEndValueInTheFinishingTick) {
  for (const auto& [type, halfway] : {std::pair{0, 50}, {1, 25}, {2, 75}, {7, 50}}) {
    auto rt = make();
    add(*rt, "TImage", "img");
    // Starting a timed motion only records it; the first write happens in the tick.
    ASSERT_TRUE(rt->prop_motion({"mv", "img", "x", vm::VmValue::integer(100), 1000, type, false}));
    rt->tick(500);
    EXPECT_EQ(rt->components.get("img")->x, halfway) << type;
    rt->tick(700);  // past the end: the end value once, and the motion is gone
    EXPECT_EQ(rt->components.get("img")->x, 100) << type;
    EXPECT_TRUE(rt->motions.empty()) << type;
  }
}

// Target and property names match case-insensitively, and each motion starts from the current
// value. With the relative flag set, the given value is added to that start (10 + 6 = 16).
TEST_F(MediaTest, StartingMotions) {
  auto rt = make();
  ComponentState& img = add(*rt, "TImage", "X");
  img.x = 10;
  img.y = 4;
  const std::uint64_t before = rt->change_counter;
  ASSERT_TRUE(rt->prop_motion({"a", "X", "LEFT", vm::VmValue::integer(6), 100, 0, true}));
  // Target "x" finds component "X", "top" reads its y of 4, and the string "40" is accepted as an
  // end value.
  ASSERT_TRUE(rt->prop_motion({"b", "x", "top", vm::VmValue::str("40"), 100, 0, false}));
  EXPECT_EQ(rt->change_counter, before);  // stored, nothing written
  EXPECT_EQ(rt->components.get("x")->x, 10);
  EXPECT_EQ(rt->motions[0].end_val, 16.0);
  EXPECT_EQ(rt->motions[1].start_val, 4.0);

  rt->tick(50);
  // Halfway through a 100 ms linear motion from 10 to 16 gives 13.
  EXPECT_EQ(rt->components.get("x")->x, 13.0f);  // 10 + 0.5 * 6
  // A new motion for the same target and property (other case) replaces the first one and
  // starts from the value reached.
  ASSERT_TRUE(rt->prop_motion({"c", "x", "left", vm::VmValue::integer(0), 100, 0, false}));
  // Motion "a" is removed and "c" appended, so "b" moves to the front and the new motion sits at
  // the back.
  ASSERT_EQ(rt->motions.size(), 2u);
  EXPECT_EQ(rt->motions[0].name, "b");
  EXPECT_EQ(rt->motions[1].start_val, 13.0);

  // A missing target starts from 0 and is stored; its writes fail silently until it ends.
  ASSERT_TRUE(rt->prop_motion({"d", "ghost", "x", vm::VmValue::integer(9), 10, 0, false}));
  // The start is 0 because "ghost" does not exist. A 10 ms tick finishes the motion, so it is
  // dropped and the count returns to 2.
  EXPECT_EQ(rt->motions.back().start_val, 0.0);
  rt->tick(10);
  EXPECT_EQ(rt->motions.size(), 2u);

  // Duration 0 writes at once through the property setter.
  ASSERT_TRUE(rt->prop_motion({"e", "x", "alpha", vm::VmValue::integer(70), 0, 0, false}));
  EXPECT_EQ(rt->components.get("x")->get_prop("alpha"), vm::VmValue::integer(70));
  EXPECT_EQ(rt->motions.size(), 2u);
}

// Channel names map to bgm, voice, se with a number, or a named channel for anything else. The
// format comes from the last path component's extension, giving "-" when it has none or only a
// leading dot.
TEST_F(MediaTest, PlayRequests) {
  struct Case {
    const char* channel;
    const char* path;
    const char* call;
  };
  const Case cases[] = {
      {"bgm", "bgm/title.ogg", "play(bgm,0,ogg,once,1,0,1)"},
      {" BGM ", "bgm/title.ogg", "play(bgm,1,ogg,once,1,0,1)"},  // the category test does not trim
      {"main_voice_01", "sound/.ogg", "play(named:main_voice_01,2,-,once,1,0,1)"},
      {"se_3", "bgm/title", "play(se:3,1,-,once,1,0,1)"},
      {"voice", "a.b/..", "play(voice,2,-,once,1,0,1)"},
  };
  for (const Case& c : cases) {
    fake = std::make_shared<tools::FakeAudioBackend>();
    auto rt = make({{c.path, bytes_of("z")}});
    // A volume of 1.0 and a fade of 0 show as "1" and "0" in the call, and looped false gives
    // "once".
    ASSERT_TRUE(rt->audio_request(vm::AudioPlay{c.channel, c.path, 1.0f, 0, false})) << c.channel;
    EXPECT_EQ(fake->calls, std::vector<std::string>{c.call});
  }

  fake = std::make_shared<tools::FakeAudioBackend>();
  auto rt = make({{"a.ogg", bytes_of("z")}});
  // A read failure becomes a host error prefixed with "audio read" and the path, carrying the file
  // system's own message, and the backend is never called.
  const auto missing = rt->audio_request(vm::AudioPlay{"bgm", "nope.ogg", 1.0f, 0, true});
  ASSERT_FALSE(missing);
  const std::string read_error = rt->vfs.read("nope.ogg").error().message();
  EXPECT_EQ(missing.error(), vm::VmError::host("audio read nope.ogg: " + read_error));
  EXPECT_TRUE(fake->calls.empty());

  // fail_play makes the fake's play fail. The call is still recorded with "forever", volume 0.25
  // and fade 300, and the backend's message is passed through as a host error.
  fake->fail_play = audio::AudioError::decode("bad header");
  const auto failed = rt->audio_request(vm::AudioPlay{"bgm", "a.ogg", 0.25f, 300, true});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), vm::VmError::host(audio::AudioError::decode("bad header").message()));
  EXPECT_EQ(fake->calls.back(), "play(bgm,0,ogg,forever,0.25,300,1)");

  // "se" without a number stops se:0 with a 40 ms fade. "Voice " is trimmed and lower-cased to
  // voice for set_volume, and calls_of("s") picks out both entries.
  ASSERT_TRUE(rt->audio_request(vm::AudioStop{"se", 40}));
  ASSERT_TRUE(rt->audio_request(vm::AudioSetVolume{"Voice ", 0.5f, 20}));
  EXPECT_EQ(fake->calls_of("s"), (std::vector<std::string>{"stop(se:0,40)", "set_volume(voice,20,0.5)"}));
}

// media_play finds "Snd" from " snd" but puts the name unchanged into the named channel. A NaN
// volume reaches the backend as 0, and starting clears paused.
TEST_F(MediaTest, MediaPlayStartsAndStopsComponents) {
  auto rt = make({{"a.ogg", bytes_of("z")}});
  ComponentState& s = add_sound(*rt, "Snd", "a.ogg");
  s.volume = std::numeric_limits<float>::quiet_NaN();
  s.auto_scrap = true;
  s.paused = true;
  ASSERT_TRUE(rt->media_play(" snd", true, 30, false, false));
  EXPECT_EQ(fake->calls, std::vector<std::string>{"play(named: snd,1,ogg,once,0,30,1)"});
  EXPECT_TRUE(s.playing && s.media_started && !s.paused);

  // A stop during a fade-out keeps the component playing until the tick after the fade.
  fake->playing = {audio::AudioChannel::parse("snd"), audio::AudioChannel::parse("Snd")};
  fake->stops_fade = true;
  // With stops_fade set, the stop only starts a fade, and the component stays playing until the
  // backend stops reporting it.
  ASSERT_TRUE(rt->media_play("snd", false, 100, false, false));
  EXPECT_TRUE(rt->components.get("snd")->playing);
  rt->tick(50);
  EXPECT_NE(rt->components.get("snd"), nullptr);
  fake->playing.clear();
  const std::uint64_t before = rt->change_counter;
  // With playing empty, this tick ends the sound and auto_scrap removes it as one change.
  rt->tick(50);
  EXPECT_EQ(rt->components.get("snd"), nullptr);
  EXPECT_EQ(rt->change_counter, before + 1);

  // A plain stop ends at once; auto-scrap removes only media kinds.
  ComponentState& img = add(*rt, "TImage", "pic");
  img.auto_scrap = true;
  add_sound(*rt, "s2", "a.ogg").auto_scrap = true;
  fake->stops_fade = false;
  // Stopping a non-media kind only pauses it, even with auto_scrap. The sound s2, stopped with no
  // fade, is removed at once.
  ASSERT_TRUE(rt->media_play("pic", false, 0, false, false));
  ASSERT_TRUE(rt->media_play("s2", false, 0, false, false));
  EXPECT_TRUE(rt->components.get("pic")->paused);
  EXPECT_EQ(rt->components.get("s2"), nullptr);

  const std::vector<std::string> calls = fake->calls;
  // Play and stop for an unknown name both succeed without any backend call.
  ASSERT_TRUE(rt->media_play("nobody", true, 0, false, false));
  ASSERT_TRUE(rt->media_play("nobody", false, 0, false, false));
  EXPECT_EQ(fake->calls, calls);
}

// A 16-bit mono WAV of `frames` samples all of the value.
std::vector<std::uint8_t> constant_wav(std::uint32_t frames, std::int16_t value) {
  // Builds the standard 44-byte RIFF/WAVE header followed by the samples, all little-endian.
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus 2 bytes per frame.
  u32(36 + frames * 2);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // A 16-byte fmt chunk: PCM format 1, one channel, 44100 Hz, byte rate 44100 * 2 = 88200, block
  // align 2 and 16 bits per sample.
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  // Data size is 2 bytes per mono 16-bit frame, so 44100 frames give 88200 bytes.
  u32(frames * 2);
  // The signed sample is cast to its unsigned bit pattern so u16 writes its two's-complement
  // bytes.
  for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(value));
  return out;
}

// Uses the real player so the mixed samples can be checked. A NaN volume on sound a must not put
// NaN into the mix, and b at default volume must keep the output audible.
TEST_F(MediaTest, NanVolumeSilencesOnlyItsOwnSound) {
  auto rt = make({{"tone.wav", constant_wav(44100, 8000)}});
  std::vector<float> mixed;
  // The sink appends every mixed block, so after the ticks `mixed` holds all output in order.
  rt->audio = std::make_shared<audio::AudioPlayer>(
      44100, [&](std::span<const float> samples) { mixed.insert(mixed.end(), samples.begin(), samples.end()); },
      false);
  add_sound(*rt, "a", "tone.wav").volume = std::numeric_limits<float>::quiet_NaN();
  add_sound(*rt, "b", "tone.wav");
  rt->tick(10);
  rt->tick(10);
  ASSERT_FALSE(mixed.empty());
  for (float sample : mixed) ASSERT_FALSE(std::isnan(sample));
  EXPECT_GT(std::abs(mixed.back()), 0.1f);
}

}  // namespace
}  // namespace brv::runtime
