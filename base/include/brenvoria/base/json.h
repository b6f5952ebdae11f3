// The engine's one JSON module: an untyped value (objects keep keys in byte-wise order; signed,
// unsigned and float numbers stay apart), a strict parser with line/column errors and a nesting
// limit, a compact writer whose string escaping and float formatting are usable on their own,
// and typed scalar readers that produce the exact error texts the save formats require.
//
// Numbers: a JSON number without fraction or exponent is Unsigned when it is not negative and
// fits 64 bits, Signed when negative and fits 64 bits; everything else ("-0", 1.0, 1e3, integers
// too long for 64 bits) is Float.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"

namespace brv::base {

// Levels of arrays/objects a document may open, its outermost one included: opening one when a
// single level is left fails, so 127 nested levels read and the 128th fails.
inline constexpr std::uint32_t kJsonDepthBudget = 128;
inline constexpr std::uint32_t kJsonMaxDepth = kJsonDepthBudget - 1;

// A JSON error: message plus, on the text road, where reading stopped (1-based line/column).
struct JsonError {
  std::string text;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  bool has_position = false;

  static JsonError bare(std::string msg) { return JsonError{std::move(msg), 0, 0, false}; }
  static JsonError at(std::string msg, std::uint64_t line, std::uint64_t column) {
    return JsonError{std::move(msg), line, column, true};
  }
  [[nodiscard]] std::string message() const;
};

enum class JsonKind : std::uint8_t { Null, Bool, Signed, Unsigned, Float, String, Array, Object };

class JsonValue;

// A float number: the double it reads as, and the 32-bit float its text rounds to (rounded
// once, from the text itself, when it was parsed; a double narrowed to a float can round twice
// and land one unit off). `single` marks a value built from a float, which is written in the
// float's own shortest form. Two of them are equal when their doubles are.
struct JsonFloat {
  double value = 0.0;
  float f32 = 0.0f;
  bool single = false;
  friend bool operator==(const JsonFloat& a, const JsonFloat& b) { return a.value == b.value; }
};

using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;  // byte-wise key order

class JsonValue {
 public:
  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(int v) : v_(static_cast<std::int64_t>(v)) {}
  JsonValue(long v) : v_(static_cast<std::int64_t>(v)) {}
  JsonValue(long long v) : v_(static_cast<std::int64_t>(v)) {}
  JsonValue(unsigned v) : v_(static_cast<std::uint64_t>(v)) {}
  JsonValue(unsigned long v) : v_(static_cast<std::uint64_t>(v)) {}
  JsonValue(unsigned long long v) : v_(static_cast<std::uint64_t>(v)) {}
  JsonValue(double v) : v_(JsonFloat{v, narrow_to_f32(v), false}) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(JsonArray a) : v_(std::move(a)) {}
  JsonValue(JsonObject o) : v_(std::move(o)) {}

  // A float number from a 32-bit float (written back in the float's shortest form).
  static JsonValue f32(float v) {
    JsonValue j;
    j.v_ = JsonFloat{static_cast<double>(v), v, true};
    return j;
  }
  // A float number parsed from text: its double and the float its text rounds to.
  static JsonValue parsed_float(double v, float f32) {
    JsonValue j;
    j.v_ = JsonFloat{v, f32, false};
    return j;
  }

  static JsonValue array() { return JsonValue(JsonArray{}); }
  static JsonValue object() { return JsonValue(JsonObject{}); }

  // An array of bytes held compactly (one byte per element instead of a node); it is an Array
  // in every respect, expanded into nodes the first time it is used as a JsonArray.
  static JsonValue bytes(std::vector<std::uint8_t> b) {
    JsonValue v;
    v.v_ = std::move(b);
    return v;
  }

  [[nodiscard]] JsonKind kind() const {
    const auto i = v_.index();
    return i == kBytesIndex ? JsonKind::Array : static_cast<JsonKind>(i);
  }
  [[nodiscard]] bool is_null() const { return kind() == JsonKind::Null; }
  [[nodiscard]] bool is_bool() const { return kind() == JsonKind::Bool; }
  [[nodiscard]] bool is_number() const {
    auto k = kind();
    return k == JsonKind::Signed || k == JsonKind::Unsigned || k == JsonKind::Float;
  }
  [[nodiscard]] bool is_string() const { return kind() == JsonKind::String; }
  [[nodiscard]] bool is_array() const { return kind() == JsonKind::Array; }
  [[nodiscard]] bool is_object() const { return kind() == JsonKind::Object; }

