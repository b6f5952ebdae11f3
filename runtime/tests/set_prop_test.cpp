// The host's property setter and what it loads: which property names load a file, preview
// menus, animations, images and media resets, renames with saved cabinet parents, pausing
// media, and the image-name scan of animation files.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brenvoria/runtime/resources.h"
#include "brenvoria/tools/fake_audio.h"
#include "brenvoria/tools/formats_animation.h"
#include "brenvoria/tools/formats_prev_menu.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using testing::bytes_of;
using testing::Files;
using vm::VmValue;

// Calls value() on both the fill and the encode result, so a failed step stops the test instead of
// yielding empty bytes; every pixel gets the same colour.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
  return render::RgbaSurface::new_filled(w, h, 0xFF336699).value().encode_png().value();
}

// A length-prefixed name as animation files store image names.
std::string name_record(std::string_view name) {
  std::string out(4, '\0');
  const auto n = static_cast<std::uint32_t>(name.size());
  // Writes the length as four bytes, least significant first. For "a.png" that is 05 00 00 00
  // followed by the five letters, nine bytes in all.
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + std::string(name);
}

// An animation whose header is followed by the given bytes.
std::vector<std::uint8_t> animation(std::string trailing, std::uint32_t w = 10, std::uint32_t h = 10,
                                    std::uint32_t bg = 0x00332211) {
  // The trailing bytes follow the header, which is where AnAnimationMakesACinema puts its name
  // records; width, height and background colour feed the cinema's size and colour checks.
  tools::AnimFixture f;
  f.magic = "BrenCinema";
  f.width = w;
  f.height = h;
  f.bg_color = bg;
  f.trailing = std::move(trailing);
  return tools::write_dwn_dyr(f);
}

std::vector<std::uint8_t> scan_input(std::string body) {
  // 13 header bytes, then the records.
  std::string all(13, 'H');
  all += body;
  return bytes_of(all);
}

// Shift_JIS is the default, so only the cases that pass Utf8 test the other decoding path.
std::vector<std::string> scan(const std::string& body, base::TextEncoding enc = base::TextEncoding::ShiftJis) {
  // The records start at offset 13, after the filler that scan_input puts in front.
  const auto bytes = scan_input(body);
  return scan_animation_image_names(bytes, enc);
}

// Each test calls make_runtime itself, so every case runs against a fresh runtime that holds only
// the files it lists.
class SetPropTest : public testing::RuntimeTest {
 protected:
  // The returned reference is used only to seed fields before set_prop; results are read back
  // through components.get afterwards.
  ComponentState& add(std::string_view cls, std::string_view name) {
    rt->create_object(cls, name);
    return *rt->components.get_mut(name);
  }
  std::unique_ptr<Runtime> rt;
};

// set_prop returns true both for a null value and for an unknown component, yet neither bumps
// change_counter. Only the third call, an integer on an existing component, counts, and it adds
// exactly one.
TEST_F(SetPropTest, NullValueOrMissingComponentChangesNothing) {
  rt = make_runtime();
  add("TImage", "pic");
  const std::uint64_t before = rt->change_counter;
  EXPECT_TRUE(rt->set_prop("pic", "left", VmValue()));
  EXPECT_TRUE(rt->set_prop("nobody", "left", VmValue::integer(5)));
  EXPECT_EQ(rt->change_counter, before);
  // x stays 0 because the null "left" write was dropped rather than stored as a zero.
  EXPECT_EQ(rt->components.get("pic")->x, 0.0f);
  EXPECT_TRUE(rt->set_prop("pic", "left", VmValue::integer(5)));
  EXPECT_EQ(rt->change_counter, before + 1);
}

