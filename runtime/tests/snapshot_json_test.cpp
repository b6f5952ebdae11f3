// Runtime snapshot JSON: exact written texts, the reader's errors with their positions, the
// member kinds of the array form, surfaces, and random snapshots read back to the same text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/runtime/snapshot.h"
#include "brenvoria/test_support/temp_dir.h"

namespace brv::runtime {
namespace {

using render::TransitionKind;

// Fails the test on a write error and shows its text, but still returns whatever was written so
// callers can compare it.
std::string write(const HostSnapshot& h) {
  std::string out;
  auto ok = h.write_json(out);
  EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().text);
  return out;
}

std::string state_text(const ComponentState& s) {
  std::string out;
  write_component_state_json(s, out);
  return out;
}

// The error text with its position, as "text @line:column".
template <class T>
std::string outcome(const std::expected<T, base::JsonError>& r) {
  // Success collapses to "ok", so case tables can hold successes and failures as a single expected
  // string.
  if (r) return "ok";
  return fmt::format("{} @{}:{}", r.error().text, r.error().line, r.error().column);
}

std::string read_error(std::string_view text) { return outcome(HostSnapshot::read_json(text)); }

// A snapshot text holding one component written as `state` under key "a".
std::string with_state(std::string_view state) {
  // The doubled braces are fmt escapes. cabinet_saved_parents and active_transition are left out
  // because the reader defaults them. Every column reported in ReaderErrors for a with_state case
  // counts from the start of this text, so changing it shifts those numbers.
  return fmt::format(R"({{"components":{{"components":{{"a":{}}}}},"sys_vars":{{}},"save_slots":{{}},"motions":[],"now_ms":0,"prng_state":0}})",
                     state);
}

// The reader accepts a component either as an object or in its array form.
std::expected<ComponentState, base::JsonError> read_state(std::string_view text) {
  base::JsonTextReader r(text);
  return read_component_state_json(r);
}

// An empty snapshot writes every top-level member in a fixed order, including next_order, the
// empty cabinet map and a null transition.
TEST(SnapshotJson, ExactTexts) {
  HostSnapshot empty;
  empty.prng_state = 42;
  EXPECT_EQ(write(empty),
            R"({"components":{"components":{},"next_order":0},"sys_vars":{},"save_slots":{},"motions":[],)"
            R"("cabinet_saved_parents":{},"active_transition":null,"now_ms":0,"prng_state":42})");

  const std::string button = state_text(ComponentState::make(ComponentKind::Id::Button, "b1"));
  // Only the leading members, the trailing pair and font_size are pinned, so adding members in the
  // middle does not break this check.
  EXPECT_TRUE(button.starts_with(
      R"({"name":"b1","class":"Button","parent":null,"visible":true,"enabled":true,"x":0.0,"y":0.0,"width":0,)"
      R"("height":0,"raw_width":0,"raw_height":0,"orig_width":0,)"))
      << button;
  EXPECT_TRUE(button.ends_with(R"("row_count":0,"top_index":0})")) << button;
  EXPECT_NE(button.find(R"("font_size":22.0,)"), std::string::npos);

  // A unit variant is written as a bare string ("Fade") and a variant with one unnamed field as
  // {"Wipe":"Left"}. Struct variants nest an object, and Grid writes its absent orientation as
  // null.
  const std::pair<TransitionKind::Variant, std::string_view> kinds[] = {
      {TransitionKind::Blinds{render::Orientation::Horizontal, 12},
       R"({"Blinds":{"orientation":"Horizontal","bands":12}})"},
      {TransitionKind::Grid{32, std::nullopt}, R"({"Grid":{"cell_size":32,"orientation":null}})"},
      {TransitionKind::Wipe{render::Direction::Left}, R"({"Wipe":"Left"})"},
      {TransitionKind::Fade{}, R"("Fade")"},
      {TransitionKind::Fan{true}, R"({"Fan":{"double":true}})"},
      {TransitionKind::FadeColor{{1, 2, 3, 4}}, R"({"FadeColor":{"r":1,"g":2,"b":3,"a":4}})"},
      {TransitionKind::RuleMask{0.08f, false}, R"({"RuleMask":{"feather":0.08,"invert":false}})"},
  };
  for (const auto& [value, text] : kinds) {
    std::string out;
    write_transition_kind_json(TransitionKind{value}, out);
    EXPECT_EQ(out, text);
    // Each exact text must also read back to the same variant, so writer and reader stay in step.
    base::JsonTextReader r(text);
    auto back = read_transition_kind_json(r);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->value, value) << text;
  }
}

