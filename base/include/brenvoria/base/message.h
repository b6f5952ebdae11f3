// Message formatting. Every error and log text of the engine is a fixed template filled with
// fmt; keeping the templates at the call sites as compile-time format strings lets fmt check
// the arguments.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

namespace brv::base {

template <class... A>
[[nodiscard]] std::string message(fmt::format_string<A...> templ, A&&... args) {
  return fmt::format(templ, std::forward<A>(args)...);
}

}  // namespace brv::base
