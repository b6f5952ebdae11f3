// The VM's in-memory database: named tables of typed columns and records of values, the active
// table, the last search, and the TSV text format that games ship tables in.
//
// Every record holds exactly one cell per column: columns are added to every record at once,
// records are built from the columns, and records copied from another table are fitted to the
// target's columns. Searches and sorts compare the cells' text forms (VmValue::to_text).
//
// Growth is bounded by limits::kMaxDbRecordsPerTable and limits::kMaxDbCells; the operations
// here do not check them themselves: callers that grow a table ask DbState::check_growth first
// (load_tsv stops by itself, since a text can describe any number of records).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

struct DbColumn {
  std::string name;
  std::uint8_t var_type = 4;  // a VarType code, 0..4
  bool operator==(const DbColumn&) const = default;
};

using DbRecord = std::vector<VmValue>;

// The empty value of a column type: Alias and Int 0, Float 0.0, Bool false, Str "".
[[nodiscard]] VmValue db_empty_value(std::uint8_t var_type);

struct DbTable {
  std::string name;
  std::vector<DbColumn> columns;
  std::vector<DbRecord> records;
  std::uint64_t rec_no = 0;  // below records.size(), or 0 when there are none
  bool keep_on_reset = false;

  // Exact name ignoring ASCII case; then, only when the name has surrounding White_Space, the
  // trimmed name against the trimmed column names; then the trimmed name as a column number
  // ("+" and decimal digits) below the column count.
  [[nodiscard]] std::optional<std::size_t> find_column(std::string_view name) const;
  // Appends the column (name as given) with the type's empty value in every record, unless
  // find_column already finds the name.
  void add_column(std::string_view name, std::uint8_t var_type);
  // The column find_column finds, else a new column of the trimmed name; none for a blank name.
  std::optional<std::size_t> column_or_add(std::string_view name, std::uint8_t var_type);
  // A record of empty values at the position (appended when none or past the end); rec_no
  // moves to it.
  void insert_record(std::optional<std::uint64_t> position);
  bool delete_record(std::uint64_t index);
  // Errors: Host "DB column not found: {}" first, then IndexOutOfBounds (record, records).
  [[nodiscard]] std::expected<const VmValue*, VmError> cell(std::uint64_t record, std::string_view column) const;
  // Checks column, conversion to the column's type, record, in that order; a failed check
  // changes nothing.
  std::expected<void, VmError> set_cell(std::uint64_t record, std::string_view column, VmValue value);
  // The first record whose cell's text equals (whole) or contains the search text; with
  // fold_case both sides go through the full Unicode lower-case mapping.
  [[nodiscard]] std::optional<std::uint64_t> locate(std::string_view column, std::string_view search, bool whole,
                                                    bool fold_case) const;
  // Replaces the columns and records with those of a TSV text and sets rec_no 0. False, with
  // the table emptied, when the text holds more records than limits::kMaxDbRecordsPerTable or
  // more cells than `max_cells`.
  bool load_tsv(std::string_view text, std::uint64_t max_cells);
  // Records times columns.
  [[nodiscard]] std::uint64_t cell_count() const noexcept;
  [[nodiscard]] DbTable clone() const { return *this; }
};

// The text of the refusal when a table or all tables together would grow past their caps.
[[nodiscard]] std::string db_growth_refused_text();

struct DbState {
  std::optional<std::string> active_name;
  std::optional<std::pair<std::string, std::string>> last_search;  // column, text
  std::map<std::string, DbTable, std::less<>> tables;                // byte order of names

  // A new empty table under the name (replacing one of that name), made active.
  void create_table(std::string name, bool keep_on_reset);
  bool set_active(std::string_view name);
  [[nodiscard]] const DbTable* active_table() const;
  [[nodiscard]] DbTable* active_table_mut();
  [[nodiscard]] DbTable* find_table_mut(std::string_view name);
  [[nodiscard]] const DbTable* find_table(std::string_view name) const;
  // Drops the tables not kept on reset, the active name when its table went, and the search.
  void purge_for_reset();
  // Cells over all tables.
  [[nodiscard]] std::uint64_t cell_count() const noexcept;
  // Host error (db_growth_refused_text) when a table would end with more than
  // limits::kMaxDbRecordsPerTable records, or all tables with more than limits::kMaxDbCells
  // cells after `removed_cells` go and `added_cells` come.
  [[nodiscard]] std::expected<void, VmError> check_growth(std::uint64_t records_after, std::uint64_t added_cells,
                                                          std::uint64_t removed_cells = 0) const;
};

}  // namespace brv::vm
