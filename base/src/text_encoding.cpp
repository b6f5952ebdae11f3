// Encoding setting, entry-name decoding and name-table detection, resource-string decoding,
// and the helpers that the script text rules share with them.
#include "brenvoria/base/text_encoding.h"

#include <array>
#include <optional>
#include <utility>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "text_encoding_detail.h"

namespace brv::base {

namespace text_detail {

// Counts every code up to Utf8 as known, so this relies on Utf8 being the last known enumerator;
// Auto and any value above Utf8 fail.
bool is_known(TextEncoding code) noexcept {
  return std::to_underlying(code) <= std::to_underlying(TextEncoding::Utf8);
}

// ShiftJis itself, Auto and any unknown value all reach the default, so every code gets a decoder.
Codec codec_of(TextEncoding code) noexcept {
  switch (code) {
    case TextEncoding::Korean: return Codec::EucKr;
    case TextEncoding::Chinese: return Codec::Gbk;
    case TextEncoding::Big5: return Codec::Big5;
    case TextEncoding::Cyrillic: return Codec::Windows1251;
    case TextEncoding::Utf8: return Codec::Utf8;
    default: return Codec::ShiftJis;
  }
}

bool all_ascii(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return codec_detail::ascii_run(p, bytes.size()) == bytes.size();
}

// With a UTF-16 mark the search steps in two-byte units from offset 2, so a zero unit only ends
// the text at an even offset. For example, FF FE 41 00 00 00 is cut to its first four bytes.
// Without a terminator the whole input is kept. Any other input is cut at its first NUL, and find
// returning npos keeps everything.
std::string_view cut_text_bytes(std::string_view raw) noexcept {
  if (raw.size() >= 2 && ((raw[0] == '\xFF' && raw[1] == '\xFE') || (raw[0] == '\xFE' && raw[1] == '\xFF'))) {
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
      if (raw[i] == '\0' && raw[i + 1] == '\0') return raw.substr(0, i);
    }
    return raw;
  }
  return raw.substr(0, raw.find('\0'));
}

// The three marks share no prefix, so the order of the tests does not matter; only the mark bytes
// are dropped from rest.
BomChoice apply_bom(std::string_view bytes, Codec fallback) noexcept {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {Codec::Utf8, bytes.substr(3)};
  if (bytes.starts_with("\xFF\xFE")) return {Codec::Utf16Le, bytes.substr(2)};
  if (bytes.starts_with("\xFE\xFF")) return {Codec::Utf16Be, bytes.substr(2)};
  return {fallback, bytes};
}

std::string decode_with_bom(std::string_view bytes, Codec fallback) {
  const BomChoice c = apply_bom(bytes, fallback);
  return decode(c.codec, c.rest);
}

// Code points below U+3040 return early, so ASCII, Latin and Cyrillic add nothing. The two kana
// counts differ only on U+3040; U+30A2, for example, raises both.
Tally tally_with_bom(std::string_view bytes, Codec fallback) {
  const BomChoice c = apply_bom(bytes, fallback);
  Tally t;
  decode_each(c.codec, c.rest, [&t](char32_t cp) {
    if (cp < 0x3040) return;
    if (cp == 0xFFFD) ++t.replaced;
    if (cp >= 0xE000 && cp <= 0xF8FF) ++t.private_use;
    if (cp >= 0x3040 && cp <= 0x30FF) ++t.kana_from_3040;
    if (cp >= 0x3041 && cp <= 0x30FF) ++t.kana;
    if (cp >= 0xFF61 && cp <= 0xFF9F) ++t.half_width;
    if (cp >= 0xAC00 && cp <= 0xD7A3) ++t.hangul;
  });
  return t;
}

namespace {

// Steps shared by both guesses: no kana in the Shift_JIS reading, and that reading either met
// malformed input or holds half-width katakana. Returns the Shift_JIS tally, or none when the
// guess is already false.
std::optional<Tally> shift_jis_looks_wrong(std::string_view bytes) {
  // Pure ASCII reads the same in every code page, so there is nothing to guess.
  if (all_ascii(bytes)) return std::nullopt;
  const Tally sjis = tally_with_bom(bytes, Codec::ShiftJis);
  // Any kana in the Shift_JIS reading keeps Shift_JIS plausible, so neither guess applies.
  if (sjis.kana != 0) return std::nullopt;
  // A clean Shift_JIS reading with no half-width katakana is also kept as Shift_JIS.
  if (sjis.replaced == 0 && sjis.half_width == 0) return std::nullopt;
  return sjis;
}

}  // namespace

bool guess_cyrillic(std::string_view bytes) {
  if (!shift_jis_looks_wrong(bytes)) return false;
  // The windows-1251 letters, lower-case letters and vowels (Ё ё А Е И О У а е и о у ы э ю я).
  constexpr std::array<unsigned char, 16> kVowels = {0xA8, 0xB8, 0xC0, 0xC5, 0xC8, 0xCE, 0xD3, 0xE0,
                                                     0xE5, 0xE8, 0xEE, 0xF3, 0xFB, 0xFD, 0xFE, 0xFF};
  std::uint64_t high = 0, letters = 0, lower = 0, vowels = 0;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) continue;
    ++high;
    // Letters are C0..FF plus A8 and B8, and lower case is E0..FF plus B8, as the table comment
    // lists them.
    if (b >= 0xC0 || b == 0xA8 || b == 0xB8) ++letters;
    if (b >= 0xE0 || b == 0xB8) ++lower;
    for (const unsigned char v : kVowels) vowels += v == b ? 1 : 0;
  }
  // Requires at least 80% letters among high bytes, in integers. For example, windows-1251
  // "Привет" gives six high bytes, all letters, five lower case and two vowels. Since 60 >= 48, it
  // passes once the Shift_JIS test has failed.
  return high >= 4 && lower >= 2 && vowels >= 1 && letters * 10 >= high * 8;
}

