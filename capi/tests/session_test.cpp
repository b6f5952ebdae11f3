// The session log, persistence, the status snapshot and cursor image, and the ring each engine
// is given for its sample rate.
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "brenvoria/base/file.h"
#include "brenvoria/base/message.h"
#include "engine_test_support.h"

namespace brv::capi {
namespace {

using testing::HostRecorder;
using testing::make_engine;
using testing::read_text;
using testing::TempDir;

TEST(HostLogBridge, LevelsTagAndNulBytes) {
  struct Case {
    std::int32_t engine;
    std::int32_t host;
  };
  for (const Case c : {Case{-5, 1}, Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{7, 3}}) {
    EXPECT_EQ(host_log_level(c.engine), c.host) << c.engine;
  }

  HostRecorder host;
  auto sink = make_log_bridge(host.callbacks());
  (*sink)(0, std::string("a\0b", 3));
  (*sink)(static_cast<std::uint32_t>(-5), "negative");
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[0].level, 1);
  EXPECT_EQ(host.lines[0].tag, "brenvoria");
  // The NUL inside the three-byte message reaches the host as a space, so the text after it still
  // arrives.
  EXPECT_EQ(host.lines[0].message, "a b");
  // The level arrives as uint32 4294967291, the bit pattern of -5, and still maps to host level 1.
  EXPECT_EQ(host.lines[1].level, 1);

  // No callbacks, or no log callback: lines are dropped without harm.
  forward_log_to_host(nullptr, 2, "x");
  // A value-initialised HostCallbacks has its log callback unset, which is the second drop case
  // named above.
  HostCallbacks no_log{};
  forward_log_to_host(&no_log, 2, "x");
}

TEST(SessionLog, CountsLevelsAndKeepsTheLastError) {
  TempDir dir;
  HostRecorder host;
  auto h = make_engine(dir.path(), host.callbacks());
  auto s = h->cell->engine.lock();
  s->log(kLogError, "first error");
  s->log(kLogWarning, "a warning");
  // The warning does not replace the remembered error; only error-level lines, level zero
  // included, update it.
  EXPECT_EQ(s->last_log_error(), "first error");
  s->log(0, "level zero");  // counts as an error, reaches the host as level 1
  EXPECT_EQ(s->last_log_error(), "level zero");
  EXPECT_EQ(s->warning_count(), 1u);
  // Two errors, the kLogError line and the level-zero line; the one warning is counted apart.
  EXPECT_EQ(s->error_count(), 2u);
  ASSERT_EQ(host.lines.size(), 3u);
  // Host lines arrive in logging order, each level mapped as host_log_level does in the bridge
  // test.
  EXPECT_EQ(host.lines[0].level, 3);
  EXPECT_EQ(host.lines[1].level, 2);
  EXPECT_EQ(host.lines[2].level, 1);
}

TEST(SessionLog, RingAndLogFileKeepTheLast64Lines) {
  TempDir dir;
  auto h = make_engine(dir.path());
  auto s = h->cell->engine.lock();
  for (int i = 1; i <= 70; ++i) s->log(kLogWarning, fmt::format("line {}", i));
  const auto lines = s->recent_log_lines();
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines.front(), "line 7");
  EXPECT_EQ(lines.back(), "line 70");

  // Persist writes the ring into cache/brenvoria_log.log under the engine's directory.
  ASSERT_TRUE(s->persist().has_value());
  const std::string file = read_text(dir.path() / "cache" / "brenvoria_log.log");
  std::string want;
  // The expected text puts a line feed before every line but the first.
  for (int i = 7; i <= 70; ++i) want += fmt::format("{}line {}", i == 7 ? "" : "\n", i);
  EXPECT_EQ(file, want);  // joined by LF, none after the last line
}

