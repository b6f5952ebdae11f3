// The runtime's save slots and snapshot: slot file names, the record a save writes (exact
// text), the cache in front of the files, loads and captions of every kind of slot file,
// failed writes that keep the old file, and the snapshot's restore (all or nothing, bounds,
// the live slot cache kept).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <limits>

#include "brenvoria/base/json.h"
#include "brenvoria/runtime/save_slots.h"
#include "brenvoria/test_support/fixed_clock.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using testing::bytes_of;
using test_support::read_text;
using test_support::write_text;

std::string text_of(const std::optional<base::Bytes>& b) {
  return b ? std::string(b->begin(), b->end()) : std::string("<none>");
}

// Slot 0 and every negative slot share the quicksave file. Positive slots are zero-padded to three
// digits, so 7 gives "save007.sav", while wider numbers keep all their digits: 1234 gives
// "save1234.sav", and so does 4294967295, beyond the int32 range.
TEST(SaveFileName, SlotsAndPadding) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "quicksave.sav"},      {-5, "quicksave.sav"},     {std::numeric_limits<std::int32_t>::min(), "quicksave.sav"},
      {1, "save001.sav"},        {7, "save007.sav"},        {1234, "save1234.sav"},
      {4294967295, "save4294967295.sav"}};
  // The slot is streamed into the failure message so a failing case names itself.
  for (const auto& [slot, name] : cases) EXPECT_EQ(save_file_name(slot), name) << slot;
}

// Each test gets a fresh runtime that writes into its own temporary directory and reads a fixed
// clock, so the timestamp in every written record is known in advance.
class SaveSlots : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    rt = make_runtime();
    rt->save_root = dir.path().string();
    // 2026-03-05 07:08:09 UTC (date -u -d @1772694489).
    clock.nanos = 1772694489LL * 1'000'000'000LL;
    rt->clock = clock;
  }
  // Returns the save's result rather than asserting it, because a save can report success even
  // when its file write fails.
  vm::VmResult<void> save(std::int32_t slot, std::string_view title, std::string_view state) {
    const auto b = bytes_of(state);
    return rt->save_game(slot, title, b);
  }
  std::string load(std::int32_t slot) {
    auto r = rt->load_game_state(slot);
    EXPECT_TRUE(r);
    return r ? text_of(*r) : "<error>";
  }

  test_support::TempDir dir;
  test_support::FixedClock clock;
  std::unique_ptr<Runtime> rt;
};

// The record is compact JSON with its keys in sorted order. "script" is the script_path of the
// last frame, and only when "frames" is an array of objects whose last entry has a string path;
// otherwise it is empty. vm_state is the state parsed and written again with sorted keys, or null
// when the state is not JSON.
TEST_F(SaveSlots, RecordTextAndItsScript) {
  struct Case {
    std::int32_t slot;
    const char* state;
    const char* file;
    const char* script;
    const char* vm_state;
  };
  // For slot 7 the last frame gives "b.qrx", and each frame's keys are reordered so "ip" comes
  // first. The cases after it each break one condition for the script: "frames" is not an array,
  // an entry is not an object, script_path is not a string, or the top level is an array.
  const Case cases[] = {
      {7, R"({"frames":[{"script_path":"a.qrx","ip":3},{"script_path":"b.qrx","ip":1}],"x":1})", "save007.sav",
       "b.qrx", R"({"frames":[{"ip":3,"script_path":"a.qrx"},{"ip":1,"script_path":"b.qrx"}],"x":1})"},
      {-5, "not json", "quicksave.sav", "", "null"},
      {1234, R"({"frames":{}})", "save1234.sav", "", R"({"frames":{}})"},
      {2, R"({"frames":[1]})", "save002.sav", "", R"({"frames":[1]})"},
      {3, R"({"frames":[{"script_path":5}]})", "save003.sav", "", R"({"frames":[{"script_path":5}]})"},
      {4, R"([{"frames":[]}])", "save004.sav", "", R"([{"frames":[]}])"},
  };
  for (const auto& c : cases) {
    // The quotes in the title come out escaped in the record, while "ï" is written as it stands.
    ASSERT_TRUE(save(c.slot, "Tïtle \"1\"", c.state));
    EXPECT_EQ(read_text(dir / c.file),
              std::string(R"({"engine":"brenvoria","format":"PVBVSAVE1","script":")") + c.script +
                  R"(","slot":)" + std::to_string(c.slot) +
                  R"(,"timestamp":"2026-03-05 07:08:09","title":"Tïtle \"1\"","vm_state":)" + c.vm_state + "}")
        << c.file;
  }
  // Saves whose writes all succeeded leave no warnings.
  EXPECT_TRUE(rt->take_save_warnings().empty());
}

