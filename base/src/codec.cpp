// Legacy text codecs: decode() into UTF-8, the GB18030 ranges lookup and the Shift_JIS encoder.
// The decoding loops themselves live in codec.h so that decode_each() can inline its sink.
#include "brenvoria/base/codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "brenvoria/base/num.h"

namespace brv::base {

namespace codec_detail {

char32_t gb18030_ranges_code_point(std::uint32_t pointer) noexcept {
  // Pointers past the BMP part and before the supplementary planes, or past U+10FFFF, have none.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // The last range starting at or before the pointer; the first range starts at 0.
  const auto* end = kGb18030Ranges + kGb18030RangeCount;
  const auto* it = std::upper_bound(kGb18030Ranges, end, pointer,
                                    [](std::uint32_t v, const Gb18030Range& r) { return v < r.pointer; });
  const Gb18030Range& range = *(it - 1);
  return static_cast<char32_t>(range.code_point + (pointer - range.pointer));
}

}  // namespace codec_detail

namespace {

// Writes UTF-8 into a buffer sized for the worst case, so the loop checks no capacity: every
// decoder produces at most 3 bytes of UTF-8 per input byte (one byte giving U+FFFD or a
// half-width katakana; two bytes giving at most 4; four GB18030 bytes giving at most 4).
constexpr std::size_t kMaxUtf8PerInputByte = 3;

struct Utf8Out {
  char* p;
  // The write position is copied into a local: the stores through char* could alias it.
  void ascii(const unsigned char* q, std::size_t k) {
    char* w = p;
    if (k < 16) {
      for (std::size_t j = 0; j < k; ++j) w[j] = static_cast<char>(q[j]);
    } else {
      std::memcpy(w, q, k);
    }
    p = w + k;
  }
  void cp(char32_t c) {
    char* w = p;
    if (c < 0x80) {
      *w++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | (c >> 6));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (c >> 12));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (c >> 18));
      *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    p = w;
  }
};

// Code point to encoder result for the BMP, 0 where unmappable (U+0000 itself is handled before
// the look-up). Built once from index jis0208: the first pointer of each code point wins, and the
// pointers 8272..8835 (a second copy of the IBM extension rows) are never used for encoding.
using ShiftJisInverse = std::array<std::uint16_t, 0x10000>;

ShiftJisInverse build_shift_jis_inverse() {
  ShiftJisInverse inv{};
  for (std::size_t pointer = 0; pointer < codec_detail::kJis0208Size; ++pointer) {
    if (pointer >= 8272 && pointer <= 8835) continue;
    const std::uint16_t cp = codec_detail::kJis0208[pointer];
    if (cp == 0 || inv[cp] != 0) continue;
    const auto lead = static_cast<unsigned>(pointer / 188);
    const auto trail = static_cast<unsigned>(pointer % 188);
    const unsigned lead_byte = lead + (lead < 0x1F ? 0x81u : 0xC1u);
    const unsigned trail_byte = trail + (trail < 0x3F ? 0x40u : 0x41u);
    inv[cp] = static_cast<std::uint16_t>((lead_byte << 8) | trail_byte);
  }
  return inv;
}

const ShiftJisInverse& shift_jis_inverse() {
  static const ShiftJisInverse inv = build_shift_jis_inverse();
  return inv;
}

void append_reference(std::string& out, char32_t cp) {
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  *--p = ';';
  std::uint32_t v = cp;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  *--p = '#';
  *--p = '&';
  out.append(p, static_cast<std::size_t>(end - p));
}

// Encoder output gathered in a small buffer and appended to the string a block at a time; the
// common case (a BMP character with a two-byte or one-byte form) is one table read.
struct ShiftJisOut {
  std::string& out;
  const ShiftJisInverse& inverse = shift_jis_inverse();
  std::size_t used = 0;
  char buf[4096] = {};

  void flush() {
    out.append(buf, used);
    used = 0;
  }
  void ascii(const unsigned char* q, std::size_t k) {
    if (k > sizeof buf - used) {
      flush();
      out.append(reinterpret_cast<const char*>(q), k);
      return;
    }
    std::memcpy(buf + used, q, k);
    used += k;
  }
  void cp(char32_t c) {
    // The longest output of one character is a reference of 10 bytes ("&#1114111;").
    if (sizeof buf - used < 16) flush();
    std::uint16_t bytes = 0;
    bool mapped = c > 0x80 && c < 0x10000 && c != 0xA5 && c != 0x203E && c != 0x2212 && (bytes = inverse[c]) != 0;
    if (!mapped) {
      const auto special = shift_jis_encode_char(c);
      mapped = special.has_value();
      bytes = special.value_or(0);
    }
    if (!mapped) {
      std::string ref;
      append_reference(ref, c);
      std::memcpy(buf + used, ref.data(), ref.size());
      used += ref.size();
      return;
    }
    if (bytes >= 0x100) buf[used++] = static_cast<char>(bytes >> 8);
    buf[used++] = static_cast<char>(bytes & 0xFF);
  }
};

bool maps_ascii_to_itself(Codec codec) {
  switch (codec) {
    case Codec::ShiftJis:
    case Codec::EucKr:
    case Codec::Gbk:
    case Codec::Big5:
    case Codec::Windows1251:
    case Codec::Utf8: return true;
    case Codec::Utf16Le:
    case Codec::Utf16Be: return false;
  }
  return false;  // a value outside the enumeration decodes every byte to U+FFFD
}

}  // namespace

std::string decode(Codec codec, std::string_view bytes) {
  // An ASCII prefix is copied as it is, and an all-ASCII input (the common case for names)
  // needs no worst-case buffer.
  std::size_t prefix = 0;
  if (maps_ascii_to_itself(codec)) {
    prefix = codec_detail::ascii_run(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (prefix == bytes.size()) return std::string(bytes);
  }
  const std::string_view rest = bytes.substr(prefix);
  const auto bound = checked_mul(rest.size(), kMaxUtf8PerInputByte);
  if (!bound || *bound > std::string().max_size() - prefix) throw std::length_error("decode: input too large");
  std::string out;
  out.resize_and_overwrite(prefix + *bound, [&](char* buf, std::size_t) {
    if (prefix != 0) std::memcpy(buf, bytes.data(), prefix);
    Utf8Out w{buf + prefix};
    codec_detail::decode_with(codec, rest, w);
    return static_cast<std::size_t>(w.p - buf);
  });
  return out;
}

std::optional<std::uint16_t> shift_jis_encode_char(char32_t cp) noexcept {
  if (cp <= 0x80) return static_cast<std::uint16_t>(cp);
  if (cp == 0xA5) return std::uint16_t{0x5C};
  if (cp == 0x203E) return std::uint16_t{0x7E};
  if (cp >= 0xFF61 && cp <= 0xFF9F) return static_cast<std::uint16_t>(cp - 0xFF61 + 0xA1);
  if (cp == 0x2212) cp = 0xFF0D;
  if (cp > 0xFFFF) return std::nullopt;
  const std::uint16_t v = shift_jis_inverse()[cp];
  if (v == 0) return std::nullopt;
  return v;
}

std::string encode_shift_jis(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ShiftJisOut w{out};
  codec_detail::decode_with(Codec::Utf8, utf8, w);
  w.flush();
  return out;
}

}  // namespace brv::base
