// Maths, date and time builtins (30): random numbers, rounding and conversion, trigonometry,
// absolute values, minimum and maximum, and dates and times held as day serials.
//
// This family's builtins: Random, Int, Float, Sin, Cos, Tan, ArcSin, ArcCos, ArcTan, ArcTan2,
// Hypot, Abs, Fabs, EncodeDate, EncodeTime, DecodeDate, DecodeTime, GetYear, GetMonth, GetDay,
// GetHour, GetMin, GetSec, GetWeek, GetWeekStr, GetWeekJStr, Min, Max, Fmin, Fmax.
//
// No builtin here rejects its arguments: every value converts, NaN and infinities give fixed
// values, and the only error is a failed variable write in DecodeDate or DecodeTime. The
// day-serial arithmetic runs in 64-bit integers, so no input overflows; wherever the 32-bit
// form of the same arithmetic stays in range the results are identical.
//
// Each is a BuiltinFn declared in maths_dates.h and listed there by its table name.
#include "builtins/maths_dates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "brenvoria/base/num.h"
#include "brenvoria/vm/host.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using Result = std::expected<VmValue, VmError>;
using Args = std::span<const BuiltinArg>;

// Days from 0000-03-01 to 1899-12-30, the serial's day 0.
constexpr std::int64_t kSerialEpochDays = 693899;
constexpr std::int64_t kDaysPer400Years = 146097;
constexpr std::int64_t kSecondsPerDay = 86400;

constexpr std::array<std::string_view, 7> kWeekNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kWeekJNames = {"日", "月", "火", "水", "木", "金", "土"};

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

double arg_float(Args args, std::size_t i) { return builtin_arg(args, i).value.to_float(); }
std::int64_t arg_int(Args args, std::size_t i) { return builtin_arg(args, i).value.to_int(); }

// Seconds into the day of a serial, 0..86399: the distance from the integer part, rounded half
// away from zero and clamped to 32 bits unsigned, then taken modulo a day (so a time within half
// a second of midnight is 0 and does not advance the date).
std::int64_t seconds_of_day(double x) noexcept {
  if (!std::isfinite(x)) return 0;
  const double f = std::fabs(x - std::trunc(x)) * static_cast<double>(kSecondsPerDay);
  const auto t = base::round_saturate<std::uint32_t>(f);
  return static_cast<std::int64_t>(t % static_cast<std::uint32_t>(kSecondsPerDay));
}

// Stores each value into the argument after the serial that names a variable, in order; an
// argument that is not a variable reference is skipped.
Result store_parts(Vm& vm, Args args, const std::array<std::int64_t, 3>& parts) {
  for (std::size_t i = 1; i < args.size() && i <= parts.size(); ++i) {
    const auto& name = args[i].source_name;
    if (!name) continue;
    if (auto r = vm.assign_variable(*name, VmValue::integer(parts[i - 1])); !r) return std::unexpected(r.error());
  }
  return VmValue::boolean(true);
}

}  // namespace

CivilDate decode_day_serial(double serial) noexcept {
  const std::int64_t z = base::saturate_cast<std::int32_t>(std::trunc(serial));
  const std::int64_t n = z + kSerialEpochDays;
  const std::int64_t era = floor_div(n, kDaysPer400Years);
  const std::int64_t doe = n - era * kDaysPer400Years;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - (doe == kDaysPer400Years - 1 ? 1 : 0)) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = era * 400 + yoe + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

double encode_day_serial(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
  const std::int64_t y = std::int64_t{year} - (month < 3 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month >= 3 ? std::int64_t{month} - 3 : std::int64_t{month} + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + std::int64_t{day} - 1;
  const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era * kDaysPer400Years + doe - kSerialEpochDays);
}

std::int64_t day_serial_weekday(double serial) noexcept {
  // (t + 6) mod 7 without forming t + 6, which could overflow at the top of the range.
  const std::int64_t r = base::saturate_cast<std::int64_t>(std::trunc(serial)) % 7;  // -6..6
  return (r + 6) % 7;
}

Result builtin_random(Vm&, Args args, HostInterface& host) {
  const std::int64_t n = arg_int(args, 0);
  if (n <= 0) return VmValue::integer(0);
  // The low 32 bits travel as the bound; 2^32 passes 0, for which the host answers 0.
  const auto bound = static_cast<std::uint32_t>(static_cast<std::uint64_t>(n));
  return VmValue::integer(host.random(bound));
}

Result builtin_int(Vm&, Args args, HostInterface&) {
  const double x = arg_float(args, 0);
  if (!std::isfinite(x)) return VmValue::integer(0);
  return VmValue::integer(base::round_half_even_saturate<std::int32_t>(x));
}

