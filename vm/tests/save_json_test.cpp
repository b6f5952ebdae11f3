// Tests of the saved forms of values, value maps and declared-variable slots: exact output,
// the error table of both roads (positions on the text road only), nesting, dimension caps,
// and random round trips on both roads.
#include "brenvoria/vm/save_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace brv::vm {
namespace {

using base::JsonTextReader;

// Writes the value with the text-road writer into a fresh string; every exact-output case and
// round trip treats this text as the reference that the host road must match.
std::string text_of(const VmValue& v) {
  std::string out;
  write_vm_value_json(v, out);
  return out;
}

// Builds the host JSON value tree and prints it with the base writer, dereferencing the result on
// the assumption that printing succeeds for these values.
std::string host_text_of(const VmValue& v) { return *base::write_json(vm_value_to_json(v)); }

// Reads one whole document on the text road.
std::expected<VmValue, base::JsonError> read_text(std::string_view text) {
  JsonTextReader r(text);
  auto v = read_vm_value_json(r);
  if (!v) return v;
  // finish runs after the value so that anything left after it becomes an error; without this step
  // a document such as a five-element slot array would read its first four elements and pass.
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return v;
}

// Parses the whole text into a generic JSON value first. Syntax errors such as a trailing comma
// therefore come from parse_json with a position, while shape errors come from
// vm_value_from_json_value with none.
std::expected<VmValue, base::JsonError> read_value_road(std::string_view text) {
  auto parsed = base::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  return vm_value_from_json_value(*parsed);
}

TEST(SaveJsonValue, ExactOutputOnBothRoads) {
  VmValue::StructData s;
  // Keys go in as b, B, ab, a, but the expected output lists B, a, ab, b. That is byte-wise order
  // ('B' is 0x42, below 'a'), whatever the insertion order.
  for (const char* k : {"b", "B", "ab", "a"}) s.emplace(k, VmValue::integer(1));
  // The cases pin edge output. INT64_MIN prints in full, a whole float keeps ".0", -0.0 keeps its
  // sign, and infinity becomes null. In strings, tab, quote, backslash and byte 0x01 are escaped,
  // while '/' and UTF-8 bytes pass through unchanged.
  const std::pair<VmValue, const char*> cases[] = {
      {VmValue(), "\"Null\""},
      {VmValue::integer(std::numeric_limits<std::int64_t>::min()), "{\"Int\":-9223372036854775808}"},
      {VmValue::flt(3.0), "{\"Float\":3.0}"},
      {VmValue::flt(-0.0), "{\"Float\":-0.0}"},
      {VmValue::flt(std::numeric_limits<double>::infinity()), "{\"Float\":null}"},
      {VmValue::boolean(true), "{\"Bool\":true}"},
      {VmValue::str("t\t\"\\\x01/\xc3\xa9"), "{\"Str\":\"t\\t\\\"\\\\\\u0001/\xc3\xa9\"}"},
      {VmValue::array({}), "{\"Array\":[]}"},
      {VmValue::structure({}), "{\"Struct\":{}}"},
      {VmValue::structure(s), "{\"Struct\":{\"B\":{\"Int\":1},\"a\":{\"Int\":1},\"ab\":{\"Int\":1},\"b\":{\"Int\":1}}}"},
  };
  // Each case must give the same exact text from both writers, so the host writer's member order
  // and number format follow the text writer's.
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(text_of(value), text);
    EXPECT_EQ(host_text_of(value), text);
  }
}

