// Every VmError variant renders its exact message.
#include <gtest/gtest.h>

#include "brenvoria/vm/error.h"

namespace brv::vm {
namespace {

// Each constructor is paired with its rendered message. The parse case has no fixed text because
// its message is the reader's own QrxError message after a "QRX parse error: " prefix.
// float_type_mismatch builds the Float type mismatch around the given text.
TEST(VmErrorTest, MessagesAreExact) {
  struct Case { VmError e; const char* text; };
  const Case cases[] = {
      {VmError::script_parse(qrx::QrxError::unsupported_version(7)),
       nullptr},  // checked below against the reader's own text
      {VmError::type_mismatch("Int", "Array"), "type mismatch: expected Int, got Array"},
      {VmError::division_by_zero(), "division or modulo by zero"},
      {VmError::index_out_of_bounds(-1, 3), "array index -1 out of bounds (len 3)"},
      {VmError::undefined_variable("x"), "undefined variable 'x'"},
      {VmError::undefined_label("L1", "main.qrx"), "undefined label 'L1' in script 'main.qrx'"},
      {VmError::script_not_found("a.qrx"), "script not found: 'a.qrx'"},
      {VmError::call_stack_overflow(256), "call stack overflow (depth 256)"},
      {VmError::call_stack_underflow(), "call stack underflow"},
      {VmError::step_limit_exceeded(12000), "execution step limit exceeded (12000 steps)"},
      {VmError::host("ocFunc missing func_id"), "host error: ocFunc missing func_id"},
      {VmError::serialization("bad json"), "serialization error: bad json"},
      {VmError::unimplemented("unknown builtin id 171"), "unimplemented VM feature: unknown builtin id 171"},
      {float_type_mismatch("Str(\"1e\")"), "type mismatch: expected Float, got Str(\"1e\")"},
  };
  // A null text selects the parse-error check; every other case compares the full message exactly.
  for (const auto& c : cases) {
    if (c.text == nullptr) {
      EXPECT_EQ(c.e.message(), "QRX parse error: " + qrx::QrxError::unsupported_version(7).message());
    } else {
      EXPECT_EQ(c.e.message(), c.text);
    }
  }
  // vm_error_kind_name gives the kind's enumerator name as text.
  EXPECT_EQ(std::string(vm_error_kind_name(VmError::Kind::Unimplemented)), "Unimplemented");
}

}  // namespace
}  // namespace brv::vm