  // Checked accessors: a pointer to the payload, or nullptr when the kind differs.
  [[nodiscard]] const bool* as_bool() const { return std::get_if<bool>(&v_); }
  [[nodiscard]] const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&v_); }
  [[nodiscard]] const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&v_); }
  [[nodiscard]] const double* as_float() const {
    const auto* f = std::get_if<JsonFloat>(&v_);
    return f != nullptr ? &f->value : nullptr;
  }
  // The whole float number (its 32-bit reading too), or nullptr.
  [[nodiscard]] const JsonFloat* as_json_float() const { return std::get_if<JsonFloat>(&v_); }
  [[nodiscard]] const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  // On a compact byte array these expand it into nodes first (not safe against another thread
  // reading the same value at the same time).
  [[nodiscard]] const JsonArray* as_array() const {
    expand_bytes();
    return std::get_if<JsonArray>(&v_);
  }
  [[nodiscard]] JsonArray* as_array() {
    expand_bytes();
    return std::get_if<JsonArray>(&v_);
  }
  // The compact form of a byte array, or nullptr (also for arrays held as nodes).
  [[nodiscard]] const std::vector<std::uint8_t>* as_bytes() const {
    return std::get_if<std::vector<std::uint8_t>>(&v_);
  }
  [[nodiscard]] const JsonObject* as_object() const { return std::get_if<JsonObject>(&v_); }
  [[nodiscard]] JsonObject* as_object() { return std::get_if<JsonObject>(&v_); }

  // Object member look-up; nullptr when this is not an object or the key is absent.
  [[nodiscard]] const JsonValue* find(std::string_view key) const;
  // Sets an object member (turning a null value into an empty object first); a repeated key
  // keeps the later value. Throws std::logic_error on a value that is neither null nor object.
  JsonValue& set(std::string key, JsonValue value);
  // Appends to an array (turning null into an empty array first); logic_error otherwise.
  JsonValue& push(JsonValue value);

  // Structural equality; a compact byte array equals the same array held as nodes.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  static constexpr std::size_t kBytesIndex = 8;
  void expand_bytes() const;

  mutable std::variant<std::monostate, bool, std::int64_t, std::uint64_t, JsonFloat, std::string, JsonArray,
                       JsonObject, std::vector<std::uint8_t>>
      v_;
};

struct JsonParseOptions {
  std::uint64_t max_bytes = limits::kMaxSaveDocumentBytes;
};

// Parses one JSON text into an untyped value. A member name repeated within one object keeps
// its last value. Errors carry the line and column where reading stopped.
std::expected<JsonValue, JsonError> parse_json(std::string_view text, JsonParseOptions opts = {});

// A member of a document's outermost object: its name as written (escapes left in) and its
// value's text.
struct JsonMemberText {
  std::string_view name;
  std::string_view value;
};
// True when `text` is exactly what write_json gives for parse_json(text): one value, no white
// space, members in strictly rising byte-wise name order, every token in the writer's form.
// When true and the value is an object, `top_members` (if given) gets its members in order;
// otherwise it is left empty.
bool json_is_written_form(std::string_view text, std::vector<JsonMemberText>* top_members = nullptr);

// Writes compact JSON. `outer_levels` counts the levels the document will sit inside when it
// is read back (a value embedded in a save record passes 1); a document deeper than the
// reader's limit fails with "recursion limit exceeded", one larger than
// kMaxSaveDocumentBytes with a size error, so whatever is written can be read.
std::expected<std::string, JsonError> write_json(const JsonValue& v, std::uint32_t outer_levels = 0);
// Appends without checks (for callers that check the depth themselves).
void append_json(std::string& out, const JsonValue& v);

// Building blocks shared by every JSON writer in the engine.
void append_json_string(std::string& out, std::string_view s);  // quoted and escaped
void append_json_f64(std::string& out, double v);  // shortest form; 3.0, -0.0; non-finite: null
void append_json_f32(std::string& out, float v);   // shortest form that reads back to the float
void append_json_i64(std::string& out, std::int64_t v);
void append_json_u64(std::string& out, std::uint64_t v);
void append_json_bytes(std::string& out, std::span<const std::uint8_t> bytes);  // [1,2,3]
std::string json_f64_text(double v);

// Checks a finished document against the whole-document size cap.
std::expected<void, JsonError> check_json_document_size(std::uint64_t bytes);

