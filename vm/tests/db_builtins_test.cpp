// The data-table builtins as scripts use them: each scenario is a sequence of calls run on one
// machine, once as compiled Func operations (Vm::eval_ops) and once as Calc texts
// (Vm::eval_calc_text), with every call's result checked on both roads and the tables compared
// afterwards. Beside them: the growth caps, refused with their fixed text and without change.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

namespace qx = tools::qx;

// Short builders for expected results; each wraps the VmValue factory of the matching kind.
VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue F(double v) { return VmValue::flt(v); }
VmValue B(bool v) { return VmValue::boolean(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }

// A variable reference; an undeclared one reads as Null.
struct Var {
  std::string name;
};
using Arg = std::variant<std::int64_t, std::string, bool, Var>;
// No prepare step here declares a variable of this name, so on both roads this argument evaluates
// to Null.
const Arg kNull = Var{"undeclared"};

// One script call and its expected outcome; an expected error is compared by its whole message
// text, after the "error: " prefix that show adds.
struct Call {
  std::string builtin;
  std::vector<Arg> args;
  std::variant<VmValue, std::string> want;  // a value, or an error's message
};

// Turns one argument into a Func operation parameter. Integers are narrowed to 32 bits here, and
// every integer in these scenarios fits, so both roads see the same number.
qrx::Param compiled(const Arg& a) {
  if (const auto* i = std::get_if<std::int64_t>(&a)) return qx::int_p(static_cast<std::int32_t>(*i));
  if (const auto* s = std::get_if<std::string>(&a)) return qx::str_p(*s);
  if (const auto* b = std::get_if<bool>(&a)) return qx::flag_p(*b);
  return qx::var_p(std::get<Var>(a).name);
}

// Writes the same argument as Calc source: strings go between single quotes with no escaping, so
// no scenario string holds a quote; booleans become TRUE or FALSE, and a Var becomes its bare
// name, which the Calc road reads as a variable.
std::string calc_text(const Arg& a) {
  if (const auto* i = std::get_if<std::int64_t>(&a)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&a)) return "'" + *s + "'";
  if (const auto* b = std::get_if<bool>(&a)) return *b ? "TRUE" : "FALSE";
  return std::get<Var>(a).name;
}

enum class Road { Func, Calc };

// Prints a result as kind(text), or as "error: " and the message, so a failed expectation shows
// both sides and error expectations can be checked by plain string equality.
std::string show(const std::expected<VmValue, VmError>& r) {
  if (!r) return "error: " + r.error().message();
  return fmt::format("{}({})", value_kind_name(r->kind()), r->to_text());
}

// Runs the calls in order on a fresh machine; `prepare` sets up variables and files first.
using Prepare = std::function<void(Vm&, tools::MockHost&)>;

// Every call runs on this one machine, so tables, rec_no and the stored search carry over from
// call to call. The host lives only for this pass.
std::unique_ptr<Vm> run(const std::vector<Call>& calls, Road road, const Prepare& prepare) {
  auto vm = std::make_unique<Vm>(256, 12000);
  tools::MockHost host;
  if (prepare) prepare(*vm, host);
  for (std::size_t n = 0; n < calls.size(); ++n) {
    const Call& c = calls[n];
    std::expected<VmValue, VmError> got;
    // The Calc text is built on both roads; on the Func road it only names the call in the trace,
    // so a failure reads the same on either road.
    std::string text = c.builtin + "(";
    for (std::size_t i = 0; i < c.args.size(); ++i) text += (i ? ", " : "") + calc_text(c.args[i]);
    text += ")";
    SCOPED_TRACE(fmt::format("{} road, call {}: {}", road == Road::Func ? "Func" : "Calc", n, text));
    if (road == Road::Func) {
      std::vector<qrx::Param> params;
      for (const Arg& a : c.args) params.push_back(compiled(a));
      // The builtin becomes a single compiled operation, evaluated as a span of one, so the result
      // is that call's value alone.
      const qrx::OpeData op = qx::func(builtin_id_from_name(c.builtin), "____t", std::move(params));
      got = vm->eval_ops(std::span(&op, 1), host);
    } else {
      got = vm->eval_calc_text(text, host);
    }
    // A value expectation needs a success that compares equal. An error expectation compares
    // show's text, so an unexpected success fails it too, because that text starts with a kind,
    // not "error: ".
    if (const auto* want = std::get_if<VmValue>(&c.want)) {
      EXPECT_TRUE(got && *got == *want) << show(got) << " instead of " << show(*want);
    } else {
      EXPECT_EQ(show(got), "error: " + std::get<std::string>(c.want));
    }
  }
  return vm;
}

// Tables are paired by iteration position once the sizes match, so equal state also needs the same
// names in the same order, plus the same active name and stored search.
bool same_tables(const DbState& a, const DbState& b) {
  if (a.active_name != b.active_name || a.last_search != b.last_search || a.tables.size() != b.tables.size()) {
    return false;
  }
  for (auto i = a.tables.begin(), j = b.tables.begin(); i != a.tables.end(); ++i, ++j) {
    const DbTable& x = i->second;
    const DbTable& y = j->second;
    // Each pair must agree on its key and on name, columns with their types, records, rec_no and
    // keep_on_reset.
    if (i->first != j->first || x.name != y.name || x.columns != y.columns || x.records != y.records ||
        x.rec_no != y.rec_no || x.keep_on_reset != y.keep_on_reset) {
      return false;
    }
  }
  return true;
}

