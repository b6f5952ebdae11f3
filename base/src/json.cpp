// JsonValue helpers, the compact writer (string escaping, shortest float forms, byte lists)
// and the typed scalar readers with their exact error texts.
#include "brenvoria/base/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

namespace brv::base {

std::string JsonError::message() const {
  if (!has_position) return text;
  return fmt::format("{} at line {} column {}", text, line, column);
}

// The result is null both when this value is not an object and when the key is absent, so the
// caller cannot tell the two apart; a hit points at the object's own member.
const JsonValue* JsonValue::find(std::string_view key) const {
  const auto* obj = as_object();
  if (obj == nullptr) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &it->second;
}

// Turns the compact byte-list form into an ordinary array with one node per byte, each built from
// the byte as an unsigned number, so {7, 255} becomes the nodes 7 and 255. Any other form is left
// as it is. Because it assigns v_ from a const method, v_ has to be mutable.
void JsonValue::expand_bytes() const {
  const auto* b = std::get_if<std::vector<std::uint8_t>>(&v_);
  if (b == nullptr) return;
  JsonArray items;
  items.reserve(b->size());
  for (std::uint8_t x : *b) items.emplace_back(static_cast<unsigned>(x));
  v_ = std::move(items);
}

// Kinds must match first. After that, the compact byte form and an ordinary array are equal when
// every node is an unsigned number equal to the byte at its index.
bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  const auto* ab = a.as_bytes();
  const auto* bb = b.as_bytes();
  if (ab != nullptr && bb != nullptr) return *ab == *bb;
  if (ab != nullptr || bb != nullptr) {
    const auto* bytes = ab != nullptr ? ab : bb;
    // The side that is not compact must hold ordinary array nodes, and lists of different lengths
    // differ.
    const auto* nodes = std::get_if<JsonArray>(ab != nullptr ? &b.v_ : &a.v_);
    if (nodes == nullptr || nodes->size() != bytes->size()) return false;
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      // A Signed or Float node never matches a byte, even when its numeric value is the same; only
      // an Unsigned node equal to the byte does.
      const auto* u = (*nodes)[i].as_unsigned();
      if (u == nullptr || *u != (*bytes)[i]) return false;
    }
    return true;
  }
  // Neither side is compact here, so the stored variants are compared directly.
  return a.v_ == b.v_;
}

// A null value first becomes an empty object, so set on a default-built value starts an object. An
// existing key is overwritten, and the reference returned is to the stored member. Any other kind
// throws std::logic_error.
JsonValue& JsonValue::set(std::string key, JsonValue value) {
  if (is_null()) v_ = JsonObject{};
  auto* obj = as_object();
  if (obj == nullptr) throw std::logic_error("JsonValue::set on a non-object");
  auto [it, inserted] = obj->insert_or_assign(std::move(key), std::move(value));
  (void)inserted;
  return it->second;
}

// Works like set, but for arrays: null becomes an empty array, other non-arrays throw, and the
// returned reference is the element just appended.
JsonValue& JsonValue::push(JsonValue value) {
  if (is_null()) v_ = JsonArray{};
  auto* arr = as_array();
  if (arr == nullptr) throw std::logic_error("JsonValue::push on a non-array");
  arr->push_back(std::move(value));
  return arr->back();
}

// ---- writer ----

