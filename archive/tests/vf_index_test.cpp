// The index reader: every version and table combination in every layout read back byte-exact,
// the keystreams checked against hand-built bytes, the room rule, duplicates and the format
// errors.
#include <gtest/gtest.h>

#include <array>

#include <fmt/format.h>

#include "archive_test_util.h"
#include "brenvoria/archive/format_constants.h"
#include "brenvoria/archive/names.h"
#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/tools/archive_writer.h"

namespace brv::archive {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::pattern;
using testing::TempDir;
using tools::VfFixtureEntry;
using tools::VfOptions;
using tools::VfTables;

enum class Layout { Plain, Appended, External };

// Writes the entries with the writer for the given layout, then opens the result with
// VfArchive::open. In the External layout the writer puts the index in data.ext and the data in
// data.dat, but the opened path is still data.dat, so the reader is handed the data file and not
// the index file.
std::expected<VfArchive, ArchiveError> write_and_open(const TempDir& dir, Layout layout,
                                                      const std::vector<VfFixtureEntry>& entries,
                                                      const VfOptions& options) {
  switch (layout) {
    case Layout::Plain:
      tools::write_plain_archive(dir / "data.dat", entries, options);
      return VfArchive::open(dir / "data.dat");
    case Layout::Appended: {
      const auto prefix = bytes_of("MZ fake executable body");
      tools::write_appended_archive(dir / "game.exe", prefix, entries, options);
      return VfArchive::open(dir / "game.exe");
    }
    case Layout::External:
      tools::write_external_archive(dir / "data.ext", dir / "data.dat", entries, options);
      return VfArchive::open(dir / "data.dat");
  }
  // Reached only if `layout` holds a value outside the three enumerators; returning an I/O error
  // keeps every path of the function returning.
  return std::unexpected(ArchiveError::io("bad layout"));
}

// Entries of every compression code the version can express; scrambled flags only where the
// index can carry them.
std::vector<VfFixtureEntry> entries_for(std::uint32_t version, VfTables tables) {
  // Version 101 and later carry per-entry tables (compression flags, CRCs, scramble flags); below
  // that only code 1 and empty data are written.
  const bool wide = version >= 101;
  // Scramble flags need a version above 101 and the scramble table written. For example, version
  // 101 with CrcAndScramble leaves this false, so no entry is marked scrambled.
  const bool scramble_table = wide && version != 101 && tables == VfTables::CrcAndScramble;
  std::vector<VfFixtureEntry> out;
  out.push_back({.name = "script/start.qrx", .data = pattern(3000, 1), .compression = 1});
  // An empty entry has equal start and end offsets, which gives a zero size the reader must
  // accept.
  out.push_back({.name = "Empty.txt", .data = {}, .compression = 1});
  if (wide) {
    out.push_back({.name = "cg\\Title.PNG", .data = pattern(20000, 2), .compression = 0});
    // 5000 bytes in 512-byte chunks gives nine full chunks and a last one of 392 bytes (5000 - 9 *
    // 512), so a partial final chunk is read back.
    out.push_back({.name = "bgm/a.ogg", .data = pattern(5000, 3), .compression = 2, .chunk_size = 512, .seed = 5});
    // 7000 is exactly 70 chunks of 100, the case with no partial chunk.
    out.push_back({.name = "bgm/b.ogg", .data = pattern(7000, 4), .compression = 3, .chunk_size = 100, .seed = 0});
    out.push_back({.name = "z/empty-zlib", .data = {}, .compression = 0});
    if (scramble_table) {
      // One scrambled entry per compression code, so scrambling is checked together with every
      // code.
      out.push_back({.name = "s/stored-scrambled", .data = pattern(100, 5), .compression = 1, .scrambled = true});
      out.push_back({.name = "s/zlib-scrambled", .data = pattern(4000, 6), .compression = 0, .scrambled = true});
      out.push_back({.name = "s/desc", .data = pattern(4000, 7), .compression = 2, .scrambled = true, .chunk_size = 64});
      // 9000 bytes in 33-byte chunks gives 272 full chunks and a last one of 24 bytes.
      out.push_back({.name = "s/both", .data = pattern(9000, 8), .compression = 3, .scrambled = true, .chunk_size = 33});
    }
  }
  return out;
}

TEST(VfIndex, EveryVersionTableAndLayoutReadsBackByteExact) {
  // The list covers both sides of the 100/101 boundary and a value with bit 31 set. The test
  // expects 0x80000000u to act as a wide version (has_crc set), which holds only if the version is
  // compared as unsigned.
  const std::uint32_t versions[] = {0, 99, 100, 101, 102, 500, 0x80000000u};
  const VfTables tables[] = {VfTables::FlagsOnly, VfTables::Crc, VfTables::CrcAndScramble};
  const Layout layouts[] = {Layout::Plain, Layout::Appended, Layout::External};
  for (std::uint32_t version : versions) {
    for (VfTables t : tables) {
      // Versions below 101 have no room for CRC or scramble tables, so only FlagsOnly is written
      // for them.
      if (version < 101 && t != VfTables::FlagsOnly) continue;  // no per-entry tables at all
      for (Layout layout : layouts) {
        SCOPED_TRACE(::testing::Message() << "version " << version << " tables " << static_cast<int>(t) << " layout "
                                          << static_cast<int>(layout));
        TempDir dir;
        const auto entries = entries_for(version, t);
        auto archive = write_and_open(dir, layout, entries, {.version = version, .tables = t});
        ASSERT_TRUE(archive.has_value()) << archive.error().message();
        ASSERT_EQ(archive->entries().size(), entries.size());
        const bool wide = version >= 101;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          const VfEntry& e = archive->entries()[i];
          // With no gap and no trailing bytes, CRCs are present exactly when a CRC table was
          // written, and only for wide versions.
          EXPECT_EQ(e.has_crc, wide && t != VfTables::FlagsOnly);
          EXPECT_EQ(e.scrambled, entries[i].scrambled);
          EXPECT_EQ(e.compression, entries[i].compression);
          const auto bytes = archive->read_entry(i);
          ASSERT_TRUE(bytes.has_value()) << entries[i].name << ": " << bytes.error().message();
          EXPECT_EQ(*bytes, entries[i].data) << entries[i].name;
        }
        // All fixture names are ASCII, and the test expects ASCII-only names to be reported as
        // ShiftJis.
        EXPECT_EQ(archive->name_encoding(), base::TextEncoding::ShiftJis);
        // lookup_key folds case and normalises the path, so this mixed-case spelling must find
        // entry 0, "script/start.qrx".
        const auto by_name = archive->read(lookup_key("SCRIPT/Start.qrx"));
        ASSERT_TRUE(by_name.has_value());
        EXPECT_EQ(*by_name, entries[0].data);
      }
    }
  }
}