TEST_F(SetPropTest, WhichNamesLoadTheFile) {
  struct Case {
    const char* prop;
    VmValue value;
    bool loads;
  };
  // Matching ignores case and a trailing blank ("Source "), and several aliases load the file. A
  // boolean or empty string never loads, and the numeric id writes without loading.
  const Case cases[] = {
      {"PR_SOURCE", VmValue::str("a.png"), true},
      {"source", VmValue::str("a.png"), true},
      {"Source ", VmValue::str("a.png"), true},
      {"file", VmValue::str("a.png"), true},
      {"image", VmValue::str("a.png"), true},
      {"filename", VmValue::str("a.png"), true},
      {"2", VmValue::str("a.png"), false},  // the number of "PR_SOURCE" only writes
      {"file", VmValue::boolean(true), false},
      {"file", VmValue::str(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prop) + "=" + c.value.to_text());
    // Rebuilt per case so an image loaded by one case cannot leave its size on the next.
    rt = make_runtime({{"a.png", png(30, 20)}});
    add("TImage", "pic");
    ASSERT_TRUE(rt->set_prop("pic", c.prop, c.value));
    const ComponentState& s = *rt->components.get("pic");
    // A load takes 30 by 20 from the PNG; otherwise width and orig_height stay at their initial 0.
    EXPECT_EQ(s.width, c.loads ? 30u : 0u);
    EXPECT_EQ(s.orig_height, c.loads ? 20u : 0u);
  }
}

// A Tile whose width the script fixed keeps width 5 and raw_width 5. Its height and orig_width
// still come from the 30 by 20 image.
TEST_F(SetPropTest, ImageSizesAndTheMissingImage) {
  rt = make_runtime({{"a.png", png(30, 20)}});
  ComponentState& tile = add("TTile", "tile");
  tile.explicit_width = true;
  tile.width = 5;
  tile.raw_width = 5;
  ASSERT_TRUE(rt->set_prop("tile", "file", VmValue::str("a.png")));
  const ComponentState& t = *rt->components.get("tile");
  EXPECT_EQ(t.width, 5u);  // a Tile keeps the width the script fixed
  EXPECT_EQ(t.raw_width, 5);
  EXPECT_EQ(t.height, 20u);
  EXPECT_EQ(t.orig_width, 30u);

  ComponentState& pic = add("TImage", "pic");
  pic.explicit_width = true;  // only a Tile keeps explicit sizes
  ASSERT_TRUE(rt->set_prop("pic", "file", VmValue::str("a.png")));
  EXPECT_EQ(rt->components.get("pic")->width, 30u);

  // A file that is not found gives the 8 by 8 placeholder on every size field, the unsigned ones
  // and the signed raw ones alike.
  ASSERT_TRUE(rt->set_prop("pic", "file", VmValue::str("missing.png")));
  const ComponentState& p = *rt->components.get("pic");
  for (const std::uint32_t side : {p.width, p.height, p.orig_width, p.orig_height}) EXPECT_EQ(side, 8u);
  EXPECT_EQ(p.raw_width, 8);
  EXPECT_EQ(p.raw_height, 8);
}

TEST_F(SetPropTest, AnAnimationMakesACinema) {
  // Three records with img.png repeated. The expected list holds two entries, which shows the
  // repeat being dropped while first-seen order is kept.
  const std::string names = name_record("img.png") + name_record("other.bmp") + name_record("img.png");
  // img.png exists only under anim/ and other.bmp only at the root, so both resolution paths are
  // exercised. The 4 by 4 bmp does not affect the size checks.
  rt = make_runtime({{"anim/clip.dyr", animation(names, 10, 50)},
                     {"anim/img.png", png(40, 8)},
                     {"other.bmp", png(4, 4)},
                     {"dark.dyr", animation("", 3, 3, 0x80000000)}});
  add("TImage", "pic");
  ASSERT_TRUE(rt->set_prop("pic", "file", VmValue::str("anim/clip.dyr")));
  const ComponentState& s = *rt->components.get("pic");
  EXPECT_EQ(s.kind, ComponentKind::Id::Cinema);
  // Names resolve against the file's directory, else stand as they are; a repeat is listed once.
  EXPECT_EQ(s.cinema_sources, (std::vector<std::string>{"anim/img.png", "other.bmp"}));
  // Width 40 matches the first image and height 50 the animation header. The 8-pixel image height
  // and the header's width of 10 are not what ends up in these fields.
  EXPECT_EQ(s.width, 40u);
  EXPECT_EQ(s.height, 50u);
  EXPECT_EQ(s.orig_width, 40u);
  EXPECT_EQ(s.cinema_bg_color, (render::Color{0x11, 0x22, 0x33, 255}));
  EXPECT_TRUE(s.playing);

  ComponentState& paused = add("TImage", "paused");
  paused.paused = true;
  // A component already paused before the load stays not playing, while a fresh one starts
  // playing.
  ASSERT_TRUE(rt->set_prop("paused", "file", VmValue::str("dark.dyr")));
  EXPECT_FALSE(rt->components.get("paused")->playing);
  EXPECT_EQ(rt->components.get("paused")->cinema_bg_color, (render::Color{0, 0, 0, 0}));

  // A broken animation falls through to the image case.
  rt = make_runtime({{"bad.dyr", bytes_of("not an animation at all")}});
  add("TImage", "pic");
  ASSERT_TRUE(rt->set_prop("pic", "file", VmValue::str("bad.dyr")));
  EXPECT_EQ(rt->components.get("pic")->kind, ComponentKind::Id::Image);
  // Falling through to the image case means the unreadable file gets the 8-pixel placeholder, not
  // a cinema.
  EXPECT_EQ(rt->components.get("pic")->width, 8u);
}

