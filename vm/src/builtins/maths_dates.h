// Maths, date and time builtins: their entries in the dispatch table, and the day-serial
// conversions they share. The functions are defined in maths_dates.cpp; the builtins that belong
// to this family are listed there.
#pragma once

#include <array>
#include <cstdint>

#include "builtins/table.h"

namespace brv::vm {

// A calendar date in the proleptic Gregorian calendar.
struct CivilDate {
  std::int64_t year = 0;
  std::int64_t month = 0;  // 1..12
  std::int64_t day = 0;    // 1..31
};

// Day serial (days since 1899-12-30, the integer part truncated toward zero and clamped to the
// signed 32-bit range, NaN as 0) to its date.
[[nodiscard]] CivilDate decode_day_serial(double serial) noexcept;

// Date to day serial. Months and days out of range run on through the arithmetic (month 13 is
// January of the next year, day 0 the last day of the previous month).
[[nodiscard]] double encode_day_serial(std::int32_t year, std::int32_t month, std::int32_t day) noexcept;

// Weekday of a serial: 0 Sunday .. 6 Saturday (serial 0 is a Saturday).
[[nodiscard]] std::int64_t day_serial_weekday(double serial) noexcept;

std::expected<VmValue, VmError> builtin_random(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_int(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_float(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_sin(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_cos(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_tan(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_arcsin(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_arccos(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_arctan(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_arctan2(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_hypot(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_abs(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_fabs(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_encode_date(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_encode_time(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_decode_date(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_decode_time(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_year(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_month(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_day(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_hour(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_min(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_sec(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_week(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_week_str(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_get_week_jstr(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_min(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_max(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_fmin(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);
std::expected<VmValue, VmError> builtin_fmax(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host);

// The builtins of this family that are implemented, each by its table name; builtins.cpp places
// them at their ids. A builtin of the family that is not listed answers as not implemented.
inline constexpr std::array<BuiltinEntry, 30> kMathsDatesBuiltins{{
    {"Random", builtin_random},           {"Int", builtin_int},
    {"Float", builtin_float},             {"Sin", builtin_sin},
    {"Cos", builtin_cos},                 {"Tan", builtin_tan},
    {"ArcSin", builtin_arcsin},           {"ArcCos", builtin_arccos},
    {"ArcTan", builtin_arctan},           {"ArcTan2", builtin_arctan2},
    {"Hypot", builtin_hypot},             {"Abs", builtin_abs},
    {"Fabs", builtin_fabs},               {"EncodeDate", builtin_encode_date},
    {"EncodeTime", builtin_encode_time},  {"DecodeDate", builtin_decode_date},
    {"DecodeTime", builtin_decode_time},  {"GetYear", builtin_get_year},
    {"GetMonth", builtin_get_month},      {"GetDay", builtin_get_day},
    {"GetHour", builtin_get_hour},        {"GetMin", builtin_get_min},
    {"GetSec", builtin_get_sec},          {"GetWeek", builtin_get_week},
    {"GetWeekStr", builtin_get_week_str}, {"GetWeekJStr", builtin_get_week_jstr},
    {"Min", builtin_min},                 {"Max", builtin_max},
    {"Fmin", builtin_fmin},               {"Fmax", builtin_fmax},
}};

}  // namespace brv::vm