// Index bytes built by hand from the keystream definitions (not by the writer).
struct HandIndex {
  // Index image in little-endian byte order, as the u32 and u64 helpers append it.
  std::vector<std::uint8_t> bytes;
  // Set when any offset key had bit 31 set, so the test can prove that the sign-extension branch
  // ran.
  bool state_with_bit31 = false;

  // Appends the low byte first; 0x01020304 becomes 04 03 02 01.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Builds the header ('v', 'f', version, count), then each name as a length plus masked bytes,
  // then the masked offset table. `offsets` holds one more value than `names`: the end of the last
  // entry.
  HandIndex(std::uint32_t version, const std::vector<std::string>& names, const std::vector<std::uint64_t>& offsets) {
    bytes = {'v', 'f'};
    u32(version);
    u32(static_cast<std::uint32_t>(names.size()));
    // The key is not reset between names, so each name's mask depends on every character before
    // it, and an empty name advances the key by no steps.
    std::uint8_t key = format::kNameKeyInit;  // one stream over the whole table
    for (const auto& n : names) {
      u32(static_cast<std::uint32_t>(n.size()));
      for (char c : n) {
        // The key is advanced before each byte is masked, so even the first character uses an
        // already-stepped key.
        key = static_cast<std::uint8_t>(key * format::kNameKeyMul + format::kNameKeyAdd);
        bytes.push_back(static_cast<std::uint8_t>(c) ^ key);
      }
    }
    // The offset state advances once per offset, names and end offset alike, independent of the
    // name key.
    std::uint32_t state = format::kOffsetKeyInit;
    for (std::uint64_t off : offsets) {
      state = state * format::kOffsetKeyMul + format::kOffsetKeyAdd;
      if (version >= 101) {
        // A state with bit 31 set is sign-extended to 64 bits. For example, 0x80000001 becomes
        // 0xFFFFFFFF80000001 before it is XORed with the 64-bit offset.
        const std::uint64_t wide = (state & 0x80000000u) ? (0xFFFFFFFF00000000ull | state) : state;
        state_with_bit31 |= (state & 0x80000000u) != 0;
        u64(off ^ wide);
      } else {
        // Old versions store 32-bit offsets masked with the 32-bit state as it stands.
        u32(static_cast<std::uint32_t>(off) ^ state);
      }
    }
  }
};

