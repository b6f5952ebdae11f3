// Cursors from executables: windres-made 32- and 64-bit executables, candidate choice in a
// game directory, and hand-built PE files for the group rules and hostile resource trees.
#include "brenvoria/formats/exe_cursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/tools/formats_bytes.h"

namespace brv::formats {
namespace {

using base::Bytes;
using tools::FormatsByteWriter;
namespace fs = std::filesystem;

// Reads a committed file from the images test data; a missing file fails the test here but still
// returns empty bytes, so the caller's own checks then report against that empty input.
Bytes read_fixture(const std::string& name) {
  std::ifstream in(fs::path(BRV_FORMATS_TEST_DATA) / "images" / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes little-endian in place with no bounds check, so the caller must have sized `b` to hold
// `at + 4` bytes (`at + 2` for put16).
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The resource section is mapped at this virtual address and stored at this file offset, directly
// after the zero-filled header block that make_pe builds.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionRaw = 0x200;

// A PE file with one resource section laid out as type -> name -> language -> data. When
// `section` is given it replaces the generated resource section bytes.
Bytes make_pe(const std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, Bytes>>>& resources, bool pe64,
              const Bytes* section = nullptr) {
  // Generated layout: root directory (16-byte header, 8 per type), one directory per type (16 plus
  // 8 per name), one 24-byte language directory per name, one 16-byte data entry per name, then
  // the blobs padded to 4. One type with two names gives dirs 56, lang_at 56, entry_at 104,
  // blob_at 136.
  Bytes rsrc;
  if (section != nullptr) {
    rsrc = *section;
  } else {
    std::size_t dirs = 16 + 8 * resources.size();
    std::size_t names = 0;
    for (const auto& [type, list] : resources) {
      dirs += 16 + 8 * list.size();
      names += list.size();
    }
    const std::size_t lang_at = dirs;
    const std::size_t entry_at = lang_at + names * 24;
    std::size_t blob_at = entry_at + names * 16;
    std::size_t total = blob_at;
    for (const auto& [type, list] : resources) {
      for (const auto& item : list) total += (item.second.size() + 3) / 4 * 4;
    }
    rsrc.assign(total, 0);
    // Offset 14 of a directory header is its count of ID entries; the named-entry count before it
    // stays zero.
    put16(rsrc, 14, static_cast<std::uint16_t>(resources.size()));
    std::size_t next_dir = 16 + 8 * resources.size();
    std::size_t n = 0;
    std::size_t t = 0;
    for (const auto& [type, list] : resources) {
      put32(rsrc, 16 + t * 8, type);
      // The high bit marks the offset as a subdirectory rather than a data entry.
      put32(rsrc, 16 + t * 8 + 4, 0x8000'0000u | static_cast<std::uint32_t>(next_dir));
      const std::size_t dir = next_dir;
      next_dir += 16 + 8 * list.size();
      put16(rsrc, dir + 14, static_cast<std::uint16_t>(list.size()));
      for (std::size_t i = 0; i < list.size(); ++i, ++n) {
        const std::size_t lang = lang_at + n * 24;
        const std::size_t entry = entry_at + n * 16;
        put32(rsrc, dir + 16 + i * 8, list[i].first);
        put32(rsrc, dir + 16 + i * 8 + 4, 0x8000'0000u | static_cast<std::uint32_t>(lang));
        put16(rsrc, lang + 14, 1);
        put32(rsrc, lang + 16, 1033);
        // Without the high bit this language entry points at a leaf data entry.
        put32(rsrc, lang + 20, static_cast<std::uint32_t>(entry));
        // A data entry holds an address relative to the image, not to the section, so the
        // section's virtual address is added.
        put32(rsrc, entry, kSectionRva + static_cast<std::uint32_t>(blob_at));
        put32(rsrc, entry + 4, static_cast<std::uint32_t>(list[i].second.size()));
        std::copy(list[i].second.begin(), list[i].second.end(), rsrc.begin() + static_cast<std::ptrdiff_t>(blob_at));
        // Blobs start on 4-byte boundaries, matching the rounding used to size `total`.
        blob_at += (list[i].second.size() + 3) / 4 * 4;
      }
      ++t;
    }
  }
  // The PE signature sits at 0x40, the offset stored at 0x3C of the MZ header.
  const std::uint32_t e = 0x40;
  // Optional header size differs between PE32 and PE32+ because PE32+ has wider fields before the
  // data directories.
  const std::uint16_t opt = pe64 ? 0xF0 : 0xE0;
  Bytes b(kSectionRaw, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, e);
  b[e] = 'P';
  b[e + 1] = 'E';
  put16(b, e + 6, 1);
  put16(b, e + 20, opt);
  put16(b, e + 24, pe64 ? 0x20B : 0x10B);
  // Data directory 2 (resources): 24 bytes of signature and file header, then 96 (PE32) or 112
  // (PE32+) bytes before the directories, plus 16 for entry 2, giving 136 or 152.
  const std::size_t dir = e + (pe64 ? 152 : 136);
  put32(b, dir, kSectionRva);
  put32(b, dir + 4, static_cast<std::uint32_t>(rsrc.size()));
  // The single section header follows the optional header: virtual size, virtual address, raw size
  // and raw offset; its name stays zero.
  const std::size_t sec = e + 24 + opt;
  put32(b, sec + 8, static_cast<std::uint32_t>(rsrc.size()));
  put32(b, sec + 12, kSectionRva);
  put32(b, sec + 16, static_cast<std::uint32_t>(rsrc.size()));
  put32(b, sec + 20, kSectionRaw);
  // `b` is exactly kSectionRaw bytes long here, so the section data lands at the file offset the
  // header declares.
  b.insert(b.end(), rsrc.begin(), rsrc.end());
  return b;
}

// A 2 x 2 24-bit bitmap whose top-left pixel has the given red value.
Bytes dib(std::uint8_t red) {
  // Header height 4 covers two rows of colour plus the mask convention; the rows are 6 bytes
  // padded to 8, stored bottom row first, each pixel blue, green, red, so `red` lands in the
  // top-left pixel. No mask rows follow.
  FormatsByteWriter w;
  w.u32(40).i32(2).i32(4).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  w.raw(Bytes{0, 0, 9, 0, 0, 9, 0, 0, 0, 0, red, 0, 0, 9, 0, 0});
  return w.take();
}

// A cursor image resource is the hotspot pair followed by the bitmap.
Bytes cursor_image(std::uint16_t hx, std::uint16_t hy, const Bytes& image) {
  FormatsByteWriter w;
  w.u16(hx).u16(hy).raw(image);
  return w.take();
}

// Cursor group directory: reserved 0, type 2, count, then per entry width 2, the given height,
// planes 1, 24 bits, byte count 0 and the image resource ID.
Bytes group(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& id_and_height) {
  FormatsByteWriter w;
  w.u16(0).u16(2).u16(static_cast<std::uint16_t>(id_and_height.size()));
  for (const auto& [id, height] : id_and_height) w.u16(2).u16(height).u16(1).u16(24).u32(0).u16(id);
  return w.take();
}

TEST(ExeCursor, WindresExecutables) {
  for (const char* name : {"cursor64.exe", "cursor32.exe"}) {
    SCOPED_TRACE(name);
    const auto cursors = load_exe_cursors(read_fixture(name));
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_TRUE(cursors[0].numeric_id);
    EXPECT_EQ(cursors[0].id, 100u);
    ASSERT_EQ(cursors[0].frames.size(), 1u);
    const CursorFrame& f = cursors[0].frames[0];
    EXPECT_EQ(f.width, 16u);
    EXPECT_EQ(f.height, 16u);
    EXPECT_EQ(f.hotspot_x, 3u);
    EXPECT_EQ(f.hotspot_y, 2u);
    EXPECT_EQ(f.pixels, read_fixture("cursor16.rgba"));
  }
  // The animated resource in this executable has two frames with different display times.
  const auto ani = load_exe_cursors(read_fixture("ani64.exe"));
  ASSERT_EQ(ani.size(), 1u);
  EXPECT_EQ(ani[0].id, 200u);
  ASSERT_EQ(ani[0].frames.size(), 2u);
  EXPECT_EQ(ani[0].frames[0].delay_ms, 100u);
  EXPECT_EQ(ani[0].frames[1].delay_ms, 500u);
}

TEST(ExeCursor, GroupRules) {
  // The first entry names a missing image, the second decodes; groups come before animations.
  const auto cursors = load_exe_cursors(make_pe(
      {{1, {{7, cursor_image(1, 0, dib(42))}}},
       {12, {{5, group({{9, 4}, {7, 4}})}}},
       {21, {{6, read_fixture("anim.ani")}}}},
      false));
  // Image ID 9 does not exist, so only image 7 contributes; the hotspot (1, 0) comes from that
  // image's resource prefix.
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(cursors[0].id, 5u);
  ASSERT_EQ(cursors[0].frames.size(), 1u);
  EXPECT_EQ(cursors[0].frames[0].pixels[0], 42);
  EXPECT_EQ(cursors[0].frames[0].hotspot_x, 1u);
  EXPECT_EQ(cursors[1].id, 6u);
  EXPECT_EQ(cursors[1].frames.size(), 2u);

  // A header height of 0 takes the fallback: stored height 4 gives 2 rows, stored height 1 one.
  Bytes zero_height = dib(42);
  // Offset 8 of the bitmap header is its height.
  put32(zero_height, 8, 0);
  for (const auto& [stored, rows] : {std::pair<std::uint16_t, std::uint32_t>{4, 2}, {1, 1}}) {
    const auto c = load_exe_cursors(make_pe({{1, {{7, cursor_image(0, 0, zero_height)}}}, {12, {{5, group({{7, stored}})}}}}, true));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].frames[0].height, rows);
  }
  // Empty resource data is ignored: the empty animated cursor gives nothing, the group still decodes.
  const auto with_empty = load_exe_cursors(
      make_pe({{1, {{7, cursor_image(0, 0, dib(42))}}}, {12, {{5, group({{7, 4}})}}}, {21, {{6, Bytes{}}}}}, true));
  ASSERT_EQ(with_empty.size(), 1u);
  EXPECT_EQ(with_empty[0].id, 5u);
  // A group whose only image does not decode gives nothing.
  EXPECT_TRUE(load_exe_cursors(make_pe({{1, {{7, cursor_image(0, 0, Bytes{1, 2, 3})}}}, {12, {{5, group({{7, 4}})}}}}, true)).empty());
}

TEST(ExeCursor, NotAnExecutable) {
  EXPECT_TRUE(load_exe_cursors(Bytes{}).empty());
  EXPECT_TRUE(load_exe_cursors(Bytes(64, 'M')).empty());
  Bytes pe = make_pe({{12, {{5, group({{7, 4}})}}}}, false);
  put16(pe, 0x40 + 24, 0x107);  // unknown optional-header magic
  EXPECT_TRUE(load_exe_cursors(pe).empty());
  // Truncated anywhere, nothing breaks.
  const Bytes good = make_pe({{1, {{7, cursor_image(1, 0, dib(42))}}}, {12, {{5, group({{7, 4}})}}}}, false);
  // Prefixes in steps of 7 from zero; every one must give an empty list without crashing.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    EXPECT_TRUE(load_exe_cursors(std::span(good).first(n)).empty()) << n;
  }
}

TEST(ExeCursor, SelfReferencingDirectoriesEnd) {
  // Root: type 12 -> directory at 0x18 whose 512 entries all point back at itself.
  Bytes rsrc(0x18 + 16 + 512 * 8, 0);
  // Root with one entry, type 12, whose subdirectory is at 0x18, just past the root's 16-byte
  // header and single 8-byte entry.
  put16(rsrc, 14, 1);
  put32(rsrc, 16, 12);
  put32(rsrc, 20, 0x8000'0018u);
  put16(rsrc, 0x18 + 14, 512);
  for (std::size_t i = 0; i < 512; ++i) {
    put32(rsrc, 0x18 + 16 + i * 8, static_cast<std::uint32_t>(i));
    put32(rsrc, 0x18 + 16 + i * 8 + 4, 0x8000'0018u);
  }
  const Bytes pe = make_pe({}, true, &rsrc);
  EXPECT_TRUE(load_exe_cursors(pe).empty());
  const PeSection sec{kSectionRva, static_cast<std::uint32_t>(rsrc.size()), kSectionRaw,
                      static_cast<std::uint32_t>(rsrc.size())};
  // Walking directly from the looping directory must also end with no result.
  EXPECT_FALSE(walk_pe_resources(pe, kSectionRaw, std::span(&sec, 1), 0x8000'0018u, 0).has_value());
}

TEST(ExeCursor, AddressMapping) {
  // Fields are virtual address, virtual size, raw offset, raw size. 0x11FF is 0x1FF into the first
  // section, under its raw size 0x200, giving 0x400 + 0x1FF = 0x5FF; 0x1200 reaches the raw size
  // and is refused.
  const PeSection secs[] = {{0x1000, 0x10, 0x400, 0x200}, {0x3000, 0x100, 0xFFFF'FF00u, 0x100}};
  EXPECT_EQ(rva_to_file_offset(secs, 0x1000), 0x400u);
  EXPECT_EQ(rva_to_file_offset(secs, 0x11FF), 0x5FFu);  // within the raw size beyond the virtual size
  EXPECT_EQ(rva_to_file_offset(secs, 0x1200), std::nullopt);
  // 0xFFFFFF00 + 0xFF is the largest offset that still fits 32 bits.
  EXPECT_EQ(rva_to_file_offset(secs, 0x30FF), 0xFFFF'FFFFu);
  EXPECT_EQ(rva_to_file_offset(secs, 0x0FFF), std::nullopt);
  const PeSection overflow[] = {{0x1000, 0x10, 0xFFFF'FFF0u, 0x100}};
  // 0xFFFFFFF0 + 0x20 would wrap past 32 bits, so no offset is returned.
  EXPECT_EQ(rva_to_file_offset(overflow, 0x1020), std::nullopt);
}

class ExeDirectory : public ::testing::Test {
 protected:
  void write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
  }
  test_support::TempDir tmp_;
  // Initialised after `tmp_` because it is declared after it; reordering the two members would
  // read an unconstructed TempDir.
  const fs::path dir_ = tmp_.path();
};

// Installer, uninstaller and configuration names are skipped whatever their case, as are the empty
// file, a non-.exe file and a directory named like an executable.
TEST_F(ExeDirectory, DecoysAreSkipped) {
  const Bytes exe64 = read_fixture("cursor64.exe");
  const Bytes ani = read_fixture("ani64.exe");
  write("Setup.exe", ani);
  write("unins000.exe", ani);
  write("CONFIG.EXE", ani);
  write("Install.exe", ani);
  write("Game.exe", exe64);
  write("empty.exe", {});
  write("readme.txt", ani);
  fs::create_directory(dir_ / "dir.exe");
  const auto candidates = exe_candidates(dir_);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].filename(), "Game.exe");
  const auto frames = load_game_exe_cursors(dir_);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ((*frames)[0].delay_ms, 0u);
}

TEST_F(ExeDirectory, FirstByPathWins) {
  write("b.exe", read_fixture("cursor64.exe"));
  write("a.exe", read_fixture("ani64.exe"));
  write(".exe", Bytes{1});
  const auto candidates = exe_candidates(dir_);
  // Candidates come sorted by path, so ".exe" sorts first; its single byte gives no cursors, and
  // the loader moves on to a.exe before b.exe.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].filename(), ".exe");
  const auto frames = load_game_exe_cursors(dir_);
  ASSERT_TRUE(frames.has_value());
  EXPECT_EQ(frames->size(), 2u);  // a.exe's animated cursor
}

TEST_F(ExeDirectory, NothingFound) {
  write("game.exe", Bytes{'M', 'Z'});
  // A two-byte file and a missing directory both give no value rather than an empty list.
  EXPECT_FALSE(load_game_exe_cursors(dir_).has_value());
  EXPECT_FALSE(load_game_exe_cursors(dir_ / "missing").has_value());
}

}  // namespace
}  // namespace brv::formats