void append_json_string(std::string& out, std::string_view s) {
  // Unescaped bytes are copied in whole runs. run marks where the pending run starts, and the run
  // is flushed only when a byte needs escaping. Bytes of 0x80 and above pass through unchanged, so
  // the output is only as valid UTF-8 as the input.
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Only control bytes below 0x20, the quote and the backslash end a run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  // Flushes the run after the last escape, or the whole string when nothing was escaped.
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

namespace {

// A plain decimal form always keeps a decimal point: 3 becomes 3.0.
void finish_float(std::string& out, const char* buf, const char* end) {
  // Appends the shortest text, then looks for a '.' or an exponent. ".0" is added only when
  // neither appears, so 100 becomes "100.0" while "1e+20" is left alone.
  out.append(buf, end);
  for (const char* p = buf; p != end; ++p) {
    if (*p == '.' || *p == 'e') return;
  }
  out.append(".0");
}

}  // namespace

void append_json_f64(std::string& out, double v) {
  // JSON has no NaN or infinity, so both are written as null. The readers read null back as NaN,
  // so an infinity does not survive a round trip.
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[40];
  // Without a format argument, to_chars gives the shortest text that reads back as the same
  // double, and 40 characters is more than any such text needs.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  finish_float(out, buf, r.ptr);
}

void append_json_f32(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[40];
  // The float overload gives the shortest text for the float itself, so 0.1f is written "0.1"
  // rather than the longer digits of its double value.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  finish_float(out, buf, r.ptr);
}

// json_unexpected uses this to quote float values in error texts.
std::string json_f64_text(double v) {
  std::string s;
  append_json_f64(s, v);
  return s;
}

void append_json_i64(std::string& out, std::int64_t v) {
  // 24 bytes hold the 20 digits of the widest 64-bit value plus a sign.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_json_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

namespace {

// Each byte's decimal text followed by a comma, packed as length + 4 chars.
struct ByteTexts {
  // Entry i holds the decimal digits of i followed by a comma, and len[i] says how many of the
  // four chars are used: 7 is "7," with length 2, and 255 is "255," with length 4.
  std::array<std::array<char, 4>, 256> text{};
  std::array<std::uint8_t, 256> len{};
  constexpr ByteTexts() {
    for (int i = 0; i < 256; ++i) {
      int n = 0;
      if (i >= 100) text[i][n++] = static_cast<char>('0' + i / 100);
      if (i >= 10) text[i][n++] = static_cast<char>('0' + (i / 10) % 10);
      text[i][n++] = static_cast<char>('0' + i % 10);
      text[i][n++] = ',';
      len[i] = static_cast<std::uint8_t>(n);
    }
  }
};
// The table is built at compile time by the constexpr constructor.
constexpr ByteTexts kByteTexts{};

}  // namespace

// Sizes the string for the worst case: four chars per byte plus the opening bracket. It copies all
// four chars of each entry but advances only by that entry's length, so the next entry overwrites
// the unused tail. The last comma becomes the closing bracket and the string is trimmed; {7, 255}
// fills "[7,255," and ends as "[7,255]".
void append_json_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  // Without this case, p[-1] would overwrite the opening bracket.
  if (bytes.empty()) {
    out.append("[]");
    return;
  }
  const std::size_t base = out.size();
  out.resize(base + 1 + bytes.size() * 4);
  char* p = out.data() + base;
  *p++ = '[';
  for (std::uint8_t b : bytes) {
    std::memcpy(p, kByteTexts.text[b].data(), 4);
    p += kByteTexts.len[b];
  }
  p[-1] = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

namespace {

// Recurses once per nesting level and has no limit of its own, which is why write_json checks the
// depth before calling it. Object members come out in the order the object iterates them.
void append_value(std::string& out, const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::Null: out.append("null"); break;
    case JsonKind::Bool: out.append(*v.as_bool() ? "true" : "false"); break;
    case JsonKind::Signed: append_json_i64(out, *v.as_signed()); break;
    case JsonKind::Unsigned: append_json_u64(out, *v.as_unsigned()); break;
    case JsonKind::Float: {
      const auto* f = v.as_json_float();
      // A float flagged single is written from its 32-bit field, giving the float's own shortest
      // text; otherwise the double is written.
      if (f->single) {
        append_json_f32(out, f->f32);
      } else {
        append_json_f64(out, f->value);
      }
      break;
    }
    case JsonKind::String: append_json_string(out, *v.as_string()); break;
    case JsonKind::Array: {
      // The compact byte form is also of kind Array and goes to the bulk writer.
      if (const auto* b = v.as_bytes()) {
        append_json_bytes(out, *b);
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : *v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      break;
    }
    case JsonKind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : *v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_value(out, item);
      }
      out.push_back('}');
      break;
    }
  }
}

// Deepest level of arrays/objects (a scalar is 0); stops counting past `limit`.
std::uint32_t depth_of(const JsonValue& v, std::uint32_t limit) {
  // With limit L, the result is exact for values up to L levels deep and at most L + 1 for deeper
  // ones, because an array or object reached with limit 0 counts as 1 without being looked into.
  // With limit 2 on [[[]]], the inner array gets limit 0 and returns 1, the middle one returns 2
  // and the outer one 3. A compact byte list counts as one level.
  std::uint32_t best = 0;
  if (v.as_bytes() != nullptr) return 1;
  if (const auto* a = v.as_array()) {
    if (limit == 0) return 1;
    for (const auto& item : *a) best = std::max(best, depth_of(item, limit - 1));
    return best + 1;
  }
  if (const auto* o = v.as_object()) {
    if (limit == 0) return 1;
    for (const auto& [k, item] : *o) best = std::max(best, depth_of(item, limit - 1));
    return best + 1;
  }
  return 0;
}

}  // namespace