// The 72 required leading members of a component in array form (positions 0 to 71).
std::string state_array(std::size_t count) {
  ComponentState s = ComponentState::make(ComponentKind::Id::Box, "a");
  s.nuq_bg_file = "x";  // so the defaults are seen to be applied, not left over
  std::string obj = state_text(s);
  // Turn the object into an array of its member values by reading it member by member.
  base::JsonTextReader r(obj);
  // begin_object must succeed before next_key can walk the members.
  EXPECT_TRUE(r.begin_object().has_value());
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    // The flag is true only for the first key, as the reader is told whether it is at the first
    // member.
    auto key = r.next_key(i == 0);
    EXPECT_TRUE(key.has_value() && key->has_value());
    auto v = r.read_value();
    EXPECT_TRUE(v.has_value());
    if (i > 0) out.push_back(',');
    // Each member's value is copied as it stands, so nested records stay in object form inside the
    // array.
    base::append_json(out, *v);
  }
  out.push_back(']');
  return out;
}

TEST(SnapshotJson, ComponentArrayForm) {
  // The 30 members after position 71 are absent here (102 - 72), so they take their defaults.
  auto full = read_state(state_array(72));
  ASSERT_TRUE(full.has_value()) << outcome(full);
  EXPECT_EQ(full->creation_order, 0u);
  // The source had nuq_bg_file "x", so its absence proves the default was applied rather than
  // carried over from the object.
  EXPECT_FALSE(full->nuq_bg_file.has_value());
  EXPECT_EQ(full->cinema_bg_color, (render::Color{255, 255, 255, 255}));
  EXPECT_EQ(full->text_delay, 256);
  EXPECT_FALSE(full->font_border_color.has_value());

  // The reported length is the position of the first required member left out, not the count
  // given. The column is that of the closing bracket, the last character of the text.
  EXPECT_EQ(outcome(read_state(state_array(71))),
            "invalid length 71, expected struct ComponentState with 102 elements @1:" +
                std::to_string(state_array(71).size()));
  // Positions 9 and 10 can be defaulted, so stopping after 9 members reports 11. Likewise position
  // 50 is defaultable, so 50 members report 51.
  EXPECT_EQ(outcome(read_state(state_array(9))).substr(0, 67),
            "invalid length 11, expected struct ComponentState with 102 elements");
  EXPECT_EQ(outcome(read_state(state_array(50))).substr(0, 67),
            "invalid length 51, expected struct ComponentState with 102 elements");
  EXPECT_TRUE(read_state(state_array(102)).has_value());
  std::string too_long = state_array(102);
  // Inserting ",0" before the closing bracket makes 103 elements, which the reader rejects as
  // trailing characters.
  too_long.insert(too_long.size() - 1, ",0");
  EXPECT_EQ(outcome(read_state(too_long)).substr(0, 19), "trailing characters");
}

