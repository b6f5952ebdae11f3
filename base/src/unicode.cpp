// Unicode White_Space (UCD 15.0) and trimming by it; lower-casing with the full mapping and
// the Final_Sigma rule; the unprintable set. The big tables live in unicode_tables.cpp.
#include "brenvoria/base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/utf8.h"
#include "unicode_tables.h"

namespace brv::base {

namespace ut = unicode_tables;

namespace {

bool in_ranges(std::span<const ut::CodePointRange> ranges, char32_t cp) noexcept {
  // First range whose upper end is not below cp.
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), cp,
                                   [](const ut::CodePointRange& r, char32_t c) { return r.hi < c; });
  return it != ranges.end() && it->lo <= cp;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// Whether the text before `pos` ends with a cased character followed by zero or more
// case-ignorable ones.
bool cased_before(std::string_view s, std::size_t pos) noexcept {
  std::string_view head = s.substr(0, pos);
  while (!head.empty()) {
    const Utf8Step st = utf8_decode_last(head);
    if (!st.valid) return false;
    if (is_cased(st.cp)) return true;
    if (!is_case_ignorable(st.cp)) return false;
    head.remove_suffix(st.len);
  }
  return false;
}

// Whether the text from `pos` starts with zero or more case-ignorable characters followed by
// a cased one.
bool cased_after(std::string_view s, std::size_t pos) noexcept {
  std::string_view tail = s.substr(pos);
  while (!tail.empty()) {
    const Utf8Step st = utf8_decode_one(tail);
    if (!st.valid) return false;
    if (is_cased(st.cp)) return true;
    if (!is_case_ignorable(st.cp)) return false;
    tail.remove_prefix(st.len);
  }
  return false;
}

// One bit per code point up to the last one that the lower-case tables map: set where the
// tables hold a mapping. Built once, so the common unmapped letters (kana, CJK,
// Hangul) are passed over without a table search.
class LowerMappedBits {
 public:
  LowerMappedBits() {
    char32_t last = 0;
    for (std::size_t i = 0; i < ut::kLowerSingleSize; ++i) last = std::max(last, ut::kLowerSingle[i].cp);
    for (std::size_t i = 0; i < ut::kLowerMultiSize; ++i) last = std::max(last, ut::kLowerMulti[i].cp);
    words_.assign(last / 64 + 1, 0);
    for (std::size_t i = 0; i < ut::kLowerSingleSize; ++i) set(ut::kLowerSingle[i].cp);
    for (std::size_t i = 0; i < ut::kLowerMultiSize; ++i) set(ut::kLowerMulti[i].cp);
    for (char32_t cp = 0x3000; cp < 0xA000; ++cp) three_byte_cjk_unmapped_ = three_byte_cjk_unmapped_ && !mapped(cp);
  }
  // No code point from U+3000 to U+9FFF (lead bytes E3 to E9: kana, CJK) is mapped.
  [[nodiscard]] bool three_byte_cjk_unmapped() const noexcept { return three_byte_cjk_unmapped_; }
  [[nodiscard]] bool mapped(char32_t cp) const noexcept {
    const std::size_t w = cp / 64;
    return w < words_.size() && ((words_[w] >> (cp % 64)) & 1) != 0;
  }

 private:
  void set(char32_t cp) { words_[cp / 64] |= std::uint64_t{1} << (cp % 64); }
  std::vector<std::uint64_t> words_;
  bool three_byte_cjk_unmapped_ = true;
};

const LowerMappedBits& lower_mapped_bits() {
  static const LowerMappedBits bits;
  return bits;
}

}  // namespace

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
  // An ASCII byte at either end is decided without decoding: most texts end in one.
  const auto ascii_space = [](unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); };
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      s.remove_prefix(1);
      continue;
    }
    const Utf8Step st = utf8_decode_one(s);
    if (!st.valid || !is_white_space(st.cp)) break;
    s.remove_prefix(st.len);
  }
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      s.remove_suffix(1);
      continue;
    }
    const Utf8Step st = utf8_decode_last(s);
    if (!st.valid || !is_white_space(st.cp)) break;
    s.remove_suffix(st.len);
  }
  return s;
}

bool is_cased(char32_t cp) noexcept {
  return in_ranges({ut::kCased, ut::kCasedSize}, cp);
}

bool is_case_ignorable(char32_t cp) noexcept {
  return in_ranges({ut::kCaseIgnorable, ut::kCaseIgnorableSize}, cp);
}

bool is_alphabetic(char32_t cp) noexcept {
  return in_ranges({ut::kAlphabetic, ut::kAlphabeticSize}, cp);
}

bool is_unprintable(char32_t cp) noexcept {
  if (cp > 0x10FFFF) return true;
  return in_ranges({ut::kEscapedInQuotes, ut::kEscapedInQuotesSize}, cp);
}

void append_lower_case(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(ascii_lower(static_cast<char>(cp)));
    return;
  }
  const std::span<const ut::LowerSingle> single{ut::kLowerSingle, ut::kLowerSingleSize};
  const auto it = std::lower_bound(single.begin(), single.end(), cp,
                                   [](const ut::LowerSingle& e, char32_t c) { return e.cp < c; });
  if (it != single.end() && it->cp == cp) {
    utf8_append(out, it->lower);
    return;
  }
  for (const ut::LowerMulti& m : std::span<const ut::LowerMulti>{ut::kLowerMulti, ut::kLowerMultiSize}) {
    if (m.cp == cp) {
      for (std::size_t i = 0; i < m.len; ++i) utf8_append(out, m.lower[i]);
      return;
    }
  }
  utf8_append(out, cp);
}

void append_lower_full(std::string& out, std::string_view s) {
  const LowerMappedBits& bits = lower_mapped_bits();
  const bool cjk_unmapped = bits.three_byte_cjk_unmapped();
  out.reserve(out.size() + s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(ascii_lower(static_cast<char>(b)));
      ++pos;
      continue;
    }
    if (b >= 0xE3 && b <= 0xE9 && cjk_unmapped && pos + 2 < s.size() &&
        (static_cast<unsigned char>(s[pos + 1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(s[pos + 2]) & 0xC0) == 0x80) {
      // A whole three-byte character from U+3000 to U+9FFF: it maps to itself.
      out.append(s.data() + pos, 3);
      pos += 3;
      continue;
    }
    const Utf8Step st = utf8_decode_one(s.substr(pos));
    if (!st.valid || (st.cp != kCapitalSigma && !bits.mapped(st.cp))) {
      // Malformed bytes, and characters that map to themselves, are copied as they are.
      out.append(s.substr(pos, st.len));
    } else if (st.cp == kCapitalSigma && cased_before(s, pos) && !cased_after(s, pos + st.len)) {
      utf8_append(out, kFinalSigma);
    } else {
      append_lower_case(out, st.cp);
    }
    pos += st.len;
  }
}

std::string to_lower_full(std::string_view s) {
  std::string out;
  append_lower_full(out, s);
  return out;
}

}  // namespace brv::base