// Both roads; the checks see the Func road's machine, whose tables must equal the Calc road's.
void run_both(const std::vector<Call>& calls, const std::function<void(const Vm&)>& check = {},
              const Prepare& prepare = {}) {
  const auto func = run(calls, Road::Func, prepare);
  const auto calc = run(calls, Road::Calc, prepare);
  // Checked after every scenario, this catches a difference that no single result exposes, such as
  // a column created with another type on one road.
  EXPECT_TRUE(same_tables(func->db, calc->db)) << "the two roads leave different tables";
  if (check) check(*func);
}

// at() throws for a missing name, which gtest reports as a test failure.
const DbTable& table(const Vm& vm, const std::string& name) { return vm.db.tables.at(name); }

std::vector<std::string> column_texts(const DbTable& t, std::size_t col) {
  std::vector<std::string> out;
  for (const DbRecord& r : t.records) out.push_back(r.at(col).to_text());
  return out;
}

using V = std::vector<std::string>;

// With no table yet, each getter returns its default, given as a number or as text that is parsed
// ("2.5" becomes 2.5), or the kind's empty value when left out. Every call that would change a
// table returns FALSE, and DBGetRecNo reads -1.
TEST(DbBuiltins, WithoutAnActiveTable) {
  run_both({
      {"DBGetInt", {"x", std::int64_t{7}}, I(7)},
      {"DBGetStr", {"x"}, S("")},
      {"DBGetFloat", {"x", "2.5"}, F(2.5)},
      {"DBGetBool", {"x", "true"}, B(true)},
      {"DBGetRecNo", {}, I(-1)},
      {"DBGetActive", {}, S("")},
      {"DBRecordCount", {}, I(0)},
      {"DBAddField", {"a", std::int64_t{1}}, B(false)},
      {"DBInsert", {}, B(false)},
      {"DBDelete", {}, B(false)},
      {"DBSetInt", {"a", std::int64_t{1}}, B(false)},
      {"DBClearRecord", {}, B(false)},
      {"DBSort", {"a"}, B(false)},
      {"DBLocate", {"a", "b"}, B(false)},
      {"DBSetRecNo", {std::int64_t{0}}, B(false)},
      {"DBCopy", {std::int64_t{0}, std::int64_t{0}}, B(false)},
      {"DBFindFirst", {"col", "x"}, B(false)},  // stored all the same
      {"DBSetActive", {"nope"}, B(false)},
      {"DBGetTableCount", {}, I(0)},
  }, [](const Vm& vm) {
    // DBFindFirst returned FALSE, yet it stored its column and text as the pair read here.
    EXPECT_EQ(vm.db.last_search, (std::pair<std::string, std::string>("col", "x")));
  });
}