// Replaces one member's value in a new Box's object text.
std::string box_with(std::string_view member, std::string_view value) {
  // Starts from the written Box and swaps one value in place. For example, ("x","null") replaces
  // the 0.0 after "x":.
  std::string s = state_text(ComponentState::make(ComponentKind::Id::Box, "a"));
  const std::string key = fmt::format("\"{}\":", member);
  const auto at = s.find(key) + key.size();
  std::size_t end = at;
  int depth = 0;
  // The value ends at a comma or closing bracket at depth 0, so nested arrays and objects are
  // replaced whole.
  for (; end < s.size(); ++end) {
    const char c = s[end];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  return s.replace(at, end - at, value);
}

// Each expectation carries the message and its 1-based line and column; every text here is one
// line.
TEST(SnapshotJson, ReaderErrors) {
  struct Case {
    std::string text;
    std::string_view expected;  // message " @line:column"
  };
  const std::string no_now =
      R"({"components":{"components":{}},"sys_vars":{},"save_slots":{},"motions":[],"prng_state":0})";
  // In array form, cabinet_saved_parents (position 4) and active_transition (position 5) can be
  // defaulted. Four or five elements therefore both report 6, and the column is that of the
  // closing bracket. Eight elements read and a ninth is trailing.
  const Case cases[] = {
      // The top-level array form: the position of the first required member missing; the
      // cabinet parents and the transition in progress are defaulted.
      {"[]", "invalid length 0, expected struct HostSnapshot with 8 elements @1:2"},
      {R"([{"components":{}}])", "invalid length 1, expected struct HostSnapshot with 8 elements @1:19"},
      {R"([{"components":{}},{}])", "invalid length 2, expected struct HostSnapshot with 8 elements @1:22"},
      {R"([{"components":{}},{},{}])", "invalid length 3, expected struct HostSnapshot with 8 elements @1:25"},
      {R"([{"components":{}},{},{},[]])", "invalid length 6, expected struct HostSnapshot with 8 elements @1:28"},
      {R"([{"components":{}},{},{},[],{},null])", "invalid length 6, expected struct HostSnapshot with 8 elements @1:36"},
      {R"([{"components":{}},{},{},[],{},null,1])", "invalid length 7, expected struct HostSnapshot with 8 elements @1:38"},
      {R"([{"components":{}},{},{},[],{},null,1,2])", "ok"},
      {R"([{"components":{}},{},{},[],{},null,1,2,3])", "trailing characters @1:41"},
      {R"({"components":{"components":{}},"components":{"components":{}}})", "duplicate field `components` @1:46"},
      {no_now, "missing field `now_ms` @1:90"},
      {" ", "EOF while parsing a value @1:1"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{"a":["",[]]}})",
       "invalid value: expected key to be a number in quotes @1:65"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{"3a":["",[]]}})", "expected `\"` @1:66"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{"3":["",[256]]}})",
       "invalid value: integer `256`, expected u8 @1:73"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{"3":["",[],1]}})", "trailing characters @1:72"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{"3":[""]}})",
       "invalid length 1, expected a tuple of size 2 @1:69"},
      {R"({"components":{"components":{},"next_order":-1}})", "invalid value: integer `-1`, expected u64 @1:47"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{},"motions":null})",
       "invalid type: null, expected a sequence @1:77"},
      {R"({"components":{"components":{}},"cabinet_saved_parents":null})", "invalid type: null, expected a map @1:61"},
      {with_state(box_with("brightness", "40000")), "invalid value: integer `40000`, expected i16 @1:422"},
      {with_state(box_with("halign", "256")), "invalid value: integer `256`, expected u8 @1:694"},
      {with_state(box_with("top_index", "-1")), "invalid value: integer `-1`, expected u64 @1:1822"},
      {with_state(box_with("class", R"("box")")),
       "unknown variant `box`, expected one of `Box`, `Image`, `Tile`, `Message`, `Button`, `Map`, `Gauge`, "
       "`Slider`, `Edit`, `Scroll`, `Timer`, `Sound`, `Movie`, `Cinema`, `PrevMenu`, `Text`, `CGLabel`, `Menu`, "
       "`Cabinet`, `Custom` @1:59"},
      {with_state(box_with("class", R"("Custom")")), "invalid type: unit variant, expected newtype variant @1:62"},
      {with_state(box_with("text_delay", "256,\"text_delay\":256")), "duplicate field `text_delay` @1:1566"},
      {with_state(box_with("tone", R"({"red":0,"green":0,"blue":0,"gray":0,"tint":[255,0],"invert":false})")),
       "invalid length 2, expected an array of length 3 @1:477"},
      {with_state(box_with("tone", R"({"red":0,"green":0,"blue":0,"gray":0,"tint":[1,2,3,4],"invert":false})")),
       "trailing characters @1:477"},
      {with_state(box_with("tone", R"({"red":0,"green":0,"blue":0,"gray":0,"tint":[256,0,0],"invert":false})")),
       "invalid value: integer `256`, expected u8 @1:474"},
      {with_state(box_with("menu_items", R"([["a",false,true,true,false]])")),
       "invalid length 5, expected struct MenuItemState with 6 elements @1:1265"},
      {with_state(box_with("map_regions", R"([["r"]])")), "invalid length 1, expected struct MapRegion with 3 elements @1:1227"},
      {with_state(box_with("x", "null")), "ok"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{},"motions":[],"active_transition":)"
       R"([{"width":0,"height":0,"data":[]},{"width":0,"height":0,"data":[]},null,"Fade",1]})",
       "invalid length 5, expected struct FlipTransition with 6 elements @1:177"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{},"motions":[],"active_transition":)"
       R"({"from":{"width":0,"height":0,"data":[]},"to":{"width":0,"height":0,"data":[]},"kind":{"Wipe":"up"},)"
       R"("duration_ms":1,"elapsed_ms":0}})",
       "unknown variant `up`, expected one of `Left`, `Right`, `Up`, `Down` @1:194"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{},"motions":[],"active_transition":)"
       R"({"from":{"width":0,"height":0,"data":[]},"to":{"width":0,"height":0,"data":[]},"kind":{"Grid":{"orientation":null}},)"
       R"("duration_ms":1,"elapsed_ms":0}})",
       "missing field `cell_size` @1:210"},
      {R"({"components":{"components":{}},"sys_vars":{},"save_slots":{},"motions":[],"active_transition":)"
       R"({"from":{"width":0,"height":0,"data":[]},"to":{"width":0,"height":0,"data":[]},"kind":{"Fade":null,"x":1},)"
       R"("duration_ms":1,"elapsed_ms":0}})",
       "expected value @1:194"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.text), c.expected) << c.text;
  }
}

