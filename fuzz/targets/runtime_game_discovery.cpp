// Fuzz target for finding and opening a game directory: the input lays out a directory (files
// of a fixed list of names, archives, installers, executables with an appended archive and its
// six-byte trailer, external indexes and their payloads, project files, scripts, a save file,
// all with bytes from the input, optionally below wrapper folders), and every discovery step
// runs over it: opening each file as an archive (by extension and as an executable), the
// archive listing with its data-file test, the project search, the root scan and descent,
// mounting the root with its name-encoding guess, and the game-directory report. A crash, a
// hang or a broken invariant is a fault:
//  - every refusal has a text;
//  - a listed archive lies in the listed directory and opens;
//  - the report's status is -1, 0 or 1 and the report is an object.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/capi/inspect.h"
#include "brenvoria/runtime/game_open.h"
#include "brenvoria/text/font_probe.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace archive = brv::archive;
using brv::fuzz::check;

constexpr int kMaxFiles = 8;
// Entries read from an archive that opens, so that an input with many entries stays quick.
constexpr std::size_t kMaxEntriesRead = 4;

const char* const kNames[] = {"data.dat", "data.ext", "DATA.DAT",   "game.exe",  "install.exe", "x.scr",
                              "save.dat", "game.qjn", "start.qrx",  "data2.dat", "data2.EXT",   "readme.txt",
                              "movie.dat", "sub/data.dat", "sub/game.qjn", "sub/start.qrx"};

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return pos_ >= size_; }
  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::vector<std::uint8_t> take(std::size_t n) {
    n = std::min(n, size_ - std::min(pos_, size_));
    std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// One scratch directory for the run, emptied before each input; an empty font root, so the
// report parses no machine font.
struct Scratch {
  brv::fuzz::ScratchDir dir{"brv-fuzz-discovery"};
  fs::path root = dir.root();
  Scratch() {
    fs::create_directories(root / "fonts");
    brv::text::set_font_root(root / "fonts");
  }
};

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void read_some(const archive::VfArchive& a) {
  const auto& entries = a.entries();
  for (std::size_t i = 0; i < entries.size() && i < kMaxEntriesRead; ++i) {
    auto bytes = a.read_entry(i);
    if (!bytes) check(!bytes.error().message().empty(), "an entry read error has a text");
  }
  (void)a.list();
  (void)a.name_encoding();
}

void open_each(const std::vector<fs::path>& files) {
  for (const fs::path& f : files) {
    (void)archive::is_vf_archive(f);
    for (int embedded = 0; embedded < 2; ++embedded) {
      auto opened = embedded != 0 ? archive::VfArchive::open_embedded(f) : archive::VfArchive::open(f);
      if (!opened) {
        check(!opened.error().message().empty(), "an archive refusal has a text");
        continue;
      }
      read_some(*opened);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  const fs::path top = scratch.root / "top";
  std::error_code ec;
  fs::remove_all(top, ec);
  Bytes in(data, size);
  const std::uint8_t layout = in.u8();
  // Up to two wrapper folders above the game, which the root search steps through.
  fs::path game = top;
  for (int i = 0; i < (layout & 3) % 3; ++i) game /= i == 0 ? "wrap" : "inner";
  fs::create_directories(game, ec);
  if ((layout & 4) != 0) fs::create_directories(top / ".hidden", ec);

  std::vector<fs::path> files;
  for (int n = 0; n < kMaxFiles && !in.done(); ++n) {
    const fs::path path = game / kNames[in.u8() % std::size(kNames)];
    const std::size_t low = in.u8();
    const std::size_t length = low | (std::size_t{in.u8()} << 8);
    write_file(path, in.take(length));
    files.push_back(path);
  }

  open_each(files);
  for (const fs::path& dir : {game, game / "sub"}) {
    for (const fs::path& listed : brv::runtime::list_vf_archives(dir)) {
      check(listed.parent_path() == dir, "a listed archive lies in the directory");
      check(archive::VfArchive::open(listed, archive::IndexDepth::ChecksOnly).has_value(), "a listed archive opens");
    }
    (void)brv::runtime::find_qjn_project(dir);
  }
  (void)brv::runtime::scan_game_root(top);
  const fs::path root = brv::runtime::find_game_root(top);
  if (auto vfs = brv::runtime::mount_game_root(root)) {
    (void)brv::runtime::guess_name_encoding(*vfs);
  } else {
    check(!vfs.error().message().empty(), "a mount refusal has a text");
  }
  const auto report = brv::capi::inspect_game_dir(top.string());
  check(report.status >= -1 && report.status <= 1, "the report's status is -1, 0 or 1");
  check(report.report.is_object(), "the report is an object");
  return 0;
}
