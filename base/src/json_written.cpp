// Recognising text that is already in the writer's own form: a document that write_json would
// give back byte for byte after parse_json. Such a text's members can be handed on as slices of
// it, with no tree built and nothing written again.
//
// One pass, no allocation for the common tokens: plain strings, short integers, literals and
// the structure. A token that needs a closer look (an escape spelt with \u, a non-ASCII
// string, a float, a long or negative-zero integer) is parsed alone and written back, so the
// answer is the writer's own for it too.
#include <algorithm>

#include "brenvoria/base/json.h"

namespace brv::base {

namespace {

class WrittenFormCheck {
 public:
  WrittenFormCheck(std::string_view s, std::vector<JsonMemberText>* top) : s_(s), top_(top) {}

  bool document() {
    if (!check_json_document_size(s_.size())) return false;
    return value() && pos_ == s_.size();
  }

 private:
  bool value() {
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{': return object();
      case '[': return array();
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The token [begin, end) parsed on its own and written back gives itself.
  bool alone(std::size_t begin, std::size_t end) const {
    const std::string_view token = s_.substr(begin, end - begin);
    auto parsed = parse_json(token);
    if (!parsed) return false;
    std::string again;
    again.reserve(token.size());
    append_json(again, *parsed);
    return again == token;
  }

  // A string in the writer's form: raw bytes but for the quote, the backslash and the control
  // characters, which take the writer's escapes. `escaped` tells whether any escape was met.
  bool string(bool& escaped) {
    const std::size_t begin = pos_++;
    bool closer_look = false;
    while (true) {
      if (pos_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c >= 0x80) closer_look = true;  // the parser checks its UTF-8
      if (c == '\\') {
        escaped = true;
        if (pos_ + 1 >= s_.size()) return false;
        const char e = s_[pos_ + 1];
        if (e == 'u') {
          closer_look = true;
          pos_ += 2;
          continue;
        }
        if (e != '"' && e != '\\' && e != 'b' && e != 't' && e != 'n' && e != 'f' && e != 'r') return false;
        ++pos_;
      }
      ++pos_;
    }
    ++pos_;
    return !closer_look || alone(begin, pos_);
  }

  bool number() {
    const std::size_t begin = pos_;
    if (s_[pos_] == '-') ++pos_;
    const std::size_t digits = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    const std::size_t n = pos_ - digits;
    if (n == 0) return false;
    const bool more = pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E');
    // Up to 18 digits without a leading zero: an integer in range, written as it stands.
    if (!more && n <= 18 && (s_[digits] != '0' || (n == 1 && digits == begin))) return true;
    while (pos_ < s_.size() && (std::string_view("0123456789.eE+-").find(s_[pos_]) != std::string_view::npos)) ++pos_;
    return alone(begin, pos_);
  }

  bool open() {
    ++pos_;
    return ++depth_ <= kJsonMaxDepth;
  }

  bool array() {
    if (!open()) return false;
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      --depth_;
      return true;
    }
    while (true) {
      if (!value() || pos_ >= s_.size()) return false;
      const char c = s_[pos_++];
      if (c == ']') break;
      if (c != ',') return false;
    }
    --depth_;
    return true;
  }

  // Members in strictly rising byte-wise name order, as the parsed object keeps and writes them
  // (a repeated name would be written once).
  bool object() {
    const bool top = depth_ == 0;
    if (!open()) return false;
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      --depth_;
      return true;
    }
    std::string_view last;
    bool last_escaped = false;
    bool first = true;
    while (true) {
      if (pos_ >= s_.size() || s_[pos_] != '"') return false;
      const std::size_t key_begin = pos_;
      bool escaped = false;
      if (!string(escaped)) return false;
      const std::string_view key = s_.substr(key_begin + 1, pos_ - key_begin - 2);
      if (!first && !rising(last, last_escaped, key, escaped)) return false;
      first = false;
      last = key;
      last_escaped = escaped;
      if (pos_ >= s_.size() || s_[pos_] != ':') return false;
      ++pos_;
      const std::size_t value_begin = pos_;
      if (!value() || pos_ >= s_.size()) return false;
      if (top && top_ != nullptr) top_->push_back({key, s_.substr(value_begin, pos_ - value_begin)});
      const char c = s_[pos_++];
      if (c == '}') break;
      if (c != ',') return false;
    }
    --depth_;
    return true;
  }

  // Names compared as the object keeps them: decoded, byte by byte.
  static bool rising(std::string_view a, bool a_escaped, std::string_view b, bool b_escaped) {
    if (!a_escaped && !b_escaped) return a < b;
    auto decoded = [](std::string_view raw, bool escaped) -> std::string {
      if (!escaped) return std::string(raw);
      std::string quoted;
      quoted.reserve(raw.size() + 2);
      quoted.push_back('"');
      quoted.append(raw);
      quoted.push_back('"');
      auto v = parse_json(quoted);
      const std::string* s = v ? v->as_string() : nullptr;
      return s != nullptr ? *s : std::string();
    };
    return decoded(a, a_escaped) < decoded(b, b_escaped);
  }

  std::string_view s_;
  std::vector<JsonMemberText>* top_;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
};

}  // namespace

bool json_is_written_form(std::string_view text, std::vector<JsonMemberText>* top_members) {
  if (top_members != nullptr) top_members->clear();
  WrittenFormCheck check(text, top_members);
  const bool ok = check.document();
  if (!ok && top_members != nullptr) top_members->clear();
  return ok;
}

}  // namespace brv::base
