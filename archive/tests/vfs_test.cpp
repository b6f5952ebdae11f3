// The virtual file system: lookup by normalised key, mount order, listing, the miss logs, the
// assets a source holds but cannot read, and the loose directory scan.
#include "brenvoria/archive/vfs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "archive_test_util.h"
#include "brenvoria/archive/names.h"
#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/tools/archive_writer.h"

namespace brv::archive {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::TempDir;

// An in-memory source; `failing` names fail to read.
class MemorySource final : public VfsSource {
 public:
  // `failing` lists stored names, compared exactly, whose read returns an I/O error.
  MemorySource(std::string name, std::map<std::string, std::string> files, std::vector<std::string> failing = {})
      : name_(std::move(name)), files_(std::move(files)), failing_(std::move(failing)) {}
  const std::string& name() const override { return name_; }
  // The stored name is folded with lookup_key, but `key` is compared as given, so callers must
  // pass an already-folded key.
  bool contains(std::string_view key) const override {
    for (const auto& [n, _] : files_) {
      if (lookup_key(n) == key) return true;
    }
    return false;
  }
  // Counts every call, including misses, through the mutable `reads`. A name that matches and is
  // in `failing_` returns "disk on fire"; a key that matches nothing returns not_found with that
  // key.
  std::expected<Bytes, ArchiveError> read(std::string_view key) const override {
    ++reads;
    for (const auto& [n, data] : files_) {
      if (lookup_key(n) != key) continue;
      if (std::find(failing_.begin(), failing_.end(), n) != failing_.end()) {
        return std::unexpected(ArchiveError::io("disk on fire"));
      }
      return bytes_of(data);
    }
    return std::unexpected(ArchiveError::not_found(std::string(key)));
  }
  std::vector<VfsEntryInfo> list() const override {
    std::vector<VfsEntryInfo> out;
    // Size and stored size are both the text length, and the source is this source's name.
    for (const auto& [n, data] : files_) out.push_back({data.size(), n, name_, data.size()});
    return out;
  }
  base::TextEncoding name_encoding() const override { return base::TextEncoding::Korean; }
  mutable int reads = 0;

 private:
  std::string name_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> failing_;
};

// Builds a Vfs with "first" then "second". They overlap on the script key (spelled differently)
// and on broken.bin, which fails only in "first". The optional out-pointers let tests reach the
// sources after ownership moves into the Vfs.
Vfs two_sources(MemorySource** first = nullptr, MemorySource** second = nullptr) {
  Vfs vfs;
  auto a = std::make_unique<MemorySource>("first", std::map<std::string, std::string>{
                                                       {"cg/title.png", "A-title"},
                                                       {"Script/00000001.qrx", "A-script"},
                                                       {"broken.bin", "?"},
                                                   },
                                          std::vector<std::string>{"broken.bin"});
  auto b = std::make_unique<MemorySource>("second", std::map<std::string, std::string>{
                                                        {"script/00000001.QRX", "B-script"},
                                                        {"broken.bin", "B-broken"},
                                                        {"b-only.txt", "B"},
                                                    });
  // The raw pointers are taken before the move, which leaves `a` and `b` empty. They stay valid
  // while the Vfs owns the objects.
  if (first) *first = a.get();
  if (second) *second = b.get();
  vfs.sources.push_back(std::move(a));
  vfs.sources.push_back(std::move(b));
  return vfs;
}

TEST(Vfs, ReadsByNormalisedCaseInsensitiveName) {
  Vfs vfs = two_sources();
  // Backslashes, doubled slashes, "." and ".." above the start all normalise to "cg/title.png".
  for (const char* name : {"cg/title.png", "CG\\Title.PNG", "cg//./Title.png", "/x/../cg/TITLE.png"}) {
    EXPECT_EQ(vfs.read(name), bytes_of("A-title")) << name;
    EXPECT_TRUE(vfs.contains(name)) << name;
  }
  // Successful reads add nothing to the miss log.
  EXPECT_TRUE(vfs.copy_missing_log().empty());
}

TEST(Vfs, FirstMountedSourceWinsAndItsErrorStands) {
  MemorySource* second = nullptr;
  Vfs vfs = two_sources(nullptr, &second);
  // Both sources hold this key; the earlier mounted one serves it.
  EXPECT_EQ(vfs.read("SCRIPT/00000001.qrx"), bytes_of("A-script"));
  EXPECT_EQ(vfs.read("b-only.txt"), bytes_of("B"));
  // The counter is reset so that only the broken read below can raise it.
  second->reads = 0;
  // "first" holds broken.bin and fails, and its error is returned as is.
  auto broken = vfs.read("broken.bin");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "I/O error: disk on fire");
  EXPECT_EQ(second->reads, 0);  // no fallback to the later source
  // A failed read of a held asset counts neither as a miss nor as newly missing.
  EXPECT_TRUE(vfs.copy_missing_log().empty());
  EXPECT_TRUE(vfs.take_newly_missing().empty());
}

