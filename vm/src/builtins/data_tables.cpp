// Data-table builtins (40): the in-memory database: creating and choosing tables, columns, moving
// through records, reading and writing cells of the active table or of a table named directly,
// searching, loading a TSV file, copying, sorting and clearing tables.
//
// This family's builtins: DBCreateTable, DBSetActive, DBAddField, DBSetRecNo, DBInsert, DBDelete,
// DBGetInt, DBSetInt, DBGetFloat, DBSetFloat, DBGetBool, DBSetBool, DBGetStr, DBSetStr,
// DBRecordCount, DBFindFirst, DBFindLast, DBFindNext, DBFindPrior, DBLocate, DBLoadTsvFile,
// DBDirectGetInt, DBDirectSetInt, DBDirectGetFloat, DBDirectSetFloat, DBDirectGetBool,
// DBDirectSetBool, DBDirectGetStr, DBDirectSetStr, DBCopyTable, DBDeleteTable, DBInsertTable,
// DBCopy, DBClearTable, DBSort, DBGetActive, DBGetRecNo, DBClearRecord, DBGetTableCount,
// DBGetTable.
//
// A failure inside a table (no active table, a missing column or record, a value the column
// cannot take) gives the builtin's failure value, never an error. Two things are errors: growth
// past the caps of base/limits.h (DBInsert, column creation, DBInsertTable, DBCopyTable,
// DBLoadTsvFile), refused before anything changes, and a failed write of DBGetTable's output
// variables.
//
// Several builtins choose their form by the number of arguments written (args.size()), not by a
// Null value: DBInsert, DBDelete, the DBDirect getters and setters, and DBGetTable.
#include "builtins/data_tables.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/vm/db.h"
#include "brenvoria/vm/host.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

using Result = std::expected<VmValue, VmError>;

const VmValue& arg(std::span<const BuiltinArg> args, std::size_t i) noexcept { return builtin_arg(args, i).value; }
std::string text_arg(std::span<const BuiltinArg> args, std::size_t i) { return arg(args, i).to_text(); }
bool bool_arg(std::span<const BuiltinArg> args, std::size_t i) { return arg(args, i).to_bool(); }
// A record number or position: negative numbers as 0.
std::uint64_t record_arg(std::span<const BuiltinArg> args, std::size_t i) {
  const std::int64_t n = arg(args, i).to_int();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

VmValue yes_no(bool b) { return VmValue::boolean(b); }

// A cell or a default converted as a getter returns it; `type` is the getter's VarType code.
VmValue convert_for(std::uint8_t type, const VmValue& v) {
  switch (type) {
    case 1: return VmValue::integer(v.to_int());
    case 2: return VmValue::flt(v.to_float());
    case 3: return VmValue::boolean(v.to_bool());
    default: return VmValue::str(v.to_text());
  }
}

// A cell read through DbTable::cell, converted, or the converted fallback.
VmValue cell_or_fallback(std::uint8_t type, const DbTable* table, std::optional<std::uint64_t> record,
                         std::string_view column, const VmValue& fallback) {
  if (table != nullptr && record) {
    if (const auto cell = table->cell(*record, column)) return convert_for(type, **cell);
  }
  return convert_for(type, fallback);
}

// Writes a cell, adding the column when the name is missing and not blank: false when there is
// no such column to be had or the value cannot take its type; an error when adding the column
// would pass the cell cap.
Result set_cell_adding(DbState& db, DbTable& table, std::uint64_t record, std::string_view column,
                       std::uint8_t type, const VmValue& value) {
  if (!table.find_column(column) && !base::trim_white_space(column).empty()) {
    BRV_TRY(db.check_growth(table.records.size(), table.records.size()));
  }
  if (!table.column_or_add(column, type)) return yes_no(false);
  return yes_no(table.set_cell(record, column, value).has_value());
}

// The text of a cell at a column index, in place for Str cells.
std::string_view cell_text(const VmValue& v, std::string& scratch) {
  if (v.is_str()) return v.as_str();
  scratch = v.to_text();
  return scratch;
}

// ---- Builtins on the active table, shared bodies ----

// The record whose cell equals the text exactly, scanning [from, to) forwards or backwards.
std::optional<std::uint64_t> find_equal(const DbTable& t, std::size_t col, std::string_view text, std::size_t from,
                                        std::size_t to, bool backwards) {
  std::string scratch;
  for (std::size_t n = from; n < to; ++n) {
    const std::size_t i = backwards ? to - 1 - (n - from) : n;
    if (cell_text(t.records[i][col], scratch) == text) return i;
  }
  return std::nullopt;
}

Result find_first_or_last(Vm& vm, std::span<const BuiltinArg> args, bool last) {
  vm.db.last_search = std::pair(text_arg(args, 0), text_arg(args, 1));
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  const auto& [column, text] = *vm.db.last_search;
  std::optional<std::uint64_t> found;
  if (!last) {
    found = t->locate(column, text, true, false);
  } else if (const auto col = t->find_column(column)) {
    found = find_equal(*t, *col, text, 0, t->records.size(), true);
  }
  if (!found) return yes_no(false);
  t->rec_no = *found;
  return yes_no(true);
}

Result find_next_or_prior(Vm& vm, bool prior) {
  if (!vm.db.last_search) return yes_no(false);
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  const auto& [column, text] = *vm.db.last_search;
  const auto col = t->find_column(column);
  if (!col) return yes_no(false);
  const auto found = prior ? find_equal(*t, *col, text, 0, std::min<std::uint64_t>(t->rec_no, t->records.size()), true)
                           : find_equal(*t, *col, text, std::min<std::uint64_t>(t->rec_no + 1, t->records.size()),
                                        t->records.size(), false);
  if (!found) return yes_no(false);
  t->rec_no = *found;
  return yes_no(true);
}

// ---- Builtins on named tables, shared bodies ----

// The record a DBDirect key form names, or none.
std::optional<std::uint64_t> key_record(const DbTable& t, std::span<const BuiltinArg> args, bool flags) {
  const bool whole = flags ? bool_arg(args, 3) : true;
  const bool fold = flags ? bool_arg(args, 4) : false;
  return t.locate(text_arg(args, 1), text_arg(args, 2), whole, fold);
}

}  // namespace

