// Text builtins (40): measuring, cutting and comparing text in CP932 bytes or in characters,
// converting numbers, case and width, building and replacing text, moving text between script
// arrays and single texts, file names and loading a text file.
//
// This family's builtins: inttostr, inttohex, length, jlength, copy, jcopy, delete, jdelete,
// insert, jinsert, comparestr, comparetext, pos, jpos, trim, jtrim, ArrayToString, StringToArray,
// IndexOfStr, SortStr, FixStr, LoadTextFile, LowerCase, UpperCase, ExtractFilePath,
// ExtractFileName, ExtractFileExt, IsPathDelimiter, AddBackSlash, ChangeFileExt, IsDelimiter,
// StringOfChar, StringReplace, HanToZen, ZenToHan, AddDelimiter, StrToIntDef, StrToFloatDef, Chr,
// Ord.
//
// Each is a BuiltinFn declared in text.h and listed there by its table name.
#include "builtins/text.h"

namespace brv::vm {
}  // namespace brv::vm
