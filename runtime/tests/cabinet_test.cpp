// Cabinets: saving components under a hidden cabinet with their parents recorded, loading them
// back, the marker parent, the kinds a cabinet never takes, and the membership question.
#include <gtest/gtest.h>

#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using testing::RuntimeTest;
using Names = std::vector<std::string>;

// Every test starts from a fresh runtime holding two boxes: A with the parent "Panel" and B with
// no parent at all.
class CabinetTest : public RuntimeTest {
 protected:
  void SetUp() override {
    rt = make_runtime();
    rt->create_object("TBox", "A");
    rt->create_object("TBox", "B");
    rt->components.get_mut("A")->parent = "Panel";
  }
  // The registry lookup is dereferenced unchecked, so the name must belong to an existing
  // component; the result is the optional parent as stored.
  std::optional<std::string> parent_of(std::string_view name) { return rt->components.get(name)->parent; }

  std::unique_ptr<Runtime> rt;
};

TEST_F(CabinetTest, SaveThenLoadRestoresParents) {
  // The list mixes case, padding, a blank entry and an unknown name; the checks below show that
  // listed names match after trimming and case folding, while blank and unknown entries are passed
  // over. The cabinet itself is created on the way, hidden and reachable as "box1".
  rt->cabinet_save("Box1", false, Names{"A", " b ", "  ", "nobody"});
  const ComponentState* cabinet = rt->components.get("box1");
  ASSERT_NE(cabinet, nullptr);
  EXPECT_EQ(cabinet->kind, ComponentKind::Id::Cabinet);
  EXPECT_FALSE(cabinet->visible);
  EXPECT_EQ(parent_of("A"), "Box1");
  EXPECT_EQ(parent_of("B"), "Box1");
  // Records are keyed by the folded component name and hold the parent the component had before; B
  // had none, so its record is the empty string.
  EXPECT_EQ(rt->cabinet_saved_parents, (std::map<std::string, std::string>{{"a", "Panel"}, {"b", ""}}));
  // The membership question trims and folds the cabinet name too, so "BOX1 " finds the components
  // placed under "Box1".
  EXPECT_TRUE(rt->in_cabinet("BOX1 ", "a"));
  EXPECT_FALSE(rt->in_cabinet("Box1", "missing"));

  // Loading gives each listed component its recorded parent back, turns an empty record into no
  // parent, and erases the records it used.
  rt->cabinet_load("box1", false, Names{"a", "B"});
  EXPECT_EQ(parent_of("A"), "Panel");
  EXPECT_EQ(parent_of("B"), std::nullopt);
  EXPECT_TRUE(rt->cabinet_saved_parents.empty());
  EXPECT_FALSE(rt->in_cabinet("Box1", "A"));
  EXPECT_NE(rt->components.get("box1"), nullptr);  // the cabinet stays

  // Loading again finds no record: the marker parent.
  rt->components.get_mut("A")->parent = "box1";
  // A has no record any more, so loading hands it the marker parent instead of leaving it under
  // the cabinet.
  rt->cabinet_load("Box1", false, Names{"A"});
  EXPECT_EQ(parent_of("A"), std::string(MARKER_PARENT));
}

TEST_F(CabinetTest, WrittenParentIsUntrimmedAndRecordedParentTrimmed) {
  rt->components.get_mut("B")->parent = "  Panel  ";
  // The cabinet name goes into the parent exactly as passed, padding included, yet membership is
  // still asked with the bare "box1".
  rt->cabinet_save(" Box1 ", false, Names{"B"});
  EXPECT_EQ(parent_of("B"), " Box1 ");
  // The recorded old parent is trimmed, unlike the parent written into the component.
  EXPECT_EQ(rt->cabinet_saved_parents.at("b"), "Panel");
  EXPECT_TRUE(rt->in_cabinet("box1", "B"));
}

