// Game opening and directory scanning over real directories: the wrapper-folder descent, the
// mount order of loose files and archives, the project file and its variables, the game's
// fonts, and the scans that confirm a game directory without an engine.
#include <gtest/gtest.h>

#include <fstream>

#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/runtime/game_open.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/tools/archive_writer.h"
#include "brenvoria/tools/formats_project.h"
#include "brenvoria/tools/formats_wvk.h"
#include "brenvoria/tools/qrx_writer.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;

// A font file read from the host's own fonts directory; the font test needs it installed.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Creates the parent directories first and writes the bytes without checking for errors.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void write_file(const fs::path& path, std::string_view text) { write_file(path, bytes_of(text)); }

// Reads the whole file as bytes; a file that cannot be opened reads as an empty vector.
std::vector<std::uint8_t> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<tools::VfFixtureEntry> one_entry(std::string name, std::string_view data = "payload") {
  return {tools::VfFixtureEntry{.name = std::move(name), .data = bytes_of(data)}};
}

// The writer's result is discarded, so a failed write surfaces only as a failing check later on.
void plain_archive(const fs::path& path, std::string entry = "inside.txt") {
  fs::create_directories(path.parent_path());
  (void)tools::write_plain_archive(path, one_entry(std::move(entry)));
}
// The archive is appended after the seven-byte "MZ stub" prefix, imitating an executable that
// carries data.
void exe_with_archive(const fs::path& path, std::string entry = "exe.txt") {
  fs::create_directories(path.parent_path());
  (void)tools::write_appended_archive(path, bytes_of("MZ stub"), one_entry(std::move(entry)));
}

// The fixture helpers below use type code 1 for integers, 3 for booleans and 4 for strings.
tools::QjnFixtureVar project_var(std::uint8_t type_code, std::string name) {
  tools::QjnFixtureVar v;
  v.type_code = type_code;
  v.name = std::move(name);
  return v;
}
tools::QjnFixtureVar int_var(std::string name, std::int32_t value) {
  auto v = project_var(1, std::move(name));
  v.int_value = value;
  return v;
}
tools::QjnFixtureVar str_var(std::string name, std::string value) {
  auto v = project_var(4, std::move(name));
  v.str_value = std::move(value);
  return v;
}
tools::QjnFixtureVar bool_var(std::string name, bool value) {
  auto v = project_var(3, std::move(name));
  v.bool_byte = value ? 1 : 0;
  return v;
}

std::vector<std::uint8_t> project_bytes(const tools::QjnFixture& fixture) { return tools::write_qjn(fixture); }

class GameOpenTest : public testing::RuntimeTest {
 protected:
  // Encoding code 255 is the one the encoding test treats as automatic; 0 forces another encoding.
  std::expected<std::unique_ptr<Runtime>, RuntimeError> open(const fs::path& dir, std::uint8_t encoding = 255) {
    return open_game(dir, encoding, std::make_shared<text::TextLayoutSnapshot>());
  }
  std::unique_ptr<Runtime> open_ok(const fs::path& dir, std::uint8_t encoding = 255) {
    auto rt = open(dir, encoding);
    // On failure the error message is reported and a null runtime is returned, so callers must
    // ASSERT before using it.
    EXPECT_TRUE(rt.has_value()) << (rt ? "" : rt.error().message());
    return rt ? std::move(*rt) : nullptr;
  }
  // The source names after the loose directory, as file names.
  static std::vector<std::string> archive_names(const Runtime& rt) {
    std::vector<std::string> out;
    // Source 0 is the loose directory, so the loop starts at 1.
    for (std::size_t i = 1; i < rt.vfs.sources.size(); ++i) {
      out.push_back(fs::path(rt.vfs.sources[i]->name()).filename().string());
    }
    return out;
  }

  test_support::TempDir tmp;
};

