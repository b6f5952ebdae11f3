// The descrambler against the fixture writer's list-removal scrambler, and its errors.
#include "brenvoria/archive/descramble.h"

#include <gtest/gtest.h>

#include "archive_test_util.h"
#include "brenvoria/archive/format_constants.h"
#include "brenvoria/tools/archive_writer.h"

namespace brv::archive {
namespace {

using testing::pattern;

TEST(Descramble, RestoresWhatTheWriterShuffled) {
  struct Case {
    std::size_t size;
    std::uint32_t chunk;
    std::uint32_t seed;
  };
  const Case cases[] = {
      {1, 1, 7},         {5, 64, 7},          // one chunk, nothing drawn
      {64, 64, 7},       {65, 64, 9},         // exactly one chunk; two chunks (never reordered)
      {1000, 64, 3},     {1024, 64, 3},       // short last chunk; exact multiple
      {4097, 1, 42},     {100000, 7, 0},      // many tiny chunks
      {3000, 100, format::kScrambleSeedMask},  // seed cancels the mask: the zero-seed path
      {50000, 4096, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " chunk " << c.chunk << " seed " << c.seed);
    const auto data = pattern(c.size, c.seed + 1);
    const auto stored = tools::scramble_payload(data, c.chunk, c.seed);
    ASSERT_EQ(stored.size(), data.size() + 8);
    const auto out = descramble_entry("e", stored);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(*out, data);
    // The last chunk is never moved.
    const std::size_t last = (c.size - 1) / c.chunk * c.chunk;
    EXPECT_TRUE(std::equal(stored.begin() + 8 + static_cast<std::ptrdiff_t>(last), stored.end(),
                           data.begin() + static_cast<std::ptrdiff_t>(last)));
    if (c.size > 2 * static_cast<std::size_t>(c.chunk) * 4) {
      EXPECT_FALSE(std::equal(data.begin(), data.end(), stored.begin() + 8)) << "nothing was shuffled";
    }
  }
}

TEST(Descramble, HeaderOnlyAndErrors) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::string error;  // empty: success with an empty result
  };
  const Case cases[] = {
      {{}, "failed to extract entry 'x.png': scrambled entry shorter than 8-byte header (0 bytes)"},
      {{1, 2, 3, 4, 5, 6, 7}, "failed to extract entry 'x.png': scrambled entry shorter than 8-byte header (7 bytes)"},
      {{0, 0, 0, 0, 9, 9, 9, 9}, ""},  // exactly the header: empty, chunk_size 0 not looked at
      {{0, 0, 0, 0, 9, 9, 9, 9, 1}, "failed to extract entry 'x.png': scrambled chunk_size is 0"},
  };
  for (const Case& c : cases) {
    const auto out = descramble_entry("x.png", c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(out.has_value());
      EXPECT_TRUE(out->empty());
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().kind, ArchiveError::Kind::ExtractFailed);
      EXPECT_EQ(out.error().message(), c.error);
    }
  }
}

TEST(Descramble, TwoChunksStayInOrder) {
  // One draw over L = 2 always gives index 0, whatever the seed.
  for (std::uint32_t seed : {0u, 1u, 77u, 0xDEADBEEFu}) {
    auto stored = tools::scramble_payload(pattern(10), 5, seed);
    EXPECT_TRUE(std::equal(stored.begin() + 8, stored.end(), pattern(10).begin()));
  }
}

TEST(MwcRng, ZeroSeedIsReplaced) {
  MwcRng zero(0);
  MwcRng replacement(format::kZeroSeedReplacement);
  MwcRng other(1);
  bool differs = false;
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t z = zero.next_u32();
    EXPECT_EQ(z, replacement.next_u32());
    differs |= z != other.next_u32();
  }
  EXPECT_TRUE(differs);
}

TEST(MwcRng, FirstValueFollowsTheRecurrence) {
  // Recomputed here from the definition: five xorshift32 states, 19 discarded values.
  std::uint32_t s = 1234;
  std::uint64_t x[5];
  for (auto& v : x) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v = s;
  }
  std::uint64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], carry = x[4];
  std::uint32_t value = 0;
  for (int i = 0; i < 20; ++i) {
    const std::uint64_t sum = 2111111111ull * x3 + 1492ull * x2 + 1776ull * x1 + 5115ull * x0 + carry;
    x3 = x2;
    x2 = x1;
    x1 = x0;
    x0 = sum & 0xFFFFFFFFu;
    carry = sum >> 32;
    value = static_cast<std::uint32_t>(x0);
  }
  EXPECT_EQ(MwcRng(1234).next_u32(), value);
}

}  // namespace
}  // namespace brv::archive
