// Shared pieces of the runtime tests: an in-memory file source, a scratch font root (so no
// runtime built here loads the machine's fonts) and a runtime over a few in-memory files.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/archive/names.h"
#include "brenvoria/archive/vfs.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font_probe.h"

namespace brv::runtime::testing {

using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Files held in memory under their names, answering a chosen name encoding.
class MemorySource final : public archive::VfsSource {
 public:
  explicit MemorySource(const Files& files, base::TextEncoding encoding = base::TextEncoding::Auto,
                        std::string name = "memory")
      : name_(std::move(name)), encoding_(encoding) {
    for (const auto& [file, data] : files) {
      const std::string normalised = archive::normalize_vfs_path(file);
      files_.insert_or_assign(archive::lookup_key(file), std::pair(normalised, data));
    }
  }
  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] bool contains(std::string_view key) const override { return files_.contains(std::string(key)); }
  [[nodiscard]] std::expected<archive::Bytes, archive::ArchiveError> read(std::string_view key) const override {
    ++reads;
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::unexpected(archive::ArchiveError::not_found(std::string(key)));
    return it->second.second;
  }
  [[nodiscard]] std::vector<archive::VfsEntryInfo> list() const override {
    std::vector<archive::VfsEntryInfo> out;
    for (const auto& [key, entry] : files_) {
      out.push_back({entry.second.size(), entry.first, name_, entry.second.size()});
    }
    return out;
  }
  [[nodiscard]] base::TextEncoding name_encoding() const override { return encoding_; }

  mutable int reads = 0;

 private:
  std::string name_;
  base::TextEncoding encoding_;
  std::map<std::string, std::pair<std::string, std::vector<std::uint8_t>>> files_;
};

inline archive::Vfs memory_vfs(const Files& files, base::TextEncoding encoding = base::TextEncoding::Auto) {
  archive::Vfs vfs;
  vfs.sources.push_back(std::make_unique<MemorySource>(files, encoding));
  return vfs;
}

// Makes an empty scratch directory the font root for the test's lifetime.
class ScratchFontRoot {
 public:
  ScratchFontRoot() { text::set_font_root(dir_.path()); }
  ~ScratchFontRoot() { text::set_font_root("/"); }
  ScratchFontRoot(const ScratchFontRoot&) = delete;
  ScratchFontRoot& operator=(const ScratchFontRoot&) = delete;

 private:
  test_support::TempDir dir_;
};

class RuntimeTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> make_runtime(const Files& files = {}, std::uint32_t width = 800,
                                        std::uint32_t height = 600) {
    return std::make_unique<Runtime>(memory_vfs(files), width, height, std::make_shared<text::TextLayoutSnapshot>());
  }
  // The in-memory source of a runtime made by make_runtime.
  static MemorySource& source_of(Runtime& rt) { return static_cast<MemorySource&>(*rt.vfs.sources.front()); }

  ScratchFontRoot font_root_;
};

}  // namespace brv::runtime::testing