// Save slot keys are quoted integers, negatives included, and the largest u64 reads exactly.
TEST(SnapshotJson, SlotsAndBoundaries) {
  auto h = HostSnapshot::read_json(
      R"({"components":[{"A ":[]}],"sys_vars":{},"save_slots":{"-3":["cap",[1,2]],"7":["",[]]},"motions":[],)"
      R"("now_ms":18446744073709551615,"prng_state":0})");
  ASSERT_FALSE(h.has_value());  // a component must be a record
  // Here "components" is the registry in array form: the name map {} followed by a defaulted
  // next_order.
  h = HostSnapshot::read_json(
      R"({"components":[{}],"sys_vars":{},"save_slots":{"7":["",[]],"-3":["cap",[1,2]]},"motions":[],)"
      R"("now_ms":18446744073709551615,"prng_state":0})");
  ASSERT_TRUE(h.has_value()) << outcome(h);
  EXPECT_EQ(h->now_ms, UINT64_MAX);
  ASSERT_EQ(h->save_slots.size(), 2u);
  EXPECT_EQ(h->save_slots.at(-3), (SaveSlotEntry{"cap", {1, 2}}));
  // Slots are written in numeric key order (-3 before 7) although the text listed 7 first.
  EXPECT_EQ(write(*h), R"({"components":{"components":{},"next_order":0},"sys_vars":{},)"
                       R"("save_slots":{"-3":["cap",[1,2]],"7":["",[]]},"motions":[],"cabinet_saved_parents":{},)"
                       R"("active_transition":null,"now_ms":18446744073709551615,"prng_state":0})");
}

