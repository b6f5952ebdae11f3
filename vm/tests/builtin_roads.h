// Calls a builtin on both of its roads: as a compiled Func operation of an expression, and by
// name inside a Calc text. Arguments are numbers, texts or variable references; an integer
// beyond 32 bits travels through an Alias variable, since neither road writes one literally.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm::test {

inline VmValue I(std::int64_t v) { return VmValue::integer(v); }
inline VmValue F(double v) { return VmValue::flt(v); }
inline VmValue B(bool v) { return VmValue::boolean(v); }
inline VmValue S(std::string v) { return VmValue::str(std::move(v)); }

enum class Road : std::uint8_t { Compiled = 0, Calc = 1 };
inline constexpr Road kRoads[] = {Road::Compiled, Road::Calc};
inline const char* road_name(Road r) { return r == Road::Compiled ? "compiled" : "Calc"; }
// Printed by name in a parameterised case's description.
inline void PrintTo(Road r, std::ostream* os) { *os << road_name(r); }

// A variable reference by name.
struct Var {
  std::string name;
};
using Arg = std::variant<std::int64_t, double, std::string, Var>;

// Arguments written without naming the variant's type.
inline Arg lit(int v) { return std::int64_t{v}; }
inline Arg lit(std::int64_t v) { return v; }
inline Arg lit(double v) { return v; }
inline Arg lit(std::string v) { return v; }
inline Arg lit(const char* v) { return std::string(v); }
inline Arg ref(std::string name) { return Var{std::move(name)}; }

// The Alias variable that carries a wide integer.
inline std::string wide_var(std::int64_t v) {
  return fmt::format("wide_{}{}", v < 0 ? "m" : "p", v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
}

// The call as Calc text; it also names the call in failure traces.
inline std::string call_text(std::string_view name, const std::vector<Arg>& args) {
  std::string text = std::string(name) + "(";
  for (std::size_t k = 0; k < args.size(); ++k) {
    const Arg& a = args[k];
    text += k ? ", " : "";
    if (const auto* i = std::get_if<std::int64_t>(&a)) {
      text += std::in_range<std::int32_t>(*i) ? std::to_string(*i) : wide_var(*i);
    } else if (const auto* f = std::get_if<double>(&a)) {
      text += fmt::format("{}", *f);
    } else if (const auto* s = std::get_if<std::string>(&a)) {
      text += "'" + *s + "'";
    } else {
      text += std::get<Var>(a).name;
    }
  }
  return text + ")";
}

// Calls the builtin on the road; the Alias variables of wide integers are declared first.
inline std::expected<VmValue, VmError> call_on(Road road, Vm& vm, HostInterface& host, std::string_view name,
                                               const std::vector<Arg>& args) {
  for (const Arg& a : args) {
    const auto* i = std::get_if<std::int64_t>(&a);
    if (i && !std::in_range<std::int32_t>(*i)) vm.declare_variable(wide_var(*i), 0, 0, VmValue::integer(*i));
  }
  if (road == Road::Compiled) {
    std::vector<qrx::Param> params;
    for (const Arg& a : args) {
      if (const auto* i = std::get_if<std::int64_t>(&a)) {
        params.push_back(std::in_range<std::int32_t>(*i) ? tools::qx::int_p(static_cast<std::int32_t>(*i))
                                                         : tools::qx::var_p(wide_var(*i)));
      } else if (const auto* f = std::get_if<double>(&a)) {
        params.push_back(tools::qx::float_p(*f));
      } else if (const auto* s = std::get_if<std::string>(&a)) {
        params.push_back(tools::qx::str_p(*s));
      } else {
        params.push_back(tools::qx::var_p(std::get<Var>(a).name));
      }
    }
    const qrx::OpeData op = tools::qx::func(builtin_id_from_name(name), "____t", std::move(params));
    return vm.eval_ops(std::span(&op, 1), host);
  }
  return vm.eval_calc_text(call_text(name, args), host);
}

}  // namespace brv::vm::test
