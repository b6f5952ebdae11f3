// Fuzz target for the preview-menu reader (binary and XML forms): the first input byte selects
// the code page (modulo the six codes), the rest is the file. Checks that item counts are
// bounded by the input, that the binary form fills its fixed fields, that texts are UTF-8,
// and that errors are labelled. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/prev_menu.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  if (size == 0) return 0;
  const auto code = static_cast<brv::base::TextEncoding>(data[0] % 6);
  const std::span<const std::uint8_t> bytes{data + 1, size - 1};
  const auto got = read_nuq_prev_menu(bytes, code);
  if (!got) {
    check(got.error().label == "NUQ", "errors are labelled NUQ");
    check(!got.error().message().empty(), "errors have a message");
    return 0;
  }
  const bool binary =
      std::string_view{reinterpret_cast<const char*>(bytes.data()), bytes.size()}.starts_with("BrenPrevMenu");
  check(got->items.size() <= bytes.size(), "no more items than bytes");
  check(brv::base::is_valid_utf8(got->bg_file), "bg_file is UTF-8");
  if (binary) check(got->bg_file.empty(), "the binary form has no background file");
  for (const auto& it : got->items) {
    if (binary) {
      check(it.cap_mask_level == 128, "binary items have cap_mask_level 128");
      check(!it.down_on_prev_repeat && !it.down_off_prev_repeat, "binary items never repeat");
    }
    for (const auto* text : {&it.path, &it.name, &it.cursor_path, &it.down_off_prev_path}) {
      check(brv::base::is_valid_utf8(*text), "texts are UTF-8");
    }
  }
  return 0;
}
