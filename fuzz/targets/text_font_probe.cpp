// Fuzz target for the byte cores of the font file probes: the CFF2 table search over a file's
// head and the layout-table search over a whole file. Both read only within the bytes given
// (the sanitizers catch any overread); the CFF2 probe must not look past its head size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "brenvoria/text/font_probe.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::text;
  const std::span<const std::uint8_t> bytes{data, size};
  const bool cff2 = head_has_cff2_table(bytes);
  if (size > kCff2ProbeBytes) {
    check(cff2 == head_has_cff2_table(bytes.first(kCff2ProbeBytes)), "the CFF2 probe reads only its head");
  }
  (void)has_layout_tables(bytes);
  return 0;
}
