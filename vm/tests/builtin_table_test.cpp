// The builtin dispatch table: assembling family lists places each builtin at the id of its exact
// table name and refuses unknown, doubled or null entries; the assembled table agrees with the
// name table entry by entry; and every id of the name table answers through the dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/vm.h"
#include "builtins/table.h"

namespace brv::vm {
namespace {

// A builtin that answers its own number, so a test can tell which function sits at an id.
template <int N>
std::expected<VmValue, VmError> probe(Vm&, std::span<const BuiltinArg>, HostInterface&) {
  return VmValue::integer(N);
}

class BuiltinTableTest : public ::testing::Test {
 protected:
  // The number the function at id answers, or -1 for a null entry.
  std::int64_t probe_at(const BuiltinTable& table, std::size_t id) {
    if (table[id] == nullptr) return -1;
    return table[id](vm, {}, host).value().to_int();
  }

  Vm vm{256, 12000};
  tools::MockHost host;
};

TEST_F(BuiltinTableTest, AssemblyPlacesEachEntryAtItsNamesId) {
  const BuiltinEntry text[] = {{"inttostr", probe<1>}, {"Alert", probe<2>}};
  const BuiltinEntry tables[] = {{"DBGetTable", probe<3>}};
  const BuiltinFamily families[] = {text, {}, tables};
  const BuiltinTableBuild b = build_builtin_table(kBuiltinNames, families);
  ASSERT_EQ(b.fault, BuiltinTableBuild::Fault::None) << b.fault_name;
  // Ids 0, 168 and 160 of the name table; every other entry stays null.
  for (std::size_t id = 0; id < kBuiltinCount; ++id) {
    const std::int64_t want = id == 0 ? 1 : id == 168 ? 2 : id == 160 ? 3 : -1;
    EXPECT_EQ(probe_at(b.table, id), want) << kBuiltinNames[id];
  }
}

TEST_F(BuiltinTableTest, AssemblyRefusesEntriesItCannotPlace) {
  using Fault = BuiltinTableBuild::Fault;
  const BuiltinEntry good[] = {{"Calc", probe<1>}};
  const BuiltinEntry other_case[] = {{"calc", probe<2>}};  // the table spells it "Calc"
  const BuiltinEntry padded[] = {{" Calc", probe<2>}};
  const BuiltinEntry unknown[] = {{"NoSuchBuiltin", probe<2>}};
  const BuiltinEntry again[] = {{"Calc", probe<2>}};
  const BuiltinEntry twice_in_one[] = {{"Min", probe<2>}, {"Min", probe<3>}};
  const BuiltinEntry no_function[] = {{"Max", nullptr}};
  struct Case {
    const char* what;
    std::vector<BuiltinFamily> families;
    Fault fault;
    std::string_view name;
  };
  const Case cases[] = {
      {"name in another letter case", {good, other_case}, Fault::UnknownName, "calc"},
      {"name with white space", {padded}, Fault::UnknownName, " Calc"},
      {"name not in the table", {good, unknown}, Fault::UnknownName, "NoSuchBuiltin"},
      {"same name in two families", {good, again}, Fault::PlacedTwice, "Calc"},
      {"same name twice in one family", {twice_in_one}, Fault::PlacedTwice, "Min"},
      {"null function", {good, no_function}, Fault::NullFunction, "Max"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BuiltinTableBuild b = build_builtin_table(kBuiltinNames, c.families);
    EXPECT_EQ(b.fault, c.fault);
    EXPECT_EQ(b.fault_name, c.name);
    // A refused assembly leaves no half-built table behind.
    for (std::size_t id = 0; id < kBuiltinCount; ++id) EXPECT_EQ(b.table[id], nullptr) << kBuiltinNames[id];
  }
}

// Every function in the engine's table is listed by a family under the name that the name table
// gives its id, and every listed builtin sits at that id.
TEST(BuiltinTable, EveryEntryMatchesItsName) {
  std::size_t listed = 0;
  for (const BuiltinFamily family : kBuiltinFamilies) {
    for (const BuiltinEntry& e : family) {
      ++listed;
      const BuiltinId id = builtin_id_from_name(e.name);
      ASSERT_NE(id, kNoBuiltin) << e.name;
      EXPECT_EQ(kBuiltinNames[id], e.name);
      EXPECT_EQ(kBuiltinTable[id], e.fn) << e.name;
    }
  }
  std::size_t placed = 0;
  for (std::size_t id = 0; id < kBuiltinCount; ++id) {
    if (kBuiltinTable[id] == nullptr) continue;
    ++placed;
    std::string_view listed_as;
    for (const BuiltinFamily family : kBuiltinFamilies) {
      for (const BuiltinEntry& e : family) {
        if (e.fn == kBuiltinTable[id]) listed_as = e.name;
      }
    }
    EXPECT_EQ(listed_as, kBuiltinNames[id]) << "id " << id;
  }
  EXPECT_EQ(placed, listed);
}

// Every one of the 171 builtins of the name table answers through the dispatcher: a value, or
// an error of its own (no arguments are given), never "not implemented".
TEST_F(BuiltinTableTest, EveryIdAnswersThroughDispatch) {
  ASSERT_EQ(kBuiltinCount, 171u);
  for (std::size_t id = 0; id < kBuiltinCount; ++id) {
    SCOPED_TRACE(kBuiltinNames[id]);
    EXPECT_NE(kBuiltinTable[id], nullptr);
    vm = Vm(256, 12000);
    const auto r = vm.call_builtin(static_cast<std::uint8_t>(id), {}, host);
    if (!r) {
      EXPECT_NE(r.error().message(), "unimplemented VM feature: builtin " + std::string(kBuiltinNames[id]));
    }
  }
}

}  // namespace
}  // namespace brv::vm
