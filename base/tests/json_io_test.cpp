// Tests of records described once for every JSON road: a small record with each shape the
// machinery knows (record, optional member, list, map, unit enumeration, tagged union with a
// unit, a newtype and a struct variant, a 32-bit float) round-trips through both writers and
// both readers, the two writers print the same characters, and the two readers report the same
// error for the same bad document.
#include "brenvoria/base/json_io.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brv::base {
namespace {

enum class Shade : std::uint8_t { Light, Dark };
constexpr std::array<std::string_view, 2> kShades = {"Light", "Dark"};

struct Inner {
  std::uint16_t id = 0;
  std::string label;
  bool operator==(const Inner&) const = default;
};

// Variant 0 ("Off") carries nothing, 1 ("Level") a number, 2 ("Box") a record.
using Mode = std::variant<std::monostate, std::int64_t, Inner>;
constexpr std::array<std::string_view, 3> kModes = {"Off", "Level", "Box"};

struct Sample {
  std::int32_t x = 0;
  float scale = 0.0f;
  std::optional<std::uint8_t> tag;
  Shade shade = Shade::Light;
  std::vector<Mode> modes;
  std::map<std::string, double> weights;
  bool operator==(const Sample&) const = default;
};

}  // namespace

template <>
struct JsonDescribe<Inner> {
  template <class Io, class R>
  static void visit(Io& io, R& r) {
    io.record(JsonRecordInfo{"struct Inner", "struct Inner with 2 elements"}, [&](auto& m) {
      m("id", r.id);
      m("label", r.label);
    });
  }
};

template <>
struct JsonDescribe<Mode> {
  template <class Io, class R>
  static void visit(Io& io, R& mode) {
    io.variant(JsonVariantInfo{kModes, 1u << 0, 1u << 2}, mode.index(), [&](auto& p, std::size_t i) {
      if (i == 0) {
        p.unit();
      } else if (i == 1) {
        p.payload(json_alt<1>(mode));
      } else {
        p.payload(json_alt<2>(mode));
      }
    });
  }
};

template <>
struct JsonDescribe<Sample> {
  template <class Io, class R>
  static void visit(Io& io, R& s) {
    io.record(JsonRecordInfo{"struct Sample", "struct Sample with 6 elements"}, [&](auto& m) {
      m("x", s.x);
      m("scale", s.scale);
      m("tag", s.tag);
      m("shade", json_unit_enum(s.shade, kShades));
      m("modes", s.modes);
      m("weights", s.weights);
    });
  }
};