TEST(SaveJsonValue, ErrorTableOfBothRoads) {
  struct Case {
    const char* doc;
    const char* text_road;   // with position
    const char* value_road;  // bare
  };
  // Where the roads differ, the text reader stops at the first unexpected token ("expected value"
  // plus a column), while the value reader sees the whole parsed node and names its shape. A
  // trailing comma is a syntax error, so both roads report it through the parser with a position.
  const Case cases[] = {
      {"\"Int\"", "invalid type: unit variant, expected newtype variant at line 1 column 5",
       "invalid type: unit variant, expected newtype variant"},
      {"\"int\"",
       "unknown variant `int`, expected one of `Null`, `Int`, `Float`, `Bool`, `Str`, `Array`, `Struct` at line 1 column 5",
       "unknown variant `int`, expected one of `Null`, `Int`, `Float`, `Bool`, `Str`, `Array`, `Struct`"},
      {"{\"Null\":0}", "invalid type: integer `0`, expected unit at line 1 column 10",
       "invalid type: integer `0`, expected unit"},
      {"{\"Int\":9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{\"Int\":5.0}", "invalid type: floating point `5.0`, expected i64 at line 1 column 11",
       "invalid type: floating point `5.0`, expected i64"},
      {"{\"Float\":\"x\"}", "invalid type: string \"x\", expected f64 at line 1 column 13",
       "invalid type: string \"x\", expected f64"},
      {"{\"Bool\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 10",
       "invalid type: integer `1`, expected a boolean"},
      {"{\"Str\":1}", "invalid type: integer `1`, expected a string at line 1 column 9",
       "invalid type: integer `1`, expected a string"},
      {"{\"Array\":{}}", "invalid type: map, expected a sequence at line 1 column 10",
       "invalid type: map, expected a sequence"},
      {"{\"Struct\":[]}", "invalid type: sequence, expected a map at line 1 column 11",
       "invalid type: sequence, expected a map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {"{\"Int\":1,\"Bool\":true}", "expected value at line 1 column 9",
       "invalid value: map, expected map with a single key"},
      {"{\"Array\":[{\"Int\":1},]}", "trailing comma at line 1 column 21", "trailing comma at line 1 column 21"},
  };
  // Every document must fail on both roads; the text road's message carries "at line L column C",
  // the value road's message is bare.
  for (const auto& c : cases) {
    auto t = read_text(c.doc);
    ASSERT_FALSE(t) << c.doc;
    EXPECT_EQ(t.error().message(), c.text_road) << c.doc;
    auto v = read_value_road(c.doc);
    ASSERT_FALSE(v) << c.doc;
    EXPECT_EQ(v.error().message(), c.value_road) << c.doc;
  }
  // A repeated variant member fails on the text road but keeps the last value on the value road.
  EXPECT_EQ(read_text("{\"Int\":1,\"Int\":2}").error().message(), "expected value at line 1 column 9");
  // The generic parser keeps the later of two equal keys, so the single-key check passes and the
  // value is 2.
  EXPECT_EQ(*read_value_road("{\"Int\":1,\"Int\":2}"), VmValue::integer(2));
  // {"Null":null} reads as Null; an integer Float payload reads as a float.
  EXPECT_EQ(*read_text("{\"Null\":null}"), VmValue());
  // Whitespace around tokens is skipped, and an integer literal is accepted as a Float payload.
  EXPECT_EQ(*read_text(" {\"Float\" : 3 } "), VmValue::flt(3.0));
  // Non-finite floats were written as null: they come back as NaN on both roads.
  EXPECT_TRUE(std::isnan(read_text("{\"Float\":null}")->as_float()));
  EXPECT_TRUE(std::isnan(read_value_road("{\"Float\":null}")->as_float()));
}

TEST(SaveJsonValue, NestingLimit) {
  // An Int inside n Arrays opens 2n + 1 levels.
  auto nested = [](int arrays) {
    VmValue v = VmValue::integer(1);
    for (int i = 0; i < arrays; ++i) v = VmValue::array({v});
    return v;
  };
  // Worked numbers: 63 arrays give 2*63+1 = 127 levels and read; 64 arrays give 129 levels and
  // fail.
  EXPECT_TRUE(read_text(text_of(nested(63))));   // 127 levels
  EXPECT_EQ(read_text(text_of(nested(64))).error().text, "recursion limit exceeded");
  // The second argument adds to the counted depth. The 127-level value passes at 0 but fails at 1,
  // so 128 levels exceed the check's limit.
  EXPECT_TRUE(check_vm_value_json_depth(nested(63), 0));
  EXPECT_EQ(check_vm_value_json_depth(nested(63), 1).error().message(), "recursion limit exceeded");
  // The tree is built directly by vm_value_to_json, with no text in between. The failure therefore
  // comes from the value reader's own depth limit, not from the parser.
  EXPECT_FALSE(vm_value_from_json_value(vm_value_to_json(nested(200))));
}

// Dims say 2x3, but data holds a single element. The readers below accept this pairing, so they do
// not tie data length to the dims product.
VarSlot sample_slot() {
  VarSlot s;
  s.var_type = static_cast<std::uint8_t>(VarType::Str);
  s.scope = static_cast<std::uint8_t>(VarScope::Local);
  s.dims = {2, 3};
  s.data = {VmValue::str("a")};
  return s;
}

std::expected<VarSlot, base::JsonError> slot_text(std::string_view text) {
  JsonTextReader r(text);
  auto v = read_var_slot_json(r);
  if (!v) return v;
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return v;
}

std::expected<VarSlot, base::JsonError> slot_value(std::string_view text) {
  auto parsed = base::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  return var_slot_from_json_value(*parsed);
}

// The accepted forms are the text writer's declaration order, the host writer's sorted order, and
// a positional array form in which the scope is given as a map with a null payload. A form with an
// extra unknown member "x" holding nested content is also accepted; that member is skipped on both
// roads.
TEST(SaveJsonSlot, FormsAndOrders) {
  std::string text;
  write_var_slot_json(sample_slot(), text);
  EXPECT_EQ(text, R"({"var_type":"Str","scope":"Local","dims":[2,3],"data":[{"Str":"a"}]})");
  const std::string host = *base::write_json(var_slot_to_json(sample_slot()));
  EXPECT_EQ(host, R"({"data":[{"Str":"a"}],"dims":[2,3],"scope":"Local","var_type":"Str"})");
  const std::string forms[] = {text, host, R"(["Str",{"Local":null},[2,3],[{"Str":"a"}]])",
                               R"({"x":{"y":[1]},"var_type":"Str","scope":"Local","dims":[2,3],"data":[{"Str":"a"}]})"};
  for (const auto& f : forms) {
    EXPECT_EQ(*slot_text(f), sample_slot()) << f;
    EXPECT_EQ(*slot_value(f), sample_slot()) << f;
  }
}

TEST(SaveJsonSlot, ErrorTableOfBothRoads) {
  struct Case {
    const char* doc;
    const char* text_road;
    const char* value_road;
  };
  // With five elements, the text road reads four and finish reports the fifth at column 23, while
  // the value road sees the array length. 18446744073709551616 is 2^64, too large for an integer,
  // so it parses as a float and is reported as floating point. The dims [65536,65536] multiply to
  // 4294967296, above the 4194304-element cap.
  const Case cases[] = {
      {R"({"data":[]})", "missing field `var_type` at line 1 column 11", "missing field `var_type`"},
      {R"({"var_type":"Int","scope":"Global","dims":[]})", "missing field `data` at line 1 column 45",
       "missing field `data`"},
      {R"(["Int","Global",[]])", "invalid length 3, expected struct VarSlot with 4 elements at line 1 column 19",
       "invalid length 3, expected struct VarSlot with 4 elements"},
      {R"(["Int","Global",[],[],1])", "trailing characters at line 1 column 23",
       "invalid length 5, expected fewer elements in array"},
      {R"(["Int","Global",[-1],[]])", "invalid value: integer `-1`, expected usize at line 1 column 20",
       "invalid value: integer `-1`, expected usize"},
      {R"(["Int","Global",[2.0],[]])", "invalid type: floating point `2.0`, expected usize at line 1 column 21",
       "invalid type: floating point `2.0`, expected usize"},
      {R"(["Int","Global",[18446744073709551616],[]])",
       "invalid type: floating point `18446744073709551616.0`, expected usize at line 1 column 38",
       "invalid type: floating point `18446744073709551616.0`, expected usize"},
      {R"(["alias","Global",[],[]])",
       "unknown variant `alias`, expected one of `Alias`, `Int`, `Float`, `Bool`, `Str` at line 1 column 9",
       "unknown variant `alias`, expected one of `Alias`, `Int`, `Float`, `Bool`, `Str`"},
      {R"(["Int",{"Global":1},[],[]])", "invalid type: integer `1`, expected unit at line 1 column 19",
       "invalid type: integer `1`, expected unit"},
      {R"(["Int",{},[],[]])", "expected value at line 1 column 10",
       "invalid value: map, expected map with a single key"},
      {R"(["Int",3,[],[]])", "expected value at line 1 column 8",
       "invalid type: integer `3`, expected string or map"},
      {R"(["Int","Global",[65536,65536],[]])",
       "invalid value: dimensions of more than 4194304 elements, expected usize at line 1 column 30",
       "invalid value: dimensions of more than 4194304 elements, expected usize"},
      {"7", "invalid type: integer `7`, expected struct VarSlot at line 1 column 1",
       "invalid type: integer `7`, expected struct VarSlot"},
  };
  // Same two-road check as the value table: both must fail, with a position only on the text road.
  for (const auto& c : cases) {
    auto t = slot_text(c.doc);
    ASSERT_FALSE(t) << c.doc;
    EXPECT_EQ(t.error().message(), c.text_road) << c.doc;
    auto v = slot_value(c.doc);
    ASSERT_FALSE(v) << c.doc;
    EXPECT_EQ(v.error().message(), c.value_road) << c.doc;
  }
  // A repeated member: the text road refuses it, the value road keeps the later one.
  const char* twice = R"({"var_type":"Int","scope":"Global","scope":"Local","dims":[],"data":[]})";
  EXPECT_EQ(slot_text(twice).error().message(), "duplicate field `scope` at line 1 column 44");
  EXPECT_EQ(slot_value(twice)->scope, static_cast<std::uint8_t>(VarScope::Local));
  // Several wrong members: the text road reports the first in the text, the value road the
  // first in byte-wise member order.
  const char* two_wrong = R"({"var_type":1,"data":2})";
  // .text is the message without position; the text road stops at var_type, the first wrong member
  // in the text.
  EXPECT_EQ(slot_text(two_wrong).error().text, "expected value");
  EXPECT_EQ(slot_value(two_wrong).error().text, "invalid type: integer `2`, expected a sequence");
  // The error maps into the VM's serialization error.
  EXPECT_EQ(json_error_to_vm_error(slot_text("7").error()).kind, VmError::Kind::Serialization);
}

VmValue random_value(std::mt19937_64& rng, int depth) {
  // Past depth 2 only the five scalar kinds (cases 0-4) are drawn, so recursion ends. Containers
  // can nest at most three deep below the top value.
  switch (rng() % (depth > 2 ? 5 : 7)) {
    case 0: return VmValue();
    case 1: return VmValue::integer(static_cast<std::int64_t>(rng()));
    case 2: {
      // Random bit patterns cover subnormals and extreme exponents. Non-finite results are
      // replaced because they would come back as NaN, which never compares equal.
      double d = std::bit_cast<double>(rng());
      return VmValue::flt(std::isfinite(d) ? d : 1.25);
    }
    case 3: return VmValue::boolean(rng() % 2 == 0);
    case 4: {
      std::string s;
      // Up to five bytes in 0..127, so control characters go through the escaping path.
      for (std::uint64_t n = rng() % 6; n > 0; --n) s.push_back(static_cast<char>(rng() % 128));
      return VmValue::str(std::move(s));
    }
    case 5: {
      VmValue::ArrayData a;
      for (std::uint64_t n = rng() % 4; n > 0; --n) a.push_back(random_value(rng, depth + 1));
      return VmValue::array(std::move(a));
    }
    default: {
      VmValue::StructData m;
      // Keys are decimal strings of 0..49; insert_or_assign collapses repeats, so a struct may end
      // up with fewer members than drawn.
      for (std::uint64_t n = rng() % 4; n > 0; --n) m.insert_or_assign(std::to_string(rng() % 50), random_value(rng, depth + 1));
      return VmValue::structure(std::move(m));
    }
  }
}

TEST(SaveJsonRoundTrip, RandomValuesAndSlots) {
  // A fixed seed keeps the 10,000 cases reproducible.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 10'000; ++i) {
    const VmValue v = random_value(rng, 0);
    const std::string text = text_of(v);
    // The writers must agree byte for byte before either reader is tried.
    ASSERT_EQ(host_text_of(v), text);
    auto back = read_text(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(*back, v) << text;
    // The value road is tested straight from the host tree, without going through text.
    auto back_value = vm_value_from_json_value(vm_value_to_json(v));
    ASSERT_TRUE(back_value) << text;
    EXPECT_EQ(*back_value, v) << text;

    SlotMap slots;
    VarSlot s;
    // var_type is a raw byte in 0..4, matching the five type names in the error table; scope is a
    // raw byte in 0..3.
    s.var_type = static_cast<std::uint8_t>(rng() % 5);
    s.scope = static_cast<std::uint8_t>(rng() % 4);
    // At most two dims, each below 100, so the product stays at or below 9801, well under the cap;
    // data length is unrelated to dims.
    for (std::uint64_t n = rng() % 3; n > 0; --n) s.dims.push_back(rng() % 100);
    s.data = {v, random_value(rng, 1)};
    // Each iteration saves a map with one slot named v0..v6.
    slots.emplace("v" + std::to_string(i % 7), s);
    std::string slot_doc;
    write_var_slot_map_json(slots, slot_doc);
    // Same members and values on both roads (the host road sorts the slot members).
    ASSERT_EQ(*base::parse_json(*base::write_json(var_slot_map_to_json(slots))), *base::parse_json(slot_doc));
    // The text road reads the map written by write_var_slot_map_json.
    JsonTextReader r(slot_doc);
    auto slots_back = read_var_slot_map_json(r);
    ASSERT_TRUE(slots_back) << slot_doc << ": " << slots_back.error().message();
    EXPECT_EQ(*slots_back, slots);
    // The value road reads the host tree directly.
    auto slots_value = read_var_slot_map_json_value(var_slot_map_to_json(slots));
    ASSERT_TRUE(slots_value);
    EXPECT_EQ(*slots_value, slots);
  }
}

std::expected<qrx::OpeData, base::JsonError> ope_text(std::string_view text) {
  JsonTextReader r(text);
  auto v = read_ope_data_json(r);
  if (!v) return v;
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return v;
}

std::expected<qrx::OpeData, base::JsonError> ope_value(std::string_view text) {
  auto parsed = base::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  return ope_data_from_json_value(*parsed);
}

TEST(SaveJsonExpr, FormsOnBothRoads) {
  qrx::OpeData op;
  op.op = qrx::Operator::Func;
  op.target_var = "x";
  op.func_id = 7;
  // One operand of each Param kind; the expected text shows their tags as Int, Float, Flag, Str
  // and Var.
  op.args = {qrx::Param(std::int32_t{-5}), qrx::Param(1.5), qrx::Param(true), qrx::Param(std::string("s")),
             qrx::Param(qrx::VarRef{9, "v"})};
  std::string text;
  write_ope_data_json(op, text);
  // The text writer emits op, target_var, func_id, args in that order, and a Var payload as
  // raw_tag then name.
  EXPECT_EQ(text,
            R"({"op":"Func","target_var":"x","func_id":7,"args":[{"Int":-5},{"Float":1.5},{"Flag":true},{"Str":"s"},{"Var":{"raw_tag":9,"name":"v"}}]})");
  // The host writer sorts keys at every level, including inside the Var payload.
  EXPECT_EQ(*base::write_json(ope_data_to_json(op)),
            R"({"args":[{"Int":-5},{"Float":1.5},{"Flag":true},{"Str":"s"},{"Var":{"name":"v","raw_tag":9}}],"func_id":7,"op":"Func","target_var":"x"})");
  EXPECT_EQ(*ope_text(text), op);
  EXPECT_EQ(*ope_value(text), op);
  // A Var payload given as an array reads on the text road only.
  const char* var_array = R"(["To","",null,[{"Var":[9,"v"]}]])";
  auto t = ope_text(var_array);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->args.at(0), qrx::Param(qrx::VarRef{9, "v"}));
  EXPECT_EQ(ope_value(var_array).error().message(), "invalid type: sequence, expected struct variant");
  // A non-finite Float operand was written as null and comes back as NaN.
  qrx::OpeData inf_op;
  inf_op.args = {qrx::Param(std::numeric_limits<double>::infinity())};
  std::string inf_text;
  write_ope_data_json(inf_op, inf_text);
  EXPECT_TRUE(std::isnan(std::get<double>(ope_text(inf_text)->args.at(0))));
  EXPECT_TRUE(std::isnan(std::get<double>(ope_data_from_json_value(ope_data_to_json(inf_op))->args.at(0))));

  struct Case {
    const char* doc;
    const char* text_road;
    const char* value_road;
  };
  // func_id is checked as u8, so 256 fails. An Int operand is checked as i32, so 2147483648 (2^31)
  // fails. For a Var payload of the wrong type, only the text road names Param::Var in its
  // message.
  const Case cases[] = {
      {R"({"op":"To","args":[]})", "missing field `target_var` at line 1 column 21", "missing field `target_var`"},
      {R"(["To","",null])", "invalid length 3, expected struct OpeData with 4 elements at line 1 column 14",
       "invalid length 3, expected struct OpeData with 4 elements"},
      {R"(["To","",null,[],1])", "trailing characters at line 1 column 18",
       "invalid length 5, expected fewer elements in array"},
      {R"(["to","",null,[]])",
       "unknown variant `to`, expected one of `None`, `To`, `Plus`, `Minus`, `Mul`, `Div`, `Mod`, `Or`, `And`, `Xor`, `DimTo`, `Func`, `Equal`, `Big`, `Small`, `EBig`, `ESmall`, `ShiftL`, `ShiftR`, `ComboStr`, `NEqual` at line 1 column 6",
       "unknown variant `to`, expected one of `None`, `To`, `Plus`, `Minus`, `Mul`, `Div`, `Mod`, `Or`, `And`, `Xor`, `DimTo`, `Func`, `Equal`, `Big`, `Small`, `EBig`, `ESmall`, `ShiftL`, `ShiftR`, `ComboStr`, `NEqual`"},
      {R"(["To","",256,[]])", "invalid value: integer `256`, expected u8 at line 1 column 13",
       "invalid value: integer `256`, expected u8"},
      {R"(["To","",null,[{"Int":2147483648}]])", "invalid value: integer `2147483648`, expected i32 at line 1 column 33",
       "invalid value: integer `2147483648`, expected i32"},
      {R"(["To","",null,["Var"]])", "invalid type: unit variant, expected struct variant at line 1 column 21",
       "invalid type: unit variant, expected struct variant"},
      {R"(["To","",null,["Int"]])", "invalid type: unit variant, expected newtype variant at line 1 column 21",
       "invalid type: unit variant, expected newtype variant"},
      {R"(["To","",null,[{"Var":{"name":"v"}}]])", "missing field `raw_tag` at line 1 column 35",
       "missing field `raw_tag`"},
      {R"(["To","",null,[{"Var":7}]])", "invalid type: integer `7`, expected struct variant Param::Var at line 1 column 24",
       "invalid type: integer `7`, expected struct variant"},
      {"true", "invalid type: boolean `true`, expected struct OpeData at line 1 column 4",
       "invalid type: boolean `true`, expected struct OpeData"},
  };
  for (const auto& c : cases) {
    auto tr = ope_text(c.doc);
    ASSERT_FALSE(tr) << c.doc;
    EXPECT_EQ(tr.error().message(), c.text_road) << c.doc;
    auto vr = ope_value(c.doc);
    ASSERT_FALSE(vr) << c.doc;
    EXPECT_EQ(vr.error().message(), c.value_road) << c.doc;
  }
  const char* twice = R"({"op":"To","target_var":"","func_id":1,"func_id":2,"args":[]})";
  EXPECT_EQ(ope_text(twice).error().message(), "duplicate field `func_id` at line 1 column 50");
  // As with slots, the value road keeps the later func_id.
  EXPECT_EQ(ope_value(twice)->func_id, std::optional<std::uint8_t>(2));

  // BrenParser's positional form is a one-element array holding the ops list; an empty array fails
  // its length check, and an object without ops is missing that field.
  JsonTextReader pr(R"([[]])");
  EXPECT_EQ(*read_bren_parser_json(pr), qrx::BrenParser{});
  JsonTextReader empty(R"([])");
  EXPECT_EQ(read_bren_parser_json(empty).error().message(),
            "invalid length 0, expected struct BrenParser with 1 element at line 1 column 2");
  EXPECT_EQ(bren_parser_from_json_value(*base::parse_json("{}")).error().message(), "missing field `ops`");
}

