// brv-host: a headless host for the engine plug-in. It loads the library with dlopen, checks
// the ABI version, prints the descriptor, then creates an engine for a game directory, starts
// it and ticks it for the given number of seconds, reporting any slot that is missing or fails.
//
// Usage: brv-host [--lib PATH] GAME_DIR SAVE_DIR CACHE_DIR SECONDS OUT_DIR
// Exit codes: 0 ran, 1 bad arguments, 2 the library can't be loaded or has the wrong ABI,
// 3 the engine could not be created or started.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "brenvoria/capi/plugin.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitArgs = 1;
constexpr int kExitLibrary = 2;
constexpr int kExitEngine = 3;
constexpr double kTickSeconds = 1.0 / 60.0;
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kFpsCap = 60;

struct Args {
  std::string lib;
  fs::path game_dir, save_dir, cache_dir, out_dir;
  double seconds = 0;
};

void usage() {
  std::fprintf(stderr, "usage: brv-host [--lib PATH] GAME_DIR SAVE_DIR CACHE_DIR SECONDS OUT_DIR\n");
}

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

bool parse_args(int argc, char** argv, Args& args) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lib") {
      if (i + 1 >= argc) return false;
      args.lib = argv[++i];
    } else if (a == "-h" || a == "--help") {
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 5) return false;
  char* end = nullptr;
  errno = 0;
  args.seconds = std::strtod(positional[3].c_str(), &end);
  if (errno != 0 || end == positional[3].c_str() || *end != '\0' || !std::isfinite(args.seconds) || args.seconds < 0) {
    std::fprintf(stderr, "brv-host: SECONDS must be a non-negative number, got '%s'\n", positional[3].c_str());
    return false;
  }
  std::error_code ec;
  args.game_dir = fs::absolute(positional[0], ec);
  args.save_dir = fs::absolute(positional[1], ec);
  args.cache_dir = fs::absolute(positional[2], ec);
  args.out_dir = fs::absolute(positional[4], ec);
  if (args.lib.empty()) args.lib = default_library();
  return true;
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
  for (const fs::path& dir : {args.save_dir, args.cache_dir, args.out_dir}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "brv-host: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
      return kExitArgs;
    }
  }
  if (d.create == nullptr) {
    std::fprintf(stderr, "brv-host: the library has no create slot\n");
    return kExitEngine;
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

  PluginHandle* h = d.create(&params, &callbacks);
  if (h == nullptr) {
    std::fprintf(stderr, "brv-host: engine creation failed: %s\n", last_error(d, nullptr));
    return kExitEngine;
  }
  int rc = 0;
  if (d.start == nullptr || d.start(h) != 0) {
    std::fprintf(stderr, "brv-host: engine start failed: %s\n", d.start ? last_error(d, h) : "no start slot");
    rc = kExitEngine;
  } else if (d.tick != nullptr) {
    const long ticks = std::lround(args.seconds / kTickSeconds);
    for (long i = 0; i < ticks; ++i) {
      if (d.tick(h, kTickSeconds) < 0) {
        std::fprintf(stderr, "brv-host: tick %ld failed: %s\n", i, last_error(d, h));
        break;
      }
    }
  }
  if (d.destroy != nullptr) d.destroy(h);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse_args(argc, argv, args)) {
    usage();
    return kExitArgs;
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
  // The library stays loaded until exit: a host must not unload it while its threads may
  // still hold pointers into it.
  return rc;
}
