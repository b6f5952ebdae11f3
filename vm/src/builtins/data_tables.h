// Data-table builtins: their entries in the dispatch table. The functions are defined in
// data_tables.cpp; the builtins that belong to this family are listed there.
#pragma once

#include <array>
#include <cstdint>

#include "builtins/table.h"

namespace brv::vm {

#define BRV_DB_BUILTIN(fn) \
  std::expected<VmValue, VmError> fn(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host)

BRV_DB_BUILTIN(builtin_db_create_table);
BRV_DB_BUILTIN(builtin_db_set_active);
BRV_DB_BUILTIN(builtin_db_add_field);
BRV_DB_BUILTIN(builtin_db_set_rec_no);
BRV_DB_BUILTIN(builtin_db_insert);
BRV_DB_BUILTIN(builtin_db_delete);
BRV_DB_BUILTIN(builtin_db_record_count);
BRV_DB_BUILTIN(builtin_db_find_first);
BRV_DB_BUILTIN(builtin_db_find_last);
BRV_DB_BUILTIN(builtin_db_find_next);
BRV_DB_BUILTIN(builtin_db_find_prior);
BRV_DB_BUILTIN(builtin_db_locate);
BRV_DB_BUILTIN(builtin_db_load_tsv_file);
BRV_DB_BUILTIN(builtin_db_copy_table);
BRV_DB_BUILTIN(builtin_db_delete_table);
BRV_DB_BUILTIN(builtin_db_insert_table);
BRV_DB_BUILTIN(builtin_db_copy);
BRV_DB_BUILTIN(builtin_db_clear_table);
BRV_DB_BUILTIN(builtin_db_sort);
BRV_DB_BUILTIN(builtin_db_get_active);
BRV_DB_BUILTIN(builtin_db_get_rec_no);
BRV_DB_BUILTIN(builtin_db_clear_record);
BRV_DB_BUILTIN(builtin_db_get_table_count);
BRV_DB_BUILTIN(builtin_db_get_table);

// The getters and setters of one cell, by the VarType code of what they return or create:
// 1 Int, 2 Float, 3 Bool, 4 Str (instantiated in data_tables.cpp for these four).
template <std::uint8_t Type>
BRV_DB_BUILTIN(builtin_db_get);
template <std::uint8_t Type>
BRV_DB_BUILTIN(builtin_db_set);
template <std::uint8_t Type>
BRV_DB_BUILTIN(builtin_db_direct_get);
template <std::uint8_t Type>
BRV_DB_BUILTIN(builtin_db_direct_set);

#undef BRV_DB_BUILTIN

// The builtins of this family, each by its table name; builtins.cpp places them at their ids.
inline constexpr std::array<BuiltinEntry, 40> kDataTableBuiltins{{
    {"DBCreateTable", builtin_db_create_table},
    {"DBSetActive", builtin_db_set_active},
    {"DBAddField", builtin_db_add_field},
    {"DBSetRecNo", builtin_db_set_rec_no},
    {"DBInsert", builtin_db_insert},
    {"DBDelete", builtin_db_delete},
    {"DBGetInt", builtin_db_get<1>},
    {"DBSetInt", builtin_db_set<1>},
    {"DBGetFloat", builtin_db_get<2>},
    {"DBSetFloat", builtin_db_set<2>},
    {"DBGetBool", builtin_db_get<3>},
    {"DBSetBool", builtin_db_set<3>},
    {"DBGetStr", builtin_db_get<4>},
    {"DBSetStr", builtin_db_set<4>},
    {"DBRecordCount", builtin_db_record_count},
    {"DBFindFirst", builtin_db_find_first},
    {"DBFindLast", builtin_db_find_last},
    {"DBFindNext", builtin_db_find_next},
    {"DBFindPrior", builtin_db_find_prior},
    {"DBLocate", builtin_db_locate},
    {"DBLoadTsvFile", builtin_db_load_tsv_file},
    {"DBDirectGetInt", builtin_db_direct_get<1>},
    {"DBDirectSetInt", builtin_db_direct_set<1>},
    {"DBDirectGetFloat", builtin_db_direct_get<2>},
    {"DBDirectSetFloat", builtin_db_direct_set<2>},
    {"DBDirectGetBool", builtin_db_direct_get<3>},
    {"DBDirectSetBool", builtin_db_direct_set<3>},
    {"DBDirectGetStr", builtin_db_direct_get<4>},
    {"DBDirectSetStr", builtin_db_direct_set<4>},
    {"DBCopyTable", builtin_db_copy_table},
    {"DBDeleteTable", builtin_db_delete_table},
    {"DBInsertTable", builtin_db_insert_table},
    {"DBCopy", builtin_db_copy},
    {"DBClearTable", builtin_db_clear_table},
    {"DBSort", builtin_db_sort},
    {"DBGetActive", builtin_db_get_active},
    {"DBGetRecNo", builtin_db_get_rec_no},
    {"DBClearRecord", builtin_db_clear_record},
    {"DBGetTableCount", builtin_db_get_table_count},
    {"DBGetTable", builtin_db_get_table},
}};

}  // namespace brv::vm