TEST(VfIndex, KeystreamsRunAcrossNamesAndSkipEmptyNames) {
  // The names cover the cases that matter: an empty name (no key step), an embedded NUL with
  // length 4 (the key still steps four times), and backslashes with ".." for normalisation.
  const std::vector<std::string> names = {"ab", "", std::string("x\0yz", 4), "c", "A\\B\\..\\d.PNG"};
  // Sizes are differences of neighbouring offsets: 3-0=3, 3-3=0, 10-3=7, 12-10=2, 20-12=8.
  const std::vector<std::uint64_t> offsets = {0, 3, 3, 10, 12, 20};
  for (std::uint32_t version : {100u, 101u, 102u}) {
    SCOPED_TRACE(version);
    HandIndex idx(version, names, offsets);
    if (version >= 101) {
      // One compression flag byte per entry and nothing more, so the room left is too small for
      // CRCs; has_crc must therefore stay false.
      for (std::uint32_t e = 0; e < names.size(); ++e) idx.bytes.push_back(1);  // compression flags
      EXPECT_TRUE(idx.state_with_bit31) << "no offset exercised the sign extension";
    }
    auto a = VfArchive::read_index_from_buffer(idx.bytes, "i.ext", "i.dat");
    ASSERT_TRUE(a.has_value()) << a.error().message();
    std::vector<std::string> got;
    std::vector<std::uint64_t> sizes;
    for (const auto& e : a->entries()) {
      got.emplace_back(e.name);
      sizes.push_back(e.size);
      EXPECT_FALSE(e.has_crc);
    }
    // The name with an embedded NUL is cut to "x". "A\\B\\..\\d.PNG" becomes "A/d.PNG":
    // backslashes turn to slashes and ".." drops "B", with the case kept.
    EXPECT_EQ(got, (std::vector<std::string>{"ab", "", "x", "c", "A/d.PNG"}));
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{3, 0, 7, 2, 8}));
    // Entry 3's offset decodes to its plain value 10, which shows the state stream stayed in step
    // through the empty name.
    EXPECT_EQ(a->entries()[3].offset, 10u);
  }
}

// The bytes are: magic, version 99, count 1, name length 3, "abc", then start 5 and end 9. They
// are stored unmasked, giving size 4. With no flags table, the compression code is expected to be
// 1.
TEST(VfIndex, OldVersionsHaveNoKeystream) {
  // Version 99: names and offsets as stored.
  std::vector<std::uint8_t> b = {'v', 'f', 99, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 5, 0, 0, 0, 9, 0, 0, 0};
  auto a = VfArchive::read_index_from_buffer(b, "i.ext", "i.dat");
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_EQ(a->entries().size(), 1u);
  EXPECT_EQ(a->entries()[0].name, "abc");
  EXPECT_EQ(a->entries()[0].offset, 5u);
  EXPECT_EQ(a->entries()[0].size, 4u);
  EXPECT_EQ(a->entries()[0].compression, 1);
}

