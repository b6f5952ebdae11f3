// brv-host: a headless host for the engine plug-in. It checks its arguments, loads the library
// with dlopen, checks the ABI version, prints the descriptor, then creates an engine for a game
// directory, starts it and ticks it for the given number of seconds, reporting any slot that is
// missing or fails. SIGINT or SIGTERM ends the run after the current tick: the engine is
// destroyed (so it persists what it must) and the exit status is 130 or 143.
//
// While it plays it writes into OUT_DIR each frame whose pixels changed since the last one
// written, as "frame_NNNNNN.png" (N the tick), and the audio pulled after every tick (rate / 60
// frames, the fraction carried) as one 16-bit stereo "audio.wav". It stops ticking once the
// engine raises "request_exit".
#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "brenvoria/capi/plugin.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitPlayed = 0;
constexpr int kExitLibrary = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCreate = 3;
constexpr int kExitRun = 4;
constexpr int kExitSignalBase = 128;  // plus the signal number: 130 for SIGINT, 143 for SIGTERM
constexpr double kTicksPerSecond = 60.0;
constexpr double kTickSeconds = 1.0 / kTicksPerSecond;
// At most one day of game time per run; the tick count then always fits.
constexpr double kMaxSeconds = 24.0 * 60.0 * 60.0;
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kFpsCap = 60;
constexpr int32_t kTicksPerSecondInt = 60;
constexpr int kAudioChannels = 2;

struct Args {
  std::string lib;
  fs::path game_dir, save_dir, cache_dir, out_dir;
  double seconds = 0;
};

const char kUsage[] =
    "usage: brv-host [--lib PATH] GAME_DIR SAVE_DIR CACHE_DIR SECONDS OUT_DIR\n"
    "  GAME_DIR   the game's directory: it must exist, be readable and not be empty\n"
    "  SAVE_DIR, CACHE_DIR, OUT_DIR  directories, created when missing\n"
    "  SECONDS    game time to play, 0 to 86400, in ticks of 1/60 s\n"
    "  --lib PATH the engine library (default: the one built beside brv-host)\n"
    "exit status: 0 played to the end or for SECONDS, 1 the library cannot be loaded,\n"
    "  2 usage error, 3 engine creation failed, 4 engine start or a tick failed,\n"
    "  130/143 stopped by SIGINT/SIGTERM after the current tick (the engine was destroyed)\n";

void usage() { std::fputs(kUsage, stderr); }

// The library beside the host's build output, unless --lib names one.
std::string default_library() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const fs::path& candidate : {exe.parent_path() / "../capi/libbrenvoria.so", exe.parent_path() / "libbrenvoria.so"}) {
      if (fs::exists(candidate, ec)) return fs::weakly_canonical(candidate, ec).string();
    }
  }
  return "libbrenvoria.so";
}

// Reports a bad argument; always false, so callers can return it.
bool bad_argument(const std::string& text) {
  std::fprintf(stderr, "brv-host: %s\n", text.c_str());
  return false;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// GAME_DIR must be a directory that can be listed and holds at least one entry.
bool check_game_dir(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (!fs::exists(st)) return bad_argument("GAME_DIR " + quoted(dir) + " does not exist");
  if (!fs::is_directory(st)) return bad_argument("GAME_DIR " + quoted(dir) + " is not a directory");
  fs::directory_iterator it(dir, ec);
  if (ec) return bad_argument("GAME_DIR " + quoted(dir) + " cannot be read: " + ec.message());
  if (it == fs::directory_iterator()) return bad_argument("GAME_DIR " + quoted(dir) + " is empty");
  return true;
}

// An output directory must be an existing writable directory, or creatable: its nearest
// existing ancestor is a writable directory. Nothing is created here.
bool check_output_dir(const char* name, const fs::path& dir) {
  std::error_code ec;
  fs::path existing = dir;
  while (!fs::exists(fs::status(existing, ec)) && existing.has_relative_path()) existing = existing.parent_path();
  const std::string prefix = std::string(name) + " " + quoted(dir);
  if (!fs::is_directory(fs::status(existing, ec))) {
    return bad_argument(prefix + (existing == dir ? " is not a directory" : " cannot be created: " +
                                                                              quoted(existing) + " is not a directory"));
  }
  if (::access(existing.c_str(), W_OK | X_OK) != 0) {
    const int err = errno;
    return bad_argument(prefix + (existing == dir ? " is not writable: " : " cannot be created in " + quoted(existing) + ": ") +
                        std::strerror(err));
  }
  return true;
}

// SECONDS: a decimal number of game seconds from 0 to one day.
std::optional<double> parse_seconds(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < 0 || v > kMaxSeconds) {
    return std::nullopt;
  }
  return v;
}

