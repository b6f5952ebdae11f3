// Fuzz target for builtin calls: the first input byte picks a builtin from the family table
// below, the rest is read as its arguments, and the call runs through Vm::call_builtin on a
// script machine holding a few variables, with the mock host holding a few text files. Any
// value or error is fine; a crash, a sanitizer report or a broken invariant is not:
//  - a Str result is valid UTF-8 (every argument text is, as every script text is);
//  - the variables a builtin may write keep valid UTF-8 texts;
//  - an array variable holds exactly the product of its dimensions in elements;
//  - every data table holds one cell per column in every record, its record number is a record
//    (or 0 when it has none), the active name names a table, and the caps hold.
//
// Argument encoding, repeated until the input ends (at most kMaxArgs): a kind byte, then
//  0 Int: 8 bytes, little-endian;       1 Float: 8 bytes, the double's bits;
//  2 Bool: 1 byte;                      3 Null;
//  4 Str: a length byte and that many bytes, made valid UTF-8 (U+FFFD for malformed bytes);
//  5 variable: a byte choosing one of kVariables (its value, written as a variable reference);
//  6 long Str: a length byte n, a byte, and that byte repeated n * 256 times.
// The other builtin families add their ids to kIds. The data-table builtins find two tables.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/builtins.h"
#include "brenvoria/vm/vm.h"
#include "fuzz_check.h"

using brv::fuzz::check;

namespace {

using brv::vm::BuiltinArg;
using brv::vm::VarSlot;
using brv::vm::VarType;
using brv::vm::VmValue;

// The builtins under test, by family.
constexpr std::array<std::uint8_t, 171> kIds = {
    // Text counted in CP932 bytes or in characters.
    5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 64, 81,
    // Conversion and replacement.
    0, 1, 73, 74, 82, 83, 85, 86, 133, 138, 139, 152, 153,
    // Text over script arrays.
    28, 29, 30, 31,
    // File names and text files.
    72, 75, 76, 77, 78, 79, 80,
    // Arrays.
    4, 21, 22, 23, 66, 67, 68, 70, 164, 165,
    // Variables, the variable stack and Calc.
    20, 50, 84, 130, 136, 155, 156, 157,
    // Components and host.
    2, 3, 19, 24, 25, 33, 34, 35, 36, 47, 69, 71, 131, 132, 140, 141, 145, 146, 147, 154, 161, 162, 163, 169, 170,
    // System, saves and history.
    65, 125, 135, 148, 149, 150, 151, 158, 166, 167, 168, 27, 137, 142, 143, 144,
    // The two that fill arrays.
    32, 134,
    // Data tables.
    87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106,
    107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 159, 160,
    // Maths, dates and times.
    26, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 48, 49, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 126, 127, 128, 129,
};

constexpr std::size_t kMaxArgs = 6;
// "@ParamStr" is a source name that CopyArray reads the call's parameter texts from.
constexpr std::array<std::string_view, 7> kVariables = {"s", "n", "arr", "ints", "lines", "unknown", "@ParamStr"};
constexpr std::array<std::string_view, 2> kTableNames = {"t", "other"};

constexpr std::uint8_t type_code(VarType t) { return static_cast<std::uint8_t>(t); }

void set_up(brv::vm::Vm& vm, brv::tools::MockHost& host) {
  vm.global_slots.insert_or_assign("s", VarSlot::scalar(type_code(VarType::Str), 0, VmValue::str("日本語ab\\c")));
  vm.global_slots.insert_or_assign("n", VarSlot::scalar(type_code(VarType::Int), 0, VmValue::integer(-7)));
  VarSlot arr = VarSlot::scalar(type_code(VarType::Str), 0, VmValue());
  arr.dims = {3};
  arr.data = {VmValue::str("b"), VmValue::str("A"), VmValue::str("あ")};
  vm.global_slots.insert_or_assign("arr", arr);
  VarSlot ints = VarSlot::scalar(type_code(VarType::Int), 0, VmValue());
  ints.dims = {2, 2};
  ints.data = {VmValue::integer(10), VmValue::integer(9), VmValue::flt(0.5), VmValue::boolean(true)};
  vm.global_slots.insert_or_assign("ints", ints);
  vm.param_texts = {"p", "", "3"};
  host.files["a.txt"] = {0xEF, 0xBB, 0xBF, 'a', '\r', '\n', 'b'};
  host.files["b.txt"] = {0xFF, 0xFE, 'a', 0, '\n', 0, 0x3D};
  host.files["c.txt"] = {0x82, 0xA0, '\n', 0x82};
  // A component with a child and a position, and a menu, for the component builtins.
  host.add_component("c");
  host.add_component("d");
  host.put_prop("c", "left", VmValue::integer(INT64_MIN));
  host.put_prop("d", "parent", VmValue::str("c"));
  host.menus["c"] = {{"Load"}, {"Save"}};
  host.saves[0] = {"quick", {}};
  host.files["t.tsv"] = {'k', ' ', 'i', 'n', 't', '\t', 'v', '\r', '\n', '1', '\t', 'a', '\n', '\t', 'b'};
  // Two tables, "t" active with three records over an Int, a Str, a Float and an Alias column.
  for (const std::string_view table : kTableNames) {
    vm.db.create_table(std::string(table), table == "t");
    brv::vm::DbTable& t = vm.db.tables.at(std::string(table));
    t.columns = {{"k", 1}, {"v", 4}, {"f", 2}, {"any", 0}};
    for (int i = 0; i < 3; ++i) {
      t.records.push_back({VmValue::integer(i), VmValue::str(i == 1 ? "Ä" : "x"), VmValue::flt(i / 2.0),
                           VmValue::array({VmValue::integer(i)})});
    }
  }
  vm.db.set_active("t");
}

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  bool take(void* out, std::size_t k) {
    if (n < k) return false;
    std::memcpy(out, p, k);
    p += k;
    n -= k;
    return true;
  }
};

