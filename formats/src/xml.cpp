// The XML tokenizer: a single forward scan with an explicit stack of open element names
// (no recursion), so nesting depth costs memory only up to kMaxXmlDepth names.
#include "brenvoria/formats/xml.h"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/utf8.h"

namespace brv::formats {

namespace {

// Only these four characters count as white space; any other control byte is part of a name.
constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Ends a tag or attribute name.
constexpr bool ends_name(char c) noexcept {
  return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'';
}

// Text runs are trimmed, so white space alone between tags produces no Text event.
std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The code point of a numeric reference body ("#65" or "#x41"); none when malformed, zero, a
// surrogate or past U+10FFFF.
std::optional<char32_t> numeric_reference(std::string_view body) noexcept {
  // The body runs from '#' up to the ';'. Only a lowercase 'x' marks hex, so "#X41" fails at 'X'
  // as a decimal digit.
  body.remove_prefix(1);  // '#'
  unsigned base = 10;
  if (!body.empty() && body.front() == 'x') {
    base = 16;
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : body) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    if (value > 0x10FFFF) return std::nullopt;  // also keeps the product from overflowing
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

// Expands the five named entities and numeric references. Any other entity, a '&' with no later
// ';', or invalid UTF-8 yields nothing, and callers in this file then use an empty string. For
// example, "a&#x41;&lt;" gives "aA<".
std::optional<std::string> xml_unescape(std::string_view raw) {
  if (!base::is_valid_utf8(raw)) return std::nullopt;
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    // The first ';' after '&' closes the reference, so "&amp x;" takes "amp x" as its body and
    // fails.
    const std::size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view body = raw.substr(amp + 1, semi - amp - 1);
    if (body == "lt") {
      out += '<';
    } else if (body == "gt") {
      out += '>';
    } else if (body == "amp") {
      out += '&';
    } else if (body == "apos") {
      out += '\'';
    } else if (body == "quot") {
      out += '"';
    } else if (!body.empty() && body.front() == '#') {
      const auto cp = numeric_reference(body);
      if (!cp) return std::nullopt;
      base::utf8_append(out, *cp);
    } else {
      return std::nullopt;
    }
    i = semi + 1;
  }
  return out;
}

// The first match wins. Events from read_tag hold each attribute name at most once.
const std::string* XmlEvent::attribute(std::string_view attr_name) const noexcept {
  for (const auto& a : attributes) {
    if (a.name == attr_name) return &a.value;
  }
  return nullptr;
}

std::string XmlError::message() const { return fmt::format("{} at byte {}", text, offset); }

// A leading UTF-8 byte order mark is skipped by starting pos_ past it.
XmlTokenizer::XmlTokenizer(std::string_view document) noexcept : doc_(document) {
  if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

XmlError XmlTokenizer::error(std::size_t at, std::string text) const { return XmlError{at, std::move(text)}; }

// Declarations, comments, processing instructions and white-space-only text produce no event. A
// Text event's text is empty when unescaping fails. At the end of input a default-constructed
// event is returned.
std::expected<XmlEvent, XmlError> XmlTokenizer::next() {
  while (pos_ < doc_.size()) {
    if (doc_[pos_] != '<') {
      std::size_t end = doc_.find('<', pos_);
      if (end == std::string_view::npos) end = doc_.size();
      const std::string_view raw = trim(doc_.substr(pos_, end - pos_));
      pos_ = end;
      if (raw.empty()) continue;
      XmlEvent ev;
      ev.kind = XmlEventKind::Text;
      ev.text = xml_unescape(raw).value_or(std::string{});
      return ev;
    }
    // A '<' as the last byte cannot begin a tag or a declaration.
    if (pos_ + 1 >= doc_.size()) return std::unexpected(error(pos_, "unexpected end of input after '<'"));
    const char c = doc_[pos_ + 1];
    if (c == '/') return read_end_tag();
    if (c == '!' || c == '?') {
      if (auto skipped = skip_markup(); !skipped) return std::unexpected(std::move(skipped.error()));
      continue;
    }
    return read_tag();
  }
  return XmlEvent{};
}

// CDATA content is passed over, not returned as text. The search for the closer starts after the
// opener, so "<!-->" does not count as a closed comment.
std::expected<void, XmlError> XmlTokenizer::skip_markup() {
  const std::size_t start = pos_;
  const std::string_view rest = doc_.substr(pos_);
  auto skip_to = [&](std::string_view open, std::string_view close,
                     const char* what) -> std::expected<void, XmlError> {
    const std::size_t end = doc_.find(close, pos_ + open.size());
    if (end == std::string_view::npos) return std::unexpected(error(start, fmt::format("unterminated {}", what)));
    pos_ = end + close.size();
    return {};
  };
  if (rest.starts_with("<?")) return skip_to("<?", "?>", "processing instruction");
  if (rest.starts_with("<!--")) return skip_to("<!--", "-->", "comment");
  if (rest.starts_with("<![CDATA[")) return skip_to("<![CDATA[", "]]>", "CDATA section");
  // Matching is case-sensitive, so "<!doctype" is reported as unknown markup.
  if (rest.starts_with("<!DOCTYPE")) return skip_doctype();
  return std::unexpected(error(start, "unknown markup declaration"));
}

// Skips "<!DOCTYPE ...>" with its internal subset: quoted literals and comments are passed
// over whole, brackets are counted, and nothing declared there is kept.
std::expected<void, XmlError> XmlTokenizer::skip_doctype() {
  const std::size_t start = pos_;
  // Starts just past the 9 characters of "<!DOCTYPE".
  std::size_t i = pos_ + 9;
  int brackets = 0;
  while (i < doc_.size()) {
    const char c = doc_[i];
    // A '>' inside a quoted literal or a comment does not end the declaration. An unterminated
    // literal or comment breaks out of the loop to the error below.
    if (c == '"' || c == '\'') {
      const std::size_t close = doc_.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
    } else if (doc_.substr(i).starts_with("<!--")) {
      const std::size_t close = doc_.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
    } else if (c == '[') {
      ++brackets;
      ++i;
    } else if (c == ']') {
      // An unmatched ']' is ignored rather than driving the count negative.
      if (brackets > 0) --brackets;
      ++i;
    } else if (c == '>' && brackets == 0) {
      pos_ = i + 1;
      return {};
    } else {
      ++i;
    }
  }
  return std::unexpected(error(start, "unterminated document type declaration"));
}

// Only a name, optional white space and '>' are accepted. The name must equal the innermost open
// element, so nesting is checked strictly even though start tags are read leniently.
std::expected<XmlEvent, XmlError> XmlTokenizer::read_end_tag() {
  const std::size_t start = pos_;
  std::size_t i = pos_ + 2;
  const std::size_t name_start = i;
  while (i < doc_.size() && !ends_name(doc_[i])) ++i;
  const std::string_view name = doc_.substr(name_start, i - name_start);
  while (i < doc_.size() && is_space(doc_[i])) ++i;
  if (i >= doc_.size()) return std::unexpected(error(start, "unexpected end of input inside an end tag"));
  if (name.empty() || doc_[i] != '>') return std::unexpected(error(start, "malformed end tag"));
  if (open_.empty()) {
    return std::unexpected(error(start, fmt::format("end tag </{}> with no open element", name)));
  }
  if (open_.back() != name) {
    return std::unexpected(
        error(start, fmt::format("mismatched end tag </{}> (open element is <{}>)", name, open_.back())));
  }
  // The stack is popped and pos_ advanced only after every check passes, so a failed end tag
  // leaves the tokenizer's state unchanged.
  open_.pop_back();
  pos_ = i + 1;
  XmlEvent ev;
  ev.kind = XmlEventKind::EndTag;
  ev.name = std::string{name};
  return ev;
}

// Stray '/', quoted literals, a '=' with no name, names with no value and unquoted values are
// passed over. Only a '<' inside the tag, an empty tag name or running out of input is an error.
// For example, <a x y=1 z="2"/> gives an EmptyTag "a" with attribute z only.
std::expected<XmlEvent, XmlError> XmlTokenizer::read_tag() {
  const std::size_t start = pos_;
  std::size_t i = pos_ + 1;
  while (i < doc_.size() && !ends_name(doc_[i])) ++i;
  // The name stops at white space, '/', '>', '=', '<' or a quote, so "<>" or "< a>" has an empty
  // name.
  if (i == pos_ + 1) return std::unexpected(error(start, "invalid tag name"));
  XmlEvent ev;
  ev.name = std::string{doc_.substr(pos_ + 1, i - pos_ - 1)};
  // Repeats are found by a linear scan while the list is short and by a set beyond that, so a
  // tag with a hostile number of attributes stays linear. Both hold views into the document.
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> seen;
  constexpr std::size_t kLinearScan = 16;
  auto already_given = [&](std::string_view attr_name) {
    if (names.size() < kLinearScan) {
      for (const auto n : names) {
        if (n == attr_name) return true;
      }
      return false;
    }
    // The set is built once the list reaches 16 names; the insert further down keeps it in step
    // after that.
    if (seen.empty()) seen.insert(names.begin(), names.end());
    return seen.contains(attr_name);
  };
  auto unterminated = [&] { return std::unexpected(error(start, "unexpected end of input inside a tag")); };

  while (true) {
    while (i < doc_.size() && is_space(doc_[i])) ++i;
    if (i >= doc_.size()) return unterminated();
    const char c = doc_[i];
    if (c == '>') {
      ev.kind = XmlEventKind::StartTag;
      ++i;
      break;
    }
    if (c == '/') {
      if (i + 1 < doc_.size() && doc_[i + 1] == '>') {
        ev.kind = XmlEventKind::EmptyTag;
        i += 2;
        break;
      }
      ++i;  // a stray '/' inside a tag
      continue;
    }
    if (c == '<') return std::unexpected(error(i, "'<' inside a tag"));
    if (c == '"' || c == '\'') {  // a stray quoted literal: skip it whole
      const std::size_t close = doc_.find(c, i + 1);
      if (close == std::string_view::npos) return unterminated();
      i = close + 1;
      continue;
    }
    if (c == '=') {  // a value with no name
      ++i;
      continue;
    }
    const std::size_t name_start = i;
    while (i < doc_.size() && !ends_name(doc_[i])) ++i;
    const std::string_view attr_name = doc_.substr(name_start, i - name_start);
    std::size_t j = i;
    while (j < doc_.size() && is_space(doc_[j])) ++j;
    if (j >= doc_.size()) return unterminated();
    // i already sits past the name, and the name cannot be empty because every character that ends
    // a name is handled above. So the loop always makes progress.
    if (doc_[j] != '=') continue;  // a name alone: skipped
    ++j;
    while (j < doc_.size() && is_space(doc_[j])) ++j;
    if (j >= doc_.size()) return unterminated();
    const char quote = doc_[j];
    if (quote != '"' && quote != '\'') {
      // An unquoted value: skipped up to white space or the end of the tag.
      while (j < doc_.size() && !is_space(doc_[j]) && doc_[j] != '>' && !doc_.substr(j).starts_with("/>")) ++j;
      i = j;
      continue;
    }
    const std::size_t close = doc_.find(quote, j + 1);
    if (close == std::string_view::npos) return unterminated();
    const std::string_view raw = doc_.substr(j + 1, close - j - 1);
    i = close + 1;
    // The first of repeated attributes is kept; later ones are dropped.
    if (already_given(attr_name)) continue;
    ev.attributes.push_back(XmlAttribute{std::string{attr_name}, xml_unescape(raw).value_or(std::string{})});
    names.push_back(attr_name);
    if (!seen.empty()) seen.insert(attr_name);
  }

  // Only start tags are pushed, so an empty tag needs no end tag. kMaxXmlDepth caps the stack, and
  // going past it fails the tag.
  if (ev.kind == XmlEventKind::StartTag) {
    if (open_.size() >= base::limits::kMaxXmlDepth) {
      return std::unexpected(
          error(start, fmt::format("elements nested deeper than {}", base::limits::kMaxXmlDepth)));
    }
    open_.push_back(ev.name);
  }
  // pos_ moves only on success; after any error in this tag it still points at the tag's '<'.
  pos_ = i;
  return ev;
}

}  // namespace brv::formats
