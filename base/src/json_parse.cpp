// Strict JSON text parser into JsonValue: byte-wise, with error texts and line/column positions
// matching the rest of the engine's JSON readers, a nesting budget, and UTF-8 validation of
// strings.
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>

#include <fmt/format.h>

#include "brenvoria/base/float_chars.h"
#include "brenvoria/base/json.h"
#include "brenvoria/base/utf8.h"

namespace brv::base {
namespace {

// Holds references into a JsonTextReader::State, so each short-lived Parser built by the reader
// methods below advances the same position, nesting budget and error. A Parser must not outlive
// that State.
class Parser {
 public:
  explicit Parser(JsonTextReader::State& st)
      : s_(st.s), pos_(st.pos), budget_(st.budget), err_(st.err), err_pos_(st.err_pos) {}

  // Parses one complete document; anything but whitespace after the first value fails with
  // "trailing characters".
  std::expected<JsonValue, JsonError> run() {
    JsonValue v;
    if (!parse_value(v)) return std::unexpected(take_error());
    skip_ws();
    if (pos_ < s_.size()) {
      fail("trailing characters");
      return std::unexpected(take_error());
    }
    return v;
  }

 public:
  std::string_view& s_;
  std::size_t& pos_;
  std::uint32_t& budget_;
  std::string& err_;
  std::size_t& err_pos_;

  // Records the message with the current position and returns false, so callers can write return
  // fail(...). A later call replaces the earlier error.
  bool fail(std::string msg) {
    err_ = std::move(msg);
    err_pos_ = pos_;
    return false;
  }