bool read_arg(Reader& r, BuiltinArg& out, const brv::vm::Vm& vm) {
  std::uint8_t kind = 0;
  if (!r.take(&kind, 1)) return false;
  switch (kind % 7) {
    case 0: {
      std::int64_t v = 0;
      if (!r.take(&v, 8)) return false;
      out.value = VmValue::integer(v);
      return true;
    }
    case 1: {
      double v = 0;
      if (!r.take(&v, 8)) return false;
      out.value = VmValue::flt(v);
      return true;
    }
    case 2: {
      std::uint8_t v = 0;
      if (!r.take(&v, 1)) return false;
      out.value = VmValue::boolean(v & 1);
      return true;
    }
    case 3:
      return true;
    case 4: {
      std::uint8_t len = 0;
      if (!r.take(&len, 1)) return false;
      std::string bytes(len < r.n ? len : r.n, '\0');
      r.take(bytes.data(), bytes.size());
      out.value = VmValue::str(brv::base::utf8_lossy(bytes));
      return true;
    }
    case 5: {
      std::uint8_t which = 0;
      if (!r.take(&which, 1)) return false;
      const std::string_view name = kVariables[which % kVariables.size()];
      out.source_name = std::string(name);
      if (const auto value = vm.read_variable(name)) out.value = *value;
      return true;
    }
    default: {
      std::uint8_t len = 0, byte = 0;
      if (!r.take(&len, 1) || !r.take(&byte, 1)) return false;
      out.value = VmValue::str(brv::base::utf8_lossy(std::string(std::size_t{len} * 256, static_cast<char>(byte))));
      return true;
    }
  }
}

bool texts_valid(const VmValue& v) {
  if (v.is_str()) return brv::base::is_valid_utf8(v.as_str());
  if (v.is_array()) {
    for (const VmValue& e : v.as_array()) {
      if (!texts_valid(e)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  brv::tools::MockHost host;
  brv::vm::Vm vm{256, 12000};
  set_up(vm, host);
  const std::uint8_t id = kIds[data[0] % kIds.size()];
  Reader r{data + 1, size - 1};
  std::vector<BuiltinArg> args;
  while (args.size() < kMaxArgs) {
    BuiltinArg a;
    if (!read_arg(r, a, vm)) break;
    args.push_back(std::move(a));
  }
  const auto result = vm.call_builtin(id, args, host);
  if (result) check(texts_valid(*result), "a text result is valid UTF-8");
  for (const auto& [name, slot] : vm.global_slots) {
    for (const VmValue& e : slot.data) check(texts_valid(e), "variables keep valid UTF-8 texts");
    if (slot.dims.empty()) continue;
    std::uint64_t product = 1;
    for (const std::uint64_t d : slot.dims) product *= d;
    check(product == slot.data.size(), "an array holds the product of its dimensions in elements");
  }
  for (const auto& [name, table] : vm.db.tables) {
    for (const auto& record : table.records) check(record.size() == table.columns.size(), "one cell per column");
    check(table.rec_no < table.records.size() || table.rec_no == 0, "the record number is a record");
    check(table.records.size() <= brv::base::limits::kMaxDbRecordsPerTable, "records within their cap");
  }
  check(!vm.db.active_name || vm.db.tables.contains(*vm.db.active_name), "the active name names a table");
  check(vm.db.cell_count() <= brv::base::limits::kMaxDbCells, "cells within their cap");
  return 0;
}