TEST(Vfs, ListAllIsSortedByKeyWithEarliestSourceRecords) {
  Vfs empty;
  EXPECT_TRUE(empty.list_all().empty());
  Vfs vfs = two_sources();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& info : vfs.list_all()) got.emplace_back(info.name, info.source);
  // Records are sorted by lookup key, so "Script/..." comes after "cg/...". The name and source
  // come from the earliest source holding the key.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"b-only.txt", "second"},
      {"broken.bin", "first"},
      {"cg/title.png", "first"},
      {"Script/00000001.qrx", "first"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(vfs.source_names(), (std::vector<std::string>{"first", "second"}));
}

TEST(Vfs, MissLogs) {
  {
    SCOPED_TRACE("repeats and empty names");
    Vfs vfs = two_sources();
    // Ten misses with one spelling; the message keeps the caller's spelling.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(vfs.read("BG/Sky.png").error().message(), "file not found in VFS: BG/Sky.png");
    // Each of these normalises to an empty key; the test expects it to be reported as not found
    // with an empty name.
    for (const char* empty : {"", "/", ".", ".."}) {
      auto r = vfs.read(empty);
      EXPECT_EQ(r.error().kind, ArchiveError::Kind::NotFound);
      EXPECT_EQ(r.error().message(), "file not found in VFS: ");
    }
    (void)vfs.read("bg/sky.png");
    (void)vfs.read("a");
    (void)vfs.read("b");
    (void)vfs.read("a");
    // The expected log shows that the ten repeats left one record and the empty names left none.
    // "bg/sky.png" and the second "a" are still recorded, so a repeat is dropped only when it
    // matches the previous record.
    EXPECT_EQ(vfs.copy_missing_log(), (std::vector<std::string>{"BG/Sky.png", "bg/sky.png", "a", "b", "a"}));
    // Copying the log does not empty it.
    EXPECT_EQ(vfs.copy_missing_log(), vfs.copy_missing_log());
    // Each key is taken once under its first spelling, so "bg/sky.png" is covered by "BG/Sky.png".
    EXPECT_EQ(vfs.take_newly_missing(), (std::vector<std::string>{"BG/Sky.png", "a", "b"}));
    // Taken names are not reported again.
    EXPECT_TRUE(vfs.take_newly_missing().empty());
  }
  {
    SCOPED_TRACE("caps");
    Vfs vfs;
    for (int i = 0; i < 65; ++i) (void)vfs.read(fmt::format("m{}", i));
    const auto log = vfs.copy_missing_log();
    // The log keeps the last 64 misses: "m0" is dropped, leaving "m1" to "m64".
    ASSERT_EQ(log.size(), 64u);
    EXPECT_EQ(log.front(), "m1");
    EXPECT_EQ(log.back(), "m64");
    const auto fresh = vfs.take_newly_missing();
    ASSERT_EQ(fresh.size(), 64u);
    EXPECT_EQ(fresh.back(), "m63");  // the 65th found the list full and is never reported
    (void)vfs.read("m64");
    EXPECT_TRUE(vfs.take_newly_missing().empty());
    (void)vfs.read("new");
    // Once taking has emptied the list, a new key fits again.
    EXPECT_EQ(vfs.take_newly_missing(), std::vector<std::string>{"new"});
  }
}

