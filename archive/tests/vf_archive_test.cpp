// Opening archives by layout, the executable trailer, companion and volume files, and entry
// reading: CRC coverage, compression codes, zlib errors, volume boundaries and sizes the files
// do not hold.
#include "brenvoria/archive/vf_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cstring>
#include <fstream>

#include "archive_test_util.h"
#include "brenvoria/tools/archive_writer.h"

namespace brv::archive {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::pattern;
using testing::TempDir;
using tools::VfFixtureEntry;
using tools::VfTables;

// a.txt uses the writer's default compression; b.txt uses code 0, the zlib code in the read tests
// below. Reading b.txt therefore goes through inflation in every layout.
const std::vector<VfFixtureEntry> kTwoEntries = {
    {.name = "a.txt", .data = bytes_of("alpha")},
    {.name = "b.txt", .data = bytes_of("bravo"), .compression = 0},
};

// .exe and .scr files in any case are appended archives, .ext/.dat pairs use an external index,
// and anything else is plain.
TEST(VfArchiveOpen, LayoutFollowsTheExtension) {
  TempDir dir;
  const auto prefix = bytes_of("MZ....");
  // The six-byte prefix stands for the executable image, so appended archives report a base offset
  // of 6.
  tools::write_appended_archive(dir / "GAME.EXE", prefix, kTwoEntries);
  tools::write_appended_archive(dir / "game.Scr", prefix, kTwoEntries);
  tools::write_external_archive(dir / "data.EXT", dir / "data.DAT", kTwoEntries);
  // The pair's names differ in case, and the open still pairs them.
  tools::write_external_archive(dir / "low.ext", dir / "LOW.Dat", kTwoEntries);
  tools::write_plain_archive(dir / "plain.bin", kTwoEntries);
  struct Case {
    std::string file;
    ArchiveLayout layout;
    std::string index;
    std::string payload;
  };
  const Case cases[] = {
      {"GAME.EXE", ArchiveLayout::Appended, "GAME.EXE", "GAME.EXE"},
      {"game.Scr", ArchiveLayout::Appended, "game.Scr", "game.Scr"},
      {"data.DAT", ArchiveLayout::ExternalIndex, "data.EXT", "data.DAT"},  // companion in any case
      {"data.EXT", ArchiveLayout::ExternalIndex, "data.EXT", "data.DAT"},
      {"low.ext", ArchiveLayout::ExternalIndex, "low.ext", "LOW.Dat"},
      {"plain.bin", ArchiveLayout::Plain, "plain.bin", "plain.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto a = VfArchive::open(dir / c.file);
    ASSERT_TRUE(a.has_value()) << a.error().message();
    EXPECT_EQ(a->layout(), c.layout);
    EXPECT_EQ(a->index_path(), dir / c.index);
    EXPECT_EQ(a->payload_path(), dir / c.payload);
    // The archive is named after its payload file, not the file passed to open.
    EXPECT_EQ(a->name(), path_text(dir / c.payload));
    EXPECT_EQ(a->read("b.txt"), bytes_of("bravo"));
    EXPECT_EQ(a->base_offset(), c.layout == ArchiveLayout::Appended ? prefix.size() : 0u);
    EXPECT_EQ(a->volume_size(), 1ull << 30);
    // Opening only for the checks succeeds alike and builds no entries.
    auto checked = VfArchive::open(dir / c.file, IndexDepth::ChecksOnly);
    ASSERT_TRUE(checked.has_value()) << checked.error().message();
    EXPECT_TRUE(checked->entries().empty());
    EXPECT_FALSE(checked->contains("b.txt"));
  }
}

// The stamp names the files the open reads the index from, and a change to one of them, or a
// companion that appears, makes it differ.
TEST(VfArchiveOpen, IndexStampFollowsTheFilesTheOpenReads) {
  TempDir dir;
  const auto prefix = bytes_of("MZ....");
  tools::write_appended_archive(dir / "game.exe", prefix, kTwoEntries);
  tools::write_external_archive(dir / "data.ext", dir / "data.dat", kTwoEntries);
  tools::write_plain_archive(dir / "plain.dat", kTwoEntries);
  // Reduces a stamp to its file paths; a missing stamp gives an empty list.
  const auto paths_of = [](const std::optional<IndexStamp>& s) {
    std::vector<fs::path> out;
    if (s) {
      for (const IndexStamp::File& f : s->files) out.push_back(f.path);
    }
    return out;
  };
  // The file passed in comes first, then the companion, whichever of the pair was named.
  EXPECT_EQ(paths_of(index_stamp(dir / "game.exe")), std::vector<fs::path>{dir / "game.exe"});
  EXPECT_EQ(paths_of(index_stamp(dir / "data.dat")), (std::vector<fs::path>{dir / "data.dat", dir / "data.ext"}));
  EXPECT_EQ(paths_of(index_stamp(dir / "data.ext")), (std::vector<fs::path>{dir / "data.ext", dir / "data.dat"}));
  EXPECT_EQ(paths_of(index_stamp(dir / "plain.dat")), std::vector<fs::path>{dir / "plain.dat"});
  EXPECT_FALSE(index_stamp(dir / "missing.dat"));
  // A lone index with no payload still gets a stamp of just itself.
  std::ofstream(dir / "lone.ext") << "vf";
  EXPECT_EQ(paths_of(index_stamp(dir / "lone.ext")), std::vector<fs::path>{dir / "lone.ext"});  // no payload

  const auto plain = index_stamp(dir / "plain.dat");
  const auto external = index_stamp(dir / "data.dat");
  EXPECT_EQ(index_stamp(dir / "plain.dat"), plain);  // nothing changed
  // Rewriting with a different payload size must change the stamp.
  tools::write_plain_archive(dir / "plain.dat", {{.name = "a.txt", .data = bytes_of("another size")}});
  EXPECT_NE(index_stamp(dir / "plain.dat"), plain);
  // Only data.ext is rewritten here, with a payload of another name, yet the stamp taken through
  // data.dat changes.
  tools::write_external_archive(dir / "data.ext", dir / "other.dat", {{.name = "c.txt", .data = bytes_of("c")}});
  EXPECT_NE(index_stamp(dir / "data.dat"), external);  // the index changed, the payload did not

  const auto before_companion = index_stamp(dir / "plain.dat");
  // The companion is created in upper case and is still found. Its appearance alone changes the
  // plain file's stamp.
  std::ofstream(dir / "PLAIN.EXT") << "vf";
  EXPECT_NE(index_stamp(dir / "plain.dat"), before_companion);
}

// is_vf_archive finds the companion only under ".ext" and ".EXT"; VfArchive::open matches it in
// any case. c.dat is an external payload without magic, so only the companion would mark it.
TEST(VfArchiveOpen, IsVfArchiveKnowsOnlyTwoCompanionSpellings) {
  TempDir dir;
  tools::write_external_archive(dir / "a.ext", dir / "a.dat", kTwoEntries);
  tools::write_external_archive(dir / "b.EXT", dir / "b.dat", kTwoEntries);
  tools::write_external_archive(dir / "c.Ext", dir / "c.dat", kTwoEntries);
  tools::write_plain_archive(dir / "d.dat", kTwoEntries);
  testing::write_file(dir / "e.dat", bytes_of("not an archive"));
  EXPECT_TRUE(is_vf_archive(dir / "a.dat"));
  EXPECT_TRUE(is_vf_archive(dir / "b.dat"));
  EXPECT_FALSE(is_vf_archive(dir / "c.dat"));  // "Ext" is not seen here, and c.dat has no magic
  EXPECT_TRUE(VfArchive::open(dir / "c.dat").has_value());  // but opening finds it
  EXPECT_TRUE(is_vf_archive(dir / "d.dat"));
  EXPECT_FALSE(is_vf_archive(dir / "e.dat"));
  EXPECT_FALSE(is_vf_archive(dir / "missing.dat"));
}

// Only the extension's case is ignored. Asking for the file's own extension gives the file itself,
// and a missing volume gives nullopt.
TEST(VfArchiveOpen, ResolveVolumePathIgnoresCase) {
  TempDir dir;
  testing::write_file(dir / "DATA.DAT", {});
  testing::write_file(dir / "Data.001", {});
  EXPECT_EQ(resolve_volume_path(dir / "DATA.DAT", "001"), dir / "Data.001");
  EXPECT_EQ(resolve_volume_path(dir / "DATA.DAT", "dat"), dir / "DATA.DAT");
  EXPECT_EQ(resolve_volume_path(dir / "DATA.DAT", "002"), std::nullopt);
  EXPECT_EQ(resolve_volume_path(dir / "nothing.dat", "001"), std::nullopt);
}

// The trailer is a four-byte offset followed by "qz". Per the messages, the offset must leave at
// least one byte before those six bytes. tiny.exe (size 7, offset 0) passes, six.exe (size 6,
// offset 0) fails, and far.exe (size 10, offset 9) fails.
TEST(VfArchiveOpen, OpenErrors) {
  TempDir dir;
  testing::write_file(dir / "lonely.ext", bytes_of("vf"));
  testing::write_file(dir / "short.exe", bytes_of("qz"));
  testing::write_file(dir / "six.exe", {0, 0, 0, 0, 'q', 'z'});
  testing::write_file(dir / "tagless.exe", bytes_of("MZ and no trailer at all"));
  // Trailer offset size - 7: accepted, then the index has one byte.
  testing::write_file(dir / "tiny.exe", {'v', 0, 0, 0, 0, 'q', 'z'});
  testing::write_file(dir / "far.exe", {1, 2, 3, 4, 9, 0, 0, 0, 'q', 'z'});
  const auto p = [&](const char* f) { return path_text(dir / f); };
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"lonely.ext", "invalid archive format (" + p("lonely.ext") + "): external .ext index requires paired .dat payload file"},
      {"short.exe", "no embedded vf trailer found in " + p("short.exe")},
      {"six.exe", "invalid archive format (" + p("six.exe") + "): trailer offset 0 out of range for file size 6"},
      {"tagless.exe", "no embedded vf trailer found in " + p("tagless.exe")},
      {"tiny.exe", "invalid archive format (" + p("tiny.exe") + "): truncated vf header"},
      {"far.exe", "invalid archive format (" + p("far.exe") + "): trailer offset 9 out of range for file size 10"},
  };
  for (const Case& c : cases) {
    auto a = VfArchive::open(dir / c.file);
    ASSERT_FALSE(a.has_value()) << c.file;
    EXPECT_EQ(a.error().message(), c.message);
    // ChecksOnly fails with the same messages, so the checks do not depend on building entries.
    auto checked = VfArchive::open(dir / c.file, IndexDepth::ChecksOnly);
    ASSERT_FALSE(checked.has_value()) << c.file;
    EXPECT_EQ(checked.error().message(), c.message);
  }
  // A file that cannot be read is an Io error, while a file without a trailer is the separate
  // NoTrailer kind.
  auto missing = VfArchive::open(dir / "missing.dat");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ArchiveError::Kind::Io);
  auto no_trailer = VfArchive::open(dir / "short.exe");
  EXPECT_EQ(no_trailer.error().kind, ArchiveError::Kind::NoTrailer);
}

