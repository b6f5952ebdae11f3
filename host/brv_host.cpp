// brv-host: a headless host for the engine plug-in. It checks its arguments, loads the library
// with dlopen, checks the ABI version, prints the descriptor, then creates an engine for a game
// directory, starts it and ticks it for the given number of seconds, reporting any slot that is
// missing or fails. SIGINT or SIGTERM ends the run after the current tick: the engine is
// destroyed (so it persists what it must) and the exit status is 130 or 143.
//
// While it plays it writes into OUT_DIR each new frame the engine lends (acquire_frame, one PNG
// per new generation) as "frame_NNNNNN.png" (N the tick), and the audio pulled after every tick
// (rate / 60 frames, the fraction carried) as one 16-bit stereo "audio.wav". It stops ticking
// once the engine raises "request_exit". Beside them go the reports: "probe.json" (probe_game,
// before create), "text_layout_NNNN.json" (the exported text-layout snapshot, one numbered file
// each time its revision changes to a document with text on screen), "engine_state.json"
// (engine_state_json, at the end), "save_info_NAME.json" (read_save_info, one per file in
// SAVE_DIR after the run) and "events.txt" (the host events raised, "TICK NAME JSON" a line).
// A report is written only when the slot gives one. An output that cannot be written is
// reported and the run goes on; the exit status then says so (5) unless the run itself failed.
//
// --input FILE plays timed host actions, one a line (blank lines and lines starting with '#'
// are skipped), each run before the tick at that game time:
//   SECONDS keys TEXT         send_keys; TEXT is the rest of the line, where the escapes \n,
//                             \r, \t and a doubled backslash stand for a line feed, carriage
//                             return, tab and backslash
//   SECONDS command ID VALUE  the command slot
//   SECONDS click X Y         a left press and release at (X, Y) through the input slot
// The file is checked as a whole before anything is loaded: a bad line is a usage error.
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
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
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
constexpr int kExitOutput = 5;
constexpr int kExitSignalBase = 128;  // plus the signal number: 130 for SIGINT, 143 for SIGTERM
constexpr double kTicksPerSecond = 60.0;
constexpr double kTickSeconds = 1.0 / kTicksPerSecond;
// At most one day of game time per run; the tick count then always fits.
constexpr double kMaxSeconds = 24.0 * 60.0 * 60.0;
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kFpsCap = 60;
constexpr int32_t kTicksPerSecondInt = 60;
constexpr int kAudioChannels = 2;
// The longest --input file read: far more than any script of timed actions needs.
constexpr std::uintmax_t kMaxInputFileBytes = 1 << 20;
// send_keys measures at most this many bytes of a text.
constexpr std::size_t kMaxKeysBytes = 4096;
// Reports are read into a buffer that starts at this size and doubles while the slot answers
// BRV_RESULT_TOO_SMALL, up to the largest size below.
constexpr std::size_t kReportBufferStart = 64 * 1024;
constexpr std::size_t kMaxReportBytes = 64 * 1024 * 1024;

// One timed host action of the --input file.
struct HostAction {
  enum class Kind { Keys, Command, Click };
  std::int64_t tick = 0;  // run before this tick
  Kind kind = Kind::Keys;
  std::string text;       // Keys
  std::int32_t a = 0, b = 0;  // Command: id, value; Click: x, y
};

struct Args {
  std::string lib;
  fs::path game_dir, save_dir, cache_dir, out_dir;
  double seconds = 0;
  std::vector<HostAction> actions;  // in file order, which is time order
};

const char kUsage[] =
    "usage: brv-host [--lib PATH] [--input FILE] GAME_DIR SAVE_DIR CACHE_DIR SECONDS OUT_DIR\n"
    "  GAME_DIR   the game's directory: it must exist, be readable and not be empty\n"
    "  SAVE_DIR, CACHE_DIR, OUT_DIR  directories, created when missing\n"
    "  SECONDS    game time to play, 0 to 86400, in ticks of 1/60 s\n"
    "  --lib PATH the engine library (default: the one built beside brv-host)\n"
    "  --input FILE  timed host actions, one a line: 'SECONDS keys TEXT',\n"
    "             'SECONDS command ID VALUE' or 'SECONDS click X Y' (times never decreasing)\n"
    "exit status: 0 played to the end or for SECONDS, 1 the library cannot be loaded,\n"
    "  2 usage error, 3 engine creation failed, 4 engine start or a tick failed,\n"
    "  5 an output file in OUT_DIR could not be written (the run went on),\n"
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

