// The combining-mark set at the edges of its ranges.
#include "brenvoria/text/char_class.h"

#include <gtest/gtest.h>

namespace brv::text {
namespace {

// Most cases sit just inside or just outside a range's first or last code point, so a bound moved
// by one makes a case fail; 0x200D and the highest code point 0x10FFFF are expected not to be
// marks.
TEST(CharClass, CombiningMarksAtRangeEdges) {
  struct Case {
    char32_t c;
    bool mark;
  } cases[] = {
      {U'a', false},    {0x02FF, false}, {0x0300, true},  {0x036F, true},  {0x0370, false}, {0x05BE, false},
      {0x05BF, true},   {0x05C0, false}, {0x0670, true},  {0x093B, false}, {0x093C, true},  {0x0E31, true},
      {0x0E32, false},  {0x1AB0, true},  {0x1DFF, true},  {0x20D0, true},  {0x20FF, true},  {0xFE20, true},
      {0xFE2F, true},   {0xFE30, false}, {0x200D, false}, {0x10FFFF, false},
  };
  // A failure prints the code point in hex to identify the case.
  for (const Case& c : cases) EXPECT_EQ(is_combining_mark(c.c), c.mark) << std::hex << static_cast<unsigned>(c.c);
}

}  // namespace
}  // namespace brv::text