// R is the number of bytes from the end of the offset table to E. With c = 3, the cases read: 26
// bytes gives no CRC, 27 gives CRC, 29 gives CRC without scramble flags, and 30 gives scramble
// flags too (version 102 only).
TEST(VfIndex, RoomRuleDecidesThePerEntryTables) {
  constexpr std::uint64_t kCount = 3;
  struct Case {
    std::uint32_t version;
    VfTables tables;
    std::uint64_t extra;  // gap before the first entry (in-file index) or bytes after an index file
    bool crc;
    bool scrambled;  // entry 0 was written with scramble flag 1
  };
  // Each case picks the bytes the table writes plus `extra`. FlagsOnly writes c bytes, Crc writes
  // 9c, and CrcAndScramble writes 10c; that is how each R in the comments is reached.
  const Case cases[] = {
      {102, VfTables::FlagsOnly, 8 * kCount - 1, false, false},  // R = 9c - 1
      {102, VfTables::FlagsOnly, 8 * kCount, true, false},       // R = 9c: reserved + CRC read from the gap
      {102, VfTables::Crc, kCount - 1, true, false},              // R = 10c - 1
      {102, VfTables::CrcAndScramble, 0, true, true},             // R = 10c
      {101, VfTables::CrcAndScramble, 0, true, false},            // 101: never scramble flags
      {101, VfTables::CrcAndScramble, 1000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " extra " << c.extra);
    std::vector<VfFixtureEntry> entries(kCount);
    for (std::uint64_t i = 0; i < kCount; ++i) entries[i] = {.name = fmt::format("e{}", i), .data = pattern(10, 9)};
    // Entry 0 is always marked scrambled, but only a case whose room reaches 10c, on version 102,
    // may report it.
    entries[0].scrambled = true;
    // In a file: E is the first offset, so the gap adds to the room.
    TempDir dir;
    tools::write_plain_archive(dir / "a.bin", entries, {.version = c.version, .tables = c.tables, .gap = c.extra});
    auto in_file = VfArchive::open(dir / "a.bin");
    ASSERT_TRUE(in_file.has_value()) << in_file.error().message();
    // In an index file: E is the file's length, so trailing bytes add to the room.
    auto image = tools::build_vf_image(entries, {.version = c.version, .tables = c.tables}, true);
    image.index.resize(image.index.size() + c.extra, 0);
    auto in_buffer = VfArchive::read_index_from_buffer(image.index, "x.ext", "x.dat");
    ASSERT_TRUE(in_buffer.has_value()) << in_buffer.error().message();
    // The in-file and index-file readings must reach the same decision for every case.
    for (const VfArchive* a : {&*in_file, &*in_buffer}) {
      EXPECT_EQ(a->entries()[0].has_crc, c.crc);
      EXPECT_EQ(a->entries()[0].scrambled, c.scrambled);
      // Entry 1 was written unscrambled; this catches a scramble flag read at the wrong position.
      EXPECT_FALSE(a->entries()[1].scrambled);
    }
  }
}

