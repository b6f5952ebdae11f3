// Construction and message texts of QrxError.
#include "brenvoria/qrx/error.h"

#include "brenvoria/base/message.h"

namespace brv::qrx {

// Each named constructor starts from a default QrxError and sets the kind plus exactly the fields
// that message() reads for that kind; every other field keeps its default value.
QrxError QrxError::unexpected_eof(std::uint64_t offset, std::uint64_t needed, std::uint64_t had) {
  QrxError e;
  e.kind = Kind::UnexpectedEof;
  e.offset = offset;
  // needed is how many bytes the read required and had is how many were left; read_f80, for
  // example, passes 10 and remaining().
  e.needed = needed;
  e.had = had;
  return e;
}

QrxError QrxError::bad_header(std::uint64_t offset, std::string text) {
  QrxError e;
  e.kind = Kind::BadHeader;
  e.offset = offset;
  e.text = std::move(text);
  return e;
}

QrxError QrxError::unsupported_version(std::uint32_t version) {
  QrxError e;
  e.kind = Kind::UnsupportedVersion;
  e.version = version;
  return e;
}

QrxError QrxError::unknown_opcode(std::uint8_t opcode, std::uint64_t offset) {
  QrxError e;
  e.kind = Kind::UnknownOpcode;
  // Opcodes, operators and rich-text tags all share the one code field, and message() tells them
  // apart only by kind.
  e.code = opcode;
  e.offset = offset;
  return e;
}

QrxError QrxError::unknown_operator(std::uint8_t op, std::uint64_t offset) {
  QrxError e;
  e.kind = Kind::UnknownOperator;
  e.code = op;
  e.offset = offset;
  return e;
}

QrxError QrxError::unknown_rich_text_tag(std::uint8_t tag, std::uint64_t offset) {
  QrxError e;
  e.kind = Kind::UnknownRichTextTag;
  e.code = tag;
  e.offset = offset;
  return e;
}

QrxError QrxError::malformed_expression(std::uint64_t offset, std::string text) {
  QrxError e;
  e.kind = Kind::MalformedExpression;
  e.offset = offset;
  e.text = std::move(text);
  return e;
}

QrxError QrxError::malformed_rich_text(std::uint64_t offset, std::string text) {
  QrxError e;
  e.kind = Kind::MalformedRichText;
  e.offset = offset;
  e.text = std::move(text);
  return e;
}

// Only the offset is recorded, so the message cannot say which bytes were rejected.
QrxError QrxError::invalid_shift_jis(std::uint64_t offset) {
  QrxError e;
  e.kind = Kind::InvalidShiftJis;
  e.offset = offset;
  return e;
}

// I/O errors carry no offset; message() prints only the text.
QrxError QrxError::io(std::string text) {
  QrxError e;
  e.kind = Kind::Io;
  e.text = std::move(text);
  return e;
}

// Each case fills the {} placeholders in order. UnknownOpcode prints its code twice, in decimal
// and as two hex digits, so code 171 reads "171 (0xab)".
std::string QrxError::message() const {
  switch (kind) {
    case Kind::UnexpectedEof:
      return base::message("unexpected end of input at offset {} (needed {} bytes, had {})", offset,
                           needed, had);
    case Kind::BadHeader:
      return base::message("invalid QRX/QRY magic or header at offset {}: {}", offset, text);
    case Kind::UnsupportedVersion:
      return base::message("unsupported QRX version {}", version);
    case Kind::UnknownOpcode:
      return base::message("unknown command opcode {} (0x{:02x}) at offset {}", code, code, offset);
    case Kind::UnknownOperator:
      return base::message("unknown expression operator {} at offset {}", code, offset);
    case Kind::UnknownRichTextTag:
      return base::message("unknown rich-text tag {} at offset {}", code, offset);
    case Kind::MalformedExpression:
      return base::message("malformed expression at offset {}: {}", offset, text);
    case Kind::MalformedRichText:
      return base::message("malformed rich-text stream at offset {}: {}", offset, text);
    case Kind::InvalidShiftJis:
      return base::message("invalid Shift-JIS / CP932 string at offset {}", offset);
    case Kind::Io:
      return base::message("I/O error: {}", text);
  }
  // Every case in the switch returns, so this line runs only for a kind value that the switch does
  // not list.
  return "unknown qrx error";
}

// Returns the enumerator's own spelling as a string literal, or "?" for an unlisted value, so
// callers never own or free the result.
const char* qrx_error_kind_name(QrxError::Kind kind) noexcept {
  switch (kind) {
    case QrxError::Kind::UnexpectedEof: return "UnexpectedEof";
    case QrxError::Kind::BadHeader: return "BadHeader";
    case QrxError::Kind::UnsupportedVersion: return "UnsupportedVersion";
    case QrxError::Kind::UnknownOpcode: return "UnknownOpcode";
    case QrxError::Kind::UnknownOperator: return "UnknownOperator";
    case QrxError::Kind::UnknownRichTextTag: return "UnknownRichTextTag";
    case QrxError::Kind::MalformedExpression: return "MalformedExpression";
    case QrxError::Kind::MalformedRichText: return "MalformedRichText";
    case QrxError::Kind::InvalidShiftJis: return "InvalidShiftJis";
    case QrxError::Kind::Io: return "Io";
  }
  return "?";
}

}  // namespace brv::qrx