// Texts used in the readers' messages.
std::string json_unexpected(const JsonValue& v);  // "integer `5`", "string \"x\"", "map", ...
std::string json_invalid_type(std::string_view found, std::string_view expected);
std::string json_invalid_value(std::string_view found, std::string_view expected);
std::string json_invalid_length(std::uint64_t len, std::string_view expected);
std::string json_missing_field(std::string_view name);
std::string json_duplicate_field(std::string_view name);
std::string json_unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// Typed scalar readers of the value road (errors without position). Integers take only JSON
// integers in range; floats take any number and also null, which reads back as NaN (writers put
// null for non-finite floats, and such a document must still load).
std::expected<std::uint8_t, JsonError> json_read_u8(const JsonValue& v);
std::expected<std::uint16_t, JsonError> json_read_u16(const JsonValue& v);
std::expected<std::uint32_t, JsonError> json_read_u32(const JsonValue& v);
std::expected<std::uint64_t, JsonError> json_read_u64(const JsonValue& v);
std::expected<std::uint64_t, JsonError> json_read_usize(const JsonValue& v);
std::expected<std::int8_t, JsonError> json_read_i8(const JsonValue& v);
std::expected<std::int16_t, JsonError> json_read_i16(const JsonValue& v);
std::expected<std::int32_t, JsonError> json_read_i32(const JsonValue& v);
std::expected<std::int64_t, JsonError> json_read_i64(const JsonValue& v);
std::expected<float, JsonError> json_read_f32(const JsonValue& v);
std::expected<double, JsonError> json_read_f64(const JsonValue& v);
std::expected<bool, JsonError> json_read_bool(const JsonValue& v);
std::expected<std::string, JsonError> json_read_string(const JsonValue& v);

// The text road: reads JSON text piece by piece, without building a tree, for typed record
// readers. Every error carries the line and column where reading stopped. Nesting is counted
// with the same budget as parse_json.
enum class JsonPeek : std::uint8_t { Null, Bool, Number, String, Array, Object, End, Other };

class JsonTextReader {
 public:
  explicit JsonTextReader(std::string_view text) { st_.s = text; }

  // Fails when the text is larger than kMaxSaveDocumentBytes.
  [[nodiscard]] std::expected<void, JsonError> check_size() const;
  // The kind of the next value (whitespace skipped), without consuming it.
  [[nodiscard]] JsonPeek peek();
  // An error with the current position.
  [[nodiscard]] JsonError error(std::string msg) const;

  // Arrays: begin_array consumes "["; next_element(first) is true when an element follows and
  // false after consuming "]" (handles commas, "trailing comma" and end of input).
  std::expected<void, JsonError> begin_array();
  std::expected<bool, JsonError> next_element(bool first);
  // Objects: begin_object consumes "{"; next_key(first) reads the next member name and its
  // colon, or returns no name after consuming "}".
  std::expected<void, JsonError> begin_object();
  std::expected<std::optional<std::string>, JsonError> next_key(bool first);
  // The same into a caller's buffer (its capacity is reused): true with the name in `key`,
  // false after consuming "}".
  std::expected<bool, JsonError> next_key_into(bool first, std::string& key);
  // Closes an object that must hold a single member (an enumeration variant): anything but
  // "}" fails with "expected value".
  std::expected<void, JsonError> end_single_member_object();
  // Describes the next value for a type error ("sequence", "map", "integer `5`", ...); arrays
  // and objects are not consumed, scalars are.
  std::expected<std::string, JsonError> describe_next();
  // The rest of the document must be whitespace ("trailing characters").
  std::expected<void, JsonError> finish();

  // Any value, as an untyped value (also used to read over unknown members).
  std::expected<JsonValue, JsonError> read_value();
  // Typed scalars with the same texts as the value road, plus the position.
  std::expected<std::uint8_t, JsonError> read_u8();
  std::expected<std::uint16_t, JsonError> read_u16();
  std::expected<std::uint32_t, JsonError> read_u32();
  std::expected<std::uint64_t, JsonError> read_u64();
  std::expected<std::uint64_t, JsonError> read_usize();
  std::expected<std::int8_t, JsonError> read_i8();
  std::expected<std::int16_t, JsonError> read_i16();
  std::expected<std::int32_t, JsonError> read_i32();
  std::expected<std::int64_t, JsonError> read_i64();
  std::expected<float, JsonError> read_f32();
  std::expected<double, JsonError> read_f64();
  std::expected<bool, JsonError> read_bool();
  std::expected<std::string, JsonError> read_string();
  // A list of u8 straight into bytes (no tree node per element).
  std::expected<std::vector<std::uint8_t>, JsonError> read_byte_list();

  struct State {
    std::string_view s;
    std::size_t pos = 0;
    std::uint32_t budget = kJsonDepthBudget;
    std::string err;
    std::size_t err_pos = 0;
  };

 private:
  // Reads a scalar, or describes an array/object (not consumed) for a type error.
  std::expected<JsonValue, JsonError> scalar_for(std::string_view expected);
  template <class T>
  std::expected<T, JsonError> typed(std::expected<T, JsonError> (*read)(const JsonValue&),
                                    std::string_view what);
  mutable State st_;
};

}  // namespace brv::base
