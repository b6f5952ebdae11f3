// Tests of the JSON module: the parser's number classes, error texts and positions, the nesting
// limit, the writer's exact output, the typed scalar readers, and the public parsing test suite.
#include "brenvoria/base/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace brv::base {
namespace {

// Collapses a parse into one comparable string: the error message with its position, or "<ok>"
// when the text parses.
std::string err_of(std::string_view text) {
  auto r = parse_json(text);
  return r ? std::string("<ok>") : r.error().message();
}

// Writes v, recording a test failure and returning an empty string if writing fails, so callers
// can compare text directly.
std::string write(const JsonValue& v) {
  auto r = write_json(v);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::string();
}

TEST(JsonParse, NumberClasses) {
  struct Case {
    const char* text;
    JsonKind kind;
  };
  // An integer without a minus sign is Unsigned while it fits 64 bits, and a negative one is
  // Signed while it fits int64. Anything past those ranges, any fraction or exponent, and "-0"
  // become Float.
  const Case cases[] = {
      {"0", JsonKind::Unsigned},      {"18446744073709551615", JsonKind::Unsigned},
      {"18446744073709551616", JsonKind::Float}, {"-1", JsonKind::Signed},
      {"-9223372036854775808", JsonKind::Signed}, {"-9223372036854775809", JsonKind::Float},
      {"-0", JsonKind::Float},        {"1.0", JsonKind::Float},
      {"1e2", JsonKind::Float},       {"1E-2", JsonKind::Float},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(*parse_json("-9223372036854775808")->as_signed(), std::numeric_limits<std::int64_t>::min());
  auto neg_zero = parse_json("-0");
  // -0 is kept as a float so its sign survives, which an integer zero could not hold.
  EXPECT_TRUE(std::signbit(*neg_zero->as_float()));
  // Underflow reads as zero, overflow fails.
  EXPECT_EQ(*parse_json("1e-400")->as_float(), 0.0);
  // Column 5 is the last character of the five-character number.
  EXPECT_EQ(err_of("1e400"), "number out of range at line 1 column 5");
}

TEST(JsonParse, ErrorTextsWithPositions) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Positions are 1-based lines and columns. The column is that of the character where the error
  // is found, or of the last character read at end of input, and 0 when nothing was read; for
  // example, "[1 2]" fails at the 2, column 4.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[x]", "expected value at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(err_of(c.text), c.message) << c.text;
}

TEST(JsonParse, NestingLimit) {
  auto nested = [](int n, char open, char close) {
    return std::string(static_cast<std::size_t>(n), open) + std::string(static_cast<std::size_t>(n), close);
  };
  // 127 nested arrays parse, while the 128th opening bracket, at column 128, passes the limit.
  EXPECT_TRUE(parse_json(nested(127, '[', ']')));
  EXPECT_EQ(err_of(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Objects count toward the same limit, so 128 nested objects fail just as 128 arrays do.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1";
  for (int i = 0; i < 128; ++i) objects += "}";
  // .text holds the message without its position suffix.
  EXPECT_EQ(parse_json(objects).error().text, "recursion limit exceeded");
  // Deep input far past the limit fails without exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')));
}

TEST(JsonParse, StringsAndRepeatedKeys) {
  auto v = parse_json(R"({"b":1,"a":"x\u00e9\ud834\udd1e\/\n","b":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v->find("a")->as_string(), "x\xc3\xa9\xf0\x9d\x84\x9e/\n");
  EXPECT_EQ(*v->find("b")->as_unsigned(), 2u);  // the last value of a repeated key wins
  // The repeated "b" replaces its first value instead of adding a member, leaving two members.
  EXPECT_EQ(v->as_object()->size(), 2u);
}

TEST(JsonParse, SizeCap) {
  JsonParseOptions opts;
  opts.max_bytes = 4;
  // The five-byte input is refused against the limit of 4, and both sizes appear in the message.
  EXPECT_EQ(parse_json("[1,2]", opts).error().message(), "JSON document too large: 5 bytes, limit 4");
  // One byte over the save document limit is refused by the size check alone.
  EXPECT_FALSE(check_json_document_size(limits::kMaxSaveDocumentBytes + 1));
}

TEST(JsonWrite, ExactOutput) {
  JsonValue v;
  v.set("b", 1);
  v.set("B", 2u);
  v.set("ab", -3);
  v.set("a", JsonValue(JsonArray{1.5, 3.0, -0.0, 0.0, true, nullptr, "s"}));
  v.set("\xc3\xa9", "x");
  // Keys print in byte order: "B" (0x42) sorts before "a", "ab" after "a", and the key whose lead
  // byte is 0xC3 comes last. Whole-number doubles keep ".0", and negative zero keeps its sign.
  EXPECT_EQ(write(v), "{\"B\":2,\"a\":[1.5,3.0,-0.0,0.0,true,null,\"s\"],\"ab\":-3,\"b\":1,\"\xc3\xa9\":\"x\"}");
  EXPECT_EQ(write(JsonValue("\t\"\\\x01/\x7f\xc3\xa9\b\f\n\r\x1f")),
            "\"\\t\\\"\\\\\\u0001/\x7f\xc3\xa9\\b\\f\\n\\r\\u001f\"");
  // Non-finite doubles have no JSON form and print as null.
  EXPECT_EQ(write(JsonValue(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(write(JsonValue(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(write(JsonValue(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // Large magnitudes print in exponent form with an explicit sign.
  EXPECT_EQ(write(JsonValue(1e300)), "1e+300");
  std::string f32;
  // A float prints in its own shortest form, not that of the widened double.
  append_json_f32(f32, 0.1f);
  EXPECT_EQ(f32, "0.1");
  std::string bytes;
  const std::uint8_t raw[] = {0, 9, 10, 99, 100, 255};
  // Bytes print as plain, unpadded decimals, and an empty span gives [].
  append_json_bytes(bytes, raw);
  EXPECT_EQ(bytes, "[0,9,10,99,100,255]");
  bytes.clear();
  append_json_bytes(bytes, {});
  EXPECT_EQ(bytes, "[]");
}

TEST(JsonWrite, DepthCheckedAgainstReader) {
  JsonValue deep;
  // Starting from null, 127 wraps give 127 nested arrays, the most the parser accepts.
  for (int i = 0; i < 127; ++i) deep = JsonValue(JsonArray{std::move(deep)});
  auto text = write_json(deep);
  ASSERT_TRUE(text);
  EXPECT_TRUE(parse_json(*text));
  // Embedded one level deeper when read back: would not load, so writing fails.
  EXPECT_EQ(write_json(deep, 1).error().message(), "recursion limit exceeded");
  // Wrapping once more makes 128 levels, which the writer refuses rather than emit text the parser
  // would reject.
  EXPECT_EQ(write_json(JsonValue(JsonArray{deep})).error().message(), "recursion limit exceeded");
}

TEST(JsonWrite, RandomValuesRoundTrip) {
  // The fixed seed keeps the 10,000 generated values the same on every run.
  std::mt19937_64 rng(7);
  std::function<JsonValue(int)> gen = [&](int depth) -> JsonValue {
    // Past depth 3 only the six scalar cases can be drawn, so every tree stops growing.
    switch (rng() % (depth > 3 ? 6 : 8)) {
      case 0: return JsonValue();
      case 1: return JsonValue(rng() % 2 == 0);
      // Setting bit 63 makes the value negative; non-negative integers parse back as Unsigned, as
      // NumberClasses shows.
      case 2: return JsonValue(static_cast<long long>(rng() | (1ull << 63)));
      case 3: return JsonValue(static_cast<unsigned long long>(rng()));
      case 4: {
        // Random bits are read as a double, and infinities and NaN are replaced because they write
        // as null.
        double d = std::bit_cast<double>(rng());
        return JsonValue(std::isfinite(d) ? d : 0.5);
      }
      case 5: {
        std::string s;
        // Characters below 128 include control characters, which exercises the writer's escapes.
        for (std::uint64_t n = rng() % 8; n > 0; --n) s.push_back(static_cast<char>(rng() % 128));
        return JsonValue(s);
      }
      case 6: {
        JsonValue a = JsonValue::array();
        for (std::uint64_t n = rng() % 4; n > 0; --n) a.push(gen(depth + 1));
        return a;
      }
      default: {
        JsonValue o = JsonValue::object();
        // Keys come from only 100 names, so repeats occur and set replaces the earlier member.
        for (std::uint64_t n = rng() % 4; n > 0; --n) o.set(std::to_string(rng() % 100), gen(depth + 1));
        return o;
      }
    }
  };
  for (int i = 0; i < 10'000; ++i) {
    JsonValue v = gen(0);
    auto text = write_json(v);
    ASSERT_TRUE(text);
    auto back = parse_json(*text);
    ASSERT_TRUE(back) << *text << ": " << back.error().message();
    EXPECT_EQ(*back, v) << *text;
  }
}

TEST(JsonRead, ScalarReaders) {
  auto p = [](const char* t) { return *parse_json(t); };
  // Out-of-range integers give "invalid value" and values of the wrong kind give "invalid type".
  // -0 parses as a float, so the unsigned reader refuses it and prints it as -0.0.
  EXPECT_EQ(*json_read_u8(p("255")), 255);
  EXPECT_EQ(json_read_u8(p("256")).error().message(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(json_read_u32(p("-1")).error().message(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(json_read_u32(p("1.0")).error().message(), "invalid type: floating point `1.0`, expected u32");
  EXPECT_EQ(json_read_u32(p("-0")).error().message(), "invalid type: floating point `-0.0`, expected u32");
  EXPECT_EQ(json_read_i32(p("\"x\"")).error().message(), "invalid type: string \"x\", expected i32");
  EXPECT_EQ(json_read_i16(p("40000")).error().message(), "invalid value: integer `40000`, expected i16");
  EXPECT_EQ(json_read_usize(p("[]")).error().message(), "invalid type: sequence, expected usize");
  EXPECT_EQ(*json_read_i64(p("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(*json_read_f64(p("3")), 3.0);
  // null reads as NaN at both float widths.
  EXPECT_TRUE(std::isnan(*json_read_f64(p("null"))));
  EXPECT_TRUE(std::isnan(*json_read_f32(p("null"))));
  EXPECT_EQ(json_read_f64(p("{}")).error().message(), "invalid type: map, expected f64");
  EXPECT_EQ(json_read_bool(p("1")).error().message(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(json_read_string(p("true")).error().message(), "invalid type: boolean `true`, expected a string");
  // A value beyond float range reads as infinity rather than failing.
  EXPECT_TRUE(std::isinf(*json_read_f32(p("1e300"))));
  const float f = 3.4028235e38f;
  std::string text;
  append_json_f32(text, f);
  // The largest finite float survives writing and reading bit for bit.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*json_read_f32(*parse_json(text))), std::bit_cast<std::uint32_t>(f));
}

// A 32-bit float is read straight from its text. Each decimal below reads as a double that
// lies exactly halfway between two floats (or on the overflow point), so narrowing that double
// picks the wrong side; the text itself lies just off the halfway point.
TEST(JsonRead, FloatsRoundOnceFromTheText) {
  struct Case {
    const char* text;
    float want;
  };
  // Each result is compared bit for bit, so a float one step away, or a zero of the other sign,
  // fails.
  const Case cases[] = {
      {"1.0000000596046447753906250001", 0x1.000002p+0f},   // just above 1 + 2^-24
      {"1.0000000596046447753906249999", 1.0f},             // just below it
      {"1.000000059604644775390625", 1.0f},                 // exactly halfway: to even
      {"-1.0000000596046447753906250001", -0x1.000002p+0f},
      {"340282356779733661637539395458142568447.9999", std::numeric_limits<float>::max()},
      {"340282356779733661637539395458142568448.0001", std::numeric_limits<float>::infinity()},
      {"7.006492321624085354618647916449580656402e-46", 0x1p-149f},  // just above half the least
      {"7.0064923216240853546186479164495806564e-46", 0.0f},         // just below it
      {"18446744073709551615", 0x1p64f},                             // integers round once too
      {"1152921573326323713", 0x1.000002p+60f},                      // 2^60 + 2^36 + 1
  };
  for (const auto& c : cases) {
    auto value = json_read_f32(*parse_json(c.text));
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*value), std::bit_cast<std::uint32_t>(c.want)) << c.text;
    // The streaming reader must get the same float from the raw text as the value reader.
    JsonTextReader r(c.text);
    auto streamed = r.read_f32();
    ASSERT_TRUE(streamed) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*streamed), std::bit_cast<std::uint32_t>(c.want)) << c.text;
  }
  // The double reading of the same text is unchanged.
  EXPECT_EQ(*json_read_f64(*parse_json("1.0000000596046447753906250001")), 0x1.000001p+0);
  // A value built from a float writes the float's own shortest form.
  EXPECT_EQ(write(JsonValue::f32(0.1f)), "0.1");
  // Widening 0.1f to double and writing that prints the double's shortest form, 17 significant
  // digits, instead of 0.1.
  EXPECT_EQ(write(JsonValue(static_cast<double>(0.1f))), "0.10000000149011612");
}

TEST(JsonRead, MessageTemplates) {
  const std::string_view one[] = {"A"};
  const std::string_view two[] = {"A", "B"};
  const std::string_view three[] = {"A", "B", "C"};
  // One name is quoted alone, two are joined by "or", and three or more are listed after "one of".
  EXPECT_EQ(json_unknown_variant("X", one), "unknown variant `X`, expected `A`");
  EXPECT_EQ(json_unknown_variant("X", two), "unknown variant `X`, expected `A` or `B`");
  EXPECT_EQ(json_unknown_variant("X", three), "unknown variant `X`, expected one of `A`, `B`, `C`");
  EXPECT_EQ(json_missing_field("ops"), "missing field `ops`");
  EXPECT_EQ(json_duplicate_field("ops"), "duplicate field `ops`");
  EXPECT_EQ(json_invalid_length(2, "struct BacklogEntry with 3 elements"),
            "invalid length 2, expected struct BacklogEntry with 3 elements");
}

// Binary mode keeps the bytes free of newline translation, and the whole stream buffer is copied
// into one string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(JsonParse, PublicTestSuite) {
  // BRV_BASE_TEST_DATA is a compile-time definition naming the test data directory.
  const auto dir = std::filesystem::path(BRV_BASE_TEST_DATA) / "json";
  int accepted = 0;
  int rejected = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Only .json files count. Names starting with y_ must parse and n_ must fail, while any other
    // prefix is parsed and its result ignored.
    if (entry.path().extension() != ".json") continue;
    const std::string text = read_file(entry.path());
    auto r = parse_json(text);
    if (name.starts_with("y_")) {
      EXPECT_TRUE(r) << name << ": " << r.error().message();
      if (r) {
        // What we write reads back to the same value.
        auto again = parse_json(*write_json(*r));
        // Every accepted document must also survive a write and a second parse unchanged.
        EXPECT_TRUE(again && *again == *r) << name;
      }
      ++accepted;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(r) << name;
      ++rejected;
    }
  }
  // The minimum counts make the test fail if the suite's files are absent, a case that would
  // otherwise pass with no checks.
  EXPECT_GT(accepted, 90);
  EXPECT_GT(rejected, 150);
}

// The writer's own form is recognised exactly: a text is taken as written when, and only when,
// writing its parse gives it back byte for byte.
bool written_by_writer(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return false;
  auto again = write_json(*parsed);
  // Any difference, even one space or a change of key order, means the text is not in written
  // form.
  return again && *again == text;
}

TEST(JsonWrittenForm, RecognisesExactlyTheWritersText) {
  // Near misses of the writer's form sit beside its exact output. They include leading zeros, an
  // uppercase exponent or hex escape, spacing, unsorted or repeated keys, a trailing comma or
  // garbage, bad UTF-8, and byte lists ending in 255 or 256.
  std::vector<std::string> texts = {
      "{}", "[]", "0", "-7", "-0", "00", "1.0", "1.5", "1e2", "1E2", "-0.0", "0.1", "3.0e5", "1.7976931348623157e308",
      "123456789012345678", "1234567890123456789", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "true", "false", "null", "tru", "\"\"", "\"a\\\"b\\\\c\"",
      "\"\\n\\t\\b\\f\\r\"", "\"\\u001f\"", "\"\\u001F\"", "\"\\u000a\"", "\"\\u0041\"", "\"\\/\"", "\"\x7f\"",
      "\"caf\xc3\xa9\"", "\"caf\xc3\"", "\"\xed\xa0\x80\"", "\"a\x01\"", "\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\"",
      "{\"a\":1,\"b\":2}", "{\"b\":1,\"a\":2}", "{\"a\":1,\"a\":2}", "{\"a\":1, \"b\":2}", " {}", "{} ", "[1,2,]",
      "[1,[2,[3]],{\"x\":null}]", "{\"\\u001f\":1,\"a\":2}", "{\"a\":1,\"\\u001f\":2}", "{\"\\n\":1,\"\\u000b\":2}",
      "{\"\xc3\xa9\":1,\"z\":2}", "{\"z\":1,\"\xc3\xa9\":2}", "[1]x", "[", "{\"a\"}", "{\"a\":}", "",
      "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,255]", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,256]"};
  std::string deep(127, '[');
  deep.append(127, ']');
  texts.push_back(deep);
  // 127 levels is the deepest the parser reads; the extra bracket makes 128, which cannot parse.
  texts.push_back("[" + deep + "]");
  // The public test suite's documents, as they are and as written.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(BRV_BASE_TEST_DATA) / "json")) {
    if (entry.path().extension() != ".json") continue;
    texts.push_back(read_file(entry.path()));
    // Adding the writer's output for each accepted document supplies positive texts beside the
    // suite's raw ones.
    if (auto v = parse_json(texts.back())) texts.push_back(*write_json(*v));
  }
  std::size_t written = 0;
  for (const std::string& text : texts) {
    const bool want = written_by_writer(text);
    written += want ? 1 : 0;
    // json_is_written_form must agree with the parse-and-rewrite check on every text.
    EXPECT_EQ(json_is_written_form(text), want) << text;
  }
  // At least 100 positives keep the comparison from resting on rejected texts alone.
  EXPECT_GT(written, 100u);

  // The outermost object's members, as slices of the text; none for any other text.
  const std::string record = "{\"a\\\"\":[1,{\"b\":2}],\"title\":\"t\",\"vm_state\":{\"x\":-1}}";
  std::vector<JsonMemberText> members;
  ASSERT_TRUE(json_is_written_form(record, &members));
  ASSERT_EQ(members.size(), 3u);
  // Member names come back as the raw slice between the quotes, with escapes left undecoded.
  EXPECT_EQ(members[0].name, "a\\\"");
  EXPECT_EQ(members[0].value, "[1,{\"b\":2}]");
  EXPECT_EQ(members[2].name, "vm_state");
  EXPECT_EQ(members[2].value, "{\"x\":-1}");
  // A text not in written form yields false and empties the member list.
  EXPECT_FALSE(json_is_written_form("{\"b\":1,\"a\":{}}", &members));
  EXPECT_TRUE(members.empty());
  // Written form that is not an object succeeds with no members.
  EXPECT_TRUE(json_is_written_form("[{\"a\":1}]", &members));
  EXPECT_TRUE(members.empty());
}

}  // namespace
}  // namespace brv::base

namespace brv::base {
namespace {

TEST(JsonTextReader, TypedReadsCarryPositions) {
  JsonTextReader r(R"({"a":[1,255,7],"b":-0,"x":{"y":[1]},"c":"s"})");
  ASSERT_TRUE(r.begin_object());
  // true marks the first key, read with no comma before it, and later keys pass false.
  auto key = r.next_key(true);
  ASSERT_TRUE(key && *key == "a");
  EXPECT_EQ(*r.read_byte_list(), (std::vector<std::uint8_t>{1, 255, 7}));
  key = r.next_key(false);
  ASSERT_TRUE(key && *key == "b");
  // -0 is a float, so the u32 reader refuses it; column 22 is the comma just after the number.
  EXPECT_EQ(r.read_u32().error().message(),
            "invalid type: floating point `-0.0`, expected u32 at line 1 column 22");
  key = r.next_key(false);
  ASSERT_TRUE(key && *key == "x");
  ASSERT_TRUE(r.read_value());  // an unknown member is read over
  key = r.next_key(false);
  ASSERT_TRUE(key && *key == "c");
  EXPECT_EQ(*r.read_string(), "s");
  // next_key gives an empty optional at the closing brace, which ends the member loop.
  key = r.next_key(false);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->has_value());
  // finish checks that nothing follows the value.
  EXPECT_TRUE(r.finish());

  struct Case {
    const char* text;
    const char* message;
  };
  // Errors inside a byte list keep the parser's texts and positions; 256 and -1 fail as u8 range
  // errors, not as wrong types.
  const Case bytes[] = {
      {"[1,256]", "invalid value: integer `256`, expected u8 at line 1 column 7"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[-1]", "invalid value: integer `-1`, expected u8 at line 1 column 4"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 2"},
  };
  for (const auto& c : bytes) {
    JsonTextReader br(c.text);
    auto got = br.read_byte_list();
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
  }
  // Lists that read: spaced, empty, at the top of the byte range; each gives back its nesting
  // level, so a long run of lists stays within the budget.
  const std::pair<const char*, std::vector<std::uint8_t>> good[] = {
      {"[ 0 ,\n255\t,\r 9 ]", {0, 255, 9}}, {"[ ]", {}}, {"[7]", {7}}};
  for (const auto& [text, want] : good) {
    JsonTextReader br(text);
    EXPECT_EQ(br.read_byte_list(), want) << text;
    EXPECT_TRUE(br.finish()) << text;
  }
  // 300 lists read one after another would pass the nesting limit of 128 many times over, so each
  // read must give its level back.
  std::string many = "[";
  for (int i = 0; i < 300; ++i) many += i == 0 ? "[1,2]" : ",[1,2]";
  many += "]";
  JsonTextReader lists(many);
  ASSERT_TRUE(lists.begin_array());
  for (bool first = true; *lists.next_element(first); first = false) ASSERT_TRUE(lists.read_byte_list());
  EXPECT_TRUE(lists.finish());
  JsonTextReader trailing("1 x");
  ASSERT_TRUE(trailing.read_u8());
  // A value read alone leaves the trailing text for finish to reject.
  EXPECT_EQ(trailing.finish().error().message(), "trailing characters at line 1 column 3");
}

}  // namespace
}  // namespace brv::base

namespace brv::base {
namespace {

TEST(JsonValueBytes, CompactByteArraysBehaveAsArrays) {
  std::string text = "[";
  // Forty values 0, 6, ..., 234, all within a byte, with a space after each comma.
  for (int i = 0; i < 40; ++i) text += std::to_string(i * 6) + (i + 1 < 40 ? ", " : "]");
  auto v = parse_json(text);
  ASSERT_TRUE(v);
  // An all-byte list parses into a compact form, yet reports kind Array and compares equal to a
  // node array from either side.
  ASSERT_NE(v->as_bytes(), nullptr);
  EXPECT_EQ(v->kind(), JsonKind::Array);
  JsonArray nodes;
  for (int i = 0; i < 40; ++i) nodes.emplace_back(static_cast<unsigned>(i * 6));
  EXPECT_EQ(*v, JsonValue(nodes));
  EXPECT_EQ(JsonValue(nodes), *v);
  std::string compact = text;
  std::erase(compact, ' ');
  // Writing drops the spaces and gives the same text a node array would.
  EXPECT_EQ(*write_json(*v), compact);
  // Indexing through as_array turns the compact form into nodes, after which as_bytes is null.
  EXPECT_EQ(json_read_u8((*v->as_array())[3]).value(), 18);  // expands on use as nodes
  EXPECT_EQ(v->as_bytes(), nullptr);
  // Anything but plain bytes keeps the node form, with the usual errors.
  for (const char* other : {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,256]", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,1.0]",
                            "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,-1]"}) {
    // 256, 1.0 or -1 as the 17th element keeps the whole list in node form, with all 17 elements.
    auto o = parse_json(other);
    ASSERT_TRUE(o) << other;
    EXPECT_EQ(o->as_bytes(), nullptr) << other;
    EXPECT_EQ(o->as_array()->size(), 17u) << other;
  }
  // Syntax errors inside what would be a byte list keep the usual texts and positions.
  EXPECT_EQ(err_of("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,]"), "trailing comma at line 1 column 41");
  EXPECT_EQ(err_of("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,017]"), "invalid number at line 1 column 42");
  JsonValue built = JsonValue::bytes({1, 2});
  // Pushing a value above 255 onto a compact list still writes every element.
  built.push(JsonValue(300));
  EXPECT_EQ(*write_json(built), "[1,2,300]");
}

}  // namespace
}  // namespace brv::base