// Changes go to the record at rec_no, which DBInsert moves onto the new record and DBSetRecNo
// sets. Column names match without regard to case ("N" reads n). A number picks a column by
// position from 0 ("1" is s). A cell keeps its column's type: "abc" written to Int column n reads
// back as 0, and a later default is ignored because the column exists.
TEST(DbBuiltins, CellsAtTheRecordNumber) {
  run_both({
      {"DBCreateTable", {"t"}, B(true)},
      {"DBGetActive", {}, S("t")},
      {"DBGetRecNo", {}, I(0)},
      {"DBSetInt", {"n", std::int64_t{5}}, B(false)},  // no record: no column either
      {"DBGetInt", {"n", std::int64_t{3}}, I(3)},
      {"DBInsert", {}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBSetInt", {"n", std::int64_t{5}}, B(true)},  // creates an Int column
      {"DBGetInt", {"n"}, I(5)},
      {"DBGetStr", {"N"}, S("5")},
      {"DBGetFloat", {"n"}, F(5.0)},
      {"DBGetInt", {"missing", std::int64_t{7}}, I(7)},
      {"DBGetInt", {"missing", "12"}, I(12)},
      {"DBGetInt", {"missing"}, I(0)},
      {"DBAddField", {"s", std::int64_t{4}}, B(true)},
      {"DBAddField", {"S", std::int64_t{1}}, B(true)},  // already there: unchanged
      {"DBSetInt", {"s", std::int64_t{5}}, B(true)},
      {"DBSetStr", {"n", "abc"}, B(true)},
      {"DBGetInt", {"n", std::int64_t{9}}, I(0)},
      {"DBSetStr", {" flag ", "true"}, B(true)},  // a Str column named "flag"
      {"DBGetBool", {"flag"}, B(true)},
      {"DBSetBool", {"  ", true}, B(false)},
      {"DBSetFloat", {"f", std::int64_t{2}}, B(true)},
      {"DBGetStr", {"f"}, S("2")},
      {"DBSetRecNo", {std::int64_t{0}}, B(true)},
      {"DBGetInt", {"n", std::int64_t{4}}, I(0)},  // the other record got the empty value
      {"DBGetStr", {"s", "d"}, S("")},
      {"DBSetInt", {"1", std::int64_t{8}}, B(true)},  // column number 1 is s
      {"DBGetStr", {"s"}, S("8")},
  }, [](const Vm& vm) {
    const DbTable& t = table(vm, "t");
    ASSERT_EQ(t.columns.size(), 4u);
    // 1 for n from DBSetInt, 4 for s from DBAddField s 4, which the later DBAddField S 1 left
    // alone, and 2 for f from DBSetFloat.
    EXPECT_EQ(t.columns[0].var_type, 1);
    EXPECT_EQ(t.columns[1].var_type, 4);
    EXPECT_EQ(t.columns[2].name, "flag");
    EXPECT_EQ(t.columns[3].var_type, 2);
    // Record 1 took every write made before DBSetRecNo 0. n is 0 because "abc" was converted for
    // the Int column, and s holds text "5" because its column is Str.
    EXPECT_EQ(t.records[1], (DbRecord{I(0), S("5"), S("true"), F(2.0)}));
    // Record 0 only got the write to s by column number; its other cells are the empty values
    // added with each new column.
    EXPECT_EQ(t.records[0], (DbRecord{I(0), S("8"), S(""), F(0.0)}));
  });
}

// The type number given to DBAddField ends up in the range 0 to 4. The expected list shows 257
// giving 1, 256 giving 0 and 259 giving 3, while 9 and -1 give 4.
TEST(DbBuiltins, AddFieldTypes) {
  std::vector<Call> calls = {{"DBCreateTable", {"t"}, B(true)}, {"DBInsert", {}, B(true)}};
  const std::int64_t numbers[] = {0, 1, 2, 3, 4, 9, 257, -1, 256, 259};
  for (const std::int64_t n : numbers) calls.push_back({"DBAddField", {fmt::format("c{}", n), n}, B(true)});
  // The name is trimmed for lookup, so " c0 " finds c0 and adds no column. That is why eleven
  // types are expected, not twelve.
  calls.push_back({"DBAddField", {" c0 ", std::int64_t{1}}, B(true)});  // found through the trimmed name
  // This name is not found, so a column is added with the name stored as written. DBSetStr, by
  // contrast, trimmed " flag ".
  calls.push_back({"DBAddField", {"x ", std::int64_t{1}}, B(true)});    // kept untrimmed
  run_both(calls, [](const Vm& vm) {
    const DbTable& t = table(vm, "t");
    std::vector<int> types;
    for (const DbColumn& c : t.columns) types.push_back(c.var_type);
    EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 3, 4, 4, 1, 4, 0, 3, 1}));
    EXPECT_EQ(t.columns.back().name, "x ");
    // The record inserted before any column existed got the type-0 column's empty value, Int 0.
    EXPECT_EQ(t.records[0][0], I(0));
  });
}

