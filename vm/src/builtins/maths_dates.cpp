// Maths, date and time builtins (30): random numbers, rounding and conversion, trigonometry,
// absolute values, minimum and maximum, and dates and times held as day serials.
//
// This family's builtins: Random, Int, Float, Sin, Cos, Tan, ArcSin, ArcCos, ArcTan, ArcTan2,
// Hypot, Abs, Fabs, EncodeDate, EncodeTime, DecodeDate, DecodeTime, GetYear, GetMonth, GetDay,
// GetHour, GetMin, GetSec, GetWeek, GetWeekStr, GetWeekJStr, Min, Max, Fmin, Fmax.
//
// Each is a BuiltinFn declared in maths_dates.h and listed there by its table name.
#include "builtins/maths_dates.h"

namespace brv::vm {
}  // namespace brv::vm
