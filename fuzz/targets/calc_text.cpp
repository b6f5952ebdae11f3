// Fuzz target for the Calc text evaluator: the input is a Calc text as a script writes it,
// evaluated on a fresh script machine holding a few variables (a scalar of each type and a
// two-dimensional array) with the mock host behind it. Any value or error is fine; a crash, a
// sanitizer report or a broken invariant is not:
//  - every token of a text that tokenizes renders to its text form;
//  - a text that does not parse fails to evaluate, with the parse error;
//  - the Calc nesting count is back at zero after every evaluation, so an error on the way out
//    of a deep expression does not leave the machine believing it is still nested.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/base/script_text.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/vm/calc.h"
#include "brenvoria/vm/vm.h"
#include "fuzz_check.h"

using brv::fuzz::check;

namespace {

using brv::vm::VarSlot;
using brv::vm::VarType;
using brv::vm::VmValue;

constexpr std::uint8_t type_code(VarType t) { return static_cast<std::uint8_t>(t); }

void add_variables(brv::vm::Vm& vm, brv::tools::MockHost& host) {
  vm.global_slots.insert_or_assign("a", VarSlot::scalar(type_code(VarType::Int), 0, VmValue::integer(5)));
  vm.global_slots.insert_or_assign("f", VarSlot::scalar(type_code(VarType::Float), 0, VmValue::flt(2.5)));
  vm.global_slots.insert_or_assign("b", VarSlot::scalar(type_code(VarType::Bool), 0, VmValue::boolean(true)));
  vm.global_slots.insert_or_assign("s", VarSlot::scalar(type_code(VarType::Str), 0, VmValue::str("text")));
  VarSlot grid = VarSlot::scalar(type_code(VarType::Int), 0, VmValue::integer(0));
  grid.dims = {2, 3};
  grid.data.assign(6, VmValue::integer(1));
  vm.global_slots.insert_or_assign("grid", grid);
  vm.param_texts = {"zero", "one"};
  host.system_values["screenwidth"] = VmValue::integer(800);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto tokens = brv::vm::tokenize_calc(text)) {
    for (const auto& t : *tokens) check(!brv::vm::calc_token_text(t).empty(), "a token has a text form");
  }

  brv::tools::MockHost host;
  brv::vm::Vm vm{256, 12000};
  add_variables(vm, host);
  const auto parsed = brv::vm::parse_calc_expression(brv::base::repair_cp932_text(text));
  const auto result = vm.eval_calc_text(text, host);
  check(vm.calc_nesting == 0, "the nesting count is zero after an evaluation");
  if (!parsed) {
    check(!result.has_value(), "a text that does not parse does not evaluate");
    check(result.error().message() == parsed.error().message(), "evaluation fails with the parse error");
  }
  return 0;
}