TEST(DbBuiltins, InsertDeleteAndMove) {
  std::vector<Call> calls = {{"DBCreateTable", {"t"}, B(true)}};
  for (std::int64_t i = 0; i < 3; ++i) {
    calls.push_back({"DBInsert", {}, B(true)});
    calls.push_back({"DBSetInt", {"n", i}, B(true)});
  }
  // Trace of n: after the loop the values are [0,1,2] at rec_no 2. DBInsert appends 3. DBInsert 0
  // puts -1 first. DBInsert 10 is past the end, so 9 is appended at 5. Null inserts -2 at 0,
  // giving 7 records. Deleting the last record moves rec_no from 6 to 5. Deleting record 0 keeps
  // 5, which is past the end of 5 records, so it reads 4 and n is 3. A negative DBSetRecNo lands
  // on 0, and DBCopy 3 1 copies the 2 over record 1's 0.
  const std::vector<Call> more = {
      {"DBInsert", {}, B(true)},  {"DBGetRecNo", {}, I(3)},
      {"DBSetInt", {"n", std::int64_t{3}}, B(true)},
      {"DBInsert", {std::int64_t{0}}, B(true)},  {"DBGetRecNo", {}, I(0)},
      {"DBSetInt", {"n", std::int64_t{-1}}, B(true)},
      {"DBInsert", {std::int64_t{10}}, B(true)}, {"DBGetRecNo", {}, I(5)},
      {"DBSetInt", {"n", std::int64_t{9}}, B(true)},
      {"DBInsert", {kNull}, B(true)},  // a written Null is position 0
      {"DBGetRecNo", {}, I(0)},
      {"DBSetInt", {"n", std::int64_t{-2}}, B(true)},
      {"DBRecordCount", {}, I(7)},
      {"DBSetRecNo", {std::int64_t{6}}, B(true)},
      {"DBDelete", {}, B(true)},  // the record at rec_no, the last: rec_no moves back
      {"DBGetRecNo", {}, I(5)},
      {"DBDelete", {std::int64_t{99}}, B(false)},
      {"DBDelete", {std::int64_t{0}}, B(true)},
      {"DBGetRecNo", {}, I(4)},  // the same number, now past the end: the new last
      {"DBGetInt", {"n"}, I(3)},
      {"DBSetRecNo", {std::int64_t{-5}}, B(true)},
      {"DBGetRecNo", {}, I(0)},
      {"DBCopy", {std::int64_t{0}, std::int64_t{0}}, B(true)},
      {"DBCopy", {std::int64_t{3}, std::int64_t{1}}, B(true)},
      {"DBCopy", {std::int64_t{0}, std::int64_t{9}}, B(false)},
      {"DBGetRecNo", {}, I(0)},
  };
  calls.insert(calls.end(), more.begin(), more.end());
  run_both(calls, [](const Vm& vm) {
    // What the trace leaves: -2 and 9 deleted, and record 1 overwritten with record 3's value.
    EXPECT_EQ(column_texts(table(vm, "t"), 0), (V{"-1", "2", "1", "2", "3"}));
  });

  // DBClearRecord removes every record but keeps column s. With no records, DBSetRecNo and
  // DBDelete fail, and a new record gets s's empty value, not the fallback.
  run_both({
      {"DBCreateTable", {"t"}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBSetStr", {"s", "x"}, B(true)},
      {"DBClearRecord", {}, B(true)},
      {"DBRecordCount", {}, I(0)},
      {"DBSetRecNo", {std::int64_t{-5}}, B(false)},
      {"DBDelete", {}, B(false)},
      {"DBInsert", {}, B(true)},
      {"DBGetStr", {"s", "fallback"}, S("")},
  }, [](const Vm& vm) { EXPECT_EQ(table(vm, "t").records, (std::vector<DbRecord>{{S("")}})); });
}

// A table "t" with one Str column c holding the given cells.
std::vector<Call> table_with(std::string name, const std::vector<std::string>& cells) {
  // DBCreateTable makes the new table active, so each DBInsert appends to it and moves rec_no onto
  // the new record, which DBSetStr then fills; the first DBSetStr also creates c as a Str column.
  std::vector<Call> calls = {{"DBCreateTable", {name}, B(true)}};
  for (const std::string& c : cells) {
    calls.push_back({"DBInsert", {}, B(true)});
    calls.push_back({"DBSetStr", {"c", c}, B(true)});
  }
  return calls;
}

// Joins scenarios: takes a copy of the left list and appends the right one.
std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DbBuiltins, Searches) {
  // A find moves rec_no only on success: a failed DBFindNext leaves 3, and the failed finds at the
  // end leave 2. DBFindNext and DBFindPrior start one past and one before rec_no, using the stored
  // column and text. DBFindFirst and DBFindLast replace that search but DBLocate does not, so the
  // DBFindNext after DBLocate still looks for a from 1 and lands on 2. Column names ignore case
  // (C); cell text does not (A).
  run_both(table_with("t", {"a", "b", "a", "b"}) +
           std::vector<Call>{
               {"DBFindNext", {}, B(false)},  // nothing stored yet
               {"DBFindPrior", {}, B(false)},
               {"DBFindFirst", {"c", "b"}, B(true)},  {"DBGetRecNo", {}, I(1)},
               {"DBFindNext", {}, B(true)},           {"DBGetRecNo", {}, I(3)},
               {"DBFindNext", {}, B(false)},          {"DBGetRecNo", {}, I(3)},
               {"DBFindPrior", {}, B(true)},          {"DBGetRecNo", {}, I(1)},
               {"DBFindLast", {"C", "a"}, B(true)},   {"DBGetRecNo", {}, I(2)},
               {"DBFindPrior", {}, B(true)},          {"DBGetRecNo", {}, I(0)},
               {"DBFindPrior", {}, B(false)},
               {"DBLocate", {"c", "b"}, B(true)},     {"DBGetRecNo", {}, I(1)},
               {"DBFindNext", {}, B(true)},           {"DBGetRecNo", {}, I(2)},  // still searching a
               {"DBFindFirst", {"c", "A"}, B(false)},  // case counts
               {"DBLocate", {"c", ""}, B(false)},      // whole match only
               {"DBFindLast", {"zz", "b"}, B(false)},
               {"DBFindFirst", {"c", "zzz"}, B(false)},
               {"DBGetRecNo", {}, I(2)},
           });

  // A search stored on a missing column serves the next table that has it, from rec_no + 1;
  // choosing another table keeps it.
  run_both(table_with("u", {"b", "b", "x", "b"}) + table_with("t", {"q"}) +
           std::vector<Call>{
               {"DBFindFirst", {"c", "b"}, B(false)},
               {"DBSetActive", {"u"}, B(true)},
               {"DBSetRecNo", {std::int64_t{0}}, B(true)},
               {"DBFindNext", {}, B(true)},
               {"DBGetRecNo", {}, I(1)},
               {"DBFindNext", {}, B(true)},
               {"DBGetRecNo", {}, I(3)},
           });
}