TEST_F(GameOpenTest, FindGameRootDescendsThroughWrapperFolders) {
  const fs::path root = tmp.path();
  // The root is descended while a directory holds one visible subdirectory and nothing else; names
  // starting with a dot, such as ".nomedia" or ".hidden", do not count.
  fs::create_directories(root / "one/Game");
  write_file(root / "one/.nomedia", "");
  EXPECT_EQ(find_game_root(root / "one"), root / "one/Game");

  fs::create_directories(root / "x/a/b/c/d");
  // The descent stops after three steps: from x it reaches c and never enters d.
  EXPECT_EQ(find_game_root(root / "x"), root / "x/a/b/c");

  fs::create_directories(root / "mixed/sub");
  write_file(root / "mixed/file.txt", "x");
  // A file beside the subdirectory stops the descent at once.
  EXPECT_EQ(find_game_root(root / "mixed"), root / "mixed");

  fs::create_directories(root / "hid/.hidden");
  fs::create_directories(root / "hid/game");
  EXPECT_EQ(find_game_root(root / "hid"), root / "hid/game");

  fs::create_directories(root / "target/inner");
  write_file(root / "target/inner/f", "x");
  fs::create_directories(root / "linked");
  fs::create_directory_symlink(root / "target/inner", root / "linked/L");
  // A symlinked directory is followed, but the result keeps the link's path, not the target's.
  EXPECT_EQ(find_game_root(root / "linked"), root / "linked/L");

  // A root that does not exist comes back unchanged.
  EXPECT_EQ(find_game_root(root / "absent"), root / "absent");
}

TEST_F(GameOpenTest, ARootThatIsNoDirectoryFails) {
  write_file(tmp / "file", "x");
  auto rt = open(tmp / "file");
  ASSERT_FALSE(rt.has_value());
  // A plain file as the game root fails with an archive error that names the path.
  EXPECT_EQ(rt.error().message(),
            "archive error: I/O error: loose VFS root is not a directory: " + (tmp / "file").string());
}

TEST_F(GameOpenTest, MountOrderLooseThenExecutablesThenDataArchives) {
  const fs::path g = tmp / "g";
  // An executable without an archive is not mounted at all.
  write_file(g / "Game.exe", "MZ no archive here");
  (void)tools::write_external_archive(g / "data.ext", g / "data.dat", one_entry("shared.txt", "from dat"));
  exe_with_archive(g / "b.scr", "shared.txt");
  write_file(g / "shared.txt", "loose");
  auto rt = open_ok(g);
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->vfs.sources.front()->name(), g.string());
  // Mount order: loose files first, then executables carrying archives (b.scr counts as one), then
  // data archives; shared.txt therefore reads from the loose copy.
  EXPECT_EQ(archive_names(*rt), (std::vector<std::string>{"b.scr", "data.dat"}));
  EXPECT_EQ(rt->vfs.read("shared.txt"), bytes_of("loose"));
}

TEST_F(GameOpenTest, InstallersMountOnlyWhenNothingElseDid) {
  const fs::path both = tmp / "both";
  exe_with_archive(both / "game.exe");
  exe_with_archive(both / "INSTALL.EXE");
  auto rt = open_ok(both);
  ASSERT_TRUE(rt);
  // The installer name is matched without regard to case and is skipped because game.exe already
  // mounted.
  EXPECT_EQ(archive_names(*rt), (std::vector<std::string>{"game.exe"}));

  const fs::path alone = tmp / "alone";
  exe_with_archive(alone / "install.exe");
  write_file(alone / "Setup.exe", "MZ");
  rt = open_ok(alone);
  ASSERT_TRUE(rt);
  // With nothing else to mount, the installer does mount, while Setup.exe, carrying no archive,
  // does not.
  EXPECT_EQ(archive_names(*rt), (std::vector<std::string>{"install.exe"}));
}

TEST_F(GameOpenTest, SaveDataIsNeverOpenedAndLinkedArchivesMount) {
  const fs::path g = tmp / "g";
  write_file(g / "save.dat", "vf broken index");
  write_file(g / "SAVE.DAT", "vf broken index");
  plain_archive(tmp / "elsewhere/real.dat", "linked.txt");
  fs::create_directories(g);
  fs::create_symlink(tmp / "elsewhere/real.dat", g / "link.dat");
  plain_archive(g / "sub/deep.dat", "deep.txt");
  // Both spellings of save.dat hold a damaged index, yet the opening succeeds, so save data is
  // never opened.
  auto rt = open_ok(g);
  ASSERT_TRUE(rt);
  // A symlink to an archive mounts under the link's name.
  EXPECT_EQ(archive_names(*rt), (std::vector<std::string>{"link.dat"}));
  EXPECT_TRUE(rt->vfs.contains("linked.txt"));
  EXPECT_FALSE(rt->vfs.contains("deep.txt"));      // an archive in a subdirectory is a loose file
  EXPECT_TRUE(rt->vfs.contains("sub/deep.dat"));
  EXPECT_FALSE(rt->vfs.contains("link.dat"));      // the loose scan leaves links out
}

