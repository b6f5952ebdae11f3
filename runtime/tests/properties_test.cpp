// Tests of component properties: canonical names, one row per row of the property table (set,
// the fields it leaves, and the value read back), blend-mode names, menu items and the visible
// menu rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/runtime/properties.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;
using render::BlendMode;
using render::Color;
using vm::VmValue;
using S = ComponentState;

// Short builders for VmValue, so the table rows stay one line each.
VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue F(double v) { return VmValue::flt(v); }
VmValue B(bool v) { return VmValue::boolean(v); }
VmValue T(const char* v) { return VmValue::str(v); }
// A float field widens to double on read, so 0.1f reads back as Fv(0.1f), not F(0.1).
VmValue Fv(float v) { return VmValue::flt(static_cast<double>(v)); }  // a field read back as Float

// 2^40 lies past both int32 and uint32, so rows that set it show where a field saturates or
// clamps.
constexpr std::int64_t kBig = std::int64_t{1} << 40;

TEST(CanonicalPropertyName, Forms) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"PR_LEFT", "left"},  {"pr_left", "left"}, {" Left ", "left"}, {"left", "left"}, {"3", "left"},
      {"+3", "left"},       {"0003", "left"},    {"+0", "name"},     {"172", "paddingright"},
      {"173", "173"},       {"-3", "-3"},        {"65535", "65535"}, {"65536", "65536"}, {"+-3", "+-3"},
      {"++3", "++3"},       {"+173", "+173"},    {"+", "+"},         {"-", "-"},         {"PR_", ""},
      {"pr", "pr"},         {"", ""},            {" \t\xe3\x80\x80", ""}, {"PR_PR_X", "pr_x"},
      {"\xc3\x89L\xc3\x89", "\xc3\x89l\xc3\x89"},  // only ASCII letters fold
  };
  // Names are trimmed, lose one leading PR_ in any case (PR_PR_X keeps pr_x), and fold ASCII
  // letters. A decimal id with at most one + sign and any leading zeros maps to its table name, so
  // +0 gives name and 172 gives paddingright, while 173, +173, 65536, negatives and doubled signs
  // stay text. An all-blank input, the multibyte bytes included, trims to empty.
  for (const auto& c : cases) EXPECT_EQ(canonical_property_name(c.in), c.want) << c.in;
}

// Ties the numeric form to the qrx property table: for each id below kPropertyIdCount, its decimal
// text must canonicalise to the table name with the PR_ prefix removed and lowercased.
TEST(CanonicalPropertyName, EveryPropertyIdGivesItsTableName) {
  for (std::uint16_t id = 0; id < qrx::kPropertyIdCount; ++id) {
    std::string want(qrx::qrx_property_name(id));
    // ASSERT stops at the first name lacking the prefix, since substr(3) would then cut into the
    // name itself.
    ASSERT_TRUE(want.starts_with("PR_")) << want;
    want = base::to_ascii_lower(want.substr(3));
    EXPECT_EQ(canonical_property_name(std::to_string(id)), want);
  }
}

// One table row: the kind and the setup give the state, prop and value go to set_prop, check
// inspects the fields, and get names what is read back to compare with want.
struct Row {
  const char* what;
  Id kind;
  void (*setup)(S&);  // may be null
  const char* prop;
  VmValue value;
  void (*check)(const S&);  // the fields after the set
  const char* get;          // the property read back; null: the one set
  // Compared by VmValue equality, so the type matters: x set from I(12) reads back as F(12).
  VmValue want;
};

// No-op setup for rows that start from a fresh state.
void none(S&) {}