TEST(DbBuiltins, SortsByText) {
  std::vector<Call> calls = {{"DBCreateTable", {"t"}, B(true)}};
  // Sorted by n's text in ascending byte order, the keys read -1, -2, 10, 10, 100, 9, 9. The tags
  // therefore come out e f b g c a d, with equal keys keeping insertion order (b before g, a
  // before d).
  const std::pair<std::int64_t, std::string> rows[] = {{9, "a"}, {10, "b"}, {100, "c"}, {9, "d"}, {-1, "e"},
                                                       {-2, "f"}, {10, "g"}};
  for (const auto& [n, tag] : rows) {
    calls.push_back({"DBInsert", {}, B(true)});
    calls.push_back({"DBSetInt", {"n", n}, B(true)});
    calls.push_back({"DBSetStr", {"tag", tag}, B(true)});
  }
  calls.push_back({"DBSetRecNo", {std::int64_t{2}}, B(true)});
  calls.push_back({"DBSort", {"n"}, B(true)});
  // DBSort keeps rec_no as a number: it stays 2 even though record 2 now holds another row.
  calls.push_back({"DBGetRecNo", {}, I(2)});
  // The ascending order is saved in a copy named up before t is sorted again.
  calls.push_back({"DBCopyTable", {"t", "up"}, B(true)});
  // TRUE sorts descending: 9 9 100 10 10 -2 -1. Equal keys still keep a before d and b before g,
  // which gives a d c b g f e.
  calls.push_back({"DBSort", {"n", true}, B(true)});
  calls.push_back({"DBSort", {"missing"}, B(false)});
  run_both(calls, [](const Vm& vm) {
    EXPECT_EQ(column_texts(table(vm, "up"), 1), (V{"e", "f", "b", "g", "c", "a", "d"}));
    EXPECT_EQ(column_texts(table(vm, "t"), 1), (V{"a", "d", "c", "b", "g", "f", "e"}));
  });
  // Bytes compare unsigned: a letter with a diaeresis after z.
  run_both(table_with("t", {"\xC3\xA4", "z", "za", ""}) + std::vector<Call>{{"DBSort", {"c"}, B(true)}},
           [](const Vm& vm) { EXPECT_EQ(column_texts(table(vm, "t"), 0), (V{"", "z", "za", "\xC3\xA4"})); });
}

