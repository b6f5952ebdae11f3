// Construction and message texts of VmError.
#include "brenvoria/vm/error.h"

#include "brenvoria/base/message.h"

namespace brv::vm {

namespace {
VmError make(VmError::Kind k) {
  VmError e;
  e.kind = k;
  return e;
}
VmError make_text(VmError::Kind k, std::string text) {
  VmError e = make(k);
  e.text = std::move(text);
  return e;
}
}  // namespace

VmError VmError::script_parse(qrx::QrxError q) {
  VmError e = make(Kind::ScriptParse);
  e.qrx = std::move(q);
  return e;
}
VmError VmError::type_mismatch(std::string expected, std::string got) {
  VmError e = make(Kind::TypeMismatch);
  e.expected = std::move(expected);
  e.got = std::move(got);
  return e;
}
VmError VmError::division_by_zero() { return make(Kind::DivisionByZero); }
VmError VmError::index_out_of_bounds(std::int64_t index, std::uint64_t len) {
  VmError e = make(Kind::IndexOutOfBounds);
  e.index = index;
  e.count = len;
  return e;
}
VmError VmError::undefined_variable(std::string name) { return make_text(Kind::UndefinedVariable, std::move(name)); }
VmError VmError::undefined_label(std::string label, std::string script) {
  VmError e = make_text(Kind::UndefinedLabel, std::move(label));
  e.script = std::move(script);
  return e;
}
VmError VmError::script_not_found(std::string name) { return make_text(Kind::ScriptNotFound, std::move(name)); }
VmError VmError::call_stack_overflow(std::uint64_t depth) {
  VmError e = make(Kind::CallStackOverflow);
  e.count = depth;
  return e;
}
VmError VmError::call_stack_underflow() { return make(Kind::CallStackUnderflow); }
VmError VmError::step_limit_exceeded(std::uint64_t steps) {
  VmError e = make(Kind::StepLimitExceeded);
  e.count = steps;
  return e;
}
VmError VmError::host(std::string text) { return make_text(Kind::Host, std::move(text)); }
VmError VmError::serialization(std::string text) { return make_text(Kind::Serialization, std::move(text)); }
VmError VmError::unimplemented(std::string feature) { return make_text(Kind::Unimplemented, std::move(feature)); }

std::string VmError::message() const {
  switch (kind) {
    case Kind::ScriptParse: return base::message("QRX parse error: {}", qrx.message());
    case Kind::TypeMismatch: return base::message("type mismatch: expected {}, got {}", expected, got);
    case Kind::DivisionByZero: return "division or modulo by zero";
    case Kind::IndexOutOfBounds: return base::message("array index {} out of bounds (len {})", index, count);
    case Kind::UndefinedVariable: return base::message("undefined variable '{}'", text);
    case Kind::UndefinedLabel: return base::message("undefined label '{}' in script '{}'", text, script);
    case Kind::ScriptNotFound: return base::message("script not found: '{}'", text);
    case Kind::CallStackOverflow: return base::message("call stack overflow (depth {})", count);
    case Kind::CallStackUnderflow: return "call stack underflow";
    case Kind::StepLimitExceeded: return base::message("execution step limit exceeded ({} steps)", count);
    case Kind::Host: return base::message("host error: {}", text);
    case Kind::Serialization: return base::message("serialization error: {}", text);
    case Kind::Unimplemented: return base::message("unimplemented VM feature: {}", text);
  }
  return "unknown VM error";
}

const char* vm_error_kind_name(VmError::Kind kind) noexcept {
  switch (kind) {
    case VmError::Kind::ScriptParse: return "ScriptParse";
    case VmError::Kind::TypeMismatch: return "TypeMismatch";
    case VmError::Kind::DivisionByZero: return "DivisionByZero";
    case VmError::Kind::IndexOutOfBounds: return "IndexOutOfBounds";
    case VmError::Kind::UndefinedVariable: return "UndefinedVariable";
    case VmError::Kind::UndefinedLabel: return "UndefinedLabel";
    case VmError::Kind::ScriptNotFound: return "ScriptNotFound";
    case VmError::Kind::CallStackOverflow: return "CallStackOverflow";
    case VmError::Kind::CallStackUnderflow: return "CallStackUnderflow";
    case VmError::Kind::StepLimitExceeded: return "StepLimitExceeded";
    case VmError::Kind::Host: return "Host";
    case VmError::Kind::Serialization: return "Serialization";
    case VmError::Kind::Unimplemented: return "Unimplemented";
  }
  return "Unknown";
}

VmError float_type_mismatch(std::string got) { return VmError::type_mismatch("Float", std::move(got)); }

}  // namespace brv::vm
