// Script text decoding (encoding 0 with its UTF-8, Cyrillic and Korean tests) and the
// reversible CP932 form with byte placeholders.
#include "brenvoria/base/script_text.h"

#include <fmt/format.h>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/utf8.h"
#include "text_encoding_detail.h"

namespace brv::base {

using namespace text_detail;

namespace {

// Valid UTF-8 under encoding 0 is kept only when it holds text of one of these scripts:
// Cyrillic, kana, CJK ideographs, Hangul syllables.
bool has_listed_script(std::string_view utf8) noexcept {
  while (!utf8.empty()) {
    const Utf8Step st = utf8_decode_one(utf8);
    utf8.remove_prefix(st.len);
    const char32_t cp = st.cp;
    if ((cp >= 0x0400 && cp <= 0x04FF) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3)) {
      return true;
    }
  }
  return false;
}

bool is_lead(unsigned char b) noexcept { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(unsigned char b) noexcept { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Shift_JIS user-defined characters: pairs with lead bytes F0..F9 decode to U+E000..U+E757
// (pointers 8836..10715). The standard's encoder has no way back for them; the reversible
// form encodes them to their pair again, so gaiji text survives a cut-and-join.
constexpr char32_t kUserDefinedFirst = 0xE000;
constexpr char32_t kUserDefinedLast = 0xE757;
constexpr unsigned kUserDefinedFirstPointer = 8836;

// Whether the text holds a character of U+E000..U+E7FF (UTF-8 EE 80 80 .. EE 9F BF), which
// covers both the placeholders and the user-defined characters.
bool has_private_use_e0(std::string_view text) noexcept {
  for (std::size_t i = text.find('\xEE'); i != std::string_view::npos; i = text.find('\xEE', i + 1)) {
    if (i + 2 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      if (b1 >= 0x80 && b1 <= 0x9F && (b2 & 0xC0) == 0x80) return true;
    }
  }
  return false;
}

// UTF-8 of U+E080..U+E0FF is EE 82 80 .. EE 83 BF.
bool has_placeholder(std::string_view text) noexcept {
  for (std::size_t i = text.find('\xEE'); i != std::string_view::npos; i = text.find('\xEE', i + 1)) {
    if (i + 2 < text.size() && (text[i + 1] == '\x82' || text[i + 1] == '\x83') &&
        (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      return true;
    }
  }
  return false;
}

void append_user_defined_pair(std::string& out, char32_t cp) {
  const unsigned pointer = kUserDefinedFirstPointer + static_cast<unsigned>(cp - kUserDefinedFirst);
  const unsigned lead = pointer / 188, offset = pointer % 188;
  out.push_back(static_cast<char>(lead + (lead < 0x1F ? 0x81 : 0xC1)));
  out.push_back(static_cast<char>(offset + (offset < 0x3F ? 0x40 : 0x41)));
}

void append_placeholder(std::string& out, unsigned char byte) { utf8_append(out, kPlaceholderBase + byte); }

}  // namespace

std::string decode_script_text(std::string_view bytes, TextEncoding encoding) {
  if (all_ascii(bytes)) return std::string(bytes);
  switch (encoding) {
    case TextEncoding::Korean:
    case TextEncoding::Chinese:
    case TextEncoding::Big5:
    case TextEncoding::Cyrillic:
      return decode_with_bom(bytes, codec_of(encoding));
    case TextEncoding::Utf8:
      if (is_valid_utf8(bytes)) return std::string(bytes);
      return decode_with_bom(bytes, Codec::Utf8);
    default:
      break;
  }
  if (is_valid_utf8(bytes) && has_listed_script(bytes)) return std::string(bytes);
  if (guess_cyrillic(bytes)) return decode_with_bom(bytes, Codec::Windows1251);
  if (guess_korean(bytes)) return decode_with_bom(bytes, Codec::EucKr);
  return decode_with_bom(bytes, Codec::ShiftJis);
}

std::string decode_cp932_char(std::uint16_t code) {
  std::string bytes;
  if (code >= 0x100) bytes.push_back(static_cast<char>(code >> 8));
  bytes.push_back(static_cast<char>(code & 0xFF));
  return decode_script_text(bytes, TextEncoding::ShiftJis);
}

bool looks_cyrillic_whole(std::string_view bytes) { return guess_cyrillic(bytes); }
bool looks_korean_whole(std::string_view bytes) { return guess_korean(bytes); }

std::string decode_cp932(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto append_cp = [&out](char32_t cp) { utf8_append(out, cp); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      decode_each(Codec::ShiftJis, bytes.substr(i, 1), append_cp);
      ++i;
    } else if (is_lead(b) && i + 1 < bytes.size() && is_trail(static_cast<unsigned char>(bytes[i + 1]))) {
      // The pair alone: an unmapped pair gives U+FFFD and, for an ASCII trail, that character.
      decode_each(Codec::ShiftJis, bytes.substr(i, 2), append_cp);
      i += 2;
    } else {
      append_placeholder(out, b);
      ++i;
    }
  }
  return out;
}

std::string encode_cp932(std::string_view text) {
  if (!has_private_use_e0(text)) return encode_shift_jis(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step st = utf8_decode_one(text);
    text.remove_prefix(st.len);
    const char32_t cp = st.cp;
    if (cp >= kFirstPlaceholder && cp <= kLastPlaceholder) {
      out.push_back(static_cast<char>(cp - kPlaceholderBase));
    } else if (cp >= kUserDefinedFirst && cp <= kUserDefinedLast) {
      append_user_defined_pair(out, cp);
    } else if (const std::optional<std::uint16_t> code = shift_jis_encode_char(cp)) {
      if (*code >= 0x100) out.push_back(static_cast<char>(*code >> 8));
      out.push_back(static_cast<char>(*code & 0xFF));
    } else {
      out += fmt::format("&#{};", static_cast<std::uint32_t>(cp));
    }
  }
  return out;
}

std::string repair_cp932_text(std::string_view text) {
  if (!has_placeholder(text)) return std::string(text);
  return decode_cp932(encode_cp932(text));
}

}  // namespace brv::base
