// Text builtins: their entries in the dispatch table and the text rules they share. The functions
// are defined in text.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "builtins/table.h"

namespace brv::vm {

// ---- Text rules of the family ----

// Unicode scalar values of a UTF-8 text (an invalid sequence counts as one).
[[nodiscard]] std::size_t count_chars(std::string_view text) noexcept;
// The text without leading and trailing characters up to U+0020 (trim).
[[nodiscard]] std::string_view trim_ascii_controls(std::string_view text) noexcept;
// As trim_ascii_controls, also removing U+3000 at both ends (jtrim).
[[nodiscard]] std::string_view trim_ascii_controls_and_ideographic_space(std::string_view text) noexcept;
// Half-width ASCII (U+0021..U+007E) and the space to their full-width forms, and back.
[[nodiscard]] std::string han_to_zen(std::string_view text);
[[nodiscard]] std::string zen_to_han(std::string_view text);
// The byte offset of the last backslash or slash of a text, none when it has neither.
[[nodiscard]] std::optional<std::size_t> find_last_path_separator(std::string_view text) noexcept;
// SortStr's order: the elements' texts as unsigned UTF-8 bytes, a proper prefix first; <0, 0, >0.
[[nodiscard]] int compare_values_by_text(const VmValue& a, const VmValue& b);

// ---- The builtins ----

#define BRV_TEXT_BUILTIN(fn) \
  std::expected<VmValue, VmError> fn(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host)

BRV_TEXT_BUILTIN(builtin_inttostr);
BRV_TEXT_BUILTIN(builtin_inttohex);
BRV_TEXT_BUILTIN(builtin_length);
BRV_TEXT_BUILTIN(builtin_jlength);
BRV_TEXT_BUILTIN(builtin_copy);
BRV_TEXT_BUILTIN(builtin_jcopy);
BRV_TEXT_BUILTIN(builtin_delete);
BRV_TEXT_BUILTIN(builtin_jdelete);
BRV_TEXT_BUILTIN(builtin_insert);
BRV_TEXT_BUILTIN(builtin_jinsert);
BRV_TEXT_BUILTIN(builtin_comparestr);
BRV_TEXT_BUILTIN(builtin_comparetext);
BRV_TEXT_BUILTIN(builtin_pos);
BRV_TEXT_BUILTIN(builtin_jpos);
BRV_TEXT_BUILTIN(builtin_trim);
BRV_TEXT_BUILTIN(builtin_jtrim);
BRV_TEXT_BUILTIN(builtin_array_to_string);
BRV_TEXT_BUILTIN(builtin_string_to_array);
BRV_TEXT_BUILTIN(builtin_index_of_str);
BRV_TEXT_BUILTIN(builtin_sort_str);
BRV_TEXT_BUILTIN(builtin_fix_str);
BRV_TEXT_BUILTIN(builtin_load_text_file);
BRV_TEXT_BUILTIN(builtin_lower_case);
BRV_TEXT_BUILTIN(builtin_upper_case);
BRV_TEXT_BUILTIN(builtin_extract_file_path);
BRV_TEXT_BUILTIN(builtin_extract_file_name);
BRV_TEXT_BUILTIN(builtin_extract_file_ext);
BRV_TEXT_BUILTIN(builtin_is_path_delimiter);
BRV_TEXT_BUILTIN(builtin_add_back_slash);
BRV_TEXT_BUILTIN(builtin_change_file_ext);
BRV_TEXT_BUILTIN(builtin_is_delimiter);
BRV_TEXT_BUILTIN(builtin_string_of_char);
BRV_TEXT_BUILTIN(builtin_string_replace);
BRV_TEXT_BUILTIN(builtin_han_to_zen);
BRV_TEXT_BUILTIN(builtin_zen_to_han);
BRV_TEXT_BUILTIN(builtin_add_delimiter);
BRV_TEXT_BUILTIN(builtin_str_to_int_def);
BRV_TEXT_BUILTIN(builtin_str_to_float_def);
BRV_TEXT_BUILTIN(builtin_chr);
BRV_TEXT_BUILTIN(builtin_ord);

#undef BRV_TEXT_BUILTIN

// The builtins of this family, each by its table name; builtins.cpp places them at their ids.
inline constexpr std::array<BuiltinEntry, 40> kTextBuiltins{{
    {"inttostr", builtin_inttostr},
    {"inttohex", builtin_inttohex},
    {"length", builtin_length},
    {"jlength", builtin_jlength},
    {"copy", builtin_copy},
    {"jcopy", builtin_jcopy},
    {"delete", builtin_delete},
    {"jdelete", builtin_jdelete},
    {"insert", builtin_insert},
    {"jinsert", builtin_jinsert},
    {"comparestr", builtin_comparestr},
    {"comparetext", builtin_comparetext},
    {"pos", builtin_pos},
    {"jpos", builtin_jpos},
    {"trim", builtin_trim},
    {"jtrim", builtin_jtrim},
    {"ArrayToString", builtin_array_to_string},
    {"StringToArray", builtin_string_to_array},
    {"IndexOfStr", builtin_index_of_str},
    {"SortStr", builtin_sort_str},
    {"FixStr", builtin_fix_str},
    {"LoadTextFile", builtin_load_text_file},
    {"LowerCase", builtin_lower_case},
    {"UpperCase", builtin_upper_case},
    {"ExtractFilePath", builtin_extract_file_path},
    {"ExtractFileName", builtin_extract_file_name},
    {"ExtractFileExt", builtin_extract_file_ext},
    {"IsPathDelimiter", builtin_is_path_delimiter},
    {"AddBackSlash", builtin_add_back_slash},
    {"ChangeFileExt", builtin_change_file_ext},
    {"IsDelimiter", builtin_is_delimiter},
    {"StringOfChar", builtin_string_of_char},
    {"StringReplace", builtin_string_replace},
    {"HanToZen", builtin_han_to_zen},
    {"ZenToHan", builtin_zen_to_han},
    {"AddDelimiter", builtin_add_delimiter},
    {"StrToIntDef", builtin_str_to_int_def},
    {"StrToFloatDef", builtin_str_to_float_def},
    {"Chr", builtin_chr},
    {"Ord", builtin_ord},
}};

}  // namespace brv::vm
