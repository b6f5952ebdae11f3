// UTF-8 decoding with the WHATWG replacement rules: each maximal subpart of an invalid
// sequence becomes one U+FFFD.
#include "brenvoria/base/utf8.h"

namespace brv::base {

Utf8Step utf8_decode_one(std::string_view s) noexcept {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = b(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlongs
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementChar, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= s.size()) return {kReplacementChar, i, false};
    const unsigned char c = b(i);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (c < l || c > h) return {kReplacementChar, i, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, i, true};
}

Utf8Step utf8_decode_last(std::string_view s) noexcept {
  // A code point is at most 4 bytes: find the last lead position whose decode ends exactly
  // at the end of s.
  const std::size_t n = s.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking left
    const Utf8Step st = utf8_decode_one(s.substr(n - back));
    if (st.valid && st.len == back) return st;
    break;
  }
  return {kReplacementChar, 1, false};
}

bool is_valid_utf8(std::string_view s) noexcept {
  while (!s.empty()) {
    const Utf8Step st = utf8_decode_one(s);
    if (!st.valid) return false;
    s.remove_prefix(st.len);
  }
  return true;
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step st = utf8_decode_one(bytes);
    if (st.valid) {
      out.append(bytes.substr(0, st.len));
    } else {
      utf8_append(out, kReplacementChar);
    }
    bytes.remove_prefix(st.len);
  }
  return out;
}

}  // namespace brv::base
