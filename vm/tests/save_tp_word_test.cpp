// Tests of the saved forms of rich-text pages: exact output of both writers, the error table of
// the three readers (text with positions, value without), random pages on every road, a page
// from a compiled script, and host-road text against an outside JSON writer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/base/text_encoding.h"
#include "brenvoria/qrx/tp_word.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/save_json.h"

namespace brv::vm {
namespace {

using base::JsonError;
using base::JsonTextReader;
using qrx::TpWord;
using qrx::WdNode;
using qrx::WdNodeKind;
namespace wd = qrx::wd;

// Every reader in this file returns either the decoded record or a JsonError, and the tests
// compare the text of JsonError::message() exactly, so these messages form part of the tested
// behaviour.
template <class T>
using Read = std::expected<T, JsonError>;

// A whole document on the text road: the record, then only whitespace.
template <class T>
Read<T> whole(Read<T> (*read)(JsonTextReader&), std::string_view text) {
  JsonTextReader r(text);
  auto v = read(r);
  if (!v) return v;
  // finish() runs only after a successful read, and its error replaces the value. Without it, a
  // record followed by anything other than whitespace would pass on the text road.
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return v;
}

// The value road: the text parsed into an untyped value first.
template <class T>
Read<T> valued(Read<T> (*read)(const base::JsonValue&), std::string_view text) {
  // Syntax errors stop here, before the typed reader runs. The "-" rows of the error table are
  // therefore checked on the text road only, and value-road messages never carry a position.
  auto parsed = base::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  return read(*parsed);
}

std::string script_text(const TpWord& page) {
  // The writer fills a string that starts empty, so the result holds this page alone.
  std::string out;
  write_tp_word_json(page, out);
  return out;
}

// The host road goes through an untyped value and then serializes it, printing object keys in
// byte-wise order (see ExactFormOfBothWriters). The serializer's result is dereferenced without a
// check, so every page used here must serialize.
std::string host_text(const TpWord& page) { return *base::write_json(tp_word_to_json(page)); }

// One page holding every node kind, every optional member both set and unset, both TextRef forms
// and a NodeExpr with an operation.
TpWord sample_page() {
  // sample_page is compared against fixed text in ExactFormOfBothWriters, so changing any value
  // here means changing both expected strings.
  TpWord page;
  // Version 105 is used because the Img nodes carry extra_v105.
  page.version = 105;
  // The minimum int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // int. It is printed as -2147483648. 4294967295u is the largest u32, and 0x00FF00 is printed as
  // 65280.
  page.conditions.push_back(qrx::WdCondition{24, -1, 0x00FF00, -2147483647 - 1, 1, 2, 4294967295u,
                                             "\xe3\x83\x95\xe3\x82\xa9", "ruby", 7, std::nullopt});
  page.font_styles.push_back(qrx::WdFontStyle{3, "bold"});
  page.links.push_back(qrx::WdLink{1, "ev \"x\"\\\t\x01", "hover/"});
  qrx::BrenParser expr;
  // One operation with no func_id, plus one argument of each of two Param forms (Int and Var), so
  // that both writers' nested array and object output is pinned down.
  expr.ops.push_back(qrx::OpeData{qrx::Operator::Plus, "x", std::nullopt,
                                  {qrx::Param(std::int32_t{1}), qrx::Param(qrx::VarRef{0, "y"})}});
  // Tags are not in order (10 before 8, and 9 twice), and decor_idx is null on some nodes. The
  // writers must keep node order as given, not sort by tag.
  page.nodes = {
      WdNode{1, 0, wd::Char{qrx::TextRef(1u), 2, 0x82a0, 0, "\xe3\x81\x82"}},
      WdNode{2, std::nullopt, wd::OpeDiv{3, wd::DivExtra{1, 2, 255}}},
      WdNode{3, 5, wd::OpeReturn{1}},
      WdNode{4, 0, wd::OpeIndent{}},
      WdNode{5, 0, wd::OpeUndent{}},
      WdNode{6, 0, wd::OpeEvent{"PAUSE"}},
      WdNode{7, 0, wd::OpeVar{false, 2, std::nullopt, std::nullopt, qrx::NodeExpr(std::string("v"))}},
      WdNode{10, 0, wd::OpeVar{true, 0, 9, qrx::TextRef(std::string("l")), qrx::NodeExpr(expr)}},
      WdNode{8, 0, wd::OpeAlign{2}},
      WdNode{9, 0, qrx::Box<wd::Img>(wd::Img{qrx::TextRef(std::string("f")), 30, "img/a.png", 1, "m",
                                             wd::ImgExtra{{1, 2, 3, 4}, "t"}})},
      WdNode{9, std::nullopt, qrx::Box<wd::Img>(wd::Img{qrx::TextRef(0u), 0, "", 0, std::nullopt, std::nullopt})},
  };
  return page;
}

// An empty page still writes all four lists as [], and both readers must accept them back.
TEST(SaveTpWord, EmptyPageOnEveryRoad) {
  TpWord page;
  page.version = 7;
  // The script road keeps declaration order with version first. The host text differs only in that
  // its keys are sorted.
  const char* text = R"({"version":7,"conditions":[],"font_styles":[],"links":[],"nodes":[]})";
  EXPECT_EQ(script_text(page), text);
  EXPECT_EQ(host_text(page), R"({"conditions":[],"font_styles":[],"links":[],"nodes":[],"version":7})");
  // Both readers take the script-road text, and the host value is also read directly, with no text
  // in between.
  EXPECT_EQ(*whole(read_tp_word_json, text), page);
  EXPECT_EQ(*valued(tp_word_from_json_value, text), page);
  EXPECT_EQ(*tp_word_from_json_value(tp_word_to_json(page)), page);
}

// Pins down the exact bytes of both writers for sample_page, then reads each text back on both
// roads. Key order must not matter to either reader. A worked value: the Char code 0x82a0 is
// printed in decimal as 130*256 + 160 = 33440.
TEST(SaveTpWord, ExactFormOfBothWriters) {
  const TpWord page = sample_page();
  // Declaration order on the script road.
  const std::string script =
      R"({"version":105,"conditions":[{"size":24,"argb_or_color":-1,"border_color":65280,)"
      R"("shadow_color":-2147483648,"align":1,"underline_or_deco":2,"ruby_or_font_flag":4294967295,)"
      "\"font_name\":\"\xe3\x83\x95\xe3\x82\xa9\",\"ruby_text\":\"ruby\",\"unk_2c\":7,\"unk_10\":null}],"
      R"("font_styles":[{"style_id":3,"name":"bold"}],)"
      R"("links":[{"link_id":1,"event_on_click":"ev \"x\"\\\t\u0001","name_or_hover":"hover/"}],"nodes":[)"
      "{\"tag\":1,\"decor_idx\":0,\"kind\":{\"Char\":{\"link_ref\":{\"Index\":1},\"glyph_param\":2,"
      "\"code\":33440,\"cond_idx\":0,\"ch\":\"\xe3\x81\x82\"}}},"
      R"({"tag":2,"decor_idx":null,"kind":{"OpeDiv":{"mode":3,"extra":[1,2,255]}}},)"
      R"({"tag":3,"decor_idx":5,"kind":{"OpeReturn":{"wait_flag":1}}},)"
      R"({"tag":4,"decor_idx":0,"kind":"OpeIndent"},{"tag":5,"decor_idx":0,"kind":"OpeUndent"},)"
      R"({"tag":6,"decor_idx":0,"kind":{"OpeEvent":{"event":"PAUSE"}}},)"
      R"({"tag":7,"decor_idx":0,"kind":{"OpeVar":{"is_hist_char":false,"cond_idx":2,"aux_u32":null,)"
      R"("link_ref":null,"expr":{"Name":"v"}}}},)"
      R"({"tag":10,"decor_idx":0,"kind":{"OpeVar":{"is_hist_char":true,"cond_idx":0,"aux_u32":9,)"
      R"("link_ref":{"Name":"l"},"expr":{"Parser":{"ops":[{"op":"Plus","target_var":"x","func_id":null,)"
      R"("args":[{"Int":1},{"Var":{"raw_tag":0,"name":"y"}}]}]}}}}},)"
      R"({"tag":8,"decor_idx":0,"kind":{"OpeAlign":{"align":2}}},)"
      R"({"tag":9,"decor_idx":0,"kind":{"Img":{"font_ref":{"Name":"f"},"delay":30,"src":"img/a.png",)"
      R"("align":1,"mask_or_hover":"m","extra_v105":[[1,2,3,4],"t"]}}},)"
      R"({"tag":9,"decor_idx":null,"kind":{"Img":{"font_ref":{"Index":0},"delay":0,"src":"","align":0,)"
      R"("mask_or_hover":null,"extra_v105":null}}}]})";
  // Any change to field names, field order, escaping or the number form of the script writer shows
  // up here as a text mismatch.
  EXPECT_EQ(script_text(page), script);
  // Byte-wise order on the host road; the expected text is what Python's
  // json.dumps(json.loads(script), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
  // prints for the script text above.
  const std::string host =
      R"({"conditions":[{"align":1,"argb_or_color":-1,"border_color":65280,)"
      "\"font_name\":\"\xe3\x83\x95\xe3\x82\xa9\","
      R"("ruby_or_font_flag":4294967295,"ruby_text":"ruby","shadow_color":-2147483648,"size":24,)"
      R"("underline_or_deco":2,"unk_10":null,"unk_2c":7}],"font_styles":[{"name":"bold","style_id":3}],)"
      R"("links":[{"event_on_click":"ev \"x\"\\\t\u0001","link_id":1,"name_or_hover":"hover/"}],"nodes":[)"
      "{\"decor_idx\":0,\"kind\":{\"Char\":{\"ch\":\"\xe3\x81\x82\",\"code\":33440,\"cond_idx\":0,"
      "\"glyph_param\":2,\"link_ref\":{\"Index\":1}}},\"tag\":1},"
      R"({"decor_idx":null,"kind":{"OpeDiv":{"extra":[1,2,255],"mode":3}},"tag":2},)"
      R"({"decor_idx":5,"kind":{"OpeReturn":{"wait_flag":1}},"tag":3},)"
      R"({"decor_idx":0,"kind":"OpeIndent","tag":4},{"decor_idx":0,"kind":"OpeUndent","tag":5},)"
      R"({"decor_idx":0,"kind":{"OpeEvent":{"event":"PAUSE"}},"tag":6},)"
      R"({"decor_idx":0,"kind":{"OpeVar":{"aux_u32":null,"cond_idx":2,"expr":{"Name":"v"},)"
      R"("is_hist_char":false,"link_ref":null}},"tag":7},)"
      R"({"decor_idx":0,"kind":{"OpeVar":{"aux_u32":9,"cond_idx":0,"expr":{"Parser":{"ops":[{"args":)"
      R"([{"Int":1},{"Var":{"name":"y","raw_tag":0}}],"func_id":null,"op":"Plus","target_var":"x"}]}},)"
      R"("is_hist_char":true,"link_ref":{"Name":"l"}}},"tag":10},)"
      R"({"decor_idx":0,"kind":{"OpeAlign":{"align":2}},"tag":8},)"
      R"({"decor_idx":0,"kind":{"Img":{"align":1,"delay":30,"extra_v105":[[1,2,3,4],"t"],)"
      R"("font_ref":{"Name":"f"},"mask_or_hover":"m","src":"img/a.png"}},"tag":9},)"
      R"({"decor_idx":null,"kind":{"Img":{"align":0,"delay":0,"extra_v105":null,"font_ref":{"Index":0},)"
      R"("mask_or_hover":null,"src":""}},"tag":9}],"version":105})";
  // The host text is the script text with every object's keys sorted byte-wise. For example, "tag"
  // moves after "kind", and "version" moves to the end of the page.
  EXPECT_EQ(host_text(page), host);
  // Each text is read by both the text reader and the value reader, and must give back the same
  // page despite the different key orders.
  for (const std::string& text : {script, host}) {
    auto t = whole(read_tp_word_json, text);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(*t, page);
    auto v = valued(tp_word_from_json_value, text);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(*v, page);
  }
}

