// Fuzz target for the bitmap-font reader and its glyph lookups: every indexed code and a few
// characters are looked up. Checks that glyph pixels match their sizes, that entries match the
// header's count and that errors are labelled. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/bitmap_font.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  const auto font = read_wvk_font(std::span<const std::uint8_t>{data, size});
  if (!font) {
    check(font.error().label == "WVK" || font.error().label == "WVK-index", "errors are labelled WVK");
    check(!font.error().message().empty(), "errors have a message");
    return 0;
  }
  check(brv::base::is_valid_utf8(font->face_name), "the face name is UTF-8");
  check(font->bitmap.size() <= size, "the bitmap comes from the file");
  check(font->index_by_code.size() <= font->entries.size(), "every code indexes an entry");
  for (const auto& [code, at] : font->index_by_code) {
    check(at < font->entries.size() && font->entries[at].code == code, "the index points at its entry");
    const auto g = font->glyph(code);
    if (g) check(g->pixels.size() == std::size_t{g->width} * g->height, "glyph pixels match the size");
  }
  for (std::uint32_t ch : {0x41u, 0x3042u, 0xFF71u, 0xE9u}) {
    const auto g = font->glyph_for_char(ch);
    if (g) check(g->pixels.size() == std::size_t{g->width} * g->height, "glyph pixels match the size");
  }
  return 0;
}
