// The small XML tokenizer of the preview-menu and layered-image documents.
//
// It turns a UTF-8 document into a stream of events: start tags, end tags, self-closing
// tags (reported as such, because the readers treat them differently), text, and the end of
// the input. What it keeps and what it drops:
// - Tag and attribute names are compared byte for byte; a namespace prefix is part of the name.
// - Attributes stay in document order; a repeated attribute keeps its first value; a malformed
//   attribute (a name with no "=", or an unquoted value) is skipped.
// - Only the predefined references (&lt; &gt; &amp; &apos; &quot;) and numeric references are
//   resolved. Entities that a document type declares are never expanded. A value or text with
//   any other reference, a malformed one, a reference to 0, a surrogate or a code point past
//   U+10FFFF, or bytes that are not UTF-8, is taken as empty.
// - Text is trimmed of space, tab, CR and LF at both ends (before references are resolved), and
//   text that is only such white space is dropped. Comments, CDATA sections, the XML
//   declaration (its encoding is ignored: the caller has already decoded the bytes),
//   processing instructions and the document type declaration produce no events; they do
//   split the text around them into separate events.
// - An end tag must match the element it closes. Elements still open at the end of the input
//   are not an error. At most base::limits::kMaxXmlDepth elements may be open at once.
// A leading U+FEFF is skipped. Errors carry the byte offset where the tokenizer gave up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brv::formats {

enum class XmlEventKind : std::uint8_t { StartTag, EndTag, EmptyTag, Text, End };

struct XmlAttribute {
  std::string name;
  std::string value;  // references resolved; empty when the value is bad

  friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  std::string name;                      // StartTag, EndTag, EmptyTag
  std::vector<XmlAttribute> attributes;  // StartTag, EmptyTag
  std::string text;                      // Text

  // The value of the attribute, or none when the tag doesn't carry it.
  [[nodiscard]] const std::string* attribute(std::string_view attr_name) const noexcept;
};

struct XmlError {
  std::size_t offset = 0;
  std::string text;

  // e.g. "mismatched end tag </b> (open element is <a>) at byte 9".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const XmlError&, const XmlError&) = default;
};

class XmlTokenizer {
 public:
  explicit XmlTokenizer(std::string_view document) noexcept;

  // The next event; End from the end of the input on, every time it is asked.
  [[nodiscard]] std::expected<XmlEvent, XmlError> next();

  // Elements open now.
  [[nodiscard]] std::size_t depth() const noexcept { return open_.size(); }

 private:
  [[nodiscard]] std::expected<XmlEvent, XmlError> read_tag();
  [[nodiscard]] std::expected<XmlEvent, XmlError> read_end_tag();
  [[nodiscard]] std::expected<void, XmlError> skip_markup();
  [[nodiscard]] std::expected<void, XmlError> skip_doctype();
  [[nodiscard]] XmlError error(std::size_t at, std::string text) const;

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string> open_;
};

// Resolves the predefined and numeric references of a raw value; none when the value holds
// any other or a malformed reference, or is not UTF-8.
[[nodiscard]] std::optional<std::string> xml_unescape(std::string_view raw);

}  // namespace brv::formats