TEST(Persist, LogFileRules) {
  {  // An empty ring gives an empty file; a line with a line feed is written unchanged.
    TempDir dir;
    auto h = make_engine(dir.path());
    auto s = h->cell->engine.lock();
    ASSERT_TRUE(s->persist().has_value());
    EXPECT_EQ(read_text(dir.path() / "cache" / "brenvoria_log.log"), "");
    s->log(kLogWarning, "two\nlines");
    ASSERT_TRUE(s->persist().has_value());
    EXPECT_EQ(read_text(dir.path() / "cache" / "brenvoria_log.log"), "two\nlines");
  }
  {  // Without a cache directory there is no log file and no directory for it.
    TempDir dir;
    // Passing false for with_cache makes an engine with no cache directory configured.
    auto h = make_engine(dir.path(), nullptr, /*with_cache=*/false);
    auto s = h->cell->engine.lock();
    s->log(kLogWarning, "x");
    // Persist still reports success when it has nowhere to write the log.
    ASSERT_TRUE(s->persist().has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache"));
  }
}

TEST(Persist, BeforeBootSyncsExistingSavesAndWritesNoStatusFile) {
  TempDir dir;
  auto h = make_engine(dir.path());
  std::filesystem::create_directories(dir.path() / "save");
  // A save file placed before any persist call stands for saves already on disk.
  std::ofstream(dir.path() / "save" / "save001.sav") << "{}";
  auto s = h->cell->engine.lock();
  ASSERT_TRUE(s->persist().has_value());
  // The session never booted, so persist leaves the save.dat status file unwritten while still
  // listing the save root.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save" / "save.dat"));
  ASSERT_EQ(s->save_listing.size(), 1u);
  EXPECT_EQ(s->save_listing[0].name, "save001.sav");
}

TEST(Persist, MissingSaveRootGivesAnEmptyListing) {
  TempDir dir;
  auto h = make_engine(dir.path());
  auto s = h->cell->engine.lock();
  // A stale entry shows persist rebuilds the listing rather than appending to it, even when the
  // save root is missing.
  s->save_listing.push_back({"stale.sav", "stale.sav"});
  ASSERT_TRUE(s->persist().has_value());
  EXPECT_TRUE(s->save_listing.empty());
}

TEST(StatusFile, WrittenAtomicallyAndFailuresAreReported) {
  TempDir dir;
  auto h = make_engine(dir.path());
  auto s = h->cell->engine.lock();
  const std::vector<std::uint8_t> bytes{'S', 't', 'a', 't', 'u', 's'};
  // The save root does not exist yet; writing the status file makes it.
  ASSERT_TRUE(s->write_status_file(bytes).has_value());  // creates the save root too
  EXPECT_EQ(read_text(dir.path() / "save" / "save.dat"), "Status");
  // No temporary file is left behind, and the temporary name is never taken for a save.
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "save")) {
    EXPECT_EQ(e.path().filename(), "save.dat");
  }
  // Temporary names from base::atomic_temp_name fail the save-name check for both a .dat and a
  // .sav base, so a leftover temporary is never listed as a save.
  EXPECT_FALSE(is_save_file_name(base::atomic_temp_name("save.dat")));
  EXPECT_FALSE(is_save_file_name(base::atomic_temp_name("quicksave.sav")));

  // A save root that is a file can't take the Status file: one warning, an error result.
  TempDir other;
  SessionParams p;
  p.save_root = (other.path() / "not-a-dir").string();
  // A regular file sits where the save root should be, so no save directory can be made there.
  std::ofstream(p.save_root) << "x";
  // This Session is built straight from the params and shares the engine's ring, so only its save
  // root differs.
  Session blocked(p, h->cell->ring, nullptr);
  auto r = blocked.write_status_file(bytes);
  ASSERT_FALSE(r.has_value());
  // The failure is logged once as a warning, not as an error, while the result carries the error.
  EXPECT_EQ(blocked.warning_count(), 1u);
  EXPECT_EQ(blocked.error_count(), 0u);
  ASSERT_EQ(blocked.recent_log_lines().size(), 1u);
  EXPECT_TRUE(blocked.recent_log_lines()[0].starts_with("write save.dat failed: ")) << blocked.recent_log_lines()[0];
  EXPECT_EQ(read_text(p.save_root), "x");
}