qrx::Param random_param(std::mt19937_64& rng) {
  switch (rng() % 5) {
    // The random 64 bits are truncated to int32, covering negative and extreme operands.
    case 0: return qrx::Param(static_cast<std::int32_t>(rng()));
    case 1: {
      double d = std::bit_cast<double>(rng());
      // Non-finite patterns are replaced because they would read back as NaN and break equality.
      return qrx::Param(std::isfinite(d) ? d : -2.5);
    }
    case 2: return qrx::Param(rng() % 2 == 0);
    // Strings are 0..3 copies of one random lowercase letter.
    case 3: return qrx::Param(std::string(rng() % 4, static_cast<char>('a' + rng() % 26)));
    default: return qrx::Param(qrx::VarRef{static_cast<std::uint8_t>(rng()), std::string(rng() % 3, 'n')});
  }
}

TEST(SaveJsonRoundTrip, RandomOperationLists) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 10'000; ++i) {
    qrx::BrenParser expr;
    for (std::uint64_t n = rng() % 4; n > 0; --n) {
      qrx::OpeData op;
      // Any operator index below kOperatorCount is drawn, so every enumerator's name is exercised.
      op.op = static_cast<qrx::Operator>(rng() % qrx::kOperatorCount);
      op.target_var = std::string(rng() % 3, 't');
      // func_id is left empty half the time to cover both the null and the number forms.
      if (rng() % 2 == 0) op.func_id = static_cast<std::uint8_t>(rng());
      for (std::uint64_t m = rng() % 4; m > 0; --m) op.args.push_back(random_param(rng));
      expr.ops.push_back(std::move(op));
    }
    std::string text;
    write_bren_parser_json(expr, text);
    JsonTextReader r(text);
    auto back = read_bren_parser_json(r);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(*back, expr) << text;
    const auto host = bren_parser_to_json(expr);
    // Both texts are parsed before comparing, so the host writer's sorted key order does not count
    // as a difference.
    EXPECT_EQ(*base::parse_json(*base::write_json(host)), *base::parse_json(text));
    auto back_value = bren_parser_from_json_value(host);
    ASSERT_TRUE(back_value) << text;
    EXPECT_EQ(*back_value, expr) << text;
  }
}