// Every row of the property table, its aliases and the edge cases that matter.
const std::vector<Row>& rows() {
  // Built once on first call and returned by reference. The angle rows show the stored step
  // wrapping modulo 256 (-1 to 255, -300 to 212, 256 to 0), with a stored 255 reading back as 0.
  // The zoom rows store the value divided by 256 as the scale (512 gives 2) and read the scale
  // times 256, rounded half away from zero, so -0.001953125 reads as -1.
  static const std::vector<Row> table = {
      {"x", Id::Box, none, "x", I(12), [](const S& s) { EXPECT_EQ(s.x, 12.0f); }, nullptr, F(12)},
      {"left alias", Id::Box, none, "Left", F(0.1), [](const S& s) { EXPECT_EQ(s.x, 0.1f); }, "x", Fv(0.1f)},
      {"y", Id::Box, none, "top", T("7.5"), [](const S& s) { EXPECT_EQ(s.y, 7.5f); }, "y", F(7.5)},
      {"f64 beyond f32 is infinite", Id::Box, none, "y", F(1e300),
       [](const S& s) { EXPECT_EQ(s.y, std::numeric_limits<float>::infinity()); }, nullptr,
       F(std::numeric_limits<double>::infinity())},
      {"width negative", Id::Box, none, "width", I(-20),
       [](const S& s) {
         // A negative width is kept raw, so it reads back as -20, while width clamps to 0 and the
         // size is not explicit.
         EXPECT_EQ(s.raw_width, -20);
         EXPECT_EQ(s.width, 0u);
         EXPECT_FALSE(s.explicit_width);
       },
       nullptr, I(-20)},
      {"width above the bound", Id::Box, none, "w", I(100000),
       [](const S& s) {
         // 100000 clamps to 16384 in both fields, and a positive width counts as explicit.
         EXPECT_EQ(s.raw_width, 16384);
         EXPECT_EQ(s.width, 16384u);
         EXPECT_TRUE(s.explicit_width);
       },
       "width", I(16384)},
      {"width far below", Id::Message, none, "width", I(-kBig),
       [](const S& s) {
         // -2^40 clamps raw_width to -65536, so across these rows the raw width spans -65536 to
         // 16384.
         EXPECT_EQ(s.raw_width, -65536);
         EXPECT_EQ(s.width, 0u);
       },
       nullptr, I(-65536)},
      {"height", Id::Box, none, "h", I(50),
       [](const S& s) {
         // Setting the height marks only the height explicit.
         EXPECT_EQ(s.raw_height, 50);
         EXPECT_EQ(s.height, 50u);
         EXPECT_TRUE(s.explicit_height);
         EXPECT_FALSE(s.explicit_width);
       },
       "height", I(50)},
      {"height zero is not explicit", Id::Message, none, "height", I(0),
       [](const S& s) {
         // Zero is not explicit, as with the negative width above.
         EXPECT_EQ(s.height, 0u);
         EXPECT_FALSE(s.explicit_height);
       },
       nullptr, I(0)},
      {"priority saturates", Id::Box, none, "z", I(kBig),
       [](const S& s) { EXPECT_EQ(s.priority, std::numeric_limits<std::int32_t>::max()); }, "priority",
       I(2147483647)},
      {"zorder", Id::Box, none, "zorder", I(-5), [](const S& s) { EXPECT_EQ(s.priority, -5); }, nullptr, I(-5)},
      {"anchor x", Id::Box, none, "centerx", I(3), [](const S& s) { EXPECT_EQ(s.anchor_x, 3.0f); }, "ox", F(3)},
      {"anchor x aliases", Id::Box, none, "offsetx", I(4), [](const S& s) { EXPECT_EQ(s.anchor_x, 4.0f); }, "anchorx",
       F(4)},
      {"anchor y", Id::Box, none, "anchory", I(5), [](const S& s) { EXPECT_EQ(s.anchor_y, 5.0f); }, "offsety", F(5)},
      {"anchor y aliases", Id::Box, none, "oy", I(6), [](const S& s) { EXPECT_EQ(s.anchor_y, 6.0f); }, "centery", F(6)},
      {"plus x", Id::Box, none, "plusx", I(-2), [](const S& s) { EXPECT_EQ(s.plus_x, -2.0f); }, nullptr, F(-2)},
      {"plus y", Id::Box, none, "plusy", I(2), [](const S& s) { EXPECT_EQ(s.plus_y, 2.0f); }, nullptr, F(2)},
      {"value", Id::Gauge, none, "pos", I(40), [](const S& s) { EXPECT_EQ(s.value, 40.0f); }, "value", F(40)},
      {"position", Id::Gauge, none, "position", I(41), [](const S& s) { EXPECT_EQ(s.value, 41.0f); }, "pos", F(41)},
      {"min", Id::Gauge, none, "min", I(-10), [](const S& s) { EXPECT_EQ(s.min_value, -10.0f); }, nullptr, F(-10)},
      {"max", Id::Gauge, none, "max", I(10), [](const S& s) { EXPECT_EQ(s.max_value, 10.0f); }, nullptr, F(10)},
      {"page size", Id::Scroll, none, "pagesize", I(8), [](const S& s) { EXPECT_EQ(s.page_size, 8.0f); }, nullptr, F(8)},
      {"pan clamps", Id::Sound, none, "pan", I(5000), [](const S& s) { EXPECT_EQ(s.pan, 1000.0f); }, nullptr, F(1000)},
      {"balance clamps", Id::Sound, none, "balance", F(-2000.5), [](const S& s) { EXPECT_EQ(s.pan, -1000.0f); },
       "pan", F(-1000)},
      {"volume clamps low", Id::Sound, none, "volume", I(-1), [](const S& s) { EXPECT_EQ(s.volume, 0.0f); }, nullptr,
       F(0)},
      {"volume clamps high", Id::Sound, none, "volume", I(1500), [](const S& s) { EXPECT_EQ(s.volume, 1000.0f); },
       nullptr, F(1000)},
      {"alpha clamps", Id::Box, none, "alpha", I(600), [](const S& s) { EXPECT_EQ(s.raw_alpha, 511); }, nullptr,
       I(511)},
      {"opacity clamps", Id::Box, none, "opacity", I(-3), [](const S& s) { EXPECT_EQ(s.raw_alpha, 0); }, "alpha",
       I(0)},
      {"zoom x", Id::Box, none, "zoomx", I(512), [](const S& s) { EXPECT_EQ(s.scale_x, 2.0f); }, nullptr, I(512)},
      {"zoom y", Id::Box, none, "zoomy", I(1), [](const S& s) { EXPECT_EQ(s.scale_y, 0.00390625f); }, nullptr, I(1)},
      {"zoom read rounds half away", Id::Box, none, "scaley", F(-0.001953125),
       [](const S& s) { EXPECT_EQ(s.scale_y, -0.001953125f); }, "zoomy", I(-1)},
      {"scale x reads through zoom", Id::Box, none, "scalex", I(2), [](const S& s) { EXPECT_EQ(s.scale_x, 2.0f); },
       "zoomx", I(512)},
      {"float zoom aliases", Id::Box, none, "floatzoomx", F(0.5), [](const S& s) { EXPECT_EQ(s.scale_x, 0.5f); },
       "scalex", F(0.5)},
      {"float zoom y", Id::Box, none, "floatzoomy", F(1.5), [](const S& s) { EXPECT_EQ(s.scale_y, 1.5f); }, "scaley",
       F(1.5)},
      {"angle 255 is one turn", Id::Box, none, "angle", I(255),
       [](const S& s) { EXPECT_EQ(s.rotation_rad, 255.0f * 0.024639944f); }, nullptr, I(0)},
      {"angle -1 wraps", Id::Box, none, "angle", I(-1),
       [](const S& s) { EXPECT_EQ(s.rotation_rad, 255.0f * 0.024639944f); }, nullptr, I(0)},
      {"angle 256 is zero", Id::Box, none, "angle", I(256), [](const S& s) { EXPECT_EQ(s.rotation_rad, 0.0f); },
       nullptr, I(0)},
      {"angle quarter", Id::Box, none, "angle", I(64),
       [](const S& s) { EXPECT_EQ(s.rotation_rad, 64.0f * 0.024639944f); }, nullptr, I(64)},
      {"angle -300", Id::Box, none, "angle", I(-300),
       [](const S& s) { EXPECT_EQ(s.rotation_rad, 212.0f * 0.024639944f); }, nullptr, I(212)},
      {"rotation", Id::Box, none, "rotate", F(1.5), [](const S& s) { EXPECT_EQ(s.rotation_rad, 1.5f); }, "rotation",
       F(1.5)},
      {"rotation read as angle", Id::Box, none, "floatangle", F(-1.5707964),
       [](const S& s) { EXPECT_EQ(s.rotation_rad, -1.5707964f); }, "angle", I(191)},
      {"flip x", Id::Box, none, "mirror", T("true"), [](const S& s) { EXPECT_TRUE(s.flip_x); }, "flipx", B(true)},
      {"flip x alias", Id::Box, none, "fliph", I(1), [](const S& s) { EXPECT_TRUE(s.flip_x); }, "mirror", B(true)},
      {"flip y", Id::Box, none, "flipv", I(2), [](const S& s) { EXPECT_TRUE(s.flip_y); }, "flipy", B(true)},
      {"blend name", Id::Box, none, "blend", T(" COPY "),
       [](const S& s) { EXPECT_EQ(s.explicit_blend, BlendMode::Opaque); }, nullptr, T("Opaque")},
      {"blend number", Id::Box, none, "blendmode", I(3),
       [](const S& s) { EXPECT_EQ(s.explicit_blend, BlendMode::Multiply); }, "blend", T("Multiply")},
      {"blend number out of range", Id::Box, [](S& s) { s.raw_alpha = 300; }, "blend", I(9),
       [](const S& s) { EXPECT_EQ(s.explicit_blend, BlendMode::Normal); }, nullptr, T("Normal")},
      {"blend float is a text", Id::Box, none, "blend", F(3.0),
       [](const S& s) { EXPECT_EQ(s.explicit_blend, BlendMode::Normal); }, nullptr, T("Normal")},
      {"blend unset above 255 reads Add", Id::Box, [](S& s) { s.raw_alpha = 300; }, "x", I(0),
       [](const S& s) { EXPECT_FALSE(s.explicit_blend); }, "blend", T("Add")},
      {"color -1 clears", Id::Box, [](S& s) { s.bg_color = Color{1, 2, 3, 4}; }, "color", I(-1),
       [](const S& s) { EXPECT_EQ(s.bg_color, (Color{0, 0, 0, 0})); }, nullptr, I(-1)},
      {"color red", Id::Box, none, "color", I(255), [](const S& s) { EXPECT_EQ(s.bg_color, (Color{255, 0, 0, 255})); },
       nullptr, I(255)},
      {"color bytes", Id::Box, none, "color", I(0x7F123456),
       [](const S& s) { EXPECT_EQ(s.bg_color, (Color{0x56, 0x34, 0x12, 255})); }, nullptr, I(0x123456)},
      {"font colour negative changes nothing", Id::Text, none, "fontcolor", I(-5),
       [](const S& s) { EXPECT_EQ(s.color, (Color{255, 255, 255, 255})); }, nullptr, I(0xFFFFFF)},
      {"font colour", Id::Text, none, "fontcolor", I(0x00FF00),
       [](const S& s) { EXPECT_EQ(s.color, (Color{0, 255, 0, 255})); }, nullptr, I(0x00FF00)},
      {"border colour is not readable", Id::Text, none, "fontbordercolor", I(0x0000FF),
       [](const S& s) { EXPECT_EQ(s.font_border_color, (Color{255, 0, 0, 255})); }, nullptr, VmValue()},
      {"border colour negative", Id::Text, [](S& s) { s.font_border_color = Color{1, 1, 1, 1}; }, "fontbordercolor",
       I(-1), [](const S& s) { EXPECT_FALSE(s.font_border_color); }, nullptr, VmValue()},
      {"shadow colour", Id::Text, none, "fontshadowcolor", I(0x010203),
       [](const S& s) { EXPECT_EQ(s.font_shadow_color, (Color{3, 2, 1, 255})); }, nullptr, VmValue()},
      {"border clamps, not readable", Id::Text, none, "fontborder", I(20),
       [](const S& s) {
         // 20 clamps to 8; the value goes only to the field, not to extra_props, and get reads
         // Null for it.
         EXPECT_EQ(s.font_border, 8);
         EXPECT_TRUE(s.extra_props.empty());
       },
       nullptr, VmValue()},
      {"shadow clamps", Id::Text, none, "fontshadow", I(-1), [](const S& s) { EXPECT_EQ(s.font_shadow, 0); }, nullptr,
       VmValue()},
      {"font name", Id::Text, none, "font", T("Serif"), [](const S& s) { EXPECT_EQ(s.font_name, "Serif"); },
       "fontname", T("Serif")},
      {"font name empty is absent", Id::Text, [](S& s) { s.font_name = "x"; }, "fontname", T(""),
       [](const S& s) { EXPECT_FALSE(s.font_name); }, nullptr, T("")},
      {"font size clamps low", Id::Text, none, "fontsize", I(3), [](const S& s) { EXPECT_EQ(s.font_size, 6.0f); },
       nullptr, F(6)},
      {"font height clamps high", Id::Text, none, "fontheight", I(300),
       [](const S& s) { EXPECT_EQ(s.font_size, 256.0f); }, "fontsize", F(256)},
      {"font style low byte", Id::Text, none, "fontstyle", I(0x1FF), [](const S& s) { EXPECT_EQ(s.font_style, 0xFF); },
       nullptr, I(0xFF)},
      {"font style negative", Id::Text, none, "fontstyle", I(-3), [](const S& s) { EXPECT_EQ(s.font_style, 0); },
       nullptr, I(0)},
      {"caption of a menu", Id::Menu, none, "caption", T("A\r\n\r\nB\n"),
       [](const S& s) {
         // A Menu caption splits into items, dropping the empty line and the trailing newline;
         // text reads back the whole text as given.
         ASSERT_EQ(s.menu_items.size(), 2u);
         EXPECT_EQ(s.menu_items[0].caption, "A");
         EXPECT_EQ(s.menu_items[1].caption, "B");
       },
       "text", T("A\r\n\r\nB\n")},
      {"text of a box", Id::Box, [](S& s) { s.tpword_chunks.emplace_back(); }, "text", I(12),
       [](const S& s) {
         // On a Box the integer becomes the text "12", the chunk added in setup is cleared, and no
         // menu items are made.
         EXPECT_EQ(s.text, "12");
         EXPECT_TRUE(s.tpword_chunks.empty());
         EXPECT_TRUE(s.menu_items.empty());
       },
       "caption", T("12")},
      {"parent", Id::Box, none, "parent", T(" p "), [](const S& s) { EXPECT_EQ(s.parent, " p "); }, nullptr, T(" p ")},
      {"parent empty is absent", Id::Box, [](S& s) { s.parent = "p"; }, "parent", T(""),
       [](const S& s) { EXPECT_FALSE(s.parent); }, nullptr, T("")},
      {"source ignores a bool", Id::Image, [](S& s) { s.source_path = "a.png"; }, "source", B(false),
       [](const S& s) { EXPECT_EQ(s.source_path, "a.png"); }, "file", T("a.png")},
      {"source empty is absent", Id::Image, [](S& s) { s.source_path = "a.png"; }, "source", T(""),
       [](const S& s) { EXPECT_FALSE(s.source_path); }, nullptr, T("")},
      {"source aliases", Id::Image, none, "filename", T("b.png"), [](const S& s) { EXPECT_EQ(s.source_path, "b.png"); },
       "image", T("b.png")},
      {"mask", Id::Map, none, "maskfile", T("m.png"), [](const S& s) { EXPECT_EQ(s.mask_path, "m.png"); }, "mapsource",
       T("m.png")},
      {"mask ignores a bool", Id::Map, none, "mask", B(true), [](const S& s) { EXPECT_FALSE(s.mask_path); }, nullptr,
       T("")},
      {"hover source", Id::Button, none, "hoversource", T("h"), [](const S& s) { EXPECT_EQ(s.hover_source, "h"); },
       nullptr, T("h")},
      {"pressed source", Id::Button, none, "pressedsource", T("p"),
       [](const S& s) { EXPECT_EQ(s.pressed_source, "p"); }, nullptr, T("p")},
      {"clicked source", Id::Button, none, "clickedsource", T("c"),
       [](const S& s) { EXPECT_EQ(s.clicked_source, "c"); }, nullptr, T("c")},
      {"cursor", Id::Button, none, "cursor", T("hand"), [](const S& s) { EXPECT_EQ(s.cursor, "hand"); }, nullptr,
       T("hand")},
      {"map text", Id::Map, none, "maptext", T("a,b"), [](const S& s) { EXPECT_EQ(s.map_text, "a,b"); }, nullptr,
       T("a,b")},
      {"loop", Id::Sound, none, "repeat", I(1), [](const S& s) { EXPECT_TRUE(s.looped); }, "loop", B(true)},
      {"interval negative", Id::Timer, none, "delay", I(-5), [](const S& s) { EXPECT_EQ(s.interval_ms, 0u); },
       "interval", I(0)},
      {"interval saturates", Id::Timer, none, "interval", I(kBig),
       [](const S& s) { EXPECT_EQ(s.interval_ms, std::numeric_limits<std::uint32_t>::max()); }, "delay",
       I(4294967295)},
      {"halign clamps", Id::Text, none, "halign", I(5), [](const S& s) { EXPECT_EQ(s.halign, 2); }, nullptr, I(2)},
      {"paused stops playing", Id::Sound, [](S& s) { s.playing = true; }, "paused", B(true),
       [](const S& s) {
         // Pausing also stops playback; unpausing in the next row leaves playing alone.
         EXPECT_TRUE(s.paused);
         EXPECT_FALSE(s.playing);
       },
       nullptr, B(true)},
      {"unpaused leaves playing", Id::Sound, [](S& s) { s.playing = true; }, "paused", B(false),
       [](const S& s) { EXPECT_TRUE(s.playing); }, "playing", B(true)},
      {"playing", Id::Movie, none, "playing", B(true), [](const S& s) { EXPECT_TRUE(s.playing); }, nullptr, B(true)},
      {"visible", Id::Box, none, "visible", I(0), [](const S& s) { EXPECT_FALSE(s.visible); }, nullptr, B(false)},
      {"enabled", Id::Box, none, "enabled", T("FALSE"), [](const S& s) { EXPECT_FALSE(s.enabled); }, nullptr,
       B(false)},
      {"reverse", Id::Gauge, none, "reverse", B(true), [](const S& s) { EXPECT_TRUE(s.reverse); }, nullptr, B(true)},
      {"selected", Id::Button, none, "selected", B(true), [](const S& s) { EXPECT_TRUE(s.selected); }, nullptr,
       B(true)},
      {"pos zoomed", Id::Box, none, "poszoomed", B(true), [](const S& s) { EXPECT_TRUE(s.pos_zoomed); }, nullptr,
       B(true)},
      {"auto scrap", Id::Timer, none, "autoscrap", B(true), [](const S& s) { EXPECT_TRUE(s.auto_scrap); }, nullptr,
       B(true)},
      {"right-click scrap", Id::Menu, none, "rclickscrap", B(true), [](const S& s) { EXPECT_TRUE(s.rclick_scrap); },
       nullptr, B(true)},
      {"capture link", Id::Message, none, "capturelink", B(true), [](const S& s) { EXPECT_TRUE(s.capture_link); },
       nullptr, B(true)},
      {"text paused", Id::Message, none, "textpaused", B(true), [](const S& s) { EXPECT_TRUE(s.text_paused); },
       nullptr, B(true)},
      {"focus", Id::Edit, none, "focus", B(true), [](const S& s) { EXPECT_TRUE(s.focused); }, "focused", B(true)},
      {"vertical", Id::Slider, none, "orientation", B(true), [](const S& s) { EXPECT_TRUE(s.vertical); }, "vertical",
       B(true)},
      {"clip width alone gives no rect", Id::Box, none, "clipwidth", I(10),
       [](const S& s) {
         // A clip rect needs both sizes non-zero, the invariant checked after every row.
         EXPECT_EQ(s.clip_width, 10u);
         EXPECT_FALSE(s.clip_rect);
       },
       nullptr, I(10)},
      {"clip rect once both sizes are set", Id::Box,
       [](S& s) {
         // Left, top and width are set beforehand, so setting the height completes the rect {-4,
         // 6, 10, 5}.
         s.clip_left = -4;
         s.clip_top = 6;
         s.clip_width = 10;
       },
       "clipheight", I(5), [](const S& s) { EXPECT_EQ(s.clip_rect, (render::Rect{-4, 6, 10, 5})); }, nullptr, I(5)},
      {"clip left moves the rect", Id::Box,
       [](S& s) {
         // -2^40 saturates clip_left to INT32_MIN, and the rect takes the new left.
         s.clip_width = 3;
         s.clip_height = 4;
       },
       "clipleft", I(-kBig), [](const S& s) { EXPECT_EQ(s.clip_rect, (render::Rect{INT32_MIN, 0, 3, 4})); }, nullptr,
       I(INT32_MIN)},
      {"clip top", Id::Box, none, "cliptop", I(9), [](const S& s) { EXPECT_EQ(s.clip_top, 9); }, nullptr, I(9)},
      {"clip size zero removes the rect", Id::Box,
       [](S& s) {
         // Starts with a full rect, so the set below must remove it.
         s.clip_width = 3;
         s.clip_height = 4;
         s.clip_rect = render::Rect{0, 0, 3, 4};
       },
       "clipwidth", I(-7),
       [](const S& s) {
         // -7 clamps to 0 and the zero size drops the rect; the read-back gives 0.
         EXPECT_EQ(s.clip_width, 0u);
         EXPECT_FALSE(s.clip_rect);
       },
       nullptr, I(0)},
      {"tone red", Id::Image, none, "tonered", I(-300), [](const S& s) { EXPECT_EQ(s.tone.red, -255); }, nullptr,
       I(-255)},
      {"tone green", Id::Image, none, "tonegreen", I(12), [](const S& s) { EXPECT_EQ(s.tone.green, 12); }, nullptr,
       I(12)},
      {"tone blue", Id::Image, none, "toneblue", I(999), [](const S& s) { EXPECT_EQ(s.tone.blue, 255); }, nullptr,
       I(255)},
      {"tone gray", Id::Image, none, "tonegray", I(-1), [](const S& s) { EXPECT_EQ(s.tone.gray, 0); }, nullptr, I(0)},
      {"brightness to all four", Id::Image, none, "brightness", I(300),
       [](const S& s) {
         // Brightness 300 clamps to 255 and is copied into the red, green and blue tone channels.
         EXPECT_EQ(s.brightness, 255);
         EXPECT_EQ(s.tone.red, 255);
         EXPECT_EQ(s.tone.green, 255);
         EXPECT_EQ(s.tone.blue, 255);
       },
       nullptr, I(255)},
      {"margin x", Id::Message, none, "marginx", I(600), [](const S& s) { EXPECT_EQ(s.margin_x, 512); }, nullptr,
       I(512)},
      {"margin y", Id::Message, none, "marginy", I(-1), [](const S& s) { EXPECT_EQ(s.margin_y, 0); }, nullptr, I(0)},
      {"line space", Id::Message, none, "linespace", I(-100), [](const S& s) { EXPECT_EQ(s.line_space, -64); },
       nullptr, I(-64)},
      {"text delay", Id::Message, none, "textdelay", I(-5), [](const S& s) { EXPECT_EQ(s.text_delay, -5); }, nullptr,
       I(-5)},
      {"row count", Id::Menu, none, "rowcount", I(5000), [](const S& s) { EXPECT_EQ(s.row_count, 4096u); }, nullptr,
       I(4096)},
      {"top index", Id::Menu, none, "topindex", I(-1), [](const S& s) { EXPECT_EQ(s.top_index, 0u); }, nullptr, I(0)},
      {"glyph width at least 1", Id::Text, none, "glyphwidth", I(0), [](const S& s) { EXPECT_EQ(s.glyph_width, 1u); },
       nullptr, I(1)},
      {"glyph height never wraps", Id::Text, none, "glyphheight", I(kBig),
       [](const S& s) { EXPECT_EQ(s.glyph_height, std::numeric_limits<std::uint32_t>::max()); }, nullptr,
       I(4294967295)},
      {"ignore mouse", Id::Box, none, "ignoremouse", I(3), [](const S& s) { EXPECT_EQ(s.ignore_mouse, 3); }, nullptr,
       I(3)},
      {"padding left", Id::Text, none, "paddingleft", I(-2), [](const S& s) { EXPECT_EQ(s.padding_left, -2); },
       nullptr, I(-2)},
      {"padding right by id", Id::Text, none, "172", I(4), [](const S& s) { EXPECT_EQ(s.padding_right, 4); },
       "paddingright", I(4)},
      {"index of a message", Id::Message, none, "index", I(-3), [](const S& s) { EXPECT_EQ(s.page_index, 0); }, nullptr,
       I(0)},
      {"index of a box is extra", Id::Box, none, "index", I(5),
       [](const S& s) {
         // Only a Message has a page index; on a Box, index is an extra property and page_index
         // stays 0.
         EXPECT_EQ(s.page_index, 0);
         EXPECT_EQ(s.extra_props.at("index"), I(5));
       },
       nullptr, I(5)},
      {"index of a fresh box reads 0", Id::Box, none, "x", I(0), [](const S&) {}, "index", I(0)},
      {"count of a message", Id::Message, none, "count", I(4), [](const S& s) { EXPECT_EQ(s.page_count, 4); }, nullptr,
       I(4)},
      {"count of a menu is its items", Id::Menu, [](S& s) { s.menu_items.resize(3); }, "count", I(9),
       [](const S& s) { EXPECT_EQ(s.extra_props.at("count"), I(9)); }, nullptr, I(3)},
      {"name is the registry's to change", Id::Box, none, "name", T("other"),
       [](const S& s) {
         // The set changes neither the name nor extra_props, yet the loop still sees the revision
         // rise.
         EXPECT_EQ(s.name, "Comp");
         EXPECT_TRUE(s.extra_props.empty());
       },
       nullptr, T("Comp")},
      {"class is not settable", Id::Message, none, "class", T("TBox"),
       [](const S& s) {
         // The kind stays Message and the value is kept in extra_props, while compotype reads the
         // kind's class name.
         EXPECT_EQ(s.kind, Id::Message);
         EXPECT_EQ(s.extra_props.at("class"), T("TBox"));
       },
       "compotype", T("TMessage")},
      {"class name of a custom kind", Id::Custom, none, "x", I(0), [](const S&) {}, "classname", T("")},
      {"caret x is not settable", Id::Message, [](S& s) { s.caret_x = 7; }, "caretx", I(1),
       [](const S& s) {
         // The field keeps 7 and get returns it, though the set value is kept as an extra
         // property.
         EXPECT_EQ(s.caret_x, 7);
         EXPECT_EQ(s.extra_props.at("caretx"), I(1));
       },
       nullptr, I(7)},
      {"caret y", Id::Message, [](S& s) { s.caret_y = 8; }, "x", I(0), [](const S&) {}, "carety", I(8)},
      {"caret height falls back to the font size", Id::Message, [](S& s) { s.font_size = 22.5f; }, "x", I(0),
       [](const S&) {}, "caretheight", I(23)},
      {"caret height when set", Id::Message, [](S& s) { s.caret_height = 7; }, "caretheight", I(1), [](const S&) {},
       nullptr, I(7)},
      {"original size is not settable", Id::Image, [](S& s) { s.orig_width = 33; }, "origwidth", I(1),
       [](const S& s) { EXPECT_EQ(s.orig_width, 33u); }, nullptr, I(33)},
      {"original height", Id::Image, [](S& s) { s.orig_height = 44; }, "x", I(0), [](const S&) {}, "origheight",
       I(44)},
      // Extra properties: every other name, kept as given.
      {"id 173 is extra", Id::Box, none, "173", I(1), [](const S& s) { EXPECT_EQ(s.extra_props.at("173"), I(1)); },
       nullptr, I(1)},
      {"-3 is extra", Id::Box, none, " -3 ", F(2), [](const S& s) { EXPECT_EQ(s.extra_props.at("-3"), F(2)); }, "-3",
       F(2)},
      {"+3 is left", Id::Box, none, "+3", I(9), [](const S& s) { EXPECT_EQ(s.x, 9.0f); }, "x", F(9)},
      {"65536 is extra", Id::Box, none, "65536", I(1),
       [](const S& s) { EXPECT_EQ(s.extra_props.at("65536"), I(1)); }, nullptr, I(1)},
      {"+-3 is extra", Id::Box, none, "+-3", I(1), [](const S& s) { EXPECT_EQ(s.extra_props.at("+-3"), I(1)); },
       nullptr, I(1)},
      {"an array is kept", Id::Box, none, "PR_OnClick", VmValue::array({I(1), T("a")}),
       [](const S& s) { EXPECT_EQ(s.extra_props.at("onclick"), VmValue::array({I(1), T("a")})); }, "onclick",
       VmValue::array({I(1), T("a")})},
      {"a long name is extra", Id::Box, none, "fontbordercolorx", I(5),
       [](const S& s) {
         // A longer name that starts with a known one does not reach the known field; it is stored
         // as extra, as given.
         EXPECT_FALSE(s.font_border_color);
         EXPECT_EQ(s.extra_props.at("fontbordercolorx"), I(5));
       },
       nullptr, I(5)},
      {"an empty name is extra", Id::Box, none, "  ", I(5), [](const S& s) { EXPECT_EQ(s.extra_props.at(""), I(5)); },
       "", I(5)},
      {"an unknown name reads Null", Id::Box, none, "x", I(0), [](const S&) {}, "handlekey", VmValue()},
  };
  return table;
}

