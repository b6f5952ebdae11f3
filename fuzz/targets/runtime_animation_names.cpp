// Fuzz target for the image-name scan of animation files: the input is the file's bytes,
// scanned under every script encoding. A crash, a sanitizer report or a broken invariant is a
// fault:
//  - every listed name is valid UTF-8, trimmed, non-empty and ends in an image extension;
//  - no name is listed twice;
//  - a scan gives the same list when run again.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/runtime/resources.h"
#include "fuzz_check.h"

using brv::fuzz::check;

namespace {

constexpr std::array<brv::base::TextEncoding, 7> kEncodings = {
    brv::base::TextEncoding::ShiftJis, brv::base::TextEncoding::Korean,   brv::base::TextEncoding::Chinese,
    brv::base::TextEncoding::Big5,     brv::base::TextEncoding::Cyrillic, brv::base::TextEncoding::Utf8,
    brv::base::TextEncoding::Auto};

constexpr std::array<std::string_view, 7> kExtensions = {".vsk", ".png", ".bmp", ".jpg", ".jpeg", ".gif", ".tga"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const brv::base::TextEncoding encoding : kEncodings) {
    const std::vector<std::string> names = brv::runtime::scan_animation_image_names(bytes, encoding);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      check(!name.empty(), "a listed name is empty");
      check(brv::base::is_valid_utf8(name), "a listed name is not UTF-8");
      check(brv::base::trim_white_space(name) == name, "a listed name is not trimmed");
      check(std::any_of(kExtensions.begin(), kExtensions.end(),
                        [&](std::string_view ext) { return brv::base::ascii_iends_with(name, ext); }),
            "a listed name has no image extension");
      check(std::find(names.begin() + static_cast<std::ptrdiff_t>(i) + 1, names.end(), name) == names.end(),
            "a name is listed twice");
    }
    check(brv::runtime::scan_animation_image_names(bytes, encoding) == names, "a second scan differs");
  }
  return 0;
}