TEST(SnapshotJson, FeatherKeepsItsBits) {
  base::JsonTextReader r(R"({"RuleMask":{"feather":0.08,"invert":true}})");
  auto k = read_transition_kind_json(r);
  ASSERT_TRUE(k.has_value());
  // 0.08 read as text must equal the f32 literal 0.08f bit for bit.
  EXPECT_EQ(std::get<TransitionKind::RuleMask>(k->value).feather, 0.08f);
  // One rounding from the decimal text to the nearest f32, never through a double.
  base::JsonTextReader near_half(R"({"RuleMask":[1.0000000596046447753906250000001,false]})");
  k = read_transition_kind_json(near_half);
  ASSERT_TRUE(k.has_value()) << outcome(k);
  EXPECT_EQ(std::get<TransitionKind::RuleMask>(k->value).feather, std::nextafter(1.0f, 2.0f));
  // A null feather reads as NaN instead of failing.
  base::JsonTextReader null_feather(R"({"RuleMask":{"feather":null,"invert":false}})");
  k = read_transition_kind_json(null_feather);
  ASSERT_TRUE(k.has_value()) << outcome(k);
  EXPECT_TRUE(std::isnan(std::get<TransitionKind::RuleMask>(k->value).feather));
}

TEST(SnapshotJson, Surfaces) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // Data must hold width times height times 4 bytes: 2 by 1 needs 8, so 4 fails. A 0 by 5 surface
  // with no data reads. 65536 by 65536 is refused before the data length is checked, and the array
  // form needs all three members.
  const Case cases[] = {
      {R"({"width":0,"height":5,"data":[]})", "ok"},
      {R"({"width":2,"height":1,"data":[1,2,3,4,5,6,7,8]})", "ok"},
      {R"({"width":2,"height":1,"data":[1,2,3,4]})",
       "surface pixel buffer length mismatch: expected 8 bytes, got 4 @1:39"},
      {R"({"width":65536,"height":65536,"data":[]})", "invalid surface dimensions 65536x65536 @1:40"},
      {R"([1,1])", "invalid length 2, expected struct RgbaSurface with 3 elements @1:5"},
  };
  for (const auto& c : cases) {
    base::JsonTextReader r(c.text);
    EXPECT_EQ(outcome(read_surface_json(r)), c.expected) << c.text;
  }
  // A rule wider than 16384 within the pixel limit reads, as the surface accepts it.
  const std::uint32_t w = 20000, hgt = 10;
  auto wide = render::RgbaSurface::from_pixels(w, hgt, std::vector<std::uint8_t>(std::size_t{w} * hgt * 4, 7));
  ASSERT_TRUE(wide.has_value());
  std::string text;
  write_surface_json(*wide, text);
  base::JsonTextReader r(text);
  auto back = read_surface_json(r);
  ASSERT_TRUE(back.has_value()) << outcome(back);
  EXPECT_EQ(back->width(), w);
}

TEST(SnapshotJson, WriterRefusesTooDeepValues) {
  vm::VmValue v = vm::VmValue::integer(1);
  // Seventy nested arrays around one integer go past the writer's depth limit.
  for (int i = 0; i < 70; ++i) v = vm::VmValue::array({v});
  HostSnapshot h;
  h.sys_vars.emplace("deep", v);
  std::string out = "x";
  auto r = h.write_json(out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "recursion limit exceeded");
  EXPECT_EQ(out, "x");
}

// ---- random snapshots ----