// One entry written, damaged or not, and read back: the expected bytes or message.
struct ReadCase {
  std::string label;
  VfFixtureEntry entry;
  std::string error;  // empty: success with entry.data
};

// All cases go into one plain archive in order, so case i is read back as entry i.
void check_reads(const std::vector<ReadCase>& cases, tools::VfOptions options = {}) {
  TempDir dir;
  std::vector<VfFixtureEntry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  tools::write_plain_archive(dir / "r.dat", entries, options);
  auto a = VfArchive::open(dir / "r.dat");
  ASSERT_TRUE(a.has_value()) << a.error().message();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    auto got = a->read_entry(i);
    if (cases[i].error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, cases[i].entry.data);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), cases[i].error);
    }
  }
}

std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> b, std::size_t at) {
  // Flips one bit, enough to change the CRC and usually the deflate stream.
  b[at] ^= 0x40;
  return b;
}

std::uint32_t crc(const std::vector<std::uint8_t>& b) { return entry_crc32(b); }

TEST(VfArchiveRead, CrcCoverageFollowsTheScrambleFlag) {
  // The stored forms are rebuilt here with the writer's own seed and chunk size, so the expected
  // CRCs in the messages equal what the archive holds.
  const auto data = pattern(3000, 11);
  const auto zdata = tools::zlib_compress(data);
  const auto scr = tools::scramble_payload(data, 128, 3);
  const auto zscr = tools::scramble_payload(zdata, 128, 3);
  const auto damaged_z = damaged(zdata, 10);
  // Per the messages, codes 0 and 1 check the CRC of the stored bytes, before any inflating. Once
  // the scrambled flag is set, a mismatch is reported against the decoded bytes. Code 2 with the
  // flag accepts either CRC; codes 1 and 3 with the flag accept only the decoded one.
  std::vector<ReadCase> cases = {
      {"zlib, stored CRC ok", {.name = "z1", .data = data, .compression = 0}, ""},
      {"zlib, damaged: CRC before inflating",
       {.name = "z2", .data = data, .compression = 0, .crc = crc(zdata), .stored = damaged_z},
       fmt::format("failed to extract entry 'z2': stored CRC-32 mismatch: expected {:#010x}, got {:#010x}",
                   crc(zdata), crc(damaged_z))},
      {"stored, bad CRC", {.name = "s1", .data = data, .crc = 0x1234},
       fmt::format("failed to extract entry 's1': stored CRC-32 mismatch: expected 0x00001234, got {:#010x}", crc(data))},
      {"code 2 scrambled, CRC of decoded", {.name = "d1", .data = data, .compression = 2, .scrambled = true, .chunk_size = 128, .seed = 3}, ""},
      {"code 2 scrambled, CRC of stored", {.name = "d2", .data = data, .compression = 2, .scrambled = true, .chunk_size = 128, .seed = 3, .crc = crc(scr)}, ""},
      {"code 2 scrambled, CRC of neither",
       {.name = "d3", .data = data, .compression = 2, .scrambled = true, .chunk_size = 128, .seed = 3, .crc = 7},
       fmt::format("failed to extract entry 'd3': uncompressed CRC-32 mismatch: expected 0x00000007, got {:#010x}", crc(data))},
      {"code 2 unscrambled flag: CRC of stored", {.name = "d4", .data = data, .compression = 2, .chunk_size = 128, .seed = 3}, ""},
      {"code 3 scrambled, CRC of stored is refused",
       {.name = "b1", .data = data, .compression = 3, .scrambled = true, .chunk_size = 128, .seed = 3, .crc = crc(zscr)},
       fmt::format("failed to extract entry 'b1': uncompressed CRC-32 mismatch: expected {:#010x}, got {:#010x}", crc(zscr), crc(data))},
      {"code 3 scrambled, CRC of decoded", {.name = "b2", .data = data, .compression = 3, .scrambled = true, .chunk_size = 128, .seed = 3}, ""},
      {"code 0 scrambled flag: inflated, not descrambled", {.name = "z3", .data = data, .compression = 0, .scrambled = true}, ""},
      {"code 1 scrambled flag, CRC of stored is refused",
       {.name = "s2", .data = data, .scrambled = true, .crc = 5},
       fmt::format("failed to extract entry 's2': uncompressed CRC-32 mismatch: expected 0x00000005, got {:#010x}", crc(data))},
  };
  check_reads(cases);
}