// One whole decimal int32 ("-12"); nothing else around it.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  std::int32_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return v;
}

// The text of a keys action with its escapes resolved; none for an unknown escape.
std::optional<std::string> unescape_keys(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// The words of a line split at single spaces, at most `limit` of them (the last takes the rest).
std::vector<std::string_view> split_words(std::string_view line, std::size_t limit) {
  std::vector<std::string_view> words;
  while (words.size() + 1 < limit) {
    const std::size_t cut = line.find(' ');
    if (cut == std::string_view::npos) break;
    words.push_back(line.substr(0, cut));
    line.remove_prefix(cut + 1);
  }
  words.push_back(line);
  return words;
}

// One line of the --input file; the error text when it is bad.
std::optional<std::string> parse_action(std::string_view line, HostAction& action) {
  const std::vector<std::string_view> head = split_words(line, 3);
  if (head.size() < 3) return "expected 'SECONDS keys TEXT', 'SECONDS command ID VALUE' or 'SECONDS click X Y'";
  const std::optional<double> seconds = parse_seconds(std::string(head[0]));
  if (!seconds) return "SECONDS must be a number from 0 to 86400, got '" + std::string(head[0]) + "'";
  // Before the first tick that starts at or after the time (a small tolerance for decimals).
  action.tick = static_cast<std::int64_t>(std::ceil(*seconds * kTicksPerSecond - 1e-6));
  const std::string_view verb = head[1];
  if (verb == "keys") {
    std::optional<std::string> text = unescape_keys(head[2]);
    if (!text) return "keys TEXT has a backslash that is not \\n, \\r, \\t or \\\\";
    if (text->empty()) return "keys needs a TEXT";
    if (text->size() > kMaxKeysBytes) return "keys TEXT is longer than " + std::to_string(kMaxKeysBytes) + " bytes";
    if (text->find('\0') != std::string::npos) return "keys TEXT holds a NUL byte";
    action.kind = HostAction::Kind::Keys;
    action.text = std::move(*text);
    return std::nullopt;
  }
  if (verb != "command" && verb != "click") return "unknown action '" + std::string(verb) + "' (keys, command or click)";
  const std::vector<std::string_view> args = split_words(head[2], 3);
  const std::optional<std::int32_t> a = parse_int32(args[0]);
  const std::optional<std::int32_t> b = args.size() == 2 ? parse_int32(args[1]) : std::nullopt;
  if (args.size() != 2 || !a || !b) {
    return verb == "command" ? "command needs two whole numbers ID VALUE" : "click needs two whole numbers X Y";
  }
  action.kind = verb == "command" ? HostAction::Kind::Command : HostAction::Kind::Click;
  action.a = *a;
  action.b = *b;
  return std::nullopt;
}

// Reads the --input file; false (after reporting the file, line and reason) when it is bad.
bool read_input_file(const fs::path& path, std::vector<HostAction>& actions) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || !fs::is_regular_file(path, ec)) return bad_argument("--input " + quoted(path) + " is not a readable file");
  if (size > kMaxInputFileBytes) {
    return bad_argument("--input " + quoted(path) + " is larger than " + std::to_string(kMaxInputFileBytes) + " bytes");
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return bad_argument("--input " + quoted(path) + " cannot be read");
  std::string_view rest = text;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t cut = rest.find('\n');
    std::string_view line = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    HostAction action;
    if (const std::optional<std::string> error = parse_action(line, action)) {
      return bad_argument("--input " + quoted(path) + " line " + std::to_string(number) + ": " + *error);
    }
    if (!actions.empty() && action.tick < actions.back().tick) {
      return bad_argument("--input " + quoted(path) + " line " + std::to_string(number) +
                          ": its time is earlier than the line before");
    }
    actions.push_back(std::move(action));
  }
  return true;
}

