// The boot path of a large game through the plug-in descriptor: create, start and ticks until
// the first published frame. Each game is generated once per run: a project file and one
// archive of 50,000 or 200,000 entries (about 200 MB or 800 MB, mostly stored data written as
// holes, a few hundred compressed images and scripts) whose entry script builds the first
// scene: a background, a message window and its text. The baseline, measured in the same run, is the same path's irreducible work:
// reading the index bytes and the first scene's files with pread and decoding the background
// with libpng.
//
// The program also counts the bytes read through read and pread during one boot (both are
// interposed below) and prints those that came from the archive for each game size: the first
// frame needs the index and the first scene's files, nothing else.
#include <fcntl.h>
#include <png.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/capi/engine.h"
#include "brenvoria/qrx/command.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/tools/archive_writer.h"
#include "brenvoria/tools/formats_project.h"
#include "brenvoria/tools/qrx_writer.h"
#include "ratio_reporter.h"

// ---- Read counting: while a counted boot runs, the bytes that read and pread return are added
// up per file (named through /proc/self/fd at each call, so a reused descriptor is not mixed up).

namespace {

bool g_counting = false;
std::map<std::string, std::uint64_t>* g_bytes_by_file = nullptr;

void count_read(int fd, long got) {
  if (!g_counting || got <= 0) return;
  std::array<char, 4096> target{};
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
  (*g_bytes_by_file)[n > 0 ? std::string(target.data(), static_cast<std::size_t>(n)) : link] +=
      static_cast<std::uint64_t>(got);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  const long got = ::syscall(SYS_read, fd, buf, n);
  count_read(fd, got);
  return got;
}

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t pos) {
  const long got = ::syscall(SYS_pread64, fd, buf, n, pos);
  count_read(fd, got);
  return got;
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t pos) { return pread(fd, buf, n, pos); }

namespace {

namespace fs = std::filesystem;
namespace qx = brv::tools::qx;
using brv::qrx::CommandKind;

constexpr double kAimMs = 150.0;
constexpr double kAimRatio = 3.0;
// The archive sizes measured: the boot's cost per entry shows in how the ratio grows.
constexpr std::size_t kEntryCounts[] = {50'000, 200'000};
constexpr std::size_t kImages = 300;
constexpr std::size_t kScripts = 200;
constexpr std::uint32_t kScreenW = 1280;
constexpr std::uint32_t kScreenH = 720;
constexpr int kMaxBootTicks = 120;

constexpr const char* kProjectName = "game.qjn";
constexpr const char* kEntryScript = "start.qrx";
constexpr const char* kBackground = "image/bg/bg_000.png";

// An RGBA picture with a gradient and a little noise, so that it compresses like a drawn one.
std::vector<std::uint8_t> picture_png(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::uint32_t x = seed;
  for (std::uint32_t row = 0; row < h; ++row) {
    for (std::uint32_t col = 0; col < w; ++col) {
      x = x * 1664525u + 1013904223u;
      std::uint8_t* p = &px[(std::size_t{row} * w + col) * 4];
      p[0] = static_cast<std::uint8_t>(col * 255 / w + ((x >> 28) & 3));
      p[1] = static_cast<std::uint8_t>(row * 255 / h);
      p[2] = static_cast<std::uint8_t>(seed * 40);
      p[3] = 255;
    }
  }
  return brv::render::RgbaSurface::from_pixels(w, h, std::move(px)).value().encode_png().value();
}

std::vector<std::uint8_t> entry_script() {
  brv::tools::ScriptBuilder b;
  const auto keep = [&](std::uint32_t i) { b.set_flags(i, false, true); };
  keep(b.component(CommandKind::ImgNew, {{0, qx::str_e("bg")}, {2, qx::str_e(kBackground)}, {3, qx::int_e(0)},
                                          {4, qx::int_e(0)}}));
  keep(b.component(CommandKind::MesNew, {{0, qx::str_e("msgwnd")},
                                          {3, qx::int_e(40)},
                                          {4, qx::int_e(520)},
                                          {5, qx::int_e(1200)},
                                          {6, qx::int_e(180)}}));
  b.text(brv::tools::tw::ascii_page("The rain had stopped by the time the last train left the station."),
         qx::str_e("msgwnd"));
  b.wait(qx::int_e(0));
  return b.bytes();
}

std::vector<std::uint8_t> other_script(std::size_t i) {
  brv::tools::ScriptBuilder b;
  for (int line = 0; line < 40; ++line) {
    b.text(brv::tools::tw::ascii_page("Scene " + std::to_string(i) + ", line " + std::to_string(line) +
                                      ": the wind turned around slowly."),
           qx::str_e("msgwnd"));
    b.wait(qx::int_e(0));
  }
  return b.bytes();
}

// Where a file of the archive lies: its stored bytes' position and length.
struct Span {
  std::uint64_t pos = 0;
  std::uint64_t len = 0;
};

struct Game {
  brv::test_support::TempDir dir;
  fs::path game = dir / "game";
  fs::path archive = game / "data.dat";
  std::size_t entries = 0;
  std::uint64_t archive_bytes = 0;
  std::uint64_t index_bytes = 0;
  std::vector<Span> first_scene;  // project, entry script, background (last)

