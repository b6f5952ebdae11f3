// Number texts of the script machine (integer and float parsing, float printing), the quoting
// of a text in their error messages, and the small ASCII and slicing helpers.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/float_chars.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"

namespace brv::base {

namespace {

// Longest text format_script_float can produce: a whole double has at most 309 digits; the
// shortest form of a fraction needs at most 17 significant digits after up to 323 zeros.
constexpr std::size_t kFloatTextCapacity = 400;

NumberTextError mismatch(std::string_view expected, std::string_view untrimmed) {
  return NumberTextError{std::string(expected), "Str(" + quote_script_text(untrimmed) + ")"};
}

int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The number of '0' characters s starts with. Leading zeros add nothing to a value, and a run
// of them is the one way a digit text can be long and still in range (after a non-zero digit
// the value leaves it within 20 more digits), so the parser passes them over here, eight
// bytes to a comparison, rather than through its checks for every digit.
std::size_t leading_zeros(std::string_view s) noexcept {
  constexpr std::uint64_t kEightZeros = 0x3030'3030'3030'3030;  // the same in either byte order
  std::size_t i = 0;
  for (; s.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, sizeof word);
    if (word != kEightZeros) break;
  }
  while (i < s.size() && s[i] == '0') ++i;
  return i;
}

// Digits with one optional sign of their own, as a signed 64-bit number; none when a
// character is no digit of the radix, there is no digit, or the value leaves the range.
std::optional<std::int64_t> parse_i64_digits(std::string_view s, int radix) noexcept {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  s.remove_prefix(leading_zeros(s));
  // The magnitude may reach 2^63 for a negative number.
  const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (const char c : s) {
    const int d = digit_value(c);
    if (d >= radix) return std::nullopt;
    const auto r = static_cast<std::uint64_t>(radix);
    if (magnitude > (limit - static_cast<std::uint64_t>(d)) / r) return std::nullopt;
    magnitude = magnitude * r + static_cast<std::uint64_t>(d);
  }
  // Two's complement in unsigned arithmetic, then the (well-defined) conversion back.
  const std::uint64_t bits = negative ? 0 - magnitude : magnitude;
  return static_cast<std::int64_t>(bits);
}

// Validates the decimal grammar (no sign): digits with at most one "." and at least one digit,
// then optionally e/E, an optional sign and at least one digit. Returns the position of the
// exponent marker (or npos) on success.
std::optional<std::size_t> check_decimal(std::string_view s) noexcept {
  std::size_t i = 0, digits = 0;
  bool dot = false;
  for (; i < s.size(); ++i) {
    if (is_ascii_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i == s.size()) return std::string_view::npos;
  if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
  const std::size_t e = i++;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return std::nullopt;
  for (; i < s.size(); ++i) {
    if (!is_ascii_digit(s[i])) return std::nullopt;
  }
  return e;
}

// For a decimal text whose value is out of the double range: true when it is too large
// (the decimal exponent of its first significant digit is positive), false when too small.
// That exponent is the written exponent plus the first significant digit's place in the
// mantissa. The place is bounded by the text's length, so it is counted exactly; the written
// exponent may have any number of digits, so it saturates at the int64 range, which no place
// can outweigh, and the two are compared rather than added, so nothing overflows.
bool decimal_overflows(std::string_view s, std::size_t e) noexcept {
  const std::string_view mantissa = s.substr(0, e);
  constexpr std::int64_t kExponentMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = s.substr(e + 1);
    bool neg = false;
    if (!ex.empty() && (ex.front() == '+' || ex.front() == '-')) {
      neg = ex.front() == '-';
      ex.remove_prefix(1);
    }
    for (const char c : ex) {
      const int d = c - '0';
      exponent = exponent > (kExponentMax - d) / 10 ? kExponentMax : exponent * 10 + d;
    }
    if (neg) exponent = -exponent;
  }
  // Position of the first significant digit relative to the point.
  std::int64_t int_digits = 0;  // significant digits before the point
  std::int64_t lead_zeros = 0;  // zeros after the point before the first significant digit
  bool seen_point = false, seen_significant = false;
  for (const char c : mantissa) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) {
      if (seen_significant || c != '0') {
        seen_significant = true;
        ++int_digits;
      }
    } else if (!seen_significant) {
      if (c == '0') {
        ++lead_zeros;
      } else {
        seen_significant = true;
      }
    }
  }
  if (!seen_significant) return false;  // zero is never too large
  // The first significant digit's own exponent, at most the text's length in magnitude.
  const std::int64_t place = int_digits > 0 ? int_digits - 1 : -lead_zeros - 1;
  return exponent > -place;
}

}  // namespace

std::string NumberTextError::message() const {
  return fmt::format("type mismatch: expected {}, got {}", expected, got);
}

std::string quote_script_text(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const Utf8Step st = utf8_decode_one(text);
    text.remove_prefix(st.len);
    switch (st.cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (is_unprintable(st.cp)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(st.cp));
    } else {
      utf8_append(out, st.cp);
    }
  }
  out.push_back('"');
  return out;
}

std::optional<std::int32_t> try_parse_int_text(std::string_view text) noexcept {
  std::string_view s = trim_white_space(text);
  if (s.empty()) return std::nullopt;
  bool negate = false;
  if (s.front() == '+' || s.front() == '-') {
    negate = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.front() == '$') {
    radix = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  }
  const std::optional<std::int64_t> wide = parse_i64_digits(s, radix);
  if (!wide) return std::nullopt;
  const std::int32_t low = low_i32(*wide);
  return negate ? wrap_neg(low) : low;
}

std::expected<std::int32_t, NumberTextError> parse_int_text(std::string_view text) {
  if (const std::optional<std::int32_t> n = try_parse_int_text(text)) return *n;
  if (trim_white_space(text).empty()) return std::unexpected(NumberTextError{"Int", "empty string"});
  return std::unexpected(mismatch("Int", text));
}

std::optional<double> try_parse_float_text(std::string_view text) noexcept {
  std::string_view s = trim_white_space(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (ascii_iequals(s, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  const std::optional<std::size_t> e = check_decimal(s);
  if (!e) return std::nullopt;
  double value = 0.0;
  const auto [ptr, ec] = float_from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = decimal_overflows(s, *e) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return std::copysign(value, sign);
}

std::expected<double, NumberTextError> parse_float_text(std::string_view text) {
  if (const std::optional<double> f = try_parse_float_text(text)) return *f;
  return std::unexpected(mismatch("Float", text));
}

std::string format_script_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, kFloatTextCapacity> buf{};
  std::to_chars_result r{};
  if (std::trunc(value) == value) {
    // Exact integer digits; precision 0 prints the double's exact value, "-0" for -0.0.
    r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 0);
  } else {
    // Shortest round-trip digits in positional notation.
    r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  }
  if (r.ec != std::errc{}) return fmt::format("{}", value);  // cannot happen with this capacity
  return std::string(buf.data(), r.ptr);
}

std::optional<std::string> str_slice_checked(std::string_view text, std::size_t first, std::size_t last) {
  if (first > last || last >= text.size()) return std::nullopt;
  const auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  if (continuation(first)) return std::nullopt;
  if (last + 1 < text.size() && continuation(last + 1)) return std::nullopt;
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace brv::base