TEST_F(SetPropTest, APreviewMenuSizesTheComponentAndFillsItsItems) {
  tools::NuqFixture menu;
  menu.width = 50;
  menu.height = 10;
  tools::NuqFixtureItem shifted;
  shifted.left = -20;  // counted as 0
  shifted.top = 15;
  shifted.path = "btn.png";
  shifted.name = "start";
  shifted.group = 2;
  tools::NuqFixtureItem plain;
  plain.name = "quit";
  menu.items = {shifted, plain};
  // The XML variant is the same menu plus a background file, so the only differences between cases
  // are encoding and background.
  tools::NuqFixture xml = menu;
  xml.bg_file = "bg.png";

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t width;
    std::uint32_t height;
    std::optional<std::string> bg;
  };
  // Binary case: the 50 by 10 menu grows to cover its items. The shifted item at left 0 (from -20)
  // with a 100-wide image needs 100, and top 15 plus its 10 height needs 25. XML case: the 120 by
  // 90 background gives the size, and its path resolves under menus/.
  const Case cases[] = {
      {"binary", tools::write_nuq_binary(menu), 100, 25, std::nullopt},
      {"xml with a background", tools::write_nuq_xml(xml, tools::NuqXmlEncoding::Utf8Bom), 120, 90,
       std::string("menus/bg.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt = make_runtime({{"menus/m.nuq", c.bytes}, {"menus/btn.png", png(100, 10)}, {"menus/bg.png", png(120, 90)}});
    add("TPrevMenu", "pm");
    ASSERT_TRUE(rt->set_prop("pm", "file", VmValue::str("menus/m.nuq")));
    const ComponentState& s = *rt->components.get("pm");
    EXPECT_EQ(s.kind, ComponentKind::Id::PrevMenu);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.orig_width, c.width);
    EXPECT_EQ(s.nuq_bg_file, c.bg);
    ASSERT_EQ(s.nuq_items.size(), 2u);
    // Item paths resolve against the menu file's directory, as the background path does.
    EXPECT_EQ(s.nuq_items[0].path, "menus/btn.png");
    ASSERT_EQ(s.menu_items.size(), 2u);
    // The caption comes from the item name and the group 2 is carried over into the menu item
    // state.
    EXPECT_EQ(s.menu_items[0], (MenuItemState{"start", false, true, true, false, 2}));
    EXPECT_EQ(s.menu_items[1].caption, "quit");
  }

  // A ".nuq" that does not read falls through to the image case; so does a missing one.
  std::vector<std::uint8_t> cut = tools::write_nuq_binary(menu);
  // Half the bytes make a truncated binary menu that fails to read.
  cut.resize(cut.size() / 2);
  rt = make_runtime({{"m.nuq", cut}});
  add("TImage", "pic");
  ASSERT_TRUE(rt->set_prop("pic", "file", VmValue::str("m.nuq")));
  EXPECT_EQ(rt->components.get("pic")->width, 8u);
  // A failed menu read leaves no items behind, so nothing is filled partway.
  EXPECT_TRUE(rt->components.get("pic")->menu_items.empty());
}