TEST(VfIndex, FirstDuplicateWinsButAllAreListed) {
  TempDir dir;
  // "Dup.png" and "dup.PNG" share a key, and so do "a\\b.png" and "a/b.png"; for each pair the
  // earlier entry should win lookups.
  const std::vector<VfFixtureEntry> entries = {
      {.name = "Dup.png", .data = bytes_of("first")},
      {.name = "dup.PNG", .data = bytes_of("second")},
      {.name = "a\\b.png", .data = bytes_of("third")},
      {.name = "a/b.png", .data = bytes_of("fourth")},
  };
  tools::write_plain_archive(dir / "d.dat", entries);
  auto a = VfArchive::open(dir / "d.dat");
  ASSERT_TRUE(a.has_value()) << a.error().message();
  // The listing keeps every entry, duplicates included, in index order and with the stored case.
  const auto listed = a->list();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].name, "dup.PNG");
  // The backslash name is listed in its normalised form, identical to entry 3.
  EXPECT_EQ(listed[2].name, "a/b.png");
  EXPECT_EQ(listed[3].name, "a/b.png");
  // "first" is 5 bytes, so the reported size and the stored size are both 5.
  EXPECT_EQ(listed[0].size, std::optional<std::uint64_t>(5));
  EXPECT_EQ(listed[0].stored_size, 5u);
  EXPECT_EQ(listed[0].source, path_text(dir / "d.dat"));
  EXPECT_EQ(a->read("dup.png"), bytes_of("first"));
  EXPECT_EQ(a->read("a/b.png"), bytes_of("third"));
  // contains takes an already-folded key, so this mixed-case spelling misses.
  EXPECT_FALSE(a->contains("Dup.png"));  // keys are compared as given: lower-cased by the caller
  EXPECT_EQ(a->read("nope").error().message(), "file not found in VFS: nope");
}

TEST(VfIndex, NameEncodingIsDetectedFromTheNames) {
  struct Case {
    std::string raw;
    base::TextEncoding encoding;
    std::string name;
  };
  // The UTF-8 name is kept as is. The Shift-JIS bytes are converted, so the entry name comes back
  // as UTF-8.
  const Case cases[] = {
      {"\xC3\xA9t\xC3\xA9.png", base::TextEncoding::Utf8, "\xC3\xA9t\xC3\xA9.png"},
      {"\x82\xA0.png", base::TextEncoding::ShiftJis, "\xE3\x81\x82.png"},  // hiragana a
  };
  for (const Case& c : cases) {
    // Default options with an empty entry; only the name matters here.
    auto image = tools::build_vf_image({{.name = c.raw, .data = {}}}, {}, true);
    auto a = VfArchive::read_index_from_buffer(image.index, "x.ext", "x.dat");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->name_encoding(), c.encoding);
    EXPECT_EQ(a->entries()[0].name, c.name);
  }
}

TEST(VfIndex, EmptyIndexes) {
  for (std::uint32_t version : {0u, 100u, 101u, 102u}) {
    auto image = tools::build_vf_image({}, {.version = version}, true);
    // Every empty index is 10 header bytes plus the single end offset: 8 bytes for wide versions
    // and 4 for old ones, so 18 and 14.
    EXPECT_EQ(image.index.size(), 10u + (version >= 101 ? 8u : 4u));
    auto a = VfArchive::read_index_from_buffer(image.index, "x.ext", "x.dat");
    ASSERT_TRUE(a.has_value()) << a.error().message();
    EXPECT_TRUE(a->entries().empty());
    // With no names to inspect, the encoding falls back to ShiftJis.
    EXPECT_EQ(a->name_encoding(), base::TextEncoding::ShiftJis);
  }
}