// Performs no depth or size check; write_json adds both.
void append_json(std::string& out, const JsonValue& v) { append_value(out, v); }

std::expected<void, JsonError> check_json_document_size(std::uint64_t bytes) {
  // Uses the same wording as parse_json's size error, but the limit here is always the
  // save-document limit.
  if (bytes > limits::kMaxSaveDocumentBytes) {
    return std::unexpected(JsonError::bare(fmt::format(
        "JSON document too large: {} bytes, limit {}", bytes, limits::kMaxSaveDocumentBytes)));
  }
  return {};
}

// outer_levels is the nesting the caller already stands in, so the value may use only
// kJsonMaxDepth - outer_levels levels. The depth is checked before any writing, which keeps
// append_value's recursion bounded; an outer_levels of kJsonMaxDepth or more always fails.
std::expected<std::string, JsonError> write_json(const JsonValue& v, std::uint32_t outer_levels) {
  if (outer_levels >= kJsonMaxDepth ||
      depth_of(v, kJsonMaxDepth - outer_levels) > kJsonMaxDepth - outer_levels) {
    return std::unexpected(JsonError::bare("recursion limit exceeded"));
  }
  std::string out;
  out.reserve(128);
  append_value(out, v);
  // The size is only known after writing, so an oversized document is built in full before it is
  // refused.
  if (auto ok = check_json_document_size(out.size()); !ok) return std::unexpected(ok.error());
  return out;
}

// ---- message texts ----

std::string json_unexpected(const JsonValue& v) {
  // Describes a value for error texts the way the readers quote it. Both integer kinds read
  // "integer", floats use the writer's text so 3.0 prints "floating point `3.0`", and strings are
  // quoted without escaping.
  switch (v.kind()) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return fmt::format("boolean `{}`", *v.as_bool());
    case JsonKind::Signed: return fmt::format("integer `{}`", *v.as_signed());
    case JsonKind::Unsigned: return fmt::format("integer `{}`", *v.as_unsigned());
    case JsonKind::Float: return fmt::format("floating point `{}`", json_f64_text(*v.as_float()));
    case JsonKind::String: {
      return fmt::format("string \"{}\"", *v.as_string());
    }
    // The compact byte form also reports as "sequence".
    case JsonKind::Array: return "sequence";
    case JsonKind::Object: return "map";
  }
  return "null";
}

std::string json_invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string json_invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string json_invalid_length(std::uint64_t len, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", len, expected);
}
std::string json_missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}
std::string json_duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}
// The expected list is phrased by count: none gives "there are no variants", one gives "`a`", two
// give "`a` or `b`", and more give "one of `a`, `b`, `c`".
std::string json_unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string list;
  if (variants.empty()) {
    list = "there are no variants";
  } else if (variants.size() == 1) {
    list = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    list = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", variants[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, list);
}