TEST(StatusFile, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  auto h = make_engine(dir.path());
  auto s = h->cell->engine.lock();
  // A "save.dat" the rename can't replace (a non-empty directory) stays as it was.
  std::filesystem::create_directories(dir.path() / "save" / "save.dat" / "inner");
  ASSERT_FALSE(s->write_status_file(std::vector<std::uint8_t>{1, 2, 3}).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "save" / "save.dat" / "inner"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path() / "save")) ++entries;
  EXPECT_EQ(entries, 1u);  // the temporary file was removed
}

TEST(Destroy, PersistsOnceUnlessAlreadyHalted) {
  {
    TempDir dir;
    auto h = make_engine(dir.path());
    h->cell->with_session([](Session& s) { s.log(kLogWarning, "bye"); });
    // Dropping the handle destroys the engine, which persists, so the logged line reaches the log
    // file.
    h.reset();  // destroy
    EXPECT_EQ(read_text(dir.path() / "cache" / "brenvoria_log.log"), "bye");
  }
  {
    TempDir dir;
    auto h = make_engine(dir.path());
    h->cell->with_session([](Session& s) {
      s.log(kLogWarning, "bye");
      s.halted = true;  // a shutdown already persisted, or a fault halted the game
    });
    h.reset();
    // With halted set, destruction skips persist, so no log file appears at all.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache" / "brenvoria_log.log"));
  }
}

TEST(SampleRate, DefaultAndClampGiveTheRingSize) {
  struct Case {
    std::int32_t requested;
    std::uint32_t rate;
    std::uint64_t capacity;
  };
  // Zero and negative requests take the 44100 default, 1 is raised to the 8000 floor and INT32_MAX
  // lowered to the 768000 ceiling; each listed capacity is a power of two at or above its rate,
  // with 8000 getting 16384.
  for (const Case c : {Case{0, 44100, 65536}, Case{-1, 44100, 65536}, Case{1, 8000, 16384}, Case{8000, 8000, 16384},
                       Case{22050, 22050, 32768}, Case{48000, 48000, 65536}, Case{96000, 96000, 131072},
                       Case{std::numeric_limits<std::int32_t>::max(), 768000, 1048576}}) {
    EXPECT_EQ(resolve_sample_rate(c.requested), c.rate) << c.requested;
    TempDir dir;
    auto h = make_engine(dir.path(), nullptr, true, c.requested);
    EXPECT_EQ(h->cell->ring->sample_rate(), c.rate);
    EXPECT_EQ(h->cell->ring->capacity(), c.capacity) << c.requested;
    // The session holds the same resolved rate as the ring.
    EXPECT_EQ(h->cell->engine.lock()->sample_rate, c.rate);
    EXPECT_TRUE(h->cell->ring->stopped());  // a new ring starts stopped
  }
}

// Builds a cursor frame with four bytes per pixel, every byte set to fill, so a copied image can
// be checked against one value.
formats::CursorFrame cursor(std::uint32_t w, std::uint32_t h, std::uint32_t hx, std::uint32_t hy, std::uint8_t fill) {
  formats::CursorFrame f;
  f.width = w;
  f.height = h;
  f.hotspot_x = hx;
  f.hotspot_y = hy;
  // Widening w to size_t first makes the whole product computed in size_t.
  f.pixels.assign(static_cast<std::size_t>(w) * h * 4, fill);
  return f;
}

