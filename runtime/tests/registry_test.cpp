// Tests of the component registry: keys, creation numbers, the marker rename on creation,
// renames with their children, removal with descendants, the name lists and the property
// setter over the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/registry.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;
using Names = std::vector<std::string>;

// A registry holding the named components in this order, each with an optional parent.
ComponentRegistry registry_of(const std::vector<std::pair<std::string, const char*>>& entries) {
  ComponentRegistry r;
  for (const auto& [name, parent] : entries) {
    auto s = ComponentState::make(Id::Box, name);
    // Only entries given a parent get one; the others keep whatever parent ComponentState::make
    // produced.
    if (parent != nullptr) s.parent = parent;
    // Insert order sets the creation numbers, so the first entry gets 1, the second 2, and so on.
    r.insert(std::move(s));
  }
  return r;
}

TEST(ComponentRegistry, NamesDifferingInCaseAndBlanksAreOneComponent) {
  ComponentRegistry r;
  r.insert(ComponentState::make(Id::Button, "Btn1"));
  // Lookup trims blanks at both ends and ignores case, so each spelling here reaches the one entry
  // stored under the key "btn1". get_mut returns the address of that same map element.
  for (const char* name : {"Btn1", " btn1 ", "BTN1", "\xe3\x80\x80" "bTn1\t"}) {
    ASSERT_NE(r.get(name), nullptr) << name;
    EXPECT_EQ(r.get(name)->name, "Btn1");
    EXPECT_EQ(r.get_mut(name), &r.components.at("btn1"));
  }
  // Only the ends are trimmed, so an inner blank makes a different key and nothing is found.
  EXPECT_EQ(r.get("btn 1"), nullptr);
  // An equal key replaces the entry instead of adding a second one. The stored name takes the new
  // spelling, blanks included, as the next two checks show.
  r.insert(ComponentState::make(Id::Image, " BTN1 "));
  EXPECT_EQ(r.components.size(), 1u);
  EXPECT_EQ(r.names(), Names{" BTN1 "});  // the spelling of the name field
}

TEST(ComponentRegistry, CreationNumbers) {
  ComponentRegistry r;
  // next_order holds the last number handed out and is 0 in an empty registry, so the first
  // numbered insert gets 1.
  r.insert(ComponentState::make(Id::Box, "a"));
  r.insert(ComponentState::make(Id::Box, "b"));
  EXPECT_EQ(r.get("a")->creation_order, 1u);
  EXPECT_EQ(r.get("b")->creation_order, 2u);
  r.insert(ComponentState::make(Id::Image, "A"));  // replaces, keeps the number
  EXPECT_EQ(r.get("a")->creation_order, 1u);
  EXPECT_EQ(r.get("a")->kind, Id::Image);
  auto kept = ComponentState::make(Id::Box, "c");
  kept.creation_order = 77;  // a number that arrives is kept
  r.insert(kept);
  EXPECT_EQ(r.get("c")->creation_order, 77u);
  // The arriving 77 does not move the counter, and the replacement of "a" took no number, so after
  // a and b it still reads 2.
  EXPECT_EQ(r.next_order, 2u);
  r.next_order = UINT64_MAX;  // the counter stays at its maximum
  r.insert(ComponentState::make(Id::Box, "d"));
  r.insert(ComponentState::make(Id::Box, "e"));
  // At the maximum the counter does not wrap to 0, so d and e share UINT64_MAX and numbers can
  // repeat there.
  EXPECT_EQ(r.get("d")->creation_order, UINT64_MAX);
  EXPECT_EQ(r.get("e")->creation_order, UINT64_MAX);
}