Result builtin_float(Vm&, Args args, HostInterface&) { return VmValue::flt(arg_float(args, 0)); }
Result builtin_sin(Vm&, Args args, HostInterface&) { return VmValue::flt(std::sin(arg_float(args, 0))); }
Result builtin_cos(Vm&, Args args, HostInterface&) { return VmValue::flt(std::cos(arg_float(args, 0))); }
Result builtin_tan(Vm&, Args args, HostInterface&) { return VmValue::flt(std::tan(arg_float(args, 0))); }
Result builtin_arcsin(Vm&, Args args, HostInterface&) { return VmValue::flt(std::asin(arg_float(args, 0))); }
Result builtin_arccos(Vm&, Args args, HostInterface&) { return VmValue::flt(std::acos(arg_float(args, 0))); }
Result builtin_arctan(Vm&, Args args, HostInterface&) { return VmValue::flt(std::atan(arg_float(args, 0))); }

Result builtin_arctan2(Vm&, Args args, HostInterface&) {
  return VmValue::flt(std::atan2(arg_float(args, 0), arg_float(args, 1)));
}

Result builtin_hypot(Vm&, Args args, HostInterface&) {
  return VmValue::flt(std::hypot(arg_float(args, 0), arg_float(args, 1)));
}

Result builtin_abs(Vm&, Args args, HostInterface&) {
  // The smallest Int64 has no positive counterpart and stays as it is.
  const std::int64_t n = arg_int(args, 0);
  return VmValue::integer(n < 0 && n != std::numeric_limits<std::int64_t>::min() ? -n : n);
}

Result builtin_fabs(Vm&, Args args, HostInterface&) { return VmValue::flt(std::fabs(arg_float(args, 0))); }

Result builtin_min(Vm&, Args args, HostInterface&) {
  return VmValue::integer(std::min(arg_int(args, 0), arg_int(args, 1)));
}

Result builtin_max(Vm&, Args args, HostInterface&) {
  return VmValue::integer(std::max(arg_int(args, 0), arg_int(args, 1)));
}

Result builtin_fmin(Vm&, Args args, HostInterface&) {
  const double a = arg_float(args, 0);
  const double b = arg_float(args, 1);
  if (std::isnan(b)) return VmValue::flt(a);
  return VmValue::flt(a < b ? a : b);
}

Result builtin_fmax(Vm&, Args args, HostInterface&) {
  const double a = arg_float(args, 0);
  const double b = arg_float(args, 1);
  if (std::isnan(b)) return VmValue::flt(a);
  return VmValue::flt(a > b ? a : b);
}

Result builtin_encode_date(Vm&, Args args, HostInterface&) {
  return VmValue::flt(encode_day_serial(base::low_i32(arg_int(args, 0)), base::low_i32(arg_int(args, 1)),
                                        base::low_i32(arg_int(args, 2))));
}

Result builtin_encode_time(Vm&, Args args, HostInterface&) {
  // Each part's low 32 bits, unsigned: -1 hours is 4294967295 hours.
  const auto part = [&](std::size_t i) {
    return static_cast<double>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(arg_int(args, i))));
  };
  const double hour = part(0);
  const double minute = part(1);
  const double second = part(2);
  const double milli = args.size() >= 4 ? part(3) : 0.0;
  return VmValue::flt((milli / 1000.0 + (second + (minute * 60.0 + hour * 3600.0))) / 86400.0);
}

Result builtin_decode_date(Vm& vm, Args args, HostInterface&) {
  const CivilDate d = decode_day_serial(arg_float(args, 0));
  return store_parts(vm, args, {d.year, d.month, d.day});
}

Result builtin_decode_time(Vm& vm, Args args, HostInterface&) {
  if (args.size() < 2) return VmValue::boolean(true);
  const std::int64_t s = seconds_of_day(arg_float(args, 0));
  return store_parts(vm, args, {s / 3600, (s % 3600) / 60, s % 60});
}

Result builtin_get_year(Vm&, Args args, HostInterface&) {
  return VmValue::integer(decode_day_serial(arg_float(args, 0)).year);
}
Result builtin_get_month(Vm&, Args args, HostInterface&) {
  return VmValue::integer(decode_day_serial(arg_float(args, 0)).month);
}
Result builtin_get_day(Vm&, Args args, HostInterface&) {
  return VmValue::integer(decode_day_serial(arg_float(args, 0)).day);
}
Result builtin_get_hour(Vm&, Args args, HostInterface&) {
  return VmValue::integer(seconds_of_day(arg_float(args, 0)) / 3600);
}
Result builtin_get_min(Vm&, Args args, HostInterface&) {
  return VmValue::integer((seconds_of_day(arg_float(args, 0)) % 3600) / 60);
}
Result builtin_get_sec(Vm&, Args args, HostInterface&) {
  return VmValue::integer(seconds_of_day(arg_float(args, 0)) % 60);
}
Result builtin_get_week(Vm&, Args args, HostInterface&) {
  return VmValue::integer(day_serial_weekday(arg_float(args, 0)));
}
Result builtin_get_week_str(Vm&, Args args, HostInterface&) {
  return VmValue::str(kWeekNames[static_cast<std::size_t>(day_serial_weekday(arg_float(args, 0)))]);
}
Result builtin_get_week_jstr(Vm&, Args args, HostInterface&) {
  return VmValue::str(kWeekJNames[static_cast<std::size_t>(day_serial_weekday(arg_float(args, 0)))]);
}

}  // namespace brv::vm