struct Randomiser {
  // The fixed seed 7 makes every run build the same snapshots, so a failure reproduces.
  std::mt19937_64 rng{7};
  // Draws uniformly from 0 to n-1, so u(2) is a coin and u(UINT64_MAX) stays one below the top
  // value.
  std::uint64_t u(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
  bool coin() { return u(2) == 1; }
  float f() { return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng); }
  std::string text() {
    // The pieces include a quote, a backslash, a newline, a control byte, a non-ASCII letter and a
    // slash, to exercise string escaping; a text holds 0 to 4 of them.
    static constexpr std::string_view kPieces[] = {"a", "\"", "\\", "\n", "\x01", "é", "/", " ", "Z"};
    std::string s;
    for (auto n = u(5); n > 0; --n) s += kPieces[u(std::size(kPieces))];
    return s;
  }
  std::optional<std::string> opt_text() { return coin() ? std::optional(text()) : std::nullopt; }
  render::Color color() { return {std::uint8_t(u(256)), std::uint8_t(u(256)), std::uint8_t(u(256)), std::uint8_t(u(256))}; }
  std::optional<render::Rect> rect() {
    if (coin()) return std::nullopt;
    // The width can reach 2^31 - 1, testing the full unsigned range beyond i32 positives.
    return render::Rect{std::int32_t(u(1000)) - 500, std::int32_t(u(1000)), std::uint32_t(u(1u << 31)), 3};
  }
  render::RgbaSurface surface() {
    // Each side is 0 to 2, so empty surfaces are generated too.
    const auto w = std::uint32_t(u(3)), hh = std::uint32_t(u(3));
    std::vector<std::uint8_t> px(std::size_t{w} * hh * 4);
    for (auto& b : px) b = std::uint8_t(u(256));
    return *render::RgbaSurface::from_pixels(w, hh, std::move(px));
  }
  TransitionKind transition(std::size_t i) {
    using TK = TransitionKind;
    // Direction and orientation are drawn before the switch for every index, so the random stream
    // advances the same way whichever variant is chosen.
    const auto dir = render::Direction(u(4));
    const auto ori = render::Orientation(u(2));
    switch (i) {
      case 0: return {TK::Instant{}};
      case 1: return {TK::Fade{}};
      case 2: return {TK::FadeColor{color()}};
      case 3: return {TK::Wipe{dir}};
      case 4: return {TK::Slide{dir}};
      case 5: return {TK::Blinds{ori, std::uint32_t(u(100))}};
      case 6: return {TK::Grid{std::uint32_t(u(100)), coin() ? std::optional(ori) : std::nullopt}};
      case 7: return {TK::Dither{}};
      case 8: return {TK::Flash{}};
      case 9: return {TK::Ripple{std::uint32_t(u(100))}};
      case 10: return {TK::RuleMask{f(), coin()}};
      case 11: return {TK::Mosaic{std::uint32_t(u(100))}};
      case 12: return {TK::Iris{coin()}};
      case 13: return {TK::Clockhand{}};
      case 14: return {TK::Fan{coin()}};
      // Index 15 and anything above it give RandomBlocks, so indices 0 to 15 cover all 16
      // variants.
      default: return {TK::RandomBlocks{std::uint32_t(u(100)), coin()}};
    }
  }
  ComponentState state(std::size_t kind) {
    // The last kind index builds a custom class with a random name, and every other index maps to
    // a built-in kind.
    ComponentState s = kind == ComponentKind::kCount - 1
                           ? ComponentState::make(ComponentKind::custom(text()), text())
                           : ComponentState::make(ComponentKind::Id(kind), text());
    s.parent = opt_text();
    s.x = f();
    s.scale_y = f();
    s.raw_width = std::int32_t(u(100000)) - 50000;
    s.explicit_blend = coin() ? std::optional(render::BlendMode(u(8))) : std::nullopt;
    // Spans -255 to 255.
    s.brightness = std::int16_t(std::int64_t(u(511)) - 255);
    s.tone.tint = coin() ? std::optional(render::Rgb{1, 2, 3}) : std::nullopt;
    s.tone.invert = coin();
    s.clip_rect = rect();
    s.src_rect = rect();
    s.source_path = opt_text();
    s.mask_path = opt_text();
    s.font_name = opt_text();
    s.color = color();
    s.widget_state = render::WidgetState(u(4));
    s.map_regions.push_back({text(), rect(), coin() ? std::optional(render::Rgb{9, 8, 7}) : std::nullopt});
    s.menu_items.push_back({text(), coin(), coin(), coin(), coin(), -1});
    s.extra_props.emplace(text(), vm::VmValue::str(text()));
    // Near-maximum u64 values test that large integers survive the text form.
    s.creation_order = u(UINT64_MAX);
    s.nuq_bg_file = opt_text();
    if (coin()) s.nuq_items.emplace_back().down_off_prev_repeat = true;
    s.cinema_bg_color = color();
    s.cinema_sources = {text()};
    s.font_border_color = coin() ? std::optional(color()) : std::nullopt;
    s.top_index = u(UINT64_MAX);
    return s;
  }
};