  explicit Game(std::size_t count) {
    fs::create_directories(game);
    entries = count;
    std::vector<brv::tools::VfFixtureEntry> list;
    list.reserve(count);
    brv::tools::QjnFixture project;
    project.entry_script = kEntryScript;
    project.title = "Boot benchmark";
    project.screen_width = kScreenW;
    project.screen_height = kScreenH;
    list.push_back({.name = kProjectName, .data = brv::tools::write_qjn(project)});
    list.push_back({.name = kEntryScript, .data = entry_script()});
    list.push_back({.name = kBackground, .data = picture_png(kScreenW, kScreenH, 1)});
    // Compressed images share one picture; compressed scripts differ in their text.
    const std::vector<std::uint8_t> cg = picture_png(320, 180, 2);
    for (std::size_t i = 0; i < kImages; ++i) {
      list.push_back({.name = fmt::format("image/cg/cg_{:03}.png", i), .data = cg, .compression = 0});
    }
    for (std::size_t i = 0; i < kScripts; ++i) {
      list.push_back({.name = fmt::format("script/scene_{:03}.qrx", i), .data = other_script(i), .compression = 0});
    }
    // The bulk: stored voices and sounds of 2 to 6 KB, written as holes of the file.
    for (std::size_t i = list.size(); i < count; ++i) {
      brv::tools::VfFixtureEntry e;
      e.name = fmt::format("sound/voice/ch{:02}/v{:05}.ogg", i % 24, i);
      e.sparse_size = 2048 + (i * 7919) % 4096;
      list.push_back(std::move(e));
    }
    const brv::tools::VfImage image = brv::tools::write_plain_archive(archive, list);
    archive_bytes = fs::file_size(archive);
    index_bytes = image.index.size();
    for (std::size_t i = 0; i < 3; ++i) first_scene.push_back({image.offsets[i], image.offsets[i + 1] - image.offsets[i]});
  }
};

// The game of `count` entries, made at its first use.
Game& game(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Game>> games;
  std::unique_ptr<Game>& g = games[count];
  if (!g) g = std::make_unique<Game>(count);
  return *g;
}

const EnginePluginDescriptor& descriptor() { return brv::capi::descriptor(); }

struct Boot {
  PluginHandle* handle = nullptr;
  int ticks = 0;
  bool framed = false;
};

// create, start and 60 Hz ticks until the status shows a published frame.
Boot boot(const Game& g) {
  const EnginePluginDescriptor& d = descriptor();
  const std::string game_root = g.game.string();
  const std::string save_root = (g.dir / "save").string();
  CreateParams params{};
  params.game_root = game_root.c_str();
  params.save_root = save_root.c_str();
  params.fps_cap = 60;
  Boot b;
  b.handle = d.create(&params, nullptr);
  if (b.handle == nullptr || d.start(b.handle) != BRV_RESULT_OK) return b;
  for (; b.ticks < kMaxBootTicks && !b.framed; ++b.ticks) {
    if (d.tick(b.handle, 1.0 / 60.0) == BRV_RESULT_FAIL) break;
    EngineStatus status{};
    status.size = sizeof status;
    d.get_status(b.handle, &status);
    b.framed = status.frame_width != 0;
  }
  return b;
}

void BM_BootToFirstFrame(benchmark::State& state) {
  const Game& g = game(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Boot b = boot(g);
    state.PauseTiming();
    if (!b.framed) {
      state.SkipWithError(b.handle == nullptr ? "create failed" : descriptor().last_error(b.handle));
    }
    descriptor().destroy(b.handle);
    state.ResumeTiming();
    if (!b.framed) break;
  }
}
BENCHMARK(BM_BootToFirstFrame)->Arg(kEntryCounts[0])->Arg(kEntryCounts[1])->Unit(benchmark::kMillisecond);

bool read_at(int fd, std::vector<std::uint8_t>& out, const Span& s) {
  out.resize(s.len);
  return ::pread(fd, out.data(), out.size(), static_cast<off_t>(s.pos)) == static_cast<ssize_t>(s.len);
}

void BM_IrreducibleBootWork(benchmark::State& state) {
  const Game& g = game(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> index, file, pixels;
  for (auto _ : state) {
    const int fd = ::open(g.archive.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && read_at(fd, index, {0, g.index_bytes});
    for (const Span& s : g.first_scene) ok = ok && read_at(fd, file, s);
    if (fd >= 0) ::close(fd);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ok = ok && png_image_begin_read_from_memory(&png, file.data(), file.size()) != 0;
    if (ok) {
      png.format = PNG_FORMAT_RGBA;
      pixels.resize(PNG_IMAGE_SIZE(png));
      ok = png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) != 0;
    }
    if (!ok) {
      state.SkipWithError("the archive could not be read");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_IrreducibleBootWork)->Arg(kEntryCounts[0])->Arg(kEntryCounts[1])->Unit(benchmark::kMillisecond);

// One boot with the read counters on: the bytes read from the archive and from other files.
void print_bytes_read(const Game& g) {
  std::map<std::string, std::uint64_t> by_file;
  g_bytes_by_file = &by_file;
  g_counting = true;
  Boot b = boot(g);
  g_counting = false;
  std::uint64_t needed = g.index_bytes;
  for (const Span& s : g.first_scene) needed += s.len;
  const std::string archive = fs::canonical(g.archive).string();
  const auto it = by_file.find(archive);
  const std::uint64_t read = it == by_file.end() ? 0 : it->second;
  fmt::print("boot {} entries: first frame after {} tick(s); read {} bytes of the {}-byte archive (its index: {} "
             "bytes, with the first scene's files: {} bytes; {:.2f} x that)\n",
             g.entries, b.ticks, read, g.archive_bytes, g.index_bytes, needed,
             static_cast<double>(read) / static_cast<double>(needed));
  for (const auto& [file, bytes] : by_file) {
    if (file != archive) fmt::print("boot {} entries: also read {} bytes of {}\n", g.entries, bytes, file);
  }
  descriptor().destroy(b.handle);
}

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  for (const std::size_t count : kEntryCounts) {
    print_bytes_read(game(count));
    const double boot_ms = reporter.best(fmt::format("BM_BootToFirstFrame/{}", count));
    const double base_ms = reporter.best(fmt::format("BM_IrreducibleBootWork/{}", count));
    if (std::isnan(boot_ms) || std::isnan(base_ms) || base_ms <= 0) {
      fmt::print("boot {} entries: not measured (filtered out)\n", count);
      continue;
    }
    fmt::print("boot {} entries: create to first frame {:.1f} ms (aim <= {:.0f} ms at 50,000); irreducible work "
               "{:.1f} ms; ratio {:.2f} (aim <= {:.1f})\n",
               count, boot_ms, kAimMs, base_ms, boot_ms / base_ms, kAimRatio);
  }
  return reporter.complete() ? 0 : 1;
}