  JsonError take_error() const {
    // Line is 1-based; column counts the bytes of the line up to and including the byte at
    // which reading stopped (at end of input: the bytes of the last line).
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    const std::size_t end = std::min(err_pos_, s_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::uint64_t column = end - line_start + (err_pos_ < s_.size() ? 1 : 0);
    return JsonError::at(err_, line, column);
  }

  // Only the four JSON whitespace bytes are skipped.
  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // budget_ counts the nesting levels left, and entry is refused at 1 or below, so a budget of N
  // allows N - 1 open arrays or objects. Every close that succeeds gives the level back: in
  // parse_array, parse_object, next_element, next_key_into, end_single_member_object and the
  // byte-list paths.
  bool enter() {
    if (budget_ <= 1) return fail("recursion limit exceeded");
    --budget_;
    return true;
  }

  bool parse_value(JsonValue& out) {
    skip_ws();
    if (pos_ >= s_.size()) return fail("EOF while parsing a value");
    // The first byte chooses the form. Numbers must start with '-' or a digit, so "+1" and ".5"
    // fail with "expected value".
    switch (s_[pos_]) {
      case 'n':
        if (!literal("null")) return false;
        out = JsonValue();
        return true;
      case 't':
        if (!literal("true")) return false;
        out = JsonValue(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = JsonValue(false);
        return true;
      case '"': {
        std::string str;
        ++pos_;
        if (!parse_string(str)) return false;
        out = JsonValue(std::move(str));
        return true;
      }
      case '[':
        return parse_array(out);
      case '{':
        return parse_object(out);
      default: {
        char c = s_[pos_];
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        return fail("expected value");
      }
    }
  }

  // Matches byte by byte, so "nul" at end of input fails with EOF while "nulx" fails with
  // "expected ident" at the x.
  bool literal(std::string_view word) {
    for (char w : word) {
      if (pos_ >= s_.size()) return fail("EOF while parsing a value");
      if (s_[pos_] != w) return fail("expected ident");
      ++pos_;
    }
    return true;
  }

  // Arrays of at least this many bytes (integers 0..255) are kept in the compact form.
  static constexpr std::size_t kCompactBytesMin = 16;
  // A byte list that reaches this many elements gets room for all of them at once (bounded by
  // its text up to the first "]"), so a long one is not copied at every growth of the vector.
  static constexpr std::size_t kByteListReserveAt = 64;

  // Scans an array of plain byte integers starting at pos_ (just after "[" and whitespace);
  // true with pos_ after the "]" when the whole array is such a list, otherwise pos_ is left
  // where it was and the caller parses the array normally.
  bool scan_byte_list(std::vector<std::uint8_t>& out) {
    // Works ahead with i and touches pos_ only on success. Each element must be one to three
    // digits, with no leading zero and no value above 255. So "0" and "255" pass, while "01",
    // "256", "1000", "-1", "1.5" and "1e2" end the scan and send the array to the general path.
    const std::size_t start = pos_;
    std::size_t i = pos_;
    const std::size_t n = s_.size();
    for (;;) {
      unsigned v = 0;
      std::size_t digits = 0;
      // Stopping at four digits keeps v small; a fourth digit already fails the check below.
      while (i < n && digits < 4 && s_[i] >= '0' && s_[i] <= '9') {
        v = v * 10 + static_cast<unsigned>(s_[i] - '0');
        ++i;
        ++digits;
      }
      // s_[i - digits] is the element's first digit.
      if (digits == 0 || digits > 3 || v > 255 || (digits > 1 && s_[i - digits] == '0')) break;
      if (out.size() == kByteListReserveAt) {
        // This element, and after it one more at most per two characters (a comma and a digit).
        const char* rest = s_.data() + i;
        const void* close = std::memchr(rest, ']', n - i);
        // Counts from here to the first ']', or to the end of the input. With 200 characters left,
        // room is made for 64 + 1 + 100 elements.
        const std::size_t span =
            close != nullptr ? static_cast<std::size_t>(static_cast<const char*>(close) - rest) : n - i;
        out.reserve(out.size() + 1 + span / 2);
      }
      out.push_back(static_cast<std::uint8_t>(v));
      while (i < n && (s_[i] == ' ' || s_[i] == '\n' || s_[i] == '\t' || s_[i] == '\r')) ++i;
      // When the input ends inside the list, the scan drops to the general path, which reports the
      // EOF at its usual position.
      if (i >= n) break;
      if (s_[i] == ']') {
        pos_ = i + 1;
        return true;
      }
      if (s_[i] != ',') break;
      ++i;
      while (i < n && (s_[i] == ' ' || s_[i] == '\n' || s_[i] == '\t' || s_[i] == '\r')) ++i;
    }
    // The general path re-reads from the first element, so errors are reported where they would be
    // without the scan.
    pos_ = start;
    out.clear();
    return false;
  }

  bool parse_array(JsonValue& out) {
    // The level is taken before the bracket is consumed, so a recursion error points at the '['.
    if (!enter()) return false;
    ++pos_;
    JsonArray items;
    skip_ws();
    if (pos_ >= s_.size()) return fail("EOF while parsing a list");
    // The byte scan is tried only when the first element starts with a digit.
    if (s_[pos_] >= '0' && s_[pos_] <= '9') {
      std::vector<std::uint8_t> bytes;
      if (scan_byte_list(bytes)) {
        // Gives back the level taken by enter, as the general path does after its closing bracket.
        ++budget_;
        // Short lists become ordinary nodes, so [1,2,3] is three nodes; from 16 elements on, the
        // compact form is kept. operator== treats both forms alike.
        if (bytes.size() >= kCompactBytesMin) {
          out = JsonValue::bytes(std::move(bytes));
        } else {
          items.reserve(bytes.size());
          for (std::uint8_t b : bytes) items.emplace_back(static_cast<unsigned>(b));
          out = JsonValue(std::move(items));
        }
        return true;
      }
    }
    if (s_[pos_] == ']') {
      ++pos_;
    } else {
      for (;;) {
        JsonValue item;
        if (!parse_value(item)) return false;
        items.push_back(std::move(item));
        skip_ws();
        if (pos_ >= s_.size()) return fail("EOF while parsing a list");
        char c = s_[pos_];
        if (c == ']') {
          ++pos_;
          break;
        }
        if (c != ',') return fail("expected `,` or `]`");
        ++pos_;
        skip_ws();
        // "[1,]" fails here with "trailing comma", positioned at the bracket.
        if (pos_ < s_.size() && s_[pos_] == ']') return fail("trailing comma");
      }
    }
    ++budget_;
    out = JsonValue(std::move(items));
    return true;
  }

  bool parse_object(JsonValue& out) {
    if (!enter()) return false;
    ++pos_;
    JsonObject members;
    skip_ws();
    if (pos_ >= s_.size()) return fail("EOF while parsing an object");
    if (s_[pos_] == '}') {
      ++pos_;
    } else {
      for (;;) {
        if (pos_ >= s_.size()) return fail("EOF while parsing an object");
        if (s_[pos_] != '"') return fail("key must be a string");
        ++pos_;
        std::string key;
        if (!parse_string(key)) return false;
        skip_ws();
        if (pos_ >= s_.size()) return fail("EOF while parsing an object");
        if (s_[pos_] != ':') return fail("expected `:`");
        ++pos_;
        JsonValue value;
        if (!parse_value(value)) return false;
        members.insert_or_assign(std::move(key), std::move(value));  // later value wins
        skip_ws();
        if (pos_ >= s_.size()) return fail("EOF while parsing an object");
        char c = s_[pos_];
        if (c == '}') {
          ++pos_;
          break;
        }
        if (c != ',') return fail("expected `,` or `}`");
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == '}') return fail("trailing comma");
      }
    }
    ++budget_;
    out = JsonValue(std::move(members));
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads the four hex digits after "\u"; pos_ is at the first digit.
  bool hex4(std::uint32_t& out) {
    // Both letter cases are accepted; "00e9" gives 0xE9.
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= s_.size()) return fail("EOF while parsing a string");
      int d = hex_digit(s_[pos_]);
      if (d < 0) return fail("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(d);
      ++pos_;
    }
    return true;
  }

  // The 32-bit float a number's text rounds to. Narrowing the double is exact unless the
  // double fell on a point halfway between two floats (or on the overflow point past the
  // largest one): only there can the text lie on either side, so only there is the text read
  // again, straight to a float.
  static float float_reading(double d, const char* first, const char* last) {
    const float f = narrow_to_f32(d);
    bool halfway = false;
    if (std::isfinite(f)) {
      // An exact narrowing needs no further check.
      if (static_cast<double>(f) == d) return f;
      const float other = std::nextafter(f, d > static_cast<double>(f) ? std::numeric_limits<float>::infinity()
                                                                       : -std::numeric_limits<float>::infinity());
      // d is halfway when it equals the midpoint of f and f's neighbour on d's side.
      halfway = (static_cast<double>(f) + static_cast<double>(other)) * 0.5 == d;
    } else {
      // Narrowing gave an infinity, so the only halfway point is the midpoint between the largest
      // float, 0x1.fffffep127, and 2^128.
      halfway = std::fabs(d) == 0x1.ffffffp127;
    }
    if (!halfway) return f;
    float exact = 0.0f;
    auto r = float_from_chars(first, last, exact);
    // Out of range: past the largest float or below the smallest; the narrowed double says which.
    return r.ec == std::errc() ? exact : f;
  }

  // Length of the valid UTF-8 sequence at pos_ (a non-ASCII lead byte), 0 when invalid.
  std::size_t utf8_len() const {
    // Accepts only well-formed sequences. Lead bytes C2–DF take one continuation byte, E0–EF take
    // two and F0–F4 take three; a stray continuation byte, C0, C1 or F5–FF is invalid. cont checks
    // the bound before each byte is read, so b(1) in the checks below is read only after cont(1)
    // has passed. "é", encoded C3 A9, gives 2.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s_[pos_ + i]); };
    const std::size_t left = s_.size() - pos_;
    unsigned char c = b(0);
    auto cont = [&](std::size_t i) { return i < left && (b(i) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
      if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      // An F0 lead with a second byte below 90 would be an overlong form, and an F4 lead with a
      // second byte above 8F would pass U+10FFFF.
      if (c == 0xF0 && b(1) < 0x90) return 0;
      if (c == 0xF4 && b(1) > 0x8F) return 0;
      return 4;
    }
    return 0;
  }

  // pos_ is just after the opening quote.
  bool parse_string(std::string& out) {
    // Raw non-ASCII bytes are validated and copied as they are, and escapes are re-encoded with
    // utf8_append, so the result holds only well-formed UTF-8.
    for (;;) {
      // Copy the plain run in one go.
      std::size_t start = pos_;
      while (pos_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(s_.data() + start, pos_ - start);
      if (pos_ >= s_.size()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw control bytes, newline and tab included, must arrive escaped.
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_len();
        if (n == 0) return fail("invalid unicode code point");
        out.append(s_.data() + pos_, n);
        pos_ += n;
        continue;
      }
      // Backslash escape.
      ++pos_;
      if (pos_ >= s_.size()) return fail("EOF while parsing a string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Handles a high surrogate followed by a backslash that is the last byte: stepping
            // past the backslash puts the reported position at the end of input.
            if (pos_ + 1 >= s_.size() && pos_ < s_.size() && s_[pos_] == '\\') {
              ++pos_;
              return fail("EOF while parsing a string");
            }
            if (pos_ >= s_.size()) return fail("EOF while parsing a string");
            // s_[pos_ + 1] is read only after a backslash that the check above proved is not the
            // last byte.
            if (s_[pos_] != '\\' || s_[pos_ + 1] != 'u') return fail("unexpected end of hex escape");
            pos_ += 2;
            std::uint32_t lo = 0;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8_append(out, cp);
          break;
        }
        default:
          // Steps back so the error points at the character after the backslash.
          --pos_;
          return fail("invalid escape");
      }
    }
  }

  bool digit_at(std::size_t i) const { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; }

  // The grammar is an optional '-', then either a single 0 or digits starting with 1–9, then an
  // optional fraction of at least one digit, then an optional exponent with an optional sign. So
  // "01" and "1.e5" fail as invalid numbers.
  bool parse_number(JsonValue& out) {
    const std::size_t start = pos_;
    bool neg = false;
    if (s_[pos_] == '-') {
      neg = true;
      ++pos_;
    }
    if (pos_ >= s_.size()) return fail("EOF while parsing a value");
    if (!digit_at(pos_)) return fail("invalid number");
    const std::size_t int_start = pos_;
    if (s_[pos_] == '0') {
      ++pos_;
      if (digit_at(pos_)) return fail("invalid number");
    } else {
      while (digit_at(pos_)) ++pos_;
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    std::int64_t exp10 = 0;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (pos_ >= s_.size()) return fail("EOF while parsing a value");
      if (!digit_at(pos_)) return fail("invalid number");
      while (digit_at(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      bool eneg = false;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
        eneg = s_[pos_] == '-';
        ++pos_;
      }
      if (pos_ >= s_.size()) return fail("EOF while parsing a value");
      if (!digit_at(pos_)) return fail("invalid number");
      while (digit_at(pos_)) {
        // Exponent digits stop being added once the value reaches 10^9, so a long exponent cannot
        // overflow; the exponent only feeds the magnitude test below.
        if (exp10 < 1'000'000'000) exp10 = exp10 * 10 + (s_[pos_] - '0');
        ++pos_;
      }
      if (eneg) exp10 = -exp10;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    // A negative integer is read as a signed 64-bit value and any other integer as unsigned. "-0"
    // is left to the float path, so its sign survives as -0.0. Text that overflows 64 bits, such
    // as 18446744073709551616, also falls through and becomes a float.
    if (!is_float && !(neg && int_end - int_start == 1 && s_[int_start] == '0')) {
      if (neg) {
        std::int64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          out = JsonValue(static_cast<long long>(v));
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          out = JsonValue(static_cast<unsigned long long>(v));
          return true;
        }
      }
    }
    double d = 0.0;
    auto r = float_from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow fails; underflow reads as zero. Decide from the magnitude: significant
      // integer digits plus the exponent.
      std::size_t lead = int_start;
      while (lead < int_end && s_[lead] == '0') ++lead;
      // For "1e400", one significant digit plus 400 is positive, so it fails; "1e-400" gives -399
      // and reads as zero. With only zeros before the point, lead reaches int_end and the value
      // reads as zero.
      std::int64_t magnitude = static_cast<std::int64_t>(int_end - lead) + exp10;
      if (lead < int_end && magnitude > 0) return fail("number out of range");
      d = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != last) {
      return fail("invalid number");
    }
    // Both the double and the text's own 32-bit reading are stored; json_read_f32 returns the
    // latter.
    out = JsonValue::parsed_float(d, float_reading(d, first, last));
    return true;
  }
};

}  // namespace

std::expected<JsonValue, JsonError> parse_json(std::string_view text, JsonParseOptions opts) {
  // The size is checked against the caller's limit before any parsing; the budget starts at the
  // State's default.
  if (text.size() > opts.max_bytes) {
    return std::unexpected(JsonError::bare(
        fmt::format("JSON document too large: {} bytes, limit {}", text.size(), opts.max_bytes)));
  }
  JsonTextReader::State st;
  st.s = text;
  return Parser(st).run();
}

// ---- text road ----

std::expected<void, JsonError> JsonTextReader::check_size() const {
  // Uses the fixed save-document limit, not a caller's option.
  return check_json_document_size(st_.s.size());
}

JsonError JsonTextReader::error(std::string msg) const {
  // Builds a positioned error at the current position through a temporary Parser, which also
  // stores the error in the State.
  Parser p(st_);
  p.fail(std::move(msg));
  return p.take_error();
}

JsonPeek JsonTextReader::peek() {
  // Skips whitespace, moving the shared position, but consumes no value. Only the first byte is
  // judged, so "nul" peeks as Null and fails only when read.
  Parser p(st_);
  p.skip_ws();
  if (st_.pos >= st_.s.size()) return JsonPeek::End;
  switch (st_.s[st_.pos]) {
    case 'n': return JsonPeek::Null;
    case 't':
    case 'f': return JsonPeek::Bool;
    case '"': return JsonPeek::String;
    case '[': return JsonPeek::Array;
    case '{': return JsonPeek::Object;
    default: {
      char c = st_.s[st_.pos];
      return (c == '-' || (c >= '0' && c <= '9')) ? JsonPeek::Number : JsonPeek::Other;
    }
  }
}

std::expected<void, JsonError> JsonTextReader::begin_array() {
  // Takes a nesting level, which next_element gives back when it reads the closing bracket. The
  // calls go begin_array, next_element(true), then next_element(false) after each element.
  Parser p(st_);
  p.skip_ws();
  if (st_.pos >= st_.s.size()) return std::unexpected(error("EOF while parsing a value"));
  if (st_.s[st_.pos] != '[') return std::unexpected(error("expected value"));
  if (!p.enter()) return std::unexpected(p.take_error());
  ++st_.pos;
  return {};
}

std::expected<bool, JsonError> JsonTextReader::next_element(bool first) {
  Parser p(st_);
  p.skip_ws();
  if (st_.pos >= st_.s.size()) return std::unexpected(error("EOF while parsing a list"));
  char c = st_.s[st_.pos];
  if (c == ']') {
    ++st_.pos;
    ++st_.budget;
    return false;
  }
  // The first call needs no comma, so a ',' right after '[' surfaces when the element is read, as
  // "expected value".
  if (first) return true;
  if (c != ',') return std::unexpected(error("expected `,` or `]`"));
  ++st_.pos;
  p.skip_ws();
  if (st_.pos < st_.s.size() && st_.s[st_.pos] == ']') return std::unexpected(error("trailing comma"));
  return true;
}

std::expected<void, JsonError> JsonTextReader::begin_object() {
  Parser p(st_);
  p.skip_ws();
  if (st_.pos >= st_.s.size()) return std::unexpected(error("EOF while parsing a value"));
  if (st_.s[st_.pos] != '{') return std::unexpected(error("expected value"));
  if (!p.enter()) return std::unexpected(p.take_error());
  ++st_.pos;
  return {};
}

std::expected<std::optional<std::string>, JsonError> JsonTextReader::next_key(bool first) {
  // Builds a new string for each key; nullopt means the closing brace was read.
  std::string key;
  auto more = next_key_into(first, key);
  if (!more) return std::unexpected(std::move(more).error());
  if (!*more) return std::optional<std::string>();
  return std::optional<std::string>(std::move(key));
}

std::expected<bool, JsonError> JsonTextReader::next_key_into(bool first, std::string& key) {
  // Reuses the caller's buffer. On true, the position is after the colon, so the member's value is
  // read next.
  Parser p(st_);
  p.skip_ws();
  if (st_.pos >= st_.s.size()) return std::unexpected(error("EOF while parsing an object"));
  char c = st_.s[st_.pos];
  if (c == '}') {
    ++st_.pos;
    ++st_.budget;
    return false;
  }
  if (!first) {
    if (c != ',') return std::unexpected(error("expected `,` or `}`"));
    ++st_.pos;
    p.skip_ws();
    if (st_.pos >= st_.s.size()) return std::unexpected(error("EOF while parsing an object"));
    if (st_.s[st_.pos] == '}') return std::unexpected(error("trailing comma"));
  }
  if (st_.s[st_.pos] != '"') return std::unexpected(error("key must be a string"));
  ++st_.pos;
  key.clear();
  if (!p.parse_string(key)) return std::unexpected(p.take_error());
  p.skip_ws();
  if (st_.pos >= st_.s.size()) return std::unexpected(error("EOF while parsing an object"));
  if (st_.s[st_.pos] != ':') return std::unexpected(error("expected `:`"));
  ++st_.pos;
  return true;
}

std::expected<void, JsonError> JsonTextReader::end_single_member_object() {
  Parser p(st_);
  p.skip_ws();
  if (st_.pos >= st_.s.size()) return std::unexpected(error("EOF while parsing an object"));
  // A second member in a one-member object fails here with "expected value"; on success the
  // object's level is given back.
  if (st_.s[st_.pos] != '}') return std::unexpected(error("expected value"));
  ++st_.pos;
  ++st_.budget;
  return {};
}

std::expected<std::string, JsonError> JsonTextReader::describe_next() {
  // Arrays and objects are named from a peek and left unread; scalars are consumed so their text
  // can be quoted.
  switch (peek()) {
    case JsonPeek::Array: return std::string("sequence");
    case JsonPeek::Object: return std::string("map");
    default: {
      auto v = read_value();
      if (!v) return std::unexpected(v.error());
      return json_unexpected(*v);
    }
  }
}

std::expected<void, JsonError> JsonTextReader::finish() {
  Parser p(st_);
  p.skip_ws();
  if (st_.pos < st_.s.size()) return std::unexpected(error("trailing characters"));
  return {};
}

std::expected<JsonValue, JsonError> JsonTextReader::read_value() {
  // Reads a full value, nested ones included, against the shared budget.
  Parser p(st_);
  JsonValue v;
  if (!p.parse_value(v)) return std::unexpected(p.take_error());
  return v;
}

std::expected<JsonValue, JsonError> JsonTextReader::scalar_for(std::string_view expected) {
  // Containers are refused from a peek without being parsed. Scalars are read, so a later type
  // error comes after the value has been consumed.
  switch (peek()) {
    case JsonPeek::Array:
      return std::unexpected(error(json_invalid_type("sequence", expected)));
    case JsonPeek::Object:
      return std::unexpected(error(json_invalid_type("map", expected)));
    default:
      return read_value();
  }
}

template <class T>
std::expected<T, JsonError> JsonTextReader::typed(std::expected<T, JsonError> (*read)(const JsonValue&),
                                                  std::string_view what) {
  // The value readers give errors without a position, so error() attaches the position just after
  // the value: reading "[300]" as u8 reports column 5, the ']'.
  auto v = scalar_for(what);
  if (!v) return std::unexpected(v.error());
  auto r = read(*v);
  if (!r) return std::unexpected(error(r.error().text));
  return r;
}

std::expected<std::uint8_t, JsonError> JsonTextReader::read_u8() { return typed(&json_read_u8, "u8"); }
std::expected<std::uint16_t, JsonError> JsonTextReader::read_u16() { return typed(&json_read_u16, "u16"); }
std::expected<std::uint32_t, JsonError> JsonTextReader::read_u32() { return typed(&json_read_u32, "u32"); }
std::expected<std::uint64_t, JsonError> JsonTextReader::read_u64() { return typed(&json_read_u64, "u64"); }
std::expected<std::uint64_t, JsonError> JsonTextReader::read_usize() { return typed(&json_read_usize, "usize"); }
std::expected<std::int8_t, JsonError> JsonTextReader::read_i8() { return typed(&json_read_i8, "i8"); }
std::expected<std::int16_t, JsonError> JsonTextReader::read_i16() { return typed(&json_read_i16, "i16"); }
std::expected<std::int32_t, JsonError> JsonTextReader::read_i32() { return typed(&json_read_i32, "i32"); }
std::expected<std::int64_t, JsonError> JsonTextReader::read_i64() { return typed(&json_read_i64, "i64"); }
std::expected<float, JsonError> JsonTextReader::read_f32() { return typed(&json_read_f32, "f32"); }
std::expected<double, JsonError> JsonTextReader::read_f64() { return typed(&json_read_f64, "f64"); }
std::expected<bool, JsonError> JsonTextReader::read_bool() { return typed(&json_read_bool, "a boolean"); }
std::expected<std::string, JsonError> JsonTextReader::read_string() {
  return typed(&json_read_string, "a string");
}

std::expected<std::vector<std::uint8_t>, JsonError> JsonTextReader::read_byte_list() {
  // A non-array is consumed so it can be described, e.g. "invalid type: string \"x\", expected a
  // sequence".
  if (peek() != JsonPeek::Array) {
    auto v = read_value();
    if (!v) return std::unexpected(v.error());
    return std::unexpected(error(json_invalid_type(json_unexpected(*v), "a sequence")));
  }
  if (auto r = begin_array(); !r) return std::unexpected(r.error());
  std::vector<std::uint8_t> out;
  {
    // A list of plain byte numbers (every non-empty list a writer writes) is scanned whole, as
    // the parser scans it; anything else is read element by element from its start, which
    // takes the same lists and gives the errors.
    Parser p(st_);
    p.skip_ws();
    // The fast path runs after begin_array has taken a level, and the scan consumes the closing
    // bracket, so the level is given back here.
    if (st_.pos < st_.s.size() && st_.s[st_.pos] >= '0' && st_.s[st_.pos] <= '9' && p.scan_byte_list(out)) {
      ++st_.budget;
      return out;
    }
  }
  // Element by element, each item goes through read_u8, so [1.5] fails with "invalid type:
  // floating point `1.5`, expected u8", and [] ends at once.
  for (bool first = true;; first = false) {
    auto more = next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto b = read_u8();
    if (!b) return std::unexpected(b.error());
    out.push_back(*b);
  }
  return out;
}

}  // namespace brv::base
