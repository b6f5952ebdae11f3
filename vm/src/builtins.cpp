// The builtin name table, the dispatch table assembled beside it from the family lists, name and
// id lookup and the shared argument helpers.
#include "brenvoria/vm/builtins.h"

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/unicode.h"
#include "builtins/arrays.h"
#include "builtins/components.h"
#include "builtins/data_tables.h"
#include "builtins/maths_dates.h"
#include "builtins/saves_history.h"
#include "builtins/system.h"
#include "builtins/table.h"
#include "builtins/text.h"
#include "builtins/variables.h"

namespace brv::vm {

// Defined constexpr (the header declares it extern const) so that the dispatch table below can
// be assembled from it at compile time.
constexpr std::array<std::string_view, kBuiltinCount> kBuiltinNames = {
    "inttostr", "inttohex", "getprop", "setprop", "getarraysize", "length", "jlength", "copy", "jcopy", "delete",
    "jdelete", "insert", "jinsert", "comparestr", "comparetext", "pos", "jpos", "trim", "jtrim", "Exists",
    "Not", "SetArray", "FillMem", "CopyMem", "GetCheck", "SetCheck", "Random", "GetSaveCaption", "ArrayToString",
    "StringToArray", "IndexOfStr", "SortStr", "ListCompo", "ToClientX", "ToClientY", "ToScreenX", "ToScreenY",
    "Int", "Float", "Sin", "Cos", "Tan", "ArcSin", "ArcCos", "ArcTan", "ArcTan2", "Hypot", "IndexOfMenu", "Abs",
    "Fabs", "VarExists", "EncodeDate", "EncodeTime", "DecodeDate", "DecodeTime", "GetYear", "GetMonth", "GetDay",
    "GetHour", "GetMin", "GetSec", "GetWeek", "GetWeekStr", "GetWeekJStr", "FixStr", "GetDisplayMode", "AddArray",
    "InsertArray", "DeleteArray", "InPrimary", "CopyArray", "FileExists", "LoadTextFile", "LowerCase", "UpperCase",
    "ExtractFilePath", "ExtractFileName", "ExtractFileExt", "IsPathDelimiter", "AddBackSlash", "ChangeFileExt",
    "IsDelimiter", "StringOfChar", "StringReplace", "AssignTemp", "HanToZen", "ZenToHan", "DBCreateTable",
    "DBSetActive", "DBAddField", "DBSetRecNo", "DBInsert", "DBDelete", "DBGetInt", "DBSetInt", "DBGetFloat",
    "DBSetFloat", "DBGetBool", "DBSetBool", "DBGetStr", "DBSetStr", "DBRecordCount", "DBFindFirst", "DBFindLast",
    "DBFindNext", "DBFindPrior", "DBLocate", "DBLoadTsvFile", "DBDirectGetInt", "DBDirectSetInt",
    "DBDirectGetFloat", "DBDirectSetFloat", "DBDirectGetBool", "DBDirectSetBool", "DBDirectGetStr",
    "DBDirectSetStr", "DBCopyTable", "DBDeleteTable", "DBInsertTable", "DBCopy", "DBClearTable", "DBSort",
    "DBGetActive", "DBGetRecNo", "DBClearRecord", "SetWallPaper", "Min", "Max", "Fmin", "Fmax", "GetVarType",
    "GetEnabled", "SetEnabled", "AddDelimiter", "ListSaveCaption", "OpenUrl", "Calc", "SaveScreen", "StrToIntDef",
    "StrToFloatDef", "GetVisible", "SetVisible", "GetHistoryCount", "GetHistoryMaxCount", "SetHistoryMaxCount",
    "GetGroupIndex", "GetSelected", "SetSelected", "SelectOpenFile", "SelectSaveFile", "SelectDirectory",
    "ExtractFile", "Chr", "Ord", "InCabinet", "PushVar", "PopVar", "DeleteStack", "CopyFile", "DBGetTableCount",
    "DBGetTable", "CreateObject", "DeleteObject", "GetItem", "UniqueArray", "TrimArray", "GetImeOpened",
    "SetImeOpened", "Alert", "GetCinemaProp", "SetCinemaProp",
};

// The eight family lists that build_builtin_table matches, entry by entry, against kBuiltinNames
// to fill the dispatch slots.
constexpr std::array<BuiltinFamily, 8> kFamilies = {
    kTextBuiltins,   kArrayBuiltins,       kMathsDatesBuiltins,  kComponentBuiltins,
    kVariableBuiltins, kSystemBuiltins, kSaveHistoryBuiltins, kDataTableBuiltins,
};
// Because this is evaluated at compile time, a family entry that fails to match shows up in
// kBuild.fault and stops the build at the static_assert below, not at run time.
constexpr BuiltinTableBuild kBuild = build_builtin_table(kBuiltinNames, kFamilies);
static_assert(kBuild.fault == BuiltinTableBuild::Fault::None,
              "a family lists a builtin that is not in kBuiltinNames (exact spelling), lists one twice, "
              "or gives it no function");

// These are plain const copies of the compile-time results, so the rest of the VM reads ordinary
// objects.
const std::array<BuiltinFamily, 8> kBuiltinFamilies = kFamilies;
const BuiltinTable kBuiltinTable = kBuild.table;

// Trims surrounding white space, then scans every name in id order with an ASCII case-insensitive
// compare and returns the index of the first match. For example, "  SETARRAY " gives 21, the index
// of "SetArray". A name with no match gives kNoBuiltin.
BuiltinId builtin_id_from_name(std::string_view name) {
  const std::string_view trimmed = base::trim_white_space(name);
  for (std::size_t i = 0; i < kBuiltinCount; ++i) {
    if (base::ascii_iequals(trimmed, kBuiltinNames[i])) return static_cast<BuiltinId>(i);
  }
  return kNoBuiltin;
}

// Turns a raw byte into an id: any value at or above kBuiltinCount becomes kNoBuiltin, so it can
// never index the tables.
BuiltinId builtin_id_checked(std::uint8_t id) noexcept { return id < kBuiltinCount ? id : kNoBuiltin; }

// An out-of-range id gives an empty view rather than reading past kBuiltinNames.
std::string_view builtin_name(std::uint8_t id) noexcept { return id < kBuiltinCount ? kBuiltinNames[id] : std::string_view{}; }

const BuiltinArg& builtin_arg(std::span<const BuiltinArg> args, std::size_t i) noexcept {
  // The default argument is static, so the returned reference outlives the call. Builtins can ask
  // for positions beyond what the script passed, as CopyMem does with arguments 3 and 4, and get
  // default values with no size check.
  static const BuiltinArg kMissing{};
  return i < args.size() ? args[i] : kMissing;
}

// Both results are built before this call, so any work done to produce the fallback happens even
// when `first` succeeds.
std::expected<VmValue, VmError> result_or_fallback(std::expected<VmValue, VmError> first,
                                                   std::expected<VmValue, VmError> fallback) {
  // Only `first`'s error is dropped; if the fallback also failed, its error is what the caller
  // sees.
  if (first) return first;
  return fallback;
}

std::int64_t value_to_count(const VmValue& value) {
  const std::int64_t n = value.to_int();
  // Clamps negatives to zero so counts and sizes never go below it: -5 gives 0, and 7 stays 7.
  return n < 0 ? 0 : n;
}

// Each argument's value goes through value_to_count, so [3, -2] gives {3, 0}. Any variable name an
// argument carries is ignored.
std::vector<std::uint64_t> values_to_ints(std::span<const BuiltinArg> args) {
  std::vector<std::uint64_t> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(static_cast<std::uint64_t>(value_to_count(a.value)));
  return out;
}

}  // namespace brv::vm
