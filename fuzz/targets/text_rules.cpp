// Fuzz target for the legacy text rules: the input is any bytes, as game files, archive name
// tables and scripts could hold them. Every decoding rule must give valid UTF-8, name-table
// detection must give one of its five codes, the reversible CP932 form must give placeholder
// bytes back, and number texts must parse as the C library reads them (strtod for floats,
// strtoll for the digits of integers), carry the exact error texts, and print and parse back
// consistently. Aborts when an invariant breaks. The C library runs in the "C" locale here,
// since nothing calls setlocale.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"

namespace {

using brv::base::TextEncoding;

using brv::fuzz::check;

bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

bool is_digit(char c, int radix) {
  return (c >= '0' && c <= '9') || (radix == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// The integer a trimmed text must give, as 32 bits, with strtoll reading the digits: an
// optional sign; "$", "0x" or "0X" for hexadecimal; at least one digit of the radix, after an
// optional sign of their own, as a 64-bit number (none when out of range); its low 32 bits,
// negated with wrap-around after an outer "-". None for any other shape. strtoll skips white
// space and a "0x" of its own, so it is only handed digits already checked here.
std::optional<std::uint32_t> int_by_strtoll(std::string_view s) {
  bool negate = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negate = s.front() == '-';
    s.remove_prefix(1);
  }
  int radix = 10;
  if (s.starts_with('$')) {
    radix = 16;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    radix = 16;
    s.remove_prefix(2);
  }
  const std::string digits(s);
  const std::size_t first = !digits.empty() && (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
  if (first == digits.size()) return std::nullopt;
  for (std::size_t k = first; k < digits.size(); ++k) {
    if (!is_digit(digits[k], radix)) return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const long long wide = std::strtoll(digits.c_str(), &end, radix);
  if (errno == ERANGE || end != digits.c_str() + digits.size()) return std::nullopt;
  const auto low = static_cast<std::uint32_t>(static_cast<unsigned long long>(wide));
  return negate ? 0u - low : low;
}

// The float a trimmed text must give, with strtod as the reference: the text must be made of
// characters the float rules use (digits, ".", signs and the letters of e, inf, infinity and
// nan) and strtod must read all of it. Within those characters strtod accepts exactly the
// rules' texts; outside them it also takes forms the rules refuse (hexadecimal, "nan(...)"),
// and the rules accept none.
std::optional<double> float_by_strtod(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (const char c : s) {
    if (!is_digit(c, 10) && std::string_view(".+-eEiInNfFtTyYaA").find(c) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  const std::string text(s);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace b = brv::base;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // Every rule under every code (and two codes outside 0..5) gives valid UTF-8.
  for (const unsigned code : {0u, 1u, 2u, 3u, 4u, 5u, 200u, 255u}) {
    const auto te = static_cast<TextEncoding>(code);
    check(b::is_valid_utf8(b::decode_script_text(in, te)), "decode_script_text gives UTF-8");
    check(b::is_valid_utf8(b::decode_text(in, te)), "decode_text gives UTF-8");
    check(b::is_valid_utf8(b::decode_with_encoding(in, te)), "decode_with_encoding gives UTF-8");
    check(b::is_valid_utf8(b::decode_entry_name(in, te)), "decode_entry_name gives UTF-8");
  }

  // The input as a name table, one name per line.
  std::vector<std::string_view> names;
  for (std::size_t start = 0; start <= in.size();) {
    std::size_t end = in.find('\n', start);
    if (end == std::string_view::npos) end = in.size();
    names.push_back(in.substr(start, end - start));
    start = end + 1;
  }
  const TextEncoding detected = b::detect_name_encoding(std::span<const std::string_view>(names));
  check(detected == TextEncoding::ShiftJis || detected == TextEncoding::Korean ||
            detected == TextEncoding::Chinese || detected == TextEncoding::Cyrillic ||
            detected == TextEncoding::Utf8,
        "detection gives 0, 1, 2, 4 or 5");

  // Reversible CP932: the decode is UTF-8, and a text made only of the placeholders and ASCII
  // characters it produced encodes back to exactly those bytes.
  const std::string text = b::decode_cp932(in);
  check(b::is_valid_utf8(text), "decode_cp932 gives UTF-8");
  check(b::is_valid_utf8(b::repair_cp932_text(text)), "repair gives UTF-8");
  std::string kept_text, kept_bytes;
  for (std::string_view rest = text; !rest.empty();) {
    const b::Utf8Step st = b::utf8_decode_one(rest);
    rest.remove_prefix(st.len);
    if (st.cp < 0x80) {
      kept_text.push_back(static_cast<char>(st.cp));
      kept_bytes.push_back(static_cast<char>(st.cp));
    } else if (st.cp >= b::kFirstPlaceholder && st.cp <= b::kLastPlaceholder) {
      b::utf8_append(kept_text, st.cp);
      kept_bytes.push_back(static_cast<char>(st.cp - b::kPlaceholderBase));
    }
  }
  check(b::encode_cp932(kept_text) == kept_bytes, "placeholders and ASCII encode back to their bytes");

  // Number texts: both forms of each parse give the C library's answer for the trimmed text,
  // or the error that quotes the untrimmed input ("empty string" for an integer text of
  // White_Space only); a parsed float prints and parses back to itself, and the input's first
  // eight bytes as a double do too; white space around an integer changes nothing.
  const std::string_view trimmed = b::trim_white_space(in);
  const std::string quoted = "Str(" + b::quote_script_text(in) + ")";
  const std::optional<double> float_want = float_by_strtod(trimmed);
  const auto v = b::parse_float_text(in);
  const auto float_plain = b::try_parse_float_text(in);
  check(v.has_value() == float_want.has_value() && (!v || same_double(*v, *float_want)),
        "float parse agrees with strtod");
  check(float_plain.has_value() == float_want.has_value() &&
            (!float_plain || same_double(*float_plain, *float_want)),
        "float parse without an error agrees with strtod");
  if (!v) check(v.error().expected == "Float" && v.error().got == quoted, "float error quotes the input");
  if (v) {
    const auto back = b::parse_float_text(b::format_script_float(*v));
    check(back.has_value() && same_double(*back, *v), "float text round trip");
  }
  if (size >= 8) {
    double d = 0;
    std::memcpy(&d, data, 8);
    const std::string printed = b::format_script_float(d);
    check(printed.find('e') == std::string::npos || std::isinf(d) || std::isnan(d), "no exponent");
    const auto back = b::parse_float_text(printed);
    check(back.has_value() && same_double(*back, d), "printed double reads back");
  }
  const std::optional<std::uint32_t> int_want = int_by_strtoll(trimmed);
  const auto i = b::parse_int_text(in);
  const auto int_plain = b::try_parse_int_text(in);
  check(i.has_value() == int_want.has_value() && (!i || static_cast<std::uint32_t>(*i) == *int_want),
        "integer parse agrees with strtoll");
  check(int_plain.has_value() == int_want.has_value() &&
            (!int_plain || static_cast<std::uint32_t>(*int_plain) == *int_want),
        "integer parse without an error agrees with strtoll");
  if (!i) {
    check(i.error().expected == "Int" && i.error().got == (trimmed.empty() ? "empty string" : quoted),
          "integer error quotes the input");
  }
  const auto padded = b::parse_int_text(" " + std::string(in) + "\t");
  check(i.has_value() == padded.has_value() && (!i || *i == *padded), "white space around an integer");
  if (!i) check(!i.error().message().empty(), "error text");
  return 0;
}