// An asset a source holds but cannot read is kept with the source's error, once per asset
// whatever its spelling, for the session to log; other reads leave that list alone.
TEST(Vfs, UnreadableAssetsAreTakenOncePerAsset) {
  {
    SCOPED_TRACE("repeats");
    Vfs vfs = two_sources();
    // Three spellings of broken.bin, one successful read and one miss.
    for (const char* name : {"BROKEN.bin", "broken.bin", "./Broken.BIN", "cg/title.png", "absent.png"}) {
      (void)vfs.read(name);
    }
    const ArchiveError fire = ArchiveError::io("disk on fire");
    // The asset is reported once, under its first spelling, with the first source's error.
    EXPECT_EQ(vfs.take_newly_unreadable(), (std::vector<VfsReadFailure>{{"BROKEN.bin", fire}}));
    EXPECT_TRUE(vfs.take_newly_unreadable().empty());
    (void)vfs.read("broken.bin");
    EXPECT_TRUE(vfs.take_newly_unreadable().empty());
    // Only the absent asset is a miss; the failing reads are not.
    EXPECT_EQ(vfs.take_newly_missing(), std::vector<std::string>{"absent.png"});
  }
  {
    SCOPED_TRACE("cap");
    std::map<std::string, std::string> files;
    std::vector<std::string> failing;
    // 66 failing files, so the test can reach the cap and then read one more fresh name.
    for (int i = 0; i < 66; ++i) {
      files.emplace(fmt::format("f{}", i), "x");
      failing.push_back(fmt::format("f{}", i));
    }
    Vfs vfs;
    vfs.sources.push_back(std::make_unique<MemorySource>("damaged", files, failing));
    for (int i = 0; i < 65; ++i) (void)vfs.read(fmt::format("f{}", i));
    const auto taken = vfs.take_newly_unreadable();
    // Capped at 64: "f0" to "f63" are kept and "f64" is refused.
    ASSERT_EQ(taken.size(), 64u);
    EXPECT_EQ(taken.back().name, "f63");  // the 65th found the list full and is never reported
    (void)vfs.read("f64");
    (void)vfs.read("f65");
    // The refused "f64" stays unreported on a second read, while "f65", never seen before, is
    // reported.
    EXPECT_EQ(vfs.take_newly_unreadable(), (std::vector<VfsReadFailure>{{"f65", ArchiveError::io("disk on fire")}}));
  }
}

TEST(Vfs, ArchivesMountLikeAnyOtherSource) {
  TempDir dir;
  tools::write_plain_archive(dir / "a.dat", {{.name = "Script\\Main.qrx", .data = bytes_of("arch")}});
  auto archive = VfArchive::open(dir / "a.dat");
  ASSERT_TRUE(archive.has_value());
  Vfs vfs;
  // The opened archive is moved into the Vfs, where it answers like any other source.
  vfs.sources.push_back(std::make_unique<VfArchive>(std::move(*archive)));
  EXPECT_EQ(vfs.read("script/MAIN.QRX"), bytes_of("arch"));
  const auto all = vfs.list_all();
  ASSERT_EQ(all.size(), 1u);
  // The stored backslash name is listed with a slash and the original case.
  EXPECT_EQ(all[0].name, "Script/Main.qrx");
  EXPECT_EQ(all[0].size, std::optional<std::uint64_t>(4));
}

// An archive cut short: its index still lists the last entry, whose bytes are no longer all
// there; the read fails and the asset is reported, once.
TEST(Vfs, ACutArchiveReportsTheEntryItCannotRead) {
  TempDir dir;
  tools::write_plain_archive(dir / "a.dat", {{.name = "Script\\Main.qrx", .data = bytes_of("arch")},
                                             {.name = "se\\Chime.wav", .data = bytes_of("chime")}});
  // Trims one byte from the end of the file; the test relies on this falling inside the data of
  // the last entry, "se\\Chime.wav".
  fs::resize_file(dir / "a.dat", fs::file_size(dir / "a.dat") - 1);
  auto archive = VfArchive::open(dir / "a.dat");
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  Vfs vfs;
  vfs.sources.push_back(std::make_unique<VfArchive>(std::move(*archive)));
  EXPECT_EQ(vfs.read("script/main.qrx"), bytes_of("arch"));
  // Every read fails with a short read, so the failure repeats rather than being cached as a hit.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vfs.read("SE/chime.wav"), std::unexpected(ArchiveError::short_read()));
  // Three failed reads are reported as one, under the first spelling.
  EXPECT_EQ(vfs.take_newly_unreadable(), (std::vector<VfsReadFailure>{{"SE/chime.wav", ArchiveError::short_read()}}));
  EXPECT_TRUE(vfs.take_newly_missing().empty());
}

