// Data tables below the builtins: column lookup by name, trimmed name and number, columns and
// records, cell reads and writes with their errors, search with and without case folding, the
// state of all tables, and TSV loading (with a generated multi-megabyte text checked against a
// naive split written here).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/vm/db.h"

namespace brv::vm {
namespace {

VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue F(double v) { return VmValue::flt(v); }
VmValue B(bool v) { return VmValue::boolean(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }

// The cell cap passed to load_tsv, set to the whole-database limit. CapsStopTheLoad shows that the
// cap counts cells.
constexpr std::uint64_t kNoCap = base::limits::kMaxDbCells;

// Builds a bare table named t; rec_no and keep_on_reset keep their defaults unless a test sets
// them.
DbTable table_of(std::vector<DbColumn> columns, std::vector<DbRecord> records = {}) {
  DbTable t;
  t.name = "t";
  t.columns = std::move(columns);
  t.records = std::move(records);
  return t;
}

TEST(DbTable, FindColumn) {
  const DbTable scores = table_of({{"Name", 4}, {"Score", 1}});
  const DbTable numbered = table_of({{"3", 1}, {"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}});
  const DbTable spaced = table_of({{" x ", 1}});
  const DbTable blank = table_of({{"", 4}, {"k", 1}});
  struct Case {
    const DbTable* table;
    std::string name;
    std::optional<std::size_t> want;
  };
  // Names match without regard to case and after trimming (" score "). Text that is purely a
  // number, with an optional plus, picks a column by position, so "2", "-0", a lone "+" and an
  // overflowing number find nothing in a two-column table. A real column name wins over its number
  // ("3" is column 0), and a blank search finds the column named "".
  const Case cases[] = {
      {&scores, "score", 1},      {&scores, " score ", 1},  {&scores, "1", 1},        {&scores, "+1", 1},
      {&scores, "2", {}},         {&scores, "-0", {}},      {&scores, "+", {}},       {&scores, "", {}},
      {&scores, "NAME", 0},       {&scores, "nam", {}},     {&scores, "99999999999999999999", {}},
      {&numbered, "3", 0},        {&numbered, "4", 4},      {&spaced, " x", 0},       {&spaced, "x", {}},
      {&spaced, "0", 0},          {&blank, "", 0},          {&blank, "  ", 0},        {&scores, "\xC3\x84", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.table->find_column(c.name), c.want) << "'" << c.name << "'";
  }
}

TEST(DbTable, ColumnsAndRecords) {
  DbTable t = table_of({{"a", 1}});
  t.insert_record(std::nullopt);
  t.add_column("a", 4);  // found: nothing changes
  // add_column keeps the name as written, and the existing record gets the Float column's empty
  // value 0.0.
  t.add_column(" f ", 2);
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[1].name, " f ");
  EXPECT_EQ(t.records[0], (DbRecord{I(0), F(0.0)}));

  // column_or_add trims before adding and returns the column's index, filling existing records
  // with Bool's empty FALSE. A blank name gives none, and a case-folded match returns the existing
  // index.
  EXPECT_EQ(t.column_or_add("  g  ", 3), 2u);
  EXPECT_EQ(t.columns[2].name, "g");
  EXPECT_EQ(t.records[0][2], B(false));
  EXPECT_EQ(t.column_or_add("   ", 1), std::nullopt);
  EXPECT_EQ(t.column_or_add("A", 1), 0u);
  EXPECT_EQ(t.columns.size(), 3u);
  // Types 0 and 4 start existing cells at Int 0 and the empty string.
  t.add_column("alias", 0);
  t.add_column("s", 4);
  EXPECT_EQ(t.records[0][3], I(0));
  EXPECT_EQ(t.records[0][4], S(""));

  // Insert: at a position, at the end, past the end.
  DbTable r = table_of({{"n", 1}});
  for (int i = 0; i < 3; ++i) {
    r.insert_record(std::nullopt);
    r.records.back()[0] = I(i);
  }
  // Inserting at the size appends and points rec_no at the new record. A position past the end
  // also appends, and position 0 puts the new record first, shifting the old record 0 to 1.
  r.insert_record(3);
  EXPECT_EQ(r.rec_no, 3u);
  r.insert_record(99);
  EXPECT_EQ(r.rec_no, 4u);
  r.insert_record(0);
  EXPECT_EQ(r.rec_no, 0u);
  EXPECT_EQ(r.records.size(), 6u);
  EXPECT_EQ(r.records[1][0], I(0));

  // Delete: before rec_no keeps its number, at the end moves to the new last, out of range fails.
  r.rec_no = 3;
  // rec_no 3 stays 3 when record 0 goes, and now names the next record. Deleting the last record,
  // at 4, moves rec_no to the new last, 3, and 4 is then out of range.
  EXPECT_TRUE(r.delete_record(0));
  EXPECT_EQ(r.rec_no, 3u);
  r.rec_no = 4;
  EXPECT_TRUE(r.delete_record(4));
  EXPECT_EQ(r.rec_no, 3u);
  EXPECT_FALSE(r.delete_record(4));
  while (!r.records.empty()) EXPECT_TRUE(r.delete_record(0));
  EXPECT_EQ(r.rec_no, 0u);
}

TEST(DbTable, CellsAndTheirErrors) {
  DbTable t = table_of({{"i", 1}, {"s", 4}, {"al", 0}, {"b", 3}});
  // With no records, even a known column gives index_out_of_bounds(0, 0), while an unknown column
  // gets its own message naming it.
  EXPECT_EQ(t.cell(0, "i").error().message(), VmError::index_out_of_bounds(0, 0).message());
  EXPECT_EQ(t.cell(0, "zz").error().message(), "host error: DB column not found: zz");
  EXPECT_EQ(t.set_cell(0, "i", S("1")).error().message(), VmError::index_out_of_bounds(0, 0).message());
  t.insert_record(std::nullopt);

  const VmValue arr = VmValue::array({I(1), I(2)});
  struct Case {
    std::string column;
    VmValue value;
    std::optional<VmValue> stored;  // none: TypeMismatch
  };
  // A write converts to the column's type. Text written to Int parses or gives 0; anything written
  // to Str becomes its text (an array gives ""); type-0 column al stores any value as given, Null
  // included. An array written to Int or Bool is a TypeMismatch.
  const Case cases[] = {
      {"i", S("12"), I(12)},   {"i", S("abc"), I(0)}, {"i", arr, std::nullopt}, {"s", arr, S("")},
      {"al", arr, arr},        {"s", I(5), S("5")},   {"b", arr, std::nullopt}, {"b", S("true"), B(true)},
      {"al", VmValue(), VmValue()},
  };
  for (const Case& c : cases) {
    // Read first so a refused write can be shown to leave the cell unchanged.
    const VmValue before = **t.cell(0, c.column);
    const auto r = t.set_cell(0, c.column, c.value);
    if (c.stored) {
      ASSERT_TRUE(r) << c.column;
      EXPECT_EQ(**t.cell(0, c.column), *c.stored) << c.column;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, VmError::Kind::TypeMismatch);
      EXPECT_EQ(**t.cell(0, c.column), before);
    }
  }
  // The column check comes before the conversion, the conversion before the record.
  EXPECT_EQ(t.set_cell(9, "zz", arr).error().message(), "host error: DB column not found: zz");
  EXPECT_EQ(t.set_cell(9, "i", arr).error().kind, VmError::Kind::TypeMismatch);
  // index_out_of_bounds takes the index asked for and the record count, here 9 and 1.
  EXPECT_EQ(t.set_cell(9, "i", I(1)).error().message(), VmError::index_out_of_bounds(9, 1).message());
}

TEST(DbTable, Locate) {
  DbTable t = table_of({{"w", 4}, {"n", 1}});
  for (const char* w : {"apple", "\xC3\x84pfel", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", "12"}) {
    t.insert_record(std::nullopt);
    t.records.back()[0] = S(w);
    // Column n holds 10, 20, 30 and 40 in record order, so Int cells are searched by that text.
    t.records.back()[1] = I(static_cast<std::int64_t>(t.records.size()) * 10);
  }
  struct Case {
    std::string column, search;
    bool whole, fold;
    std::optional<std::uint64_t> want;
  };
  // Each case gives whole-cell matching and case folding; want is the matching record, or none.
  const Case cases[] = {
      {"w", "\xC3\xA4pfel", true, true, 1},                  // Ä folds to ä
      {"w", "\xC3\xA4pfel", true, false, {}},
      {"w", "\xC3\x84PFEL", true, true, 1},                  // both sides fold
      {"w", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82", true, true, 2},  // final sigma at the end
      {"w", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x83", true, true, {}},
      {"w", "", false, false, 0},                            // the empty text is in every text
      {"w", "", true, false, {}},
      {"w", "ppl", false, false, 0},
      {"w", "ppl", true, false, {}},
      {"n", "30", true, false, 2},                           // Int cells by their text
      {"n", "0", false, false, 0},
      {"missing", "", false, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.locate(c.column, c.search, c.whole, c.fold), c.want) << c.column << " '" << c.search << "'";
  }
  // With no records, even the empty search, which is in every text, finds nothing.
  EXPECT_EQ(table_of({{"w", 4}}).locate("w", "", false, false), std::nullopt);
}

// A table made with keep set survives purge_for_reset and stays active. Other tables are dropped,
// and dropping the active one leaves no active table. Each purge also forgets the stored search.
// Recreating a name replaces the table, and set_active matches names exactly.
TEST(DbState, CreateActivatePurge) {
  DbState db;
  db.create_table("keep", true);
  db.active_table_mut()->insert_record(std::nullopt);
  db.create_table("drop", false);
  EXPECT_EQ(db.active_name, "drop");
  db.create_table("keep", true);  // replaced: empty again, and active
  EXPECT_EQ(db.active_name, "keep");
  EXPECT_TRUE(db.active_table()->records.empty());
  EXPECT_FALSE(db.set_active("KEEP"));
  EXPECT_EQ(db.active_name, "keep");

  db.last_search = {{"c", "x"}};
  db.purge_for_reset();
  EXPECT_EQ(db.active_name, "keep");
  EXPECT_EQ(db.tables.size(), 1u);
  EXPECT_FALSE(db.last_search);

  ASSERT_TRUE(db.set_active("keep"));
  db.create_table("gone", false);
  db.last_search = {{"c", "x"}};
  db.purge_for_reset();
  EXPECT_FALSE(db.active_name);
  EXPECT_EQ(db.active_table(), nullptr);
  EXPECT_FALSE(db.last_search);
}

// ---- TSV ----

struct TsvCase {
  std::string text;
  std::vector<DbColumn> columns;
  std::vector<DbRecord> records;
};

// A header field is a name, optionally followed by a type word matched without regard to case: int
// or integer give 1, float or flt give 2, bool or flag give 3, and cha gives 4; any words after it
// are dropped. With any other second word, the whole field names a Str column. Blank lines are
// skipped and CRLF ends a line, but a lone CR stays. Typed fields are trimmed, and Int reads hex
// after 0x or $; Str fields keep their spaces.
TEST(DbTsv, Loading) {
  const TsvCase cases[] = {
      {"id int\tname\tscore float\n1\tAlice\n", {{"id", 1}, {"name", 4}, {"score", 2}}, {{I(1), S("Alice"), F(0.0)}}},
      {"hp INTEGER\thp integer extra\tmy column\thp number\tf Flt\tb FLAG\tc cha\n",
       {{"hp", 1}, {"hp", 1}, {"my column", 4}, {"hp number", 4}, {"f", 2}, {"b", 3}, {"c", 4}},
       {}},
      {"a\t\tb\n", {{"a", 4}, {"", 4}, {"b", 4}}, {}},
      {"a\tb\r\nx\ty\r\nu\tv\r\n", {{"a", 4}, {"b", 4}}, {{S("x"), S("y")}, {S("u"), S("v")}}},
      {"a\tb\nx\ry\tz\r", {{"a", 4}, {"b", 4}}, {{S("x\ry"), S("z\r")}}},  // lone CRs stay
      {"a int\tb int\n   \n\t\t\n\t5\n", {{"a", 1}, {"b", 1}}, {{I(0), I(5)}}},
      {"n int\n 0x1F \n$ff\n-12\nabc\n1.5\n\n0X10\n",
       {{"n", 1}},
       {{I(31)}, {I(255)}, {I(-12)}, {I(0)}, {I(0)}, {I(16)}}},
      {"f float\tb bool\n 2.5 \t true\n\tTRUE\nx\t0\n\t2\n",
       {{"f", 2}, {"b", 3}},
       {{F(2.5), B(true)}, {F(0.0), B(true)}, {F(0.0), B(false)}, {F(0.0), B(true)}}},
      {"s\n  word  \n", {{"s", 4}}, {{S("  word  ")}}},
      {"", {}, {}},
      {"\n", {{"", 4}}, {}},
      {"\r\n", {{"", 4}}, {}},
      {"\xEF\xBB\xBFid int\n7\n", {{"id", 1}}, {{I(7)}}},
      {"a\tb\n1\t2\t3\t4\n", {{"a", 4}, {"b", 4}}, {{S("1"), S("2")}}},
      {"a\ta\nx\ty", {{"a", 4}, {"a", 4}}, {{S("x"), S("y")}}},  // duplicates stay; no final LF
      {"k  int  \n 3", {{"k", 1}}, {{I(3)}}},
      {"\xE3\x80\x80k\xE3\x80\x80int\n4\n", {{"k", 1}}, {{I(4)}}},  // ideographic spaces split words
  };
  for (const TsvCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each load starts from a table with an old column and record, which the load must replace
    // while keeping name and keep_on_reset.
    DbTable t = table_of({{"old", 1}}, {{I(1)}});
    t.rec_no = 0;
    t.keep_on_reset = true;
    ASSERT_TRUE(t.load_tsv(c.text, kNoCap));
    EXPECT_EQ(t.columns, c.columns);
    EXPECT_EQ(t.records, c.records);
    EXPECT_EQ(t.rec_no, 0u);
    EXPECT_EQ(t.name, "t");
    EXPECT_TRUE(t.keep_on_reset);
  }
}

TEST(DbTsv, CapsStopTheLoad) {
  DbTable t;
  // Two columns by two records make 4 cells. A cap of 3 refuses the whole load, header included; a
  // cap of 4 is enough.
  EXPECT_FALSE(t.load_tsv("a\tb\n1\t2\n3\t4\n", 3));
  EXPECT_TRUE(t.columns.empty());
  EXPECT_TRUE(t.records.empty());
  EXPECT_TRUE(t.load_tsv("a\tb\n1\t2\n3\t4\n", 4));
  EXPECT_EQ(t.records.size(), 2u);
}

// A naive reading of the format: split everything first, then convert.
std::vector<std::string> split(const std::string& s, char sep) {
  // Starts with one empty piece and opens a new one at each separator, so n separators give n + 1
  // pieces, empty ones included.
  std::vector<std::string> out(1);
  for (const char c : s) {
    if (c == sep) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

TEST(DbTsv, LargeGeneratedTextMatchesANaiveSplit) {
  // A fixed seed makes the generated text the same on every run.
  std::mt19937 rng(20261216);
  std::string text = "id int\tname\tscore float\tok bool\n";
  const char* words[] = {"alpha", " beta ", "\xE6\x97\xA5\xE6\x9C\xAC", "x\ry", "", "12", "  "};
  while (text.size() < 5'000'000) {
    // One line in 16 holds only spaces, which the loader skips.
    const unsigned shape = rng() % 16;
    if (shape == 0) {
      text += "   \n";
      continue;
    }
    // One to six fields against four columns, so short lines exercise empty values and long ones
    // exercise dropped fields.
    const unsigned fields = 1 + rng() % 6;
    for (unsigned f = 0; f < fields; ++f) {
      if (f > 0) text += '\t';
      switch (rng() % 4) {
        case 0: text += std::to_string(static_cast<int>(rng() % 200000) - 100000); break;
        case 1: text += words[rng() % std::size(words)]; break;
        case 2: text += fmt::format("{}.{}", rng() % 1000, rng() % 100); break;
        default: text += (rng() % 2) ? "true" : "0"; break;
      }
    }
    text += (rng() % 3 == 0) ? "\r\n" : "\n";
  }

  DbTable t;
  ASSERT_TRUE(t.load_tsv(text, kNoCap));

  std::vector<DbRecord> want;
  const std::vector<std::string> lines = split(text, '\n');
  const std::uint8_t types[] = {1, 4, 2, 3};
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {  // the text ends with LF: the last piece is empty
    std::string line = lines[i];
    // Only a CR that ends the line is removed; the x\ry word keeps its inner CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines of only spaces and tabs produce no record.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::vector<std::string> fields = split(line, '\t');
    DbRecord r;
    for (std::size_t c = 0; c < 4; ++c) {
      if (c >= fields.size()) {
        r.push_back(db_empty_value(types[c]));
      } else if (types[c] == 4) {
        r.push_back(S(fields[c]));
      } else {
        // Typed fields are trimmed of spaces and CRs; a field left empty takes the column's empty
        // value instead of a conversion.
        const std::size_t b = fields[c].find_first_not_of(" \r");
        const std::size_t e = fields[c].find_last_not_of(" \r");
        const std::string trimmed = b == std::string::npos ? "" : fields[c].substr(b, e - b + 1);
        r.push_back(trimmed.empty() ? db_empty_value(types[c]) : *S(trimmed).coerce_to_type(types[c]));
      }
    }
    want.push_back(std::move(r));
  }
  ASSERT_EQ(t.records.size(), want.size());
  // Guards that the text really held many records, so the comparison covers more than a handful.
  EXPECT_GT(want.size(), 100'000u);
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(t.records[i], want[i]) << "record " << i;
}

}  // namespace
}  // namespace brv::vm
