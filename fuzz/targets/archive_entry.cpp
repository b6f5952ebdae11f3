// Fuzz target for entry reading: the input is a whole archive file (every entry is read from
// it), and the same bytes go through the descrambler and the inflater directly. Any result is
// fine; a crash, a sanitizer report or an allocation beyond the caps is not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "brenvoria/archive/descramble.h"
#include "brenvoria/archive/vf_archive.h"

namespace {

const std::string& memory_file(int& fd) {
  static int file = ::memfd_create("brv_fuzz_archive_entry", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  fd = file;
  return path;
}

// Inflated output is capped well below the real cap: fuzz inputs are small, and a bomb must
// fail here as it would at the real cap.
constexpr std::uint64_t kFuzzInflateCap = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)brv::archive::descramble_entry("fuzz", bytes);
  (void)brv::archive::inflate_entry("fuzz", bytes, kFuzzInflateCap);

  int fd = -1;
  const std::string& path = memory_file(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (size != 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  auto archive = brv::archive::VfArchive::read_index(path, 0, brv::archive::ArchiveLayout::Plain);
  if (!archive) return 0;
  // Entries are bounded by the file, so reading each one allocates at most its size (and an
  // inflated entry at most the real cap).
  for (std::size_t i = 0; i < archive->entries().size() && i < 64; ++i) (void)archive->read_entry(i);
  return 0;
}