// Rewrites a written snapshot with every record in array form: the members' values in
// declaration order. Maps and enumeration variants ({"Name": data}) stay objects; script values
// (the `sys_vars` and `extra_props` maps) are copied as they stand.
enum class Form : std::uint8_t { Record, TopRecord, RecordMap, PlainMap, Verbatim };

Form member_form(std::string_view key, Form parent) {
  if (key == "sys_vars" || key == "extra_props") return Form::Verbatim;
  if (key == "save_slots" || key == "cabinet_saved_parents") return Form::PlainMap;
  // Under the root, "components" is the registry (name map plus next_order). Inside the registry,
  // "components" is the name-to-state map.
  if (key == "components" && parent != Form::TopRecord) return Form::RecordMap;
  return Form::Record;
}

void to_array_form(base::JsonTextReader& r, std::string& out, Form form) {
  const auto peek = r.peek();
  // Array elements are always treated as records, so tuples such as a save slot's pair convert
  // their inner objects too.
  if (peek == base::JsonPeek::Array) {
    ASSERT_TRUE(r.begin_array().has_value());
    out.push_back('[');
    for (bool first = true;; first = false) {
      auto more = r.next_element(first);
      ASSERT_TRUE(more.has_value());
      if (!*more) break;
      if (!first) out.push_back(',');
      to_array_form(r, out, Form::Record);
    }
    out.push_back(']');
    return;
  }
  // Scalars, and anything under a verbatim member, are read and re-emitted unchanged.
  if (peek != base::JsonPeek::Object || form == Form::Verbatim) {
    auto v = r.read_value();
    ASSERT_TRUE(v.has_value());
    base::append_json(out, *v);
    return;
  }
  ASSERT_TRUE(r.begin_object().has_value());
  const bool map = form == Form::RecordMap || form == Form::PlainMap;
  bool variant = false;
  for (bool first = true;; first = false) {
    auto key = r.next_key(first);
    ASSERT_TRUE(key.has_value());
    if (!key->has_value()) break;
    const std::string& name = **key;
    if (first) {
      // An object whose first key starts with an upper-case letter is taken as an enumeration
      // variant and keeps its key; record members in the written text begin in lower case.
      variant = !map && !name.empty() && name[0] >= 'A' && name[0] <= 'Z';
      out.push_back(map || variant ? '{' : '[');
    } else {
      out.push_back(',');
    }
    if (map || variant) {
      base::append_json_string(out, name);
      out.push_back(':');
    }
    // Values under a map key or variant name are records; members of a record take the form their
    // own key calls for.
    to_array_form(r, out, map || variant ? Form::Record : member_form(name, form));
  }
  out.push_back(map || variant ? '}' : ']');
}

std::string array_form(std::string_view text) {
  base::JsonTextReader r(text);
  std::string out;
  to_array_form(r, out, Form::TopRecord);
  return out;
}