// Reads and checks every argument; nothing is created and nothing loaded yet.
bool parse_args(int argc, char** argv, Args& args) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lib") {
      if (i + 1 >= argc) return bad_argument("--lib needs a PATH");
      args.lib = argv[++i];
    } else if (a == "-h" || a == "--help") {
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 5) {
    return bad_argument("expected 5 arguments (GAME_DIR SAVE_DIR CACHE_DIR SECONDS OUT_DIR), got " +
                        std::to_string(positional.size()));
  }
  const std::optional<double> seconds = parse_seconds(positional[3]);
  if (!seconds) return bad_argument("SECONDS must be a number from 0 to 86400, got '" + positional[3] + "'");
  args.seconds = *seconds;
  std::error_code ec;
  args.game_dir = fs::absolute(positional[0], ec);
  args.save_dir = fs::absolute(positional[1], ec);
  args.cache_dir = fs::absolute(positional[2], ec);
  args.out_dir = fs::absolute(positional[4], ec);
  if (!check_game_dir(args.game_dir)) return false;
  if (!check_output_dir("SAVE_DIR", args.save_dir) || !check_output_dir("CACHE_DIR", args.cache_dir) ||
      !check_output_dir("OUT_DIR", args.out_dir)) {
    return false;
  }
  if (args.lib.empty()) {
    args.lib = default_library();
  } else if (!fs::is_regular_file(args.lib, ec)) {
    return bad_argument("--lib '" + args.lib + "' is not a file");
  }
  return true;
}

// The signal that asked the run to stop, 0 while none did.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int sig) { g_stop_signal = sig; }

// SIGINT and SIGTERM only set the stop flag; the handler is reset after the first signal, so a
// second one ends the process at once.
void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void host_log(void*, int32_t level, const char* tag, const char* message) {
  static const char* const names[] = {"?", "info", "warn", "error"};
  std::fprintf(stderr, "[%s] %s: %s\n", (level >= 1 && level <= 3) ? names[level] : names[0], tag, message);
}

// Set once the engine asked the host to end the run.
bool g_exit_requested = false;

void host_event(void*, const char* name, const char* json) {
  std::printf("event %s %s\n", name, json);
  if (std::strcmp(name, BRV_EVENT_REQUEST_EXIT) == 0) g_exit_requested = true;
}

// Writes each published frame whose pixels differ from the last one written.
class FrameWriter {
 public:
  explicit FrameWriter(fs::path dir) : dir_(std::move(dir)) {}

  void capture(const EnginePluginDescriptor& d, PluginHandle* h, std::int64_t tick) {
    if (d.copy_frame == nullptr) return;
    int32_t width = 0, height = 0;
    if (d.copy_frame(h, nullptr, 0, &width, &height) != BRV_RESULT_TOO_SMALL || width <= 0 || height <= 0) return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    if (d.copy_frame(h, pixels.data(), pixels.size(), &width, &height) != BRV_RESULT_DONE) return;
    if (width == width_ && height == height_ && pixels == last_) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(tick));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    const fs::path path = dir_ / name;
    if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0) {
      std::fprintf(stderr, "brv-host: cannot write %s: %s\n", path.c_str(), image.message);
    }
    png_image_free(&image);
    width_ = width;
    height_ = height;
    last_ = std::move(pixels);
  }

 private:
  fs::path dir_;
  int32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> last_;
};

// Pulls rate / 60 frames of audio per tick (the remainder carried) and streams them into a
// 16-bit stereo WAV file, whose header is completed at the end. A WAV file holds at most 4 GiB
// of samples (about 6.7 hours at 44100 Hz); audio past that is not written.
class AudioWriter {
 public:
  static constexpr std::uint32_t kHeaderBytes = 44;
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 3;  // whole frames, RIFF size fits