TEST_F(GameOpenTest, BrokenArchivesStopTheOpening) {
  const fs::path dat = tmp / "dat";
  write_file(dat / "data.dat", "vf\xFF\xFF damaged");
  // A damaged data archive stops the opening with an archive error.
  EXPECT_EQ(open(dat).error().kind(), RuntimeError::Kind::Archive);

  const fs::path exe = tmp / "exe";
  exe_with_archive(exe / "game.exe");
  auto bytes = read_whole(exe / "game.exe");
  // The index sits right after the stub: damage its first bytes.
  bytes[std::string_view("MZ stub").size()] ^= 0xFF;
  bytes[std::string_view("MZ stub").size() + 1] ^= 0xFF;
  write_file(exe / "game.exe", bytes);
  EXPECT_EQ(open(exe).error().kind(), RuntimeError::Kind::Archive);

  const fs::path stub = tmp / "stub";
  write_file(stub / "game.exe", "MZ without trailer");
  // An executable without any appended archive is simply skipped.
  EXPECT_TRUE(open(stub).has_value());
}

TEST_F(GameOpenTest, ProjectVariablesAndFrameSize) {
  const fs::path g = tmp / "g";
  tools::QjnFixture broken;
  tools::QjnFixture good;
  good.screen_width = 0;
  good.screen_height = 0;
  good.title = "Old";
  good.sys_vars = {int_var("  ScreenMode ", 2), str_var("Who", "first"), str_var("WHO", "second"),
                   bool_var("flag", true)};
  auto damaged = project_bytes(broken);
  // A project file cut to 10 bytes no longer parses and is passed over.
  damaged.resize(10);
  write_file(g / "aaa.qjn", damaged);
  // Project files are found in subdirectories too and are taken in sorted path order; the first
  // that parses wins.
  write_file(g / "backup/old.qjn", project_bytes(good));
  tools::QjnFixture later = good;
  later.title = "New";
  write_file(g / "bren.qjn", project_bytes(later));
  auto rt = open_ok(g);
  ASSERT_TRUE(rt);
  ASSERT_TRUE(rt->project);
  EXPECT_EQ(rt->project->title, "Old");  // "backup/old.qjn" sorts before "bren.qjn"
  // A project with zero screen sizes gives a 1 by 1 scene.
  EXPECT_EQ(rt->scene.width, 1u);
  EXPECT_EQ(rt->scene.height, 1u);
  // Variable names are trimmed and folded, and a later duplicate such as "WHO" overwrites the
  // earlier value.
  EXPECT_EQ(rt->sys_vars, (vm::VmValue::StructData{{"flag", vm::VmValue::boolean(true)},
                                                   {"screenmode", vm::VmValue::integer(2)},
                                                   {"who", vm::VmValue::str("second")}}));

  const fs::path none = tmp / "none";
  write_file(none / "readme.txt", "x");
  rt = open_ok(none);
  ASSERT_TRUE(rt);
  EXPECT_FALSE(rt->project);
  // Without a project the scene falls back to 800 by 600 and there are no system variables.
  EXPECT_EQ(rt->scene.width, 800u);
  EXPECT_EQ(rt->scene.height, 600u);
  EXPECT_TRUE(rt->sys_vars.empty());
}

