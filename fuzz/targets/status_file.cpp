// Fuzz target for the Status-variables file: the input is a "save.dat" file. It is parsed and,
// when it parses, applied to a script machine, built back from it and written; checks that what
// the engine writes always parses again, and that every applied range became one interval.
// Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <span>

#include "brenvoria/vm/status_file.h"
#include "brenvoria/vm/vm.h"
#include "fuzz_check.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = brv::vm::StatusFile::parse(std::span(data, size));
  if (!file) return 0;
  brv::vm::Vm vm{256, 12000};
  file->apply_to_vm(vm);
  std::size_t ranges = 0;
  for (const auto& script : file->read_ranges) ranges += script.ranges.size();
  std::size_t intervals = 0;
  for (const auto& [key, set] : vm.read_positions.by_key()) intervals += set.ranges().size();
  check(intervals <= ranges, "each range is applied as one interval");
  const auto again = brv::vm::StatusFile::parse(brv::vm::StatusFile::from_vm(vm, *file).to_bytes());
  check(again.has_value(), "a written file parses");
  check(again->version == 103, "the written version is 103");
  check(again->text_a == file->text_a && again->text_b == file->text_b && again->number_b == file->number_b,
        "carried fields survive");
  return 0;
}