// Reads `doc` as one record on the text road and on the value road.
struct Readers {
  std::function<Read<bool>(std::string_view)> text;
  std::function<Read<bool>(std::string_view)> value;
};
template <class T>
Readers readers_of(Read<T> (*text)(JsonTextReader&), Read<T> (*value)(const base::JsonValue&)) {
  // The lambdas capture the reader function pointers by value and discard the decoded record,
  // keeping only success or the JsonError.
  return Readers{[text](std::string_view d) -> Read<bool> {
                   auto r = whole(text, d);
                   if (!r) return std::unexpected(r.error());
                   return true;
                 },
                 [value](std::string_view d) -> Read<bool> {
                   auto r = valued(value, d);
                   if (!r) return std::unexpected(r.error());
                   return true;
                 }};
}

// A read that must succeed (`error` empty) or fail with exactly `error`.
void expect_outcome(const Read<bool>& got, const std::string& error, const std::string& doc) {
  // An empty `error` means the read must succeed. On failure, the streamed message reads
  // got.error(), and gtest evaluates it only when the expectation fails, so it is never reached on
  // success.
  if (error.empty()) {
    EXPECT_TRUE(got) << doc << ": " << got.error().message();
  } else if (got) {
    // The read succeeded although an error was expected, so there is no error to compare and the
    // expected message is reported instead.
    ADD_FAILURE() << doc << " read, expected " << error;
  } else {
    EXPECT_EQ(got.error().message(), error) << doc;
  }
}

