// The engine-state report: the exact text before start, phases, variable digests and samples,
// list caps, log-line cuts and path redaction, and the report slot's buffer rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/hash.h"
#include "brenvoria/base/json.h"
#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/engine_state.h"
#include "brenvoria/test_support/fixed_clock.h"
#include "engine_test_support.h"
#include "session_game.h"

namespace brv::capi {
namespace {

using testing::SessionGameTest;
using testing::waiting_script;

// Walks nested object members by key, one step per path element, and throws a runtime_error naming
// the first missing key, so a report lacking a member fails that test with a message instead of
// dereferencing null.
const base::JsonValue& at(const base::JsonValue& v, std::initializer_list<std::string_view> path) {
  const base::JsonValue* cur = &v;
  for (std::string_view key : path) {
    cur = cur->find(key);
    if (cur == nullptr) throw std::runtime_error("missing member " + std::string(key));
  }
  return *cur;
}

class EngineStateTest : public SessionGameTest {
 protected:
  // The clock reads 1'700'000'000'123'456'789 ns; the report's timestampMs is that divided by
  // 1'000'000 and truncated, 1700000000123, as the expected text below shows.
  test_support::FixedClock clock_{1'700'000'000'123'456'789};
};

TEST_F(EngineStateTest, BeforeStartTheReportIsTheDefaultPicture) {
  auto s = make_session();
  s->clock = &clock_;
  // A warning logged before start appears in recentLogs with the game directory replaced by
  // "<game>" and bumps warningCount to 1.
  s->log(kLogWarning, "created at " + game().string() + "/x");
  // The exact default picture: members come out in sorted key order at every level, both bank
  // digests sit at the FNV-1a 64-bit offset basis because no variable was fed, and the variant is
  // qjn_v0 until a game has booted.
  const std::string want =
      R"({"abiVersion":1,"capture":{"safepoint":"tick_boundary","status":"ok","timestampMs":1700000000123,)"
      R"("truncated":false},"data":{"bankDigests":{"globals_fnv1a":"cbf29ce484222325",)"
      R"("system_vars_fnv1a":"cbf29ce484222325"},"flagCount":0,"nonZeroFlagCount":0,"numericVarCount":0,)"
      R"("redactionPolicy":"safe_primitives_only","sampleNumbers":{},"sampleSwitches":{},"stringVarCount":0},)"
      R"("engineId":"brenvoria","engineSpecific":{"activeTransition":false,"autoMode":false,"backlogCount":0,)"
      R"("cabinetsCount":0,"componentCount":0,"components":[],"dbTables":{},"errorCount":0,"eventDepth":0,)"
      R"("flags":0,"fontCount":0,"motionsCount":0,"musicTrack":"","pendingCallbacksCount":0,"qjnVersion":0,)"
      R"("readTrackerCount":0,"redacted":true,"skipMode":false,"storyPc":0,"storyScript":"","warningCount":1},)"
      R"("engineVariant":"qjn_v0","engineVersion":"0.1.0","execution":{"activeLabel":null,"activeScript":null,)"
      R"("callStack":[],"frameCount":0,"lineNumber":0,"phase":"booting","programCounter":0,"recentOps":[],)"
      R"("stepCount":0,"waitState":null},"faultContext":{"lastErrorCode":null,"lastErrorMessage":null,)"
      R"("recentLogs":["created at <game>/x"],"unimplementedOps":{}},"io":{"compatibilityProfile":"qjn_v0",)"
      R"("encoding":"cp932","missingResources":[],"mountedArchives":[]},"media":{"activeLayers":0,)"
      R"("audioVoicesLoaded":0,"audioVoicesPlaying":0,"choiceCount":0,"loadedTextures":0,"logicalHeight":0,)"
      R"("logicalWidth":0,"moviePlaying":false,"renderer":"software"},"schema":"pantoviel.engine_state.v1"})";
  EXPECT_EQ(engine_state_json(*s), want);
  // A clock before 1970 gives 0.
  clock_.nanos = -5;
  EXPECT_EQ(at(build_engine_state(*s), {"capture", "timestampMs"}), base::JsonValue(0u));
}

TEST_F(EngineStateTest, PhaseAndCaptureFollowFaultHaltPauseAndBoot) {
  auto s = booted(waiting_script());
  struct Case {
    bool fault, halted, paused, booted;
    const char* phase;
    const char* status;
    const char* safepoint;
  };
  // The rows fix precedence: a fault wins over halted, halted over paused, and an unbooted session
  // is "booting"; status is "paused" whenever paused is set, "fault_cached" on a fault, and only a
  // fault moves the safepoint to "fault_handler".
  const Case cases[] = {
      {false, false, false, true, "waiting", "ok", "tick_boundary"},
      {false, false, true, true, "paused", "paused", "tick_boundary"},
      {false, true, true, true, "halted", "paused", "tick_boundary"},
      {false, false, false, false, "booting", "ok", "tick_boundary"},
      {true, true, true, false, "faulted", "fault_cached", "fault_handler"},
  };
  for (const auto& c : cases) {
    // The fault text carries the game path so the redacted message can be checked; a fault reports
    // lastErrorCode -1.
    s->fault_message = c.fault ? std::optional<std::string>("VM fault in " + game().string() + "/start.qrx")
                               : std::nullopt;
    s->halted = c.halted;
    s->paused = c.paused;
    s->booted = c.booted;
    const base::JsonValue r = build_engine_state(*s);
    EXPECT_EQ(at(r, {"execution", "phase"}), base::JsonValue(c.phase)) << c.phase;
    EXPECT_EQ(at(r, {"capture", "status"}), base::JsonValue(c.status)) << c.phase;
    EXPECT_EQ(at(r, {"capture", "safepoint"}), base::JsonValue(c.safepoint)) << c.phase;
    if (c.fault) {
      EXPECT_EQ(at(r, {"faultContext", "lastErrorCode"}), base::JsonValue(-1));
      EXPECT_EQ(at(r, {"faultContext", "lastErrorMessage"}), base::JsonValue("VM fault in <game>/start.qrx"));
    }
  }
  // Booted and waiting: the interpreter's position, with the project's version in the variant.
  s->fault_message.reset();
  s->halted = s->paused = false;
  s->booted = true;
  const base::JsonValue r = build_engine_state(*s);
  // With no fault, halt or pause, the report reads the VM's own position: waiting_script leaves it
  // in a wait_ms wait inside start.qrx.
  EXPECT_EQ(at(r, {"execution", "waitState"}), base::JsonValue("wait_ms"));
  EXPECT_EQ(at(r, {"execution", "activeScript"}), base::JsonValue("start.qrx"));
  EXPECT_EQ(at(r, {"execution", "activeLabel"}), base::JsonValue("start.qrx"));
  EXPECT_EQ(at(r, {"engineSpecific", "storyScript"}), base::JsonValue("start.qrx"));
  // After boot the variant takes the project's version, 116 here, in place of the qjn_v0 seen
  // before start.
  EXPECT_EQ(at(r, {"engineVariant"}), base::JsonValue("qjn_v116"));
  EXPECT_EQ(at(r, {"io", "mountedArchives"}), base::JsonValue(base::JsonArray{base::JsonValue("<game>")}));
  // A game that ended is halted whatever the session's flag says.
  s->vm->halted = true;
  EXPECT_EQ(at(build_engine_state(*s), {"execution", "phase"}), base::JsonValue("halted"));
}

// The digest step of one variable, spelled out: name bytes, then the value's bytes.
std::uint64_t digest_of(std::uint64_t h, std::string_view name, std::string_view value_bytes) {
  return base::fnv1a64(value_bytes, base::fnv1a64(name, h));
}
// Little-endian eight bytes: le8(3) gives 03 followed by seven zero bytes, and le8 of -7 cast to
// unsigned gives its two's-complement bytes.
std::string le8(std::uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return out;
}

TEST_F(EngineStateTest, DigestsCountersAndSamples) {
  auto s = booted(waiting_script());
  vm::Vm& m = *s->vm;
  // Clearing all three banks leaves only the variables set below, so counts and digests are exact.
  m.global_slots.clear();
  m.system_vars.clear();
  m.local_scopes.clear();
  const auto set_global = [&](std::string name, vm::VmValue v) {
    m.global_slots.insert_or_assign(std::move(name), vm::VarSlot::scalar(1, 0, std::move(v)));
  };
  set_global("flagOff", vm::VmValue::boolean(false));
  set_global("flagOn", vm::VmValue::boolean(true));
  set_global("i0", vm::VmValue::integer(0));
  set_global("iNeg", vm::VmValue::integer(-7));
  set_global("nan", vm::VmValue::flt(std::numeric_limits<double>::quiet_NaN()));
  set_global("inf", vm::VmValue::flt(std::numeric_limits<double>::infinity()));
  set_global("negZero", vm::VmValue::flt(-0.0));
  set_global("half", vm::VmValue::flt(0.5));
  set_global("text", vm::VmValue::str("abc"));
  m.system_vars.insert_or_assign("Sys", vm::VmValue::integer(3));
  m.local_scopes.emplace_back();
  m.local_scopes.back().insert_or_assign("loc", vm::VarSlot::scalar(1, 2, vm::VmValue::integer(9)));

  const base::JsonValue r = build_engine_state(*s);
  const base::JsonValue& data = at(r, {"data"});
  // Samples take only finite non-zero numbers: i0 and negZero are zero, nan and inf are not
  // finite, so four remain, keyed with g:, l: or sys: and sorted.
  EXPECT_EQ(testing::json_text(at(data, {"sampleNumbers"})), R"({"g:half":0.5,"g:iNeg":-7,"l:loc":9,"sys:Sys":3})");
  EXPECT_EQ(testing::json_text(at(data, {"sampleSwitches"})), R"({"g:flagOn":true})");
  // The two booleans are flags; only flagOn is true, so one is non-zero and only it is sampled as
  // a switch.
  EXPECT_EQ(at(data, {"flagCount"}), base::JsonValue(2u));
  EXPECT_EQ(at(data, {"nonZeroFlagCount"}), base::JsonValue(1u));
  // Eight numeric variables: seven globals that are not booleans or text, plus loc and Sys,
  // whatever their value.
  EXPECT_EQ(at(data, {"numericVarCount"}), base::JsonValue(8u));
  EXPECT_EQ(at(data, {"stringVarCount"}), base::JsonValue(1u));

  // Globals in name order, then the innermost locals, into one digest; no prefixes fed.
  const auto f64 = [](double d) { return le8(std::bit_cast<std::uint64_t>(d)); };
  // Globals are fed in byte order of name ("half" before "i0", "iNeg" before "inf" before "nan"),
  // then the innermost local scope's loc; booleans feed one byte, numbers eight, and the text only
  // its length.
  std::uint64_t g = base::kFnv64Offset;
  g = digest_of(g, "flagOff", std::string(1, '\0'));
  g = digest_of(g, "flagOn", "\x01");
  g = digest_of(g, "half", f64(0.5));
  g = digest_of(g, "i0", le8(0));
  g = digest_of(g, "iNeg", le8(static_cast<std::uint64_t>(-7)));
  g = digest_of(g, "inf", f64(std::numeric_limits<double>::infinity()));
  g = digest_of(g, "nan", f64(std::numeric_limits<double>::quiet_NaN()));
  g = digest_of(g, "negZero", f64(-0.0));
  g = digest_of(g, "text", le8(3));
  g = digest_of(g, "loc", le8(9));
  // System variables get their own digest, started again from the offset basis.
  const std::uint64_t sys = digest_of(base::kFnv64Offset, "Sys", le8(3));
  EXPECT_EQ(at(data, {"bankDigests", "globals_fnv1a"}), base::JsonValue(fmt::format("{:016x}", g)));
  EXPECT_EQ(at(data, {"bankDigests", "system_vars_fnv1a"}), base::JsonValue(fmt::format("{:016x}", sys)));

  // A string's text is not fed, only its length.
  set_global("text", vm::VmValue::str("xyz"));
  EXPECT_EQ(at(build_engine_state(*s), {"data", "bankDigests"}), at(r, {"data", "bankDigests"}));
  set_global("text", vm::VmValue::str("abcd"));
  EXPECT_NE(at(build_engine_state(*s), {"data", "bankDigests", "globals_fnv1a"}),
            at(r, {"data", "bankDigests", "globals_fnv1a"}));
}

// 65 numbers and 65 true switches: each sample list stops at 64 entries, while nonZeroFlagCount
// still counts all 65.
TEST_F(EngineStateTest, SamplesStopAtSixtyFour) {
  auto s = booted(waiting_script());
  vm::Vm& m = *s->vm;
  m.global_slots.clear();
  for (int i = 0; i < 65; ++i) {
    // Zero-padded names keep name order equal to numeric order, so the entry dropped is the last
    // one, index 64.
    m.global_slots.insert_or_assign(fmt::format("n{:02}", i), vm::VarSlot::scalar(1, 0, vm::VmValue::integer(1)));
    m.global_slots.insert_or_assign(fmt::format("b{:02}", i), vm::VarSlot::scalar(3, 0, vm::VmValue::boolean(true)));
  }
  const base::JsonValue r = build_engine_state(*s);
  const auto* numbers = at(r, {"data", "sampleNumbers"}).as_object();
  const auto* switches = at(r, {"data", "sampleSwitches"}).as_object();
  ASSERT_EQ(numbers->size(), 64u);
  ASSERT_EQ(switches->size(), 64u);
  EXPECT_FALSE(numbers->contains("g:n64"));
  EXPECT_FALSE(switches->contains("g:b64"));
  EXPECT_EQ(at(r, {"data", "nonZeroFlagCount"}), base::JsonValue(65u));
}

TEST_F(EngineStateTest, CallFramesAndMissingNamesAreCappedAtThirtyTwo) {
  auto s = booted(waiting_script());
  ASSERT_TRUE(s);
  struct Case {
    std::size_t frames, misses;
    bool truncated;
  };
  // Each row checks the cap of 32 on one list; exceeding either cap sets capture.truncated, and
  // exactly 32 does not.
  for (const Case c : {Case{32, 0, false}, Case{40, 0, true}, Case{0, 32, false}, Case{0, 33, true}}) {
    // The virtual file system's record of missing reads would carry over between rows, so every
    // row starts from a freshly booted session.
    s = make_session();  // a clean missing-asset log for every row
    ASSERT_TRUE(s->boot().has_value());
    s->vm->frames.clear();
    for (std::size_t i = 1; i <= c.frames; ++i) {
      vm::CallFrame f;
      f.script_name = fmt::format("s{}.qrx", i);
      f.ip = i;
      s->vm->frames.push_back(std::move(f));
    }
    // Reading names that do not exist fills the missing-resource list the report shows.
    for (std::size_t i = 1; i <= c.misses; ++i) (void)s->runtime->vfs.read(fmt::format("miss{}.png", i));
    const base::JsonValue r = build_engine_state(*s);
    EXPECT_EQ(at(r, {"capture", "truncated"}), base::JsonValue(c.truncated)) << c.frames << " " << c.misses;
    const auto& stack = *at(r, {"execution", "callStack"}).as_array();
    ASSERT_EQ(stack.size(), std::min<std::size_t>(c.frames, 32));
    // With 40 frames the newest 32 are kept: frames 9 through 40, each reporting its ip as pc.
    if (c.frames == 40) {
      EXPECT_EQ(testing::json_text(stack.front()), R"({"label":null,"line":0,"pc":9,"script":"s9.qrx"})");
      EXPECT_EQ(testing::json_text(stack.back()), R"({"label":null,"line":0,"pc":40,"script":"s40.qrx"})");
    }
    const auto& missing = *at(r, {"io", "missingResources"}).as_array();
    ASSERT_EQ(missing.size(), std::min<std::size_t>(c.misses, 32));
    // With 33 misses the oldest, miss1.png, is dropped, leaving miss2 through miss33.
    if (c.misses == 33) {
      EXPECT_EQ(missing.front(), base::JsonValue("miss2.png"));
      EXPECT_EQ(missing.back(), base::JsonValue("miss33.png"));
    }
  }
}

TEST_F(EngineStateTest, LogLinesAreCutOnCharacterBoundariesAndRedacted) {
  auto s = make_session();
  const std::string long_line(600, 'a');
  // A 3-byte UTF-8 character fills bytes 511 to 513, straddling the 512-byte cut.
  const std::string split = std::string(511, 'b') + "\xE3\x81\x82" + "tail";  // bytes 511..513
  s->log(kLogWarning, long_line);
  s->log(kLogWarning, split);
  s->log(kLogWarning, "open " + game().string() + "/bg.png and " + save().string() + "/save001.sav from /");
  const base::JsonValue r = build_engine_state(*s);
  const auto& logs = *at(r, {"faultContext", "recentLogs"}).as_array();
  ASSERT_EQ(logs.size(), 3u);
  // A line longer than 512 bytes is cut to its first 512.
  EXPECT_EQ(logs[0], base::JsonValue(std::string(512, 'a')));
  // Cutting at 512 would split the character, so the line is cut back to the character boundary at
  // 511 bytes.
  EXPECT_EQ(logs[1], base::JsonValue(std::string(511, 'b')));
  // Both roots are replaced by their placeholders; a bare "/" that is no root is left as it is.
  EXPECT_EQ(logs[2], base::JsonValue("open <game>/bg.png and <save>/save001.sav from /"));
}

// With the game directory at the filesystem root, replacing it would rewrite every absolute path,
// so only the save and cache roots are replaced.
TEST(EngineStateRoot, ARootGameDirectoryIsNeverReplaced) {
  SessionParams p;
  p.game_dir = "/";
  p.game_root = "/";
  p.save_root = "/sv";
  p.cache_dir = "/tmp/c";
  Session s(std::move(p), std::make_shared<audio::AudioRing>(44100), nullptr);
  s.log(kLogError, "/usr/x /sv/save001.sav /tmp/c/log.txt");
  const base::JsonValue r = build_engine_state(s);
  // With no fault message, an error-level log line becomes lastErrorMessage, redacted the same way
  // as logs, and the code is -1.
  EXPECT_EQ(testing::json_text(at(r, {"faultContext", "lastErrorMessage"})), R"("/usr/x <save>/save001.sav <cache>/log.txt")");
  EXPECT_EQ(at(r, {"faultContext", "lastErrorCode"}), base::JsonValue(-1));
}

TEST_F(EngineStateTest, ComponentsLayersAndMedia) {
  auto s = booted(waiting_script());
  auto& reg = s->runtime->components;
  reg.create("TBox", "root", std::nullopt);
  reg.create("TImage", "shown", std::string_view("root"));
  reg.create("TImage", "orphan", std::nullopt);
  // The orphan names a parent that no component has.
  reg.get_mut("orphan")->parent = "nobody";
  reg.create("TMovie", "movie", std::nullopt);
  reg.get_mut("movie")->playing = true;
  reg.get_mut("shown")->source_path = game().string() + "/bg.png";
  const base::JsonValue r = build_engine_state(*s);
  EXPECT_EQ(at(r, {"media", "activeLayers"}), base::JsonValue(3u));
  EXPECT_EQ(at(r, {"media", "moviePlaying"}), base::JsonValue(true));
  EXPECT_EQ(at(r, {"media", "audioVoicesLoaded"}), at(r, {"media", "audioVoicesPlaying"}));
  EXPECT_EQ(at(r, {"engineSpecific", "componentCount"}), base::JsonValue(4u));
  // The list is ordered by component name, not by creation, and a source path is redacted like log
  // text.
  EXPECT_EQ(testing::json_text(at(r, {"engineSpecific", "components"})),
            R"([{"class":"TMovie","name":"movie","playing":true,"source":null,"visible":true},)"
            R"({"class":"TImage","name":"orphan","playing":false,"source":null,"visible":true},)"
            R"({"class":"TBox","name":"root","playing":false,"source":null,"visible":true},)"
            R"({"class":"TImage","name":"shown","playing":false,"source":"<game>/bg.png","visible":true}])");
}

// ---- The report slot

class EngineStateSlotTest : public SessionGameTest {};

TEST_F(EngineStateSlotTest, BufferRules) {
  test_support::TempDir dir;
  auto h = testing::make_engine(dir.path());
  // A fixed clock makes the slot's text and the direct engine_state_json call below produce
  // identical timestamps, so they compare equal byte for byte.
  test_support::FixedClock clock(5'000'000);
  h->cell->with_session([&](Session& s) { s.clock = &clock; });
  const auto& d = descriptor();
  // Asking for the length with no buffer yields BRV_RESULT_TOO_SMALL rather than the needed size.
  const std::int32_t len = d.engine_state_json(h.get(), nullptr, 0);
  EXPECT_EQ(len, BRV_RESULT_TOO_SMALL);
  std::string full;
  h->cell->with_session([&](Session& s) { full = engine_state_json(s); });
  const auto n = full.size();
  std::vector<char> buf(n + 1, 'x');
  struct Case {
    char* out;
    std::size_t cap;
    std::int32_t want;
  };
  // A null buffer, a zero capacity, or room for the text without its terminator all give
  // TOO_SMALL; only n+1 bytes succeed and return n, the length without the terminator.
  const Case cases[] = {
      {nullptr, n + 1, BRV_RESULT_TOO_SMALL},
      {buf.data(), 0, BRV_RESULT_TOO_SMALL},
      {buf.data(), n, BRV_RESULT_TOO_SMALL},
      {buf.data(), n + 1, static_cast<std::int32_t>(n)},
  };
  for (const auto& c : cases) {
    // Refilling with 'x' exposes any partial write a failing call might leave.
    std::fill(buf.begin(), buf.end(), 'x');
    EXPECT_EQ(d.engine_state_json(h.get(), c.out, c.cap), c.want) << c.cap;
    if (c.want > 0) {
      EXPECT_EQ(std::string(buf.data()), full);
    } else {
      EXPECT_EQ(buf[0], 'x') << "nothing written for cap " << c.cap;
    }
  }
  // A null handle is a failure, distinct from a buffer that is too small.
  EXPECT_EQ(d.engine_state_json(nullptr, buf.data(), buf.size()), BRV_RESULT_FAIL);
}

TEST_F(EngineStateSlotTest, AnOversizedReportDropsTheComponentList) {
  auto s = booted(waiting_script());
  for (int i = 0; i < 128; ++i) {
    // 128 names of over 2100 bytes each push the report past kReportMaxTextBytes; the three-digit
    // prefix keeps every name distinct.
    s->runtime->components.create("TBox", fmt::format("{:03}{}", i, std::string(2100, 'n')), std::nullopt);
  }
  const base::JsonValue full = build_engine_state(*s);
  EXPECT_GT(testing::json_text(full).size(), kReportMaxTextBytes);
  const std::string text = engine_state_json(*s);
  auto parsed = base::parse_json(text);
  ASSERT_TRUE(parsed.has_value());
  // Only the serialized text is cut: it drops the component list yet keeps componentCount and sets
  // truncated, while the built value keeps the list with truncated false.
  EXPECT_EQ(parsed->find("engineSpecific")->find("components"), nullptr);
  EXPECT_EQ(at(*parsed, {"engineSpecific", "componentCount"}), base::JsonValue(128u));
  EXPECT_EQ(at(*parsed, {"capture", "truncated"}), base::JsonValue(true));
  EXPECT_EQ(at(full, {"capture", "truncated"}), base::JsonValue(false));
}

}  // namespace
}  // namespace brv::capi
