// Database tables: column lookup, records, cells, search, the state of all tables, and loading a
// table from TSV text.
#include "brenvoria/vm/db.h"

#include <algorithm>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"

namespace brv::vm {

namespace {

// A cell's text form, in place for Str cells.
std::string_view text_of(const VmValue& v, std::string& scratch) {
  // The view points into v for a Str cell and into scratch otherwise, so it stays valid only while
  // both are unchanged; locate refills scratch for each record.
  if (v.is_str()) return v.as_str();
  scratch = v.to_text();
  return scratch;
}

std::string column_not_found(std::string_view column) { return fmt::format("DB column not found: {}", column); }

// The type of a TSV header's type word (ASCII letters lowered), none for another word.
std::optional<std::uint8_t> tsv_type_word(std::string_view word) {
  // The codes match db_empty_value: 1 for the integer words, 2 for the float words, 3 for the flag
  // words and 4 for the text words. Case is ignored for ASCII letters, so "INT" and "Float" also
  // match.
  const std::string w = base::to_ascii_lower(word);
  if (w == "int" || w == "integer") return std::uint8_t{1};
  if (w == "flt" || w == "float") return std::uint8_t{2};
  if (w == "flg" || w == "flag" || w == "bool") return std::uint8_t{3};
  if (w == "cha" || w == "char" || w == "str" || w == "string") return std::uint8_t{4};
  return std::nullopt;
}

// The first two words of a trimmed text, split at runs of White_Space.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view text) {
  // Both views start empty, so a text with one word or none gives empty words back. For example, "
  // Age  int x" gives "Age" and "int"; the scan stops after the second word and never reaches "x".
  std::string_view words[2];
  std::size_t found = 0;
  std::size_t at = 0;
  while (at < text.size() && found < 2) {
    // Skip white space, then take characters up to the next white space.
    while (at < text.size()) {
      const auto step = base::utf8_decode_one(text.substr(at));
      if (!step.valid || !base::is_white_space(step.cp)) break;
      at += step.len;
    }
    const std::size_t begin = at;
    while (at < text.size()) {
      const auto step = base::utf8_decode_one(text.substr(at));
      if (step.valid && base::is_white_space(step.cp)) break;
      at += step.len;
    }
    if (at > begin) words[found++] = text.substr(begin, at - begin);
  }
  return {words[0], words[1]};
}

// A header field is read as "name type" only when its second word is a type word. "Score int"
// gives Score with type 1, and so does "Score int x". "My Name" stays a single text column named
// "My Name" with type 4.
DbColumn tsv_column(std::string_view field) {
  const std::string_view trimmed = base::trim_white_space(field);
  const auto [first, second] = first_two_words(trimmed);
  if (!second.empty()) {
    if (const auto type = tsv_type_word(second)) return {std::string(first), *type};
  }
  return {std::string(trimmed), 4};
}

// One data field converted for its column.
VmValue tsv_cell(std::string_view field, std::uint8_t var_type) {
  // Text columns keep the field byte for byte, surrounding white space included. Other types are
  // trimmed first, and a blank field becomes the column's empty value (0, 0.0 or false).
  if (var_type == 4) return VmValue::str(field);
  const std::string_view trimmed = base::trim_white_space(field);
  if (trimmed.empty()) return db_empty_value(var_type);
  // A text always converts.
  auto converted = VmValue::str(trimmed).coerce_to_type(var_type);
  return converted ? std::move(*converted) : db_empty_value(var_type);
}

}  // namespace

// Any code other than 2, 3 or 4, including 1, gives integer 0.
VmValue db_empty_value(std::uint8_t var_type) {
  switch (var_type) {
    case 2: return VmValue::flt(0.0);
    case 3: return VmValue::boolean(false);
    case 4: return VmValue::str(std::string());
    default: return VmValue::integer(0);
  }
}

// ---- DbTable ----

std::optional<std::size_t> DbTable::find_column(std::string_view name) const {
  // Lookup runs in three passes. First it matches names ignoring ASCII case. Next, if the given
  // name had white space around it, it matches trimmed names. Last, it reads the name as a
  // zero-based column index. With columns Name and Age, "age" and " Age " give 1, "1" gives 1
  // unless a column is itself named "1", and "5" gives none.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (base::ascii_iequals(columns[i].name, name)) return i;
  }
  const std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.size() != name.size()) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (base::ascii_iequals(base::trim_white_space(columns[i].name), trimmed)) return i;
    }
  }
  // A blank name is never read as a number.
  if (trimmed.empty()) return std::nullopt;
  const auto number = base::parse_decimal<std::uint64_t>(trimmed);
  if (number && *number < columns.size()) return static_cast<std::size_t>(*number);
  return std::nullopt;
}