// Reads and checks every argument; nothing is created and nothing loaded yet.
bool parse_args(int argc, char** argv, Args& args) {
  std::vector<std::string> positional;
  std::optional<fs::path> input;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lib") {
      if (i + 1 >= argc) return bad_argument("--lib needs a PATH");
      args.lib = argv[++i];
    } else if (a == "--input") {
      if (i + 1 >= argc) return bad_argument("--input needs a FILE");
      input = argv[++i];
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
  if (input && !read_input_file(*input, args.actions)) return false;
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

const char* last_error(const EnginePluginDescriptor& d, PluginHandle* h) {
  if (d.last_error == nullptr) return "(no last_error slot)";
  const char* text = d.last_error(h);
  return (text != nullptr && *text != '\0') ? text : "(no error text)";
}

// Set once the engine asked the host to end the run.
bool g_exit_requested = false;
// Set once an output file could not be written.
bool g_output_failed = false;

// Reports an output file that could not be written; the run goes on.
void output_failed(const fs::path& path, const char* reason = nullptr) {
  g_output_failed = true;
  if (reason != nullptr) {
    std::fprintf(stderr, "brv-host: cannot write %s: %s\n", path.c_str(), reason);
  } else {
    std::fprintf(stderr, "brv-host: cannot write %s\n", path.c_str());
  }
}
// The tick being played (or the last one), for the events file.
std::int64_t g_tick = 0;
// OUT_DIR/events.txt, opened at the first event.
fs::path g_events_path;
fs::path g_events_opened;  // its path once opened
FILE* g_events_file = nullptr;

void host_event(void*, const char* name, const char* json) {
  std::printf("event %s %s\n", name, json);
  if (std::strcmp(name, BRV_EVENT_REQUEST_EXIT) == 0) g_exit_requested = true;
  if (g_events_file == nullptr && !g_events_path.empty()) {
    g_events_file = std::fopen(g_events_path.c_str(), "w");
    if (g_events_file == nullptr) output_failed(g_events_path, std::strerror(errno));
    g_events_opened = g_events_path;
    g_events_path.clear();  // tried once
  }
  if (g_events_file != nullptr) std::fprintf(g_events_file, "%lld %s %s\n", static_cast<long long>(g_tick), name, json);
}

// Writes a whole file; reports a failure on stderr and returns false.
bool write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  output_failed(path);
  return false;
}

// A report from a slot that writes a NUL-terminated text into (out, cap) and answers
// BRV_RESULT_TOO_SMALL when cap is too small: the buffer grows until the text fits. `call`
// returns the slot's answer; the text is what precedes the NUL. None when the slot fails or
// gives no text.
template <typename Call>
std::optional<std::string> read_report(Call call) {
  std::vector<char> buffer(kReportBufferStart);
  while (true) {
    buffer[0] = '\0';
    const int32_t r = call(buffer.data(), buffer.size());
    if (r == BRV_RESULT_TOO_SMALL) {
      if (buffer.size() >= kMaxReportBytes) return std::nullopt;
      buffer.assign(buffer.size() * 2, '\0');
      continue;
    }
    if (r < 0) return std::nullopt;
    buffer.back() = '\0';  // a text the slot left unterminated ends at the buffer's end
    std::string text(buffer.data());
    if (text.empty()) return std::nullopt;
    return text;
  }
}

// Writes each new frame the engine lends: one PNG per new generation.
class FrameWriter {
 public:
  // Frames larger than this on a side are not written (the engine's own cap is far below).
  static constexpr std::uint32_t kMaxSide = 16384;

  explicit FrameWriter(fs::path dir) : dir_(std::move(dir)) {}