TEST_F(GameOpenTest, AutomaticEncodingFollowsTheArchiveNames) {
  const fs::path g = tmp / "g";
  tools::QjnFixture project;
  project.entry_script = "開始.qrx";  // UTF-8 bytes
  fs::create_directories(g);
  (void)tools::write_plain_archive(
      g / "data.dat", {tools::VfFixtureEntry{.name = "ゲーム/画像.png", .data = bytes_of("x")},
                       tools::VfFixtureEntry{.name = "bren.qjn", .data = project_bytes(project)}});
  auto rt = open_ok(g);
  ASSERT_TRUE(rt);
  // UTF-8 archive names make the automatic choice settle on UTF-8, so the entry script name
  // survives intact.
  ASSERT_EQ(rt->vfs.sources.at(1)->name_encoding(), base::TextEncoding::Utf8);
  ASSERT_TRUE(rt->project);
  EXPECT_EQ(rt->project->entry_script, "開始.qrx");
  EXPECT_EQ(rt->script_encoding_code, 255);

  rt = open_ok(g, 0);
  ASSERT_TRUE(rt);
  ASSERT_TRUE(rt->project);
  // Forcing code 0 reads the same bytes as another encoding, so the name differs, and the runtime
  // keeps the requested code.
  EXPECT_NE(rt->project->entry_script, "開始.qrx");
  EXPECT_EQ(rt->script_encoding_code, 0);
}

TEST_F(GameOpenTest, GameFontsRegisterFromArchivesAndLooseFiles) {
  const fs::path g = tmp / "g";
  const auto dejavu = read_whole(kDejaVu);
  write_file(g / "fonts/Title.TTF", dejavu);
  fs::create_directories(g);
  tools::WvkFixture pixel;
  pixel.face_name = "PixelFace";
  pixel.glyphs = {{.code = 'A', .width = 1, .height = 1, .advance_x = 2}};
  pixel.bitmap = {0xFF};
  (void)tools::write_plain_archive(g / "data.dat",
                                   {tools::VfFixtureEntry{.name = "Title.otf", .data = dejavu},
                                    tools::VfFixtureEntry{.name = "Dots.wvk", .data = tools::write_wvk(pixel)},
                                    tools::VfFixtureEntry{.name = "broken.ttf", .data = bytes_of("junk")}});
  auto rt = open_ok(g);
  ASSERT_TRUE(rt);
  text::FontSet& fonts = rt->fonts;
  // Two outline faces load, the loose fonts/Title.TTF and the archived Title.otf; the junk font is
  // dropped.
  ASSERT_EQ(fonts.loaded_faces.size(), 2u);  // the broken font is dropped
  ASSERT_TRUE(fonts.face_names.contains("title"));
  // Face names are keyed by the folded file stem, and the entry listed later takes the name, here
  // index 1.
  EXPECT_EQ(fonts.face_names.at("title"), 1u);  // "title.otf" is listed after "fonts/title.ttf"
  ASSERT_EQ(fonts.pixel_fonts.size(), 1u);
  // The pixel font keeps its stem unfolded in the list and is findable by both its folded stem and
  // its folded face name.
  EXPECT_EQ(fonts.pixel_fonts[0].first, "Dots");
  EXPECT_TRUE(fonts.pixel_font_names.contains("dots"));
  EXPECT_TRUE(fonts.pixel_font_names.contains("pixelface"));
}

TEST_F(GameOpenTest, BootOfAnOpenedGame) {
  const fs::path g = tmp / "Wrapper/Game";
  tools::QjnFixture project;
  project.entry_script = "intro.qrx";
  project.title = "Opened";
  project.sys_vars = {str_var("Hero", "Aki")};
  write_file(g / "bren.qjn", project_bytes(project));
  tools::ScriptBuilder script;
  script.comment("hello");
  write_file(g / "Intro.qrx", script.bytes());
  // Opening the wrapper descends into Game, where the project and script live.
  auto rt = open_ok(tmp / "Wrapper");
  ASSERT_TRUE(rt);
  auto booted = rt->boot();
  ASSERT_TRUE(booted.has_value()) << booted.error().message();
  // Boot finds "Intro.qrx" for the project's "intro.qrx", so the entry lookup ignores case.
  EXPECT_EQ(booted->entry_script, "intro.qrx");
  EXPECT_EQ(booted->vm.title, "Opened");
  EXPECT_EQ(booted->vm.read_variable("Hero"), vm::VmValue::str("Aki"));
  // The project variables reach both the script machine and the runtime's folded table.
  EXPECT_EQ(rt->sys_vars.at("hero"), vm::VmValue::str("Aki"));
}