// The name goes through find_column, so a name that resolves to an existing column's index adds
// nothing; "0" is an example on any table with columns. Every record gets the new column's empty
// value, which keeps each record exactly as wide as columns.
void DbTable::add_column(std::string_view name, std::uint8_t var_type) {
  if (find_column(name)) return;
  columns.push_back({std::string(name), var_type});
  const VmValue empty = db_empty_value(var_type);
  for (DbRecord& r : records) r.push_back(empty);
}

// The lookup uses the name as given, but a new column is stored under the trimmed name, and the
// second lookup returns the index that name now resolves to. A blank name neither matches nor adds
// a column.
std::optional<std::size_t> DbTable::column_or_add(std::string_view name, std::uint8_t var_type) {
  if (const auto found = find_column(name)) return found;
  const std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty()) return std::nullopt;
  add_column(trimmed, var_type);
  return find_column(trimmed);
}

// Each cell starts as its column's empty value. A missing position, or one past the end, appends:
// with 3 records, position 5 inserts at 3. rec_no then points at the new record.
void DbTable::insert_record(std::optional<std::uint64_t> position) {
  DbRecord record;
  record.reserve(columns.size());
  for (const DbColumn& c : columns) record.push_back(db_empty_value(c.var_type));
  std::uint64_t at = records.size();
  if (position && *position <= records.size()) at = *position;
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
  rec_no = at;
}

// rec_no is clamped only when it falls past the end. With 3 records and rec_no 2, deleting record
// 0 leaves 2 records and rec_no 1. Deleting the only record leaves rec_no 0.
bool DbTable::delete_record(std::uint64_t index) {
  if (index >= records.size()) return false;
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(index));
  if (rec_no >= records.size()) rec_no = records.empty() ? 0 : records.size() - 1;
  return true;
}

// The column is checked before the record, so an unknown column is reported even when the record
// index is also bad. The pointer refers into the table's storage, so a later insert, delete or
// column add may move the cell.
std::expected<const VmValue*, VmError> DbTable::cell(std::uint64_t record, std::string_view column) const {
  const auto col = find_column(column);
  if (!col) return std::unexpected(VmError::host(column_not_found(column)));
  if (record >= records.size()) {
    return std::unexpected(VmError::index_out_of_bounds(static_cast<std::int64_t>(record), records.size()));
  }
  return &records[record][*col];
}

// The value is coerced to the column's type before the record index is checked, so a conversion
// error wins over an out-of-range record. On any error the cell keeps its old value.
std::expected<void, VmError> DbTable::set_cell(std::uint64_t record, std::string_view column, VmValue value) {
  const auto col = find_column(column);
  if (!col) return std::unexpected(VmError::host(column_not_found(column)));
  auto converted = value.coerce_to_type(columns[*col].var_type);
  if (!converted) return std::unexpected(std::move(converted.error()));
  if (record >= records.size()) {
    return std::unexpected(VmError::index_out_of_bounds(static_cast<std::int64_t>(record), records.size()));
  }
  records[record][*col] = std::move(*converted);
  return {};
}

// Returns the first record whose cell text equals the search (when whole is set) or contains it.
// With fold_case, both sides are fully lowercased, so "ABC" finds "abc". An unknown column gives
// none. An empty search with whole false matches record 0 if the table has any records.
std::optional<std::uint64_t> DbTable::locate(std::string_view column, std::string_view search, bool whole,
                                             bool fold_case) const {
  const auto col = find_column(column);
  if (!col) return std::nullopt;
  const std::string folded_search = fold_case ? base::to_lower_full(search) : std::string();
  const std::string_view needle = fold_case ? std::string_view(folded_search) : search;
  std::string scratch;
  std::string folded;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string_view text = text_of(records[i][*col], scratch);
    if (fold_case) {
      folded.clear();
      base::append_lower_full(folded, text);
      text = folded;
    }
    if (whole ? text == needle : text.find(needle) != std::string_view::npos) return i;
  }
  return std::nullopt;
}

// This product is exact because every record holds one cell per column.
std::uint64_t DbTable::cell_count() const noexcept {
  return static_cast<std::uint64_t>(records.size()) * columns.size();
}