TEST(DbBuiltins, LoadsTsvFiles) {
  const Prepare files = [](Vm&, tools::MockHost& host) {
    const std::string sjis = "id int\tname\n1\t\x93\xFA\n";  // 日 in Shift_JIS
    host.files["a.tsv"] = Bytes(sjis.begin(), sjis.end());
    // The length is given because the text holds NUL bytes, which would end a plain C-string
    // construction early.
    const std::string le("\xFF\xFE" "k\0\n\0x\0", 8);
    host.files["le.tsv"] = Bytes(le.begin(), le.end());
  };
  // A failed load (no active table, or no such file) changes nothing, so rec_no stays 1. A
  // successful load replaces the columns and records, dropping old, sets rec_no to 0, and gives
  // back name in converted form. The second file loads into u, which is the active table after its
  // DBCreateTable.
  run_both({
      {"DBLoadTsvFile", {"a.tsv"}, B(false)},  // no active table
      {"DBCreateTable", {"t"}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBSetStr", {"old", "x"}, B(true)},
      {"DBLoadTsvFile", {"missing.tsv"}, B(false)},
      {"DBGetRecNo", {}, I(1)},
      {"DBLoadTsvFile", {"a.tsv"}, B(true)},
      {"DBGetRecNo", {}, I(0)},
      {"DBGetStr", {"name"}, S("\xE6\x97\xA5")},
      {"DBGetInt", {"id"}, I(1)},
      {"DBGetStr", {"old", "gone"}, S("gone")},
      {"DBCreateTable", {"u"}, B(true)},
      {"DBLoadTsvFile", {"le.tsv"}, B(true)},
      {"DBGetStr", {"k"}, S("x")},
  }, {}, files);
}

TEST(DbBuiltins, DirectReadsAndWrites) {
  // act gets two records, so its rec_no is 1. Creating d then makes d active for the inserts,
  // which leave d at rec_no 2.
  std::vector<Call> calls = {
      {"DBCreateTable", {"act"}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBCreateTable", {"d"}, B(true)},
  };
  // The key B differs in case from the search text b used below, so only a folding search finds
  // it.
  const std::pair<std::string, std::int64_t> rows[] = {{"a", 1}, {"B", 2}, {"c", 3}};
  for (const auto& [k, v] : rows) {
    calls.push_back({"DBInsert", {}, B(true)});
    calls.push_back({"DBSetStr", {"k", k}, B(true)});
    calls.push_back({"DBSetInt", {"v", v}, B(true)});
  }
  // Direct calls name a table, which need not be active. A number picks a record: -2 lands on 0,
  // and 3, past the end, reads 0. The key form gives the key column, the key text, optional whole
  // and fold flags, then the column to read and a default; "" with whole off matches the first
  // record. A found record whose column zz is missing gives the default, and an unmatched key with
  // no default gives the empty value.
  const std::vector<Call> direct = {
      {"DBSetActive", {"act"}, B(true)},
      {"DBDirectGetInt", {"d", std::int64_t{2}}, I(0)},  // the column name is then ""
      {"DBDirectGetInt", {"d", std::int64_t{2}, "v"}, I(3)},
      {"DBDirectGetInt", {"d", std::int64_t{-2}, "v"}, I(1)},
      {"DBDirectGetInt", {"d", std::int64_t{3}, "v"}, I(0)},
      {"DBDirectGetStr", {"d"}, S("")},
      {"DBDirectGetInt", {"nope", std::int64_t{0}, "v"}, I(0)},
      {"DBDirectGetStr", {"d", "k", "zz", "v", "dflt"}, S("dflt")},
      {"DBDirectGetStr", {"d", "k", "zz", "v"}, S("")},
      {"DBDirectGetInt", {"d", "k", "c", "v", std::int64_t{9}}, I(3)},
      {"DBDirectGetInt", {"d", "k", "b", "v", std::int64_t{9}}, I(9)},  // no folding in the key form
      {"DBDirectGetInt", {"d", "k", "b", true, true, "v", std::int64_t{9}}, I(2)},
      {"DBDirectGetInt", {"d", "k", "b", true, false, "v"}, I(0)},
      {"DBDirectGetInt", {"d", "k", "", false, false, "v", std::int64_t{9}}, I(1)},
      {"DBDirectGetFloat", {"d", "k", "a", "zz", "1.5"}, F(1.5)},
      {"DBDirectGetBool", {"d", std::int64_t{0}, "v"}, B(true)},
      {"DBDirectSetInt", {"d", std::int64_t{5}, "w", std::int64_t{1}}, B(false)},
      {"DBDirectSetInt", {"d", std::int64_t{1}, "w", std::int64_t{7}}, B(true)},
      {"DBDirectGetInt", {"d", std::int64_t{1}, "w"}, I(7)},
      {"DBDirectGetInt", {"d", std::int64_t{0}, "w", std::int64_t{5}}, I(0)},
      {"DBDirectSetStr", {"d", "k", "a", "k2", "x", "ignored"}, B(true)},
      {"DBDirectGetStr", {"d", std::int64_t{0}, "k2"}, S("x")},
      {"DBDirectSetInt", {"d", std::int64_t{2}, "w3"}, B(true)},  // the left-out value is Null
      {"DBDirectSetInt", {"d", "k", "b", true, true, "v", std::int64_t{42}}, B(true)},
      {"DBDirectSetInt", {"d", "k", "zz", "v", std::int64_t{1}}, B(false)},
      {"DBDirectSetInt", {"nope", std::int64_t{0}, "v", std::int64_t{1}}, B(false)},
      {"DBDirectSetFloat", {"d", std::int64_t{0}, "  ", std::int64_t{1}}, B(false)},
      {"DBDirectSetBool", {"d", std::int64_t{0}, "k", true}, B(true)},  // Str column keeps its type
      {"DBGetActive", {}, S("act")},
      {"DBGetRecNo", {}, I(1)},
  };
  // The checks cover d's final state; the last two direct calls already showed that act is still
  // active with its rec_no 1.
  run_both(calls + direct, [](const Vm& vm) {
    const DbTable& d = table(vm, "d");
    EXPECT_EQ(d.rec_no, 2u);
    std::vector<std::string> names;
    for (const DbColumn& c : d.columns) names.push_back(c.name);
    // New columns come last, in creation order: w from the write to record 1, k2 from the key
    // write, and w3 from the write with its value left out.
    EXPECT_EQ(names, (V{"k", "v", "w", "k2", "w3"}));
    // TRUE is stored as text because k is a Str column.
    EXPECT_EQ(d.records[0], (DbRecord{S("TRUE"), I(1), I(0), S("x"), I(0)}));
    // Record 1 was found through the folding key b, so v holds 42.
    EXPECT_EQ(d.records[1], (DbRecord{S("B"), I(42), I(7), S(""), I(0)}));
    // w3 reads Int 0 even though record 2 was written with a Null.
    EXPECT_EQ(d.records[2], (DbRecord{S("c"), I(3), I(0), S(""), I(0)}));
  });
}

TEST(DbBuiltins, WholeTables) {
  // Copying onto an existing name replaces that table along with its rec_no (1, from src) and
  // keeps it active. Deleting the active table clears the active name, so DBGetRecNo gives -1.
  // DBInsertTable appends the first table's records to the second, so src into itself doubles 2 to
  // 4 without moving rec_no. DBClearTable empties the records but keeps the columns.
  run_both(table_with("src", {"x", "y"}) + table_with("a", {"p"}) +
           std::vector<Call>{
               {"DBSetRecNo", {std::int64_t{0}}, B(true)},
               {"DBCopyTable", {"src", "a"}, B(true)},  // onto the active table's name
               {"DBGetActive", {}, S("a")},
               {"DBRecordCount", {}, I(2)},
               {"DBGetRecNo", {}, I(1)},  // the copy's own
               {"DBCopyTable", {"missing", "z"}, B(false)},
               {"DBGetTableCount", {}, I(2)},
               {"DBCopyTable", {"src", "src"}, B(true)},
               {"DBDeleteTable", {"a"}, B(true)},
               {"DBGetRecNo", {}, I(-1)},
               {"DBGetActive", {}, S("")},
               {"DBDeleteTable", {"a"}, B(false)},
               {"DBSetActive", {"src"}, B(true)},
               {"DBSetRecNo", {std::int64_t{0}}, B(true)},
               {"DBInsertTable", {"src", "src"}, B(true)},
               {"DBGetRecNo", {}, I(0)},
               {"DBRecordCount", {}, I(4)},
               {"DBInsertTable", {"src", "missing"}, B(false)},
               {"DBInsertTable", {"missing", "src"}, B(false)},
               {"DBClearTable", {"src"}, B(true)},
               {"DBClearTable", {"missing"}, B(false)},
               {"DBGetRecNo", {}, I(0)},
           },
           [](const Vm& vm) {
             const DbTable& t = table(vm, "src");
             EXPECT_TRUE(t.records.empty());
             EXPECT_EQ(t.columns.size(), 1u);
             // a was deleted and the copy to a new name failed, so only src is left.
             EXPECT_EQ(vm.db.tables.size(), 1u);
           });

  // Records appended from a table of other columns are fitted to the target's columns.
  run_both({
      {"DBCreateTable", {"wide"}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBSetStr", {"a", "1"}, B(true)},
      {"DBSetStr", {"b", "2"}, B(true)},
      {"DBSetStr", {"c", "3"}, B(true)},
      {"DBCreateTable", {"narrow"}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBSetInt", {"x", std::int64_t{1}}, B(true)},
      {"DBSetFloat", {"y", std::int64_t{2}}, B(true)},
      {"DBCreateTable", {"one"}, B(true)},
      {"DBInsert", {}, B(true)},
      {"DBSetStr", {"only", "z"}, B(true)},
      {"DBInsertTable", {"wide", "narrow"}, B(true)},
      {"DBInsertTable", {"one", "narrow"}, B(true)},
      {"DBSetActive", {"narrow"}, B(true)},
      {"DBSetRecNo", {std::int64_t{2}}, B(true)},
      {"DBGetFloat", {"y", std::int64_t{5}}, F(0.0)},
      {"DBGetStr", {"x"}, S("z")},  // values keep their kinds
  }, [](const Vm& vm) {
    const DbTable& t = table(vm, "narrow");
    ASSERT_EQ(t.records.size(), 3u);
    // wide's cells were fitted by position: the first two stay Str values in x and y, and the
    // third is dropped.
    EXPECT_EQ(t.records[1], (DbRecord{S("1"), S("2")}));
    // one had a single cell, which filled x; y got the Float column's empty value.
    EXPECT_EQ(t.records[2], (DbRecord{S("z"), F(0.0)}));
  });
}

// Tables are listed by name in byte order, so A comes before a, which comes before b. A negative
// index reads the first table and one past the end reads "". With variables given, DBGetTable
// returns whether the index exists and writes the name and the keep flag (a was created with TRUE)
// into them. A literal in place of the variable is accepted too.
TEST(DbBuiltins, ListsTablesInByteOrder) {
  const Prepare vars = [](Vm& vm, tools::MockHost&) {
    vm.global_slots.insert_or_assign("nm", VarSlot::scalar(4, 0, S("before")));
    vm.global_slots.insert_or_assign("kp", VarSlot::scalar(3, 0, B(false)));
    vm.global_slots.insert_or_assign("nm2", VarSlot::scalar(4, 0, S("before")));
  };
  run_both({
      {"DBCreateTable", {"b"}, B(true)},
      {"DBCreateTable", {"A", false}, B(true)},
      {"DBCreateTable", {"a", true}, B(true)},
      {"DBGetTable", {std::int64_t{0}}, S("A")},
      {"DBGetTable", {std::int64_t{1}}, S("a")},
      {"DBGetTable", {std::int64_t{2}}, S("b")},
      {"DBGetTable", {std::int64_t{3}}, S("")},
      {"DBGetTable", {std::int64_t{-4}}, S("A")},
      {"DBGetTableCount", {}, I(3)},
      {"DBGetTable", {std::int64_t{9}, Var{"nm2"}, Var{"kp"}}, B(false)},
      {"DBGetTable", {std::int64_t{1}, Var{"nm"}, Var{"kp"}}, B(true)},
      {"DBGetTable", {std::int64_t{1}, "literal"}, B(true)},
  }, [](const Vm& vm) {
    EXPECT_EQ(vm.read_variable("nm"), S("a"));
    EXPECT_EQ(vm.read_variable("kp"), B(true));
    // Index 9 does not exist, so nm2 keeps its earlier value.
    EXPECT_EQ(vm.read_variable("nm2"), S("before"));
  }, vars);
}

// ---- Growth caps ----

const std::string kRefused = "host error: " + db_growth_refused_text();

// The error's message, or "ok".
std::string refusal(const std::expected<VmValue, VmError>& r) { return r ? std::string("ok") : r.error().message(); }

// Calls a builtin directly with values that are already evaluated, with neither compiled
// operations nor Calc text in between.
std::expected<VmValue, VmError> call(Vm& vm, tools::MockHost& host, std::string_view name,
                                     std::vector<VmValue> values) {
  std::vector<BuiltinArg> args;
  for (VmValue& v : values) args.push_back({std::nullopt, std::move(v)});
  return vm.call_builtin(builtin_id_from_name(name), args, host);
}

TEST(DbCaps, DoublingATableIntoItselfStops) {
  Vm vm(256, 12000);
  tools::MockHost host;
  ASSERT_TRUE(call(vm, host, "DBCreateTable", {S("t")}));
  ASSERT_TRUE(call(vm, host, "DBInsert", {}));
  ASSERT_TRUE(call(vm, host, "DBSetInt", {S("n"), I(1)}));
  // Starts as a success so the loop runs. The loop stops at the first error and counts that round
  // too.
  std::expected<VmValue, VmError> r = VmValue();
  int rounds = 0;
  // Each DBInsertTable t t doubles the table, so after k successful rounds it holds 2^k records;
  // the bound of 64 only matters if no refusal comes.
  for (; rounds < 64 && r; ++rounds) r = call(vm, host, "DBInsertTable", {S("t"), S("t")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kRefused);
  EXPECT_EQ(rounds, 21);  // 2^20 records fit, 2^21 would not
  // The refused round left the table at its earlier size, which is exactly the cap.
  EXPECT_EQ(vm.db.tables.at("t").records.size(), base::limits::kMaxDbRecordsPerTable);
  // At the cap, inserting one more record is refused too, and changes nothing.
  EXPECT_EQ(refusal(call(vm, host, "DBInsert", {})), kRefused);
  EXPECT_EQ(vm.db.tables.at("t").records.size(), base::limits::kMaxDbRecordsPerTable);
  // rec_no stays 0 through the doublings and the refused insert.
  EXPECT_EQ(call(vm, host, "DBGetRecNo", {}), I(0));
}

TEST(DbCaps, CellsOverAllTables) {
  DbState db;
  db.create_table("t", false);
  DbTable& t = db.tables.at("t");
  t.columns = {{"a", 1}, {"b", 1}};
  // 3 records of 2 columns make 6 cells, so a growth of kMaxDbCells - 6 cells just fits and one
  // more cell is refused.
  t.records.assign(3, DbRecord{I(0), I(0)});
  using base::limits::kMaxDbCells;
  EXPECT_TRUE(db.check_growth(4, kMaxDbCells - 6));
  EXPECT_EQ(db.check_growth(4, kMaxDbCells - 5).error().message(), kRefused);
  // The third argument counts cells being replaced: 6 present, plus kMaxDbCells new, minus 6
  // replaced, is exactly the cap.
  EXPECT_TRUE(db.check_growth(4, kMaxDbCells, 6));  // replacing this table's cells
  // A record count above the per-table cap is refused whatever the cell count.
  EXPECT_FALSE(db.check_growth(base::limits::kMaxDbRecordsPerTable + 1, 0));
  // The largest cell count is refused rather than wrapping around when added to the 6 cells
  // present.
  EXPECT_FALSE(db.check_growth(0, ~std::uint64_t{0}));

  // Column creation, copies and loads check the cells of all tables before they change anything.
  Vm vm(256, 12000);
  tools::MockHost host;
  vm.db = db;
  vm.db.set_active("t");
  // kMaxDbCells / 4 records of 2 cells hold half the cap, so one copy fills it exactly.
  vm.db.tables.at("t").records.assign(kMaxDbCells / 4, DbRecord{I(0), I(0)});
  ASSERT_TRUE(call(vm, host, "DBCopyTable", {S("t"), S("u")}));  // 2^21 + 2^21 cells: full
  // At the cap, every call here that would add cells is refused; a new column adds one cell per
  // record of t.
  EXPECT_EQ(refusal(call(vm, host, "DBAddField", {S("c"), I(1)})), kRefused);
  EXPECT_EQ(refusal(call(vm, host, "DBSetInt", {S("c"), I(1)})), kRefused);
  EXPECT_EQ(refusal(call(vm, host, "DBDirectSetInt", {S("u"), I(0), S("c"), I(1)})), kRefused);
  EXPECT_EQ(refusal(call(vm, host, "DBCopyTable", {S("t"), S("v")})), kRefused);
  // Copying u over t replaces an equal number of cells, so the total does not grow.
  ASSERT_TRUE(call(vm, host, "DBCopyTable", {S("u"), S("t")}));  // replaces: no growth
  // One more record would add two cells.
  EXPECT_EQ(refusal(call(vm, host, "DBInsert", {})), kRefused);
  const std::string tsv = "a\tb\tc\n1\t2\t3\n";
  host.files["x.tsv"] = Bytes(tsv.begin(), tsv.end());
  ASSERT_TRUE(call(vm, host, "DBCreateTable", {S("s")}));
  // s has no records, so this column adds no cells and is allowed even at the cap.
  ASSERT_TRUE(call(vm, host, "DBAddField", {S("old"), I(1)}));
  // The file would add 3 cells. The refusal comes before any change, so s keeps its one column.
  EXPECT_EQ(refusal(call(vm, host, "DBLoadTsvFile", {S("x.tsv")})), kRefused);
  EXPECT_EQ(vm.db.tables.at("s").columns.size(), 1u);
  EXPECT_EQ(vm.db.cell_count(), kMaxDbCells);
  ASSERT_TRUE(call(vm, host, "DBClearTable", {S("u")}));
  // Clearing u frees half the cap, so the same load then succeeds.
  EXPECT_EQ(call(vm, host, "DBLoadTsvFile", {S("x.tsv")}), B(true));
}

}  // namespace
}  // namespace brv::vm