TEST_F(SetPropTest, MediaResetAndPause) {
  rt = make_runtime();
  auto fake = std::make_shared<tools::FakeAudioBackend>();
  rt->audio = fake;
  ComponentState& snd = add("TSound", "snd");
  snd.media_started = true;
  snd.media_elapsed_ms = 500;
  // Loading a sound resets media_started and the elapsed time and sets playing. voice.ogg need not
  // exist, and width stays 0 because no image lookup is done for a sound.
  ASSERT_TRUE(rt->set_prop("snd", "file", VmValue::str("voice.ogg")));
  EXPECT_FALSE(rt->components.get("snd")->media_started);
  EXPECT_EQ(rt->components.get("snd")->media_elapsed_ms, 0u);
  EXPECT_TRUE(rt->components.get("snd")->playing);
  EXPECT_EQ(rt->components.get("snd")->width, 0u);  // no image is looked for

  // Pausing and unpausing are each sent to the backend, addressed by component name. PR_PAUSED is
  // the same property as "paused".
  ASSERT_TRUE(rt->set_prop("snd", "paused", VmValue::boolean(true)));
  rt->components.get_mut("snd")->media_started = true;
  ASSERT_TRUE(rt->set_prop("snd", "PR_PAUSED", VmValue::boolean(false)));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"pause(named:snd)", "resume(named:snd)"}));

  ComponentState& movie = add("TMovie", "mv");
  movie.media_elapsed_ms = 70;
  // "27" is a numeric id that reaches the paused property. Unpausing a movie with no source_path
  // does not start it.
  ASSERT_TRUE(rt->set_prop("mv", "27", VmValue::boolean(false)));
  EXPECT_FALSE(rt->components.get("mv")->playing);  // nothing to play
  rt->components.get_mut("mv")->source_path = "m.mpg";
  // With a source set, unpausing starts play and resets the elapsed time from 70 to 0.
  ASSERT_TRUE(rt->set_prop("mv", "paused", VmValue::boolean(false)));
  EXPECT_TRUE(rt->components.get("mv")->playing);
  EXPECT_EQ(rt->components.get("mv")->media_elapsed_ms, 0u);
}

TEST_F(SetPropTest, RenameMovesTheSavedCabinetParentOnlyWhenTheComponentMoved) {
  struct Case {
    const char* new_name;
    const char* record_key;
  };
  // The saved parent is keyed by the lower-cased name, which is why "Btn" has its record under
  // "btn". "Other" moves it to "other", while "BTN" maps to the same key and changes nothing.
  const Case cases[] = {
      {"Other", "other"},
      {"BTN", "btn"},  // the same key: the record stays
      {"   ", "btn"},   // refused by the registry: the record stays under the component's key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.new_name + "'");
    rt = make_runtime();
    add("TButton", "Btn");
    rt->cabinet_saved_parents["btn"] = "panel";
    ASSERT_TRUE(rt->set_prop("Btn", "name", VmValue::str(c.new_name)));
    EXPECT_EQ(rt->cabinet_saved_parents, (std::map<std::string, std::string>{{c.record_key, "panel"}}));
    // The component is found under the same key as the record, so record and registry agree in
    // every case.
    EXPECT_NE(rt->components.get(c.record_key), nullptr);
  }
}

// A blank PR_NAME is refused, so the button keeps "btn" and cabinet_load finds it under the name
// it saved with. Its parent "panel" is then restored.
TEST_F(SetPropTest, ABlankRenameLeavesCabinetLoadRestoringTheParent) {
  rt = make_runtime();
  add("TBox", "panel");
  add("TButton", "btn").parent = "panel";
  const std::vector<std::string> names = {"btn"};
  add("TBrenCabinet", "cab");
  // The save records btn's current parent, which the load later restores.
  rt->cabinet_save("cab", false, names);
  ASSERT_TRUE(rt->set_prop("btn", "PR_NAME", VmValue::str("")));
  rt->cabinet_load("cab", false, names);
  EXPECT_EQ(rt->components.get("btn")->parent, std::optional<std::string>("panel"));
}