  void capture(const EnginePluginDescriptor& d, PluginHandle* h, std::int64_t tick) {
    if (d.acquire_frame == nullptr) return;
    HostFrame frame{};
    if (!d.acquire_frame(h, &frame)) return;
    if (seen_ && frame.generation == generation_) return;
    seen_ = true;
    generation_ = frame.generation;
    if (frame.pixels == nullptr || frame.format != BRV_FRAME_FORMAT_RGBA8 || frame.width == 0 || frame.height == 0 ||
        frame.width > kMaxSide || frame.height > kMaxSide ||
        frame.stride < static_cast<std::int32_t>(frame.width * 4)) {
      std::fprintf(stderr, "brv-host: frame %llu of tick %lld is not a %ux%u RGBA frame; not written\n",
                   static_cast<unsigned long long>(frame.generation), static_cast<long long>(tick), frame.width,
                   frame.height);
      return;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(tick));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;
    image.format = PNG_FORMAT_RGBA;
    const fs::path path = dir_ / name;
    if (png_image_write_to_file(&image, path.c_str(), 0, frame.pixels, frame.stride, nullptr) == 0) {
      output_failed(path, image.message);
    }
    png_image_free(&image);
  }

 private:
  fs::path dir_;
  bool seen_ = false;
  std::uint64_t generation_ = 0;
};

// Writes the text-layout snapshot as "text_layout_NNNN.json" (N counting from 1) each time its
// revision changes to a document with text on screen.
class TextLayoutWriter {
 public:
  TextLayoutWriter(pv_android_copy_text_layout_v1_fn copy, fs::path dir) : copy_(copy), dir_(std::move(dir)) {}

  void capture(PluginHandle* h) {
    if (copy_ == nullptr) return;
    std::uint64_t revision = 0;
    const int32_t length = copy_(h, &revision, nullptr, 0);
    if (length <= 0 || revision == revision_) return;
    revision_ = revision;
    const std::optional<std::string> text =
        read_report([&](char* out, std::size_t cap) { return copy_(h, nullptr, out, cap); });
    if (!text) return;
    char name[40];
    std::snprintf(name, sizeof name, "text_layout_%04llu.json", static_cast<unsigned long long>(++count_));
    write_file(dir_ / name, *text);
  }

 private:
  pv_android_copy_text_layout_v1_fn copy_;
  fs::path dir_;
  std::uint64_t revision_ = 0;
  std::uint64_t count_ = 0;
};

// Runs the actions due before `tick`, from `next` on; returns the new `next`.
std::size_t run_actions(const EnginePluginDescriptor& d, PluginHandle* h, const std::vector<HostAction>& actions,
                        std::size_t next, std::int64_t tick) {
  for (; next < actions.size() && actions[next].tick <= tick; ++next) {
    const HostAction& a = actions[next];
    switch (a.kind) {
      case HostAction::Kind::Keys:
        if (d.send_keys != nullptr) d.send_keys(h, a.text.c_str());
        break;
      case HostAction::Kind::Command: {
        const int32_t r = d.command != nullptr ? d.command(h, a.a, a.b) : BRV_RESULT_FAIL;
        std::printf("command %d %d -> %d\n", a.a, a.b, r);
        if (r < 0) std::fprintf(stderr, "brv-host: command %d %d failed: %s\n", a.a, a.b, last_error(d, h));
        break;
      }
      case HostAction::Kind::Click:
        if (d.input != nullptr) {
          InputEvent e{};
          e.kind = BRV_INPUT_MOUSE_BUTTON;
          e.code = BRV_MOUSE_LEFT;
          e.x = static_cast<float>(a.a);
          e.y = static_cast<float>(a.b);
          e.value = BRV_PRESS_DOWN;
          d.input(h, &e);
          e.value = BRV_PRESS_UP;
          d.input(h, &e);
        }
        break;
    }
  }
  return next;
}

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