TEST(ComponentProperties, EveryRowSetsAndReads) {
  // Each row starts from a fresh state named Comp, which the name row relies on.
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    S s = S::make(row.kind, "Comp");
    // Rows may leave setup null as well as use none.
    if (row.setup != nullptr) row.setup(s);
    // Taken before the set, so the rise can be checked against it.
    const std::uint64_t before = s.revision;
    s.set_prop(row.prop, row.value);
    EXPECT_EQ(s.revision, before + 1);  // every set raises the revision, ignored values included
    row.check(s);
    // get falls back to the property that was set when the row names none.
    EXPECT_EQ(s.get_prop(row.get != nullptr ? row.get : row.prop), row.want);
    // The invariants every set keeps.
    EXPECT_EQ(s.width, static_cast<std::uint32_t>(std::max(s.raw_width, 0)));
    EXPECT_EQ(s.height, static_cast<std::uint32_t>(std::max(s.raw_height, 0)));
    EXPECT_EQ(s.clip_rect.has_value(), s.clip_width != 0 && s.clip_height != 0);
  }
}

TEST(ComponentProperties, NullChangesNothing) {
  S s = S::make(Id::Box, "b");
  // Unlike every row of the table, a Null set leaves the revision at 0, whether for known fields,
  // name, text, unknown names or ids, and it stores nothing.
  for (const char* prop : {"left", "width", "name", "text", "unknownthing", "173"}) {
    s.set_prop(prop, VmValue());
    EXPECT_EQ(s.revision, 0u) << prop;
  }
  EXPECT_TRUE(s.extra_props.empty());
  EXPECT_EQ(s.x, 0.0f);
}

