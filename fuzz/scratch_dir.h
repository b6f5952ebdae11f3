// A scratch directory for one fuzzing run: made with a unique name under the system's temporary
// directory (or on the memory file system, when asked and there is one), and removed with
// everything in it when the run ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_check.h"

namespace brv::fuzz {

// Where a scratch directory is made. Memory suits a target that writes a file for every input:
// the engine flushes what it writes, a disk's flush costs more than the rest of an input, and a
// flush on memory costs nothing and checks the same. Without a memory file system it falls back
// to the temporary directory.
enum class ScratchPlace { TempDir, Memory };

class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix, ScratchPlace place = ScratchPlace::TempDir) {
    std::string pattern = (base_dir(place) / (std::string(prefix) + "-XXXXXX")).string();
    check(mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
    root_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

 private:
  static std::filesystem::path base_dir(ScratchPlace place) {
    std::error_code ec;
    if (place == ScratchPlace::Memory && std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }

  std::filesystem::path root_;
};

}  // namespace brv::fuzz
