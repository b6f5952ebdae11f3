// Error propagation for the readers: QRX_ASSIGN(lhs, expr) evaluates a QrxResult, returns its
// error from the enclosing function, or moves the value into lhs; QRX_CHECK does the same for
// results without a value.
#pragma once

#include <expected>
#include <utility>

#define QRX_CAT_INNER(a, b) a##b
#define QRX_CAT(a, b) QRX_CAT_INNER(a, b)
#define QRX_ASSIGN_IMPL(tmp, lhs, expr)                                \
  auto tmp = (expr);                                                   \
  if (!tmp) [[unlikely]] return std::unexpected(std::move(tmp.error())); \
  lhs = std::move(*tmp)
#define QRX_ASSIGN(lhs, expr) QRX_ASSIGN_IMPL(QRX_CAT(qrx_try_, __LINE__), lhs, expr)
#define QRX_CHECK(expr)                                                                \
  do {                                                                                 \
    auto qrx_check_ = (expr);                                                          \
    if (!qrx_check_) [[unlikely]] return std::unexpected(std::move(qrx_check_.error())); \
  } while (false)