TEST(ComponentProperties, SetFloatsNeverLeaveTheirBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  S s = S::make(Id::Sound, "s");
  s.set_prop("volume", F(nan));
  s.set_prop("pan", F(nan));
  s.set_prop("fontsize", F(nan));
  // A NaN lands on the lower bound of each clamped field: volume 0, pan -1000, font size 6.
  EXPECT_EQ(s.volume, 0.0f);
  EXPECT_EQ(s.pan, -1000.0f);
  EXPECT_EQ(s.font_size, 6.0f);
  s.set_prop("angle", F(nan));  // a NaN angle stays NaN and reads back as 0
  EXPECT_EQ(s.get_prop("angle"), I(0));
  s.set_prop("zoomx", F(1e300));  // reads back saturated
  // 1e300 times 256 is far past int64, so the read-back saturates at the int64 maximum.
  EXPECT_EQ(s.get_prop("zoomx"), I(std::numeric_limits<std::int64_t>::max()));
}

TEST(BlendModeFromName, NamesAndNumbers) {
  const struct {
    VmValue value;
    BlendMode want;
  } cases[] = {
      {I(0), BlendMode::Normal},      {I(1), BlendMode::Add},        {I(7), BlendMode::Opaque},
      {I(8), BlendMode::Normal},      {I(-1), BlendMode::Normal},    {F(3.0), BlendMode::Normal},
      {T("3"), BlendMode::Normal},    {T(" Add "), BlendMode::Add},  {T("additive"), BlendMode::Add},
      {T("SUB"), BlendMode::Subtract}, {T("subtract"), BlendMode::Subtract},
      {T("mul"), BlendMode::Multiply}, {T("Multiply"), BlendMode::Multiply},
      {T("screen"), BlendMode::Screen}, {T("lighten"), BlendMode::Lighten}, {T("darken"), BlendMode::Darken},
      {T("copy"), BlendMode::Opaque}, {T("OPAQUE"), BlendMode::Opaque}, {T("normal"), BlendMode::Normal},
      {T(""), BlendMode::Normal},     {B(true), BlendMode::Normal},  {VmValue(), BlendMode::Normal},
  };
  // Integers 0 to 7 index the modes (1 Add, 3 Multiply, 7 Opaque) and other integers give Normal;
  // a float or a numeric text does not index. Texts are trimmed and matched without case, with
  // aliases such as additive, sub, mul and copy; empty text, booleans and Null give Normal.
  for (const auto& c : cases) EXPECT_EQ(blend_mode_from_name(c.value), c.want) << c.value.to_text();
  // Mode names come back capitalised, as the blend rows expect.
  EXPECT_EQ(blend_mode_name(BlendMode::Subtract), "Subtract");
}

