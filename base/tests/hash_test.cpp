// FNV-1a against the published test vectors.
#include "brenvoria/base/hash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace brv::base {
namespace {

// Each case goes through both the string_view and byte-span overloads at both widths, so all four
// entry points must give the same hash.
TEST(Fnv1a, PublishedVectors) {
  struct Case {
    std::string_view in;
    std::uint32_t h32;
    std::uint64_t h64;
  };
  const Case cases[] = {
      {"", 0x811c9dc5u, 0xcbf29ce484222325ull},
      {"a", 0xe40c292cu, 0xaf63dc4c8601ec8cull},
      {"foobar", 0xbf9cf968u, 0x85944171f73967e8ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fnv1a32(c.in), c.h32) << c.in;
    EXPECT_EQ(fnv1a64(c.in), c.h64) << c.in;
    // The same characters seen as unsigned bytes; this overload must match the string_view path.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(fnv1a32(bytes), c.h32) << c.in;
    EXPECT_EQ(fnv1a64(bytes), c.h64) << c.in;
  }
  // This line compiles only if the 64-bit string_view overload can run in constant evaluation.
  static_assert(fnv1a64(std::string_view("a")) == 0xaf63dc4c8601ec8cull);
}

TEST(Fnv1a, ContinuesARunningHash) {
  // Passing an earlier hash as the second argument resumes from it, so hashing "foo" and then
  // "bar" equals hashing "foobar" in one pass.
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar"));
  EXPECT_EQ(fnv1a32("bar", fnv1a32("foo")), fnv1a32("foobar"));
}

TEST(Fnv1a, HighBytesAreNotSignExtended) {
  // A char-based loop that sign-extends 0xFF would xor in 0xFFFF...FF.
  const std::array<std::uint8_t, 1> ff{0xFF};
  EXPECT_EQ(fnv1a64(std::string_view("\xFF", 1)), fnv1a64(ff));
  // One FNV-1a step: xor the byte into the offset, then multiply by the prime, wrapping modulo
  // 2^64.
  EXPECT_EQ(fnv1a64(ff), (kFnv64Offset ^ 0xFFull) * kFnv64Prime);
  EXPECT_EQ(fnv1a32(std::string_view("\xFF", 1)), (kFnv32Offset ^ 0xFFu) * kFnv32Prime);
}

}  // namespace
}  // namespace brv::base