TEST(AnimationNameScan, Candidates) {
  const std::string utf8_name = "\xE7\x94\xBB.png";  // a CJK letter in UTF-8
  const std::string sjis_name = "\x89\xE6.png";       // the same letter in Shift_JIS
  // 256 letters plus ".png" makes 260 bytes, the largest length the scan accepts. The 261 case
  // adds one byte and is dropped.
  const std::string long_name = std::string(256, 'a') + ".png";  // 260 bytes
  struct Case {
    const char* what;
    std::string body;
    base::TextEncoding enc;
    std::vector<std::string> expected;
  };
  // Every accepted name ends in one of the listed image extensions, in any case, and is
  // blank-trimmed. A UTF-8 mark is stripped and Shift_JIS is converted to UTF-8. Names that fail
  // to decode, carry a UTF-16 mark, hold a byte below 0x20 or 0x7F, or have a length of 4 are
  // dropped. A length reaching past the data drops the record.
  const Case cases[] = {
      {"plain", name_record("a.png"), base::TextEncoding::ShiftJis, {"a.png"}},
      {"upper-case extension, blanks trimmed", name_record(" B.JPEG ") + "xx", base::TextEncoding::ShiftJis,
       {"B.JPEG"}},
      {"every extension",
       name_record("1.vsk") + name_record("2.bmp") + name_record("3.jpg") + name_record("4.gif") + name_record("5.tga"),
       base::TextEncoding::ShiftJis, {"1.vsk", "2.bmp", "3.jpg", "4.gif", "5.tga"}},
      {"not an image", name_record("clip.ogg"), base::TextEncoding::ShiftJis, {}},
      {"utf-8 with a mark", name_record("\xEF\xBB\xBF" + utf8_name), base::TextEncoding::ShiftJis, {utf8_name}},
      {"utf-8 by encoding", name_record(utf8_name), base::TextEncoding::Utf8, {utf8_name}},
      {"legacy", name_record(sjis_name), base::TextEncoding::ShiftJis, {utf8_name}},
      {"undecodable", name_record("\x81\x20.png"), base::TextEncoding::ShiftJis, {}},
      {"broken utf-8 after a mark", name_record("\xEF\xBB\xBF\xC3.png"), base::TextEncoding::ShiftJis, {}},
      {"utf-16le", name_record(std::string("\xFF\xFE" "a\0.\0p\0n\0g\0", 12)), base::TextEncoding::ShiftJis, {}},
      {"utf-16be", name_record(std::string("\xFE\xFF" "\0a\0.\0p\0n\0g", 12)), base::TextEncoding::ShiftJis, {}},
      {"n = 4", name_record(".png"), base::TextEncoding::ShiftJis, {}},
      {"n = 260", name_record(long_name), base::TextEncoding::ShiftJis, {long_name}},
      {"n = 261", name_record("a" + long_name), base::TextEncoding::ShiftJis, {}},
      {"control byte", name_record("a\x1f.png"), base::TextEncoding::ShiftJis, {}},
      {"DEL byte", name_record("a\x7f.png"), base::TextEncoding::ShiftJis, {}},
      {"duplicate", name_record("a.png") + name_record("b.png") + name_record("a.png"), base::TextEncoding::ShiftJis,
       {"a.png", "b.png"}},
      {"length past the end", name_record("a.png").substr(0, 8), base::TextEncoding::ShiftJis, {}},
      // The scan moves one byte at a time past anything that is not a name.
      {"after junk", "\x07\x01" + name_record("c.gif"), base::TextEncoding::ShiftJis, {"c.gif"}},
  };
  // SCOPED_TRACE names the failing case, since all cases share one EXPECT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scan(c.body, c.enc), c.expected);
  }
}

TEST(AnimationNameScan, FileEdges) {
  // A name that ends exactly at the end of the data.
  const auto exact = scan_input(name_record("end.png"));
  EXPECT_EQ(scan_animation_image_names(exact, base::TextEncoding::ShiftJis), (std::vector<std::string>{"end.png"}));
  // 17 bytes give nothing, even though a whole name record would fit in the last bytes.
  std::string seventeen(8, 'H');
  seventeen += name_record("a.png");
  // 8 filler bytes plus the 9-byte record of "a.png" make 17, too short for the scan to look at.
  ASSERT_EQ(seventeen.size(), 17u);
  EXPECT_TRUE(scan_animation_image_names(bytes_of(seventeen), base::TextEncoding::ShiftJis).empty());
  // A length field whose sum with the offset would wrap 32 bits is no candidate.
  EXPECT_TRUE(scan(std::string("\xFF\xFF\xFF\xFF") + "a.png....").empty());
  // Empty input yields an empty list and does not fail.
  EXPECT_TRUE(scan_animation_image_names({}, base::TextEncoding::ShiftJis).empty());
}

}  // namespace
}  // namespace brv::runtime