// A clock one day before the epoch stamps the epoch itself rather than an earlier date.
TEST_F(SaveSlots, ClockBefore1970StampsTheEpoch) {
  clock.nanos = -86'400'000'000'000LL;
  ASSERT_TRUE(save(1, "", "{}"));
  const auto record = base::parse_json(read_text(dir / "save001.sav"));
  ASSERT_TRUE(record);
  EXPECT_EQ(*record->find("timestamp")->as_string(), "1970-01-01 00:00:00");
}

TEST_F(SaveSlots, CacheServesLoadsEvenWhenTheWriteFails) {
  // The save root is a regular file: nothing can be written under it.
  write_text(dir / "blocked", "x");
  // Writing under a regular file fails with "Not a directory", yet the save still reports success.
  rt->save_root = (dir / "blocked").string();
  ASSERT_TRUE(save(3, "T", R"({"a":1})"));
  // Both the state and the title are answered from the slot cache, not from disk.
  EXPECT_EQ(load(3), R"({"a":1})");
  EXPECT_EQ(rt->save_caption(3), "T");
  EXPECT_EQ(rt->take_save_warnings(), std::vector<std::string>{"write save003.sav: Not a directory"});
  EXPECT_TRUE(rt->take_save_warnings().empty());  // taken
  // Forty more failed writes leave only kMaxSaveWarnings warnings, so the list stops growing at
  // that bound.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(save(3, "T", "{}"));
  EXPECT_EQ(rt->take_save_warnings().size(), kMaxSaveWarnings);
}

TEST_F(SaveSlots, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(save(1, "old", R"({"v":1})"));
  const std::string old_text = read_text(dir / "save001.sav");
  // A file-size limit below the new record makes the write fail part-way, as a full disk does.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The limit equals the size of the old record, so the much longer new record cannot be written
  // in full.
  small.rlim_cur = old_text.size();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto r = save(1, "new", R"({"v":")" + std::string(500, 'x') + R"("})");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(r);
  // The old file survives whole; together with the directory check below, this shows the record
  // never overwrote it in place.
  EXPECT_EQ(read_text(dir / "save001.sav"), old_text);
  EXPECT_EQ(rt->take_save_warnings(), std::vector<std::string>{"write save001.sav: File too large"});
  // Exactly one entry remains in the directory, save001.sav.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
  // The slot still loads the newest state, from the cache.
  EXPECT_EQ(load(1).size(), 508u);
}

// Without a save root, saves go only to the cache and no file appears. A slot that was never saved
// loads no state and has no caption.
TEST_F(SaveSlots, SaveWithoutRootOnlyCaches) {
  rt->save_root.reset();
  ASSERT_TRUE(save(0, "q", "{}"));
  EXPECT_EQ(load(0), "{}");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(load(5), "<none>");
  EXPECT_EQ(rt->save_caption(5), std::nullopt);
}

TEST_F(SaveSlots, LoadsAndCaptionsOfSlotFiles) {
  struct Case {
    std::int32_t slot;
    const char* file_text;  // null: no file
    const char* loaded;     // "<none>" for no state
    std::optional<std::string> caption;
    bool cached;
  };
  // A file whose vm_state is an object loads that object and is cached. Any other file loads its
  // own text unchanged and is not cached. The caption is the title only when the file is an object
  // whose "title" is a string, and this does not depend on vm_state.
  const Case cases[] = {
      {1, nullptr, "<none>", std::nullopt, false},
      {2, "not json {", "not json {", std::nullopt, false},
      {3, R"([1,2])", "[1,2]", std::nullopt, false},
      {4, R"({"title":"no state"})", R"({"title":"no state"})", "no state", false},
      {5, R"({"title":"T","vm_state":null})", R"({"title":"T","vm_state":null})", "T", false},
      // A host save with its thumbnail: the state is written again, compact and sorted.
      {6, R"({ "thumbnail":"AAAA", "title":"Host", "vm_state":{"z":1, "a":[ 2 ]} })", R"({"a":[2],"z":1})", "Host",
       true},
      {7, R"({"title":5,"vm_state":{}})", "{}", std::nullopt, true},
      {8, R"({"frames":[],"ip":0})", R"({"frames":[],"ip":0})", std::nullopt, false},  // a bare state
      {0, R"({"vm_state":{"q":true},"title":"Quick"})", R"({"q":true})", "Quick", true},
      // Already as written: the state's own text, escapes and all; a float not in the written
      // form is written again.
      {9, R"({"title":"A\"\u001fé","vm_state":{"f":1.5,"s":"\né"}})", R"({"f":1.5,"s":"\né"})",
       "A\"\x1fé", true},
      {10, R"({"title":"x","vm_state":{"f":1.50,"s":"\u00e9"}})", R"({"f":1.5,"s":"é"})", "x", true},
  };
  // Every file is written before the first read, so each lookup sees the whole directory.
  for (const auto& c : cases) {
    if (c.file_text != nullptr) write_text(dir / save_file_name(c.slot), c.file_text);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(rt->save_caption(c.slot), c.caption);
    EXPECT_FALSE(rt->save_slots.contains(c.slot));  // a caption never fills the cache
    EXPECT_EQ(load(c.slot), c.loaded);
    EXPECT_EQ(rt->save_slots.contains(c.slot), c.cached);
  }
  EXPECT_EQ(rt->save_slots.at(7).first, "");  // a title that is not a string caches as empty
  // Cached: a changed file is not read again until the slot is forgotten.
  write_text(dir / "save006.sav", R"({"title":"New","vm_state":{"n":2}})");
  EXPECT_EQ(load(6), R"({"a":[2],"z":1})");
  EXPECT_EQ(rt->save_caption(6), "Host");
  rt->forget_save_slot(6);
  EXPECT_EQ(rt->save_caption(6), "New");
  EXPECT_EQ(load(6), R"({"n":2})");
}

