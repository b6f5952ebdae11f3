// Running brv-host from the end-to-end tests: spawning it (through the cross emulator when
// there is one) with its output in a log file, waiting for its exit status, and reading the PNG
// frames it writes.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/test_support/temp_dir.h"

namespace host_run {

namespace fs = std::filesystem;

// The program that runs target binaries in a cross build (a ';'-separated command, for example
// "qemu-aarch64-static"); empty for a native build.
inline std::vector<std::string> emulator_command() {
  std::vector<std::string> out;
  std::string_view rest = BRV_CROSS_EMULATOR;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(';');
    if (cut != 0) out.emplace_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

// Starts a program with the arguments (through the cross emulator when there is one); stdout
// and stderr go to `log`. The emulator passes signals on to the program it runs.
inline pid_t spawn_program(const std::string& program, const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> argv_text = emulator_command();
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Starts brv-host with the arguments.
inline pid_t spawn_host(const std::vector<std::string>& args, const fs::path& log) {
  return spawn_program(BRV_HOST_PATH, args, log);
}

struct Outcome {
  int exit_code = -1;  // -1 when the host did not exit normally
  std::string output;
};

inline Outcome wait_host(pid_t pid, const fs::path& log) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, brv::test_support::read_text(log)};
}

inline Outcome run_host(const std::vector<std::string>& args, const fs::path& log) {
  return wait_host(spawn_host(args, log), log);
}

inline Outcome run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& log) {
  return wait_host(spawn_program(program, args, log), log);
}

// The pixels of a PNG file as RGBA, read with libpng; empty when it does not decode.
inline std::vector<std::uint8_t> decode_png(const fs::path& path, std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

}  // namespace host_run
