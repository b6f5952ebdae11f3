// Maths, date and time builtins, each case run both as a compiled builtin call and through Calc
// text: rounding and saturation, NaN and infinities, minimum and maximum, Random's bound, day
// serials against <chrono> for every day of years 1 to 9999, times of day and weekdays, and the
// variable writes of DecodeDate and DecodeTime.
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"
#include "builtins/maths_dates.h"

namespace brv::vm {
namespace {

// Checks the maths and date builtins by running each call two ways against one Vm and MockHost: as
// a single compiled function op and as Calc text. Each argument is an Arg variant, which
// compiled() and calc_text() turn into a parameter or into text. An integer outside the i32 range
// travels through an Alias variable named by wide_name(), and declare_wide() must declare that
// variable before the call runs. expect_both() skips the Calc road when an argument has no Calc
// spelling, and expect_value() compares floats by value and sign bit, with NaN matching NaN. The
// last tests cross-check the day-serial helpers against <chrono>.
VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue F(double v) { return VmValue::flt(v); }
VmValue B(bool v) { return VmValue::boolean(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();

// One written argument: a number, a text, or a variable reference.
struct Var {
  std::string name;
};
using Arg = std::variant<std::int64_t, double, std::string, Var>;

// The name of the Alias variable through which an integer beyond 32 bits is passed.
std::string wide_name(std::int64_t v) { return fmt::format("wide{}{}", v < 0 ? "m" : "p", v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v)); }

// The argument as a compiled parameter. Integers beyond 32 bits are read from a variable.
qrx::Param compiled(const Arg& a) {
  if (const auto* i = std::get_if<std::int64_t>(&a)) {
    // Values that fit i32 go inline, e.g. 7; 3000000000 is read from the variable widep3000000000
    // instead. Negative values get the m prefix, and the magnitude is taken by unsigned negation,
    // so kMinI64 yields widem9223372036854775808.
    if (std::in_range<std::int32_t>(*i)) return tools::qx::int_p(static_cast<std::int32_t>(*i));
    return tools::qx::var_p(wide_name(*i));
  }
  if (const auto* f = std::get_if<double>(&a)) return tools::qx::float_p(*f);
  if (const auto* s = std::get_if<std::string>(&a)) return tools::qx::str_p(*s);
  return tools::qx::var_p(std::get<Var>(a).name);
}

// The argument as Calc text, or none when Calc cannot write it (NaN, infinities, -0.0).
std::optional<std::string> calc_text(const Arg& a) {
  if (const auto* i = std::get_if<std::int64_t>(&a)) {
    // The Calc road names the same variable, so it too needs declare_wide() first.
    if (!std::in_range<std::int32_t>(*i)) return wide_name(*i);
    return std::to_string(*i);
  }
  if (const auto* f = std::get_if<double>(&a)) {
    // Calc has no literal for these, and -0.0 would print as 0 and lose its sign.
    if (!std::isfinite(*f) || (*f == 0 && std::signbit(*f))) return std::nullopt;
    // Fixed notation with 17 decimals keeps exponents out of the text: 3e9 becomes
    // 3000000000.00000000000000000, and the sign is added separately.
    std::string t = fmt::format("{:.17f}", std::fabs(*f));
    return (*f < 0 ? "-" : "") + t;
  }
  // Texts are wrapped in single quotes as Calc literals.
  if (const auto* s = std::get_if<std::string>(&a)) return "'" + *s + "'";
  return std::get<Var>(a).name;
}

class MathsDatesTest : public ::testing::Test {
 protected:
  std::expected<VmValue, VmError> run_compiled(std::string_view name, const std::vector<Arg>& args) {
    std::vector<qrx::Param> params;
    for (const Arg& a : args) params.push_back(compiled(a));
    // The parameters only name the wide variables, so those variables must exist before eval_ops
    // reads them.
    declare_wide(args);
    // Builds one function op from the builtin's id, the result name "____t" and the converted
    // parameters.
    const qrx::OpeData op = tools::qx::func(builtin_id_from_name(name), "____t", std::move(params));
    return vm.eval_ops(std::span(&op, 1), host);
  }

  // Declares the Alias variables that carry the wide integers of a call.
  void declare_wide(const std::vector<Arg>& args) {
    for (const Arg& a : args) {
      const auto* i = std::get_if<std::int64_t>(&a);
      if (i && !std::in_range<std::int32_t>(*i)) vm.declare_variable(wide_name(*i), 0, 0, VmValue::integer(*i));
    }
  }

  // Runs the call on both roads and checks each result; floats compare bit for bit so -0.0 and
  // NaN are told apart.
  void expect_both(std::string_view name, const std::vector<Arg>& args, const VmValue& want) {
    SCOPED_TRACE(fmt::format("{} with {} arguments", name, args.size()));
    expect_value(run_compiled(name, args), want, "compiled");
    std::string text = std::string(name) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
      const auto t = calc_text(args[i]);
      // A single unwritable argument drops the whole Calc road, so rows such as Int(NaN) test only
      // the compiled call.
      if (!t) return;
      text += (i ? ", " : "") + *t;
    }
    text += ")";
    expect_value(vm.eval_calc_text(text, host), want, text);
  }

  static void expect_value(const std::expected<VmValue, VmError>& got, const VmValue& want, std::string_view road) {
    SCOPED_TRACE(road);
    // The ASSERT returns only from this helper; the caller's loop goes on to the next row.
    ASSERT_TRUE(got.has_value()) << got.error().message();
    if (want.is_float() && got->is_float()) {
      const double g = got->to_float();
      const double w = want.to_float();
      // -0.0 against 0.0 fails on the sign bit, although == holds for them.
      EXPECT_TRUE((std::isnan(g) && std::isnan(w)) || (g == w && std::signbit(g) == std::signbit(w)))
          << "got " << g << ", want " << w;
    } else {
      // Mixed kinds and non-float values compare with VmValue's own equality.
      EXPECT_EQ(*got, want);
    }
  }

  Vm vm{256, 12000};
  tools::MockHost host;
};

struct Case {
  const char* name;
  std::vector<Arg> args;
  VmValue want;
};

TEST_F(MathsDatesTest, NumbersTable) {
  // Int rounds half to even (2.5 to 2, 3.5 to 4) and saturates to i32 (3e9 to 2147483647);
  // non-finite values, -0.0 and no argument give 0. Integer arguments keep 64 bits in Abs and Max,
  // while Float arguments first saturate to i32, which is why Max(kMinI64, 3e9) is 2147483647.
  // Fmin and Fmax ignore a NaN on either side.
  const Case cases[] = {
      {"Int", {2.5}, I(2)},
      {"Int", {3.5}, I(4)},
      {"Int", {-2.5}, I(-2)},
      {"Int", {-0.5}, I(0)},
      {"Int", {3e9}, I(2147483647)},
      {"Int", {-3e9}, I(-2147483648LL)},
      {"Int", {std::string("7.6")}, I(8)},
      {"Int", {kInf}, I(0)},
      {"Int", {-kInf}, I(0)},
      {"Int", {kNan}, I(0)},
      {"Int", {-0.0}, I(0)},
      {"Int", {kMinI64}, I(-2147483648LL)},
      {"Int", {}, I(0)},
      {"Float", {std::int64_t{3}}, F(3.0)},
      {"Float", {std::string("x")}, F(0.0)},
      {"Abs", {std::int64_t{-5}}, I(5)},
      {"Abs", {kMinI64}, I(kMinI64)},
      {"Abs", {-2.5}, I(2)},  // a Float argument converts by rounding half to even
      {"Abs", {-2.7}, I(3)},
      {"Abs", {kNan}, I(0)},
      {"Abs", {3e9}, I(2147483647)},
      {"Abs", {std::int64_t{-3000000000LL}}, I(3000000000LL)},
      {"Fabs", {-0.0}, F(0.0)},
      {"Fabs", {-kInf}, F(kInf)},
      {"Fabs", {kNan}, F(kNan)},
      {"Fabs", {kMinI64}, F(9223372036854775808.0)},
      {"Min", {std::int64_t{3}, std::int64_t{-4}}, I(-4)},
      {"Min", {kMinI64, 3e9}, I(kMinI64)},
      {"Max", {kMinI64, 3e9}, I(2147483647)},
      {"Max", {kMinI64, std::int64_t{3000000000LL}}, I(3000000000LL)},
      {"Max", {kNan, -kInf}, I(0)},
      {"Min", {kInf, -0.0}, I(0)},
      {"Fmin", {1.0, kNan}, F(1.0)},
      {"Fmin", {kNan, 1.0}, F(1.0)},
      {"Fmax", {kNan, 1.0}, F(1.0)},
      {"Fmax", {1.0, kNan}, F(1.0)},
      {"Fmax", {2.0, 3.0}, F(3.0)},
      {"Fmin", {2.0, 3.0}, F(2.0)},
      {"Fmin", {-kInf, kInf}, F(-kInf)},
      {"Fmax", {3e9, kMinI64}, F(3e9)},
      {"Fmin", {-0.0, 0.0}, F(0.0)},  // neither is below the other: the second
      {"Sin", {0.0}, F(0.0)},
      {"Cos", {0.0}, F(1.0)},
      {"Tan", {kInf}, F(kNan)},
      {"ArcSin", {1.0}, F(std::asin(1.0))},
      {"ArcCos", {2.0}, F(kNan)},
      {"ArcTan", {kInf}, F(std::atan(kInf))},
      {"ArcTan2", {1.0, -1.0}, F(std::atan2(1.0, -1.0))},
      {"Hypot", {3.0, 4.0}, F(5.0)},
      {"Hypot", {1e300, 1e300}, F(std::hypot(1e300, 1e300))},
  };
  for (const Case& c : cases) expect_both(c.name, c.args, c.want);
}

TEST_F(MathsDatesTest, RandomPassesTheLow32BitsAndSkipsTheHostBelowOne) {
  // With the mock's next random value at 7, a bound of 5 gives 2 and a bound of 1 gives 0.
  host.next_random = 7;
  // A bound below one (0, -1, none, kMinI64) returns 0 without asking the host. Otherwise the host
  // gets the low 32 bits, so 4294967296 = 2^32 asks random(0) and 4294967301 = 2^32 + 5 asks
  // random(5). The below-one check looks at the full value, which is why kMinI64, whose low 32
  // bits are also 0, never reaches the host.
  const struct {
    std::vector<Arg> args;
    const char* logged;  // nullptr: the host is not asked
    std::int64_t want;
  } cases[] = {
      {{std::int64_t{0}}, nullptr, 0},
      {{std::int64_t{-1}}, nullptr, 0},
      {{}, nullptr, 0},
      {{kMinI64}, nullptr, 0},
      {{std::int64_t{1}}, "random(1)", 0},
      {{std::int64_t{5}}, "random(5)", 2},
      {{std::int64_t{4294967296LL}}, "random(0)", 0},
      {{std::int64_t{4294967301LL}}, "random(5)", 2},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    declare_wide(c.args);
    expect_value(run_compiled("Random", c.args), I(c.want), "Random");
    if (c.logged == nullptr) {
      EXPECT_EQ(host.count_calls("random("), 0u);
    } else {
      EXPECT_EQ(host.calls, std::vector<std::string>{c.logged});
    }
  }
  host.calls.clear();
  // widep4294967296 was declared by the loop's wide cases, so Calc can read it here.
  expect_value(vm.eval_calc_text("Random(widep4294967296)", host), I(0), "Calc");
  EXPECT_EQ(host.calls, std::vector<std::string>{"random(0)"});
  host.calls.clear();
  // Random(0) on the Calc road asks the host nothing either, so only random(5) is logged.
  expect_value(vm.eval_calc_text("Random(0)", host), I(0), "Calc");
  expect_value(vm.eval_calc_text("Random(5)", host), I(2), "Calc");
  EXPECT_EQ(host.calls, std::vector<std::string>{"random(5)"});
}

TEST_F(MathsDatesTest, DatesAndTimesTable) {
  // Wraps an integer so the rows below use Arg's int64 alternative rather than double.
  const auto i = [](std::int64_t v) { return Arg{v}; };
  // Serial 0 is 1899-12-30, so 2000-01-01 is 36526. EncodeDate rolls out-of-range months and days
  // into their neighbours (month 13 of 2020 is 2021-01-01), and an hour of -1 counts as 4294967295
  // hours. Times round to whole seconds without carrying into the date: 0.999999 days is 86399.91
  // s, which rounds to 86400 and gives hour 0, while GetDay still gives 30. Negative serials
  // truncate toward zero for the date (-1.5 is 1899-12-29) and use the fraction's magnitude for
  // the time (-1.25 gives hour 6).
  const Case cases[] = {
      {"EncodeDate", {i(2000), i(1), i(1)}, F(36526)},
      {"EncodeDate", {i(1899), i(12), i(30)}, F(0)},
      {"EncodeDate", {i(1899), i(12), i(29)}, F(-1)},
      {"EncodeDate", {i(2020), i(13), i(1)}, F(encode_day_serial(2021, 1, 1))},
      {"EncodeDate", {i(2020), i(2), i(30)}, F(encode_day_serial(2020, 3, 1))},
      {"EncodeDate", {i(2020), i(3), i(0)}, F(encode_day_serial(2020, 2, 29))},
      {"EncodeDate", {i(2021), i(0), i(1)}, F(encode_day_serial(2020, 12, 1))},
      {"EncodeDate", {i(4294967296LL + 2000), i(1), i(1)}, F(36526)},  // low 32 bits
      {"EncodeTime", {i(12), i(0), i(0)}, F(0.5)},
      {"EncodeTime", {i(0), i(0), i(0), i(500)}, F(0.5 / 86400)},
      {"EncodeTime", {i(0), i(0), i(0)}, F(0.0)},
      {"EncodeTime", {i(-1), i(0), i(0)}, F(4294967295.0 * 3600 / 86400)},
      {"EncodeTime", {i(25), i(0), i(0)}, F(25.0 * 3600 / 86400)},
      {"GetYear", {36526.75}, I(2000)},
      {"GetMonth", {36526.75}, I(1)},
      {"GetDay", {36526.75}, I(1)},
      {"GetHour", {36526.75}, I(18)},
      {"GetHour", {0.99999}, I(23)},
      {"GetMin", {0.99999}, I(59)},
      {"GetSec", {0.99999}, I(59)},
      {"GetHour", {0.999999}, I(0)},
      {"GetDay", {0.999999}, I(30)},
      {"GetHour", {-1.25}, I(6)},
      {"GetMin", {std::string("0.5007")}, I(1)},
      {"GetSec", {0.5 + 30.5 / 86400}, I(31)},  // half a second rounds away from zero
      {"GetYear", {-1.5}, I(1899)},
      {"GetDay", {-1.5}, I(29)},
      {"GetWeek", {0.0}, I(6)},
      {"GetWeek", {1.0}, I(0)},
      {"GetWeek", {-1.0}, I(5)},
      {"GetWeek", {-1.9}, I(5)},
      {"GetWeekStr", {1.0}, S("Sun")},
      {"GetWeekStr", {0.0}, S("Sat")},
      {"GetWeekJStr", {0.0}, S("土")},
      {"GetWeekJStr", {1.0}, S("日")},
      {"DecodeDate", {}, B(true)},
      {"DecodeTime", {0.5}, B(true)},
  };
  for (const Case& c : cases) expect_both(c.name, c.args, c.want);
}

TEST_F(MathsDatesTest, DecodeWritesOnlyVariableArguments) {
  // Each row lists what a decode writes into y, m and d. DecodeTime(-1.5) gives 12:00:00 from the
  // fraction's magnitude, a literal 5 in the year slot leaves y unwritten, and missing trailing
  // arguments leave their variables at -9.
  const struct {
    const char* name;
    std::vector<Arg> args;
    std::int64_t y, m, d;  // the values of variables y, m, d afterwards (-9 untouched)
  } cases[] = {
      {"DecodeDate", {-1.5, Var{"y"}, Var{"m"}, Var{"d"}}, 1899, 12, 29},
      {"DecodeTime", {-1.5, Var{"y"}, Var{"m"}, Var{"d"}}, 12, 0, 0},
      {"DecodeTime", {36526.75 + 61.0 / 86400, Var{"y"}, Var{"m"}, Var{"d"}}, 18, 1, 1},
      {"DecodeDate", {36526.0, std::int64_t{5}, Var{"m"}}, -9, 1, -9},
      {"DecodeDate", {36526.0, Var{"y"}}, 2000, -9, -9},
      {"DecodeTime", {0.25, Var{"y"}, Var{"m"}, Var{"d"}, Var{"x"}}, 6, 0, 0},
  };
  for (const auto& c : cases) {
    for (const bool via_calc : {false, true}) {
      SCOPED_TRACE(fmt::format("{} via {}", c.name, via_calc ? "Calc" : "compiled"));
      // Reset before each road, so the compiled road's writes cannot pass for the Calc road's.
      for (const char* v : {"y", "m", "d"}) vm.declare_variable(v, 1, 0, I(-9));
      if (via_calc) {
        std::string text = std::string(c.name) + "(";
        // calc_text is dereferenced unchecked, since every argument in these rows has a Calc
        // spelling.
        for (std::size_t i = 0; i < c.args.size(); ++i) text += (i ? ", " : "") + *calc_text(c.args[i]);
        expect_value(vm.eval_calc_text(text + ")", host), B(true), text);
      } else {
        expect_value(run_compiled(c.name, c.args), B(true), "compiled");
      }
      EXPECT_EQ(vm.read_variable("y"), I(c.y));
      EXPECT_EQ(vm.read_variable("m"), I(c.m));
      EXPECT_EQ(vm.read_variable("d"), I(c.d));
    }
  }
}

// Every day from 0001-01-01 to 9999-12-31 against <chrono>, serial 0 being 1899-12-30.
TEST(DaySerial, AgreesWithChronoForEveryDayOfYears1To9999) {
  using namespace std::chrono;
  // Serial 0's date; each serial below is its distance in days from here.
  const sys_days epoch = 1899y / December / 30;
  const sys_days first = year{1} / January / 1;
  const sys_days last = year{9999} / December / 31;
  std::size_t mismatches = 0;
  // Stops after ten mismatches, so a broken encoder does not flood the log across millions of
  // days.
  for (sys_days d = first; d <= last && mismatches < 10; d += days{1}) {
    const year_month_day ymd{d};
    const auto serial = static_cast<double>((d - epoch).count());
    const int y = static_cast<int>(ymd.year());
    const auto m = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
    const auto dd = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
    const CivilDate got = decode_day_serial(serial);
    // Checks encode, decode and weekday at once. c_encoding numbers Sunday 0, which is also
    // GetWeek's numbering (serial 1, a Sunday, gives 0).
    const bool ok = encode_day_serial(y, m, dd) == serial && got.year == y && got.month == m && got.day == dd &&
                    day_serial_weekday(serial) == weekday{d}.c_encoding();
    if (!ok) {
      ++mismatches;
      ADD_FAILURE() << y << "-" << m << "-" << dd << " serial " << serial;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Weekday names for a whole week, against <chrono>'s weekday numbers.
TEST_F(MathsDatesTest, WeekdayNamesFollowTheWeekdayNumber) {
  const char* en[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* ja[] = {"日", "月", "火", "水", "木", "金", "土"};
  using namespace std::chrono;
  const sys_days epoch = 1899y / December / 30;
  // Sixteen serials around 0 cover both signs and every weekday at least twice; GetWeekStr gets
  // Float arguments and GetWeekJStr gets Integer ones.
  for (int k = -8; k < 8; ++k) {
    const unsigned wd = weekday{epoch + days{k}}.c_encoding();
    expect_both("GetWeekStr", {static_cast<double>(k)}, S(en[wd]));
    expect_both("GetWeekJStr", {static_cast<std::int64_t>(k)}, S(ja[wd]));
  }
}

// Serials far outside the calendar run clean (the sanitizer build catches any overflow) and
// give in-range parts.
TEST_F(MathsDatesTest, ExtremeSerialsRunClean) {
  // Values just past both i32 bounds, halves beside them, huge and non-finite floats, and values
  // near the i64 range.
  const double serials[] = {2147483648.0, -2147483649.0, 2147483647.5, -2147483648.5, 1e300, -1e300,
                            kNan,         kInf,          -kInf,        9.3e18,        -9.3e18};
  for (const double s : serials) {
    SCOPED_TRACE(s);
    for (const char* name : {"GetYear", "GetMonth", "GetDay", "GetHour", "GetMin", "GetSec", "GetWeek",
                             "GetWeekStr", "GetWeekJStr"}) {
      ASSERT_TRUE(run_compiled(name, {s}).has_value()) << name;
    }
    const auto month = run_compiled("GetMonth", {s})->to_int();
    EXPECT_TRUE(month >= 1 && month <= 12);
    const auto week = run_compiled("GetWeek", {s})->to_int();
    EXPECT_TRUE(week >= 0 && week <= 6);
    // Non-finite serials read as hour 0.
    if (!std::isfinite(s)) {
      EXPECT_EQ(run_compiled("GetHour", {s})->to_int(), 0);
    }
  }
  // The 32-bit clamp of the date: beyond it every serial is the date of the bound.
  EXPECT_EQ(run_compiled("GetYear", {1e300}), run_compiled("GetYear", {2147483647.0}));
  // NaN reads as weekday 6, the weekday of serial 0.
  EXPECT_EQ(run_compiled("GetWeek", {kNan}), I(6));
  const std::int64_t big = 2147483647;
  // 4294967295 lies beyond i32, so it reaches EncodeDate and EncodeTime through an Alias variable.
  for (const std::int64_t v : {big, -big - 1, std::int64_t{4294967295LL}}) {
    ASSERT_TRUE(run_compiled("EncodeDate", {v, v, v}).has_value());
    ASSERT_TRUE(run_compiled("EncodeTime", {v, v, v, v}).has_value());
  }
}

}  // namespace
}  // namespace brv::vm