// A directory standing at a slot's file path reads as no save at all: there is no state, no
// caption, and the directory is not removed.
TEST_F(SaveSlots, RefusedSlotFilesCountAsUnreadable) {
  std::filesystem::create_directory(dir / "save001.sav");
  write_text(dir / "save002.sav", R"({"title":"ok","vm_state":{}})");
  EXPECT_EQ(load(1), "<none>");
  EXPECT_EQ(rt->save_caption(1), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "save001.sav"));
  EXPECT_EQ(load(2), "{}");  // a normal file still reads
}

// ---- Snapshot ----

class SnapshotRestore : public testing::RuntimeTest {
 protected:
  // Each piece of state a snapshot carries gets a distinct value here, so the restore tests can
  // see every one come back.
  void SetUp() override {
    rt = make_runtime();
    rt->components.create("TImage", "Pic", std::nullopt);
    rt->sys_vars["v"] = vm::VmValue::integer(3);
    rt->clock_ms = 1500;
    rt->prng_state = 77;
    rt->cabinet_saved_parents["pic"] = "base";
  }
  // On failure the error message is reported and "" is returned, so any later comparison fails
  // visibly.
  std::string snapshot_text() {
    auto b = rt->save_host_snapshot();
    EXPECT_TRUE(b) << b.error().message();
    return b ? std::string(b->begin(), b->end()) : "";
  }
  vm::VmResult<void> restore(std::string_view text) {
    const auto b = bytes_of(text);
    return rt->restore_host_snapshot(b);
  }
  std::unique_ptr<Runtime> rt;
};

