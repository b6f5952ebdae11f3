// The backlog history table: limits, trimming, entry ranges and the safety ceilings.
#include <gtest/gtest.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/vm/history.h"

namespace brv::vm {
namespace {

// Exercises HistoryTable, a set of backlog histories keyed by name. The empty name is the main
// history, which exists from the start. Each push trims the oldest entries past the history's
// limit, which defaults to 1000. A limit of 0 lifts that limit, but the base::limits ceilings
// still hold. Named histories take the main history's limit as their default, and entries()
// returns a clipped slice. line(i) gives an entry whose text is i, so the surviving entries can be
// read off their texts.
BacklogEntry line(int i) { return BacklogEntry{std::nullopt, std::to_string(i), std::nullopt}; }

TEST(HistoryTableTest, NewTable) {
  HistoryTable t;
  EXPECT_EQ(t.count(""), 0u);
  EXPECT_EQ(t.max_count(""), 1000u);
  EXPECT_EQ(t.max_count("other"), 1000u);
  EXPECT_NE(t.find(""), nullptr);
}

TEST(HistoryTableTest, TrimmingAndLimits) {
  HistoryTable t;
  for (int i = 0; i < 1001; ++i) t.push("", line(i));
  EXPECT_EQ(t.count(""), 1000u);
  EXPECT_EQ(t.entries("", 0, 1).front().text, "1");
  t.set_max_count("", 10);
  EXPECT_EQ(t.count(""), 10u);
  // Lowering the limit trims at once: of entries 1 to 1000, only the last ten (991 to 1000)
  // remain.
  EXPECT_EQ(t.entries("", 0, 1).front().text, "991");
  t.set_max_count("", 0);
  for (int i = 0; i < 50; ++i) t.push("", line(i));
  EXPECT_EQ(t.count(""), 60u);
  EXPECT_EQ(t.max_count(""), 0u);  // "no limit" is still reported as 0
}

TEST(HistoryTableTest, DefaultFollowsTheMainHistory) {
  HistoryTable t;
  t.set_max_count("", 5);
  t.push("voice", line(1));
  EXPECT_EQ(t.max_count("voice"), 5u);
  t.reset();
  // reset() puts the main limit back to 1000 and drops named histories, yet the default that new
  // names take stays 5.
  EXPECT_EQ(t.max_count(""), 1000u);
  EXPECT_EQ(t.default_max_count(), 5u);
  EXPECT_EQ(t.find("voice"), nullptr);
}

TEST(HistoryTableTest, EntryRanges) {
  HistoryTable t;
  for (int i = 0; i < 5; ++i) t.push("", line(i));
  EXPECT_EQ(HistoryTable::entry_texts(t.entries("", 2, 10)), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_TRUE(t.entries("", 5, 1).empty());
  EXPECT_TRUE(t.entries("missing", 0, 1).empty());
  // Without saturation, 1 + UINT64_MAX would wrap to 0 and give an empty range; saturated, the
  // range clips to entries 1 to 4.
  EXPECT_EQ(t.entries("", 1, UINT64_MAX).size(), 4u);  // the sum saturates
}

TEST(HistoryTableTest, CeilingOnEntriesEvenWithoutLimit) {
  HistoryTable t;
  t.set_max_count("", 0);
  const auto n = base::limits::kMaxHistoryEntries + 3;
  for (std::uint64_t i = 0; i < n; ++i) t.push("", BacklogEntry{std::nullopt, "x", std::nullopt});
  EXPECT_EQ(t.count(""), base::limits::kMaxHistoryEntries);
  EXPECT_EQ(t.max_count(""), 0u);
}

TEST(HistoryTableTest, CeilingOnNamedHistories) {
  HistoryTable t;
  // Starting at 1 creates kMaxHistoryNames - 1 names, and the main history makes up the full
  // count.
  for (std::uint64_t i = 1; i < base::limits::kMaxHistoryNames; ++i) EXPECT_TRUE(t.push("h" + std::to_string(i), line(1)));
  EXPECT_EQ(t.histories().size(), base::limits::kMaxHistoryNames);
  EXPECT_FALSE(t.push("one-too-many", line(1)));
  EXPECT_FALSE(t.set_max_count("another", 3));
  EXPECT_EQ(t.find("one-too-many"), nullptr);
  // Only the rejected push counts as dropped; the refused set_max_count adds nothing.
  EXPECT_EQ(t.dropped_entries(), 1u);
  EXPECT_TRUE(t.push("h1", line(2)));  // existing names and the main history still work
  EXPECT_TRUE(t.push("", line(3)));
}

}  // namespace
}  // namespace brv::vm