bool guess_korean(std::string_view bytes) {
  const std::optional<Tally> sjis = shift_jis_looks_wrong(bytes);
  if (!sjis) return false;
  const Tally korean = tally_with_bom(bytes, Codec::EucKr);
  // Any replacement in the EUC-KR reading rules Korean out.
  if (korean.replaced != 0) return false;
  // Two Hangul syllables suffice; a single one counts only when the Shift_JIS reading itself met
  // malformed bytes.
  return korean.hangul >= 2 || (korean.hangul == 1 && sjis->replaced != 0);
}

}  // namespace text_detail

using namespace text_detail;

namespace {

struct EncodingName {
  std::string_view name;
  TextEncoding code;
};

// Keys are in folded form (lower case, no spaces, hyphens or underscores), so "EUC-KR" matches
// "euckr". The first match wins.
constexpr EncodingName kEncodingNames[] = {
    {"sjis", TextEncoding::ShiftJis},     {"shiftjis", TextEncoding::ShiftJis},
    {"cp932", TextEncoding::ShiftJis},    {"ms932", TextEncoding::ShiftJis},
    {"windows31j", TextEncoding::ShiftJis},
    {"ko", TextEncoding::Korean},         {"korean", TextEncoding::Korean},
    {"cp949", TextEncoding::Korean},      {"ms949", TextEncoding::Korean},
    {"windows949", TextEncoding::Korean}, {"euckr", TextEncoding::Korean},
    {"gbk", TextEncoding::Chinese},       {"gb2312", TextEncoding::Chinese},
    {"gb18030", TextEncoding::Chinese},   {"cp936", TextEncoding::Chinese},
    {"big5", TextEncoding::Big5},         {"cp950", TextEncoding::Big5},
    {"ru", TextEncoding::Cyrillic},       {"russian", TextEncoding::Cyrillic},
    {"cyrillic", TextEncoding::Cyrillic}, {"cp1251", TextEncoding::Cyrillic},
    {"win1251", TextEncoding::Cyrillic},  {"windows1251", TextEncoding::Cyrillic},
    {"utf8", TextEncoding::Utf8},         {"auto", TextEncoding::Auto},
};

bool non_ascii(std::string_view text_bytes) noexcept { return !all_ascii(text_bytes); }

// Lower scores fit better: 8 per replacement or private-use character and 2 per half-width one,
// summed with saturation. Any code but Chinese is scored with EUC-KR, and all-ASCII names add
// nothing.
template <class Name>
std::uint64_t score_names(std::span<const Name> names, TextEncoding code) {
  const Codec codec = code == TextEncoding::Chinese ? Codec::Gbk : Codec::EucKr;
  std::uint64_t score = 0;
  for (const Name& raw : names) {
    const std::string_view text = cut_text_bytes(raw);
    if (!non_ascii(text)) continue;
    const Tally t = tally_with_bom(text, codec);
    score = saturating_add<std::uint64_t>(score, saturating_add<std::uint64_t>(
                                                     (t.replaced + t.private_use) * 8, t.half_width * 2));
  }
  return score;
}

template <class Name>
TextEncoding detect_names(std::span<const Name> names) {
  std::uint64_t non_ascii_names = 0, utf8_names = 0;
  std::uint64_t bad = 0, kana = 0, half = 0, high = 0, cyr = 0;
  for (const Name& raw : names) {
    const std::string_view text = cut_text_bytes(raw);
    // High and Cyrillic-letter bytes are counted over every cut name before the ASCII skip; ASCII
    // names add nothing here anyway.
    for (const char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b >= 0x80) ++high;
      if (b >= 0xC0 || b == 0xA8 || b == 0xB8) ++cyr;
    }
    if (!non_ascii(text)) continue;
    ++non_ascii_names;
    if (is_valid_utf8(text)) ++utf8_names;
    const Tally t = tally_with_bom(text, Codec::ShiftJis);
    bad += t.replaced + t.private_use;
    kana += t.kana_from_3040;
    half += t.half_width;
  }
  // With no non-ASCII names, Shift_JIS is the default.
  if (non_ascii_names == 0) return TextEncoding::ShiftJis;
  // A clean Shift_JIS reading wins when kana are at least twice the half-width count. For example,
  // kana=4 and half=2 gives Shift_JIS. This test comes before UTF-8, so names valid in both stay
  // Shift_JIS.
  if (bad == 0 && (half == 0 || kana >= 2 * half)) return TextEncoding::ShiftJis;
  // Only when every non-ASCII name is valid UTF-8.
  if (utf8_names == non_ascii_names) return TextEncoding::Utf8;
  const std::uint64_t k = score_names(names, TextEncoding::Korean);
  const std::uint64_t c = score_names(names, TextEncoding::Chinese);
  // Cyrillic needs more than five high bytes, imperfect readings in both CJK code pages, and at
  // least 80% of high bytes in the windows-1251 letter range.
  if (high > 5 && k != 0 && c != 0 && 10 * cyr >= 8 * high) return TextEncoding::Cyrillic;
  // Shift_JIS is scored with the same weights that score_names uses.
  const std::uint64_t s = 2 * half + 8 * bad;
  // Korean wins ties with Chinese but must beat Shift_JIS strictly. For example, k=0, c=0 and s=8
  // gives Korean.
  if (k < s && k <= c) return TextEncoding::Korean;
  // Chinese must be strictly below both other scores.
  if (c < s && c < k) return TextEncoding::Chinese;
  return TextEncoding::ShiftJis;
}

}  // namespace

