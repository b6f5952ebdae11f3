// Tests of the capped zlib inflate (keeping part of the output, the cap over the whole stream,
// the failure kinds) and of CRC-32, against streams made by zlib's own compress.
#include "brenvoria/base/inflate.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brv::base {
namespace {

using Kind = InflateError::Kind;
// Largest uint64 value, passed as keep or cap wherever no limit should apply.
constexpr std::uint64_t kNoCap = std::numeric_limits<std::uint64_t>::max();

// Deterministic filler where byte i is the low eight bits of (i*7) xor (i>>5); for example, i = 33
// gives 231 xor 1 = 230.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
  return b;
}

// Compresses at zlib level 9 into a buffer sized by compressBound, then shrinks it to the length
// compress2 wrote back into size. EXPECT_EQ is used because ASSERT_* cannot return from a helper
// that returns a value.
Bytes deflated(const Bytes& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

TEST(Inflate, KeepsThePrefixAndCapsTheWholeStream) {
  const Bytes plain = pattern(1000);
  const Bytes z = deflated(plain);
  struct Case {
    std::uint64_t keep;
    std::uint64_t cap;
    std::size_t kept;  // bytes of `plain` returned; SIZE_MAX: refused as too large
  };
  constexpr std::size_t kTooLarge = SIZE_MAX;
  // keep is how many leading bytes come back, and cap bounds the full inflated length even past
  // what is kept. With 1000 bytes of output, keep 16 with cap 1000 succeeds, keep 16 with cap 999
  // is refused, and a keep above the length returns all 1000.
  for (const Case& c : {Case{1000, 1000, 1000}, Case{kNoCap, kNoCap, 1000}, Case{5000, kNoCap, 1000},
                        Case{16, kNoCap, 16}, Case{0, kNoCap, 0}, Case{16, 1000, 16}, Case{999, 999, kTooLarge},
                        Case{16, 999, kTooLarge}, Case{0, 0, kTooLarge}}) {
    const auto out = inflate_zlib(z, c.keep, c.cap);
    if (c.kept == kTooLarge) {
      ASSERT_FALSE(out.has_value()) << c.keep << " " << c.cap;
      EXPECT_EQ(out.error().kind, Kind::TooLarge);
      EXPECT_EQ(out.error().message(), fmt::format("inflated data exceeds the limit of {} bytes", c.cap));
    } else {
      // The streamed error() is evaluated only when the assertion fails, so it is never called on
      // a held value.
      ASSERT_TRUE(out.has_value()) << c.keep << " " << c.cap << ": " << out.error().message();
      EXPECT_EQ(*out, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(c.kept)));
    }
  }
}

TEST(Inflate, GrowsThroughManyStepsAndKeepsEveryByte) {
  // Far more than eight times the input, so the buffer grows past its first reservation.
  const Bytes plain = pattern(5u << 20);
  const auto out = inflate_zlib(deflated(plain), kNoCap);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, plain);
}

TEST(Inflate, JudgesTheWholeStreamBeyondWhatItKeeps) {
  const Bytes plain = pattern(100'000);
  const Bytes z = deflated(plain);

  Bytes bad_check = z;  // the Adler-32 at the end no longer matches
  bad_check.back() ^= 0xFF;
  // Dropping the last ten bytes ends the input mid-stream; this is reported as Truncated, with no
  // zlib text.
  Bytes cut(z.begin(), z.end() - 10);
  Bytes trailing = z;
  trailing.insert(trailing.end(), {1, 2, 3});
  const Bytes not_zlib = {'h', 'e', 'l', 'l', 'o'};
  const Bytes empty;

  struct Case {
    const char* name;
    const Bytes& in;
    std::optional<Kind> fails;
    const char* zlib_text;
  };
  for (const Case& c : {Case{"bad check", bad_check, Kind::Corrupt, "incorrect data check"},
                        Case{"cut", cut, Kind::Truncated, ""}, Case{"empty", empty, Kind::Truncated, ""},
                        Case{"trailing", trailing, std::nullopt, ""},
                        Case{"not zlib", not_zlib, Kind::Corrupt, "incorrect header check"}}) {
    // Only 16 bytes are kept, yet each damaged stream still fails. The whole stream is therefore
    // inflated and checked to its end, and bytes after a complete stream are accepted.
    const auto out = inflate_zlib(c.in, 16);
    if (!c.fails) {
      ASSERT_TRUE(out.has_value()) << c.name;
      EXPECT_EQ(*out, Bytes(plain.begin(), plain.begin() + 16)) << c.name;
      continue;
    }
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error().kind, *c.fails) << c.name;
    EXPECT_EQ(out.error().zlib_text, c.zlib_text) << c.name;
  }
  // message() gives a fixed text per failure kind, apart from zlib's own text.
  EXPECT_EQ(inflate_zlib(cut, 16).error().message(), "incomplete deflate stream");
  EXPECT_EQ(inflate_zlib(bad_check, 16).error().message(), "corrupt deflate stream");
}

TEST(Crc32, MatchesTheStandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32_ieee(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xCBF43926u);
  // The CRC-32 of no bytes is 0, because the initial and final inversions cancel.
  EXPECT_EQ(crc32_ieee({}), 0u);
}

}  // namespace
}  // namespace brv::base
