// Fuzz target for standard-image decoding: the first input byte selects the hint (none, "png",
// "jpg", "gif", "bmp", "tga"), the rest is the file. Checks that every frame's pixel count
// matches its size and stays within the surface limit, and that errors have their texts.
// Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/formats/image.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  if (size == 0) return 0;
  static constexpr std::string_view kHints[] = {"png", "jpg", "gif", "bmp", "tga"};
  std::optional<std::string_view> hint;
  if (data[0] % 6 != 0) hint = kHints[data[0] % 6 - 1];
  const std::span<const std::uint8_t> bytes{data + 1, size - 1};
  const auto got = decode_image_with_hint(bytes, hint);
  if (!got) {
    check(!got.error().message().empty(), "errors have a message");
    return 0;
  }
  check(!got->frames.empty(), "at least one frame");
  for (const auto& f : got->frames) {
    const std::uint64_t area = std::uint64_t{f.image.width} * f.image.height;
    check(area <= brv::base::limits::kMaxSurfacePixels, "frames stay within the surface limit");
    check(f.image.data.size() == area * 4, "pixel bytes match the size");
    if (got->format != ImageFormat::Gif) check(f.delay_ms == 0, "still images have no delay");
  }
  return 0;
}