// ---- Tables and columns ----

Result builtin_db_create_table(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  vm.db.create_table(text_arg(args, 0), bool_arg(args, 1));
  return yes_no(true);
}

Result builtin_db_set_active(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  return yes_no(vm.db.set_active(text_arg(args, 0)));
}

Result builtin_db_add_field(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  // The low byte of the number: 0..3 as they are, every other byte Str.
  const auto low = static_cast<std::uint8_t>(static_cast<std::uint64_t>(arg(args, 1).to_int()) & 0xFF);
  const std::uint8_t type = low <= 3 ? low : 4;
  const std::string name = text_arg(args, 0);
  if (!t->find_column(name)) {
    BRV_TRY(vm.db.check_growth(t->records.size(), t->records.size()));
    t->add_column(name, type);
  }
  return yes_no(true);
}

Result builtin_db_get_active(Vm& vm, std::span<const BuiltinArg>, HostInterface&) {
  return VmValue::str(vm.db.active_table() ? *vm.db.active_name : std::string());
}

// ---- Records ----

Result builtin_db_set_rec_no(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  const std::uint64_t n = record_arg(args, 0);
  if (t == nullptr || n >= t->records.size()) return yes_no(false);
  t->rec_no = n;
  return yes_no(true);
}

Result builtin_db_insert(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  BRV_TRY(vm.db.check_growth(t->records.size() + 1, t->columns.size()));
  t->insert_record(args.empty() ? std::nullopt : std::optional(record_arg(args, 0)));
  return yes_no(true);
}

Result builtin_db_delete(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  return yes_no(t->delete_record(args.empty() ? t->rec_no : record_arg(args, 0)));
}

Result builtin_db_record_count(Vm& vm, std::span<const BuiltinArg>, HostInterface&) {
  const DbTable* t = vm.db.active_table();
  return VmValue::integer(t ? static_cast<std::int64_t>(t->records.size()) : 0);
}

Result builtin_db_get_rec_no(Vm& vm, std::span<const BuiltinArg>, HostInterface&) {
  const DbTable* t = vm.db.active_table();
  return VmValue::integer(t ? static_cast<std::int64_t>(t->rec_no) : -1);
}

Result builtin_db_copy(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  const std::uint64_t from = record_arg(args, 0);
  const std::uint64_t to = record_arg(args, 1);
  if (t == nullptr || from >= t->records.size() || to >= t->records.size()) return yes_no(false);
  if (from != to) t->records[to] = t->records[from];
  return yes_no(true);
}

Result builtin_db_clear_record(Vm& vm, std::span<const BuiltinArg>, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  t->records.clear();
  t->rec_no = 0;
  return yes_no(true);
}

// ---- Cells at rec_no ----

