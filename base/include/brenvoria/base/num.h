// Numeric helpers for every narrowing in the engine.
//
// Signed overflow and out-of-range float-to-int conversions are undefined in C++, so every
// conversion that may leave the target range goes through one of these: float-to-int
// saturates (NaN gives 0), rounding is half away from zero (or half to even where the scripts
// round), script arithmetic wraps at 32 or 64 bits (computed in unsigned; division, remainder
// and shifts included), and size products are checked before allocating.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace brv::base {

// Float to integer, truncating toward zero; NaN gives 0, values beyond the range give the
// nearest bound.
template <std::integral To, std::floating_point From>
constexpr To saturate_cast(From v) noexcept {
  if (std::isnan(v)) return 0;
  // The bounds as floats: min is exact (a power of two or 0); max + 1 is exact too.
  constexpr From lo = static_cast<From>(std::numeric_limits<To>::min());
  constexpr From hi_excl = static_cast<From>(std::numeric_limits<To>::max() / 2 + 1) * From(2);
  if (v <= lo) return std::numeric_limits<To>::min();
  if (v >= hi_excl) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

// Integer to integer, clamped into the target range.
template <std::integral To, std::integral From>
constexpr To saturate_cast(From v) noexcept {
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

// Integer to integer when the value fits, else none.
template <std::integral To, std::integral From>
constexpr std::optional<To> checked_cast(From v) noexcept {
  if (!std::in_range<To>(v)) return std::nullopt;
  return static_cast<To>(v);
}

// Rounds half away from zero (std::round semantics) and saturates into To.
template <std::integral To, std::floating_point From>
constexpr To round_saturate(From v) noexcept {
  return saturate_cast<To>(std::round(v));
}

// The float nearest to a double (ties to even), the one way every f64 is stored as an f32.
// Past the largest float a plain cast would be undefined, so rounding is done by hand there:
// up to half a unit above it rounds down, from there on to infinity. NaN stays NaN.
[[nodiscard]] inline float narrow_to_f32(double v) noexcept {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  constexpr double kOverflow = 0x1.ffffffp127;  // halfway between the largest float and 2^128
  if (std::isfinite(v) && std::fabs(v) > kMax) {
    const float big = std::fabs(v) >= kOverflow ? std::numeric_limits<float>::infinity()
                                                : std::numeric_limits<float>::max();
    return v > 0 ? big : -big;
  }
  return static_cast<float>(v);
}

// Clamps v into [lo, hi]; NaN gives lo.
template <std::floating_point F>
constexpr F clamp_float(F v, F lo, F hi) noexcept {
  if (std::isnan(v)) return lo;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Wrapping 32-bit and 64-bit arithmetic, as the script machine counts.
constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_mul(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_neg(std::int32_t a) noexcept {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_sub(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_mul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_neg(std::int64_t a) noexcept {
  return static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(a));
}

// Script division and remainder in 32 bits. The divisor must not be 0 (the caller reports
// that); INT32_MIN / -1 gives INT32_MIN and its remainder 0, where C++ would trap.
constexpr std::int32_t wrap_div(std::int32_t a, std::int32_t b) noexcept {
  return b == -1 ? wrap_neg(a) : a / b;
}
constexpr std::int32_t wrap_mod(std::int32_t a, std::int32_t b) noexcept { return b == -1 ? 0 : a % b; }

// 32-bit shifts as the scripts do them: the count taken modulo 32, the right shift logical
// (zeros come in from the left whatever the sign).
constexpr std::int32_t wrap_shl(std::int32_t a, std::int32_t count) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (static_cast<std::uint32_t>(count) & 31u));
}
constexpr std::int32_t wrap_shr(std::int32_t a, std::int32_t count) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) >> (static_cast<std::uint32_t>(count) & 31u));
}

// The low 32 bits of a 64-bit integer, read as a signed value.
constexpr std::int32_t low_i32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Rounds to the nearest integer with ties to even, independent of the floating-point
// environment, and saturates into To; NaN gives 0.
template <std::integral To, std::floating_point From>
constexpr To round_half_even_saturate(From v) noexcept {
  if (std::isnan(v)) return 0;
  if (std::isinf(v)) return v < 0 ? std::numeric_limits<To>::min() : std::numeric_limits<To>::max();
  From r = std::floor(v);
  const From diff = v - r;  // exact: v and floor(v) are within one unit of each other
  if (diff > From(0.5) || (diff == From(0.5) && std::fmod(r, From(2)) != From(0))) r += From(1);
  return saturate_cast<To>(r);
}

// Saturating unsigned counters (frame counts, generations).
template <std::unsigned_integral U>
constexpr U saturating_add(U a, U b) noexcept {
  U r = a + b;
  return r < a ? std::numeric_limits<U>::max() : r;
}
template <std::unsigned_integral U>
constexpr U saturating_inc(U a) noexcept {
  return saturating_add<U>(a, U{1});
}

// Checked size arithmetic for allocations; none on overflow.
constexpr std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b) noexcept {
  std::size_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
constexpr std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b, std::size_t c) noexcept {
  auto ab = checked_mul(a, b);
  if (!ab) return std::nullopt;
  return checked_mul(*ab, c);
}
constexpr std::optional<std::size_t> checked_add(std::size_t a, std::size_t b) noexcept {
  std::size_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace brv::base