// ---- Scanning ----

TEST_F(GameOpenTest, ScanGameRootFindsTheGameDirectory) {
  const fs::path r1 = tmp / "r1";
  (void)fs::create_directories(r1 / "Game/Data");
  (void)tools::write_external_archive(r1 / "Game/Data/data.ext", r1 / "Game/Data/data.dat", one_entry("x"));
  // The scan returns the directory that holds an archive, here two levels down.
  EXPECT_EQ(scan_game_root(r1), r1 / "Game/Data");

  const fs::path r2 = tmp / "r2";
  plain_archive(r2 / "a/b/c/d/game.dat");
  // Four levels below the root are searched, so a/b/c/d is found while the fifth level in r3 is
  // not.
  EXPECT_EQ(scan_game_root(r2), r2 / "a/b/c/d");
  const fs::path r3 = tmp / "r3";
  plain_archive(r3 / "a/b/c/d/e/game.dat");
  EXPECT_EQ(scan_game_root(r3), std::nullopt);

  const fs::path r4 = tmp / "r4";
  plain_archive(r4 / ".hidden/game.dat");
  write_file(r4 / "game/start.qrx", "x");
  // Hidden directories are skipped, and a script alone also marks a game directory.
  EXPECT_EQ(scan_game_root(r4), r4 / "game");

  const fs::path r5 = tmp / "r5";
  plain_archive(r5 / "b/game.dat");
  plain_archive(r5 / "a/game.dat");
  // Sibling directories are searched in name order, so "a" wins over "b".
  EXPECT_EQ(scan_game_root(r5), r5 / "a");

  write_file(tmp / "plain", "x");
  EXPECT_EQ(scan_game_root(tmp / "plain"), std::nullopt);
  // A plain file or a missing path yields no root.
  EXPECT_EQ(scan_game_root(tmp / "absent"), std::nullopt);
}

TEST_F(GameOpenTest, ListVfArchivesConfirmsEachArchive) {
  const fs::path d = tmp / "d";
  write_file(d / "data.dat", "no archive");
  write_file(d / "save.dat", "vf");
  write_file(d / "Setup.EXE", "MZ");
  exe_with_archive(d / "install.exe");
  plain_archive(d / "system.dat");  // a fixed data name, even when it is an archive
  // Neither data.dat without the "vf" start nor save.dat is listed, Setup.EXE carries no archive,
  // and system.dat is excluded by name; only the installer is left.
  EXPECT_EQ(list_vf_archives(d), (std::vector<fs::path>{d / "install.exe"}));
  exe_with_archive(d / "game.exe");
  // Once game.exe carries an archive, the installer is no longer listed.
  EXPECT_EQ(list_vf_archives(d), (std::vector<fs::path>{d / "game.exe"}));

  const fs::path e = tmp / "e";
  write_file(e / "data.dat", "MZ, not vf");
  fs::create_directories(e / "data.EXT");  // a directory is no index
  // Neither an "MZ" start nor an index name that is a directory makes an archive.
  EXPECT_TRUE(list_vf_archives(e).empty());
  plain_archive(e / "game.dat");  // no index beside it: its "vf" start makes it a candidate
  EXPECT_EQ(list_vf_archives(e), (std::vector<fs::path>{e / "game.dat"}));

  EXPECT_TRUE(list_vf_archives(tmp / "absent").empty());
}

TEST_F(GameOpenTest, FindQjnProjectNeedsAParsingProjectOrAScript) {
  const fs::path d = tmp / "d";
  write_file(d / "bren.qjn", "damaged");
  // A project file that fails to parse is not enough on its own.
  EXPECT_FALSE(find_qjn_project(d));
  // Any file with the QRX extension, whatever its case, is enough.
  write_file(d / "00000001.QRX", "anything");
  EXPECT_TRUE(find_qjn_project(d));

  const fs::path p = tmp / "p";
  write_file(p / "Game.QJN", project_bytes({}));
  // A parsing project with an upper-case extension is found, and a missing directory is not.
  EXPECT_TRUE(find_qjn_project(p));
  EXPECT_FALSE(find_qjn_project(tmp / "absent"));
}

}  // namespace
}  // namespace brv::runtime
