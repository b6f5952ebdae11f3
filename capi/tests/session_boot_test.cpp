// Session boot and restart on small games written to disk: the first step and frame, the
// fast-text bit, the project's default cursor, "save.dat" found in any letter case or kept
// aside when damaged, failures cached as the fault, and what a restart keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/base/file.h"
#include "brenvoria/runtime/game_open.h"
#include "brenvoria/tools/archive_writer.h"
#include "brenvoria/vm/status_file.h"
#include "session_game.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;
using testing::ending_script;
using testing::HandlePtr;
using testing::project_text_var;
using testing::SessionGameTest;
using testing::waiting_script;
using testing::write_bytes;
using testing::write_game;
using vm::VmValue;

// Adds nothing to the base fixture; each test gets fresh "game" and "save" directories under a
// temporary root and a scratch font root.
class SessionBootTest : public SessionGameTest {};

// Builds the bytes of a status file holding one integer variable, using the same two numeric
// fields the tests pass to declare_variable, so boot can load it back as that variable.
std::vector<std::uint8_t> status_file_with(std::string name, std::int32_t value) {
  vm::StatusFile file;
  file.records.push_back(vm::StatusRecord{std::move(name), 1, 3, {}, {VmValue::integer(value)}});
  return file.to_bytes();
}

TEST_F(SessionBootTest, BootBuildsTheGameAndPublishesTheFirstFrame) {
  // booted() writes a 64x48 game whose script waits, then boots it; the checks below pin what one
  // boot step leaves behind.
  auto s = booted(waiting_script());
  EXPECT_TRUE(s->booted);
  EXPECT_FALSE(s->halted);
  ASSERT_TRUE(s->runtime && s->vm);
  EXPECT_EQ(s->entry_script, "start.qrx");
  EXPECT_EQ(s->vm->text_delay, 20);
  EXPECT_EQ(s->runtime->save_root, s->save_root);
  // One boot step advances the VM clock by exactly 16 ms.
  EXPECT_EQ(s->vm->clock_ms, 16u);
  EXPECT_EQ(s->frame_generation, 1u);
  EXPECT_EQ(s->frame_width, 64u);
  EXPECT_EQ(s->frame_height, 48u);
  // One RGBA buffer of the project's screen size: 64 * 48 * 4 = 12288 bytes.
  ASSERT_EQ(s->current_frame->size(), 64u * 48u * 4u);
  // Starting at byte 3 and stepping by 4 visits every alpha byte; all of them must be fully
  // opaque.
  for (std::size_t i = 3; i < s->current_frame->size(); i += 4) ASSERT_EQ((*s->current_frame)[i], 255);
  EXPECT_FALSE(s->ring->stopped());
  // Boot creates the save directory even though nothing has been saved yet.
  EXPECT_TRUE(std::filesystem::is_directory(save()));

  // A second boot changes nothing: no second step, no second frame.
  const auto frame = s->current_frame;
  // A second boot() still reports success but leaves the clock, the frame generation and the frame
  // buffer pointer exactly as the first boot set them.
  ASSERT_TRUE(s->boot().has_value());
  EXPECT_EQ(s->vm->clock_ms, 16u);
  EXPECT_EQ(s->frame_generation, 1u);
  EXPECT_EQ(s->current_frame, frame);
}

TEST_F(SessionBootTest, ScriptEndingInItsFirstStepBootsHalted) {
  // ending_script holds only a comment, so the first step finishes the game: the session boots,
  // halts and stops its audio ring, and records no fault.
  auto s = booted(ending_script());
  EXPECT_TRUE(s->booted);
  EXPECT_TRUE(s->halted);
  EXPECT_TRUE(s->ring->stopped());
  EXPECT_FALSE(s->fault_message);
}

TEST_F(SessionBootTest, PausedSessionKeepsTheRingStopped) {
  write_game(game(), waiting_script());
  auto s = make_session();
  // Pausing before boot keeps the audio ring stopped, even though the game keeps running.
  s->paused = true;
  ASSERT_TRUE(s->boot().has_value());
  EXPECT_TRUE(s->ring->stopped());
}