// Trims white space, drops separators and lower-cases with ascii_lower, so " Windows-1251 "
// becomes "windows1251" and maps to Cyrillic. Empty or unmatched text gives Auto, the same as
// "auto".
TextEncoding parse_text_encoding(std::string_view text) {
  std::string folded;
  for (const char ch : trim_white_space(text)) {
    if (ch == ' ' || ch == '-' || ch == '_') continue;
    folded.push_back(ascii_lower(ch));
  }
  for (const EncodingName& e : kEncodingNames) {
    if (e.name == folded) return e.code;
  }
  return TextEncoding::Auto;
}

std::string decode_entry_name(std::string_view raw, TextEncoding code) {
  const std::string_view text = cut_text_bytes(raw);
  // UTF-8 is copied only when valid; invalid bytes go through the Utf8 decoder after the mark
  // rule.
  if (code == TextEncoding::Utf8 && is_valid_utf8(text)) return std::string(text);
  return decode_with_bom(text, codec_of(code));
}

TextEncoding detect_name_encoding(std::span<const std::string> names) { return detect_names(names); }
TextEncoding detect_name_encoding(std::span<const std::string_view> names) { return detect_names(names); }

std::uint64_t name_encoding_score(std::span<const std::string> names, TextEncoding code) {
  return score_names(names, code);
}
std::uint64_t name_encoding_score(std::span<const std::string_view> names, TextEncoding code) {
  return score_names(names, code);
}