TEST(ComponentRegistry, CreateWithTheMarkerParent) {
  // Creating under a taken name with the marker as parent text moves the old component to the
  // first free name_N and gives the new one a fresh number. In every row with fresh_number false,
  // a single Icon remains and it holds the old number.
  const std::string marker(MARKER_PARENT);
  const struct {
    const char* what;
    const char* class_name;
    std::optional<std::string> parent_text;  // passed to create
    const char* existing_parent;             // parent of the existing "Icon"
    bool icon_2_taken;
    Names want_names;
    bool fresh_number;  // the new "Icon" has a new creation number
  } cases[] = {
      {"marker moves the old one aside", "TImage", marker, "panel", false, {"Icon", "Icon_2"}, true},
      {"marker with blanks, old has none", "TImage", " " + marker + " ", nullptr, false, {"Icon", "Icon_2"}, true},
      {"first free number", "TImage", marker, nullptr, true, {"Icon", "icon_2", "Icon_3"}, true},
      {"custom kinds count as allowed", "TOdd", marker, nullptr, false, {"Icon", "Icon_2"}, true},
      {"old one has the marker", "TImage", marker, "\x01", false, {"Icon"}, false},
      {"other parent text", "TImage", std::string("panel"), nullptr, false, {"Icon"}, false},
      {"no parent text", "TImage", std::nullopt, nullptr, false, {"Icon"}, false},
      {"timer never moves", "TTimer", marker, nullptr, false, {"Icon"}, false},
      {"sound never moves", "TSound", marker, nullptr, false, {"Icon"}, false},
      {"movie never moves", "TMovie", marker, nullptr, false, {"Icon"}, false},
      {"cabinet never moves", "TBrenCabinet", marker, nullptr, false, {"Icon"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComponentRegistry r;
    auto icon = ComponentState::make(Id::Box, "Icon");
    if (c.existing_parent != nullptr) icon.parent = c.existing_parent;
    r.insert(icon);
    // With icon_2 already taken the move skips to the next number, so the old Icon lands on
    // Icon_3.
    if (c.icon_2_taken) r.insert(ComponentState::make(Id::Box, "icon_2"));
    // Read before create so the check can tell whether the Icon found afterwards kept this number
    // or got a new one.
    const std::uint64_t old_number = r.get("icon")->creation_order;
    // Converted so that the nullopt row passes no parent text at all, rather than an empty one.
    const std::optional<std::string_view> parent =
        c.parent_text ? std::optional<std::string_view>(*c.parent_text) : std::nullopt;
    r.create(c.class_name, "Icon", parent);
    EXPECT_EQ(r.names(), c.want_names);
    const ComponentState* fresh = r.get("icon");
    ASSERT_NE(fresh, nullptr);
    // The kind follows from_class_name of the class passed, including the unlisted "TOdd", which
    // still allows the move.
    EXPECT_EQ(fresh->kind, ComponentKind::from_class_name(c.class_name));
    EXPECT_FALSE(fresh->parent);  // the parent text is not stored
    // With no move, create takes the replace path of insert, and that path keeps the old creation
    // number.
    EXPECT_EQ(fresh->creation_order != old_number, c.fresh_number);
    if (c.fresh_number) {
      // The moved component keeps its old number and its Box kind, so the move is a rename and not
      // a remove followed by a re-create.
      const ComponentState* moved = r.get(c.icon_2_taken ? "icon_3" : "icon_2");
      ASSERT_NE(moved, nullptr);
      EXPECT_EQ(moved->creation_order, old_number);
      EXPECT_EQ(moved->kind, Id::Box);
    }
  }
}

TEST(ComponentRegistry, MarkerRenameTakesChildrenAlong) {
  // label names its parent " ICON ", with blanks and in other case. Creating " Icon " with the
  // marker still counts it as a child of the old Icon.
  auto r = registry_of({{"Icon", nullptr}, {"label", " ICON "}});
  r.create("TImage", " Icon ", MARKER_PARENT);
  // The child follows the move and gets the trimmed new name as its parent text.
  EXPECT_EQ(r.get("label")->parent, "Icon_2");
  // The new component keeps the name exactly as passed to create. names() lists components in key
  // order.
  EXPECT_EQ(r.names(), (Names{" Icon ", "Icon_2", "label"}));
}

TEST(ComponentRegistry, Rename) {
  const struct {
    const char* what;
    const char* from;
    const char* to;
    bool done;
    Names want;
  } cases[] = {
      {"moves", "A", " B ", true, {"B", "c1", "c2", "other"}},
      {"same name in other case", "A", " a ", false, {"A", "c1", "c2", "other"}},
      {"blank new name", "A", " \t ", false, {"A", "c1", "c2", "other"}},
      {"missing component", "zzz", "B", false, {"A", "c1", "c2", "other"}},
      {"drops a different component under the new key", "A", "OTHER", true, {"c1", "c2", "OTHER"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // c1 and c2 name A as parent in two different spellings. "other" is the component that the
    // last row overwrites.
    auto r = registry_of({{"A", nullptr}, {"c1", " a "}, {"c2", "A"}, {"other", nullptr}});
    // Kept so the check can show that a completed rename raises a child's revision by one and a
    // refused one leaves it unchanged.
    const auto before_rev = r.get("c1")->revision;
    const auto number = r.get("a")->creation_order;
    // rename returns false, and changes nothing, when the trimmed new name folds to the old key,
    // when it is blank, or when the old name is missing.
    EXPECT_EQ(r.rename(c.from, c.to), c.done);
    // Renaming onto another component's key replaces that component: "other" disappears and OTHER
    // is the renamed A.
    EXPECT_EQ(r.names(), c.want);
    if (c.done) {
      const auto* moved = r.get(c.to);
      EXPECT_EQ(moved->creation_order, number);
      EXPECT_EQ(moved->revision, 1u);
      // Children get the trimmed new name as their parent text, so " B " becomes "B".
      EXPECT_EQ(r.get("c1")->parent, std::string(base::trim_white_space(c.to)));
      EXPECT_EQ(r.get("c2")->parent, std::string(base::trim_white_space(c.to)));
      EXPECT_EQ(r.get("c1")->revision, before_rev + 1);
    } else {
      EXPECT_EQ(r.get("c1")->parent, " a ");
      EXPECT_EQ(r.get("c1")->revision, before_rev);
    }
  }
}

TEST(ComponentRegistry, RemoveWithDescendants) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, const char*>> entries;
    const char* remove;
    bool existed;
    Names left;
  } cases[] = {
      {"children and grandchildren",
       {{"root", nullptr}, {"Child", "ROOT"}, {"grand", " child "}, {"keep", nullptr}, {"k2", "keep"}},
       " Root ", true, {"k2", "keep"}},
      {"missing name removes nothing",
       {{"a", "ghost"}, {"b", "a"}}, "ghost", false, {"a", "b"}},
      {"a parent cycle still ends",
       {{"x", "y"}, {"y", "x"}, {"z", "y"}, {"w", nullptr}}, "x", true, {"w"}},
      {"a self parent",
       {{"s", "s"}, {"t", "s"}}, "s", true, {}},
      {"the marker parent is only a name",
       {{"hidden", "\x01"}, {"p", nullptr}, {"c", "p"}}, "p", true, {"hidden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Descendants are matched on trimmed, case-folded parent text, so " child " reaches Child and
    // its subtree. A two-way cycle or a self parent still ends.
    auto r = registry_of(c.entries);
    // The result is false only when the named component is missing. In that case components that
    // name it as their parent stay.
    EXPECT_EQ(r.remove_with_descendants(c.remove), c.existed);
    EXPECT_EQ(r.names(), c.left);
  }
}

TEST(ComponentRegistry, ChildrenNamesInKeyOrder) {
  auto r = registry_of({{"zeta", "panel"}, {"Alpha", "PANEL "}, {"mid", " Panel\t"}, {"no", "panel2"}, {"panel", nullptr}});
  // Parent texts match after trimming and case folding, so "PANEL " and " Panel\t" count while
  // "panel2" does not. The result comes in key order, not insert order.
  EXPECT_EQ(r.children_names(" Panel "), (Names{"Alpha", "mid", "zeta"}));
  EXPECT_EQ(r.children_names("nothing"), Names{});
  EXPECT_EQ(r.names(), (Names{"Alpha", "mid", "no", "panel", "zeta"}));
}

TEST(ComponentRegistry, InsertComponentGetsOrCreates) {
  ComponentRegistry r;
  // insert_component creates the entry when the key is free. The new entry gets the kind's
  // defaults, such as width 640 for a Message, and the next creation number, 1 here.
  ComponentState& m = insert_component(r, " Mes ", Id::Message);
  EXPECT_EQ(m.name, " Mes ");
  EXPECT_EQ(m.width, 640u);
  EXPECT_EQ(m.creation_order, 1u);
  m.text = "kept";
  ComponentState& again = insert_component(r, "MES", Id::Box);  // the kind is ignored
  // A later call with an equal key returns a reference to the same stored element, so earlier
  // edits such as the text stay.
  EXPECT_EQ(&again, &m);
  EXPECT_EQ(again.kind, Id::Message);
  EXPECT_EQ(again.text, "kept");
}

TEST(ComponentRegistry, SetComponentProp) {
  auto r = registry_of({{"Btn", nullptr}, {"kid", "btn"}});
  // The component is found by trimmed, case-folded name, and the Left property writes the x field.
  ASSERT_TRUE(set_component_prop(r, " BTN ", "Left", vm::VmValue::integer(12)));
  EXPECT_EQ(r.get("btn")->x, 12.0f);

  // "name" renames through the registry, whatever way the property is spelt.
  ASSERT_TRUE(set_component_prop(r, "btn", " PR_NAME ", vm::VmValue::str(" Go ")));
  EXPECT_EQ(r.get("btn"), nullptr);
  EXPECT_EQ(r.get("go")->name, "Go");
  // The rename carries the child along, as rename does.
  EXPECT_EQ(r.get("kid")->parent, "Go");
  // The property "0" also takes the rename path. "GO" folds to the key that "go" already has, so
  // rename refuses, and the call still succeeds.
  ASSERT_TRUE(set_component_prop(r, "go", "0", vm::VmValue::str("GO")));  // a refused rename is no error
  EXPECT_EQ(r.get("go")->name, "Go");

  // An unknown component is an error, and its message quotes the name as passed, blanks included.
  const auto missing = set_component_prop(r, " Nope ", "left", vm::VmValue::integer(1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "unknown component ' Nope '");
  // A rename of a missing component gives the same unknown_component error, carrying the name as
  // passed.
  const auto missing_rename = set_component_prop(r, "nope", "name", vm::VmValue::str("x"));
  ASSERT_FALSE(missing_rename);
  EXPECT_EQ(missing_rename.error(), RuntimeError::unknown_component("nope"));
}

}  // namespace
}  // namespace brv::runtime
