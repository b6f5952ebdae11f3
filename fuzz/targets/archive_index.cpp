// Fuzz target for the "vf" index reader: the input is an index file held in memory, and the
// same bytes as an archive file read from its first byte and from a trailer-like offset. Any
// result is fine; a crash, a sanitizer report or an allocation beyond the input's worth is not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "brenvoria/archive/vf_archive.h"

namespace {

// One anonymous in-memory file reused for every input, named through /proc.
const std::string& memory_file(int& fd) {
  static int file = ::memfd_create("brv_fuzz_archive_index", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  fd = file;
  return path;
}

void touch(const brv::archive::VfArchive& archive) {
  const auto listed = archive.list();
  for (const auto& info : listed) (void)archive.contains(info.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto a = brv::archive::VfArchive::read_index_from_buffer(bytes, "fuzz.ext", "fuzz.dat")) touch(*a);

  int fd = -1;
  const std::string& path = memory_file(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (size != 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  using brv::archive::ArchiveLayout;
  if (auto a = brv::archive::VfArchive::read_index(path, 0, ArchiveLayout::Plain)) touch(*a);
  if (size > 4) {
    if (auto a = brv::archive::VfArchive::read_index(path, data[0] % size, ArchiveLayout::Appended)) touch(*a);
  }
  return 0;
}