// Forty rounds with every component kind. Rounds 0, 17 and 34 have no transition, and the others
// cycle round % 16 through all variants. Each snapshot must write the same text after reading, and
// its array form must read to the same text.
TEST(SnapshotJson, RandomSnapshotsReadBackToTheSameText) {
  Randomiser rnd;
  for (int round = 0; round < 40; ++round) {
    HostSnapshot h;
    for (std::size_t k = 0; k < ComponentKind::kCount; ++k) h.components.insert(rnd.state(k));
    h.components.next_order = rnd.u(1000);
    h.sys_vars.emplace(rnd.text(), vm::VmValue::flt(1.5));
    h.save_slots.emplace(std::int32_t(rnd.u(100)) - 50, SaveSlotEntry{rnd.text(), {0, 255}});
    h.motions.push_back({rnd.text(), rnd.text(), "x", 0.25, -1e300, 5, 6, 2});
    h.cabinet_saved_parents.emplace(rnd.text(), rnd.text());
    if (round % 17 != 0) {
      render::FlipTransition t;
      t.from = rnd.surface();
      t.to = rnd.surface();
      if (rnd.coin()) t.rule = rnd.surface();
      t.kind = rnd.transition(std::size_t(round) % 16);
      t.duration_ms = 100;
      h.active_transition = std::move(t);
    }
    h.now_ms = rnd.u(UINT64_MAX);
    h.prng_state = rnd.u(UINT64_MAX);
    const std::string text = write(h);
    auto back = HostSnapshot::read_json(text);
    ASSERT_TRUE(back.has_value()) << outcome(back);
    EXPECT_EQ(write(*back), text);
    EXPECT_EQ(back->active_transition, h.active_transition);
    EXPECT_EQ(back->motions, h.motions);
    // The same snapshot with every record as an array of its members reads back equal.
    const std::string arrays = array_form(text);
    // The root itself becomes an array, so the top-level array form is exercised.
    ASSERT_EQ(arrays.front(), '[');
    auto from_arrays = HostSnapshot::read_json(arrays);
    ASSERT_TRUE(from_arrays.has_value()) << outcome(from_arrays);
    EXPECT_EQ(write(*from_arrays), text);
  }
}

// Python's own JSON reader takes every written snapshot, with the members of every record in
// declaration order (an outside check of the text form).
TEST(SnapshotJson, PythonReadsWrittenSnapshots) {
  Randomiser rnd;
  HostSnapshot h;
  for (std::size_t k = 0; k < ComponentKind::kCount; ++k) h.components.insert(rnd.state(k));
  render::FlipTransition t;
  t.from = rnd.surface();
  t.kind = rnd.transition(6);
  h.active_transition = t;
  test_support::TempDir dir;
  // The snapshot is written to a temporary directory that the check script then reads.
  std::ofstream(dir / "snap.json") << write(h);
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "assert list(d)==['components','sys_vars','save_slots','motions','cabinet_saved_parents',"
      "'active_transition','now_ms','prng_state']\n"
      "assert list(d['components'])==['components','next_order']\n"
      "assert len(d['components']['components'])>0\n"
      "for c in d['components']['components'].values():\n"
      " k=list(c); assert len(k)==102 and k[:3]==['name','class','parent'] and k[-2:]==['row_count','top_index']\n"
      "assert list(d['active_transition'])==['from','to','rule','kind','duration_ms','elapsed_ms']\n";
  std::ofstream(dir / "check.py") << script;
  // The command exits 0 only if python3 runs and every assert passes; the paths are single-quoted
  // for the shell.
  const std::string cmd = fmt::format("python3 '{}' '{}'", (dir / "check.py").string(), (dir / "snap.json").string());
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(SnapshotJson, UnknownMembersAreReadOver) {
  // An unknown top-level member and an unknown registry member are skipped, nested contents
  // included.
  auto h = HostSnapshot::read_json(
      R"({"extra":{"a":[1,{"b":null}]},"components":{"components":{},"z":[[]]},"sys_vars":{},"save_slots":{},)"
      R"("motions":[],"now_ms":5,"prng_state":6})");
  ASSERT_TRUE(h.has_value()) << outcome(h);
  EXPECT_EQ(h->now_ms, 5u);
  // Members in reverse order, and a repeated member far from its first use.
  h = HostSnapshot::read_json(
      R"({"prng_state":6,"now_ms":5,"motions":[],"save_slots":{},"sys_vars":{},)"
      R"("components":{"next_order":3,"components":{}}})");
  ASSERT_TRUE(h.has_value()) << outcome(h);
  EXPECT_EQ(h->components.next_order, 3u);
  EXPECT_EQ(h->prng_state, 6u);
  // A repeat is caught even after other members: the second now_ms is rejected at column 51.
  EXPECT_EQ(read_error(R"({"now_ms":1,"sys_vars":{},"prng_state":2,"now_ms":1})"), "duplicate field `now_ms` @1:51");
}

}  // namespace
}  // namespace brv::runtime
