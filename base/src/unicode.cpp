// Unicode White_Space (UCD 15.0) and trimming by it.
#include "brenvoria/base/unicode.h"

#include "brenvoria/base/utf8.h"

namespace brv::base {

bool is_white_space(char32_t cp) noexcept {
  if (cp >= 0x09 && cp <= 0x0D) return true;
  if (cp >= 0x2000 && cp <= 0x200A) return true;
  switch (cp) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string_view trim_white_space(std::string_view s) noexcept {
  while (!s.empty()) {
    const Utf8Step st = utf8_decode_one(s);
    if (!st.valid || !is_white_space(st.cp)) break;
    s.remove_prefix(st.len);
  }
  while (!s.empty()) {
    const Utf8Step st = utf8_decode_last(s);
    if (!st.valid || !is_white_space(st.cp)) break;
    s.remove_suffix(st.len);
  }
  return s;
}

}  // namespace brv::base