TEST(MenuItems, FromText) {
  const struct {
    const char* text;
    std::vector<std::string> captions;
  } cases[] = {
      {"", {}},
      {"A\r\n\r\nB\n", {"A", "B"}},
      {"one\ntwo\r\r\n three ", {"one", "two", " three "}},
      {"\n\n\r\n", {}},
      {"a\rb\n", {"a\rb"}},  // only trailing "\r" goes
  };
  // Lines split on \n; all trailing \r are removed (both from "two\r\r"), empty lines are dropped,
  // and blanks inside a caption are kept.
  for (const auto& c : cases) {
    const auto items = menu_items_from_text(c.text);
    std::vector<std::string> captions;
    for (const auto& item : items) {
      captions.push_back(item.caption);
      EXPECT_EQ(item, (MenuItemState{.caption = item.caption}));  // every other member at its default
    }
    EXPECT_EQ(captions, c.captions) << c.text;
  }
}

TEST(MenuItems, VisibleRows) {
  const struct {
    const char* what;
    std::size_t items;
    std::vector<std::size_t> hidden;
    std::uint32_t row_count;
    std::uint64_t top_index;
    std::vector<std::size_t> want;
  } cases[] = {
      {"window pulled back to fill", 10, {}, 4, 8, {6, 7, 8, 9}},
      {"window from the top index", 10, {}, 4, 2, {2, 3, 4, 5}},
      {"all when no row count", 5, {}, 0, 3, {0, 1, 2, 3, 4}},
      {"all when the rows fit", 3, {}, 3, 2, {0, 1, 2}},
      {"hidden items skipped", 6, {1, 3}, 2, 1, {2, 4}},
      {"huge top index", 5, {}, 2, UINT64_MAX, {3, 4}},
      {"no items", 0, {}, 2, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    S s = S::make(Id::Menu, "m");
    // Items default to visible; only the listed ones are hidden.
    s.menu_items.resize(c.items);
    for (auto h : c.hidden) s.menu_items[h].visible = false;
    s.row_count = c.row_count;
    s.top_index = c.top_index;
    std::vector<std::size_t> got;
    // Rows come as index and item pointer pairs. With a row count, the window starts at the top
    // index counted among visible items and is pulled back to stay full: 10 items, 4 rows and top
    // 8 start at 10 - 4 = 6; with items 1 and 3 hidden, top 1 is the second visible item, 2. A
    // zero row count, or visible items that fit, gives all of them.
    for (const auto& [index, item] : s.visible_menu_rows()) {
      // Each pointer refers into menu_items at its own index.
      EXPECT_EQ(item, &s.menu_items[index]);
      got.push_back(index);
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace brv::runtime
