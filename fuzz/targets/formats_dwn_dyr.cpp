// Fuzz target for the motion and cinema reader: the input is the file. Checks that a result
// describes the input (its length, the version-gated defaults, the mode cap, a UTF-8 name)
// and that errors are labelled. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/animation.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  const auto got = read_dwn_dyr_animation(std::span<const std::uint8_t>{data, size});
  if (!got) {
    check(got.error().label == "DWN/DYR", "errors are labelled DWN/DYR");
    check(!got.error().message().empty(), "errors have a message");
    return 0;
  }
  check(got->byte_length == size, "byte_length is the input's length");
  check(size >= 29, "a header holds at least 29 bytes");
  if (got->version < 102) check(got->option_byte == 0, "option_byte absent before 102");
  if (got->version < 104) check(got->value_e == 0 && got->value_f == 0, "values e and f absent before 104");
  if (got->version == 106) check(got->value_g == -1 || got->value_g % 2 == 0, "106 doubles");
  if (got->first_entry) {
    check(got->entry_count != 0, "an entry needs a count");
    check(got->first_entry->mode <= 8 && got->first_entry->mode_raw <= 127, "mode ranges");
    check(brv::base::is_valid_utf8(got->first_entry->name), "names are UTF-8");
    if (got->version < 113) check(got->first_entry->name.empty(), "no name before 113");
  }
  return 0;
}
