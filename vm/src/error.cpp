// Construction and message texts of VmError.
#include "brenvoria/vm/error.h"

#include "brenvoria/base/message.h"

namespace brv::vm {

// One detail record serves every kind. Each factory fills only the fields its kind uses, and a
// kind with no fields never allocates one.
struct VmError::Detail {
  std::string text;
  std::string expected;
  std::string got;
  std::string script;
  std::int64_t index = 0;
  std::uint64_t count = 0;
  qrx::QrxError qrx;

  // Compares every field, so two details are equal only when all their fields match.
  bool operator==(const Detail&) const = default;
};

namespace {

// A shared all-default detail lets the accessors return references, and lets errors be compared,
// without allocating when detail_ is null.
const VmError::Detail& empty_detail() {
  static const VmError::Detail detail;
  return detail;
}

VmError make(VmError::Kind k) {
  VmError e;
  e.kind = k;
  return e;
}

}  // namespace

// Copies are deep: each copy gets its own Detail.
VmError::VmError(const VmError& other)
    : kind(other.kind), detail_(other.detail_ ? std::make_unique<Detail>(*other.detail_) : nullptr) {}

VmError& VmError::operator=(const VmError& other) {
  // The copy is built first and then moved in, so if allocating it throws, *this is left
  // unchanged.
  if (this != &other) *this = VmError(other);
  return *this;
}

VmError::VmError() noexcept = default;
VmError::VmError(VmError&& other) noexcept = default;
VmError& VmError::operator=(VmError&& other) noexcept = default;
VmError::~VmError() = default;

// Allocates the detail on first write only; factories call this only for kinds that store
// something.
VmError::Detail& VmError::detail() {
  if (!detail_) detail_ = std::make_unique<Detail>();
  return *detail_;
}

const std::string& VmError::text() const noexcept { return (detail_ ? *detail_ : empty_detail()).text; }
const std::string& VmError::expected() const noexcept { return (detail_ ? *detail_ : empty_detail()).expected; }
const std::string& VmError::got() const noexcept { return (detail_ ? *detail_ : empty_detail()).got; }
const std::string& VmError::script() const noexcept { return (detail_ ? *detail_ : empty_detail()).script; }
std::int64_t VmError::index() const noexcept { return detail_ ? detail_->index : 0; }
std::uint64_t VmError::count() const noexcept { return detail_ ? detail_->count : 0; }
const qrx::QrxError& VmError::qrx() const noexcept { return (detail_ ? *detail_ : empty_detail()).qrx; }

// A null detail compares as the default detail, so a kind with no fields equals another error of
// the same kind whether or not a detail was allocated.
bool VmError::operator==(const VmError& other) const {
  if (kind != other.kind) return false;
  return (detail_ ? *detail_ : empty_detail()) == (other.detail_ ? *other.detail_ : empty_detail());
}

VmError VmError::script_parse(qrx::QrxError q) {
  VmError e = make(Kind::ScriptParse);
  e.detail().qrx = std::move(q);
  return e;
}
VmError VmError::type_mismatch(std::string expected, std::string got) {
  VmError e = make(Kind::TypeMismatch);
  Detail& d = e.detail();
  d.expected = std::move(expected);
  d.got = std::move(got);
  return e;
}
VmError VmError::division_by_zero() { return make(Kind::DivisionByZero); }
// The length goes in count, the same field call_stack_overflow uses for the depth and
// step_limit_exceeded uses for the step total; message() reads it according to kind.
VmError VmError::index_out_of_bounds(std::int64_t index, std::uint64_t len) {
  VmError e = make(Kind::IndexOutOfBounds);
  Detail& d = e.detail();
  d.index = index;
  d.count = len;
  return e;
}
// Kinds that carry a single name store it in text through with_text.
VmError VmError::undefined_variable(std::string name) { return with_text(Kind::UndefinedVariable, std::move(name)); }
// The label is stored in text and its script in script.
VmError VmError::undefined_label(std::string label, std::string script) {
  VmError e = with_text(Kind::UndefinedLabel, std::move(label));
  e.detail().script = std::move(script);
  return e;
}
VmError VmError::script_not_found(std::string name) { return with_text(Kind::ScriptNotFound, std::move(name)); }
VmError VmError::call_stack_overflow(std::uint64_t depth) {
  VmError e = make(Kind::CallStackOverflow);
  e.detail().count = depth;
  return e;
}
VmError VmError::call_stack_underflow() { return make(Kind::CallStackUnderflow); }
VmError VmError::step_limit_exceeded(std::uint64_t steps) {
  VmError e = make(Kind::StepLimitExceeded);
  e.detail().count = steps;
  return e;
}
VmError VmError::host(std::string text) { return with_text(Kind::Host, std::move(text)); }
VmError VmError::serialization(std::string text) { return with_text(Kind::Serialization, std::move(text)); }
VmError VmError::unimplemented(std::string feature) { return with_text(Kind::Unimplemented, std::move(feature)); }

VmError VmError::with_text(Kind k, std::string text) {
  VmError e = make(k);
  e.detail().text = std::move(text);
  return e;
}

// The return after the switch covers a kind value outside the listed enumerators.
std::string VmError::message() const {
  switch (kind) {
    case Kind::ScriptParse: return base::message("QRX parse error: {}", qrx().message());
    case Kind::TypeMismatch: return base::message("type mismatch: expected {}, got {}", expected(), got());
    case Kind::DivisionByZero: return "division or modulo by zero";
    case Kind::IndexOutOfBounds: return base::message("array index {} out of bounds (len {})", index(), count());
    case Kind::UndefinedVariable: return base::message("undefined variable '{}'", text());
    case Kind::UndefinedLabel: return base::message("undefined label '{}' in script '{}'", text(), script());
    case Kind::ScriptNotFound: return base::message("script not found: '{}'", text());
    case Kind::CallStackOverflow: return base::message("call stack overflow (depth {})", count());
    case Kind::CallStackUnderflow: return "call stack underflow";
    case Kind::StepLimitExceeded: return base::message("execution step limit exceeded ({} steps)", count());
    case Kind::Host: return base::message("host error: {}", text());
    case Kind::Serialization: return base::message("serialization error: {}", text());
    case Kind::Unimplemented: return base::message("unimplemented VM feature: {}", text());
  }
  return "unknown VM error";
}

// Gives each enumerator's own spelling, or "Unknown" for a value outside the enum.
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

// The expected side is always "Float"; only the got text varies.
VmError float_type_mismatch(std::string got) { return VmError::type_mismatch("Float", std::move(got)); }

}  // namespace brv::vm