TEST(VfArchiveRead, CompressionCodesAndTheirErrors) {
  const auto data = pattern(5000, 12);
  const auto z = tools::zlib_compress(data);
  // Half a stream: inflation runs out of input.
  const auto cut = std::vector<std::uint8_t>(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
  auto corrupt = z;
  // 0x78 0x00 fails the zlib header check, since 0x7800 is not a multiple of 31.
  corrupt[0] = 0x78;
  corrupt[1] = 0x00;  // header check bits wrong
  // An empty stored body cannot hold the eight-byte scramble header. A writer-made header with
  // nothing after it decodes to empty. Flag values outside the known codes are refused by number.
  std::vector<ReadCase> cases = {
      {"empty zlib", {.name = "e0", .data = {}, .compression = 0}, ""},
      {"empty stored", {.name = "e1", .data = {}, .compression = 1}, ""},
      {"empty scrambled", {.name = "e2", .data = {}, .compression = 2, .stored = std::vector<std::uint8_t>{}},
       "failed to extract entry 'e2': scrambled entry shorter than 8-byte header (0 bytes)"},
      {"empty scrambled zlib", {.name = "e3", .data = {}, .compression = 3, .stored = std::vector<std::uint8_t>{}},
       "failed to extract entry 'e3': scrambled entry shorter than 8-byte header (0 bytes)"},
      {"header-only scrambled zlib", {.name = "e4", .data = {}, .compression = 3}, ""},
      {"unknown flag 7", {.name = "u7", .data = data, .compression = 7}, "failed to extract entry 'u7': unknown compression flag 7"},
      {"unknown flag 255", {.name = "u255", .data = data, .compression = 255}, "failed to extract entry 'u255': unknown compression flag 255"},
      {"cut zlib", {.name = "zc", .data = data, .compression = 0, .stored = cut},
       "failed to extract entry 'zc': zlib decompress failed: incomplete deflate stream"},
      {"corrupt zlib", {.name = "zx", .data = data, .compression = 0, .stored = corrupt},
       "failed to extract entry 'zx': zlib decompress failed: corrupt deflate stream"},
      {"big stored", {.name = "big", .data = pattern(300000, 13)}, ""},
      {"big zlib", {.name = "bigz", .data = pattern(3000000, 14), .compression = 0}, ""},
  };
  // Without CRC tables, so the damaged streams reach the inflater.
  check_reads(cases, {.tables = VfTables::FlagsOnly});
}

// Entry sizes follow from consecutive offsets. Entry 0 runs from 64 to 2^40 (about 1 TiB) in a
// file of a few hundred bytes. Entry 1 runs from 2^40 to UINT64_MAX - 1. Entry 2 starts at base 2
// + (UINT64_MAX - 1), which overflows. Entry 3 does not exist.
TEST(VfArchiveRead, PositionsAndOffsetsOutOfRange) {
  TempDir dir;
  const auto prefix = bytes_of("MZ");
  // Entry 0 claims 1 TiB in a small executable, entry 1 nearly 2^64 bytes; entry 2 starts
  // where base + offset overflows. None of them may allocate its claim.
  const std::uint64_t huge = 1ull << 40;
  tools::write_appended_archive(dir / "g.exe", prefix,
                                {{.name = "small"}, {.name = "huge"}, {.name = "wrap"}},
                                {.tables = VfTables::FlagsOnly,
                                 .offsets = std::vector<std::uint64_t>{64, huge, UINT64_MAX - 1, UINT64_MAX}});
  auto a = VfArchive::open(dir / "g.exe");
  ASSERT_TRUE(a.has_value()) << a.error().message();
  EXPECT_EQ(a->read_entry(0).error().message(), "I/O error: failed to fill whole buffer");
  EXPECT_EQ(a->read_entry(1).error().message(), "I/O error: failed to fill whole buffer");
  EXPECT_EQ(a->read_entry(2).error().message(), "failed to extract entry 'wrap': entry offset overflow");
  // An index past the entries is reported as not found, with a positional name.
  EXPECT_EQ(a->read_entry(3).error().message(), "file not found in VFS: entry#3");
}

// Entries across the 1 GiB and 2 GiB volume boundaries, on sparse files.
TEST(VfArchiveRead, SplitVolumes) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  const auto cross = pattern(300, 21);
  const auto high = pattern(100, 22);
  for (bool external : {false, true}) {
    SCOPED_TRACE(external ? "external index" : "plain");
    TempDir dir;
    // The first entry starts 100 bytes before 1 GiB; a sparse filler reaches past 2 GiB.
    const std::uint64_t index_size =
        external ? 0 : tools::build_vf_image({{.name = "x"}, {.name = "f"}, {.name = "h"}}, {.version = 100}, false).index.size();
    // The gap puts entry x at 1 GiB - 100, so its 300 bytes run 200 bytes into data.001. The
    // sparse filler then pushes h past 2 GiB into data.002.
    const std::uint64_t gap = kGiB - 100 - index_size;
    const std::vector<VfFixtureEntry> entries = {
        {.name = "x", .data = cross},
        {.name = "f", .sparse_size = kGiB + 50},
        {.name = "h", .data = high},
    };
    // Version 100: the gap cannot be mistaken for per-entry tables.
    const tools::VfOptions options{.version = 100, .gap = gap};
    const fs::path payload = dir / "data.dat";
    if (external) {
      tools::write_external_archive(dir / "data.ext", payload, entries, options);
    } else {
      tools::write_plain_archive(payload, entries, options);
    }
    // The payload file holds exactly the first volume; later bytes live in numbered volumes.
    ASSERT_EQ(fs::file_size(payload), kGiB);
    ASSERT_EQ(fs::file_size(dir / "data.001"), kGiB);
    auto a = VfArchive::open(payload);
    ASSERT_TRUE(a.has_value()) << a.error().message();
    EXPECT_EQ(a->entries()[0].offset + (external ? 0 : 0), kGiB - 100);
    EXPECT_EQ(a->read("x"), cross);
    EXPECT_GE(a->entries()[2].offset, 2 * kGiB);
    EXPECT_EQ(a->read("h"), high);

    // A volume whose name differs only in case is found.
    fs::rename(dir / "data.001", dir / "DATA.001");
    EXPECT_EQ(a->read("x"), cross);
    // A volume that ends early is a short read; a missing one fails to open.
    ASSERT_EQ(::truncate((dir / "DATA.001").c_str(), 10), 0);
    EXPECT_EQ(a->read("x").error().message(), "I/O error: failed to fill whole buffer");
    fs::remove(dir / "data.002");
    auto missing = a->read("h");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ArchiveError::Kind::Io);
    EXPECT_NE(missing.error().message().find("data.002"), std::string::npos) << missing.error().message();
  }
}