TEST_F(SessionBootTest, FastTextBitStartsWithoutTextDelay) {
  // The fast-text flag passed through the session parameters replaces the default text delay of 20
  // with 0.
  auto s = booted(waiting_script(), kSettingFastText);
  EXPECT_EQ(s->vm->text_delay, 0);
}

TEST_F(SessionBootTest, DefaultCursorFromTheProjectVariables) {
  // Each case lists project variables and the default cursor boot should take from them.
  struct Case {
    std::vector<tools::QjnFixtureVar> vars;
    std::string expected;
  };
  // This variable has no type code set, unlike the value 4 that project_text_var uses, so its
  // integer value never becomes the cursor.
  tools::QjnFixtureVar number;
  number.name = "cursor";
  number.int_value = 3;
  // Case 1: the name is trimmed, matched in any case, and may carry a leading '@', while the value
  // is trimmed too. Case 2: a blank value is skipped and a later match wins. Case 3: the non-text
  // variable is passed over. Case 4: a longer name does not match. Case 5: no variables gives an
  // empty default.
  const Case cases[] = {
      {{project_text_var(" @CurSor ", "  arrow.cur  ")}, "arrow.cur"},
      {{project_text_var("@cursor", "   "), project_text_var("Cursor", "hand.ani")}, "hand.ani"},
      {{number, project_text_var("cursor", "x")}, "x"},
      {{project_text_var("cursor2", "no")}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // Each case rewrites the project and boots a fresh session, so no state carries over between
    // cases.
    write_game(game(), waiting_script(), c.vars);
    auto s = make_session();
    ASSERT_TRUE(s->boot().has_value());
    EXPECT_EQ(s->default_cursor, c.expected);
  }
}

TEST_F(SessionBootTest, BootRemovesTheTemporaryFilesOfInterruptedWrites) {
  // Temporary files follow the pattern "." + target name + "." + process id + "." + counter +
  // ".tmp"; boot must remove only exact matches.
  const fs::path cache = dir_.path() / "cache";
  // Named as another process would name them, and older than any running write.
  const std::string pid = std::to_string(static_cast<long long>(::getpid()) + 1);
  // One stray per kind of target: a save slot, the quicksave, the status file, and the log in the
  // cache directory.
  const std::vector<fs::path> strays = {
      save() / (".save002.sav." + pid + ".3.tmp"),
      save() / (".quicksave.sav." + pid + ".4.tmp"),
      save() / (".save.dat." + pid + ".5.tmp"),
      cache / ("." + std::string(kLogFileName) + "." + pid + ".6.tmp"),
  };
  // Near misses that must survive: the target itself, the same pattern ending in ".bak", and the
  // pattern without its leading dot.
  const std::vector<fs::path> kept_files = {
      save() / "save002.sav",
      save() / (".save002.sav." + pid + ".3.bak"),
      save() / ("save002.sav." + pid + ".3.tmp"),
      cache / std::string(kLogFileName),
  };
  // A directory that matches the pattern is still not removed.
  const fs::path look_alike_dir = save() / (".save003.sav." + pid + ".7.tmp");
  for (const fs::path& p : strays) write_bytes(p, "partial");
  for (const fs::path& p : kept_files) write_bytes(p, p.filename().string());
  const std::vector<std::uint8_t> status = status_file_with("kept", 41);
  write_bytes(save() / "save.dat", status);
  fs::create_directories(look_alike_dir);
  // Both the access and modification times are set far in the past, so age never protects a file
  // here.
  const timespec old_times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  // Both groups are aged alike, so only the name decides whether a file is removed.
  for (const auto& group : {strays, kept_files}) {
    for (const fs::path& p : group) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old_times, 0), 0) << p;
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, look_alike_dir.c_str(), old_times, 0), 0);

  // The listing never shows them, before and after.
  const auto listed = [&] {
    std::vector<std::string> names;
    for (const SaveListingEntry& e : list_save_files(save())) names.push_back(e.name);
    return names;
  };
  // The save listing hides every temporary name both before and after the sweep.
  EXPECT_EQ(listed(), (std::vector<std::string>{"save.dat", "save002.sav"}));

  write_game(game(), waiting_script());
  auto s = make_session();
  // The log's stray sits in the cache directory, so that directory is set before boot for it to be
  // swept too.
  s->cache_dir = cache.string();
  ASSERT_TRUE(s->boot().has_value());
  for (const fs::path& p : strays) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept_files) EXPECT_EQ(test_support::read_text(p), p.filename().string()) << p;
  EXPECT_TRUE(fs::is_directory(look_alike_dir));
  // The real status file is left byte for byte as written and is still loaded at boot.
  EXPECT_EQ(base::read_file_capped(save() / "save.dat").value(), status);
  EXPECT_EQ(s->vm->read_variable("kept"), VmValue::integer(41));
  EXPECT_EQ(listed(), (std::vector<std::string>{"save.dat", "save002.sav"}));
  std::vector<std::string> removals;
  // Each removal logs a line containing "interrupted write" and the removed path, and counts one
  // warning: four strays give four lines and four warnings.
  for (const std::string& line : s->recent_log_lines()) {
    if (line.find("interrupted write") != std::string::npos) removals.push_back(line);
  }
  EXPECT_EQ(removals.size(), strays.size());
  EXPECT_EQ(s->warning_count(), strays.size());
  for (const fs::path& p : strays) {
    EXPECT_TRUE(std::ranges::any_of(removals, [&](const std::string& l) { return l.find(p.string()) != std::string::npos; }))
        << p;
  }
}

