// Fuzz target for loading a data table from a TSV file: the input is the file's bytes, decoded
// by its byte-order mark and loaded into a table. Checks that every record holds one cell per
// column, of the column's kind (an Int, Float or Bool column holds that kind, a Str column a
// valid UTF-8 text), that the record number is 0, that there are no more records than lines,
// and that a text past the caps leaves the table empty.
// Aborts when an invariant breaks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/vm/db.h"
#include "fuzz_check.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brv::vm::ValueKind;
  const std::string text =
      brv::base::decode_text_file(std::string_view(reinterpret_cast<const char*>(data), size)).text;
  brv::vm::DbTable table;
  table.rec_no = 5;
  if (!table.load_tsv(text, brv::base::limits::kMaxDbCells)) {
    check(table.columns.empty() && table.records.empty(), "a text past the caps leaves the table empty");
  }
  check(table.rec_no == 0, "the record number is 0");
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  check(table.records.size() < std::max<std::size_t>(lines, 1), "at most one record per data line");
  static constexpr ValueKind kKinds[] = {ValueKind::Int, ValueKind::Int, ValueKind::Float, ValueKind::Bool,
                                         ValueKind::Str};
  for (const auto& record : table.records) {
    check(record.size() == table.columns.size(), "one cell per column");
    for (std::size_t c = 0; c < record.size(); ++c) {
      check(record[c].kind() == kKinds[table.columns[c].var_type], "each cell has its column's kind");
      if (record[c].is_str()) check(brv::base::is_valid_utf8(record[c].as_str()), "texts are valid UTF-8");
    }
  }
  for (const auto& column : table.columns) check(brv::base::is_valid_utf8(column.name), "names are valid UTF-8");
  return 0;
}