// probe.json: the probe slot's report on the game directory, before create.
void write_probe(const EnginePluginDescriptor& d, const Args& args) {
  if (d.probe_game == nullptr) return;
  const std::string game = args.game_dir.string();
  int32_t status = 0;
  const std::optional<std::string> report = read_report([&](char* out, std::size_t cap) {
    status = d.probe_game(game.c_str(), nullptr, out, cap);
    return status;
  });
  std::printf("probe_game %d\n", status);
  if (report) write_file(args.out_dir / "probe.json", *report);
}

// engine_state.json: the engine-state report at the end of the run.
void write_engine_state(const EnginePluginDescriptor& d, PluginHandle* h, const fs::path& out_dir) {
  if (d.engine_state_json == nullptr) return;
  const std::optional<std::string> report =
      read_report([&](char* out, std::size_t cap) { return d.engine_state_json(h, out, cap); });
  if (report) write_file(out_dir / "engine_state.json", *report);
}

// "save_info_NAME.json" for each regular file of SAVE_DIR the save-info slot reports on, in
// name order.
void write_save_infos(const EnginePluginDescriptor& d, const fs::path& save_dir, const fs::path& out_dir) {
  if (d.read_save_info == nullptr) return;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(save_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The request names the file: a JSON string of its name, whose bytes are escaped as needed.
    std::string request = "{\"file_name\":\"";
    for (const char c : path.filename().string()) {
      if (c == '"' || c == '\\') {
        request += '\\';
        request += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        request += escaped;
      } else {
        request += c;
      }
    }
    request += "\"}";
    const std::optional<std::string> report = read_report([&](char* out, std::size_t cap) {
      return d.read_save_info(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), request.c_str(),
                              out, cap);
    });
    if (report) write_file(out_dir / ("save_info_" + path.filename().string() + ".json"), *report);
  }
}

int run(const EnginePluginDescriptor& d, pv_android_copy_text_layout_v1_fn copy_text_layout, const Args& args) {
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
  write_probe(d, args);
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
  g_events_path = args.out_dir / "events.txt";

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
    TextLayoutWriter layouts(copy_text_layout, args.out_dir);
    AudioWriter audio(args.out_dir / "audio.wav");
    g_exit_requested = false;
    std::size_t next_action = 0;
    while (played < ticks && g_stop_signal == 0 && !g_exit_requested) {
      g_tick = played;
      next_action = run_actions(d, h, args.actions, next_action, played);
      const int32_t r = d.tick(h, kTickSeconds);
      ++played;
      frames.capture(d, h, played - 1);
      layouts.capture(h);
      audio.pull(d, h);
      if (r < 0) {
        std::fprintf(stderr, "brv-host: tick %lld failed: %s\n", static_cast<long long>(played - 1), last_error(d, h));
        rc = kExitRun;
        break;
      }
      if (r == BRV_RESULT_OK) break;  // the game ended
    }
    if (!audio.finish()) output_failed(audio.path());
  }
  write_engine_state(d, h, args.out_dir);
  if (d.destroy != nullptr) d.destroy(h);
  write_save_infos(d, args.save_dir, args.out_dir);
  if (g_events_file != nullptr) {
    const bool written = std::ferror(g_events_file) == 0;
    if (std::fclose(g_events_file) != 0 || !written) output_failed(g_events_opened);
  }
  g_events_file = nullptr;
  if (g_stop_signal != 0) {
    std::fprintf(stderr, "brv-host: stopped by signal %d after %lld ticks\n", static_cast<int>(g_stop_signal),
                 static_cast<long long>(played));
    return kExitSignalBase + g_stop_signal;
  }
  // A failed run says more than a missing output.
  if (rc == kExitPlayed && g_output_failed) return kExitOutput;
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
  // The text-layout export is the library's second entry point; a library without it writes
  // no text-layout reports.
  auto copy_text_layout =
      reinterpret_cast<pv_android_copy_text_layout_v1_fn>(dlsym(lib, "pv_android_copy_text_layout_v1"));
  const int rc = run(*d, copy_text_layout, args);
  std::fflush(stdout);
  // The library stays loaded until exit: a host must not unload it while its threads may
  // still hold pointers into it.
  return rc;
}
