// Scratch directories and whole-file helpers for tests.
#include "brenvoria/test_support/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace brv::test_support {

// mkdtemp replaces the trailing XXXXXX inside templ's own buffer, so templ holds the created name
// after the call, which is why path_ is taken from it only afterwards.
TempDir::TempDir() {
  // mkdtemp picks a name nobody holds and creates it (mode 0700) in one step.
  std::string templ = (std::filesystem::temp_directory_path() / "brv-test-XXXXXX").string();
  // On failure errno names the cause. Throwing here means no TempDir exists, so no destructor runs
  // and nothing is removed.
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory from " + templ + ": " + std::strerror(errno));
  }
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a directory that cannot be removed
  // is left behind without a report.
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives a failed stream whose iterators are equal at once, so the
// result is empty. Binary mode keeps every byte as stored.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// trunc replaces any old contents. close flushes before the check, so the one stream state covers
// failures in opening, writing and flushing.
void write_bytes(const std::filesystem::path& p, const char* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  write_bytes(p, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void write_text(const std::filesystem::path& p, std::string_view text) { write_bytes(p, text.data(), text.size()); }

// open returns the lowest free descriptor, and closing it frees that number again. With that
// number as the soft limit, the next open would need a descriptor at or above the limit. For
// example, with 0 to 5 open, lowest is 6, the limit becomes 6 and the next open gets EMFILE. The
// hard limit is left as read, so the saved soft limit can be put back.
NoFreeDescriptors::NoFreeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error(std::string("getrlimit: ") + std::strerror(errno));
  // open gives the lowest free descriptor.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest < 0) throw std::runtime_error(std::string("open /dev/null: ") + std::strerror(errno));
  ::close(lowest);
  saved_soft_limit_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(lowest);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error(std::string("setrlimit: ") + std::strerror(errno));
}

// The limit is read again so the hard limit passed to setrlimit stays the current one. Failures
// are ignored, because a destructor has no way to report them.
NoFreeDescriptors::~NoFreeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = static_cast<rlim_t>(saved_soft_limit_);
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace brv::test_support