TEST_F(SessionBootTest, StatusFileFoundInAnyLetterCase) {
  // Only an upper-case "SAVE.DAT" exists; boot still loads it, records it in boot_status_file and
  // logs nothing.
  write_bytes(save() / "SAVE.DAT", status_file_with("kept", 41));
  auto s = booted(waiting_script());
  EXPECT_EQ(s->vm->read_variable("kept"), VmValue::integer(41));
  ASSERT_TRUE(s->boot_status_file);
  EXPECT_TRUE(s->recent_log_lines().empty());
}

TEST_F(SessionBootTest, DamagedStatusFileIsLoggedAndKeptAsideAtTheNextWrite) {
  // Unparseable bytes: boot loads no variables and logs one warning that names "save.dat".
  const std::string damaged = "STATUSSAVEDATA?? not a status file";
  write_bytes(save() / "save.dat", damaged);
  auto s = booted(waiting_script());
  EXPECT_FALSE(s->vm->read_variable("kept"));
  EXPECT_EQ(s->warning_count(), 1u);
  ASSERT_EQ(s->recent_log_lines().size(), 1u);
  EXPECT_NE(s->recent_log_lines()[0].find("save.dat"), std::string::npos) << s->recent_log_lines()[0];

  // Declares a variable so the next write has a record to store.
  s->vm->declare_variable("kept", 1, 3, VmValue::integer(5));
  ASSERT_TRUE(s->write_save_dat().has_value());
  // The first write after a damaged load moves the old bytes to "save.dat.bad", and neither name
  // test counts that file as a save or data file.
  EXPECT_EQ(test_support::read_text(save() / "save.dat.bad"), damaged);
  EXPECT_FALSE(is_save_file_name("save.dat.bad"));
  EXPECT_FALSE(is_data_file_name("save.dat.bad"));
  auto written = vm::StatusFile::parse(base::read_file_capped(save() / "save.dat").value());
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(written->records.size(), 1u);
  EXPECT_EQ(written->records[0].name, "kept");

  // The backup is taken once: a later write leaves it alone.
  write_bytes(save() / "save.dat.bad", "older");
  ASSERT_TRUE(s->write_save_dat().has_value());
  EXPECT_EQ(test_support::read_text(save() / "save.dat.bad"), "older");
}

