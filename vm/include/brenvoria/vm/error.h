// VmError: every failure of the script machine, one variant per kind of failure with the fields
// its message needs. Value conversions, variable access, expression evaluation, script loading,
// the host interface and the save-state readers all report through it.
//
// Every step and every evaluation returns a result that may hold one, so the error is two words:
// its kind, and its fields behind one pointer that stays null for kinds without fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "brenvoria/qrx/error.h"

namespace brv::vm {

struct VmError {
  enum class Kind : std::uint8_t {
    ScriptParse = 0,         // qrx
    TypeMismatch = 1,        // expected, got
    DivisionByZero = 2,      //
    IndexOutOfBounds = 3,    // index, len
    UndefinedVariable = 4,   // text: the name
    UndefinedLabel = 5,      // text: the label, script
    ScriptNotFound = 6,      // text: the name
    CallStackOverflow = 7,   // count: the depth
    CallStackUnderflow = 8,  //
    StepLimitExceeded = 9,   // count: the steps
    Host = 10,               // text
    Serialization = 11,      // text
    Unimplemented = 12,      // text: the feature
  };

  Kind kind = Kind::Host;

  VmError() noexcept;
  VmError(const VmError& other);
  VmError& operator=(const VmError& other);
  VmError(VmError&& other) noexcept;
  VmError& operator=(VmError&& other) noexcept;
  ~VmError();

  // The fields of the kinds that have some (defined where the errors are made).
  struct Detail;

  static VmError script_parse(qrx::QrxError e);
  static VmError type_mismatch(std::string expected, std::string got);
  static VmError division_by_zero();
  static VmError index_out_of_bounds(std::int64_t index, std::uint64_t len);
  static VmError undefined_variable(std::string name);
  static VmError undefined_label(std::string label, std::string script);
  static VmError script_not_found(std::string name);
  static VmError call_stack_overflow(std::uint64_t depth);
  static VmError call_stack_underflow();
  static VmError step_limit_exceeded(std::uint64_t steps);
  static VmError host(std::string text);
  static VmError serialization(std::string text);
  static VmError unimplemented(std::string feature);

  // The fields; empty texts and zeros for a kind that lacks them.
  [[nodiscard]] const std::string& text() const noexcept;      // name, label, host text, feature
  [[nodiscard]] const std::string& expected() const noexcept;  // TypeMismatch
  [[nodiscard]] const std::string& got() const noexcept;       // TypeMismatch
  [[nodiscard]] const std::string& script() const noexcept;    // UndefinedLabel
  [[nodiscard]] std::int64_t index() const noexcept;           // IndexOutOfBounds
  [[nodiscard]] std::uint64_t count() const noexcept;          // len, depth or steps
  [[nodiscard]] const qrx::QrxError& qrx() const noexcept;     // ScriptParse

  // The error's text, e.g. "script not found: 'a.qrx'".
  [[nodiscard]] std::string message() const;

  bool operator==(const VmError& other) const;

 private:
  Detail& detail();
  static VmError with_text(Kind kind, std::string text);

  std::unique_ptr<Detail> detail_;
};

// The variant name ("ScriptParse", ...), for diagnostics and test output.
[[nodiscard]] const char* vm_error_kind_name(VmError::Kind kind) noexcept;

// TypeMismatch with expected "Float" and the given text as got (a malformed number).
[[nodiscard]] VmError float_type_mismatch(std::string got);

}  // namespace brv::vm