// ~1 MiB of deflate that would inflate to about 1 GiB of zeros.
std::vector<std::uint8_t> deflate_bomb(std::size_t compressed_target) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
  std::vector<std::uint8_t> zeros(1 << 20, 0);
  std::vector<std::uint8_t> out(compressed_target + (1 << 16));
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  while (zs.total_out < compressed_target) {
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(zeros.size());
    EXPECT_EQ(deflate(&zs, Z_NO_FLUSH), Z_OK);
  }
  zs.avail_in = 0;
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Resident-set figures of this process, in bytes (0 when unavailable).
std::uint64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  }
  return 0;
}

TEST(VfArchiveRead, InflateBombStopsAtTheCap) {
  constexpr std::uint64_t kCap = base::limits::kMaxInflatedEntryBytes;
  const auto bomb = deflate_bomb(1 << 20);
  ASSERT_GE(bomb.size(), 1u << 20);
  TempDir dir;
  tools::write_plain_archive(dir / "bomb.dat", {{.name = "bomb", .compression = 0, .stored = bomb}});
  auto a = VfArchive::open(dir / "bomb.dat");
  ASSERT_TRUE(a.has_value());

  // Peak resident memory from here on (reset the high-water mark where the kernel allows).
  bool measured = false;
  {
    // On Linux, writing "5" to clear_refs resets the peak resident size, so VmHWM afterwards
    // covers only the read below.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    measured = clear.good();
  }
  const std::uint64_t before = status_kib("VmRSS:");
  auto r = a->read("bomb");
  const std::uint64_t peak = status_kib("VmHWM:");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            fmt::format("failed to extract entry 'bomb': zlib decompress failed: inflated data exceeds the limit of {} bytes", kCap));
  // The memory bound is checked only when the reset worked and both figures were read.
  if (measured && before != 0 && peak >= before) {
    EXPECT_LT(peak - before, 2 * kCap) << "peak " << peak << " before " << before;
  }

  // Just at the cap is fine: exactly kCap bytes come back.
  std::vector<std::uint8_t> small(100, 0);
  const auto z = tools::zlib_compress(small);
  // The third argument is the inflation limit: 100 zero bytes fit a limit of 100 but not one of
  // 99.
  EXPECT_EQ(inflate_entry("s", z, 100).value(), small);
  EXPECT_EQ(inflate_entry("s", z, 99).error().message(),
            "failed to extract entry 's': zlib decompress failed: inflated data exceeds the limit of 99 bytes");
}

}  // namespace
}  // namespace brv::archive