// ---- typed scalar readers ----

namespace {

template <class T>
std::expected<T, JsonError> read_int(const JsonValue& v, std::string_view what) {
  if (const auto* u = v.as_unsigned()) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(*u);
    return std::unexpected(JsonError::bare(json_invalid_value(json_unexpected(v), what)));
  }
  if (const auto* s = v.as_signed()) {
    if constexpr (std::is_signed_v<T>) {
      if (*s >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
          *s <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return static_cast<T>(*s);
      }
    }
    return std::unexpected(JsonError::bare(json_invalid_value(json_unexpected(v), what)));
  }
  return std::unexpected(JsonError::bare(json_invalid_type(json_unexpected(v), what)));
}

// Integers widen to double, rounding above 2^53. Null reads as NaN, pairing with the writer, which
// turns non-finite numbers into null.
std::expected<double, JsonError> read_float(const JsonValue& v, std::string_view what) {
  if (const auto* f = v.as_float()) return *f;
  if (const auto* u = v.as_unsigned()) return static_cast<double>(*u);
  if (const auto* s = v.as_signed()) return static_cast<double>(*s);
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  return std::unexpected(JsonError::bare(json_invalid_type(json_unexpected(v), what)));
}

}  // namespace

std::expected<std::uint8_t, JsonError> json_read_u8(const JsonValue& v) { return read_int<std::uint8_t>(v, "u8"); }
std::expected<std::uint16_t, JsonError> json_read_u16(const JsonValue& v) { return read_int<std::uint16_t>(v, "u16"); }
std::expected<std::uint32_t, JsonError> json_read_u32(const JsonValue& v) { return read_int<std::uint32_t>(v, "u32"); }
std::expected<std::uint64_t, JsonError> json_read_u64(const JsonValue& v) { return read_int<std::uint64_t>(v, "u64"); }
// Read as 64 bits, but named "usize" in its messages.
std::expected<std::uint64_t, JsonError> json_read_usize(const JsonValue& v) { return read_int<std::uint64_t>(v, "usize"); }
std::expected<std::int8_t, JsonError> json_read_i8(const JsonValue& v) { return read_int<std::int8_t>(v, "i8"); }
std::expected<std::int16_t, JsonError> json_read_i16(const JsonValue& v) { return read_int<std::int16_t>(v, "i16"); }
std::expected<std::int32_t, JsonError> json_read_i32(const JsonValue& v) { return read_int<std::int32_t>(v, "i32"); }
std::expected<std::int64_t, JsonError> json_read_i64(const JsonValue& v) { return read_int<std::int64_t>(v, "i64"); }

std::expected<float, JsonError> json_read_f32(const JsonValue& v) {
  // Straight to float from what the number was: its own 32-bit reading for a float number,
  // one rounding of the integer for an integer.
  if (const auto* f = v.as_json_float()) return f->f32;
  if (const auto* u = v.as_unsigned()) return static_cast<float>(*u);
  if (const auto* s = v.as_signed()) return static_cast<float>(*s);
  // Null reads as NaN, as in read_float.
  if (v.is_null()) return std::numeric_limits<float>::quiet_NaN();
  return std::unexpected(JsonError::bare(json_invalid_type(json_unexpected(v), "f32")));
}
std::expected<double, JsonError> json_read_f64(const JsonValue& v) { return read_float(v, "f64"); }

std::expected<bool, JsonError> json_read_bool(const JsonValue& v) {
  // No conversion is done: only a real boolean is accepted here, just as json_read_string accepts
  // only a string.
  if (const auto* b = v.as_bool()) return *b;
  return std::unexpected(JsonError::bare(json_invalid_type(json_unexpected(v), "a boolean")));
}

std::expected<std::string, JsonError> json_read_string(const JsonValue& v) {
  if (const auto* s = v.as_string()) return *s;
  return std::unexpected(JsonError::bare(json_invalid_type(json_unexpected(v), "a string")));
}

}  // namespace brv::base