TEST_F(SessionBootTest, FailedBootIsCachedAndALaterBootClearsIt) {
  // No game is written yet, so opening fails; the error is kept as the fault and as the last log
  // error, and no runtime, VM or flag is left half set.
  auto s = make_session();
  auto failed = s->boot();
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Brenvoria open failed: ")) << failed.error();
  EXPECT_EQ(s->fault_message, failed.error());
  EXPECT_EQ(s->last_log_error(), failed.error());
  EXPECT_FALSE(s->booted || s->runtime || s->vm || s->halted);

  write_game(game(), waiting_script());
  // A later successful boot of the same session clears the cached open failure.
  ASSERT_TRUE(s->boot().has_value());
  EXPECT_FALSE(s->fault_message);

  // A fault that halted the session stays.
  auto h = make_session();
  // A halted session's fault is kept: boot succeeds but does not clear a fault that came from the
  // run itself.
  h->halted = true;
  h->fault_message = "Brenvoria runtime fault: earlier";
  ASSERT_TRUE(h->boot().has_value());
  EXPECT_EQ(h->fault_message, "Brenvoria runtime fault: earlier");
}

TEST_F(SessionBootTest, FailingFirstStepKeepsTheGameButNotBooted) {
  tools::ScriptBuilder b;
  // Builtin 255 is unknown, so the first step fails after the runtime and VM are built; they stay
  // in place while booted stays false.
  b.calc(tools::qx::expr({tools::qx::func(255, "")}));  // no builtin has this id
  write_game(game(), b.bytes());
  auto s = make_session();
  auto r = s->boot();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Brenvoria boot step failed: ")) << r.error();
  EXPECT_NE(r.error().find("unknown builtin id 255"), std::string::npos) << r.error();
  EXPECT_EQ(s->fault_message, r.error());
  EXPECT_TRUE(s->runtime && s->vm);
  EXPECT_FALSE(s->booted);
}

TEST_F(SessionBootTest, UnreadableEntryScriptFailsTheRuntimeBoot) {
  // Four bytes that are not a script fail at VM boot, before the runtime is kept, so both the
  // runtime and the VM stay null.
  write_game(game(), std::vector<std::uint8_t>{'j', 'u', 'n', 'k'});
  auto s = make_session();
  auto r = s->boot();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(s->fault_message, r.error());
  EXPECT_TRUE(r.error().starts_with("Brenvoria VM boot failed: ")) << r.error();
  EXPECT_FALSE(s->runtime || s->vm || s->booted);
}

// A game whose project and entry script live in one archive, "data.dat".
void write_archived_game(const fs::path& dir, std::span<const std::uint8_t> script) {
  // Uses the same 64x48 screen as write_game, so the frame checks stay the same for archived
  // games.
  tools::QjnFixture project;
  project.entry_script = "start.qrx";
  project.title = "Archived game";
  project.screen_width = 64;
  project.screen_height = 48;
  fs::create_directories(dir);
  // Both the project file and the entry script go into one plain archive, with no loose files
  // beside it.
  tools::write_plain_archive(dir / "data.dat", {{.name = "game.qjn", .data = tools::write_qjn(project)},
                                                {.name = "start.qrx", .data = {script.begin(), script.end()}}});
}

// The index bytes one open of the archive reads.
std::uint64_t one_index_read(const fs::path& archive) {
  // The counter is per thread, so the difference counts only this open's index reads.
  const std::uint64_t before = archive::index_bytes_read_on_this_thread();
  EXPECT_TRUE(archive::VfArchive::open(archive).has_value());
  return archive::index_bytes_read_on_this_thread() - before;
}

// Pairs an engine handle with the index bytes read while creating it.
struct CreatedEngine {
  HandlePtr handle;
  std::uint64_t index_bytes_at_create = 0;
};

// Creates an engine over `game` (nothing is booted) and counts the index bytes creation read.
CreatedEngine create_over(const fs::path& game, const fs::path& save) {
  // The strings stay in locals so the c_str() pointers in params stay valid while create_engine
  // runs.
  const std::string game_text = game.string();
  const std::string save_text = save.string();
  CreateParams params{};
  params.game_root = game_text.c_str();
  params.save_root = save_text.c_str();
  const std::uint64_t before = archive::index_bytes_read_on_this_thread();
  // The handle owns the engine; creation reads the archive indexes, so the counter is sampled on
  // both sides of it.
  CreatedEngine created{HandlePtr(create_engine(&params, nullptr))};
  created.index_bytes_at_create = archive::index_bytes_read_on_this_thread() - before;
  return created;
}

