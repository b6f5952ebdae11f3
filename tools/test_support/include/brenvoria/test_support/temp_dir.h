// A scratch directory for one test: created fresh under the system temporary folder with a
// unique name (so parallel tests and two runs on one machine never share one) and removed with
// everything in it when the object goes. Plus whole-file helpers the tests share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brv::test_support {

class TempDir {
 public:
  // Throws std::runtime_error when the directory cannot be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes or text; empty when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> read_file(const std::filesystem::path& p);
[[nodiscard]] std::string read_text(const std::filesystem::path& p);

// Writes the file, replacing it; throws std::runtime_error when it cannot.
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& p, std::string_view text);

// For the object's lifetime no new file descriptor can be opened: the process's soft limit on
// descriptors is set to the lowest free one, so the next open fails with EMFILE (as it does
// for a process that has run out), while calls that open nothing (stat, for one) still work.
// Root is held to the limit too. Put back when the object goes; keep its scope to the call
// under test.
class NoFreeDescriptors {
 public:
  // Throws std::runtime_error when the limit cannot be read or set.
  NoFreeDescriptors();
  ~NoFreeDescriptors();
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  std::uint64_t saved_soft_limit_ = 0;
};

}  // namespace brv::test_support