Codec codec_for(TextEncoding code) noexcept { return text_detail::codec_of(code); }

std::string decode_with_encoding(std::string_view bytes, TextEncoding code) {
  const std::string_view text = cut_text_bytes(bytes);
  // Cutting already cut bytes changes nothing, so decode_text can pass its cut text here.
  if (code == TextEncoding::Utf8 && is_valid_utf8(text)) return std::string(text);
  return decode_with_bom(text, codec_of(code));
}

std::string decode_text(std::string_view bytes, TextEncoding code) {
  const std::string_view text = cut_text_bytes(bytes);
  // An explicit ShiftJis, like Auto or an unknown code, still goes through the guesses below.
  if (is_known(code) && code != TextEncoding::ShiftJis) return decode_with_encoding(text, code);
  if (all_ascii(text)) return std::string(text);
  // A leading UTF-8 mark is valid UTF-8 and stays in the returned text.
  if (is_valid_utf8(text)) return std::string(text);
  // Korean is tried before Cyrillic, so bytes that pass both are decoded as Korean.
  if (guess_korean(text)) return decode_with_encoding(text, TextEncoding::Korean);
  if (guess_cyrillic(text)) return decode_with_encoding(text, TextEncoding::Cyrillic);
  return decode_with_encoding(text, TextEncoding::ShiftJis);
}

// The guesses read exactly the bytes given, so these wrappers cut at the terminator first.
bool looks_korean_before_nul(std::string_view bytes) { return guess_korean(cut_text_bytes(bytes)); }
bool looks_cyrillic_before_nul(std::string_view bytes) { return guess_cyrillic(cut_text_bytes(bytes)); }

namespace {

// Whether UTF-16 bytes hold an odd trailing byte or a surrogate without its partner, the only
// input the UTF-16 decoders replace.
bool utf16_malformed(std::string_view bytes, bool big_endian) noexcept {
  if (bytes.size() % 2 != 0) return true;
  bool want_low = false;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const unsigned unit = big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // Fails on a low unit with no high before it, or a high unit not followed by a low one. For
    // example, LE bytes 3D D8 41 00 give D83D and then 0041.
    if (want_low != low) return true;
    want_low = high;
  }
  // A high unit as the last unit is left unpaired.
  return want_low;
}

}  // namespace

// Unlike decode_text, the whole file is decoded without cutting at a NUL.
DecodedTextFile decode_text_file(std::string_view bytes) {
  const BomChoice c = apply_bom(bytes, Codec::ShiftJis);
  DecodedTextFile out{decode(c.codec, c.rest), c.codec, false};
  switch (c.codec) {
    case Codec::Utf8: out.malformed = !is_valid_utf8(c.rest); break;
    case Codec::Utf16Le: out.malformed = utf16_malformed(c.rest, false); break;
    case Codec::Utf16Be: out.malformed = utf16_malformed(c.rest, true); break;
    default:
      // No Shift_JIS pair maps to U+FFFD, so one in the text stands for malformed input.
      out.malformed = out.text.find("\xEF\xBF\xBD") != std::string::npos;
      break;
  }
  return out;
}

}  // namespace brv::base
