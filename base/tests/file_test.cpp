// Tests of the capped whole-file read, the atomic write, directory creation and the
// descriptor calls, on real files in a fresh temporary directory.
#include "brenvoria/base/file.h"

#include "brenvoria/base/fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "brenvoria/test_support/temp_dir.h"

namespace brv::base {
namespace {
namespace fs = std::filesystem;
using Kind = FileError::Kind;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

class FileTest : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, std::string_view content) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  test_support::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
};

// --- read_file_capped ---

TEST_F(FileTest, ReadsAWholeFile) {
  std::string content(100'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  auto p = put("data.bin", content);
  auto r = read_file_capped(p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, bytes_of(content));

  // Exactly at the cap is allowed; empty files read as empty.
  r = read_file_capped(p, content.size());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), content.size());
  r = read_file_capped(put("empty", ""), 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
}

TEST_F(FileTest, RefusesAFileOverTheCap) {
  auto p = put("big", std::string(100, 'x'));
  auto r = read_file_capped(p, 99);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::TooLarge);
  EXPECT_EQ(r.error().size, 100u);
  EXPECT_EQ(r.error().cap, 99u);
  EXPECT_EQ(r.error().message(), p.string() + " is 100 bytes, more than the 99-byte limit");
}

TEST_F(FileTest, RefusesAHugeFileBeforeAllocating) {
  // A sparse 1 TiB file: allocating its size would abort under the sanitizers (or exhaust
  // memory), so passing here means the size was checked first.
  auto p = put("huge", "");
  constexpr off_t kSize = off_t{1} << 40;
  if (::truncate(p.c_str(), kSize) != 0) GTEST_SKIP() << "this file system can't hold a sparse 1 TiB file";
  auto r = read_file_capped(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::TooLarge);
  EXPECT_EQ(r.error().size, std::uint64_t{1} << 40);
  EXPECT_EQ(r.error().cap, limits::kMaxWholeFileBytes);
}

TEST_F(FileTest, ReadsPastAZeroStatSizeButKeepsTheCap) {
  // procfs files are regular files that report size 0; their bytes must still be read, and
  // bytes beyond the stat size count against the cap.
  auto r = read_file_capped("/proc/self/status");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_NE(std::string(r->begin(), r->end()).find("Pid:"), std::string::npos);
  r = read_file_capped("/proc/self/status", 16);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::TooLarge);
  EXPECT_GT(r.error().size, 16u);
}

TEST_F(FileTest, RefusesADirectory) {
  auto r = read_file_capped(dir_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::NotRegularFile);
  EXPECT_EQ(r.error().message(), dir_.string() + " is not a regular file");
}

TEST_F(FileTest, RefusesAFifoWithoutBlocking) {
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] { return read_file_capped(fifo); });
  if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Unblock the reader by giving it a writer, so the test fails instead of hanging.
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
    pending.wait();
    FAIL() << "read_file_capped blocked on a FIFO";
  }
  auto r = pending.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::NotRegularFile);
}

TEST_F(FileTest, RefusesADevice) {
  auto r = read_file_capped("/dev/zero");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::NotRegularFile);
}

TEST_F(FileTest, RefusesAPathWithNul) {
  // "a\0b" would name the existing file "a" if the path reached open().
  put("a", "secret");
  fs::path p = (dir_ / "a").string() + std::string("\0b", 2);
  ASSERT_TRUE(path_has_nul(p));
  EXPECT_FALSE(path_has_nul(dir_ / "a"));
  auto r = read_file_capped(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::PathHasNul);
  EXPECT_EQ(r.error().message(), "path contains a NUL byte");

  auto w = write_file_atomic(p, std::string_view("x"));
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind, Kind::PathHasNul);
  EXPECT_EQ(slurp(dir_ / "a"), "secret");
  EXPECT_EQ(base::create_directories(p).error().kind, Kind::PathHasNul);
}

TEST_F(FileTest, MissingFileIsAnOpenError) {
  fs::path p = dir_ / "missing";
  auto r = read_file_capped(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Open);
  EXPECT_EQ(r.error().os_error, ENOENT);
  EXPECT_EQ(r.error().path, p.string());
  EXPECT_EQ(r.error().message(), "open " + p.string() + ": No such file or directory");
}