TEST_F(SessionBootTest, StartMountsTheArchivesCreationOpenedWithoutReadingTheirIndexAgain) {
  write_archived_game(game(), waiting_script());
  const std::uint64_t index_bytes = one_index_read(game() / "data.dat");
  ASSERT_GT(index_bytes, 0u);
  // Creation reads the index exactly once, as much as one plain open does.
  CreatedEngine e = create_over(game(), save());
  ASSERT_TRUE(e.handle);
  EXPECT_EQ(e.index_bytes_at_create, index_bytes);
  const std::uint64_t before = archive::index_bytes_read_on_this_thread();
  ASSERT_EQ(descriptor().start(e.handle.get()), BRV_RESULT_OK) << descriptor().last_error(e.handle.get());
  // Start reuses the archives opened at creation and reads no index bytes, then drops them once
  // boot is done.
  EXPECT_EQ(archive::index_bytes_read_on_this_thread() - before, 0u);
  e.handle->cell->with_session([&](Session& s) {
    EXPECT_TRUE(s.booted);
    EXPECT_FALSE(s.halted);
    EXPECT_EQ(s.entry_script, "start.qrx");
    EXPECT_FALSE(s.scanned_archives);  // released by the boot
  });

  // A restart reads the game's files again.
  const std::uint64_t before_restart = archive::index_bytes_read_on_this_thread();
  e.handle->cell->with_session([&](Session& s) { ASSERT_TRUE(s.restart().has_value()); });
  // A restart opens the game again and reads the index once more, in full.
  EXPECT_EQ(archive::index_bytes_read_on_this_thread() - before_restart, index_bytes);
}

// An archive changed between creation and start is read again, so the start sees the game as
// it is on disk then, as it would without the creation's archives.
TEST_F(SessionBootTest, ArchiveChangedBetweenCreateAndStartIsReadAgain) {
  write_archived_game(game(), waiting_script());
  {
    // Rewritten in place with another entry script (of another size): the game now ends in its
    // first step.
    CreatedEngine e = create_over(game(), save());
    ASSERT_TRUE(e.handle);
    tools::ScriptBuilder ending;
    // A comment-only script ends in its first step; the 200-character comment makes its size
    // differ from the waiting script's.
    ending.comment(std::string(200, 'x'));
    write_archived_game(game(), ending.bytes());
    const std::uint64_t index_bytes = one_index_read(game() / "data.dat");
    const std::uint64_t before = archive::index_bytes_read_on_this_thread();
    ASSERT_EQ(descriptor().start(e.handle.get()), BRV_RESULT_OK) << descriptor().last_error(e.handle.get());
    // The changed archive is detected at start, its index is read once, and the new script boots
    // and halts at once.
    EXPECT_EQ(archive::index_bytes_read_on_this_thread() - before, index_bytes);
    e.handle->cell->with_session([&](Session& s) {
      EXPECT_TRUE(s.booted);
      EXPECT_TRUE(s.halted);
    });
  }
  {
    // Damaged: the start fails with the error opening the damaged archive gives.
    write_archived_game(game(), waiting_script());
    CreatedEngine e = create_over(game(), save());
    ASSERT_TRUE(e.handle);
    // Truncated archive bytes; a fresh open_game on the same directory gives the archive error
    // that start must report after the "Brenvoria open failed: " prefix.
    write_bytes(game() / "data.dat", "vf\x01");
    auto fresh = runtime::open_game(game(), 255, nullptr);
    ASSERT_FALSE(fresh.has_value());
    ASSERT_NE(fresh.error().archive_error(), nullptr);
    EXPECT_EQ(descriptor().start(e.handle.get()), BRV_RESULT_FAIL);
    EXPECT_EQ(std::string(descriptor().last_error(e.handle.get())),
              "Brenvoria open failed: " + fresh.error().archive_error()->message());
  }
  {
    // An index companion appears beside the archive: the archive is now that index's payload.
    write_archived_game(game(), waiting_script());
    CreatedEngine e = create_over(game(), save());
    ASSERT_TRUE(e.handle);
    // Adding "data.ext" changes how the archive is read, so start fails with the same error a
    // fresh open gives.
    write_bytes(game() / "data.ext", "vf");
    EXPECT_EQ(descriptor().start(e.handle.get()), BRV_RESULT_FAIL);
    EXPECT_EQ(std::string(descriptor().last_error(e.handle.get())),
              "Brenvoria open failed: " + runtime::open_game(game(), 255, nullptr).error().archive_error()->message());
  }
}

