// Tests of the component orderings: each order over a small gathered list, stability among
// equal records, and the empty and one-record lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "brenvoria/runtime/order.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;

// A stacked record as the runtime's candidate lists hold them.
struct Rec {
  // The order functions read these fields by name, so a plain struct sorts with the same orders as
  // ComponentState.
  std::string name;
  std::int32_t priority = 0;
  std::uint64_t creation_order = 0;
  bool focused = false;
  bool under_pointer = false;
};

// Reduces a sorted list to its names, so a failure prints readable names.
std::vector<std::string> names_of(const std::vector<Rec>& recs) {
  std::vector<std::string> out;
  for (const auto& r : recs) out.push_back(r.name);
  return out;
}

template <class Order>
std::vector<std::string> sorted(std::vector<Rec> recs, Order order) {
  // A stable sort keeps ties in gathered order, so the expected lists can pin them down, such as a
  // before e below.
  std::stable_sort(recs.begin(), recs.end(), order);
  return names_of(recs);
}

using Names = std::vector<std::string>;

TEST(ComponentOrder, StackingOrders) {
  // Gathered in registry order: a, b, c, d, e.
  const std::vector<Rec> recs = {
      {"a", 0, 5}, {"b", -1, 9}, {"c", 0, 7}, {"d", 2, 1}, {"e", 0, 5},
  };
  // Priority descending, then creation number descending: d (2), then c (7), a (5), e (5), then b
  // (-1); a and e tie fully and keep registry order.
  EXPECT_EQ(sorted(recs, front_to_back_order), (Names{"d", "c", "a", "e", "b"}));
  // Ascending on both keys, yet a still precedes e, so this is not the reverse of the list above.
  EXPECT_EQ(sorted(recs, back_to_front_order), (Names{"b", "a", "e", "c", "d"}));
  // Priorities compare signed, creation numbers unsigned.
  const std::vector<Rec> edges = {{"neg", INT32_MIN, UINT64_MAX}, {"pos", INT32_MAX, 0}, {"big", 0, UINT64_MAX},
                                  {"small", 0, 1}};
  // Priority decides before creation, so neg trails despite its UINT64_MAX; big before small shows
  // creation numbers compared unsigned.
  EXPECT_EQ(sorted(edges, front_to_back_order), (Names{"pos", "big", "small", "neg"}));
  EXPECT_EQ(sorted(edges, back_to_front_order), (Names{"neg", "small", "big", "pos"}));
  for (const std::vector<Rec>& tiny : {std::vector<Rec>{}, std::vector<Rec>{{"only", 3, 3}}}) {
    EXPECT_EQ(sorted(tiny, front_to_back_order), names_of(tiny));
    EXPECT_EQ(sorted(tiny, back_to_front_order), names_of(tiny));
  }
}

TEST(ComponentOrder, ComponentStatesAndPointers) {
  std::vector<ComponentState> states;
  for (auto [name, priority, order] : {std::tuple{"x", 1, 1u}, std::tuple{"y", 1, 2u}, std::tuple{"z", 0, 3u}}) {
    auto s = ComponentState::make(Id::Box, name);
    s.priority = priority;
    s.creation_order = order;
    states.push_back(s);
  }
  // These are sorted and checked before the states vector is sorted below, which moves other
  // states under these addresses.
  std::vector<const ComponentState*> ptrs = {&states[0], &states[1], &states[2]};
  std::stable_sort(ptrs.begin(), ptrs.end(), front_to_back_order);
  // x and y share priority 1, so y, with the higher creation number, leads; z (0) is last.
  EXPECT_EQ(ptrs, (std::vector<const ComponentState*>{&states[1], &states[0], &states[2]}));
  std::stable_sort(states.begin(), states.end(), back_to_front_order);
  EXPECT_EQ(states[0].name, "z");
  EXPECT_EQ(states[2].name, "y");
}

TEST(ComponentOrder, EditInputFocusedFirst) {
  const std::vector<Rec> recs = {{"low", 0, 1}, {"high", 5, 2}, {"focused", -3, 3, true}, {"mid", 1, 4}};
  // focused leads despite priority -3; the rest go by priority descending.
  EXPECT_EQ(sorted(recs, edit_input_order), (Names{"focused", "high", "mid", "low"}));
}

TEST(ComponentOrder, WheelCandidatesUnderPointerFirst) {
  std::vector<Rec> recs = {{"far", 9, 1}, {"under_low", 0, 2, false, true}, {"under_high", 1, 3, false, true},
                           {"far2", 9, 4}};
  // Under-pointer records lead, by priority; far2 precedes far on its higher creation number, and
  // priority 9 does not lift either above them.
  sort_wheel_candidates(recs);
  EXPECT_EQ(names_of(recs), (Names{"under_high", "under_low", "far2", "far"}));
}

TEST(ComponentOrder, KeyDispatchHandleKeyFirst) {
  const struct {
    const char* name;
    std::int32_t priority;
    std::uint64_t order;
    vm::VmValue handlekey;
  } rows[] = {
      {"top", 10, 1, vm::VmValue()},
      {"text_true", 0, 2, vm::VmValue::str("TrUe")},
      {"text_false", 20, 3, vm::VmValue::str("false")},
      {"number", -5, 4, vm::VmValue::integer(2)},
      {"zero", 30, 5, vm::VmValue::integer(0)},
  };
  std::vector<ComponentState> states;
  for (const auto& r : rows) {
    auto s = ComponentState::make(Id::Box, r.name);
    s.priority = r.priority;
    s.creation_order = r.order;
    s.set_prop("HandleKey", r.handlekey);
    states.push_back(s);
  }
  std::vector<ComponentState*> ptrs;
  for (auto& s : states) ptrs.push_back(&s);
  // HandleKey "TrUe" (in any case) and 2 count as true and lead; null, "false" and 0 do not. Each
  // group goes by priority descending.
  key_dispatch_order(ptrs);
  Names got;
  for (const auto* p : ptrs) got.push_back(p->name);
  EXPECT_EQ(got, (Names{"text_true", "number", "zero", "text_false", "top"}));
  std::vector<const ComponentState*> none;
  key_dispatch_order(none);
  EXPECT_TRUE(none.empty());
}

TEST(ComponentOrder, SourcesVisibleFirstThenKey) {
  std::vector<ComponentSource> sources = {{"b", true, "b.png"}, {"a", false, "a.png"}, {"ab", true, "ab.png"},
                                          {"\xc3\xa9", true, "e.png"}, {"a", true, "a2.png"}};
  // Visible first, in byte order of key, so the key starting with byte 0xC3 follows b; the hidden
  // a goes last although its key sorts first.
  sort_sources_visible_first(sources);
  Names keys;
  for (const auto& s : sources) keys.push_back(s.key);
  EXPECT_EQ(keys, (Names{"a", "ab", "b", "\xc3\xa9", "a"}));
  EXPECT_EQ(sources.back().source, "a.png");
}

TEST(ComponentOrder, FontPathsInPathOrder) {
  std::vector<std::filesystem::path> paths = {"/f/b.ttf", "/f/B.ttf", "/f/a.otf", "/f/a.ttf"};
  // Case is kept: B.ttf precedes a.otf, which precedes a.ttf.
  sort_font_paths(paths);
  EXPECT_EQ(paths, (std::vector<std::filesystem::path>{"/f/B.ttf", "/f/a.otf", "/f/a.ttf", "/f/b.ttf"}));
}

}  // namespace
}  // namespace brv::runtime