TEST(FileError, MessageTexts) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ((FileError{.kind = Kind::Write, .path = "/s/a", .os_error = ENOSPC}).message(),
            "write /s/a: No space left on device");
  EXPECT_EQ((FileError{.kind = Kind::Rename, .path = "/s/a", .os_error = EISDIR}).message(),
            "rename to /s/a: Is a directory");
  EXPECT_EQ((FileError{.kind = Kind::Sync, .path = "/s", .os_error = EIO}).message(),
            "sync /s: Input/output error");
  EXPECT_EQ((FileError{.kind = Kind::Read, .path = "/s/a", .os_error = EIO}).message(),
            "read /s/a: Input/output error");
  EXPECT_EQ((FileError{.kind = Kind::ShortRead, .path = "/s/a"}).message(), "read /s/a: the file ends early");
  // Host paths need not be UTF-8; the message still is.
  EXPECT_EQ((FileError{.kind = Kind::NotRegularFile, .path = "/s/\xFF"}).message(),
            "/s/\xEF\xBF\xBD is not a regular file");
}

// --- atomic write ---

TEST_F(FileTest, AtomicWriteCreatesAndReplaces) {
  fs::path p = dir_ / "save01.sav";
  auto r = write_file_atomic(p, std::string_view("first version, rather long"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(slurp(p), "first version, rather long");

  // A shorter replacement leaves no tail of the old content.
  const std::vector<std::uint8_t> second = bytes_of(std::string("second\0x", 8));
  r = write_file_atomic(p, second);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(slurp(p), std::string("second\0x", 8));

  r = write_file_atomic(p, std::string_view());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(slurp(p), "");
  EXPECT_EQ(listing(), std::set<std::string>{"save01.sav"});
}

TEST_F(FileTest, AtomicWriteToARelativePath) {
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_);
  auto r = write_file_atomic("plain", std::string_view("here"));
  fs::current_path(old_cwd);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(slurp(dir_ / "plain"), "here");
  EXPECT_EQ(listing(), std::set<std::string>{"plain"});
}

TEST_F(FileTest, AtomicWriteModeFollowsTheUmask) {
  struct Case {
    mode_t umask;
    unsigned mode;
    mode_t want;
  };
  const Case cases[] = {{022, 0666, 0644}, {077, 0666, 0600}, {0, 0640, 0640}, {027, 0666, 0640}};
  const mode_t saved = ::umask(0);
  int i = 0;
  for (const auto& c : cases) {
    ::umask(c.umask);
    const fs::path p = dir_ / fmt::format("m{}", i++);
    auto r = write_file_atomic(p, std::string_view("x"), c.mode);
    struct stat st {};
    const int stat_rc = ::stat(p.c_str(), &st);
    ::umask(saved);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_EQ(stat_rc, 0);
    EXPECT_EQ(st.st_mode & 07777, c.want) << "umask " << std::oct << c.umask;
  }
  ::umask(saved);
}

TEST_F(FileTest, AtomicWriteIntoAMissingDirectoryFails) {
  fs::path p = dir_ / "no-such-dir" / "file";
  auto r = write_file_atomic(p, std::string_view("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Open);
  EXPECT_EQ(r.error().os_error, ENOENT);
  EXPECT_EQ(r.error().path, p.string());
  EXPECT_TRUE(listing().empty());
}

TEST_F(FileTest, AtomicWriteOverADirectoryFailsAndCleansUp) {
  fs::create_directory(dir_ / "target");
  auto old = put("target/inside", "keep");
  auto r = write_file_atomic(dir_ / "target", std::string_view("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Rename);
  EXPECT_NE(r.error().os_error, 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "target"));
  EXPECT_EQ(slurp(old), "keep");
  EXPECT_EQ(listing(), std::set<std::string>{"target"});
}

TEST_F(FileTest, AtomicWriteFailingMidWriteKeepsTheOldFile) {
  // A file-size limit makes write() fail part-way (EFBIG), which works even for root, for
  // whom permission bits are no obstacle.
  auto p = put("status.dat", "old content");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = write_file_atomic(p, std::string(10'000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Write);
  EXPECT_EQ(r.error().os_error, EFBIG);
  EXPECT_EQ(slurp(p), "old content");
  EXPECT_EQ(listing(), std::set<std::string>{"status.dat"});
}

TEST_F(FileTest, AtomicWriteSurvivesALeftoverTempFile) {
  // A temporary file left by a process that died and had our pid must not block the write.
  fs::path p = dir_ / "slot";
  // Predict the next few names by asking for them; the counter moves on with each call, so
  // plant files under the names that follow.
  const std::string probe = atomic_temp_name("slot");
  const std::string prefix = probe.substr(0, probe.rfind('.', probe.size() - 5) + 1);
  const std::uint64_t next = std::stoull(probe.substr(prefix.size())) + 1;
  for (std::uint64_t k = next; k < next + 3; ++k) put(prefix + std::to_string(k) + ".tmp", "stale");
  auto r = write_file_atomic(p, std::string_view("fresh"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(slurp(p), "fresh");
  EXPECT_EQ(slurp(dir_ / (prefix + std::to_string(next) + ".tmp")), "stale");
}

TEST(AtomicTempName, ShapeAndUniqueness) {
  const std::string a = atomic_temp_name("save01.sav");
  const std::string b = atomic_temp_name("save01.sav");
  EXPECT_NE(a, b);
  for (const auto& n : {a, b}) {
    EXPECT_TRUE(n.starts_with(".save01.sav.")) << n;
    EXPECT_TRUE(n.ends_with(".tmp")) << n;
    EXPECT_NE(n.find(std::to_string(::getpid())), std::string::npos) << n;
  }
  // A name near the file-name length limit still gets a temporary name within it.
  const std::string long_name(250, 'n');
  const std::string t = atomic_temp_name(long_name);
  EXPECT_LE(t.size(), 255u);
  EXPECT_TRUE(t.starts_with(".nnn"));
  EXPECT_TRUE(t.ends_with(".tmp"));
}

TEST(AtomicTempName, ParsesOnlyItsOwnScheme) {
  struct Case {
    std::string_view name;
    bool matches;
    std::string_view final_name;
  };
  const Case cases[] = {
      {".save002.sav.4242.7.tmp", true, "save002.sav"},
      {".save.dat.1.0.tmp", true, "save.dat"},
      {".a.b.c.99.18446744073709551615.tmp", true, "a.b.c"},
      {"save002.sav.4242.7.tmp", false, {}},       // no leading dot
      {".save002.sav.4242.7.bak", false, {}},      // another extension
      {".save002.sav.4242.7.tmp.x", false, {}},    // not the end
      {".save002.sav.7.tmp", false, {}},           // one number only
      {"..4242.7.tmp", false, {}},                 // no final name
      {".save002.sav.-4.7.tmp", false, {}},        // a sign
      {".save002.sav.4242..tmp", false, {}},       // an empty counter
      {".save002.sav.42a.7.tmp", false, {}},       // not digits
      {".s.1.18446744073709551616.tmp", false, {}},  // past 64 bits
      {".tmp", false, {}},
  };
  for (const Case& c : cases) {
    const auto parts = parse_atomic_temp_name(c.name);
    EXPECT_EQ(parts.has_value(), c.matches) << c.name;
    if (parts && c.matches) {
      EXPECT_EQ(parts->final_name, c.final_name) << c.name;
    }
  }
  const std::string made = atomic_temp_name("save001.sav");
  const auto parts = parse_atomic_temp_name(made);
  ASSERT_TRUE(parts.has_value()) << made;
  EXPECT_EQ(parts->final_name, "save001.sav");
  EXPECT_EQ(parts->pid, static_cast<std::uint64_t>(::getpid()));
}

TEST_F(FileTest, RemovesOnlyStaleTemporaryFilesOfTheScheme) {
  const std::int64_t now = 2'000'000'000LL * 1'000'000'000LL;
  const auto age = [&](const fs::path& p, std::int64_t seconds_ago) {
    const timespec times[2] = {{now / 1'000'000'000 - seconds_ago, 0}, {now / 1'000'000'000 - seconds_ago, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  // A process id that is not ours, and one of our own names not yet handed out.
  const std::string other_pid = std::to_string(static_cast<long long>(::getpid()) + 1);
  const std::string ours = atomic_temp_name("own.sav");
  const std::string own_prefix = ours.substr(0, ours.rfind('.', ours.size() - 5) + 1);
  const std::string own_issued = own_prefix + "0.tmp";
  const std::string own_unissued = own_prefix + "18446744073709551615.tmp";
  const std::string stale = ".save002.sav." + other_pid + ".3.tmp";
  const std::string young = ".save003.sav." + other_pid + ".4.tmp";
  // Dated tomorrow, and in 2603 (a time in nanoseconds past 2262 leaves 64 bits): both newer
  // than any stale file, so both kept.
  const std::string tomorrow = ".save004.sav." + other_pid + ".7.tmp";
  const std::string far_future = ".save005.sav." + other_pid + ".8.tmp";
  const std::int64_t year_2603 = 20'000'000'000LL;
  for (const std::string& n : {stale, young, own_issued, own_unissued, tomorrow, far_future,
                               std::string("save.sav.1.2.tmp"), std::string(".save.sav.1.2.bak"),
                               std::string("save002.sav")}) {
    put(n, "x");
    const std::int64_t seconds_ago = n == young      ? kStaleTempMinAgeSeconds - 2
                                     : n == tomorrow ? -86'400
                                     : n == far_future ? now / 1'000'000'000 - year_2603
                                                       : 3600;
    age(dir_ / n, seconds_ago);
  }
  // A file system caps a time it can't store (ext4 at 2446, past 2262 still; 128-byte ext2
  // inodes at 2038): dated after `now` either way.
  fs::create_directory(dir_ / (".dir.sav." + other_pid + ".5.tmp"));
  fs::create_symlink(dir_ / "save002.sav", dir_ / (".link.sav." + other_pid + ".6.tmp"));
  age(dir_ / (".link.sav." + other_pid + ".6.tmp"), 3600);

  const std::vector<std::string> removed = remove_stale_atomic_temps(dir_, now);
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), (std::set<std::string>{stale, own_unissued}));
  EXPECT_EQ(listing(), (std::set<std::string>{young, own_issued, tomorrow, far_future, "save.sav.1.2.tmp",
                                              ".save.sav.1.2.bak", "save002.sav",
                                              ".dir.sav." + other_pid + ".5.tmp",
                                              ".link.sav." + other_pid + ".6.tmp"}));
  EXPECT_EQ(slurp(dir_ / "save002.sav"), "x");
  EXPECT_TRUE(remove_stale_atomic_temps(dir_ / "missing", now).empty());
}

TEST_F(FileTest, AtomicWriteWithALongFileName) {
  fs::path p = dir_ / std::string(250, 'n');
  auto r = write_file_atomic(p, std::string_view("ok"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(slurp(p), "ok");
  EXPECT_EQ(listing().size(), 1u);
}

// --- create_directories ---

TEST_F(FileTest, CreateDirectories) {
  const mode_t saved = ::umask(027);
  auto r = base::create_directories(dir_ / "a" / "b" / "c", 0777);
  struct stat st {};
  const int stat_rc = ::stat((dir_ / "a" / "b").c_str(), &st);
  ::umask(saved);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  ASSERT_EQ(stat_rc, 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // Existing directories are success, with or without a trailing slash.
  EXPECT_TRUE(base::create_directories(dir_ / "a" / "b" / "c").has_value());
  EXPECT_TRUE(base::create_directories(dir_ / "a" / "").has_value());
  EXPECT_TRUE(base::create_directories(dir_ / "a" / "x" / "..").has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "x"));
}

TEST_F(FileTest, CreateDirectoriesThroughAFileFails) {
  put("file", "x");
  auto r = base::create_directories(dir_ / "file");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Open);
  EXPECT_EQ(r.error().os_error, ENOTDIR);

  r = base::create_directories(dir_ / "file" / "sub" / "deeper");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Open);
  EXPECT_EQ(r.error().os_error, ENOTDIR);
  EXPECT_EQ(slurp(dir_ / "file"), "x");
}

// --- descriptors ---

TEST_F(FileTest, PreadExactReadsAtAPositionOrFailsAsAShortRead) {
  const fs::path p = put("data", "0123456789");
  auto fd = open_for_read(p);
  ASSERT_TRUE(fd.has_value());
  EXPECT_EQ(regular_file_size(*fd, p).value(), 10u);
  struct Case {
    std::uint64_t pos;
    std::size_t len;
    std::string want;  // empty: a short read
  };
  for (const Case& c : {Case{0, 10, "0123456789"}, Case{7, 3, "789"}, Case{10, 0, ""}, Case{8, 3, ""},
                        Case{10, 1, ""}, Case{~std::uint64_t{0} - 1, 1, ""}}) {
    std::string out(c.len, '\0');
    const auto r = pread_exact(*fd, p, c.pos, std::span(reinterpret_cast<std::uint8_t*>(out.data()), c.len));
    if (c.want.empty() && c.len != 0) {
      ASSERT_FALSE(r.has_value()) << c.pos;
      EXPECT_EQ(r.error().kind, Kind::ShortRead) << c.pos;
    } else {
      ASSERT_TRUE(r.has_value()) << c.pos;
      EXPECT_EQ(out, c.want) << c.pos;
    }
  }
}

TEST_F(FileTest, OpenForReadAndSizeRefuseWhatIsNoRegularFile) {
  EXPECT_EQ(open_for_read(dir_ / "missing").error().kind, Kind::Open);
  EXPECT_EQ(open_for_read(fs::path(std::string("a\0b", 3))).error().kind, Kind::PathHasNul);
  auto dir = open_for_read(dir_);
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(regular_file_size(*dir, dir_).error().kind, Kind::NotRegularFile);
}

TEST_F(FileTest, SyncPathSaysWhetherTheFileIsThere) {
  EXPECT_TRUE(sync_path(put("f", "x")).has_value());
  EXPECT_TRUE(sync_path(dir_).has_value());
  const auto missing = sync_path(dir_ / "gone");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::Open);
  EXPECT_EQ(missing.error().os_error, ENOENT);
}

TEST_F(FileTest, DirectoryReaderListsRawNamesWithoutDotEntries) {
  put("a.txt", "1");
  put("b\xFF", "2");  // not UTF-8: listed as the bytes it is
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
  auto reader = DirectoryReader::open(dir_);
  ASSERT_TRUE(reader.has_value());
  std::set<std::string> names;
  while (const auto name = reader->next()) names.emplace(*name);
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b\xFF", "sub"}));
  EXPECT_FALSE(reader->next().has_value());  // stays at the end
  struct stat st {};
  EXPECT_EQ(::fstatat(reader->fd(), "a.txt", &st, 0), 0);

  EXPECT_EQ(DirectoryReader::open(dir_ / "a.txt").error().kind, Kind::Open);
  EXPECT_EQ(DirectoryReader::open(dir_ / "missing").error().os_error, ENOENT);
}

// A path that can't be examined stamps as its error; a link stamps as what it names.
TEST_F(FileTest, PathStampOfErrorsAndLinks) {
  EXPECT_EQ(path_stamp(dir_ / "missing").error, ENOENT);
  EXPECT_EQ(path_stamp(put("f", "x") / "below").error, ENOTDIR);
  EXPECT_EQ(path_stamp(fs::path(std::string("a\0b", 3))).error, EINVAL);
  ASSERT_EQ(::symlink(dir_.c_str(), (dir_ / "link").c_str()), 0);
  const PathStamp stamp = path_stamp(dir_);
  EXPECT_EQ(stamp.error, 0);
  EXPECT_NE(stamp.inode, 0u);
  EXPECT_EQ(path_stamp(dir_ / "link"), stamp);
}

// A stamp is settled once both its times are the margin older than the look; a stamp of a path
// that names nothing always is, one of a read that failed never is, and times in the future
// never are.
TEST(PathStampSettled, TimesAgainstTheLook) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  constexpr std::int64_t kLook = 1'700'000'000 * kSecond + 500'000'000;  // x.5 s
  const auto at = [](std::int64_t modified, std::int64_t changed) {
    return PathStamp{.modified_s = modified / kSecond,
                     .modified_ns = modified % kSecond,
                     .changed_s = changed / kSecond,
                     .changed_ns = changed % kSecond};
  };
  const std::int64_t edge = kLook - kPathStampSettleNanos;
  struct Case {
    const char* what;
    PathStamp stamp;
    std::int64_t look;
    bool settled;
  };
  const Case cases[] = {
      {"both times long before", at(kLook - 60 * kSecond, kLook - 60 * kSecond), kLook, true},
      {"both exactly the margin before", at(edge, edge), kLook, true},
      {"changed a nanosecond inside the margin", at(edge, edge + 1), kLook, false},
      {"modified a nanosecond inside the margin", at(edge + 1, edge), kLook, false},
      {"changed at the look", at(kLook - 60 * kSecond, kLook), kLook, false},
      {"in the future", at(kLook + 5 * kSecond, kLook + 5 * kSecond), kLook, false},
      {"whole seconds, as a coarse file system gives them", at(kLook / kSecond * kSecond - kSecond, kLook / kSecond * kSecond - kSecond), kLook, false},
      {"missing", PathStamp{.error = ENOENT}, kLook, true},
      {"through a file", PathStamp{.error = ENOTDIR}, kLook, true},
      {"a link loop", PathStamp{.error = ELOOP}, kLook, true},
      {"a path with a NUL", path_stamp(std::string("a\0b", 3)), kLook, true},
      {"no permission", PathStamp{.error = EACCES}, kLook, false},
      {"an I/O error", PathStamp{.error = EIO}, kLook, false},
      {"a name too long", PathStamp{.error = ENAMETOOLONG}, kLook, false},
      {"before 1970", at(-10 * kSecond, -10 * kSecond), 0, true},
      {"a look at the start of time", at(0, 0), INT64_MIN, false},
      {"times far past any look", PathStamp{.modified_s = INT64_MAX, .changed_s = INT64_MAX}, INT64_MAX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_stamp_settled(c.stamp, c.look), c.settled) << c.what;
}

// Only entries that are links themselves are listed, dangling ones too, in path order, and of
// those only the names the filter keeps. A folder that can't be listed is an error, not an
// empty list: a link in it could still be reached by name.
TEST_F(FileTest, ListsTheSymbolicLinksOfADirectory) {
  (void)put("plain.ttf", "x");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(dir_ / "plain.ttf", dir_ / "b.ttf");
  fs::create_symlink(dir_ / "missing.ttf", dir_ / "a.ttf");
  fs::create_directory_symlink(dir_ / "sub", dir_ / "c");
  fs::create_symlink(dir_ / "plain.ttf", dir_ / "note.txt");
  using Links = std::vector<fs::path>;
  EXPECT_EQ(list_symbolic_links(dir_), (Links{dir_ / "a.ttf", dir_ / "b.ttf", dir_ / "c", dir_ / "note.txt"}));
  const auto font_names = [](std::string_view name) { return has_font_file_extension(name); };
  EXPECT_EQ(list_symbolic_links(dir_, font_names), (Links{dir_ / "a.ttf", dir_ / "b.ttf"}));
  EXPECT_EQ(list_symbolic_links(dir_ / "sub"), Links{});
  EXPECT_EQ(list_symbolic_links(dir_ / "plain.ttf"), Links{});  // no directory: no entries

  const auto missing = list_symbolic_links(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().os_error, ENOENT);
  std::expected<Links, FileError> out_of_descriptors;
  {
    test_support::NoFreeDescriptors none_free;
    out_of_descriptors = list_symbolic_links(dir_);
  }
  ASSERT_FALSE(out_of_descriptors.has_value());
  EXPECT_EQ(out_of_descriptors.error().os_error, EMFILE);
}

// A font listing tells a failure that could have left a font out from a folder that holds
// none: missing folders, non-directories and entries that name nothing are answers; a folder
// that can't be opened is a failure.
TEST_F(FileTest, FontFileListingTellsWhatItCouldNotList) {
  (void)put("a.ttf", "x");
  (void)put("b.OTC", "x");
  (void)put("note.txt", "x");
  fs::create_directory(dir_ / "dir.ttf");
  fs::create_symlink(dir_ / "a.ttf", dir_ / "link.otf");
  fs::create_symlink(dir_ / "missing.ttf", dir_ / "dangling.ttf");
  fs::create_symlink(dir_ / "loop.ttf", dir_ / "loop.ttf");
  fs::create_symlink(dir_ / "note.txt" / "x", dir_ / "through-a-file.ttf");
  using Paths = std::vector<fs::path>;
  const auto sorted = [](Paths p) {
    sort_paths(p);
    return p;
  };
  struct Case {
    const char* what;
    fs::path dir;
    bool with_otc;
    Paths files;
  };
  const Case cases[] = {
      {"a folder", dir_, false, {dir_ / "a.ttf", dir_ / "link.otf"}},
      {"with .otc", dir_, true, {dir_ / "a.ttf", dir_ / "b.OTC", dir_ / "link.otf"}},
      {"a missing folder", dir_ / "missing", true, {}},
      {"a file", dir_ / "a.ttf", true, {}},
  };
  for (const Case& c : cases) {
    const FontFileListing listed = font_file_listing(c.dir, c.with_otc);
    EXPECT_EQ(sorted(listed.files), c.files) << c.what;
    EXPECT_FALSE(listed.failure.has_value()) << c.what << ": " << listed.failure->message();
    EXPECT_EQ(sorted(list_font_files(c.dir, c.with_otc)), c.files) << c.what;
  }

  FontFileListing out_of_descriptors;
  {
    test_support::NoFreeDescriptors none_free;
    out_of_descriptors = font_file_listing(dir_, true);
  }
  EXPECT_EQ(out_of_descriptors.files, Paths{});
  ASSERT_TRUE(out_of_descriptors.failure.has_value());
  EXPECT_EQ(out_of_descriptors.failure->os_error, EMFILE);
  EXPECT_EQ(out_of_descriptors.failure->path, dir_.string());

  // An entry whose metadata read fails (here: its target has a name longer than any file
  // system's) is a failure; the entries that could be read are still listed.
  fs::create_directory(dir_ / "one-bad");
  fs::copy_file(dir_ / "a.ttf", dir_ / "one-bad" / "good.ttf");
  fs::create_symlink(dir_ / std::string(300, 'n') / "x.ttf", dir_ / "one-bad" / "far.ttf");
  const FontFileListing one_bad = font_file_listing(dir_ / "one-bad");
  EXPECT_EQ(one_bad.files, Paths{dir_ / "one-bad" / "good.ttf"});
  ASSERT_TRUE(one_bad.failure.has_value());
  EXPECT_EQ(one_bad.failure->os_error, ENAMETOOLONG);
  EXPECT_EQ(one_bad.failure->path, (dir_ / "one-bad" / "far.ttf").string());
  EXPECT_EQ(list_font_files(dir_ / "one-bad"), Paths{dir_ / "one-bad" / "good.ttf"});
}

// A regular-file check tells a path that names nothing, which is an answer, from a metadata
// read that failed.
TEST_F(FileTest, RegularFileCheckTellsFailedReadsFromPathsThatNameNothing) {
  (void)put("a.ttf", "x");
  fs::create_directory(dir_ / "dir");
  fs::create_symlink(dir_ / "a.ttf", dir_ / "link");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  fs::create_symlink(dir_ / "loop", dir_ / "loop");
  fs::create_symlink(dir_ / std::string(300, 'n'), dir_ / "far");
  struct Case {
    const char* what;
    fs::path path;
    std::optional<bool> regular;  // none: a failed read
  };
  const Case cases[] = {
      {"a file", dir_ / "a.ttf", true},
      {"a link to it", dir_ / "link", true},
      {"a directory", dir_ / "dir", false},
      {"missing", dir_ / "missing", false},
      {"a dangling link", dir_ / "dangling", false},
      {"a link loop", dir_ / "loop", false},
      {"through a file", dir_ / "a.ttf" / "x", false},
      {"a NUL", fs::path(std::string("a\0b", 3)), false},
      {"a name too long", dir_ / std::string(300, 'n'), std::nullopt},
      {"a link to a name too long", dir_ / "far", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = regular_file_check(c.path);
    if (c.regular) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message();
      EXPECT_EQ(*got, *c.regular) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().os_error, ENAMETOOLONG) << c.what;
    }
  }
}

TEST(FontFileExtension, OfNames) {
  struct Case {
    const char* name;
    bool with_otc;
    bool font;
  };
  const Case cases[] = {
      {"a.ttf", false, true},    {"A.TtF", false, true},   {"b.otf", false, true},  {"c.ttc", false, true},
      {"d.otc", false, false},   {"d.otc", true, true},    {".ttf", false, false},  {"..ttf", false, true},
      {"a.ttf.", false, false},  {"ttf", false, false},    {"a.ttff", false, false}, {"a.tt", false, false},
      {"a.b.ttf", false, true},  {"note.txt", true, false}, {"", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_font_file_extension(c.name, c.with_otc), c.font) << c.name;
}

}  // namespace
}  // namespace brv::base