TEST(SaveJsonExpr, TextRefsAndNodeExpressions) {
  // The cases cover index 0, the largest u32 (4294967295), and an empty name.
  const std::pair<qrx::TextRef, const char*> refs[] = {{qrx::TextRef(0u), "{\"Index\":0}"},
                                                       {qrx::TextRef(4294967295u), "{\"Index\":4294967295}"},
                                                       {qrx::TextRef(std::string()), "{\"Name\":\"\"}"}};
  for (const auto& [ref, text] : refs) {
    std::string out;
    write_text_ref_json(ref, out);
    EXPECT_EQ(out, text);
    EXPECT_EQ(*base::write_json(text_ref_to_json(ref)), text);
    JsonTextReader r(out);
    EXPECT_EQ(*read_text_ref_json(r), ref);
    EXPECT_EQ(*text_ref_from_json_value(*base::parse_json(out)), ref);
  }
  struct Case {
    const char* doc;
    const char* text_road;
    const char* value_road;
  };
  const Case cases[] = {
      {"{\"Index\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 20",
       "invalid value: integer `4294967296`, expected u32"},
      {"{\"Index\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 12",
       "invalid value: integer `-1`, expected u32"},
      {"{\"Index\":7.0}", "invalid type: floating point `7.0`, expected u32 at line 1 column 13",
       "invalid type: floating point `7.0`, expected u32"},
      {"\"Name\"", "invalid type: unit variant, expected newtype variant at line 1 column 6",
       "invalid type: unit variant, expected newtype variant"},
      {"{\"Idx\":1}", "unknown variant `Idx`, expected `Index` or `Name` at line 1 column 8",
       "unknown variant `Idx`, expected `Index` or `Name`"},
  };
  for (const auto& c : cases) {
    JsonTextReader r(c.doc);
    auto t = read_text_ref_json(r);
    ASSERT_FALSE(t) << c.doc;
    EXPECT_EQ(t.error().message(), c.text_road) << c.doc;
    // Every document in this table is valid JSON, so the parse result is dereferenced directly.
    auto v = text_ref_from_json_value(*base::parse_json(c.doc));
    ASSERT_FALSE(v) << c.doc;
    EXPECT_EQ(v.error().message(), c.value_road) << c.doc;
  }
  qrx::BrenParser expr;
  expr.ops.push_back(qrx::OpeData{qrx::Operator::Plus, "x", std::nullopt, {qrx::Param(std::int32_t{1})}});
  // Both NodeExpr alternatives are checked: a plain string and a parser holding one Plus
  // operation.
  for (const qrx::NodeExpr& e : {qrx::NodeExpr(std::string("v")), qrx::NodeExpr(expr)}) {
    std::string out;
    write_node_expr_json(e, out);
    // The text output is normalized through parse and host write, so only content is compared, not
    // member order.
    EXPECT_EQ(*base::write_json(node_expr_to_json(e)), *base::write_json(*base::parse_json(out)));
    JsonTextReader r(out);
    EXPECT_EQ(*read_node_expr_json(r), e);
    EXPECT_EQ(*node_expr_from_json_value(node_expr_to_json(e)), e);
  }
  // Inside a Parser variant, the positional [[ops]] form reads too.
  JsonTextReader array_form(R"({"Parser":[[]]})");
  EXPECT_EQ(*read_node_expr_json(array_form), qrx::NodeExpr(qrx::BrenParser{}));
}

}  // namespace
}  // namespace brv::vm
