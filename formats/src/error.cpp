// Construction and message texts of FormatError.
#include "brenvoria/formats/error.h"

#include <fmt/format.h>

#include <utility>

namespace brv::formats {

namespace {
// Every factory goes through this helper, so each error carries one kind, a label and a text; the
// kinds whose factory takes no label get an empty one.
FormatError make(FormatError::Kind kind, std::string_view label, std::string text) {
  FormatError e;
  e.kind = kind;
  e.label = label;
  e.text = std::move(text);
  return e;
}
}  // namespace

FormatError FormatError::io(std::string text) { return make(Kind::Io, {}, std::move(text)); }
FormatError FormatError::image(std::string text) { return make(Kind::Image, {}, std::move(text)); }
FormatError FormatError::png(std::string text) { return make(Kind::Png, {}, std::move(text)); }
FormatError FormatError::zlib(std::string_view label, std::string text) {
  return make(Kind::Zlib, label, std::move(text));
}
FormatError FormatError::xml(std::string_view label, std::string text) {
  return make(Kind::Xml, label, std::move(text));
}
FormatError FormatError::invalid_data(std::string_view label, std::string detail) {
  return make(Kind::InvalidData, label, std::move(detail));
}
// An end-of-input error carries only its label, and message() prints no text for this kind.
FormatError FormatError::unexpected_eof(std::string_view label) { return make(Kind::UnexpectedEof, label, {}); }
FormatError FormatError::text_encoding(std::string text) { return make(Kind::TextEncoding, {}, std::move(text)); }
FormatError FormatError::unsupported(std::string text) { return make(Kind::Unsupported, {}, std::move(text)); }

// Builds the sentence from the kind and inserts the label only for Zlib, Xml, InvalidData and
// UnexpectedEof; for example invalid_data("image", "unrecognized standard image format") reads
// "invalid image data: unrecognized standard image format".
std::string FormatError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::Image: return fmt::format("image decode error: {}", text);
    case Kind::Png: return fmt::format("PNG error: {}", text);
    case Kind::Zlib: return fmt::format("zlib decompression error in {}: {}", label, text);
    case Kind::Xml: return fmt::format("XML parse error in {}: {}", label, text);
    case Kind::InvalidData: return fmt::format("invalid {} data: {}", label, text);
    case Kind::UnexpectedEof: return fmt::format("unexpected EOF while parsing {}", label);
    case Kind::TextEncoding: return fmt::format("invalid text encoding: {}", text);
    case Kind::Unsupported: return fmt::format("unsupported format feature: {}", text);
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return "unknown format error";
}

// Returns the enumerator's own spelling as a string literal, so the pointer stays valid for the
// whole program; a value outside the enumerators gives "Unknown".
const char* format_error_kind_name(FormatError::Kind kind) noexcept {
  switch (kind) {
    case FormatError::Kind::Io: return "Io";
    case FormatError::Kind::Image: return "Image";
    case FormatError::Kind::Png: return "Png";
    case FormatError::Kind::Zlib: return "Zlib";
    case FormatError::Kind::Xml: return "Xml";
    case FormatError::Kind::InvalidData: return "InvalidData";
    case FormatError::Kind::UnexpectedEof: return "UnexpectedEof";
    case FormatError::Kind::TextEncoding: return "TextEncoding";
    case FormatError::Kind::Unsupported: return "Unsupported";
  }
  return "Unknown";
}

}  // namespace brv::formats
