// Decimal text to binary floating point: the one place the engine calls the C++ library's
// floating-point std::from_chars. Some C++ libraries gained that overload late (the integer
// overloads are older and are used directly); a platform without it needs a change here only,
// for example a correctly rounded parser of our own behind the same signature.
#pragma once

#include <charconv>
#include <system_error>

namespace brv::base {

struct FloatCharsResult {
  const char* ptr;
  std::errc ec;
};

// Parses [first, last) as std::from_chars does with the general format: no leading '+', no
// white space, no hexadecimal prefix; out is set only on success; result_out_of_range when the
// value overflows or underflows the type.
[[nodiscard]] inline FloatCharsResult float_from_chars(const char* first, const char* last, double& out) noexcept {
  const auto r = std::from_chars(first, last, out, std::chars_format::general);
  return {r.ptr, r.ec};
}
[[nodiscard]] inline FloatCharsResult float_from_chars(const char* first, const char* last, float& out) noexcept {
  const auto r = std::from_chars(first, last, out, std::chars_format::general);
  return {r.ptr, r.ec};
}

}  // namespace brv::base