// A filtered listing is the full listing restricted to the keys the filter accepts: the
// earliest source's record still stands for a key, whichever source the filter meets first.
TEST(Vfs, ListIfIsListAllRestrictedByKey) {
  TempDir dir;
  tools::write_plain_archive(dir / "a.dat", {{.name = "SCRIPT\\00000001.QRX", .data = bytes_of("arch")},
                                             {.name = "Fonts/Face.TTF", .data = bytes_of("ttf")},
                                             {.name = "cg/a.png", .data = bytes_of("png")}});
  auto archive = VfArchive::open(dir / "a.dat");
  ASSERT_TRUE(archive.has_value());
  Vfs vfs = two_sources();
  // The archive is inserted at the front, making it the earliest source, so its
  // "SCRIPT\\00000001.QRX" record stands for the key "first" also holds.
  vfs.sources.insert(vfs.sources.begin(), std::make_unique<VfArchive>(std::move(*archive)));
  // The empty set keeps nothing, and ".none" matches nothing; the others pick a subset across all
  // three sources.
  const std::vector<std::string> suffixes[] = {{}, {".qrx"}, {".ttf", ".bin"}, {".png"}, {".none"}};
  for (const auto& wanted : suffixes) {
    // The filter sees folded keys, so ".qrx" matches "SCRIPT/00000001.QRX".
    const auto keep = [&](std::string_view key) {
      return std::ranges::any_of(wanted, [&](const std::string& s) { return key.ends_with(s); });
    };
    std::vector<VfsEntryInfo> want = vfs.list_all();
    // The expected result is list_all with the rejected keys removed, in the same sorted order.
    std::erase_if(want, [&](const VfsEntryInfo& info) { return !keep(lookup_key(info.name)); });
    EXPECT_EQ(vfs.list_if(keep), want) << (wanted.empty() ? "" : wanted[0]);
  }
  const auto qrx = vfs.list_if([](std::string_view key) { return key.ends_with(".qrx"); });
  ASSERT_EQ(qrx.size(), 1u);
  EXPECT_EQ(qrx[0].name, "SCRIPT/00000001.QRX");
  // The record comes from the archive, named by its path.
  EXPECT_EQ(qrx[0].source, path_text(dir / "a.dat"));
}

// ---------------------------------------------------------------------------------------------

void put(const fs::path& p, std::string_view text) {
  // Creates any missing parent directories before writing the file.
  fs::create_directories(p.parent_path());
  testing::write_file(p, bytes_of(text));
}

// Runs the scan into a FileMap with `root` as both the starting point and the base, named by the
// root's path text, then builds a LooseDirectory from the map.
std::expected<LooseDirectory, ArchiveError> scan(const fs::path& root) {
  LooseDirectory::FileMap files;
  auto r = LooseDirectory::scan(root, root, path_text(root), files);
  if (!r) return std::unexpected(r.error());
  return LooseDirectory(path_text(root), std::move(files));
}

