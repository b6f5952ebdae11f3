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
// Each is a BuiltinFn declared in data_tables.h and listed there by its table name.
#include "builtins/data_tables.h"

namespace brv::vm {
}  // namespace brv::vm
