// Base64 encoding against the RFC 4648 vectors and an outside encoder's output.
#include "brenvoria/base/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace brv::base {
namespace {

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},
  };
  // Each input's length modulo three picks the padding: "f" leaves one byte over and gets "==",
  // and "fo" leaves two and gets "=".
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.want) << c.in;
}

TEST(Base64, AllByteValues) {
  // Output of coreutils `base64 -w0` for the bytes 0x00..0xFF in order.
  constexpr std::string_view kWant =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  std::array<std::uint8_t, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  // Both overloads are checked, the byte array and a string_view over the same memory, and both
  // must give the same text.
  EXPECT_EQ(base64_encode(bytes), kWant);
  EXPECT_EQ(base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), kWant);
}

TEST(Base64, HighBitsInEveryPosition) {
  EXPECT_EQ(base64_encode(std::string_view("\xFF\xFF\xFF")), "////");
  EXPECT_EQ(base64_encode(std::string_view("\xFF\xFF")), "//8=");
  EXPECT_EQ(base64_encode(std::string_view("\xFF")), "/w==");
  // Bytes FB EF BE are the bits 111110 four times over, so every six-bit group is 62 and encodes
  // as '+'. FF FF FF gives four 63s, which encode as '/'.
  EXPECT_EQ(base64_encode(std::string_view("\xFB\xEF\xBE")), "++++");
  // The explicit length keeps the NUL bytes: four zero bytes are one full group "AAAA" plus one
  // leftover byte, "AA==".
  EXPECT_EQ(base64_encode(std::string_view("\0\0\0\0", 4)), "AAAAAA==");
}

}  // namespace
}  // namespace brv::base
