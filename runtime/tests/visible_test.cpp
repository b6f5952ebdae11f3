// Tests of the read-only registry views: the shown-chain test, the speaker-name heuristic, the
// on-screen text walks and the image-path walks.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "brenvoria/runtime/visible.h"

namespace brv::runtime {
namespace {

// Inserts a state with the given kind, name and parent, then returns the registry's copy through
// get_mut, since s has been moved from. Tests set fields through that reference after insertion.
ComponentState& add(ComponentRegistry& r, ComponentKind::Id kind, std::string name,
                    std::optional<std::string> parent = std::nullopt) {
  ComponentState s = ComponentState::make(kind, name);
  s.parent = std::move(parent);
  r.insert(std::move(s));
  return *r.get_mut(name);
}

TEST(ShownWithAncestorsTest, ChainRules) {
  ComponentRegistry r;
  add(r, ComponentKind::Id::Box, "root");
  add(r, ComponentKind::Id::Box, "hidden").visible = false;
  add(r, ComponentKind::Id::Box, "blankparent", "  ");
  add(r, ComponentKind::Id::Box, "childofroot", " ROOT ");
  add(r, ComponentKind::Id::Box, "childofhidden", "hidden");
  add(r, ComponentKind::Id::Box, "marked", std::string(MARKER_PARENT));
  add(r, ComponentKind::Id::Box, "orphan", "nobody");
  add(r, ComponentKind::Id::Box, "self_hidden", "root").visible = false;
  // A blank parent counts as none, and " ROOT " finds "root" after trimming and ignoring case. A
  // hidden parent, MARKER_PARENT, a missing parent or the record's own flag makes it not shown.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"root", true},         {"hidden", false}, {"blankparent", true}, {"childofroot", true},
      {"childofhidden", false}, {"marked", false}, {"orphan", false},      {"self_hidden", false},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(shown_with_ancestors(r, *r.get(name)), shown) << name;
  // A record that the registry does not hold is not shown.
  EXPECT_FALSE(shown_with_ancestors(r, ComponentState::make(ComponentKind::Id::Box, "absent")));
}

TEST(ShownWithAncestorsTest, SixtyThreeAncestorsPassAndSixtyFourFail) {
  ComponentRegistry r;
  add(r, ComponentKind::Id::Box, "a0");
  // Builds a chain a0 to a64 in which each a(i) has a(i-1) as parent, so a(i) has i ancestors.
  for (int i = 1; i <= 64; ++i) add(r, ComponentKind::Id::Box, "a" + std::to_string(i), "a" + std::to_string(i - 1));
  // 63 ancestors are walked in full; with 64 the record counts as not shown.
  EXPECT_TRUE(shown_with_ancestors(r, *r.get("a63")));
  EXPECT_FALSE(shown_with_ancestors(r, *r.get("a64")));
}

TEST(SpeakerLabelTest, Heuristic) {
  struct Case {
    std::string name;
    std::string text;
    std::uint32_t height;
    bool label;
  };
  const std::string letters33(33, 'a');
  // Hinted names pass at any height, even 0 or 500, while label1 needs a height from 1 to 80.
  // Hinted texts may hold 32 characters, unhinted ones 24. A line break inside fails, but
  // surrounding whitespace is trimmed first. msg_nm, chara2 and " NM " hint; xnm and nm2 do not.
  const std::vector<Case> cases = {
      {"NameBox", "Alice", 0, true},
      {"NameBox", "Alice", 500, true},
      {"label1", "Alice", 0, false},
      {"label1", "Alice", 1, true},
      {"label1", "Alice", 80, true},
      {"label1", "Alice", 81, false},
      {"NameBox", letters33, 20, false},
      {"NameBox", std::string(32, 'a'), 20, true},
      {"label1", std::string(24, 'a'), 20, true},
      {"label1", std::string(25, 'a'), 20, false},
      {"NameBox", "Al\nice", 20, false},
      {"NameBox", "  Alice \n", 500, true},  // the line feed is trimmed away first
      {"chara2", "Bob", 500, true},
      {"msg_nm", "Bob", 500, true},
      {" NM ", "Bob", 500, true},
      {"xnm", "Bob", 500, false},
      {"nm2", "Bob", 500, false},
      {"SPEAKER", "Bob", 500, true},
      {"名前欄", "Bob", 500, true},
      // Code points, not bytes: 32 three-byte characters still fit a hinted box.
      {"name", [] {
         // 32 three-byte characters make 96 bytes but 32 code points, so the length limit counts
         // code points.
         std::string s;
         for (int i = 0; i < 32; ++i) s += "あ";
         return s;
       }(),
       500, true},
  };
  for (const Case& c : cases) {
    // Each case is a Text component whose name, text and height alone decide.
    ComponentState s = ComponentState::make(ComponentKind::Id::Text, c.name);
    s.text = c.text;
    s.height = c.height;
    EXPECT_EQ(is_speaker_label(s), c.label) << c.name << " / " << c.text << " / " << c.height;
  }
}

TEST(VisibleTextTest, LabelTextsYieldShownTextsAndButtonsWithTheirKind) {
  ComponentRegistry r;
  add(r, ComponentKind::Id::Box, "panel").visible = false;
  add(r, ComponentKind::Id::Text, "a_name").text = " Alice ";
  ComponentState& line = add(r, ComponentKind::Id::Text, "b_line");
  line.text = "A long line of dialogue that is not a name";
  line.height = 30;
  add(r, ComponentKind::Id::Button, "c_hiddenbutton", "panel").text = "OK";
  add(r, ComponentKind::Id::Text, "d_blank").text = " \n ";
  add(r, ComponentKind::Id::Message, "e_message").text = "not a label";
  add(r, ComponentKind::Id::Button, "f_button").text = "Start";
  std::vector<std::pair<std::string, std::uint8_t>> got;
  // The a_ to f_ prefixes fix the walk order. a_name is yielded untrimmed as a speaker entry.
  // b_line, despite its height of 30, is a text entry, since its text exceeds 24 characters. The
  // button in the hidden panel, the blank text, the message and the panel itself are skipped.
  visible_label_texts(r, [&](std::string_view text, std::uint8_t kind) { got.emplace_back(text, kind); });
  const std::vector<std::pair<std::string, std::uint8_t>> want = {
      {" Alice ", kSpeakerEntry}, {"A long line of dialogue that is not a name", kTextEntry}, {"Start", kTextEntry}};
  EXPECT_EQ(got, want);
}

TEST(VisibleTextTest, MenuStringsFromItemsOrLinesThroughTheFilter) {
  ComponentRegistry r;
  // A menu without items is split into trimmed lines with blank ones dropped, giving "Yes" and
  // "No".
  add(r, ComponentKind::Id::Menu, "a_lines").text = "Yes\n\n  \nNo ";
  ComponentState& items = add(r, ComponentKind::Id::Menu, "b_items");
  items.text = "ignored when there are items";
  // When items exist the text is ignored; the hidden Two and the filtered-out Skip are dropped.
  items.menu_items = {{.caption = "One"}, {.caption = "Two", .visible = false}, {.caption = "Skip"}, {.caption = "Three"}};
  add(r, ComponentKind::Id::Menu, "c_hidden").visible = false;
  r.get_mut("c_hidden")->text = "Hidden";
  add(r, ComponentKind::Id::Text, "d_text").text = "Not a menu";
  std::vector<std::string> got;
  visible_menu_strings(
      r, [](std::string_view s) { return s != "Skip"; }, [&](std::string_view s) { got.emplace_back(s); });
  // The hidden menu and the Text component add nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"Yes", "No", "One", "Three"}));

  std::vector<std::string> lines;
  // An empty string yields no lines. "\r\n" and "\n" both end a line, and the blank middle line is
  // dropped.
  split_trimmed_lines("", [&](std::string_view s) { lines.emplace_back(s); });
  split_trimmed_lines(" a \r\n\nb\n", [&](std::string_view s) { lines.emplace_back(s); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST(VisibleTextTest, VisibleMessagesSkipBlankHiddenAndOtherKinds) {
  ComponentRegistry r;
  // An empty registry has no first message.
  EXPECT_EQ(first_visible_message(r), nullptr);
  add(r, ComponentKind::Id::Message, "m1").text = " \n\t";
  add(r, ComponentKind::Id::Message, "m2").text = "hidden";
  r.get_mut("m2")->visible = false;
  add(r, ComponentKind::Id::Text, "m3").text = "a text";
  add(r, ComponentKind::Id::Message, "m4").text = "first";
  add(r, ComponentKind::Id::Message, "m5").text = "second";
  std::vector<std::string> all;
  // Only m4 and m5 are visited: m1 is blank, m2 hidden, and m3 is not a message.
  find_visible_message(r, [&](const ComponentState& s) { all.push_back(s.name); });
  EXPECT_EQ(all, (std::vector<std::string>{"m4", "m5"}));
  ASSERT_NE(first_visible_message(r), nullptr);
  // first_visible_message gives the first of those, m4.
  EXPECT_EQ(first_visible_message(r)->name, "m4");
}

TEST(ImageWalkTest, ComponentSourcesAreNormalisedAndIncludeEmptyAndHidden) {
  ComponentRegistry r;
  // The key is the lowercased name; the path is trimmed, lowercased and given backslashes.
  add(r, ComponentKind::Id::Image, "Bg").source_path = " BG/Title.PNG ";
  add(r, ComponentKind::Id::Image, "empty").source_path = "";
  // Ä is kept as it is while B becomes b.
  add(r, ComponentKind::Id::Image, "hidden").source_path = "Sub/ÄB.png";
  r.get_mut("hidden")->visible = false;
  // The Box with no source yields nothing, while the Image with an empty path and the hidden Image
  // are both yielded, the latter with visible false.
  add(r, ComponentKind::Id::Box, "nosource");
  std::vector<std::tuple<std::string, bool, std::string>> got;
  next_component_source(r, [&](std::string_view key, bool visible, std::string path) {
    got.emplace_back(key, visible, std::move(path));
  });
  const std::vector<std::tuple<std::string, bool, std::string>> want = {
      {"bg", true, "bg\\title.png"}, {"empty", true, ""}, {"hidden", false, "sub\\Äb.png"}};
  EXPECT_EQ(got, want);
}

TEST(ImageWalkTest, ReferencedPathsInFieldOrder) {
  ComponentRegistry r;
  ComponentState& a = add(r, ComponentKind::Id::PrevMenu, "a");
  a.mask_path = "mask";
  a.source_path = "src";
  a.clicked_source = "";
  a.nuq_bg_file = "bg";
  a.hover_source = "hover";
  a.pressed_source = "pressed";
  // Item 1 has no path and item 2 no disabled path, so those empties are not yielded.
  a.nuq_items.resize(3);
  a.nuq_items[0].path = "p0";
  a.nuq_items[0].dis_image_path = "d0";
  a.nuq_items[2].path = "p2";
  a.nuq_items[1].dis_image_path = "d1";
  a.cinema_sources = {"c0", "", "c2"};
  // Border pieces come out as tl, cl, cc, not in insertion order. The empty piece, the integer
  // piece and the bare "bordersource" key are skipped.
  a.extra_props["bordersourcecc"] = vm::VmValue::str("cc");
  a.extra_props["bordersourcetl"] = vm::VmValue::str("tl");
  a.extra_props["bordersourcecl"] = vm::VmValue::str("cl");
  a.extra_props["bordersourcecr"] = vm::VmValue::str("");
  a.extra_props["bordersourcebr"] = vm::VmValue::integer(5);
  a.extra_props["bordersource"] = vm::VmValue::str("not a piece");
  ComponentState& b = add(r, ComponentKind::Id::Box, "b");
  b.extra_props["bordersourcecc"] = vm::VmValue::str("");
  b.source_path = "b_src";
  std::vector<std::string> got;
  next_referenced_image_path(r, [&](std::string_view path) { got.emplace_back(path); });
  // For a: source, hover, pressed, then the empty clicked source, kept unlike the empty cinema and
  // border entries. Then mask, nuq_bg_file, the item paths, the disabled paths, cinema and border
  // pieces. Last comes b's source, after its empty border piece is skipped.
  const std::vector<std::string> want = {"src", "hover", "pressed", "", "mask", "bg", "p0", "p2", "d0",
                                         "d1",  "c0",    "c2",      "tl", "cl",  "cc", "b_src"};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace brv::runtime
