// Fuzz target for the runtime's image loading: the input names a file and gives its bytes,
// which the runtime loads through its image cache (layered images with or without a project
// seed, every other image by the standard decoders with the name's hint). Input layout: a flag
// byte (bit 0: a project with the seed of the next four bytes), a name length byte, the name,
// then the file's bytes. A crash, a sanitizer report or a broken invariant is a fault:
//  - an image never exceeds the surface pixel cap;
//  - a second load of the same name, in other letter case and with backslashes, is the same
//    cached surface, and a failed load caches nothing;
//  - the cache stays within its entry count and byte budget, the byte total matching its images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/archive/names.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/runtime/runtime.h"
#include "fuzz_check.h"

using brv::fuzz::check;

namespace {

// One file in memory under its lookup key.
class OneFile final : public brv::archive::VfsSource {
 public:
  OneFile(std::string name, std::vector<std::uint8_t> bytes)
      : key_(brv::archive::lookup_key(name)), name_(brv::archive::normalize_vfs_path(name)), bytes_(std::move(bytes)) {}
  [[nodiscard]] const std::string& name() const override { return label_; }
  [[nodiscard]] bool contains(std::string_view key) const override { return key == key_; }
  [[nodiscard]] std::expected<brv::base::Bytes, brv::archive::ArchiveError> read(std::string_view key) const override {
    if (key != key_) return std::unexpected(brv::archive::ArchiveError::not_found(std::string(key)));
    return bytes_;
  }
  [[nodiscard]] std::vector<brv::archive::VfsEntryInfo> list() const override {
    return {{bytes_.size(), name_, label_, bytes_.size()}};
  }
  [[nodiscard]] brv::base::TextEncoding name_encoding() const override { return brv::base::TextEncoding::Auto; }

 private:
  std::string label_ = "fuzz";
  std::string key_;
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

brv::runtime::Runtime& shared_runtime() {
  static auto* rt = new brv::runtime::Runtime(brv::archive::Vfs(), 64, 64,
                                              std::make_shared<brv::text::TextLayoutSnapshot>());
  return *rt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  std::size_t at = 1;
  std::optional<std::uint32_t> seed;
  if ((flags & 1) != 0) {
    if (size < at + 4) return 0;
    seed = static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
    at += 4;
  }
  if (size <= at) return 0;
  const std::size_t declared = data[at];
  ++at;
  const std::size_t name_len = std::min<std::size_t>(declared, size - at);
  const std::string name(reinterpret_cast<const char*>(data + at), name_len);
  at += name_len;
  std::vector<std::uint8_t> bytes(data + at, data + size);

  brv::runtime::Runtime& rt = shared_runtime();
  rt.clear_image_cache();
  rt.vfs.sources.clear();
  rt.vfs.sources.push_back(std::make_unique<OneFile>(name, std::move(bytes)));
  rt.project.reset();
  if (seed) {
    rt.project.emplace();
    rt.project->vsk_seed = *seed;
  }

  auto image = rt.load_image(name);
  if (image) {
    check(static_cast<std::uint64_t>(image->width()) * image->height() <= brv::base::limits::kMaxSurfacePixels,
          "an image within the surface pixel cap");
    check(image->data().size() == static_cast<std::size_t>(image->width()) * image->height() * 4,
          "pixel bytes match the size");
  }
  const std::uint64_t bytes_of_image = image ? std::uint64_t{image->width()} * image->height() * 4 : 0;
  const bool cached = image && bytes_of_image <= brv::runtime::kImageCacheMaxBytes;
  check(rt.image_cache.map.size() == (cached ? 1u : 0u), "a failed or oversized load caches nothing");
  check(rt.image_cache.queue.size() == rt.image_cache.map.size(), "every cached load is queued");
  check(rt.image_cache.total_bytes == (cached ? bytes_of_image : 0), "the byte total matches the cached image");
  check(rt.image_cache.total_bytes <= brv::runtime::kImageCacheMaxBytes, "the cache within its budget");
  if (cached) {
    std::string other = brv::base::to_ascii_upper(name);
    std::replace(other.begin(), other.end(), '/', '\\');
    if (brv::runtime::image_cache_key(other) == brv::runtime::image_cache_key(name)) {
      check(rt.load_image(other) == image, "the same name in other case is a cache hit");
    }
    check(rt.cached_image(name) == image, "the cached surface is returned");
  }
  return 0;
}
