// QrxError: every failure of the compiled-script readers, one kind per failure with the fields
// its message needs. Offsets count from the start of the bytes the failing reader runs over
// (the file, or a rich-text block for failures inside one).
#pragma once

#include <cstdint>
#include <string>

namespace brv::qrx {

struct QrxError {
  enum class Kind : std::uint8_t {
    UnexpectedEof = 0,       // offset, needed, had
    BadHeader = 1,           // offset, text
    UnsupportedVersion = 2,  // version
    UnknownOpcode = 3,       // code (the kind value, bits 0..6 of the byte), offset
    UnknownOperator = 4,     // code (the operator byte), offset
    UnknownRichTextTag = 5,  // code (the tag byte), offset
    MalformedExpression = 6, // offset, text
    MalformedRichText = 7,   // offset, text
    InvalidShiftJis = 8,     // offset
    Io = 9,                  // text: the platform's description
  };

  Kind kind = Kind::UnexpectedEof;
  std::uint64_t offset = 0;
  std::uint64_t needed = 0;
  std::uint64_t had = 0;
  std::uint32_t version = 0;
  std::uint8_t code = 0;
  std::string text;

  static QrxError unexpected_eof(std::uint64_t offset, std::uint64_t needed, std::uint64_t had);
  static QrxError bad_header(std::uint64_t offset, std::string text);
  static QrxError unsupported_version(std::uint32_t version);
  static QrxError unknown_opcode(std::uint8_t opcode, std::uint64_t offset);
  static QrxError unknown_operator(std::uint8_t op, std::uint64_t offset);
  static QrxError unknown_rich_text_tag(std::uint8_t tag, std::uint64_t offset);
  static QrxError malformed_expression(std::uint64_t offset, std::string text);
  static QrxError malformed_rich_text(std::uint64_t offset, std::string text);
  static QrxError invalid_shift_jis(std::uint64_t offset);
  static QrxError io(std::string text);

  // The error's text, e.g. "unexpected end of input at offset 9 (needed 4 bytes, had 0)".
  [[nodiscard]] std::string message() const;

  bool operator==(const QrxError&) const = default;
};

// The variant name ("UnexpectedEof", ...), for diagnostics and test output.
[[nodiscard]] const char* qrx_error_kind_name(QrxError::Kind kind) noexcept;

}  // namespace brv::qrx