TEST(VfIndex, FormatErrors) {
  const std::string kPath = "/games/x/data.ext";
  auto image = tools::build_vf_image({{.name = "a", .data = bytes_of("abc")}, {.name = "bb", .data = {}}},
                                     {.version = 0, .offsets = std::vector<std::uint64_t>{100, 50, 60}}, true);
  auto big_count = tools::build_vf_image({}, {.version = 0}, true).index;
  // Bytes 6 to 9 are the little-endian entry count, so it becomes 0xFFFFFFFF with nothing after
  // it.
  big_count[6] = big_count[7] = big_count[8] = big_count[9] = 0xFF;  // 4294967295 entries, no data
  // A name length of 0xFFFFFFFF followed by a single byte of name.
  std::vector<std::uint8_t> huge_name = {'v', 'f', 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
  auto cut_offsets = tools::build_vf_image({{.name = "a", .data = {}}}, {.version = 102}, true).index;
  // 10 header bytes, then 4 for the length and 1 for "a", then 12 of the 16 bytes that the two
  // 64-bit offsets need.
  cut_offsets.resize(10 + 5 + 12);
  auto cut_flags = tools::build_vf_image({{.name = "a", .data = {}}}, {.version = 102}, true).index;
  // The offsets are complete, but the one-byte flags table is cut off.
  cut_flags.resize(10 + 5 + 16);
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // The test expects each truncation past the header to report this single short-read message,
  // whatever field ran out.
  const std::string io_short = "I/O error: failed to fill whole buffer";
  // The header needs 10 bytes, so both the empty input and the 9-byte input fail as truncated. The
  // wrong magic is reported as its two byte values in decimal.
  const Case cases[] = {
      {{}, "invalid archive format (/games/x/data.ext): truncated vf header"},
      {{'v', 'f', 0, 0, 0, 0, 0, 0, 0}, "invalid archive format (/games/x/data.ext): truncated vf header"},
      {{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0}, "invalid archive format (/games/x/data.ext): invalid vf magic: [80, 75]"},
      {image.index,
       "invalid archive format (/games/x/data.ext): invalid negative entry size for 'a': start=100, end=50"},
      {big_count, io_short},
      {huge_name, io_short},
      {cut_offsets, io_short},
      {cut_flags, io_short},
  };
  for (const Case& c : cases) {
    auto a = VfArchive::read_index_from_buffer(c.bytes, kPath, "/games/x/data.dat");
    ASSERT_FALSE(a.has_value()) << c.message;
    EXPECT_EQ(a.error().message(), c.message);
    // Reading only for the checks fails the same way.
    auto checked = VfArchive::read_index_from_buffer(c.bytes, kPath, "/games/x/data.dat", IndexDepth::ChecksOnly);
    ASSERT_FALSE(checked.has_value()) << c.message;
    EXPECT_EQ(checked.error().message(), c.message);
  }
}

TEST(VfIndex, UnreadableIndexFileIsATruncatedHeader) {
  TempDir dir;
  fs::create_directory(dir / "dir.dat");
  // The path is a directory, so nothing can be read from it; the test expects this to be reported
  // as a truncated header rather than as an I/O error.
  auto a = VfArchive::read_index(dir / "dir.dat", 0, ArchiveLayout::Plain);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().message(), "invalid archive format (" + path_text(dir / "dir.dat") + "): truncated vf header");
}