// Replaces the whole table. On success rec_no is 0. A refused load clears both columns and records
// and returns false, so no partial table remains.
bool DbTable::load_tsv(std::string_view text, std::uint64_t max_cells) {
  columns.clear();
  records.clear();
  rec_no = 0;
  if (text.empty()) return true;

  // The next line from `at`: up to LF, a CR right before the LF dropped.
  std::size_t at = 0;
  const auto next_line = [&text, &at]() {
    const std::size_t lf = text.find('\n', at);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = text.substr(at);
      at = text.size();
    } else {
      line = text.substr(at, lf - at);
      at = lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return line;
  };

  std::string_view header = next_line();
  // A leading UTF-8 byte order mark is removed so it does not become part of the first column's
  // name.
  if (header.starts_with("\xEF\xBB\xBF")) header.remove_prefix(3);
  // Every tab-separated header field becomes a column, so a header with no tab gives one column.
  // For example, "Name", a tab, then "Age int" gives Name with type 4 and Age with type 1.
  for (std::size_t from = 0;;) {
    const std::size_t tab = header.find('\t', from);
    columns.push_back(tsv_column(header.substr(from, tab == std::string_view::npos ? tab : tab - from)));
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }

  while (at < text.size()) {
    const std::string_view line = next_line();
    // White-space-only lines make no record, so they never count against the limits.
    if (base::trim_white_space(line).empty()) continue;
    // The check runs before each record is built, and only this table's cells count against
    // max_cells. With 3 columns, 10 records and max_cells 32, the next line would make 33 cells,
    // so the load fails.
    if (records.size() >= base::limits::kMaxDbRecordsPerTable || cell_count() + columns.size() > max_cells) {
      columns.clear();
      records.clear();
      return false;
    }
    DbRecord record;
    record.reserve(columns.size());
    std::size_t from = 0;
    bool more = true;
    // Fields past the last column are ignored. With 3 columns, a four-field line loses its fourth
    // field, and a two-field line gets its third cell from the fill loop below. When no tab
    // remains, tab + 1 wraps to 0, which does no harm because more is already false.
    while (more && record.size() < columns.size()) {
      const std::size_t tab = line.find('\t', from);
      const std::string_view field = line.substr(from, tab == std::string_view::npos ? tab : tab - from);
      record.push_back(tsv_cell(field, columns[record.size()].var_type));
      more = tab != std::string_view::npos;
      from = tab + 1;
    }
    while (record.size() < columns.size()) record.push_back(db_empty_value(columns[record.size()].var_type));
    records.push_back(std::move(record));
  }
  return true;
}

std::string db_growth_refused_text() {
  return fmt::format("DB tables are full: a table holds at most {} records and all tables at most {} cells",
                     base::limits::kMaxDbRecordsPerTable, base::limits::kMaxDbCells);
}

// ---- DbState ----

void DbState::create_table(std::string name, bool keep_on_reset) {
  // An existing table of the same name is replaced by an empty one, and the new table becomes
  // active. The key is copied from name before name is moved into active_name.
  DbTable table;
  table.name = name;
  table.keep_on_reset = keep_on_reset;
  tables.insert_or_assign(name, std::move(table));
  active_name = std::move(name);
}

// An unknown name leaves the active table as it was.
bool DbState::set_active(std::string_view name) {
  const auto it = tables.find(name);
  if (it == tables.end()) return false;
  active_name = it->first;
  return true;
}

// Returns null when no table is active or the active name no longer names a table.
const DbTable* DbState::active_table() const { return active_name ? find_table(*active_name) : nullptr; }

DbTable* DbState::active_table_mut() { return active_name ? find_table_mut(*active_name) : nullptr; }

DbTable* DbState::find_table_mut(std::string_view name) {
  const auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

const DbTable* DbState::find_table(std::string_view name) const {
  const auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

// Tables marked keep_on_reset survive. The active name is kept only if its table survived, and the
// last search is always forgotten.
void DbState::purge_for_reset() {
  std::erase_if(tables, [](const auto& entry) { return !entry.second.keep_on_reset; });
  if (active_name && !tables.contains(*active_name)) active_name.reset();
  last_search.reset();
}

std::uint64_t DbState::cell_count() const noexcept {
  std::uint64_t n = 0;
  for (const auto& [name, table] : tables) n += table.cell_count();
  return n;
}

// removed_cells is clamped to the current count, so removing more cells than exist gives zero
// rather than wrapping. The total is tested as cells > max - added, after added alone was checked
// against the cap, so no sum can overflow. If the cap were 100, with 90 cells, 10 removed and 25
// added: 80 > 75, so growth is refused.
std::expected<void, VmError> DbState::check_growth(std::uint64_t records_after, std::uint64_t added_cells,
                                                   std::uint64_t removed_cells) const {
  const std::uint64_t cells = cell_count() - std::min(removed_cells, cell_count());
  if (records_after > base::limits::kMaxDbRecordsPerTable || added_cells > base::limits::kMaxDbCells ||
      cells > base::limits::kMaxDbCells - added_cells) {
    return std::unexpected(VmError::host(db_growth_refused_text()));
  }
  return {};
}

}  // namespace brv::vm