TEST(StatusSnapshot, FreshSessionAndCursorFields) {
  TempDir dir;
  auto h = make_engine(dir.path());
  EngineCell& cell = *h->cell;
  StatusSnapshot snap = cell.status_snapshot();
  // Before any frame is drawn the snapshot reports a 0 by 0 frame, not running, and a visible
  // cursor with no image.
  EXPECT_EQ(snap.frame_width, 0);
  EXPECT_EQ(snap.frame_height, 0);
  EXPECT_FALSE(snap.running);
  EXPECT_TRUE(snap.cursor_visible);
  EXPECT_FALSE(snap.cursor_image_present);
  EXPECT_EQ(cell.engine.lock()->frame_generation, 0u);
  EXPECT_TRUE(cell.engine.lock()->current_frame->empty());

  cell.with_session([](Session& s) {
    s.booted = true;
    s.frame_width = 640;
    s.frame_height = 480;
    s.cursor_frames = std::vector{cursor(2, 2, 1, 0, 7), cursor(3, 3, 2, 2, 9)};
    s.cursor_frame_index = 5;  // beyond the list: the first frame is shown
    s.cursor_generation = 3;
  });
  snap = cell.status_snapshot();
  // running follows booted while halted is false; halting below clears it again.
  EXPECT_TRUE(snap.running);
  EXPECT_EQ(snap.frame_width, 640);
  EXPECT_TRUE(snap.cursor_image_present);
  // Hotspot 1,0 belongs to the first frame, cursor(2, 2, 1, 0, 7), so the out-of-range index fell
  // back to frame 0.
  EXPECT_EQ(snap.cursor_hotspot_x, 1);
  EXPECT_EQ(snap.cursor_hotspot_y, 0);
  EXPECT_EQ(snap.cursor_generation, 3u);
  cell.with_session([](Session& s) { s.halted = true; });
  EXPECT_FALSE(cell.status_snapshot().running);
}

TEST(CursorImage, SizeQueryCopyAndNoCursor) {
  TempDir dir;
  auto h = make_engine(dir.path());
  EngineCell& cell = *h->cell;
  // The info starts at all ones so the call can be seen zeroing the fields.
  CursorImageInfo info{1, 1, 1, 1};
  EXPECT_EQ(cell.cursor_image(nullptr, 0, info), 0);  // no cursor: all outputs 0
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.hotspot_x, 0);

  cell.with_session([](Session& s) {
    s.cursor_frames = std::vector{cursor(2, 2, 0, 0, 7), cursor(3, 3, 2, 1, 9)};
    s.cursor_frame_index = 1;
  });
  // A null buffer only reports frame 1, 3 by 3 with hotspot 2,1, and returns -2.
  EXPECT_EQ(cell.cursor_image(nullptr, 0, info), -2);  // size query
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.height, 3);
  EXPECT_EQ(info.hotspot_x, 2);
  EXPECT_EQ(info.hotspot_y, 1);
  // Three by three pixels at four bytes each need 3 * 3 * 4 = 36 bytes.
  std::vector<std::uint8_t> buf(36, 0);
  EXPECT_EQ(cell.cursor_image(buf.data(), 35, info), -2);  // one byte short
  // A short buffer still gets the size filled in, so the caller can retry with enough room.
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(cell.cursor_image(buf.data(), buf.size(), info), 1);
  // Every copied byte is frame 1's fill value 9.
  EXPECT_EQ(buf, std::vector<std::uint8_t>(36, 9));

  // A frame whose pixels disagree with its size is never handed out.
  cell.with_session([](Session& s) { s.cursor_frames->at(1).pixels.resize(5); });
  // Five bytes can't hold a 3 by 3 frame, so the call answers as if there were no cursor and
  // zeroes the info.
  EXPECT_EQ(cell.cursor_image(buf.data(), buf.size(), info), 0);
  EXPECT_EQ(info.width, 0);
}

TEST(TranslationRequestFlag, NoRuntimeNoRequest) {
  TempDir dir;
  auto h = make_engine(dir.path());
  // A fresh engine has not raised the flag, so taking it reports false.
  EXPECT_FALSE(h->cell->take_translation_request_flag());
}

}  // namespace
}  // namespace brv::capi
