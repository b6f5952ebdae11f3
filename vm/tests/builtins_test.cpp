// The builtin name table: every name resolves in any letter case with white space around it,
// and ids and names outside the table give 255.
#include <gtest/gtest.h>

#include <cctype>

#include "brenvoria/vm/builtins.h"

namespace brv::vm {
namespace {

// Runs f over each byte, passing it through unsigned char first so that bytes above 127 reach the
// C character function as 128 to 255 and not as negative values, which that function does not
// accept.
std::string with_case(std::string_view s, int (*f)(int)) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(f(static_cast<unsigned char>(c)));
  return out;
}

// Each of the 171 names must map back to its own id whether written as stored, fully upper case or
// fully lower case, or with a tab and space before it and a line feed and a three-byte non-ASCII
// sequence after it, and builtin_name must return the stored spelling.
TEST(BuiltinNamesTest, EveryNameResolvesInAnyCase) {
  ASSERT_EQ(kBuiltinNames.size(), 171u);
  for (std::size_t id = 0; id < kBuiltinCount; ++id) {
    const std::string_view name = kBuiltinNames[id];
    const auto want = static_cast<BuiltinId>(id);
    EXPECT_EQ(builtin_id_from_name(name), want) << name;
    EXPECT_EQ(builtin_id_from_name(with_case(name, ::toupper)), want) << name;
    EXPECT_EQ(builtin_id_from_name(with_case(name, ::tolower)), want) << name;
    EXPECT_EQ(builtin_id_from_name("\t " + std::string(name) + "\n\xE3\x80\x80"), want) << name;
    EXPECT_EQ(builtin_name(want), name);
  }
}

// Only the outer white space is stripped: a space inside a name, an empty or all-blank text, a
// non-ASCII letter and one extra trailing letter each miss and give 255.
TEST(BuiltinNamesTest, KnownIdsAndMisses) {
  struct Case { const char* name; BuiltinId id; };
  const Case cases[] = {
      {"SortStr", 31}, {"sortstr", 31}, {"SORTSTR", 31}, {"Sort Str", 255}, {"", 255}, {"  ", 255},
      {"\tjtrim\n", 18}, {"INTTOSTR", 0}, {"SetCinemaProp", 170}, {"Calc", 136},
      {"\xEF\xBC\xA9nt", 255},  // full-width I
      {"inttostrx", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(builtin_id_from_name(c.name), c.id) << c.name;
}

// Every byte value is tried: 0 to 170 come back unchanged, while 171 to 255 give kNoBuiltin, and
// asking the name of 171 gives an empty text.
TEST(BuiltinNamesTest, IdChecking) {
  for (int b = 0; b < 256; ++b) {
    const auto id = static_cast<std::uint8_t>(b);
    EXPECT_EQ(builtin_id_checked(id), b <= 170 ? id : kNoBuiltin);
  }
  EXPECT_EQ(builtin_name(171), "");
}

// Reading past the last argument gives a Null value with no source name, and result_or_fallback
// swaps an error for the fallback value while passing a success through.
TEST(BuiltinArgsTest, MissingArgumentsReadAsNullAndFallbacks) {
  const std::vector<BuiltinArg> args = {{std::string("v"), VmValue::integer(1)}};
  EXPECT_EQ(builtin_arg(args, 0).value, VmValue::integer(1));
  EXPECT_TRUE(builtin_arg(args, 3).value.is_null());
  EXPECT_FALSE(builtin_arg(args, 3).source_name);
  EXPECT_EQ(result_or_fallback(VmValue::integer(2), VmValue()).value(), VmValue::integer(2));
  EXPECT_EQ(result_or_fallback(std::unexpected(VmError::host("x")), VmValue()).value(), VmValue());
}

}  // namespace
}  // namespace brv::vm