// Every name is checked against the full decoder (decode, normalise, lower-case with the full
// mapping): ASCII names take the short path, the others the decoder, and both must agree.
TEST(VfIndex, NamesAndKeysMatchTheFullDecoder) {
  std::string every_ascii;
  // Bytes 1 to 0x7F: every ASCII character except NUL in one name.
  for (int c = 1; c < 0x80; ++c) every_ascii.push_back(static_cast<char>(c));
  // Besides path forms with "..", "." and doubled slashes, "mixed/case.png" shares a key with the
  // earlier "MiXeD/Case.Png", so find must return the earlier index.
  const std::vector<std::string> common = {
      every_ascii,      "A\\B\\..\\d.PNG", "./x//Y/",        "..\\..\\Up.TXT", std::string("ab\0CD", 5),
      "MiXeD/Case.Png", "lower/only.png",   "mixed/case.png",
  };
  // Names of one encoding, which the reader guesses from them.
  const std::vector<std::pair<std::vector<std::string>, base::TextEncoding>> groups = {
      {{"\xC3\xA9t\xC3\xA9.png", "\xCE\xA3.png", "\xCF\x83.png", "\xC4\xB0stanbul.PNG",
        "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3/X.png"},
       base::TextEncoding::Utf8},
      {{"\x82\xA0.png", "\x83\x41/\x82\xA0.PNG", std::string("\xFF\xFE" "A\0b\0", 6)}, base::TextEncoding::ShiftJis},
  };
  // Each group puts its non-ASCII names next to the ASCII common ones, so the encoding guess rests
  // on the non-ASCII names.
  for (const auto& [names, encoding] : groups) {
    std::vector<VfFixtureEntry> entries;
    for (const std::string& n : names) entries.push_back({.name = n});
    for (const std::string& n : common) entries.push_back({.name = n});
    auto image = tools::build_vf_image(entries, {}, true);
    auto a = VfArchive::read_index_from_buffer(image.index, "x.ext", "x.dat");
    ASSERT_TRUE(a.has_value()) << a.error().message();
    ASSERT_EQ(a->name_encoding(), encoding);
    ASSERT_EQ(a->entries().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The reference path decodes with the group's encoding, then normalises; the reader's name
      // must match it byte for byte.
      const std::string want = normalize_vfs_path(base::decode_entry_name(entries[i].name, encoding));
      EXPECT_EQ(a->entries()[i].name, want) << i;
      // The key finds the first entry that has it.
      std::size_t first = 0;
      while (lookup_key(a->entries()[first].name) != lookup_key(want)) ++first;
      EXPECT_EQ(a->find(lookup_key(want)), std::optional<std::size_t>(first)) << i;
    }
    EXPECT_FALSE(a->find("MiXeD/Case.Png"));  // keys are compared as given
    EXPECT_FALSE(a->find("nope"));
  }
}

// An index larger than one read, with names longer than the reader expects at first, reads
// from a file exactly as from bytes in memory.
TEST(VfIndex, LargeIndexFromAFileReadsAsFromMemory) {
  std::vector<VfFixtureEntry> entries(3000);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Directory i % 7, then i % 300 letters 'n'; for example, i = 299 gives 299 of them. The "-i"
    // suffix makes every name unique.
    entries[i].name = fmt::format("Dir{}/{}-{}.png", i % 7, std::string(i % 300, 'n'), i);
    // The one data byte is i truncated to 8 bits; for example, 2999 gives 183.
    entries[i].data = {static_cast<std::uint8_t>(i)};
  }
  TempDir dir;
  tools::write_plain_archive(dir / "big.dat", entries);
  auto from_file = VfArchive::open(dir / "big.dat");
  ASSERT_TRUE(from_file.has_value()) << from_file.error().message();
  auto image = tools::build_vf_image(entries, {}, true);
  // The index must exceed 256 KiB, so building it takes more than one read.
  ASSERT_GT(image.index.size(), 256u * 1024);
  auto from_memory = VfArchive::read_index_from_buffer(image.index, "x.ext", "x.dat");
  ASSERT_TRUE(from_memory.has_value()) << from_memory.error().message();
  ASSERT_EQ(from_file->entries().size(), entries.size());
  ASSERT_EQ(from_memory->entries().size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(from_file->entries()[i].name, from_memory->entries()[i].name);
    EXPECT_EQ(from_file->entries()[i].size, 1u);
    // Names are unique, so each key finds its own index.
    EXPECT_EQ(from_file->find(lookup_key(entries[i].name)), std::optional<std::size_t>(i));
  }
  EXPECT_EQ(from_file->read(lookup_key(entries[2999].name)), std::vector<std::uint8_t>{static_cast<std::uint8_t>(2999)});
  // A copy shares the names and finds the same entries after the original is gone.
  std::optional<VfArchive> copy(*from_file);
  from_file = std::unexpected(ArchiveError::io("gone"));
  EXPECT_EQ(copy->entries()[5].name, entries[5].name);
  EXPECT_EQ(copy->find(lookup_key(entries[5].name)), std::optional<std::size_t>(5));
}

}  // namespace
}  // namespace brv::archive
