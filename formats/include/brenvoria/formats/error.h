// FormatError: the one error of the resource-file readers. Each kind keeps the payload its
// message needs; labels name the file kind ("QJN", "NUQ", "DWN/DYR", ...) and are fixed texts
// of the readers, details are built when the error is raised. Other layers carry message()
// inside their own errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brv::formats {

struct FormatError {
  enum class Kind : std::uint8_t {
    Io = 0,             // text: the I/O error's description
    Image = 1,          // text: the standard-image decoder's own text
    Png = 2,            // text
    Zlib = 3,           // label, text
    Xml = 4,            // label, text
    InvalidData = 5,    // label, text (the detail)
    UnexpectedEof = 6,  // label
    TextEncoding = 7,   // text
    Unsupported = 8,    // text
  };

  Kind kind = Kind::InvalidData;
  std::string_view label;  // a static text of the reader
  std::string text;

  [[nodiscard]] static FormatError io(std::string text);
  [[nodiscard]] static FormatError image(std::string text);
  [[nodiscard]] static FormatError png(std::string text);
  [[nodiscard]] static FormatError zlib(std::string_view label, std::string text);
  [[nodiscard]] static FormatError xml(std::string_view label, std::string text);
  [[nodiscard]] static FormatError invalid_data(std::string_view label, std::string detail);
  [[nodiscard]] static FormatError unexpected_eof(std::string_view label);
  [[nodiscard]] static FormatError text_encoding(std::string text);
  [[nodiscard]] static FormatError unsupported(std::string text);

  // The error's text, e.g. "invalid QJN data: unexpected QJN version 99".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const FormatError&, const FormatError&) = default;
};

// The kind's name ("UnexpectedEof", ...), for diagnostics and test output.
[[nodiscard]] const char* format_error_kind_name(FormatError::Kind kind) noexcept;

}  // namespace brv::formats