  explicit AudioWriter(const fs::path& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ != nullptr) ok_ = std::fwrite(header().data(), 1, kHeaderBytes, file_) == kHeaderBytes;
  }
  ~AudioWriter() {
    if (file_ != nullptr) std::fclose(file_);
  }
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void pull(const EnginePluginDescriptor& d, PluginHandle* h) {
    carry_ += kSampleRate;
    const int32_t frames = carry_ / kTicksPerSecondInt;
    carry_ %= kTicksPerSecondInt;
    buffer_.assign(static_cast<std::size_t>(frames) * kAudioChannels, 0);
    if (d.pull_audio != nullptr) d.pull_audio(h, buffer_.data(), 0, frames);
    if (file_ == nullptr || !ok_) return;
    bytes_.clear();
    for (const std::int16_t v : buffer_) put(bytes_, static_cast<std::uint16_t>(v), 2);
    if (data_bytes_ + bytes_.size() > kMaxDataBytes) return;
    ok_ = std::fwrite(bytes_.data(), 1, bytes_.size(), file_) == bytes_.size();
    data_bytes_ += bytes_.size();
  }

  // Completes the header and closes the file; false when anything could not be written.
  bool finish() {
    if (file_ == nullptr) return false;
    const std::vector<std::uint8_t> head = header();
    ok_ = ok_ && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(head.data(), 1, head.size(), file_) == head.size();
    ok_ = std::fclose(file_) == 0 && ok_;
    file_ = nullptr;
    return ok_;
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  static void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  [[nodiscard]] std::vector<std::uint8_t> header() const {
    std::vector<std::uint8_t> out;
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const auto data = static_cast<std::uint32_t>(data_bytes_);
    tag("RIFF");
    put(out, 36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(out, 16, 4);
    put(out, 1, 2);  // PCM
    put(out, kAudioChannels, 2);
    put(out, kSampleRate, 4);
    put(out, kSampleRate * kAudioChannels * 2, 4);
    put(out, kAudioChannels * 2, 2);
    put(out, 16, 2);
    tag("data");
    put(out, data, 4);
    return out;
  }

  fs::path path_;
  FILE* file_;
  bool ok_ = false;
  int32_t carry_ = 0;
  std::uint64_t data_bytes_ = 0;
  std::vector<std::int16_t> buffer_;
  std::vector<std::uint8_t> bytes_;
};

void print_descriptor(const EnginePluginDescriptor& d) {
  std::printf("engine: %s\nbuild: %s\nabi: %u\n", d.engine_id, d.build_id, d.abi_version);
  struct Slot {
    const char* name;
    const void* fn;
  };
  const Slot slots[] = {
      {"probe_game", reinterpret_cast<const void*>(d.probe_game)},
      {"read_save_info", reinterpret_cast<const void*>(d.read_save_info)},
      {"create", reinterpret_cast<const void*>(d.create)},
      {"start", reinterpret_cast<const void*>(d.start)},
      {"tick", reinterpret_cast<const void*>(d.tick)},
      {"lifecycle", reinterpret_cast<const void*>(d.lifecycle)},
      {"flush", reinterpret_cast<const void*>(d.flush)},
      {"persist", reinterpret_cast<const void*>(d.persist)},
      {"destroy", reinterpret_cast<const void*>(d.destroy)},
      {"acquire_frame", reinterpret_cast<const void*>(d.acquire_frame)},
      {"pull_audio", reinterpret_cast<const void*>(d.pull_audio)},
      {"input", reinterpret_cast<const void*>(d.input)},
      {"send_keys", reinterpret_cast<const void*>(d.send_keys)},
      {"reset_input", reinterpret_cast<const void*>(d.reset_input)},
      {"command", reinterpret_cast<const void*>(d.command)},
      {"set_view", reinterpret_cast<const void*>(d.set_view)},
      {"translation_configure", reinterpret_cast<const void*>(d.translation_configure)},
      {"get_translation_text", reinterpret_cast<const void*>(d.get_translation_text)},
      {"submit_translation", reinterpret_cast<const void*>(d.submit_translation)},
      {"get_translation_request", reinterpret_cast<const void*>(d.get_translation_request)},
      {"get_status", reinterpret_cast<const void*>(d.get_status)},
      {"engine_state_json", reinterpret_cast<const void*>(d.engine_state_json)},
      {"copy_frame", reinterpret_cast<const void*>(d.copy_frame)},
      {"last_error", reinterpret_cast<const void*>(d.last_error)},
      {"set_option", reinterpret_cast<const void*>(d.set_option)},
  };
  for (const Slot& s : slots) std::printf("slot %-24s %s\n", s.name, s.fn ? "present" : "missing");
}

const char* last_error(const EnginePluginDescriptor& d, PluginHandle* h) {
  if (d.last_error == nullptr) return "(no last_error slot)";
  const char* text = d.last_error(h);
  return (text != nullptr && *text != '\0') ? text : "(no error text)";
}

int run(const EnginePluginDescriptor& d, const Args& args) {
  for (const auto& [name, dir] : {std::pair{"SAVE_DIR", &args.save_dir}, std::pair{"CACHE_DIR", &args.cache_dir},
                                  std::pair{"OUT_DIR", &args.out_dir}}) {
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) {
      std::fprintf(stderr, "brv-host: %s '%s' cannot be created: %s\n", name, dir->c_str(), ec.message().c_str());
      return kExitUsage;
    }
  }
  if (d.create == nullptr) {
    std::fprintf(stderr, "brv-host: the library has no create slot\n");
    return kExitCreate;
  }
  const std::string game = args.game_dir.string(), save = args.save_dir.string(), cache = args.cache_dir.string();
  CreateParams params{};
  params.game_root = game.c_str();
  params.save_root = save.c_str();
  params.cache_dir = cache.c_str();
  params.sample_rate = kSampleRate;
  params.fps_cap = kFpsCap;
  params.text_scale = 1.0f;
  HostCallbacks callbacks{};
  callbacks.log = host_log;
  callbacks.event = host_event;

  install_stop_handlers();
  PluginHandle* h = d.create(&params, &callbacks);
  if (h == nullptr) {
    std::fprintf(stderr, "brv-host: engine creation failed: %s\n", last_error(d, nullptr));
    return g_stop_signal != 0 ? kExitSignalBase + g_stop_signal : kExitCreate;
  }
  int rc = kExitPlayed;
  // The tick count fits: SECONDS is at most one day.
  const auto ticks = static_cast<std::int64_t>(std::llround(args.seconds * kTicksPerSecond));
  std::int64_t played = 0;
  if (d.start == nullptr || d.start(h) != BRV_RESULT_OK) {
    std::fprintf(stderr, "brv-host: engine start failed: %s\n", d.start ? last_error(d, h) : "no start slot");
    rc = kExitRun;
  } else if (d.tick == nullptr) {
    std::fprintf(stderr, "brv-host: the library has no tick slot\n");
    rc = kExitRun;
  } else {
    FrameWriter frames(args.out_dir);
    AudioWriter audio(args.out_dir / "audio.wav");
    g_exit_requested = false;
    while (played < ticks && g_stop_signal == 0 && !g_exit_requested) {
      const int32_t r = d.tick(h, kTickSeconds);
      ++played;
      frames.capture(d, h, played - 1);
      audio.pull(d, h);
      if (r < 0) {
        std::fprintf(stderr, "brv-host: tick %lld failed: %s\n", static_cast<long long>(played - 1), last_error(d, h));
        rc = kExitRun;
        break;
      }
      if (r == BRV_RESULT_OK) break;  // the game ended
    }
    if (!audio.finish()) std::fprintf(stderr, "brv-host: cannot write %s\n", audio.path().c_str());
  }
  if (d.destroy != nullptr) d.destroy(h);
  if (g_stop_signal != 0) {
    std::fprintf(stderr, "brv-host: stopped by signal %d after %lld ticks\n", static_cast<int>(g_stop_signal),
                 static_cast<long long>(played));
    return kExitSignalBase + g_stop_signal;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse_args(argc, argv, args)) {
    usage();
    return kExitUsage;
  }
  void* lib = dlopen(args.lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "brv-host: cannot load %s: %s\n", args.lib.c_str(), dlerror());
    return kExitLibrary;
  }
  auto getter = reinterpret_cast<pv_android_engine_plugin_v1_fn>(dlsym(lib, "pv_android_engine_plugin_v1"));
  if (getter == nullptr) {
    std::fprintf(stderr, "brv-host: %s exports no pv_android_engine_plugin_v1\n", args.lib.c_str());
    return kExitLibrary;
  }
  const EnginePluginDescriptor* d = getter();
  if (d == nullptr || d->abi_version != BRV_PLUGIN_ABI_VERSION) {
    std::fprintf(stderr, "brv-host: unsupported plug-in ABI version %u (expected %u)\n", d ? d->abi_version : 0u,
                 BRV_PLUGIN_ABI_VERSION);
    return kExitLibrary;
  }
  print_descriptor(*d);
  std::fflush(stdout);
  const int rc = run(*d, args);
  std::fflush(stdout);
  // The library stays loaded until exit: a host must not unload it while its threads may
  // still hold pointers into it.
  return rc;
}