// The snapshot always writes "save_slots" as an empty object, even with a filled cache. When a
// snapshot does carry entries, the restore ignores them and keeps the live cache, which is set
// only after the snapshot was taken.
TEST_F(SnapshotRestore, SlotCacheIsNeitherSavedNorReplaced) {
  rt->save_slots[1] = SaveSlotEntry("one", bytes_of("{}"));
  const std::string text = snapshot_text();
  auto parsed = base::parse_json(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(base::write_json(*parsed->find("save_slots")).value(), "{}");
  // An old snapshot that carries a filled cache still loads; the live cache stays.
  auto& members = *parsed->as_object();
  members["save_slots"] = base::parse_json(R"({"1":["stale",[123,125]],"9":["x",[]]})").value();
  rt->save_slots[1] = SaveSlotEntry("newest", bytes_of("{\"n\":1}"));
  ASSERT_TRUE(restore(base::write_json(*parsed).value()));
  ASSERT_EQ(rt->save_slots.size(), 1u);
  EXPECT_EQ(rt->save_slots.at(1).first, "newest");
}

TEST_F(SnapshotRestore, RestoreBringsBackClockRandomAndCreationNumbers) {
  const std::string text = snapshot_text();
  // The creation counter and a random draw are captured right after the snapshot, before every
  // piece of state is disturbed.
  const std::uint64_t next_order = rt->components.next_order;
  const std::uint32_t first = rt->random(1000);
  rt->clock_ms = 99999;
  rt->components.create("TImage", "Other", std::nullopt);
  rt->sys_vars.clear();
  rt->cabinet_saved_parents.clear();
  render::FlipTransition running;
  running.duration_ms = 100;
  rt->active_transition = running;  // the snapshot has none: a restore ends it
  const std::uint64_t changes = rt->change_counter;
  ASSERT_TRUE(restore(text));
  EXPECT_EQ(rt->now_ms(), 1500u);
  // The generator state is restored, so the next draw repeats the one made just after the
  // snapshot.
  EXPECT_EQ(rt->random(1000), first);  // the generator repeats
  EXPECT_EQ(rt->components.names(), std::vector<std::string>{"Pic"});
  rt->components.create("TImage", "Later", std::nullopt);
  // The component counter comes back from the snapshot, so the number given to "Later" does not
  // depend on "Other" having been created in between.
  EXPECT_EQ(rt->components.get("Later")->creation_order, next_order + 1);
  EXPECT_EQ(rt->sys_vars.at("v"), vm::VmValue::integer(3));
  EXPECT_EQ(rt->cabinet_saved_parents.at("pic"), "base");
  EXPECT_FALSE(rt->active_transition);
  // A successful restore raises change_counter by exactly one.
  EXPECT_EQ(rt->change_counter, changes + 1);
}

// A transition 150 of its 400 ms in comes back with its elapsed time and both surfaces; 2 × 1 RGBA
// pixels make 8 bytes.
TEST_F(SnapshotRestore, RunningTransitionContinuesFromItsElapsedTime) {
  render::FlipTransition t;
  t.from = render::RgbaSurface::new_filled(2, 1, 0xFF0000FFu).value();
  t.to = render::RgbaSurface::new_filled(2, 1, 0xFF00FF00u).value();
  t.duration_ms = 400;
  t.elapsed_ms = 150;
  rt->active_transition = t;
  const std::string text = snapshot_text();
  rt->active_transition.reset();
  ASSERT_TRUE(restore(text));
  ASSERT_TRUE(rt->active_transition);
  EXPECT_EQ(rt->active_transition->elapsed_ms, 150u);
  EXPECT_EQ(rt->active_transition->to.data().size(), 8u);
}

// Empty bytes succeed and change nothing. Whitespace only, trailing text, a cut-off snapshot, an
// array, or an object that lacks the other members each fail with a Serialization error naming a
// position. The live state, compared through a fresh snapshot, and change_counter stay as they
// were.
TEST_F(SnapshotRestore, EmptyBytesRestoreNothingAndBadOnesChangeNothing) {
  const std::string good = snapshot_text();
  rt->clock_ms = 4242;
  rt->components.create("TImage", "Live", std::nullopt);
  const std::string before = snapshot_text();
  const std::uint64_t changes = rt->change_counter;
  ASSERT_TRUE(restore(""));
  const std::string cut = good.substr(0, good.size() / 2);
  for (const std::string& text : {std::string("   \n "), good + " x", cut, std::string("[]"),
                                   std::string(R"({"components":{}})")}) {
    auto r = restore(text);
    ASSERT_FALSE(r) << text.substr(0, 40);
    EXPECT_EQ(r.error().kind, vm::VmError::Kind::Serialization);
    EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << r.error().message();
  }
  EXPECT_EQ(snapshot_text(), before);
  EXPECT_EQ(rt->change_counter, changes);
}

// Out-of-range values are clamped on restore: glyph width 0 becomes 1, border 1000000 becomes 8,
// widths 100000 become 16384, margin −3 becomes 0, and font size 1e9 becomes 256. NaN volume
// passes through as NaN.
TEST_F(SnapshotRestore, RestoredComponentsKeepPropertyBounds) {
  ComponentState& pic = *rt->components.get_mut("Pic");
  pic.glyph_width = 0;
  pic.font_border = 1000000;
  pic.raw_width = 100000;
  pic.width = 100000;
  pic.margin_x = -3;
  pic.volume = std::numeric_limits<float>::quiet_NaN();
  pic.font_size = 1e9f;
  const std::string text = snapshot_text();
  ASSERT_TRUE(restore(text));
  const ComponentState& back = *rt->components.get("Pic");
  EXPECT_EQ(back.glyph_width, 1u);
  EXPECT_EQ(back.font_border, 8);
  EXPECT_EQ(back.raw_width, 16384);
  EXPECT_EQ(back.width, 16384u);
  EXPECT_EQ(back.margin_x, 0);
  EXPECT_TRUE(std::isnan(back.volume));
  EXPECT_EQ(back.font_size, 256.0f);
  // The same bounds as setting the properties by name.
  ComponentState live = back;
  live.set_prop("glyphwidth", vm::VmValue::integer(0));
  live.set_prop("fontborder", vm::VmValue::integer(1000000));
  EXPECT_EQ(live.glyph_width, back.glyph_width);
  EXPECT_EQ(live.font_border, back.font_border);
}

}  // namespace
}  // namespace brv::runtime
