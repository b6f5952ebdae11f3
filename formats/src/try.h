// Early return of a reader's error: BRV_TRY_ASSIGN(target, expr) evaluates expr (a
// std::expected<T, FormatError>), returns its error from the enclosing function, or assigns
// its value to the already declared target. It is one statement.
#pragma once

#include <expected>
#include <utility>

#define BRV_TRY_ASSIGN(target, expr)                                     \
  do {                                                                   \
    auto brv_try_result_ = (expr);                                       \
    if (!brv_try_result_) return std::unexpected(std::move(brv_try_result_.error())); \
    target = std::move(*brv_try_result_);                                \
  } while (false)