TEST_F(SessionBootTest, RestartKeepsStatusVariablesModesAndTheFrame) {
  // Sets a status variable, modes, volume, counters, a pending escape, a queued key and one log
  // line, so the restart can be checked for what it keeps and what it resets.
  auto s = booted(waiting_script());
  s->vm->declare_variable("score", 1, 3, VmValue::integer(9));
  s->skip_mode = true;
  s->auto_mode = true;
  s->master_volume = 500;
  s->frame_count = 12;
  s->pending_wheel_steps = 3;
  s->escape_pending = true;
  s->vm_events.push_back(vm::KeyDown{13});
  s->log(kLogWarning, "before");
  const std::uint64_t generation = s->frame_generation;

  // After the restart the status variable, both modes, the volume, the pending escape and the log
  // survive, and skip mode is also set on the new runtime.
  ASSERT_TRUE(s->restart().has_value());
  EXPECT_EQ(s->vm->read_variable("score"), VmValue::integer(9));
  EXPECT_TRUE(s->runtime->skip_mode);
  EXPECT_TRUE(s->skip_mode && s->auto_mode);
  EXPECT_EQ(s->master_volume, 500);
  // The frame count, the wheel steps and the queued VM events start again from empty.
  EXPECT_EQ(s->frame_count, 0u);
  EXPECT_EQ(s->pending_wheel_steps, 0);
  EXPECT_TRUE(s->vm_events.empty());
  EXPECT_TRUE(s->escape_pending);
  // The restart publishes a new frame and counts one revival.
  EXPECT_EQ(s->frame_generation, generation + 1);
  EXPECT_EQ(s->revival_count, 1u);
  EXPECT_EQ(s->recent_log_lines().front(), "before");
}

TEST_F(SessionBootTest, QueuedSubmissionsReplayInOrderAtEveryBoot) {
  write_game(game(), waiting_script());
  auto s = make_session();
  // The middle submission is malformed JSON; it is skipped without failing boot, and the later
  // "fr" overrides "de".
  s->queued_submissions = {R"({"target_language":"de"})", R"({"kind":)", R"({"target_language":"fr"})"};
  ASSERT_TRUE(s->boot().has_value());
  EXPECT_EQ(s->runtime->translation.target_language, "fr");
  s->runtime->translation.target_language.reset();
  // The queue is replayed in order at every boot, including this restart, and is never consumed.
  ASSERT_TRUE(s->restart().has_value());
  EXPECT_EQ(s->runtime->translation.target_language, "fr");
  EXPECT_EQ(s->queued_submissions.size(), 3u);
}

TEST_F(SessionBootTest, RestartAfterAFaultWritesNothingAndClearsIt) {
  auto s = booted(waiting_script());
  s->vm->declare_variable("score", 1, 3, VmValue::integer(9));
  // Unlike a restart without a fault, this one writes no status file, so the score is lost, and it
  // clears both the fault and the halt.
  s->fault_message = "Brenvoria runtime fault: x";
  s->halted = true;
  ASSERT_TRUE(s->restart().has_value());
  EXPECT_FALSE(std::filesystem::exists(save() / "save.dat"));
  EXPECT_FALSE(s->vm->read_variable("score"));
  EXPECT_FALSE(s->fault_message || s->halted);

  // A restart whose boot fails reports it and counts no revival.
  std::filesystem::remove_all(game());
  auto r = s->restart();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(s->revival_count, 1u);
  EXPECT_FALSE(s->runtime || s->booted);
}

}  // namespace
}  // namespace brv::capi