TEST(LooseDirectory, ScansRegularFilesAndSkipsLinks) {
  TempDir dir;
  const fs::path root = dir / "game";
  put(root / "Data" / "A.png", "upper");
  // "Data/A.png" and "data/a.png" fold to the same key.
  put(root / "data" / "a.png", "lower");  // reached later in byte order: serves the key
  put(root / "script" / "00000001.qrx", "loose-script");
  put(root / "deep" / "x" / "y" / "z.txt", "deep");
  put(dir / "outside" / "secret.txt", "secret");
  // A file link, a directory link pointing outside the root, and a FIFO: the scan must list none
  // of them.
  fs::create_symlink(root / "script" / "00000001.qrx", root / "link.qrx");
  fs::create_directory_symlink(dir / "outside", root / "linked-dir");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

  auto loose = scan(root);
  ASSERT_TRUE(loose.has_value()) << loose.error().message();
  EXPECT_EQ(loose->name(), path_text(root));
  // A loose directory reports Auto rather than a fixed encoding.
  EXPECT_EQ(loose->name_encoding(), base::TextEncoding::Auto);
  EXPECT_EQ(loose->read("data/a.png"), bytes_of("lower"));
  EXPECT_EQ(loose->read("deep/x/y/z.txt"), bytes_of("deep"));
  EXPECT_FALSE(loose->contains("link.qrx"));
  EXPECT_FALSE(loose->contains("linked-dir/secret.txt"));
  EXPECT_FALSE(loose->contains("pipe"));
  EXPECT_EQ(loose->read("nope").error().message(), "file not found in VFS: nope");

  auto listed = loose->list();
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // Three records, not four, so the shadowed "Data/A.png" is left out of the listing as well.
  ASSERT_EQ(listed.size(), 3u);
  // Loose files report no size and a stored size of 5 for "lower".
  EXPECT_EQ(listed[0], (VfsEntryInfo{std::nullopt, "data/a.png", path_text(root), 5}));
  EXPECT_EQ(listed[1].name, "deep/x/y/z.txt");
  EXPECT_EQ(listed[2].name, "script/00000001.qrx");
}

TEST(LooseDirectory, MountedFirstItServesAndFailsAheadOfArchives) {
  TempDir dir;
  const fs::path root = dir / "game";
  put(root / "script" / "00000001.qrx", "loose");
  tools::write_plain_archive(dir / "a.dat", {{.name = "script/00000001.qrx", .data = bytes_of("archived")}});
  auto loose = scan(root);
  auto archive = VfArchive::open(dir / "a.dat");
  ASSERT_TRUE(loose.has_value() && archive.has_value());
  Vfs vfs;
  vfs.sources.push_back(std::make_unique<LooseDirectory>(std::move(*loose)));
  vfs.sources.push_back(std::make_unique<VfArchive>(std::move(*archive)));
  // The loose directory is mounted first, so its copy is read.
  EXPECT_EQ(vfs.read("Script/00000001.qrx"), bytes_of("loose"));
  const auto all = vfs.list_all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].source, path_text(root));
  EXPECT_EQ(vfs.source_names(), (std::vector<std::string>{path_text(root), path_text(dir / "a.dat")}));

  // Removed after the scan: still "contained", and the read fails instead of falling back.
  fs::remove(root / "script" / "00000001.qrx");
  EXPECT_TRUE(vfs.contains("script/00000001.qrx"));
  auto r = vfs.read("script/00000001.qrx");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ArchiveError::Kind::Io);
}

TEST(LooseDirectory, ScanErrors) {
  TempDir dir;
  // A root that does not exist makes the scan fail with Io.
  auto missing = scan(dir / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ArchiveError::Kind::Io);
  if (::geteuid() != 0) {  // permissions do not stop root
    put(dir / "g" / "locked" / "f.txt", "x");
    // Access is restored before asserting, so that a failed assertion still leaves a tree TempDir
    // can delete.
    fs::permissions(dir / "g" / "locked", fs::perms::none);
    auto locked = scan(dir / "g");
    fs::permissions(dir / "g" / "locked", fs::perms::owner_all);
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().kind, ArchiveError::Kind::Io);
  }
}

TEST(LooseDirectory, DeepTreesDoNotRecurse) {
  TempDir dir;
  fs::path p = dir / "g";
  // Two hundred nested directories with one file at the bottom; the scan must still return exactly
  // that one file.
  for (int i = 0; i < 200; ++i) p /= "d";
  put(p / "leaf.txt", "leaf");
  auto loose = scan(dir / "g");
  ASSERT_TRUE(loose.has_value()) << loose.error().message();
  EXPECT_EQ(loose->list().size(), 1u);
}

}  // namespace
}  // namespace brv::archive