namespace {

std::expected<Sample, JsonError> read_text(std::string_view text) {
  JsonTextReader r(text);
  auto v = json_read_text<Sample>(r);
  if (!v) return v;
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return v;
}

std::expected<Sample, JsonError> read_value(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  return json_read_value<Sample>(*parsed);
}

Sample sample() {
  Sample s;
  s.x = -7;
  s.scale = 0.1f;
  s.tag = 200;
  s.shade = Shade::Dark;
  s.modes = {Mode{}, Mode{std::int64_t{-3}}, Mode{Inner{9, "a\"b"}}};
  s.weights = {{"b", 2.5}, {"a", -0.0}};
  return s;
}

TEST(JsonRecord, BothWritersPrintTheSameAndBothReadersReadItBack) {
  const Sample cases[] = {Sample{}, sample()};
  const char* texts[] = {
      "{\"x\":0,\"scale\":0.0,\"tag\":null,\"shade\":\"Light\",\"modes\":[],\"weights\":{}}",
      "{\"x\":-7,\"scale\":0.1,\"tag\":200,\"shade\":\"Dark\",\"modes\":[\"Off\",{\"Level\":-3},"
      "{\"Box\":{\"id\":9,\"label\":\"a\\\"b\"}}],\"weights\":{\"a\":-0.0,\"b\":2.5}}",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string text;
    json_write_text(cases[i], text);
    EXPECT_EQ(text, texts[i]);
    // The builder keeps members in byte-wise order and prints the same characters as the text
    // writer whenever the record's own member order is byte-wise too.
    const JsonValue built = json_build(cases[i]);
    auto from_text = read_text(text);
    ASSERT_TRUE(from_text) << from_text.error().message();
    EXPECT_EQ(*from_text, cases[i]);
    auto from_value = json_read_value<Sample>(built);
    ASSERT_TRUE(from_value) << from_value.error().message();
    EXPECT_EQ(*from_value, cases[i]);
    EXPECT_EQ(*read_text(*write_json(built)), cases[i]);
    EXPECT_EQ(*write_json(built), *write_json(*parse_json(text)));
  }
  // The sorted text writer prints what the builder's value prints, without the value, and
  // counts the nesting as write_json's depth check does (record > list > variant > record).
  Sample odd = sample();
  odd.scale = std::numeric_limits<float>::infinity();
  odd.modes.push_back(Mode{Inner{}});
  const std::pair<Sample, std::uint32_t> sorted_cases[] = {{Sample{}, 2}, {sample(), 4}, {odd, 4}};
  for (const auto& [value, depth] : sorted_cases) {
    std::string sorted = "prefix:";
    EXPECT_EQ(json_write_sorted_text(value, sorted), depth);
    EXPECT_EQ(sorted, "prefix:" + *write_json(json_build(value)));
  }
  // The array form and an absent optional member read on both roads.
  const char* array_form = "[1,2.0,null,\"Light\",[{\"Box\":[3,\"z\"]}],{}]";
  EXPECT_EQ(read_text(array_form)->modes[0], Mode(Inner{3, "z"}));
  const char* without_tag = "{\"weights\":{},\"modes\":[],\"shade\":{\"Dark\":null},\"scale\":1,\"x\":2,\"extra\":[1]}";
  for (auto read : {&read_text, &read_value}) {
    auto s = read(without_tag);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_FALSE(s->tag.has_value());
    EXPECT_EQ(s->shade, Shade::Dark);
    EXPECT_EQ(s->x, 2);
  }
}

TEST(JsonRecord, BothReadersAgreeOnErrors) {
  struct Case {
    const char* doc;
    const char* text;  // the same text on both roads; the text road adds the position
  };
  const Case cases[] = {
      {"{\"scale\":1,\"shade\":\"Light\",\"modes\":[],\"weights\":{}}", "missing field `x`"},
      {"{\"x\":1,\"scale\":1,\"tag\":null,\"shade\":\"Light\",\"modes\":[]}", "missing field `weights`"},
      {"{\"x\":2147483648}", "invalid value: integer `2147483648`, expected i32"},
      {"{\"tag\":-1}", "invalid value: integer `-1`, expected u8"},
      {"{\"shade\":\"Grey\"}", "unknown variant `Grey`, expected `Light` or `Dark`"},
      {"{\"shade\":{\"Dark\":1}}", "invalid type: integer `1`, expected unit"},
      {"{\"modes\":[\"Level\"]}", "invalid type: unit variant, expected newtype variant"},
      {"{\"modes\":[\"Box\"]}", "invalid type: unit variant, expected struct variant"},
      {"{\"modes\":[{\"Off\":3}]}", "invalid type: integer `3`, expected unit"},
      {"{\"modes\":[{\"Box\":{\"id\":1}}]}", "missing field `label`"},
      {"{\"modes\":{}}", "invalid type: map, expected a sequence"},
      {"{\"weights\":[]}", "invalid type: sequence, expected a map"},
      {"{\"weights\":{\"a\":\"b\"}}", "invalid type: string \"b\", expected f64"},
      {"[1]", "invalid length 1, expected struct Sample with 6 elements"},
      {"true", "invalid type: boolean `true`, expected struct Sample"},
  };
  for (const auto& c : cases) {
    auto t = read_text(c.doc);
    auto v = read_value(c.doc);
    ASSERT_FALSE(t) << c.doc;
    ASSERT_FALSE(v) << c.doc;
    EXPECT_EQ(t.error().text, c.text) << c.doc;
    EXPECT_TRUE(t.error().has_position) << c.doc;
    EXPECT_EQ(v.error().message(), c.text) << c.doc;
  }
  // Where the two forms of input differ, so do the roads: the text refuses a repeated member,
  // the parsed value has already kept the last one; a struct variant's members in array form
  // read from the text only.
  EXPECT_EQ(read_text("{\"x\":1,\"x\":2}").error().message(), "duplicate field `x` at line 1 column 12");
  EXPECT_EQ(read_value("{\"modes\":[{\"Box\":[3,\"z\"]}]}").error().message(),
            "invalid type: sequence, expected struct variant");
}

TEST(JsonRecord, TextReaderLimitedToTheValueReadersForms) {
  const auto read_limited = [](std::string_view text) {
    JsonTextReader r(text);
    return json_read_text<Sample>(r, JsonTextForms::ValueReader);
  };
  // A struct variant's members in the array form are refused, at any place in the document and
  // with any payload that is not an object; the named form and every other shape still read.
  EXPECT_EQ(read_limited("{\"modes\":[{\"Box\":[3,\"z\"]}]}").error().message(),
            "invalid type: sequence, expected struct variant at line 1 column 18");
  EXPECT_EQ(read_limited(R"([0,0,null,"Light",[{"Box":{"id":3,"label":"z"}},{"Box":[]}],{}])").error().message(),
            "invalid type: sequence, expected struct variant at line 1 column 56");
  EXPECT_EQ(read_limited("{\"modes\":[{\"Box\":7}]}").error().message(),
            "invalid type: integer `7`, expected struct variant at line 1 column 19");
  std::string written;
  json_write_text(sample(), written);
  EXPECT_EQ(read_limited(written), sample());
  const char* array_form = R"([-7,0.1,200,"Dark",["Off",{"Level":-3},{"Box":{"label":"a\"b","id":9}}],)"
                           R"({"a":-0.0,"b":2.5}])";
  EXPECT_EQ(read_limited(array_form), sample());
}

TEST(JsonRecord, FloatMemberRoundsOnceOnBothRoads) {
  // Just above the point halfway between 1 and the next float: one rounding gives the next float.
  const char* doc =
      "{\"x\":0,\"scale\":1.0000000596046447753906250001,\"tag\":null,\"shade\":\"Light\",\"modes\":[],\"weights\":{}}";
  for (auto read : {&read_text, &read_value}) {
    auto s = read(doc);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s->scale), std::bit_cast<std::uint32_t>(0x1.000002p+0f));
  }
}

}  // namespace
}  // namespace brv::base