template <std::uint8_t Type>
Result builtin_db_get(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const DbTable* t = vm.db.active_table();
  return cell_or_fallback(Type, t, t ? std::optional(t->rec_no) : std::nullopt, text_arg(args, 0), arg(args, 1));
}

template <std::uint8_t Type>
Result builtin_db_set(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr || t->rec_no >= t->records.size()) return yes_no(false);
  return set_cell_adding(vm.db, *t, t->rec_no, text_arg(args, 0), Type, arg(args, 1));
}

// ---- Searching ----

Result builtin_db_find_first(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  return find_first_or_last(vm, args, false);
}
Result builtin_db_find_last(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  return find_first_or_last(vm, args, true);
}
Result builtin_db_find_next(Vm& vm, std::span<const BuiltinArg>, HostInterface&) {
  return find_next_or_prior(vm, false);
}
Result builtin_db_find_prior(Vm& vm, std::span<const BuiltinArg>, HostInterface&) {
  return find_next_or_prior(vm, true);
}

Result builtin_db_locate(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  const auto found = t->locate(text_arg(args, 0), text_arg(args, 1), true, false);
  if (!found) return yes_no(false);
  t->rec_no = *found;
  return yes_no(true);
}

// ---- Loading and sorting ----

Result builtin_db_load_tsv_file(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host) {
  const auto bytes = host.load_text_file(text_arg(args, 0));
  if (!bytes) return yes_no(false);
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  const std::string text =
      base::decode_text_file(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())).text;
  // Loaded beside the table and swapped in only when it fits the caps with the other tables.
  const std::uint64_t others = vm.db.cell_count() - t->cell_count();
  DbTable loaded;
  if (!loaded.load_tsv(text, base::limits::kMaxDbCells - std::min(others, base::limits::kMaxDbCells))) {
    return std::unexpected(VmError::host(db_growth_refused_text()));
  }
  t->columns = std::move(loaded.columns);
  t->records = std::move(loaded.records);
  t->rec_no = 0;
  return yes_no(true);
}

Result builtin_db_sort(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const bool descending = bool_arg(args, 1);
  DbTable* t = vm.db.active_table_mut();
  if (t == nullptr) return yes_no(false);
  const auto col = t->find_column(text_arg(args, 0));
  if (!col) return yes_no(false);
  // Sort keys: the text forms (in place for Str cells) with their first eight bytes as a
  // big-endian number, zero-padded; most comparisons end on that number. Zero padding keeps
  // the order: a text that ends early has the lower byte there, or ties and is compared whole.
  struct Key {
    std::uint64_t head;
    std::string_view text;
    std::size_t index;
  };
  const std::size_t n = t->records.size();
  std::vector<std::string> owned(n);
  std::vector<Key> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view text = cell_text(t->records[i][*col], owned[i]);
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      head = (head << 8) | (b < text.size() ? static_cast<unsigned char>(text[b]) : 0u);
    }
    keys[i] = {head, text, i};
  }
  const auto less = [](const Key& a, const Key& b) { return a.head != b.head ? a.head < b.head : a.text < b.text; };
  if (descending) {
    std::stable_sort(keys.begin(), keys.end(), [&less](const Key& a, const Key& b) { return less(b, a); });
  } else {
    std::stable_sort(keys.begin(), keys.end(), less);
  }
  std::vector<DbRecord> sorted;
  sorted.reserve(n);
  for (const Key& k : keys) sorted.push_back(std::move(t->records[k.index]));
  t->records = std::move(sorted);
  return yes_no(true);
}

// ---- Named tables ----

template <std::uint8_t Type>
Result builtin_db_direct_get(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const DbTable* t = vm.db.find_table(text_arg(args, 0));
  static const VmValue kNull;
  if (args.size() <= 3) {
    return cell_or_fallback(Type, t, record_arg(args, 1), text_arg(args, 2), kNull);
  }
  const bool flags = args.size() >= 6;
  const std::size_t column_at = flags ? 5 : 3;
  const VmValue& fallback = args.size() > column_at + 1 ? arg(args, column_at + 1) : kNull;
  const auto record = t ? key_record(*t, args, flags) : std::nullopt;
  return cell_or_fallback(Type, t, record, text_arg(args, column_at), fallback);
}