// Each case gives the expected message on the text road (with position) and on the value road
// (without one). The two roads often differ. For an over-long tuple the text road says "trailing
// characters" while the value road says "invalid length 4, expected fewer elements". For a null
// TextRef the text road says "expected value" while the value road names the null. Duplicate
// fields are reported only on the text road.
TEST(SaveTpWord, ErrorTableOfEveryReader) {
  const Readers kind = readers_of(read_wd_node_kind_json, wd_node_kind_from_json_value);
  const Readers node = readers_of(read_wd_node_json, wd_node_from_json_value);
  const Readers cond = readers_of(read_wd_condition_json, wd_condition_from_json_value);
  const Readers style = readers_of(read_wd_font_style_json, wd_font_style_from_json_value);
  const Readers link = readers_of(read_wd_link_json, wd_link_from_json_value);
  const Readers page = readers_of(read_tp_word_json, tp_word_from_json_value);
  // The variant names in the order the unknown-variant message lists them. Img is ninth, matching
  // match_wd_node_kind_variant("Img") == 8 below.
  const std::string nine = "`Char`, `OpeDiv`, `OpeReturn`, `OpeIndent`, `OpeUndent`, `OpeEvent`, `OpeVar`, "
                           "`OpeAlign`, `Img`";
  // A condition in array form with 9 of its 11 elements, used to check the length message.
  const std::string cond9 = R"([1,2,3,4,5,6,7,"f","r"])";
  struct Case {
    const Readers* read;
    std::string doc;
    std::string text_road;   // with position; empty: reads
    std::string value_road;  // bare; empty: reads; "-": not valid JSON, text road only
  };
  // Positions are the column of the character where reading stopped. In
  // {"OpeDiv":{"mode":1,"extra":[1,2,256]}}, column 37 is the ']' right after 256. Some rows read
  // on one road and fail on the other: {"OpeReturn":[1]} reads as a tuple on the text road but is
  // rejected as a sequence on the value road. The page row with "other" and "x" shows that unknown
  // fields are skipped on both roads, and font_styles may be in array form.
  const Case cases[] = {
      // Node kinds.
      {&kind, R"({"OpeIndent":{}})", "invalid type: map, expected unit at line 1 column 14",
       "invalid type: map, expected unit"},
      {&kind, R"({"OpeUndent":null})", "", ""},
      {&kind, R"("Char")", "invalid type: unit variant, expected struct variant at line 1 column 6",
       "invalid type: unit variant, expected struct variant"},
      {&kind, R"("char")", "unknown variant `char`, expected one of " + nine + " at line 1 column 6",
       "unknown variant `char`, expected one of " + nine},
      {&kind, R"({"OpeDiv":{"mode":1,"extra":[1,2]}})",
       "invalid length 2, expected a tuple of size 3 at line 1 column 34",
       "invalid length 2, expected a tuple of size 3"},
      {&kind, R"({"OpeDiv":{"mode":1,"extra":[1,2,3,4]}})", "trailing characters at line 1 column 36",
       "invalid length 4, expected fewer elements in array"},
      {&kind, R"({"OpeDiv":{"mode":1,"extra":[1,2,3,]}})", "trailing comma at line 1 column 36", "-"},
      {&kind, R"({"OpeDiv":{"mode":1,"extra":[1,2,256]}})",
       "invalid value: integer `256`, expected u8 at line 1 column 37", "invalid value: integer `256`, expected u8"},
      {&kind, R"({"OpeDiv":{"mode":1,"extra":{}}})", "invalid type: map, expected a tuple of size 3 at line 1 column 29",
       "invalid type: map, expected a tuple of size 3"},
      {&kind, R"({"OpeDiv":{"mode":256}})", "invalid value: integer `256`, expected u8 at line 1 column 22",
       "invalid value: integer `256`, expected u8"},
      {&kind, R"({"OpeDiv":[1]})", "invalid length 1, expected struct variant WdNodeKind::OpeDiv with 2 elements at line 1 column 14",
       "invalid type: sequence, expected struct variant"},
      {&kind, R"({"Img":{"font_ref":{"Index":0},"delay":0,"src":"","align":0,"extra_v105":[[1,2,3],"t"]}})",
       "invalid length 3, expected an array of length 4 at line 1 column 82",
       "invalid length 3, expected an array of length 4"},
      {&kind, R"({"Img":{"font_ref":{"Index":0},"delay":0,"src":"","align":0,"extra_v105":[[1,2,3,4]]}})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 85",
       "invalid length 1, expected a tuple of size 2"},
      {&kind, R"({"Img":{"font_ref":{"Index":0},"delay":0,"src":"","align":0,"extra_v105":[[1,2,3,4,5],"t"]}})",
       "trailing characters at line 1 column 84", "invalid length 5, expected fewer elements in array"},
      {&kind, R"({"Img":{"font_ref":{"Index":0},"delay":0,"src":"","align":0,"extra_v105":[5,"t"]}})",
       "invalid type: integer `5`, expected an array of length 4 at line 1 column 76",
       "invalid type: integer `5`, expected an array of length 4"},
      {&kind, R"({"Char":{"link_ref":{"Index":0},"glyph_param":0,"code":65536,"cond_idx":0,"ch":""}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 61",
       "invalid value: integer `65536`, expected u16"},
      {&kind, R"({"OpeReturn":{"wait_flag":true}})", "invalid type: boolean `true`, expected u8 at line 1 column 31",
       "invalid type: boolean `true`, expected u8"},
      {&kind, R"({"OpeVar":{"is_hist_char":1,"cond_idx":0,"expr":{"Name":"v"}}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 28",
       "invalid type: integer `1`, expected a boolean"},
      {&kind, R"({"OpeVar":{"is_hist_char":false,"cond_idx":0,"expr":{"Name":"v"},"link_ref":null}})", "", ""},
      {&kind, R"({"OpeReturn":[1]})", "", "invalid type: sequence, expected struct variant"},
      {&kind, R"({"OpeReturn":[]})",
       "invalid length 0, expected struct variant WdNodeKind::OpeReturn with 1 element at line 1 column 16",
       "invalid type: sequence, expected struct variant"},
      {&kind, R"({"OpeReturn":5})",
       "invalid type: integer `5`, expected struct variant WdNodeKind::OpeReturn at line 1 column 15",
       "invalid type: integer `5`, expected struct variant"},
      {&kind, R"({"Img":{"align":1,"unknown":[{}],"font_ref":{"Index":0}}})", "missing field `delay` at line 1 column 57",
       "missing field `delay`"},
      {&kind, R"({"Img":{"src":"delay","font_ref":{"Index":0},"align":1}})",
       "missing field `delay` at line 1 column 56", "missing field `delay`"},
      {&kind, R"({"Char":{"link_ref":null,"glyph_param":0,"code":0,"cond_idx":0,"ch":""}})",
       "expected value at line 1 column 21", "invalid type: null, expected string or map"},
      {&kind, R"({"Img":{"font_ref":null,"delay":0,"src":"","align":0}})", "expected value at line 1 column 20",
       "invalid type: null, expected string or map"},
      {&kind, R"({"Char":{"glyph_param":0,"code":0,"cond_idx":0,"ch":""}})",
       "missing field `link_ref` at line 1 column 56", "missing field `link_ref`"},
      {&kind, R"({})", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {&kind, R"({"OpeAlign":{"align":1},"Img":1})", "expected value at line 1 column 24",
       "invalid value: map, expected map with a single key"},
      {&kind, R"(5)", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
      {&kind, R"([])", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {&kind, R"({"OpeVar":{"is_hist_char":false,"cond_idx":0,"expr":{"Name":"v","Parser":[[]]}}})",
       "expected value at line 1 column 64", "invalid value: map, expected map with a single key"},
      {&kind, R"({"OpeAlign")", "EOF while parsing an object at line 1 column 11", "-"},
      {&kind, R"({"OpeAlign":)", "EOF while parsing a value at line 1 column 12", "-"},
      {&kind, R"({"OpeAlign":{"align":1})", "EOF while parsing an object at line 1 column 23", "-"},
      // Nodes.
      {&node, R"({"decor_idx":null})", "missing field `tag` at line 1 column 18", "missing field `tag`"},
      {&node, R"({"tag":200,"kind":"OpeIndent"})", "", ""},
      {&node, R"({"tag":1,"decor_idx":null,"decor_idx":2,"kind":"OpeIndent"})",
       "duplicate field `decor_idx` at line 1 column 39", ""},
      {&node, R"([1,null])", "invalid length 2, expected struct WdNode with 3 elements at line 1 column 8",
       "invalid length 2, expected struct WdNode with 3 elements"},
      {&node, R"("x")", "invalid type: string \"x\", expected struct WdNode at line 1 column 3",
       "invalid type: string \"x\", expected struct WdNode"},
      // Conditions.
      {&cond, cond9, "invalid length 9, expected struct WdCondition with 11 elements at line 1 column 23",
       "invalid length 9, expected struct WdCondition with 11 elements"},
      {&cond, R"([1,2,3,4,5,6,7,"f","r",null,null])", "", ""},
      {&cond, R"([1,4294967295,3,4,5,6,7,"f","r",null,null])",
       "invalid value: integer `4294967295`, expected i32 at line 1 column 14",
       "invalid value: integer `4294967295`, expected i32"},
      {&cond, R"([1,2,3,4,5,6,4294967296,"f","r",null,null])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 24",
       "invalid value: integer `4294967296`, expected u32"},
      {&cond, R"([1,2,3,4,5,6,7,null,"r",null,null])", "invalid type: null, expected a string at line 1 column 20",
       "invalid type: null, expected a string"},
      {&cond,
       R"({"unk_2c":null,"size":1,"argb_or_color":2,"border_color":3,"shadow_color":4,"align":5,)"
       R"("underline_or_deco":6,"ruby_or_font_flag":7,"font_name":"f","ruby_text":"r","unk_2c":1})",
       "duplicate field `unk_2c` at line 1 column 172", ""},
      {&cond, R"({"Size":1})", "missing field `size` at line 1 column 10", "missing field `size`"},
      // Font styles and links.
      {&style, R"({"style_id":1.0,"name":""})", "invalid type: floating point `1.0`, expected u32 at line 1 column 16",
       "invalid type: floating point `1.0`, expected u32"},
      {&style, R"({"style_id":-0,"name":""})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 15",
       "invalid type: floating point `-0.0`, expected u32"},
      {&style, R"({"style_id":-1,"name":""})", "invalid value: integer `-1`, expected u32 at line 1 column 15",
       "invalid value: integer `-1`, expected u32"},
      {&style, R"({"style_id":1,"name":null})", "invalid type: null, expected a string at line 1 column 26",
       "invalid type: null, expected a string"},
      {&link, R"([1,"e","n",4])", "trailing characters at line 1 column 12",
       "invalid length 4, expected fewer elements in array"},
      {&link, R"([])", "invalid length 0, expected struct WdLink with 3 elements at line 1 column 2",
       "invalid length 0, expected struct WdLink with 3 elements"},
      // Pages.
      {&page, R"([1,[],[],[]])", "invalid length 4, expected struct TpWord with 5 elements at line 1 column 12",
       "invalid length 4, expected struct TpWord with 5 elements"},
      {&page, R"({"version":1,"version":2})", "duplicate field `version` at line 1 column 24",
       "missing field `conditions`"},
      {&page, R"({"version":1,"conditions":[],"font_styles":null,"links":[],"nodes":[]})",
       "invalid type: null, expected a sequence at line 1 column 48", "invalid type: null, expected a sequence"},
      {&page, R"({"version":1,"conditions":[],"font_styles":[],"nodes":[]})",
       "missing field `links` at line 1 column 57", "missing field `links`"},
      {&page, R"({"nodes":[]})", "missing field `version` at line 1 column 12", "missing field `version`"},
      {&page, R"({"version":-1,"conditions":5})", "invalid value: integer `-1`, expected u32 at line 1 column 14",
       "invalid type: integer `5`, expected a sequence"},
      {&page, R"({"version":103,"conditions":[],"font_styles":[[1,""]],"links":[{"link_id":1,"event_on_click":"",)"
              R"("name_or_hover":"","x":{"y":[null]}}],"nodes":[],"other":null})",
       "", ""},
      {&page, R"({"version":1,"conditions":[],"font_styles":[],"links":[],"nodes":[5]})",
       "invalid type: integer `5`, expected struct WdNode at line 1 column 68",
       "invalid type: integer `5`, expected struct WdNode"},
  };
  // Every case runs on the text road. The value road is skipped for "-" rows, whose documents are
  // not valid JSON (a trailing comma or an early end), so parse_json alone would reject them.
  for (const auto& c : cases) {
    expect_outcome(c.read->text(c.doc), c.text_road, c.doc);
    if (c.value_road != "-") expect_outcome(c.read->value(c.doc), c.value_road, c.doc);
  }
}

// Absent optional members read as nullopt, in any field order, while both writers always print
// them as null rather than leaving them out.
TEST(SaveTpWord, MissingOptionalsReadAsNoneAndWriteAsNull) {
  // The fields are given in reverse order, and aux_u32 and link_ref are left out.
  auto k = whole(read_wd_node_kind_json, R"({"OpeVar":{"expr":{"Name":"v"},"cond_idx":3,"is_hist_char":true}})");
  ASSERT_TRUE(k) << k.error().message();
  EXPECT_EQ(*k, WdNodeKind(wd::OpeVar{true, 3, std::nullopt, std::nullopt, qrx::NodeExpr(std::string("v"))}));
  std::string out;
  write_wd_node_kind_json(*k, out);
  // The script writer puts the two missing optionals back as null, in declaration order between
  // cond_idx and expr.
  EXPECT_EQ(out, R"({"OpeVar":{"is_hist_char":true,"cond_idx":3,"aux_u32":null,"link_ref":null,"expr":{"Name":"v"}}})");

  // OpeDiv without "extra" reads with extra unset.
  auto d = whole(read_wd_node_kind_json, R"({"OpeDiv":{"mode":4}})");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, WdNodeKind(wd::OpeDiv{4, std::nullopt}));

  // On the value road, a node with no decor_idx reads with decor_idx unset, and the host writer
  // then prints "decor_idx":null first, in sorted position.
  auto n = valued(wd_node_from_json_value, R"({"kind":"OpeUndent","tag":0})");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, (WdNode{0, std::nullopt, wd::OpeUndent{}}));
  EXPECT_EQ(*base::write_json(wd_node_to_json(*n)), R"({"decor_idx":null,"kind":"OpeUndent","tag":0})");

  // The bare name and the one-member object with null are the same unit variant.
  for (const char* doc : {R"("OpeIndent")", R"({"OpeIndent":null})", R"( { "OpeIndent" : null } )"}) {
    EXPECT_EQ(*whole(read_wd_node_kind_json, doc), WdNodeKind(wd::OpeIndent{})) << doc;
    EXPECT_EQ(*valued(wd_node_kind_from_json_value, doc), WdNodeKind(wd::OpeIndent{})) << doc;
  }
  // Field matching returns the field's position in declaration order. unk_10 is the eleventh of
  // WdCondition's eleven fields, so it gets 10.
  EXPECT_EQ(match_wd_condition_field("unk_10"), 10);
  // Matching is case-sensitive: "Size" is not "size" and gets the unknown-field marker. The error
  // table's {"Size":1} case therefore fails with a missing `size`.
  EXPECT_EQ(match_wd_condition_field("Size"), kWdConditionUnknownField);
  // The result is dereferenced, so a known variant name must give a value. Img is the ninth
  // variant, index 8.
  EXPECT_EQ(*match_wd_node_kind_variant("Img"), 8);
}

// ---- random pages ----

std::string random_text(std::mt19937_64& rng) {
  // The pieces cover characters that need escaping (quote, backslash, tab, newline, 0x01), DEL, a
  // slash, multi-byte UTF-8 and the event name "PAUSE". Strings are therefore hard for both
  // writers and readers.
  static const char* const kPieces[] = {"a", "Z", " ", "\"", "\\", "\t", "\n", "\x01", "/", "\xc3\xa9",
                                        "\xe3\x81\x82", "\x7f", "PAUSE"};
  std::string s;
  // From 0 to 4 pieces, so the empty string is produced whenever rng() % 5 == 0.
  for (std::uint64_t n = rng() % 5; n > 0; --n) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

template <class T>
std::optional<T> maybe(std::mt19937_64& rng, T v) {
  // An even draw keeps `v`, an odd one gives nullopt. The value is built before the draw either
  // way, so each call consumes the same number of random numbers as it would if set.
  return rng() % 2 == 0 ? std::optional<T>(std::move(v)) : std::nullopt;
}

qrx::TextRef random_ref(std::mt19937_64& rng) {
  // Half the time an index (any u32), half the time a name from random_text, so both TextRef forms
  // are written and read.
  if (rng() % 2 == 0) return qrx::TextRef(static_cast<std::uint32_t>(rng()));
  return qrx::TextRef(random_text(rng));
}

// Floats only when `floats` is set (the outside JSON writer prints floats its own way).
qrx::Param random_param(std::mt19937_64& rng, bool floats) {
  // With `floats` off, the modulo is 4 and the double branch is never taken.
  switch (rng() % (floats ? 5 : 4)) {
    case 0: return qrx::Param(static_cast<std::int32_t>(rng()));
    case 1: return qrx::Param(rng() % 2 == 0);
    case 2: return qrx::Param(random_text(rng));
    case 3: return qrx::Param(qrx::VarRef{static_cast<std::uint8_t>(rng()), random_text(rng)});
    default: {
      // Any 64 random bits taken as a double can be NaN or infinite, which have no JSON number
      // form. Those become 0.5, and every other value keeps whatever exponent it has.
      const double d = std::bit_cast<double>(rng());
      return qrx::Param(std::isfinite(d) ? d : 0.5);
    }
  }
}

qrx::NodeExpr random_expr(std::mt19937_64& rng, bool floats) {
  // Half the expressions are a bare name. The rest are a parser with 0 to 2 operations, so an
  // empty ops list is also covered.
  if (rng() % 2 == 0) return qrx::NodeExpr(random_text(rng));
  qrx::BrenParser p;
  for (std::uint64_t n = rng() % 3; n > 0; --n) {
    qrx::OpeData op;
    // The modulo keeps the raw value below kOperatorCount before the cast.
    op.op = static_cast<qrx::Operator>(rng() % qrx::kOperatorCount);
    op.target_var = random_text(rng);
    op.func_id = maybe(rng, static_cast<std::uint8_t>(rng()));
    // From 0 to 2 arguments per operation, each one drawn from the same Param mix as the caller's
    // `floats` flag allows.
    for (std::uint64_t m = rng() % 3; m > 0; --m) op.args.push_back(random_param(rng, floats));
    p.ops.push_back(std::move(op));
  }
  return qrx::NodeExpr(std::move(p));
}

WdNodeKind random_kind(std::mt19937_64& rng, bool floats) {
  const auto u32 = [&] { return static_cast<std::uint32_t>(rng()); };
  const auto u8 = [&] { return static_cast<std::uint8_t>(rng()); };
  // Nine cases, one per variant, in the order of the variant list in the error table. Img is the
  // default branch.
  switch (rng() % 9) {
    case 0: return wd::Char{random_ref(rng), u32(), static_cast<std::uint16_t>(rng()), u32(), random_text(rng)};
    case 1: return wd::OpeDiv{u8(), maybe(rng, wd::DivExtra{u32(), u32(), u8()})};
    case 2: return wd::OpeReturn{u8()};
    case 3: return wd::OpeIndent{};
    case 4: return wd::OpeUndent{};
    case 5: return wd::OpeEvent{random_text(rng)};
    case 6: {
      // link_ref starts unset and is filled half the time on the next step, so OpeVar covers every
      // pairing of its two optionals.
      wd::OpeVar v{rng() % 2 == 0, u32(), maybe(rng, u32()), std::nullopt, random_expr(rng, floats)};
      if (rng() % 2 == 0) v.link_ref = random_ref(rng);
      return v;
    }
    case 7: return wd::OpeAlign{u8()};
    default: {
      wd::Img img{random_ref(rng), u32(), random_text(rng), u8(), std::nullopt, std::nullopt};
      if (rng() % 2 == 0) img.mask_or_hover = random_text(rng);
      // mask_or_hover and extra_v105 are set independently, so an Img can have either one without
      // the other.
      if (rng() % 2 == 0) img.extra_v105 = wd::ImgExtra{{u32(), u32(), u32(), u32()}, random_text(rng)};
      return qrx::Box<wd::Img>(std::move(img));
    }
  }
}

TpWord random_page(std::mt19937_64& rng, bool floats) {
  TpWord page;
  // One page in three takes a full-range u32 version. The rest take 0 to 106, so versions on both
  // sides of 105 are common.
  page.version = static_cast<std::uint32_t>(rng() % 3 == 0 ? rng() : rng() % 107);
  for (std::uint64_t n = rng() % 3; n > 0; --n) {
    page.conditions.push_back(qrx::WdCondition{
        static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng()),
        static_cast<std::int32_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
        static_cast<std::uint32_t>(rng()), random_text(rng), random_text(rng),
        maybe(rng, static_cast<std::uint32_t>(rng())), maybe(rng, static_cast<std::uint32_t>(rng()))});
  }
  for (std::uint64_t n = rng() % 3; n > 0; --n) {
    page.font_styles.push_back(qrx::WdFontStyle{static_cast<std::uint32_t>(rng()), random_text(rng)});
  }
  for (std::uint64_t n = rng() % 3; n > 0; --n) {
    page.links.push_back(qrx::WdLink{static_cast<std::uint32_t>(rng()), random_text(rng), random_text(rng)});
  }
  // Up to 11 nodes per page, against up to 2 conditions, styles and links.
  for (std::uint64_t n = rng() % 12; n > 0; --n) {
    page.nodes.push_back(WdNode{static_cast<std::uint8_t>(rng()), maybe(rng, static_cast<std::uint32_t>(rng())),
                                random_kind(rng, floats)});
  }
  return page;
}

// Writes `page` with both writers and reads each text back with the text reader and the value
// reader, and the host value directly.
void expect_round_trip(const TpWord& page) {
  // Both texts come from the same page, so any difference between them after parsing points to a
  // writer, not to the input.
  const std::string script = script_text(page);
  const std::string host = host_text(page);
  for (const std::string& text : {script, host}) {
    auto t = whole(read_tp_word_json, text);
    ASSERT_TRUE(t) << text << ": " << t.error().message();
    EXPECT_EQ(*t, page) << text;
    auto v = valued(tp_word_from_json_value, text);
    ASSERT_TRUE(v) << text << ": " << v.error().message();
    EXPECT_EQ(*v, page) << text;
  }
  // The host value is read without going through text at all, which checks the value reader on
  // exactly what tp_word_to_json builds.
  auto direct = tp_word_from_json_value(tp_word_to_json(page));
  ASSERT_TRUE(direct) << script;
  EXPECT_EQ(*direct, page) << script;
  // The two writers give the same document.
  EXPECT_EQ(*base::parse_json(script), *base::parse_json(host));
}

TEST(SaveTpWord, RandomPagesOnEveryRoad) {
  // A fixed seed makes the 500 pages the same on every run, so a failure can be reproduced.
  std::mt19937_64 rng(105);
  std::vector<TpWord> pages;
  for (int i = 0; i < 500; ++i) {
    pages.push_back(random_page(rng, true));
    expect_round_trip(pages.back());
    // The loop stops at the first failing page, so one bad case does not flood the output with
    // hundreds of repeats.
    if (HasFailure()) return;
  }
  // A list of pages, and lists mixing the object and array forms.
  std::string list;
  // The list writer and readers are checked on the same 500 pages, on both the text road and the
  // host value road.
  write_tp_word_list_json(pages, list);
  EXPECT_EQ(*whole(read_tp_word_list_json, list), pages);
  EXPECT_EQ(*tp_word_list_from_json_value(tp_word_list_to_json(pages)), pages);
  // The first page is in positional array form (version then the four lists), and the second is in
  // object form. Both must read as a default page with version 0 and empty lists.
  const char* mixed = R"([[0,[],[],[],[]],{"version":0,"conditions":[],"font_styles":[],"links":[],"nodes":[]}])";
  EXPECT_EQ(*whole(read_tp_word_list_json, mixed), std::vector<TpWord>(2));
  EXPECT_EQ(*valued(tp_word_list_from_json_value, mixed), std::vector<TpWord>(2));
  // A null where the list is expected fails. Column 4 is the last 'l' of null.
  EXPECT_EQ(whole(read_tp_word_list_json, "null").error().message(),
            "invalid type: null, expected a sequence at line 1 column 4");
}

// A page of block version `v` with every node kind the version has, in the forms the version
// uses (references by name up to 104, by index from 105; expressions before 102, names from).
TpWord compiled_page(std::uint32_t v) {
  // Up to version 104, reference i is a name of i 'r' characters, and from 105 it is the index i.
  // For example, ref(2) is "rr" at 104 and index 2 at 105.
  const auto ref = [v](std::uint32_t i) {
    return v <= 104 ? qrx::TextRef(std::string(i, 'r')) : qrx::TextRef(i);
  };
  TpWord page;
  page.version = v;
  page.conditions.push_back(qrx::WdCondition{-3, -1, 0x123456, 7, 1, 2, 300, "font", "", 5, 6});
  page.font_styles.push_back(qrx::WdFontStyle{4, "style"});
  page.links.push_back(qrx::WdLink{2, "click", "hover"});
  page.nodes.push_back(tools::tw::ch(0x41, "A", 1));
  page.nodes.back().decor_idx = 3;
  // glyph_param 9 and a reference of 2 give this Char values that differ from the node made by the
  // helper above.
  page.nodes.push_back(WdNode{0, std::nullopt, wd::Char{ref(2), 9, 0x42, 0, "B"}});
  page.nodes.push_back(WdNode{0, std::nullopt, wd::OpeDiv{2, wd::DivExtra{7, 8, 9}}});
  page.nodes.push_back(tools::tw::ret(1));
  page.nodes.push_back(WdNode{0, std::nullopt, wd::OpeIndent{}});
  page.nodes.push_back(WdNode{0, std::nullopt, wd::OpeUndent{}});
  page.nodes.push_back(tools::tw::event("PAUSE"));
  // Versions 102 and up carry the expression as a name, and earlier ones as a built expression.
  // Both OpeVar nodes share it.
  qrx::NodeExpr expr = v >= 102 ? qrx::NodeExpr(std::string("var")) : qrx::NodeExpr(tools::qx::int_e(3));
  page.nodes.push_back(WdNode{0, std::nullopt, wd::OpeVar{true, 1, 11, ref(1), expr}});
  page.nodes.push_back(WdNode{0, std::nullopt, wd::OpeVar{false, 0, std::nullopt, std::nullopt, expr}});
  // OpeAlign is added only below 105, in line with the versions that have it.
  if (v < 105) page.nodes.push_back(WdNode{0, std::nullopt, wd::OpeAlign{2}});
  page.nodes.push_back(WdNode{0, std::nullopt, qrx::Box<wd::Img>(wd::Img{ref(3), 30, "img/a", 1, "mask",
                                                                         wd::ImgExtra{{1, 2, 3, 4}, "x"}})});
  // The page is passed through canonical_tp_word, and that result is what the test compares with
  // the page parsed back from its block.
  return tools::canonical_tp_word(std::move(page));
}

TEST(SaveTpWord, PagesFromCompiledScripts) {
  // The versions sit on both sides of the 101/102 expression change and the 104/105 reference
  // change, plus the low values 1 and 99.
  for (const std::uint32_t v : {1u, 99u, 100u, 101u, 102u, 103u, 104u, 105u}) {
    const TpWord page = compiled_page(v);
    // The page is turned into a compiled block and parsed back with Shift_JIS decoding. The parsed
    // page must equal the original before it goes through every JSON road.
    auto read = qrx::parse_tp_word_stream(tools::tp_word_block(page), base::TextEncoding::ShiftJis);
    ASSERT_TRUE(read) << v;
    EXPECT_EQ(*read, page) << v;
    expect_round_trip(*read);
  }
  // Japanese text as a compiled script gives it.
  const TpWord sjis = tools::tw::sjis_page("\x82\xa0\x82\xa2\nA", 105);
  auto read = qrx::parse_tp_word_stream(tools::tp_word_block(sjis), base::TextEncoding::ShiftJis);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, sjis);
  expect_round_trip(*read);
}

