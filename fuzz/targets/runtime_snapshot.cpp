// Fuzz target for the runtime snapshot reader: the input is a snapshot text as a save file
// hands it over (any bytes). Whatever reads must write, and the written text must read back
// and write again to the same bytes (the first read is not compared: a float beyond its range
// reads as infinity, is written as null and returns as NaN).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/runtime/snapshot.h"
#include "fuzz_check.h"

using brv::fuzz::check;
using brv::runtime::HostSnapshot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = HostSnapshot::read_json(text);
  if (!first) return 0;
  std::string written;
  check(first->write_json(written).has_value(), "a snapshot that reads writes");
  auto second = HostSnapshot::read_json(written);
  check(second.has_value(), "a written snapshot reads back");
  std::string again;
  check(second->write_json(again).has_value(), "a read-back snapshot writes");
  check(again == written, "writing the read-back snapshot gives the same text");
  return 0;
}