TEST_F(CabinetTest, InvertedSaveTakesMarkedComponentsExceptListedAndKeptKinds) {
  // One marked component per kind: timer, sound, movie and cabinet kinds are expected to stay put,
  // a plain box and an unknown class name are expected to move.
  for (const char* cls : {"TTimer", "TSound", "TMovie", "TBrenCabinet", "TBox", "TMyWidget"}) {
    const std::string name = std::string("k_") + cls;
    rt->create_object(cls, name);
    rt->components.get_mut(name)->parent = std::string(MARKER_PARENT);
  }
  rt->create_object("TBox", "Keep");
  rt->components.get_mut("Keep")->parent = std::string(MARKER_PARENT);
  // Inverted, the save takes the components whose parent is the marker and skips the listed ones;
  // "keep" matches "Keep" after folding.
  rt->cabinet_save("Shelf", true, Names{"keep"});
  EXPECT_EQ(parent_of("k_TBox"), "Shelf");
  EXPECT_EQ(parent_of("k_TMyWidget"), "Shelf");  // a custom kind may be taken
  for (const char* kept : {"k_TTimer", "k_TSound", "k_TMovie", "k_TBrenCabinet", "Keep"}) {
    EXPECT_EQ(parent_of(kept), std::string(MARKER_PARENT)) << kept;
  }
  EXPECT_EQ(parent_of("A"), "Panel");  // not marked
  // The record of a taken component holds the marker text itself as its old parent.
  EXPECT_EQ(rt->cabinet_saved_parents.at("k_tbox"), std::string(MARKER_PARENT));
}

TEST_F(CabinetTest, ListedSoundIsNotTakenAndCabinetNeverTakesItself) {
  rt->create_object("TSound", "Se");
  // The sound is refused even though it is listed, and the cabinet's own name in the list is
  // skipped, so nothing is recorded at all.
  rt->cabinet_save("Box1", false, Names{"se", "box1"});
  EXPECT_EQ(parent_of("Se"), std::nullopt);
  EXPECT_EQ(parent_of("Box1"), std::nullopt);
  EXPECT_TRUE(rt->cabinet_saved_parents.empty());
}

TEST_F(CabinetTest, LoadTakesAnyKindAndHonoursInvert) {
  rt->create_object("TSound", "Se");
  rt->components.get_mut("Se")->parent = "Box1";
  rt->components.get_mut("A")->parent = "box1";
  rt->cabinet_saved_parents["a"] = "Panel";
  // Inverted, the load takes every component under the cabinet except the listed ones; Se is a
  // sound and has no record, so it gets the marker parent, while the listed A keeps "box1" and its
  // record survives.
  rt->cabinet_load("Box1", true, Names{"a"});
  EXPECT_EQ(parent_of("Se"), std::string(MARKER_PARENT));
  EXPECT_EQ(parent_of("A"), "box1");
  EXPECT_EQ(rt->cabinet_saved_parents.at("a"), "Panel");
}

TEST_F(CabinetTest, BlankCabinetChangesNothing) {
  const std::uint64_t counter = rt->change_counter;
  const std::size_t count = rt->components.components.size();
  // A blank or whitespace-only cabinet name makes both calls do nothing: no counter change, no
  // cabinet created, no parent touched.
  rt->cabinet_save("  ", false, Names{"A"});
  rt->cabinet_load("", false, Names{"A"});
  EXPECT_EQ(rt->change_counter, counter);
  EXPECT_EQ(rt->components.components.size(), count);
  EXPECT_EQ(parent_of("A"), "Panel");
}

TEST_F(CabinetTest, SaveAndLoadRaiseRevisionsAndCounter) {
  const std::uint64_t counter = rt->change_counter;
  const std::uint64_t revision = rt->components.get("A")->revision;
  // Here one component moves per call, raising its revision by one each time and the change
  // counter by one per call.
  rt->cabinet_save("Box1", false, Names{"A"});
  EXPECT_EQ(rt->components.get("A")->revision, revision + 1);
  rt->cabinet_load("Box1", false, Names{"A"});
  EXPECT_EQ(rt->components.get("A")->revision, revision + 2);
  EXPECT_EQ(rt->change_counter, counter + 2);
}

TEST_F(CabinetTest, RegistryRenameLeavesTheRecordUnderTheOldKey) {
  rt->cabinet_save("Box1", false, Names{"A"});
  // The record stays keyed by the name the component had when saved; renaming in the registry
  // leaves it behind under "a".
  ASSERT_TRUE(rt->components.rename("A", "Z"));
  EXPECT_TRUE(rt->cabinet_saved_parents.contains("a"));
  EXPECT_FALSE(rt->cabinet_saved_parents.contains("z"));
}

}  // namespace
}  // namespace brv::runtime
