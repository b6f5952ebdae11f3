// Text of compiled scripts and the script machine's text conversions.
//
// - `decode_script_text`: the decoding of every string in a compiled script. Encoding 0 is not
//   plain Shift_JIS: it keeps valid UTF-8 that holds Cyrillic, kana, CJK or Hangul text, and
//   recognises windows-1251 (`looks_cyrillic_whole`, tested first) and EUC-KR
//   (`looks_korean_whole`) byte text. There is no NUL cut, and all-ASCII bytes are the text
//   under every encoding. This rule set differs on purpose from the ones of text_encoding.h.
// - The reversible CP932 form (`decode_cp932`, `encode_cp932`, `repair_cp932_text`): a byte
//   that cannot begin a Shift_JIS character travels in text as the placeholder U+E000 + byte
//   (U+E080..U+E0FF) and turns back into that byte when the text is encoded, so a script can
//   cut a two-byte character into its bytes and join them later without loss.
// - Number texts: `parse_int_text`, `parse_float_text` and `format_script_float`. The
//   `try_parse_*` forms give the same answers without the error, for callers that only need
//   to know whether a text is a number: they never quote the text, so a failure costs the scan
//   up to the first character that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "brenvoria/base/ascii.h"

#include "brenvoria/base/text_encoding.h"

namespace brv::base {

// ---- Script text decoding ----

// Decodes script bytes; never fails (malformed input becomes U+FFFD). Encodings other than
// 0..5 get the encoding-0 rule.
[[nodiscard]] std::string decode_script_text(std::string_view bytes, TextEncoding encoding);

// The text of one rich-text character code: a code of 256 or more is the two bytes high byte
// first, a smaller code one byte; the bytes go through decode_script_text with encoding 0.
[[nodiscard]] std::string decode_cp932_char(std::uint16_t code);

// The two guesses of decode_script_text, over every byte, NUL included (text_encoding.h has
// the guesses that stop at the first NUL).
[[nodiscard]] bool looks_cyrillic_whole(std::string_view bytes);
[[nodiscard]] bool looks_korean_whole(std::string_view bytes);

// ---- Reversible CP932 ----

inline constexpr char32_t kPlaceholderBase = 0xE000;  // placeholder = kPlaceholderBase + byte
inline constexpr char32_t kFirstPlaceholder = 0xE080;
inline constexpr char32_t kLastPlaceholder = 0xE0FF;

// Bytes to text, never fails: ASCII, single half-width katakana (A1..DF) and lead/trail pairs
// through the Shift_JIS decoder (an unmapped pair is U+FFFD, followed by the trail's own
// character when it is ASCII); every other byte of 0x80 or above becomes its placeholder.
[[nodiscard]] std::string decode_cp932(std::string_view bytes);

// Text to bytes, never fails: placeholders become their byte; the other user-defined characters
// (U+E000..U+E757, which the decoder gives for lead bytes F0..F9) become their pair again; all
// other characters go through the Shift_JIS encoder, unmappable ones as "&#N;". Invalid UTF-8
// counts as U+FFFD.
[[nodiscard]] std::string encode_cp932(std::string_view text);

// Re-encodes and re-decodes a text holding placeholders, so adjacent placeholders merge into
// the characters they spell; text without placeholders comes back unchanged.
[[nodiscard]] std::string repair_cp932_text(std::string_view text);

// ---- ASCII helpers ----

// to_ascii_lower and to_ascii_upper live in ascii.h.

// The bytes first..last (inclusive) of text. None unless first <= last < size and both ends
// fall on UTF-8 character boundaries.
[[nodiscard]] std::optional<std::string> str_slice_checked(std::string_view text, std::size_t first,
                                                          std::size_t last);

// ---- Number texts ----

// A number text that does not parse: the type that was expected ("Int" or "Float") and the
// text that was received, as the script machine's type-mismatch error reports them.
struct NumberTextError {
  std::string expected;
  std::string got;

  // "type mismatch: expected {expected}, got {got}"
  [[nodiscard]] std::string message() const;
};

// The "got" text of a failed number parse: Str("...") with the untrimmed input quoted.
// Escapes: \" \\ \n \r \t \0, and \u{hex} for every character that is_unprintable (unicode.h)
// selects; bytes that are not UTF-8 show as U+FFFD.
[[nodiscard]] std::string quote_script_text(std::string_view text);

// Integer text: White_Space trimmed; an optional sign; "$" or "0x"/"0X" selects hexadecimal;
// the digits (which may carry one sign of their own) are read as a signed 64-bit number and
// its low 32 bits kept; a leading "-" negates with 32-bit wrap-around.
// The error is "empty string" when nothing is left after trimming, else the quoted input.
[[nodiscard]] std::expected<std::int32_t, NumberTextError> parse_int_text(std::string_view text);

// parse_int_text's value, or none where it fails.
[[nodiscard]] std::optional<std::int32_t> try_parse_int_text(std::string_view text) noexcept;

// Float text: White_Space trimmed; an optional sign, then inf, infinity or nan in any ASCII
// case, or decimal digits with at most one "." and an optional exponent. The nearest double;
// too large gives an infinity, too small a zero (with the sign).
// The error holds the quoted input, an empty one too.
[[nodiscard]] std::expected<double, NumberTextError> parse_float_text(std::string_view text);

// parse_float_text's value, or none where it fails.
[[nodiscard]] std::optional<double> try_parse_float_text(std::string_view text) noexcept;

// A double as scripts see it, never with an exponent: whole numbers as their exact integer
// digits ("3", "-0", "99999999999999991611392"), others as the shortest text that reads back
// to the same double ("0.1", "0.0000001"); "NaN", "inf", "-inf".
[[nodiscard]] std::string format_script_float(double value);

}  // namespace brv::base
