// brv-host: a headless host for the engine plug-in. It checks its arguments, loads the library
// with dlopen, checks the ABI version, prints the descriptor, then creates an engine for a game
// directory, starts it and ticks it for the given number of seconds, reporting any slot that is
// missing or fails. SIGINT or SIGTERM ends the run after the current tick: the engine is
// destroyed (so it persists what it must) and the exit status is 130 or 143.
#include <dlfcn.h>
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

void host_event(void*, const char* name, const char* json) { std::printf("event %s %s\n", name, json); }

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
    while (played < ticks && g_stop_signal == 0) {
      const int32_t r = d.tick(h, kTickSeconds);
      ++played;
      if (r < 0) {
        std::fprintf(stderr, "brv-host: tick %lld failed: %s\n", static_cast<long long>(played - 1), last_error(d, h));
        rc = kExitRun;
        break;
      }
      if (r == BRV_RESULT_OK) break;  // the game ended
    }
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