template <std::uint8_t Type>
Result builtin_db_direct_set(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.find_table_mut(text_arg(args, 0));
  if (t == nullptr) return yes_no(false);
  if (args.size() <= 4) {
    const std::uint64_t record = record_arg(args, 1);
    if (record >= t->records.size()) return yes_no(false);
    return set_cell_adding(vm.db, *t, record, text_arg(args, 2), Type, arg(args, 3));
  }
  const bool flags = args.size() >= 7;
  const std::size_t column_at = flags ? 5 : 3;
  const auto record = key_record(*t, args, flags);
  if (!record) return yes_no(false);
  return set_cell_adding(vm.db, *t, *record, text_arg(args, column_at), Type, arg(args, column_at + 1));
}

Result builtin_db_copy_table(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const DbTable* source = vm.db.find_table(text_arg(args, 0));
  if (source == nullptr) return yes_no(false);
  std::string target = text_arg(args, 1);
  const DbTable* old = vm.db.find_table(target);
  BRV_TRY(vm.db.check_growth(source->records.size(), source->cell_count(), old ? old->cell_count() : 0));
  DbTable copy = source->clone();
  copy.name = target;
  vm.db.tables.insert_or_assign(std::move(target), std::move(copy));
  return yes_no(true);
}

Result builtin_db_delete_table(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string name = text_arg(args, 0);
  if (vm.db.tables.erase(name) == 0) return yes_no(false);
  if (vm.db.active_name == name) vm.db.active_name.reset();
  return yes_no(true);
}

Result builtin_db_insert_table(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const DbTable* source = vm.db.find_table(text_arg(args, 0));
  if (source == nullptr) return yes_no(false);
  DbTable* target = vm.db.find_table_mut(text_arg(args, 1));
  if (target == nullptr) return yes_no(false);
  const std::size_t added = source->records.size();
  BRV_TRY(vm.db.check_growth(target->records.size() + added, static_cast<std::uint64_t>(added) *
                                                                  target->columns.size()));
  // Each record fitted to the target's columns: missing cells get the column's empty value,
  // surplus cells are dropped, values keep their kinds.
  std::vector<DbRecord> copies;
  copies.reserve(added);
  for (const DbRecord& r : source->records) {
    DbRecord fitted;
    fitted.reserve(target->columns.size());
    for (std::size_t c = 0; c < target->columns.size(); ++c) {
      fitted.push_back(c < r.size() ? r[c] : db_empty_value(target->columns[c].var_type));
    }
    copies.push_back(std::move(fitted));
  }
  target->records.insert(target->records.end(), std::make_move_iterator(copies.begin()),
                         std::make_move_iterator(copies.end()));
  return yes_no(true);
}

Result builtin_db_clear_table(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  DbTable* t = vm.db.find_table_mut(text_arg(args, 0));
  if (t == nullptr) return yes_no(false);
  t->records.clear();
  t->rec_no = 0;
  return yes_no(true);
}

Result builtin_db_get_table_count(Vm& vm, std::span<const BuiltinArg>, HostInterface&) {
  return VmValue::integer(static_cast<std::int64_t>(vm.db.tables.size()));
}

Result builtin_db_get_table(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::uint64_t index = record_arg(args, 0);
  const auto it = index < vm.db.tables.size() ? std::next(vm.db.tables.begin(), static_cast<std::ptrdiff_t>(index))
                                              : vm.db.tables.end();
  const bool found = it != vm.db.tables.end();
  if (args.size() <= 1) return VmValue::str(found ? it->first : std::string());
  if (!found) return yes_no(false);
  const std::string name = it->first;
  const bool keep = it->second.keep_on_reset;
  if (args[1].source_name) BRV_TRY(vm.assign_variable(*args[1].source_name, VmValue::str(name)));
  if (args.size() >= 3 && args[2].source_name) {
    BRV_TRY(vm.assign_variable(*args[2].source_name, VmValue::boolean(keep)));
  }
  return yes_no(true);
}

// The four cell types of each getter and setter.
#define BRV_DB_CELL_TYPES(fn)                                                      \
  template Result fn<1>(Vm&, std::span<const BuiltinArg>, HostInterface&);         \
  template Result fn<2>(Vm&, std::span<const BuiltinArg>, HostInterface&);         \
  template Result fn<3>(Vm&, std::span<const BuiltinArg>, HostInterface&);         \
  template Result fn<4>(Vm&, std::span<const BuiltinArg>, HostInterface&)
BRV_DB_CELL_TYPES(builtin_db_get);
BRV_DB_CELL_TYPES(builtin_db_set);
BRV_DB_CELL_TYPES(builtin_db_direct_get);
BRV_DB_CELL_TYPES(builtin_db_direct_set);
#undef BRV_DB_CELL_TYPES

}  // namespace brv::vm
