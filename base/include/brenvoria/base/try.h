// Early return on error for functions that return std::expected.
//   BRV_TRY(expr);             evaluates expr (a std::expected); returns its error from the
//                              enclosing function, else goes on (the value is dropped).
//   BRV_TRY_ASSIGN(lhs, expr); the same, then moves the value into lhs, which may be a new
//                              declaration (`auto x`) or an existing target.
// The enclosing function's error type must be constructible from expr's error type. The
// second macro is several statements: don't use it as the body of an unbraced if.
#pragma once

#include <expected>
#include <utility>

#define BRV_TRY_CAT_INNER(a, b) a##b
#define BRV_TRY_CAT(a, b) BRV_TRY_CAT_INNER(a, b)

#define BRV_TRY(expr)                                                                   \
  do {                                                                                  \
    auto brv_try_result_ = (expr);                                                      \
    if (!brv_try_result_) [[unlikely]]                                                  \
      return std::unexpected(std::move(brv_try_result_).error());                       \
  } while (false)

#define BRV_TRY_ASSIGN_IMPL(tmp, lhs, expr)                                \
  auto tmp = (expr);                                                       \
  if (!tmp) [[unlikely]] return std::unexpected(std::move(tmp).error());   \
  lhs = std::move(*tmp)
#define BRV_TRY_ASSIGN(lhs, expr) BRV_TRY_ASSIGN_IMPL(BRV_TRY_CAT(brv_try_, __LINE__), lhs, expr)
