// Fuzz target for the legacy text rules: the input is any bytes, as game files, archive name
// tables and scripts could hold them. Every decoding rule must give valid UTF-8, name-table
// detection must give one of its five codes, the reversible CP932 form must give placeholder
// bytes back, and number texts must print and parse back consistently. Aborts when an
// invariant breaks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/base/utf8.h"

namespace {

using brv::base::TextEncoding;

using brv::fuzz::check;

bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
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

  // Number texts: a parsed float prints and parses back to itself; the input's first eight
  // bytes as a double do too; integer parsing never throws and agrees with padded input; the
  // forms without an error give the same answers.
  const auto v = b::parse_float_text(in);
  const auto float_plain = b::try_parse_float_text(in);
  check(v.has_value() == float_plain.has_value() && (!v || same_double(*v, *float_plain)),
        "float parse without an error agrees");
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
  const auto i = b::parse_int_text(in);
  const auto int_plain = b::try_parse_int_text(in);
  check(i.has_value() == int_plain.has_value() && (!i || *i == *int_plain), "integer parse without an error agrees");
  const auto padded = b::parse_int_text(" " + std::string(in) + "\t");
  check(i.has_value() == padded.has_value() && (!i || *i == *padded), "white space around an integer");
  if (!i) check(!i.error().message().empty(), "error text");
  return 0;
}
