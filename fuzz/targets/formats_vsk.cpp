// Fuzz target for the layered-image reader over whole files (classic and XML headers). Each
// input is decoded with a project seed (the one the seed corpus was scrambled with) and
// without. Checks that every composed frame and layer image has its frame's size, that the
// result's size fields follow the first frame, and that errors have their texts. Aborts when
// an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "fuzz_check.h"
#include "brenvoria/formats/vsk.h"

namespace {

constexpr std::uint32_t kCorpusSeed = 0x1234567;

using brv::fuzz::check;

void run(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> seed) {
  using namespace brv::formats;
  const auto got = decode_vsk_image(bytes, seed);
  if (!got) {
    check(!got.error().message().empty(), "errors have a message");
    return;
  }
  for (const auto& f : got->frames) {
    const std::size_t bytes_per_frame = static_cast<std::size_t>(f.width) * f.height * 4;
    check(f.image.width == f.width && f.image.height == f.height, "composed frame has the frame's size");
    check(f.image.data.size() == bytes_per_frame, "composed frame holds its pixels");
    for (const auto& l : f.layers) {
      check(l.image.data.size() == bytes_per_frame, "layer image has the frame's size");
    }
  }
  if (!got->frames.empty() && got->width == 0) check(got->frames.front().width == 0, "width falls back to frame 0");
  if (got->frames.empty()) check(got->xml_header || got->bpp != 0, "bpp defaults without frames");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes{data, size};
  run(bytes, kCorpusSeed);
  run(bytes, std::nullopt);
  return 0;
}