// Host-road text against an outside writer: each line of the input file is a page as the script
// road writes it, and the same line of the expected file is what Python's json.dumps(...,
// sort_keys=True, separators=(",", ":"), ensure_ascii=False) printed for it (pages without
// floats, which Python prints its own way).
TEST(SaveTpWord, HostTextMatchesSortedOutsideWriter) {
  // BRV_VM_TEST_DATA must name the test data folder, which holds the two files read here.
  const auto dir = std::filesystem::path(BRV_VM_TEST_DATA) / "tp_word";
  std::ifstream script_file(dir / "script_road.jsonl");
  std::ifstream sorted_file(dir / "sorted.jsonl");
  // Both files must open, or the test stops instead of passing with no lines checked.
  ASSERT_TRUE(script_file && sorted_file);
  std::string script;
  std::string sorted;
  int lines = 0;
  while (std::getline(script_file, script)) {
    // The sorted file must have a line for each script line. Extra lines at its end are not
    // checked.
    ASSERT_TRUE(std::getline(sorted_file, sorted));
    auto page = whole(read_tp_word_json, script);
    ASSERT_TRUE(page) << script << ": " << page.error().message();
    // Reading a line and writing it again on the script road must reproduce the line byte for
    // byte.
    EXPECT_EQ(script_text(*page), script);
    EXPECT_EQ(host_text(*page), sorted);
    // The sorted text is read back on the value road and must give the same page as the script
    // line it came from.
    auto back = valued(tp_word_from_json_value, sorted);
    ASSERT_TRUE(back) << sorted;
    EXPECT_EQ(*back, *page);
    ++lines;
  }
  // At least 20 pairs must be compared, so an empty or cut-short data file cannot pass unnoticed.
  EXPECT_GE(lines, 20);
}

}  // namespace
}  // namespace brv::vm
